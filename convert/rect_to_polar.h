// Rectangular to polar: wraps a picture around its centre. Source column u is
// the angle 2 pi u / W counter-clockwise from straight up; source row v is the
// radius v / 2 (v with zoom 1). The target has the source's size.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/surface.h"

// Converts source into target (which must be as large). Does nothing when
// either is null or not 24 bits. threads: 0 uses every core; the result does
// not depend on it. From the second call of a size and zoom on, its mapping
// is kept for the next calls (a few sizes, bounded in memory): a picture
// converted once pays for no map. Any thread may call this.
void RectToPolar(const Surface* source, Surface* target, int zoom, int threads = 0) noexcept;

// Forgets the kept mappings and the sizes seen: the next call of each size
// computes it afresh and keeps none.
void ClearPolarMapCache() noexcept;
// How many mappings are kept (for tests).
std::size_t KeptPolarMapCount() noexcept;

// The source pixel that the main pass reads for target pixel (j, i) of a
// width x height picture; it may lie outside the source.
struct SourcePixel {
  std::int64_t x = 0;
  std::int64_t y = 0;
};
SourcePixel RectToPolarSource(int j, int i, int width, int height, int zoom) noexcept;
