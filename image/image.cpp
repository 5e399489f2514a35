#include "image/image.h"

#include <utility>

#include "image/dib.h"

Image& Image::operator=(Image&& other) noexcept {
  if (this == &other) return *this;
  pixels = std::move(other.pixels);
  bitmap = std::move(other.bitmap);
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
  width = height = bitsPerPixel = byteCount = stride = rowPadding = isBgr = isBottomUp = 0;
}

int Image::BuildBitmap() noexcept {
  if (!pixels || bitsPerPixel != 24) return 0;
  DeleteBitmap();
  bitmap = CreateDib24(width, height);
  if (!bitmap) return 0;

  std::uint8_t* bits = bitmap->bits.get();
  const std::uint64_t surfaceStride = bitmap->stride;
  const std::uint64_t surfaceBytes = surfaceStride * static_cast<std::uint64_t>(height);
  const std::uint64_t rowBytes = 3 * static_cast<std::uint64_t>(width);
  const std::uint64_t limit = static_cast<std::uint32_t>(byteCount);  // compared unsigned
  const std::uint8_t* src = pixels.get();

  std::uint64_t s = 0;
  for (std::int64_t i = 0; i < height; ++i) {
    std::uint64_t t = static_cast<std::uint64_t>(i) * surfaceStride;
    // A row that lies wholly inside the buffer needs no per-pixel test.
    if (s + rowBytes <= limit) {
      std::uint8_t* dst = bits + t;
      const std::uint8_t* p = src + s;
      if (isBgr) {
        for (std::uint64_t k = 0; k < rowBytes; ++k) dst[k] = p[k];
      } else {
        for (std::uint64_t k = 0; k < rowBytes; k += 3) {
          dst[k] = p[k + 2];
          dst[k + 1] = p[k + 1];
          dst[k + 2] = p[k];
        }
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
    s += static_cast<std::uint32_t>(rowPadding);
  }
  if (!isBottomUp) FlipRows(bits, static_cast<std::uint32_t>(surfaceStride), static_cast<std::uint32_t>(height));
  return 1;
}

int Image::ExtractPixels() noexcept {
  if (!bitmap || pixels) return 0;
  const int w = bitmap->width, h = bitmap->height;
  const std::uint64_t total = 4ull * static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h);
  if (total > 0x7FFFFFFFull) return 0;  // byteCount is 32-bit
  pixels = AllocZeroed(total);
  if (!pixels) return 0;
  if (!bitmap->bits || bitmap->bitsPerPixel != 24) return 0;

  std::uint8_t* out = pixels.get();
  for (int row = 0; row < h; ++row) {
    const std::uint8_t* p = bitmap->Row(row);
    for (int x = 0; x < w; ++x, p += 3, out += 4) {
      out[0] = p[2];
      out[1] = p[1];
      out[2] = p[0];
      out[3] = 255;
    }
  }
  width = w;
  height = h;
  byteCount = static_cast<std::int32_t>(total);
  stride = 4 * w;
  bitsPerPixel = 32;
  FlipRows(pixels.get(), static_cast<std::uint32_t>(4 * static_cast<std::uint64_t>(w)), static_cast<std::uint32_t>(h));
  return 1;
}
