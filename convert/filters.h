// The smoothing filters run after a conversion. Each pixel is computed from an
// unfiltered copy, so the order of the pixels does not matter.
#pragma once

#include "base/surface.h"
#include "convert/options.h"

// Smooths bitmap in place with the box or the bilinear filter; None (or a
// value of no filter), a null or non-24-bit bitmap, or no memory for the copy
// leaves it unchanged. threads: 0 uses every core; the result does not depend
// on it.
void ApplyFilter(Surface* bitmap, Filter filter, int threads = 0) noexcept;

// Mean of the pixel and its four direct neighbours; a neighbour beyond the
// edge is replaced by the pixel itself.
COLORREF BoxFilterPixel(const Surface& picture, int x, int y, int width, int height) noexcept;

// Blend of the pixel with its right, lower and lower-right neighbours (clamped
// to the picture), weighted by the pixel's relative position x / W, y / H.
COLORREF BilinearFilterPixel(const Surface& picture, int x, int y, int width, int height) noexcept;
