#include "image/dib.h"

#include <algorithm>
#include <utility>

Bitmap CreateDib24(int width, int height) noexcept {
  return CreateSurface(width, height, 24);  // calloc'd: black from the start
}

Bitmap CreateDib24Raw(int width, int height) noexcept {
  return CreateSurface(static_cast<int>(static_cast<std::uint32_t>(width) & 0xFFFFu),
                       static_cast<int>(static_cast<std::uint32_t>(height) & 0xFFFFu), 24);
}

Bitmap CloneBitmap(const Surface* bitmap) noexcept {
  if (!bitmap) return nullptr;
  Bitmap copy = CreateDib24(bitmap->width, bitmap->height);
  if (!copy) return nullptr;
  BitBlt(*copy, *bitmap);
  return copy;
}

Bitmap ConvertTo24(Bitmap bitmap) noexcept {
  if (!bitmap) return nullptr;
  if (bitmap->bitsPerPixel == 24) return bitmap;
  return CloneBitmap(bitmap.get());  // the input is released on return
}

int FlipRows(std::uint8_t* buffer, std::uint32_t rowBytes, std::uint32_t rows) noexcept {
  if (!buffer || rowBytes == 0 || rows == 0) return 0;
  // Swapping in place needs no temporary block, so it cannot fail for memory.
  for (std::uint64_t top = 0, bottom = rows - 1; top < bottom; ++top, --bottom) {
    std::swap_ranges(buffer + top * rowBytes, buffer + (top + 1) * rowBytes, buffer + bottom * rowBytes);
  }
  return 1;
}
