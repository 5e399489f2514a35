// Pictures for tests, and comparisons of surfaces.
#pragma once

#include <cstdint>
#include <cstring>

#include "image/dib.h"

// Pseudo-random pixel bytes from a seed; the row pads stay 0 as on every
// surface the system makes.
inline Bitmap RandomPicture(int width, int height, std::uint32_t seed) {
  Bitmap b = CreateDib24(width, height);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = b->PictureRow(y);
    for (int k = 0; k < 3 * width; ++k) {
      seed = seed * 1664525u + 1013904223u;
      row[k] = static_cast<std::uint8_t>(seed >> 24);
    }
  }
  return b;
}

// Same size and the same memory, pads included.
inline bool SameBytes(const Surface& a, const Surface& b) {
  return a.width == b.width && a.height == b.height && std::memcmp(a.bits.get(), b.bits.get(), a.ByteSize()) == 0;
}
