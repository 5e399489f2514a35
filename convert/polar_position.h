// The polar position rule shared by both mappings: an angle and a radius
// around a centre give one pixel of a width x height picture.
#pragma once

#include <cmath>
#include <cstdint>

#include "convert/numerics.h"
#include "image/dib.h"
#include "base/surface.h"

// The surface a mapping reads: source itself, or a copy held in `copy` when
// source is also the target (reading and writing one surface would feed
// written pixels back in). Null when the pair cannot be mapped.
inline const Surface* MappingSource(const Surface* source, const Surface* target, Bitmap& copy) noexcept {
  if (!source || !target || !source->bits || !target->bits) return nullptr;
  if (source->bitsPerPixel != 24 || target->bitsPerPixel != 24) return nullptr;
  if (source->width <= 0 || source->height <= 0) return nullptr;
  if (source != target) return source;
  copy = CloneBitmap(source);
  return copy.get();
}

struct PolarPixel {
  int x = 0;  // 1 ... width: width itself lies just outside the picture
  int y = 0;  // 0 ... height - 1
};

// The column is mirrored (x = width - b) after clamping b to the picture, so
// x = width is reachable and reads there give CLR_INVALID. Takes the cosine
// and sine of the angle, which callers may compute once per angle.
inline PolarPixel PolarPositionOf(double cosine, double sine, double radius, int centreX, int centreY, int width,
                                  int height) noexcept {
  std::int64_t b = centreX + engine::Trunc(cosine * radius);
  std::int64_t y = centreY + engine::Trunc(radius * sine);
  if (b < 0) {
    b = 0;
  } else if (b >= width) {
    b = width - 1;
  }
  if (y < 0) {
    y = 0;
  } else if (y >= height) {
    y = height - 1;
  }
  return PolarPixel{static_cast<int>(width - b), static_cast<int>(y)};
}

inline PolarPixel PolarPosition(float angle, float radius, int centreX, int centreY, int width,
                                int height) noexcept {
  const double a = angle;
  return PolarPositionOf(std::cos(a), std::sin(a), radius, centreX, centreY, width, height);
}

// The colour at the polar position of source (CLR_INVALID when it falls at x = width).
inline COLORREF SamplePolar(const Surface& source, float angle, float radius, int centreX, int centreY,
                            int width, int height) noexcept {
  const PolarPixel p = PolarPosition(angle, radius, centreX, centreY, width, height);
  return GetPixel(source, p.x, p.y);
}

// Writes colour at the polar position of target; nothing when it falls outside.
inline void PlotPolar(Surface& target, COLORREF colour, float angle, float radius, int centreX, int centreY,
                      int width, int height) noexcept {
  const PolarPixel p = PolarPosition(angle, radius, centreX, centreY, width, height);
  SetPixel(target, p.x, p.y, colour);
}
