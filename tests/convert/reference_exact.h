// The exact engine as it was before the per-core work (commit fe65a1d), kept
// as the reference its tests compare the engine's bytes with. Never edit it:
// a change here would hide a change of the engine's bytes.
#pragma once

#include "base/surface.h"

namespace reference_exact {

// Source and target of the same size, 24 bits, distinct surfaces.
void RectToPolar(const Surface& source, Surface& target, int zoom);
void PolarToRect(const Surface& source, Surface& target);
// 1: box, 2: bilinear, in place.
void Filter(Surface& picture, int filter);

}  // namespace reference_exact
