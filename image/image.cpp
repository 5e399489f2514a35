#include "image/image.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "image/dib.h"
#include "base/split_over_threads.h"

Image& Image::operator=(Image&& other) noexcept {
  if (this == &other) return *this;
  pixels = std::move(other.pixels);
  bitmap = std::move(other.bitmap);
  samples = std::move(other.samples);
  width = other.width;
  height = other.height;
  bitsPerPixel = other.bitsPerPixel;
  byteCount = other.byteCount;
  stride = other.stride;
  rowPadding = other.rowPadding;
  isBgr = other.isBgr;
  isBottomUp = other.isBottomUp;
  other.Reset();
  return *this;
}

void Image::Reset() noexcept {
  FreePixels();
  DeleteBitmap();
  samples.Reset();
  width = height = bitsPerPixel = byteCount = stride = rowPadding = isBgr = isBottomUp = 0;
}

namespace {

// One row of R, G, B pixels as B, G, R. Each step moves a pixel with a 4-byte
// load and store (the store's fourth byte is overwritten by the next pixel);
// the last pixel goes byte by byte, so nothing past the row is touched.
void SwapRedBlue(std::uint8_t* dst, const std::uint8_t* src, std::uint64_t pixels) {
  if (pixels == 0) return;
  for (std::uint64_t x = 0; x + 1 < pixels; ++x, src += 3, dst += 3) {
    std::uint32_t v;
    std::memcpy(&v, src, 4);  // R, G, B, next
    v = __builtin_bswap32(v) >> 8;  // B, G, R, 0
    std::memcpy(dst, &v, 4);
  }
  dst[0] = src[2], dst[1] = src[1], dst[2] = src[0];
}

// One surface row of B, G, R pixels as R, G, B, 255.
void ToRgba(std::uint8_t* dst, const std::uint8_t* src, std::uint64_t pixels) {
  if (pixels == 0) return;
  for (std::uint64_t x = 0; x + 1 < pixels; ++x, src += 3, dst += 4) {
    std::uint32_t v;
    std::memcpy(&v, src, 4);  // B, G, R, next
    v = (__builtin_bswap32(v) >> 8) | 0xFF000000u;  // R, G, B, 255
    std::memcpy(dst, &v, 4);
  }
  dst[0] = src[2], dst[1] = src[1], dst[2] = src[0], dst[3] = 255;
}

}  // namespace

int Image::BuildBitmap() noexcept {
  if (!pixels || bitsPerPixel != 24) return 0;
  DeleteBitmap();
  const std::uint64_t rowBytes = 3 * static_cast<std::uint64_t>(width);
  const std::uint64_t limit = static_cast<std::uint32_t>(byteCount);  // compared unsigned
  const std::uint64_t padding = static_cast<std::uint32_t>(rowPadding);
  const std::uint8_t* src = pixels.get();

  // When the buffer holds every row, each row is written straight to the
  // memory row where it shows (the bottom one first when the buffer is
  // top-down), which is what writing in order and then turning the rows over
  // gives. Only the last row need be tested: the rows start ever later.
  // Every pixel is then written, so the bitmap's memory is not filled first.
  const unsigned __int128 lastRowEnd =
      static_cast<unsigned __int128>(height - 1) * (rowBytes + padding) + rowBytes;
  const bool whole = height > 0 && lastRowEnd <= limit;
  bitmap = whole ? CreateDib24Unfilled(width, height) : CreateDib24(width, height);
  if (!bitmap) return 0;
  std::uint8_t* bits = bitmap->bits.get();
  const std::uint64_t surfaceStride = bitmap->stride;
  const std::uint64_t surfaceBytes = surfaceStride * static_cast<std::uint64_t>(height);
  if (whole) {
    const std::uint64_t rows = static_cast<std::uint64_t>(height);
    Surface& target = *bitmap;
    SplitOverThreads(rows, rows * rowBytes,
                     [&](std::uint64_t first, std::uint64_t last) { CopyRowsToBitmap(target, first, last); });
    return 1;
  }

  // A short buffer: rows in order until the first pixel it cannot supply.
  // The bitmap keeps the rows written so far, as they were written.
  std::uint64_t s = 0;
  for (std::int64_t i = 0; i < height; ++i) {
    std::uint64_t t = static_cast<std::uint64_t>(i) * surfaceStride;
    if (s + rowBytes <= limit) {
      std::uint8_t* dst = bits + t;
      const std::uint8_t* p = src + s;
      if (isBgr) {
        std::memcpy(dst, p, rowBytes);
      } else {
        SwapRedBlue(dst, p, static_cast<std::uint64_t>(width));
      }
      s += rowBytes;
    } else {
      for (std::int64_t j = 0; j < width; ++j) {
        if (s + 2 >= limit) return 0;
        const std::uint8_t b0 = src[s], b1 = src[s + 1], b2 = src[s + 2];
        if (isBgr) {
          bits[t] = b0, bits[t + 1] = b1, bits[t + 2] = b2;
        } else {
          bits[t] = b2, bits[t + 1] = b1, bits[t + 2] = b0;
        }
        if (t + 2 >= surfaceBytes) return 0;
        s += 3;
        t += 3;
      }
    }
    s += padding;
  }
  // Every row was there after all (the test above makes this unreachable).
  if (!isBottomUp) FlipRows(bits, static_cast<std::uint32_t>(surfaceStride), static_cast<std::uint32_t>(height));
  return 1;
}

void Image::CopyRowsToBitmap(Surface& target, std::uint64_t first, std::uint64_t last) const noexcept {
  const std::uint64_t rows = static_cast<std::uint64_t>(height), pixelsPerRow = static_cast<std::uint64_t>(width);
  const std::uint64_t rowBytes = 3 * pixelsPerRow, padding = static_cast<std::uint32_t>(rowPadding);
  const bool bottomUp = isBottomUp != 0, bgr = isBgr != 0;
  std::uint8_t* bits = target.bits.get();
  const std::uint8_t* src = pixels.get();
  for (std::uint64_t i = first; i < last; ++i) {
    std::uint8_t* dst = bits + (bottomUp ? i : rows - 1 - i) * target.stride;
    const std::uint8_t* p = src + i * (rowBytes + padding);
    if (bgr) {
      std::memcpy(dst, p, rowBytes);
    } else {
      SwapRedBlue(dst, p, pixelsPerRow);
    }
  }
}

int Image::ExtractPixels() noexcept {
  if (!bitmap || pixels) return 0;
  const int w = bitmap->width, h = bitmap->height;
  const std::uint64_t total = 4ull * static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h);
  if (total > 0x7FFFFFFFull) return 0;  // byteCount is 32-bit
  pixels = AllocZeroed(total);
  if (!pixels) return 0;
  if (!bitmap->bits || bitmap->bitsPerPixel != 24) return 0;

  // Top row first: each picture row goes straight to its place, rather than
  // copying the rows in memory order and turning them over after.
  std::uint8_t* out = pixels.get();
  const std::uint64_t outStride = 4ull * static_cast<std::uint64_t>(w);
  const Surface& surface = *bitmap;
  SplitOverThreads(static_cast<std::uint64_t>(h), total, [&](std::uint64_t first, std::uint64_t last) {
    for (std::uint64_t y = first; y < last; ++y) {
      ToRgba(out + y * outStride, surface.PictureRow(static_cast<int>(y)), static_cast<std::uint64_t>(w));
    }
  });
  width = w;
  height = h;
  byteCount = static_cast<std::int32_t>(total);
  stride = 4 * w;
  bitsPerPixel = 32;
  return 1;
}
