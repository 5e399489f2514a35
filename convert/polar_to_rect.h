// Polar to rectangular: unrolls a disc into a rectangle. Target column j is
// the angle 2 pi j / W counter-clockwise from straight up, target row i the
// radius i / 2. The inverse of RectToPolar with zoom off.
#pragma once

#include "base/surface.h"

// Converts source into target (which must be as large). Does nothing when
// either is null or not 24 bits. threads: 0 uses every core; the result does
// not depend on it.
void PolarToRect(const Surface* source, Surface* target, int threads = 0) noexcept;
