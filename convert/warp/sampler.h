// The samplers of the general warp and the edge rule for their taps. A sampler
// reads a picture at a continuous position given as sample-centred indices
// (pixel k's centre is k), so (x - 1/2, y - 1/2) for the point (x, y).
//
// Taps beyond a side: columns of a strip wrap (its first and last columns are
// neighbours across the seam), other sides repeat the edge pixel (mirror the
// spline coefficients about it). Whether a position is read at all is the
// edge rule's (edge_rule.h), not the sampler's.
//
// The samplers as types, at the end: the warp's row loops are compiled once
// for each, and a call picks one, so no loop asks per sample which it runs.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <cstring>
#include <numbers>
#include <type_traits>
#include <vector>

#include "base/surface.h"
#include "convert/warp/geometry.h"
#include "convert/warp/kernels.h"

namespace warp {

enum class Edge { Clamp, Mirror, Wrap };

inline int EdgeIndex(int k, int n, Edge edge) noexcept {
  if (k >= 0 && k < n) return k;
  switch (edge) {
    case Edge::Clamp:
      return k < 0 ? 0 : n - 1;
    case Edge::Wrap: {
      const int m = k % n;
      return m < 0 ? m + n : m;
    }
    case Edge::Mirror: {
      if (n == 1) return 0;
      const int period = 2 * n - 2;
      int m = (k < 0 ? -k : k) % period;
      return m >= n ? period - m : m;
    }
  }
  return 0;
}

// The taps of a kernel of `size` samples starting at `first`.
template <int size>
inline void Taps(int first, int n, Edge edge, int (&index)[size]) noexcept {
  if (first >= 0 && first + size <= n) {
    for (int k = 0; k < size; ++k) index[k] = first + k;
  } else {
    for (int k = 0; k < size; ++k) index[k] = EdgeIndex(first + k, n, edge);
  }
}

// floor for the positions samplers get, which lie well inside int: without
// SSE4.1 std::floor is a call or a long sequence, and it runs per sample.
inline int FloorIndex(double v) noexcept {
  const int i = static_cast<int>(v);
  return v < i ? i - 1 : i;
}

// 8-bit pixels, B, G, R (or one grey byte: Grey, below), top row first
// (step may be negative).
struct Pixels {
  const std::uint8_t* top = nullptr;
  std::ptrdiff_t step = 0;
  int width = 0, height = 0;
  const std::uint8_t* Row(int y) const noexcept { return top + step * y; }
};

inline Pixels PixelsOf(const Surface& s) noexcept {
  return Pixels{s.PictureRow(0), -static_cast<std::ptrdiff_t>(s.stride), s.width, s.height};
}

// Quintic B-spline coefficients of a picture, B, G, R, top row first, times
// kCoefficientScale: 4 keeps the 2-D prefilter's worst case (a one-pixel
// checkerboard: -7044 ... 7299) inside 16 bits.
inline constexpr float kCoefficientScale = 4.0f;
struct Coefficients {
  std::unique_ptr<std::int16_t[]> data;
  int width = 0, height = 0;
  const std::int16_t* Row(int y) const noexcept { return data.get() + std::size_t{3} * width * y; }
};

// Where the map minifies, the samples are first smoothed over the footprint
// of one target pixel: row y along its length over RowFootprint(y) samples,
// and the columns, for row y, over ColumnFootprint(y) samples (1 or less:
// nothing).
//
// A disc pixel at radius rho spans A / (2 pi rho) columns and 1 / (d rho / di)
// rows of the strip, both counted as half: a strip is taken to sample the
// disc twice as densely as its pixels, as a default strip does along the
// radius (R = B / 2) and an unrolled one near the centre, so a round trip is
// not blurred, and smoothing starts where a pixel spans more than two strip
// samples.
struct Smoothing {
  const Geometry* g = nullptr;
  double RowFootprint(int y) const noexcept { return 0.5 * g->stripWidth / (2.0 * std::numbers::pi * g->RowRadius(y)); }
  double ColumnFootprint(int y) const noexcept { return 0.5 / g->RowSpacing(g->RowRadius(y)); }
};

// The low-pass for a footprint of s samples: Lanczos-3 at the scale
// kFootprintSharpness sqrt(s^2 - 1), the part of the footprint the spline does
// not already spread, so it grows from nothing at s = 1 and no ring marks
// where it starts; a box of s samples (the area) once that would be long.
inline constexpr double kFootprintSharpness = 0.9;
void FootprintWidths(double footprint, double& sigma, double& width) noexcept;
// Along the radius the scale is kRadialSharpness sqrt(s^2 - 1), the width of
// the footprint the spline does not spread: at 0.9 rows two pixels apart keep
// a fifth of rings at 1.5 x their Nyquist, at 1 at most 0.07 for any s >= 2,
// and rings at half their Nyquist keep all but a percent.
inline constexpr double kRadialSharpness = 1.0;
void RadialFootprintWidths(double footprint, double& sigma, double& width) noexcept;

// The coefficients whose quintic B-spline passes through every pixel (of the
// smoothed picture, when smoothing is given), periodic across columns when
// wrapX, mirrored at the other sides. False when memory runs out. The result
// does not depend on threads.
// F is the sample format (Bytes or Lanes, below): Lanes' coefficients take
// the place of the source plane's samples.
template <class F>
bool MakeCoefficients(const typename F::Source& source, bool wrapX, int threads, typename F::Coefficients& out,
                      const Smoothing* smoothing = nullptr) noexcept;

inline double Sinc(double x) noexcept {
  if (std::abs(x) < 1e-9) return 1.0;
  const double p = 3.14159265358979323846 * x;
  return std::sin(p) / p;
}

inline void SampleNearest(const Pixels& p, double px, double py, Edge edgeX, std::uint8_t* out) noexcept {
  const int x = EdgeIndex(FloorIndex(px + 0.5), p.width, edgeX);
  const int y = EdgeIndex(FloorIndex(py + 0.5), p.height, Edge::Clamp);
  const std::uint8_t* q = p.Row(y) + 3 * x;
  out[0] = q[0];
  out[1] = q[1];
  out[2] = q[2];
}

template <int size>
inline void Convolve(const Pixels& p, int x0, int y0, const float (&wx)[size], const float (&wy)[size], Edge edgeX,
                     std::uint8_t* out) noexcept {
  // Inside the picture the kernel reads the block itself: the same sums.
  if (x0 >= 0 && x0 + size <= p.width && y0 >= 0 && y0 + size <= p.height) {
    return kernels::Convolve3<size>(p.Row(y0) + 3 * x0, p.step, wx, wy, out);
  }
  int xi[size], yi[size];
  Taps(x0, p.width, edgeX, xi);
  Taps(y0, p.height, Edge::Clamp, yi);
  float b = 0, g = 0, r = 0;
  for (int m = 0; m < size; ++m) {
    const std::uint8_t* row = p.Row(yi[m]);
    float rb = 0, rg = 0, rr = 0;
    for (int k = 0; k < size; ++k) {
      const std::uint8_t* q = row + 3 * xi[k];
      rb += wx[k] * q[0];
      rg += wx[k] * q[1];
      rr += wx[k] * q[2];
    }
    b += wy[m] * rb;
    g += wy[m] * rg;
    r += wy[m] * rr;
  }
  out[0] = ToByte(b);
  out[1] = ToByte(g);
  out[2] = ToByte(r);
}

inline void SampleLinear(const Pixels& p, double px, double py, Edge edgeX, std::uint8_t* out) noexcept {
  const int ix = FloorIndex(px), iy = FloorIndex(py);
  const float tx = static_cast<float>(px - ix), ty = static_cast<float>(py - iy);
  const float wx[2] = {1 - tx, tx}, wy[2] = {1 - ty, ty};
  Convolve<2>(p, ix, iy, wx, wy, edgeX, out);
}

// Catmull-Rom: the interpolating cubic (a = -1/2).
inline void CatmullRomWeights(float t, float (&w)[4]) noexcept {
  const float t2 = t * t, t3 = t2 * t;
  w[0] = 0.5f * (-t3 + 2 * t2 - t);
  w[1] = 0.5f * (3 * t3 - 5 * t2 + 2);
  w[2] = 0.5f * (-3 * t3 + 4 * t2 + t);
  w[3] = 0.5f * (t3 - t2);
}

inline void SampleCubic(const Pixels& p, double px, double py, Edge edgeX, std::uint8_t* out) noexcept {
  const int ix = FloorIndex(px), iy = FloorIndex(py);
  float wx[4], wy[4];
  CatmullRomWeights(static_cast<float>(px - ix), wx);
  CatmullRomWeights(static_cast<float>(py - iy), wy);
  Convolve<4>(p, ix - 1, iy - 1, wx, wy, edgeX, out);
}

// The spline's taps: kSplineTaps a side, the first kSplineBefore before the
// position's floor.
inline constexpr int kSplineBefore = 2;
using SplineTaps = float[kSplineTaps];

template <class C>
inline bool TapsInside(const C& c, int x0, int y0) noexcept {
  return x0 >= 0 && x0 + kSplineTaps <= c.width && y0 >= 0 && y0 + kSplineTaps <= c.height;
}

// The spline through the pixels at the tap block from
// (ix - kSplineBefore, iy - kSplineBefore) with the given weights, B, G, R
// into v[0..2] in coefficient units; v[3] is written and means nothing.
// fixed: wy's FixedWeights when the caller has them.
[[gnu::always_inline]] inline void SplineAt(const Coefficients& c, int ix, int iy, const SplineTaps& wx,
                                            const SplineTaps& wy, Edge edgeX, float* v,
                                            const std::int16_t* fixed = nullptr) noexcept {
  const int x0 = ix - kSplineBefore, y0 = iy - kSplineBefore;
  if (TapsInside(c, x0, y0)) {
    std::int16_t own[kSplineTaps];
    if (!fixed) {
      FixedWeights(wy, own);
      fixed = own;
    }
    return kernels::SplineBlock(c.Row(y0) + 3 * x0, std::size_t{3} * c.width, wx, fixed, v);
  }
  int xi[kSplineTaps], yi[kSplineTaps];
  Taps(x0, c.width, edgeX, xi);
  Taps(y0, c.height, Edge::Mirror, yi);
  float b = 0, g = 0, r = 0;
  for (int m = 0; m < kSplineTaps; ++m) {
    const std::int16_t* row = c.Row(yi[m]);
    float rb = 0, rg = 0, rr = 0;
    for (int k = 0; k < kSplineTaps; ++k) {
      const std::int16_t* q = row + 3 * xi[k];
      rb += wx[k] * q[0];
      rg += wx[k] * q[1];
      rr += wx[k] * q[2];
    }
    b += wy[m] * rb;
    g += wy[m] * rg;
    r += wy[m] * rr;
  }
  v[0] = b;
  v[1] = g;
  v[2] = r;
  v[3] = 0;
}

// The spline through the pixels at (px, py), B, G, R added into sum with
// the given weight, in coefficient units.
[[gnu::always_inline]] inline void AddSpline(const Coefficients& c, double px, double py, Edge edgeX, float weight,
                                             float* sum) noexcept {
  const int ix = FloorIndex(px), iy = FloorIndex(py);
  float wx[kSplineTaps], wy[kSplineTaps];
  SplineWeights(static_cast<float>(px - ix), wx);
  SplineWeights(static_cast<float>(py - iy), wy);
  float v[4];
  SplineAt(c, ix, iy, wx, wy, edgeX, v);
  sum[0] += weight * v[0];
  sum[1] += weight * v[1];
  sum[2] += weight * v[2];
}

inline void StoreSpline(const float* sum, std::uint8_t* out) noexcept {
  constexpr float k = 1.0f / kCoefficientScale;
  out[0] = ToByte(sum[0] * k);
  out[1] = ToByte(sum[1] * k);
  out[2] = ToByte(sum[2] * k);
}

// Where a call's samples come from and go, as a type F that the samplers and
// the row loops take: Bytes, the 8-bit B, G, R of WarpInto (int16 spline
// coefficients, the SSE2 kernels), Grey, its one-channel twin, or Lanes<T, L>, L interleaved lanes of
// floats or doubles that samples.cpp makes of any sample type (premultiplied
// colours, alpha, a validity weight) and resolves row by row. Every sampler
// is linear in its lanes; what is not linear (dividing by the weight and the
// alpha, rounding) is the resolver's, after a row.

// 8-bit B, G, R pixels written top row first (step may be negative); what
// lies outside the picture or the disc gets `fill` in every byte.
struct ByteTarget {
  std::uint8_t* top = nullptr;
  std::ptrdiff_t step = 0;
  std::uint8_t fill = 0;
  std::uint8_t* Row(std::int64_t y) const noexcept { return top + step * y; }
};

// The spline weights of four positions for Bytes and Grey, which sum in
// float with fixed-point rows.
struct ByteSplineWeights {
  [[gnu::always_inline]] static void Weights4(const float (&t)[4], float (&w)[4][kSplineTaps]) noexcept {
    kernels::SplineWeights4(t, w);
  }
  // With the weights' FixedWeights, for SplineAt down the rows.
  [[gnu::always_inline]] static void Weights4(const float (&t)[4], float (&w)[4][kSplineTaps],
                                              std::int16_t (&fixed)[4][kSplineTaps]) noexcept {
    kernels::SplineWeights4(t, w, fixed);
  }
};

struct Bytes : ByteSplineWeights {
  using Source = Pixels;
  using Target = ByteTarget;
  using Out = std::uint8_t;  // what a sample is written as
  using Acc = float;         // what the samplers sum in, weights too
  using Coefficients = warp::Coefficients;
  static constexpr int kLanes = 3;  // values of a sample
  static constexpr int kSum = 4;    // values a spline sum writes (the fourth means nothing)
  static constexpr bool kRowsInPlace = true;  // Rows: any row may be written at any time

  static void Outside(const Target& t, Out* out, std::size_t count = 1) noexcept {
    std::memset(out, t.fill, 3 * count);
  }
  static void Nearest(const Source& p, double px, double py, Edge edgeX, Out* out) noexcept {
    SampleNearest(p, px, py, edgeX, out);
  }
  static void Linear(const Source& p, double px, double py, Edge edgeX, Out* out) noexcept {
    SampleLinear(p, px, py, edgeX, out);
  }
  static void Cubic(const Source& p, double px, double py, Edge edgeX, Out* out) noexcept {
    SampleCubic(p, px, py, edgeX, out);
  }
  [[gnu::always_inline]] static void SplineAt(const Coefficients& c, int ix, int iy, const SplineTaps& wx,
                                              const SplineTaps& wy, Edge edgeX, float* v,
                                              const std::int16_t* fixed = nullptr) noexcept {
    warp::SplineAt(c, ix, iy, wx, wy, edgeX, v, fixed);
  }
  [[gnu::always_inline]] static void AddSpline(const Coefficients& c, double px, double py, Edge edgeX, float weight,
                                               float* sum) noexcept {
    warp::AddSpline(c, px, py, edgeX, weight, sum);
  }
  [[gnu::always_inline]] static void WeightedSum(const float* f, const float* w, int n, float* sum) noexcept {
    kernels::WeightedSum(f, w, n, sum);
  }
  static void Store(const float* sum, Out* out) noexcept { StoreSpline(sum, out); }

  // A band's rows, written in place.
  class Rows {
   public:
    explicit Rows(const Target& t) noexcept : t_(t) {}
    bool ok() const noexcept { return true; }
    Out* Begin(std::int64_t y) noexcept { return t_.Row(y); }
    void End(std::int64_t) noexcept {}

   private:
    Target t_;
  };
};

// 8-bit grey, one byte a pixel: WarpInto's arithmetic on one channel (it
// sums each of B, G, R on its own, in the same order as here), so a grey
// picture gives the bytes of its B = G = R through WarpInto.
struct Grey : ByteSplineWeights {
  using Source = Pixels;
  using Target = ByteTarget;
  using Out = std::uint8_t;
  using Acc = float;
  struct Coefficients {
    std::unique_ptr<std::int16_t[]> data;
    int width = 0, height = 0;
    const std::int16_t* Row(int y) const noexcept { return data.get() + std::size_t{1} * width * y; }
  };
  static constexpr int kLanes = 1;
  static constexpr int kSum = 1;
  static constexpr bool kRowsInPlace = true;

  static void Outside(const Target& t, Out* out, std::size_t count = 1) noexcept { std::memset(out, t.fill, count); }
  static void Nearest(const Source& p, double px, double py, Edge edgeX, Out* out) noexcept {
    const int x = EdgeIndex(FloorIndex(px + 0.5), p.width, edgeX);
    const int y = EdgeIndex(FloorIndex(py + 0.5), p.height, Edge::Clamp);
    out[0] = p.Row(y)[x];
  }
  template <int size>
  static void Convolve(const Source& p, int x0, int y0, const float (&wx)[size], const float (&wy)[size], Edge edgeX,
                       Out* out) noexcept {
    int xi[size], yi[size];
    Taps(x0, p.width, edgeX, xi);
    Taps(y0, p.height, Edge::Clamp, yi);
    float v = 0;
    for (int m = 0; m < size; ++m) {
      const std::uint8_t* row = p.Row(yi[m]);
      float r = 0;
      for (int k = 0; k < size; ++k) r += wx[k] * row[xi[k]];
      v += wy[m] * r;
    }
    out[0] = ToByte(v);
  }
  static void Linear(const Source& p, double px, double py, Edge edgeX, Out* out) noexcept {
    const int ix = FloorIndex(px), iy = FloorIndex(py);
    const float tx = static_cast<float>(px - ix), ty = static_cast<float>(py - iy);
    const float wx[2] = {1 - tx, tx}, wy[2] = {1 - ty, ty};
    Convolve<2>(p, ix, iy, wx, wy, edgeX, out);
  }
  static void Cubic(const Source& p, double px, double py, Edge edgeX, Out* out) noexcept {
    const int ix = FloorIndex(px), iy = FloorIndex(py);
    float wx[4], wy[4];
    CatmullRomWeights(static_cast<float>(px - ix), wx);
    CatmullRomWeights(static_cast<float>(py - iy), wy);
    Convolve<4>(p, ix - 1, iy - 1, wx, wy, edgeX, out);
  }
  // As kernels::SplineBlock sums one channel inside the picture: the taps
  // down the rows in fixed point, then ((p0 + p1) + (p2 + p3)) + (p4 + p5)
  // across; as SplineAt outside.
  [[gnu::always_inline]] static void SplineAt(const Coefficients& c, int ix, int iy, const SplineTaps& wx,
                                              const SplineTaps& wy, Edge edgeX, float* v,
                                              const std::int16_t* given = nullptr) noexcept {
    const int x0 = ix - kSplineBefore, y0 = iy - kSplineBefore;
    if (TapsInside(c, x0, y0)) {
      const std::int16_t* q = c.Row(y0) + x0;
      std::int16_t own[kSplineTaps];
      if (!given) FixedWeights(wy, own);
      const std::int16_t* fixed = given ? given : own;
      std::int32_t a[kSplineTaps] = {};
      for (int m = 0; m < kSplineTaps; ++m, q += c.width) {
        for (int k = 0; k < kSplineTaps; ++k) a[k] += std::int32_t{fixed[m]} * q[k];
      }
      const auto f = [&](int k) { return static_cast<float>(a[k]) * (wx[k] * (1.0f / kFixedOne)); };
      v[0] = ((f(0) + f(1)) + (f(2) + f(3))) + (f(4) + f(5));
      return;
    }
    int xi[kSplineTaps], yi[kSplineTaps];
    Taps(x0, c.width, edgeX, xi);
    Taps(y0, c.height, Edge::Mirror, yi);
    float sum = 0;
    for (int m = 0; m < kSplineTaps; ++m) {
      const std::int16_t* row = c.Row(yi[m]);
      float r = 0;
      for (int k = 0; k < kSplineTaps; ++k) r += wx[k] * row[xi[k]];
      sum += wy[m] * r;
    }
    v[0] = sum;
  }
  [[gnu::always_inline]] static void AddSpline(const Coefficients& c, double px, double py, Edge edgeX, float weight,
                                               float* sum) noexcept {
    const int ix = FloorIndex(px), iy = FloorIndex(py);
    float wx[kSplineTaps], wy[kSplineTaps];
    SplineWeights(static_cast<float>(px - ix), wx);
    SplineWeights(static_cast<float>(py - iy), wy);
    float v[1];
    SplineAt(c, ix, iy, wx, wy, edgeX, v);
    sum[0] += weight * v[0];
  }
  [[gnu::always_inline]] static void WeightedSum(const float* f, const float* w, int n, float* sum) noexcept {
    float b = 0;
    for (int k = 0; k < n; ++k) b = b + w[k] * f[k];
    sum[0] = b;
  }
  static void Store(const float* sum, Out* out) noexcept { out[0] = ToByte(sum[0] * (1.0f / kCoefficientScale)); }

  using Rows = Bytes::Rows;
};

// Lanes of T, L to a pixel, interleaved, rows one after another; mutable, for
// the best sampler turns them into its coefficients in place.
template <class T, int L>
struct Plane {
  T* data = nullptr;
  int width = 0, height = 0;
  const T* Row(int y) const noexcept { return data + static_cast<std::size_t>(L) * width * y; }
};

// Lanes rows go to a buffer, which resolve() turns into the target's row.
template <class T>
struct LaneTarget {
  int width = 0;
  void (*resolve)(const void* context, std::int64_t row, const T* lanes) noexcept = nullptr;
  const void* context = nullptr;
};

template <class T>
inline void CatmullRomWeightsOf(T t, T (&w)[4]) noexcept {
  const T t2 = t * t, t3 = t2 * t, half = T(0.5);
  w[0] = half * (-t3 + 2 * t2 - t);
  w[1] = half * (3 * t3 - 5 * t2 + 2);
  w[2] = half * (-3 * t3 + 4 * t2 + t);
  w[3] = half * (t3 - t2);
}

template <class T, int L>
struct Lanes {
  using Source = Plane<T, L>;
  using Target = LaneTarget<T>;
  using Out = T;
  using Acc = T;
  // The spline's coefficients, in place of the plane's samples.
  struct Coefficients {
    T* data = nullptr;
    int width = 0, height = 0;
    const T* Row(int y) const noexcept { return data + static_cast<std::size_t>(L) * width * y; }
  };
  static constexpr int kLanes = L;
  static constexpr int kSum = L;
  static constexpr bool kRowsInPlace = false;  // one row at a time, resolved at its End
  // RGB or RGBA and the weight: a pixel's first four lanes are one vector
  // of the kernels (kernels.h), which sum in the order of the plain loops
  // below.
  static constexpr bool kFourFloats = std::is_same_v<T, float> && L >= 4;

  // Nothing read: every lane 0, the weight too, which the resolver fills.
  static void Outside(const Target&, Out* out, std::size_t count = 1) noexcept {
    for (std::size_t k = 0; k < L * count; ++k) out[k] = 0;
  }

  static void Nearest(const Source& p, double px, double py, Edge edgeX, Out* out) noexcept {
    const int x = EdgeIndex(FloorIndex(px + 0.5), p.width, edgeX);
    const int y = EdgeIndex(FloorIndex(py + 0.5), p.height, Edge::Clamp);
    const T* q = p.Row(y) + L * x;
    for (int l = 0; l < L; ++l) out[l] = q[l];
  }
  template <int size>
  [[gnu::always_inline]] static void Convolve(const Source& p, int x0, int y0, const T (&wx)[size],
                                              const T (&wy)[size], Edge edgeX, Out* out) noexcept {
    int xi[size], yi[size];
    Taps(x0, p.width, edgeX, xi);
    Taps(y0, p.height, Edge::Clamp, yi);
    T sum[L] = {};
    for (int m = 0; m < size; ++m) {
      const T* row = p.Row(yi[m]);
      T r[L] = {};
      for (int k = 0; k < size; ++k) {
        const T* q = row + L * xi[k];
        for (int l = 0; l < L; ++l) r[l] += wx[k] * q[l];
      }
      for (int l = 0; l < L; ++l) sum[l] += wy[m] * r[l];
    }
    for (int l = 0; l < L; ++l) out[l] = sum[l];
  }
  static void Linear(const Source& p, double px, double py, Edge edgeX, Out* out) noexcept {
    const int ix = FloorIndex(px), iy = FloorIndex(py);
    const T tx = static_cast<T>(px - ix), ty = static_cast<T>(py - iy);
    const T wx[2] = {1 - tx, tx}, wy[2] = {1 - ty, ty};
    Convolve<2>(p, ix, iy, wx, wy, edgeX, out);
  }
  static void Cubic(const Source& p, double px, double py, Edge edgeX, Out* out) noexcept {
    const int ix = FloorIndex(px), iy = FloorIndex(py);
    T wx[4], wy[4];
    CatmullRomWeightsOf(static_cast<T>(px - ix), wx);
    CatmullRomWeightsOf(static_cast<T>(py - iy), wy);
    Convolve<4>(p, ix - 1, iy - 1, wx, wy, edgeX, out);
  }

  [[gnu::always_inline]] static void Weights4(const T (&t)[4], T (&w)[4][kSplineTaps]) noexcept {
    if constexpr (std::is_same_v<T, float>) {
      kernels::SplineWeights4(t, w);
    } else {
      for (int e = 0; e < 4; ++e) SplineWeights(t[e], w[e]);
    }
  }
  // Lanes sum in floating point: no fixed-point weights (left alone).
  [[gnu::always_inline]] static void Weights4(const T (&t)[4], T (&w)[4][kSplineTaps],
                                              std::int16_t (&)[4][kSplineTaps]) noexcept {
    Weights4(t, w);
  }
  // The spline at the tap block from (ix - kSplineBefore, iy - kSplineBefore):
  // L values into v.
  [[gnu::always_inline]] static void SplineAt(const Coefficients& c, int ix, int iy, const T (&wx)[kSplineTaps],
                                              const T (&wy)[kSplineTaps], Edge edgeX, T* v,
                                              const std::int16_t* = nullptr) noexcept {
    const int x0 = ix - kSplineBefore, y0 = iy - kSplineBefore;
    T sum[L] = {};
    if (TapsInside(c, x0, y0)) {
      const T* q = c.Row(y0) + L * x0;
      const std::size_t step = static_cast<std::size_t>(L) * c.width;
      if constexpr (kFourFloats) {
        // The first four lanes in one vector; RGBA's fifth on its own, in
        // the same order.
        kernels::SplineBlock4(q, L, step, wx, wy, v);
        if constexpr (L == 4) return;
        T last = 0;
        for (int m = 0; m < kSplineTaps; ++m, q += step) {
          T r = 0;
          for (int k = 0; k < kSplineTaps; ++k) r = r + wx[k] * q[L * k + 4];
          last = last + wy[m] * r;
        }
        v[4] = last;
        return;
      }
      for (int m = 0; m < kSplineTaps; ++m, q += step) {
        T r[L] = {};
        for (int k = 0; k < kSplineTaps; ++k) {
          for (int l = 0; l < L; ++l) r[l] += wx[k] * q[L * k + l];
        }
        for (int l = 0; l < L; ++l) sum[l] += wy[m] * r[l];
      }
    } else {
      int xi[kSplineTaps], yi[kSplineTaps];
      Taps(x0, c.width, edgeX, xi);
      Taps(y0, c.height, Edge::Mirror, yi);
      for (int m = 0; m < kSplineTaps; ++m) {
        const T* row = c.Row(yi[m]);
        T r[L] = {};
        for (int k = 0; k < kSplineTaps; ++k) {
          const T* q = row + L * xi[k];
          for (int l = 0; l < L; ++l) r[l] += wx[k] * q[l];
        }
        for (int l = 0; l < L; ++l) sum[l] += wy[m] * r[l];
      }
    }
    for (int l = 0; l < L; ++l) v[l] = sum[l];
  }
  [[gnu::always_inline]] static void AddSpline(const Coefficients& c, double px, double py, Edge edgeX, T weight,
                                               T* sum) noexcept {
    const int ix = FloorIndex(px), iy = FloorIndex(py);
    T wx[kSplineTaps], wy[kSplineTaps];
    SplineWeights(static_cast<T>(px - ix), wx);
    SplineWeights(static_cast<T>(py - iy), wy);
    T v[L];
    SplineAt(c, ix, iy, wx, wy, edgeX, v);
    for (int l = 0; l < L; ++l) sum[l] += weight * v[l];
  }
  // sum[l] = the sum over k < n of w[k] f[L k + l].
  [[gnu::always_inline]] static void WeightedSum(const T* f, const T* w, int n, T* sum) noexcept {
    if constexpr (kFourFloats) {
      kernels::WeightedSum4(f, L, w, n, sum);
      if constexpr (L == 4) return;
      T last = 0;
      for (int k = 0; k < n; ++k) last = last + w[k] * f[L * k + 4];
      sum[4] = last;
      return;
    }
    T s[L] = {};
    for (int k = 0; k < n; ++k, f += L) {
      for (int l = 0; l < L; ++l) s[l] += w[k] * f[l];
    }
    for (int l = 0; l < L; ++l) sum[l] = s[l];
  }
  static void Store(const T* sum, Out* out) noexcept {
    for (int l = 0; l < L; ++l) out[l] = sum[l];
  }

  // A band's rows, each into a buffer, then resolved.
  class Rows {
   public:
    explicit Rows(const Target& t) noexcept : t_(t) {
      try {
        buffer_.resize(static_cast<std::size_t>(L) * t.width);
      } catch (...) {
        buffer_.clear();
      }
    }
    bool ok() const noexcept { return !buffer_.empty(); }
    Out* Begin(std::int64_t) noexcept { return buffer_.data(); }
    void End(std::int64_t y) noexcept { t_.resolve(t_.context, y, buffer_.data()); }

   private:
    Target t_;
    std::vector<T> buffer_;
  };
};

// One call's work: the resolved geometry and its map, the source and the
// target.
template <class F>
struct JobOf {
  const Geometry* g;
  const Map* map;
  typename F::Source source;
  typename F::Target target;
};
using Job = JobOf<Bytes>;

// What the row loops (warp.cpp) ask of a sampler type S, of format
// S::Format (F; out points at its F::Out values, F::kLanes a sample):
//   S::Prepared, S::Prepare(job, threads, prepared)
//                          what a call makes once for all its bands; false
//                          when memory runs out
//   S(job, prepared)       one per band of rows, with its scratch
//   UnrollRow(rho, out)    the strip row of radius rho in one go, edge rule
//                          included, when the sampler does that (true); else
//                          false, and the loop asks for its samples:
//   Unroll(px, py, sn, cs, out)
//                          the strip sample that reads the disc picture at
//                          (px, py), sample-centred, a point inside it; sn and
//                          cs the sine and cosine of its angle
//   Wrap(u, v, out)        the disc pixel that reads the strip at (u, v), its
//                          centre inside the annulus
//   kUnrollsInTiles        whether UnrollRow is always false and the samples
//                          may be made in any order (in tiles)
//   kWrapsFour             whether it offers WrapFour(u, v, inside, out):
//                          four neighbouring disc pixels at once, as four
//                          Wrap calls would, those not inside left alone
// Unrolling repeats the disc picture's edge pixels beyond its sides; wrapping
// reads the strip's columns across the seam.
namespace samplers {

enum class Kind { Nearest, Linear, Cubic };

// A sampler that reads the pixels themselves, one position at a time.
template <class F, Kind kind>
class OnPixels {
 public:
  using Format = F;
  using Out = typename F::Out;
  struct Prepared {};
  static bool Prepare(const JobOf<F>&, int, Prepared&) noexcept { return true; }
  OnPixels(const JobOf<F>& job, const Prepared&) noexcept : pixels_(job.source) {}

  bool UnrollRow(double, Out*) noexcept { return false; }
  void Unroll(double px, double py, double, double, Out* out) const noexcept { Read(px, py, Edge::Clamp, out); }
  void Wrap(double u, double v, Out* out) const noexcept { Read(u, v, Edge::Wrap, out); }
  static constexpr bool kWrapsFour = false;
  // Linear and cubic unroll in tiles; nearest, which reads one pixel a
  // sample, went no faster in them.
  static constexpr bool kUnrollsInTiles = kind != Kind::Nearest;

 private:
  [[gnu::always_inline]] void Read(double px, double py, Edge edgeX, Out* out) const noexcept {
    if constexpr (kind == Kind::Nearest) {
      F::Nearest(pixels_, px, py, edgeX, out);
    } else if constexpr (kind == Kind::Linear) {
      F::Linear(pixels_, px, py, edgeX, out);
    } else {
      F::Cubic(pixels_, px, py, edgeX, out);
    }
  }
  typename F::Source pixels_;
};

template <class F>
using NearestOf = OnPixels<F, Kind::Nearest>;
template <class F>
using LinearOf = OnPixels<F, Kind::Linear>;
template <class F>
using CubicOf = OnPixels<F, Kind::Cubic>;

}  // namespace samplers

}  // namespace warp
