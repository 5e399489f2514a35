// The small vector arithmetic of the rectangular-to-polar mapping. Components
// are single precision; every operation computes in double precision.
#pragma once

#include <cmath>

#include "convert/numerics.h"

struct Vec3 {
  float x = 0, y = 0, z = 0;

  void Set(float nx, float ny, float nz) noexcept {
    x = nx;
    y = ny;
    z = nz;
  }

  double Length() const noexcept {
    const double dx = x, dy = y, dz = z;
    return std::sqrt((dx * dx + dy * dy) + dz * dz);
  }

  double Dot(const Vec3& b) const noexcept {
    return (double{z} * b.z + double{y} * b.y) + double{x} * b.x;
  }

  // (0, 0, 0) for a vector of no length.
  Vec3 Normalized() const noexcept {
    const double n = Length();
    if (n <= 0) return Vec3{};
    const double k = 1.0 / engine::Single(n);
    return Vec3{static_cast<float>(k * x), static_cast<float>(k * y), static_cast<float>(k * z)};
  }
};

// The angle between a and b in radians, in [0, pi]. 0 when either vector has
// no length; a cosine just past 1 (rounding) counts as 0 and one below -1 as pi.
inline double AngleBetween(const Vec3& a, const Vec3& b) noexcept {
  const double la = engine::Single(a.Length());
  const double g = b.Length() * la;
  if (!(g > 0)) return 0;
  const double q = a.Dot(b) / engine::Single(g);
  if (q > 1) return 0;
  const double m = engine::Single(q);
  if (m < -1) return engine::kPi;
  return std::acos(m);
}
