// The smoothing filters run after a conversion. Each pixel is computed from an
// unfiltered copy, so the order of the pixels does not matter.
#pragma once

#include "base/surface.h"

// Smooths bitmap in place: filterChoice 1021 is the box filter, 1022 the
// bilinear filter; any other value, a null or non-24-bit bitmap, or no memory
// for the copy leaves it unchanged. threads: 0 uses every core; the result
// does not depend on it.
void ApplyFilter(Surface* bitmap, int filterChoice, int threads = 0) noexcept;

// Mean of the pixel and its four direct neighbours; a neighbour beyond the
// edge is replaced by the pixel itself.
COLORREF BoxFilterPixel(const Surface& picture, int x, int y, int width, int height) noexcept;

// Blend of the pixel with its right, lower and lower-right neighbours (clamped
// to the picture), weighted by the pixel's relative position x / W, y / H.
COLORREF BilinearFilterPixel(const Surface& picture, int x, int y, int width, int height) noexcept;
