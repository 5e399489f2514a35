// The samplers of the general warp and the edge rule for their taps. A sampler
// reads a picture at a continuous position given as sample-centred indices
// (pixel k's centre is k), so (x - 1/2, y - 1/2) for the point (x, y).
//
// Taps beyond a side: columns of a strip wrap (its first and last columns are
// neighbours across the seam), other sides repeat the edge pixel (mirror the
// spline coefficients about it). Whether a position is read at all (black
// outside the picture or the annulus) is the warp's rule, not the sampler's.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <emmintrin.h>
#include <memory>
#include <vector>

#include "base/surface.h"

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

// 8-bit B, G, R pixels, top row first (step may be negative).
struct Pixels {
  const std::uint8_t* top = nullptr;
  std::ptrdiff_t step = 0;
  int width = 0, height = 0;
  const std::uint8_t* Row(int y) const noexcept { return top + step * y; }
};

inline Pixels PixelsOf(const Surface& s) noexcept {
  return Pixels{s.PictureRow(0), -static_cast<std::ptrdiff_t>(s.stride), s.width, s.height};
}

// Cubic B-spline coefficients of a picture, B, G, R, top row first, times
// kCoefficientScale: 16 keeps the 2-D prefilter's worst case (a one-pixel
// checkerboard: -1020 ... 1275) inside 16 bits.
inline constexpr float kCoefficientScale = 16.0f;
struct Coefficients {
  std::unique_ptr<std::int16_t[]> data;
  int width = 0, height = 0;
  const std::int16_t* Row(int y) const noexcept { return data.get() + std::size_t{3} * width * y; }
};

// Where the map minifies, the samples are first smoothed over the footprint
// of one target pixel: row y along its length over rowFootprint[y] samples,
// and the columns, for row y, over columnFootprint[y] samples (1 or less:
// nothing).
struct Smoothing {
  std::vector<double> rowFootprint, columnFootprint;
};

// The low-pass for a footprint of s samples: Lanczos-3 at the scale
// kFootprintSharpness sqrt(s^2 - 1), the part of the footprint the spline does
// not already spread, so it grows from nothing at s = 1 and no ring marks
// where it starts; a box of s samples (the area) once that would be long.
inline constexpr double kFootprintSharpness = 0.9;
void FootprintWidths(double footprint, double& sigma, double& width) noexcept;

// The coefficients whose cubic B-spline passes through every pixel (of the
// smoothed picture, when smoothing is given), periodic across columns when
// wrapX, mirrored at the other sides. False when memory runs out. The result
// does not depend on threads.
bool MakeCoefficients(const Pixels& pixels, bool wrapX, int threads, Coefficients& out,
                      const Smoothing* smoothing = nullptr) noexcept;

inline double Sinc(double x) noexcept {
  if (std::abs(x) < 1e-9) return 1.0;
  const double p = 3.14159265358979323846 * x;
  return std::sin(p) / p;
}

inline std::uint8_t ToByte(float v) noexcept {
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<std::uint8_t>(v + 0.5f);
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

inline void BSplineWeights(float t, float (&w)[4]) noexcept {
  const float s = 1 - t, t2 = t * t, t3 = t2 * t;
  w[0] = s * s * s * (1.0f / 6);
  w[1] = (4 - 6 * t2 + 3 * t3) * (1.0f / 6);
  w[2] = (1 + 3 * t + 3 * t2 - 3 * t3) * (1.0f / 6);
  w[3] = t3 * (1.0f / 6);
}

// BSplineWeights for four positions at once, lane for lane the same sums.
inline void BSplineWeights4(__m128 t, __m128 (&w)[4]) noexcept {
  const __m128 one = _mm_set1_ps(1.0f), sixth = _mm_set1_ps(1.0f / 6);
  const __m128 s = _mm_sub_ps(one, t), t2 = _mm_mul_ps(t, t), t3 = _mm_mul_ps(t2, t);
  const __m128 three = _mm_set1_ps(3.0f);
  w[0] = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(s, s), s), sixth);
  w[1] = _mm_mul_ps(_mm_add_ps(_mm_sub_ps(_mm_set1_ps(4.0f), _mm_mul_ps(_mm_set1_ps(6.0f), t2)), _mm_mul_ps(three, t3)),
                    sixth);
  w[2] = _mm_mul_ps(
      _mm_sub_ps(_mm_add_ps(_mm_add_ps(one, _mm_mul_ps(three, t)), _mm_mul_ps(three, t2)), _mm_mul_ps(three, t3)), sixth);
  w[3] = _mm_mul_ps(t3, sixth);
}

// SplineAt for a tap block inside the coefficients, the weights as vectors
// wx = (wx0, wx1, wx2, wx3) and wy likewise.
[[gnu::always_inline]] inline __m128 SplineInside(const Coefficients& c, int x0, int y0, __m128 wx, __m128 wy) noexcept {
  // The four rows' runs of twelve neighbouring values (B, G, R of four
  // pixels) summed vertically in three vectors of four, then the four taps
  // of each channel: b = (p0 + p3) + (p6 + p9) of the products p, g and r
  // likewise one value on, all three at once.
  const std::int16_t* q = c.Row(y0) + 3 * x0;
  const std::size_t step = std::size_t{3} * c.width;
  __m128 a0 = _mm_setzero_ps(), a1 = _mm_setzero_ps(), a2 = _mm_setzero_ps();
  const __m128 wys[4] = {_mm_shuffle_ps(wy, wy, 0x00), _mm_shuffle_ps(wy, wy, 0x55), _mm_shuffle_ps(wy, wy, 0xaa),
                         _mm_shuffle_ps(wy, wy, 0xff)};
  for (int m = 0; m < 4; ++m, q += step) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    const __m128i hi = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(q + 8));
    const __m128 v0 = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(lo, lo), 16));
    const __m128 v1 = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(lo, lo), 16));
    const __m128 v2 = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(hi, hi), 16));
    a0 = _mm_add_ps(a0, _mm_mul_ps(wys[m], v0));
    a1 = _mm_add_ps(a1, _mm_mul_ps(wys[m], v1));
    a2 = _mm_add_ps(a2, _mm_mul_ps(wys[m], v2));
  }
  const __m128 p0 = _mm_mul_ps(a0, _mm_shuffle_ps(wx, wx, _MM_SHUFFLE(1, 0, 0, 0)));
  const __m128 p1 = _mm_mul_ps(a1, _mm_shuffle_ps(wx, wx, _MM_SHUFFLE(2, 2, 1, 1)));
  const __m128 p2 = _mm_mul_ps(a2, _mm_shuffle_ps(wx, wx, _MM_SHUFFLE(3, 3, 3, 2)));
  const __m128 t = _mm_shuffle_ps(p0, p1, _MM_SHUFFLE(1, 0, 3, 3));      // p3 p3 p4 p5
  const __m128 second = _mm_shuffle_ps(t, t, _MM_SHUFFLE(3, 3, 2, 0));   // p3 p4 p5
  const __m128 third = _mm_shuffle_ps(p1, p2, _MM_SHUFFLE(0, 0, 3, 2));  // p6 p7 p8
  const __m128 fourth = _mm_shuffle_ps(p2, p2, _MM_SHUFFLE(3, 3, 2, 1)); // p9 p10 p11
  return _mm_add_ps(_mm_add_ps(p0, second), _mm_add_ps(third, fourth));
}

inline bool TapsInside(const Coefficients& c, int x0, int y0) noexcept {
  return x0 >= 0 && x0 + 4 <= c.width && y0 >= 0 && y0 + 4 <= c.height;
}

// The cubic spline through the pixels at the tap block from (ix - 1, iy - 1)
// with the given weights, as B, G, R and a lane to drop, in coefficient units.
[[gnu::always_inline]] inline __m128 SplineAt(const Coefficients& c, int ix, int iy, const float (&wx)[4],
                                              const float (&wy)[4], Edge edgeX) noexcept {
  const int x0 = ix - 1, y0 = iy - 1;
  if (TapsInside(c, x0, y0)) return SplineInside(c, x0, y0, _mm_loadu_ps(wx), _mm_loadu_ps(wy));
  int xi[4], yi[4];
  Taps(x0, c.width, edgeX, xi);
  Taps(y0, c.height, Edge::Mirror, yi);
  float b = 0, g = 0, r = 0;
  for (int m = 0; m < 4; ++m) {
    const std::int16_t* row = c.Row(yi[m]);
    float rb = 0, rg = 0, rr = 0;
    for (int k = 0; k < 4; ++k) {
      const std::int16_t* q = row + 3 * xi[k];
      rb += wx[k] * q[0];
      rg += wx[k] * q[1];
      rr += wx[k] * q[2];
    }
    b += wy[m] * rb;
    g += wy[m] * rg;
    r += wy[m] * rr;
  }
  return _mm_setr_ps(b, g, r, 0.0f);
}

// The cubic spline through the pixels at (px, py), B, G, R added into sum
// with the given weight, in coefficient units.
[[gnu::always_inline]] inline void AddSpline(const Coefficients& c, double px, double py, Edge edgeX, float weight, float* sum) noexcept {
  const int ix = FloorIndex(px), iy = FloorIndex(py);
  float wx[4], wy[4];
  BSplineWeights(static_cast<float>(px - ix), wx);
  BSplineWeights(static_cast<float>(py - iy), wy);
  alignas(16) float v[4];
  _mm_store_ps(v, SplineAt(c, ix, iy, wx, wy, edgeX));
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

}  // namespace warp
