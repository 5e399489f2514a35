// The whole of a picture file in memory, with one read cursor; or a file
// kept open and read on demand, through the cursor (which fetches its bytes
// as it reaches them) or through a library's callbacks (ReadAt, View), so
// that nothing is read beyond what the picture needs.
//
// Every read is bounded: it succeeds only when the bytes are there, and a
// failed read stores 0, leaves the cursor where it was and returns 0, so a
// parser never sees a byte beyond the end of the file. A file that shrinks
// while it is read on demand makes the reads short, as at its end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/regular_file.h"  // kMaxFileBytes: a larger file is refused whole, never read as a prefix
#include "base/surface.h"

struct FileBuffer {
  ByteBuffer data;         // the whole file, exactly as stored; null when empty
  std::uint64_t pos = 0;   // offset of the next byte to read; may pass size after Skip
  std::uint64_t size = 0;  // bytes in data

  // Replaces the content with the bytes of a regular file. 1 on success; on
  // failure 0 and, when why is given, a short reason ("cannot open the file").
  // A path that cannot be opened leaves the buffer untouched.
  int LoadWholeFile(const char* path, const char** why = nullptr) noexcept;
  // The same from bytes already in memory (copied). 0 only when memory runs out.
  int LoadBytes(const std::uint8_t* bytes, std::size_t count) noexcept;
  // Opens a regular file of any size to be read on demand: nothing is read
  // yet, data stays null and size is the file's. On failure 0 with why set
  // as LoadWholeFile sets it, and the buffer empty.
  int OpenFile(const char* path, const char** why = nullptr) noexcept;
  // After OpenFile: reads the first n bytes (at most size) into data, closes
  // the file and goes on as after LoadWholeFile; size becomes the bytes read,
  // fewer when the file shrank. 0 only when memory runs out.
  int LoadPrefix(std::uint64_t n) noexcept;
  void Release() noexcept;

  // Reads on demand, from the open file or else from data, whatever the
  // cursor: up to n bytes at offset into destination; the bytes copied, fewer
  // at the end of the file (or of what is left of it). Safe on many threads
  // at once, as it keeps no state.
  std::uint64_t ReadAt(std::uint64_t offset, void* destination, std::uint64_t n) const noexcept;
  // Up to want bytes at offset (want at most kWindowBytes), held in a window
  // valid until the next View: the pointer, and in got how many (0 at the
  // end). One thread only.
  const std::uint8_t* View(std::uint64_t offset, std::uint64_t want, std::uint64_t& got) noexcept;
  // The same for a reader that takes what comes: the bytes from offset to the
  // window's end, the window moved only when offset is outside it.
  const std::uint8_t* ViewSome(std::uint64_t offset, std::uint64_t& got) noexcept;
  static constexpr std::uint64_t kWindowBytes = std::uint64_t{1} << 16;
  bool OnDemand() const noexcept { return file.fd() >= 0; }

  int ReadU8(std::uint8_t& out) noexcept;
  int ReadU16LE(std::uint16_t& out) noexcept;
  int ReadU32LE(std::uint32_t& out) noexcept;
  int ReadU16BE(std::uint16_t& out) noexcept;
  int ReadU32BE(std::uint32_t& out) noexcept;
  int ReadBlock(void* destination, std::uint64_t n) noexcept;
  // Moves the cursor on by n; saturates, so it never wraps back onto bytes
  // already read.
  void Skip(std::uint64_t n) noexcept;

  // Bytes left after the cursor (0 when it stands at or beyond the end); read
  // on demand, the file's size says how many, whether loaded or not.
  std::uint64_t Remaining() const noexcept { return ((data || OnDemand()) && pos < size) ? size - pos : 0; }
  // Makes up to n bytes at the cursor readable through Cursor(): read on
  // demand, they are loaded (in chunks of kChunkBytes at the least) and stay
  // valid until the next Fetch or read. Returns how many, fewer at the end of
  // the file or when it shrank.
  std::uint64_t Fetch(std::uint64_t n) noexcept;
  static constexpr std::uint64_t kChunkBytes = std::uint64_t{1} << 16;
  // The bytes at the cursor; only meaningful for what the last Fetch made
  // readable (in memory, for all of Remaining()).
  const std::uint8_t* Cursor() const noexcept {
    return OnDemand() ? held.get() + (pos - heldStart) : data.get() + pos;
  }

 private:
  RegularFile file;  // open only while read on demand
  ByteBuffer window;
  std::uint64_t windowStart = 0, windowBytes = 0;
  ByteBuffer held;  // the cursor's bytes read on demand: [heldStart, heldStart + heldBytes)
  std::uint64_t heldStart = 0, heldBytes = 0;
};
