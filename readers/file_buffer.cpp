#include "readers/file_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/regular_file.h"
#include "base/split_over_threads.h"

namespace {

void Say(const char** why, const char* text) {
  if (why) *why = text;
}

// A block for n bytes that are about to be written over whole: not zeroed.
// A large one asks for 2 MiB pages (where the system has transparent huge
// pages) before its first page is touched, for each 4 KiB page fault costs
// more than reading the page.
std::uint8_t* BlockFor(std::uint64_t n) {
  constexpr std::uintptr_t kHugePage = std::uintptr_t{1} << 21;
  void* block = std::malloc(static_cast<std::size_t>(n));
  if (block && n >= 2 * kHugePage) {
    const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(block) + n) & ~(kHugePage - 1);
    if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
  }
  return static_cast<std::uint8_t*>(block);
}

}  // namespace

int FileBuffer::LoadWholeFile(const char* path, const char** why) noexcept {
  RegularFile file;
  if (!file.Open(path, why)) return 0;
  Release();
  const std::uint64_t bytes = file.size();
  // One byte more than needed, so an empty file still gets a buffer and its
  // reads fail only by the size.
  data.reset(BlockFor(bytes + 1));
  size = bytes;
  if (!data) {
    Say(why, "out of memory");
    return 0;
  }
  // A large file is read in a few bands at once: copying out of the page
  // cache is bound by one core's speed, not by the memory's.
  std::atomic<bool> whole{true};
  SplitOverThreads(bytes, bytes, [&](std::uint64_t first, std::uint64_t last) {
    while (first < last) {
      const std::uint64_t chunk = std::min<std::uint64_t>(last - first, std::uint64_t{1} << 30);
      const ssize_t got =
          ::pread(file.fd(), data.get() + first, static_cast<std::size_t>(chunk), static_cast<off_t>(first));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {  // the file shrank, or a read failed
        whole = false;
        return;
      }
      first += static_cast<std::uint64_t>(got);
    }
  });
  if (!whole) {
    Release();
    Say(why, "cannot read the whole file");
    return 0;
  }
  pos = 0;
  return 1;
}

int FileBuffer::LoadBytes(const std::uint8_t* bytes, std::size_t count) noexcept {
  Release();
  if (count > kMaxFileBytes) return 0;
  data.reset(BlockFor(std::uint64_t{count} + 1));
  if (!data) return 0;
  if (count) std::memcpy(data.get(), bytes, count);
  size = count;
  return 1;
}

int FileBuffer::OpenFile(const char* path, const char** why) noexcept {
  Release();
  if (!file.Open(path, why, RegularFile::kAnySize)) return 0;
  size = file.size();
  return 1;
}

int FileBuffer::LoadPrefix(std::uint64_t n) noexcept {
  n = std::min(n, size);
  ByteBuffer prefix(BlockFor(n + 1));
  if (!prefix) return 0;
  const std::uint64_t got = ReadAt(0, prefix.get(), n);
  Release();
  data = std::move(prefix);
  size = got;
  return 1;
}

std::uint64_t FileBuffer::ReadAt(std::uint64_t offset, void* destination, std::uint64_t n) const noexcept {
  if (offset >= size) return 0;
  n = std::min(n, size - offset);
  auto* out = static_cast<std::uint8_t*>(destination);
  if (!OnDemand()) {
    if (!data) return 0;
    if (n) std::memcpy(out, data.get() + offset, static_cast<std::size_t>(n));
    return n;
  }
  std::uint64_t done = 0;
  while (done < n) {
    const std::uint64_t chunk = std::min<std::uint64_t>(n - done, std::uint64_t{1} << 30);
    const ssize_t got = ::pread(file.fd(), out + done, static_cast<std::size_t>(chunk), static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // the file shrank, or a read failed
    done += static_cast<std::uint64_t>(got);
  }
  return done;
}

const std::uint8_t* FileBuffer::View(std::uint64_t offset, std::uint64_t want, std::uint64_t& got) noexcept {
  got = 0;
  if (offset >= size) return nullptr;
  want = std::min({want, kWindowBytes, size - offset});
  if (!OnDemand()) {
    if (!data) return nullptr;
    got = want;
    return data.get() + offset;
  }
  if (offset < windowStart || offset + want > windowStart + windowBytes) {
    // No larger than the file (whose size stays while it is open): a small
    // file's window is a small block.
    if (!window) window.reset(static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(std::min(kWindowBytes, size)))));
    if (!window) return nullptr;
    windowStart = offset;
    windowBytes = ReadAt(offset, window.get(), kWindowBytes);
  }
  const std::uint64_t end = windowStart + windowBytes;
  got = offset < end ? std::min(want, end - offset) : 0;  // short when the file shrank
  return got ? window.get() + (offset - windowStart) : nullptr;
}

const std::uint8_t* FileBuffer::ViewSome(std::uint64_t offset, std::uint64_t& got) noexcept {
  if (OnDemand() && offset >= windowStart && offset < windowStart + windowBytes) {
    got = windowStart + windowBytes - offset;
    return window.get() + (offset - windowStart);
  }
  return View(offset, kWindowBytes, got);
}

void FileBuffer::Release() noexcept {
  data.reset();
  size = 0;
  pos = 0;
  file.Close();
  window.reset();
  windowStart = windowBytes = 0;
  held.reset();
  heldStart = heldBytes = 0;
}

std::uint64_t FileBuffer::Fetch(std::uint64_t n) noexcept {
  const std::uint64_t want = std::min(n, Remaining());
  if (!OnDemand() || want == 0) return want;
  if (held && pos >= heldStart && pos + want <= heldStart + heldBytes) return want;
  // Read afresh from the cursor: what lies behind it is never needed again.
  const std::uint64_t room = std::min(std::max(want, kChunkBytes), size - pos);
  held.reset();
  heldStart = pos;
  heldBytes = 0;
  held.reset(BlockFor(room));
  if (!held) return 0;
  heldBytes = ReadAt(pos, held.get(), room);  // short when the file shrank
  return std::min(want, heldBytes);
}

namespace {

// The bounded-read rule: n bytes at pos, or nothing.
inline const std::uint8_t* Take(FileBuffer& b, std::uint64_t n) noexcept {
  if ((!b.data && !b.OnDemand()) || b.pos > b.size || n > b.size - b.pos || b.Fetch(n) < n) return nullptr;
  const std::uint8_t* p = b.Cursor();
  b.pos += n;
  return p;
}

}  // namespace

int FileBuffer::ReadU8(std::uint8_t& out) noexcept {
  const std::uint8_t* p = Take(*this, 1);
  out = p ? p[0] : 0;
  return p != nullptr;
}

int FileBuffer::ReadU16LE(std::uint16_t& out) noexcept {
  const std::uint8_t* p = Take(*this, 2);
  out = p ? static_cast<std::uint16_t>(p[0] | (p[1] << 8)) : 0;
  return p != nullptr;
}

int FileBuffer::ReadU32LE(std::uint32_t& out) noexcept {
  const std::uint8_t* p = Take(*this, 4);
  out = p ? (std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
             (std::uint32_t{p[3]} << 24))
          : 0;
  return p != nullptr;
}

int FileBuffer::ReadU16BE(std::uint16_t& out) noexcept {
  const std::uint8_t* p = Take(*this, 2);
  out = p ? static_cast<std::uint16_t>((p[0] << 8) | p[1]) : 0;
  return p != nullptr;
}

int FileBuffer::ReadU32BE(std::uint32_t& out) noexcept {
  const std::uint8_t* p = Take(*this, 4);
  out = p ? ((std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
             std::uint32_t{p[3]})
          : 0;
  return p != nullptr;
}

int FileBuffer::ReadBlock(void* destination, std::uint64_t n) noexcept {
  const std::uint8_t* p = Take(*this, n);
  if (!p) return 0;
  if (n) std::memcpy(destination, p, static_cast<std::size_t>(n));
  return 1;
}

void FileBuffer::Skip(std::uint64_t n) noexcept {
  const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - pos;
  pos = n > room ? std::numeric_limits<std::uint64_t>::max() : pos + n;
}
