// The whole of a picture file in memory, with one read cursor.
//
// Every read is bounded: it succeeds only when the bytes are there, and a
// failed read stores 0, leaves the cursor where it was and returns 0, so a
// parser never sees a byte beyond the end of the file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/regular_file.h"  // kMaxFileBytes: a larger file is refused, never read as a prefix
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
  void Release() noexcept;

  int ReadU8(std::uint8_t& out) noexcept;
  int ReadU16LE(std::uint16_t& out) noexcept;
  int ReadU32LE(std::uint32_t& out) noexcept;
  int ReadU16BE(std::uint16_t& out) noexcept;
  int ReadU32BE(std::uint32_t& out) noexcept;
  int ReadBlock(void* destination, std::uint64_t n) noexcept;
  // Moves the cursor on by n; saturates, so it never wraps back onto bytes
  // already read.
  void Skip(std::uint64_t n) noexcept;

  // Bytes left after the cursor (0 when it stands at or beyond the end).
  std::uint64_t Remaining() const noexcept { return (data && pos < size) ? size - pos : 0; }
  // The bytes at the cursor; only meaningful when Remaining() is not 0.
  const std::uint8_t* Cursor() const noexcept { return data.get() + pos; }
};
