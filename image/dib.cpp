/*
 * Makes 24-bit surfaces, and copies, converts or flips pictures. CreateDib24Unpadded allocates
 * without filling, CreateDib24Unfilled zeroes the row padding on top of that, and CloneBitmap
 * draws into the result. ConvertTo24 clones only when the depth differs.
 */
#include "image/dib.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

Bitmap CreateDib24(int width, int height) noexcept {
  return CreateSurface(width, height, 24);  // calloc'd: black from the start
}

Bitmap CreateDib24Raw(int width, int height) noexcept {
  // The mask keeps the low 16 bits: 65537 becomes 1 and -1 becomes 65535.
  return CreateSurface(static_cast<int>(static_cast<std::uint32_t>(width) & 0xFFFFu),
                       static_cast<int>(static_cast<std::uint32_t>(height) & 0xFFFFu), 24);
}

Bitmap CreateDib24Unfilled(int width, int height) noexcept {
  Bitmap s = CreateDib24Unpadded(width, height);
  if (s) ZeroRowPadding(*s, 0, height);
  return s;
}

void ZeroRowPadding(Surface& surface, int first, int last) noexcept {
  // Pixels take 3 bytes each, so a width of 5 fills 15 bytes; with a stride of 16, one byte is
  // left to zero.
  const std::uint64_t rowBytes = 3 * static_cast<std::uint64_t>(surface.width);
  if (surface.stride <= rowBytes) return;
  for (int y = first; y < last; ++y) std::memset(surface.PictureRow(y) + rowBytes, 0, surface.stride - rowBytes);
}

Bitmap CreateDib24Unpadded(int width, int height) noexcept {
  if (width <= 0 || height <= 0) return nullptr;
  const std::uint64_t stride = SurfaceRowBytes(width, 24);
  try {
    auto s = std::make_unique<Surface>();
    s->bits = AllocUnfilled(stride * static_cast<std::uint64_t>(height));
    if (!s->bits) return nullptr;
    s->width = width;
    s->height = height;
    s->bitsPerPixel = 24;
    s->stride = static_cast<std::size_t>(stride);
    return s;
  } catch (const std::bad_alloc&) {
    // An exception leaving a noexcept function would end the program, so running out of memory is
    // turned into null.
    return nullptr;
  }
}

Bitmap CloneBitmap(const Surface* bitmap) noexcept {
  if (!bitmap) return nullptr;
  // BitBlt writes every pixel of a copy of the same size.
  Bitmap copy = CreateDib24Unfilled(bitmap->width, bitmap->height);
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
  // Rows must be tested before the loop, as rows - 1 would wrap round for 0.
  if (!buffer || rowBytes == 0 || rows == 0) return 0;
  // Swapping in place needs no temporary block, so it cannot fail for memory.
  for (std::uint64_t top = 0, bottom = rows - 1; top < bottom; ++top, --bottom) {
    // With 5 rows this swaps 0 with 4 and 1 with 3, leaving row 2 in place. The 64-bit counters
    // keep the byte offsets from being computed in 32 bits.
    std::swap_ranges(buffer + top * rowBytes, buffer + (top + 1) * rowBytes, buffer + bottom * rowBytes);
  }
  return 1;
}
