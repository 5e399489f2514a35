// The 24-bit surfaces the system makes, and the operations that copy and
// convert them. Every bitmap returned here belongs to the caller.
#pragma once

#include <cstdint>

#include "base/surface.h"

// A new black 24-bit surface, or null for a width or height of 0 or less, or
// when memory runs out.
Bitmap CreateDib24(int width, int height) noexcept;

// As CreateDib24 with the low 16 bits (unsigned) of each argument; the memory
// starts zero-filled as well, so no stale bytes can reach a picture.
Bitmap CreateDib24Raw(int width, int height) noexcept;

// As CreateDib24, but only the row padding is zeroed: the pixels hold what
// the memory held, for a maker that writes every one of them before the
// surface is seen (a reader decoding into it).
Bitmap CreateDib24Unfilled(int width, int height) noexcept;
// The same with the padding unzeroed too, for a maker that zeroes each row's
// (ZeroRowPadding) as it writes the row: the memory is then first touched
// row by row as the surface fills, not all at once.
Bitmap CreateDib24Unpadded(int width, int height) noexcept;
// Zeroes the padding after picture rows [first, last)'s pixels.
void ZeroRowPadding(Surface& surface, int first, int last) noexcept;

// A new 24-bit copy of any surface, or null.
Bitmap CloneBitmap(const Surface* bitmap) noexcept;

// Takes ownership: gives back the input itself when it is 24 bits, otherwise a
// new 24-bit surface with the same picture (the input is released). Null when
// the input is null or the new surface cannot be made.
Bitmap ConvertTo24(Bitmap bitmap) noexcept;

// Reverses the order of the rows in place. 1 on success; 0 (buffer unchanged)
// for a null buffer or a count of 0.
int FlipRows(std::uint8_t* buffer, std::uint32_t rowBytes, std::uint32_t rows) noexcept;
