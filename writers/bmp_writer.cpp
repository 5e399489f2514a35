/*
 * Turns a surface into a BMP by building a small header block and pairing it with the surface's
 * pixel memory, so the pixels are never copied into a second buffer here. WriteBmpFile checks its
 * input and works out the sizes in 64 bits before BmpHeaders narrows them to 32. The two ranges
 * then go to WriteFileSafely, which decides how the destination is opened and replaced.
 */
#include "writers/bmp_writer.h"

#include <array>
#include <cerrno>
#include <cstdint>

namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;
constexpr std::size_t kHeadersSize = kFileHeaderSize + kInfoHeaderSize;
constexpr std::uint32_t kPixelsPerMetre = 300;

// Stores the low byte first whatever the host's byte order, so 0x1234 becomes 34 12; bits above
// the low 16 are dropped.
void PutU16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

void PutU32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::array<std::uint8_t, kHeadersSize> BmpHeaders(std::uint32_t width, std::uint32_t height,
                                                   std::uint32_t imageSize) {
  std::array<std::uint8_t, kHeadersSize> h{};
  std::uint8_t* p = h.data();
  // File header.
  p[0] = 'B';
  p[1] = 'M';
  // This sum cannot wrap: WriteBmpFile has already refused any imageSize above UINT32_MAX -
  // kHeadersSize.
  PutU32(p + 2, imageSize + static_cast<std::uint32_t>(kHeadersSize));
  PutU16(p + 6, 0);
  PutU16(p + 8, 0);
  PutU32(p + 10, static_cast<std::uint32_t>(kHeadersSize));
  // Information header.
  PutU32(p + 14, static_cast<std::uint32_t>(kInfoHeaderSize));
  PutU32(p + 18, width);
  PutU32(p + 22, height);  // positive: rows bottom-up
  PutU16(p + 26, 1);
  PutU16(p + 28, 24);  // always 24, whatever the surface says
  PutU32(p + 30, 0);   // BI_RGB
  PutU32(p + 34, imageSize);
  PutU32(p + 38, kPixelsPerMetre);
  PutU32(p + 42, kPixelsPerMetre);
  PutU32(p + 46, 0);
  PutU32(p + 50, 0);
  return h;
}

}  // namespace

WriteResult WriteBmpFile(const std::string& path, const Surface* bitmap) {
  // Fails even inside a WriteToOpenFileScope, where WriteFileSafely would not look at the path.
  if (path.empty()) return WriteFailure(ENOENT);
  if (!bitmap || !bitmap->bits || bitmap->width <= 0 || bitmap->height <= 0) {
    return WriteResult{0, "No picture to write"};
  }

  const std::uint64_t width = static_cast<std::uint64_t>(bitmap->width);
  const std::uint64_t height = static_cast<std::uint64_t>(bitmap->height);
  // Rounds the row's bits up to whole 32-bit units: width 5 gives (120 + 31) / 8 = 18, masked to
  // 16, which is 15 bytes of pixels and 1 of padding.
  const std::uint64_t rowSize = ((24 * width + 31) / 8) & ~std::uint64_t{3};
  const std::uint64_t imageSize = rowSize * height;
  // The file size field has 32 bits.
  if (imageSize > UINT32_MAX - kHeadersSize) return WriteFailure(EFBIG);
  // The rows are copied from the surface's memory; never read past it.
  if (bitmap->ByteSize() < imageSize) return WriteResult{0, "Not a 24-bit picture"};

  const auto headers =
      BmpHeaders(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                 static_cast<std::uint32_t>(imageSize));
  // The headers and the rows straight from the surface: one writev for a
  // picture of up to 2 GiB.
  const ByteRange pieces[2] = {{headers.data(), headers.size()},
                               {bitmap->bits.get(), static_cast<std::size_t>(imageSize)}};
  // The lambda holds pieces by reference, which works because WriteFileSafely calls it before
  // returning, while headers and the surface are still alive.
  return WriteFileSafely(path, [&pieces](int fd, bool startWriteback) {
    return WriteAllBytes(fd, pieces, 2, startWriteback);
  });
}

int WriteBmp(const std::string& path, const Surface* bitmap) { return WriteBmpFile(path, bitmap).ok; }
