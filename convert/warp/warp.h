// The general polar warp, beside the exact engine and sharing none of its
// arithmetic: a coordinate map (the polar geometry and its controls), a
// sampler and an edge rule (black outside the picture or the disc).
//
// Unrolling (PolarToRect) turns a disc picture into an A x B strip; wrapping
// (RectToPolar) turns a strip into a disc picture. Strip sample (j, i) stands
// for theta = start + 2 pi (j + 1/2) / A and rho = r0 + (R - r0) (i + 1/2) / B
// (log spacing: rho = r0 (R / r0)^((i + 1/2) / B)), at the disc point
// (cx - rho sin theta, cy - rho cos theta), or (cx + rho sin theta, ...) when
// clockwise. The formulas and defaults are written out in warp.cpp.
#pragma once

#include <cstdint>
#include <string>

#include "base/surface.h"

namespace warp {

enum class Direction { RectToPolar, PolarToRect };
enum class Sampler { Nearest, Linear, Cubic, Best };

struct WarpOptions {
  Direction direction = Direction::RectToPolar;
  Sampler sampler = Sampler::Best;
  int zoom = 0;               // wrapping: the default R is B instead of B / 2
  int outWidth = 0;           // 0 x 0: the input's size
  int outHeight = 0;
  bool hasCentre = false;     // else the disc picture's middle (W / 2, H / 2)
  double centreX = 0.0;
  double centreY = 0.0;
  bool hasRadius = false;     // else H / 2 unrolling, B / 2 (B with zoom) wrapping
  double radius = 0.0;
  double innerRadius = 0.0;   // r0; 0 <= r0 < R; log spacing needs r0 > 0
  double startAngle = 0.0;    // degrees from straight up, in the chosen direction
  bool clockwise = false;
  bool log = false;
};

// Empty when the options can be used on a width x height input, else why not
// (names the control and its value).
std::string CheckWarpOptions(const WarpOptions& options, int width, int height);

// The output's size for a width x height input.
void WarpOutputSize(const WarpOptions& options, int width, int height, int& outWidth, int& outHeight) noexcept;

// Warps a 24-bit source into a 24-bit target of WarpOutputSize. False (target
// untouched) when either is null, not 24 bits, of the wrong size, when the
// options do not check, or when memory runs out. threads: 0 uses every core;
// the result never depends on it. Any thread may call it; the maps are kept
// per geometry for the next calls.
bool WarpInto(const WarpOptions& options, const Surface* source, Surface* target, int threads = 0) noexcept;

// Forgets the kept maps.
void ClearWarpMapCache() noexcept;

}  // namespace warp
