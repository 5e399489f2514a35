// The general warp's edge rule, the one place that says which samples read
// nothing and what they get:
//   unrolling, a strip sample whose disc point (sx, sy) lies outside the disc
//     picture, [0, W) x [0, H);
//   wrapping, a disc pixel whose centre lies at a distance rho from the
//     centre outside the annulus r0 <= rho <= R;
// are black (WarpSamples: the fill; each sample format's Outside, sampler.h,
// writes it). Inside, a sampler's taps beyond a side read across the seam or
// repeat the last row or column (sampler.h), so no black line or ring
// appears where the data are there.
#pragma once

#include "convert/warp/geometry.h"

namespace warp {

class EdgeRule {
 public:
  explicit EdgeRule(const Geometry& g) noexcept
      : width_(g.discWidth), height_(g.discHeight), inner_(g.inner), outer_(g.outer) {}

  // Unrolling: the disc point a strip sample reads.
  bool Outside(double sx, double sy) const noexcept { return !(sx >= 0 && sx < width_ && sy >= 0 && sy < height_); }
  // Wrapping: the distance of a disc pixel's centre from the centre.
  bool Outside(double rho) const noexcept { return rho > outer_ || rho < inner_; }

 private:
  double width_, height_, inner_, outer_;
};


}  // namespace warp
