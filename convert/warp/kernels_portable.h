// The general warp's kernels in plain C++: the build's kernels without
// SWIRLWARP_SIMD or SSE2, and the twins the SSE2 ones (kernels_sse2.h) are
// held to. Each does the float operations of its twin in the same order, so
// the two give the same bytes (the build contracts no multiply-add).
#pragma once

#include <cstddef>
#include <cstdint>

namespace warp {

// A sum of byte samples as a byte: rounded half up, clamped to [0, 255].
inline std::uint8_t ToByte(float v) noexcept {
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<std::uint8_t>(v + 0.5f);
}

// The best sampler's spline is the quintic B-spline: six taps a side,
// from floor(x) - 2 to floor(x) + 3.
inline constexpr int kSplineTaps = 6;

// Its six weights at t in [0, 1), taps -2 ... 3 (the factored form keeps
// the rounding small; the same operations for float and double).
template <class T>
inline void SplineWeights(T t, T (&w)[kSplineTaps]) noexcept {
  const T t2 = t * t;
  const T last = t * t2 * t2 * T(1.0 / 120);
  const T u = t2 - t, u2 = u * u, h = t - T(0.5), p = u * (u - 3);
  const T mid = T(1.0 / 24) * (u * (u - 5) + T(46.0 / 5)), midOdd = T(-1.0 / 12) * h * (p + 4);
  const T side = T(1.0 / 16) * (T(9.0 / 5) - p), sideOdd = T(1.0 / 24) * h * ((u2 - u) - 5);
  w[0] = T(1.0 / 24) * ((T(1.0 / 5) + u) + u2) - last;
  w[1] = side + sideOdd;
  w[2] = mid + midOdd;
  w[3] = mid - midOdd;
  w[4] = side - sideOdd;
  w[5] = last;
}

// The spline's weights down the rows as fixed point: 2^15 times each,
// rounded, the third taking what makes them sum to 2^15 exactly (a flat
// picture stays flat). The weights are those of SplineWeights, at least 0.
inline constexpr float kFixedOne = 32768.0f;
inline void FixedWeights(const float (&w)[kSplineTaps], std::int16_t (&q)[kSplineTaps]) noexcept {
  int sum = 0;
  for (int m = 0; m < kSplineTaps; ++m) {
    q[m] = static_cast<std::int16_t>(static_cast<int>(w[m] * kFixedOne + 0.5f));
    sum += q[m];
  }
  q[2] = static_cast<std::int16_t>(q[2] + (static_cast<int>(kFixedOne) - sum));
}

namespace portable {

// SplineWeights of four positions: w[e] are position e's weights.
inline void SplineWeights4(const float (&t)[4], float (&w)[4][kSplineTaps]) noexcept {
  for (int e = 0; e < 4; ++e) SplineWeights(t[e], w[e]);
}

// SplineWeights4 and each position's FixedWeights.
inline void SplineWeights4(const float (&t)[4], float (&w)[4][kSplineTaps],
                           std::int16_t (&fixed)[4][kSplineTaps]) noexcept {
  SplineWeights4(t, w);
  for (int e = 0; e < 4; ++e) FixedWeights(w[e], fixed[e]);
}

// The spline over a block of 6 x 6 B, G, R values of int16 coefficients,
// q its first, step values from a row to the next: each of the eighteen
// columns summed down the rows with the fixed-point weights wy, exactly in
// int32 (weights at least 0 summing to 2^15: no sum passes 2^31), then each
// channel's six sums as floats with the weights wx / 2^15, as
// ((p0 + p1) + (p2 + p3)) + (p4 + p5). B, G, R into v[0..2]; v[3] is written
// and means nothing.
[[gnu::always_inline]] inline void SplineBlock(const std::int16_t* q, std::size_t step, const float* wx,
                                               const std::int16_t* wy, float* v) noexcept {
  std::int32_t a[18] = {};
  for (int m = 0; m < kSplineTaps; ++m, q += step) {
    for (int k = 0; k < 18; ++k) a[k] += std::int32_t{wy[m]} * q[k];
  }
  float w[kSplineTaps];
  for (int k = 0; k < kSplineTaps; ++k) w[k] = wx[k] * (1.0f / kFixedOne);
  for (int c = 0; c < 3; ++c) {
    const auto f = [&](int k) { return static_cast<float>(a[3 * k + c]) * w[k]; };
    v[c] = ((f(0) + f(1)) + (f(2) + f(3))) + (f(4) + f(5));
  }
  v[3] = 0;
}

// sum[c] = the sum over r < n, in order from 0, of w[r] f[3 r + c], for the
// three values c of each of n B, G, R triples. sum[3] is written and means
// nothing. The value after the last triple, f[3 n], must be readable (the
// vector twin reads it).
[[gnu::always_inline]] inline void WeightedSum(const float* f, const float* w, int n, float* sum) noexcept {
  float b = 0, g = 0, r = 0;
  for (int k = 0; k < n; ++k, f += 3) {
    b = b + w[k] * f[0];
    g = g + w[k] * f[1];
    r = r + w[k] * f[2];
  }
  sum[0] = b;
  sum[1] = g;
  sum[2] = r;
  sum[3] = 0;
}

// WeightedSum of columns < 4 runs at once, run c from f + c * columnStep:
// sums[4 c ...] its four values. The value after each run's last triple
// must be readable.
[[gnu::always_inline]] inline void WeightedSums(const float* f, std::ptrdiff_t columnStep, const float* w, int n,
                                                int columns, float* sums) noexcept {
  for (int c = 0; c < columns; ++c) WeightedSum(f + c * columnStep, w, n, sums + 4 * c);
}

// The spline over a block of 6 x 6 pixels of float lanes (the general
// warp's RGB + weight, or the first four of RGBA + weight), the first four
// lanes of each: q the block's first, pixel floats from a pixel to the next,
// step from a row to the next; each row's six taps summed with the weights
// wx in order, then the rows with the weights wy in order, from 0. The four
// lanes into v.
[[gnu::always_inline]] inline void SplineBlock4(const float* q, std::size_t pixel, std::size_t step, const float* wx,
                                                const float* wy, float* v) noexcept {
  float sum[4] = {0, 0, 0, 0};
  for (int m = 0; m < kSplineTaps; ++m, q += step) {
    float r[4] = {0, 0, 0, 0};
    for (int k = 0; k < kSplineTaps; ++k) {
      for (int l = 0; l < 4; ++l) r[l] = r[l] + wx[k] * q[pixel * k + l];
    }
    for (int l = 0; l < 4; ++l) sum[l] = sum[l] + wy[m] * r[l];
  }
  for (int l = 0; l < 4; ++l) v[l] = sum[l];
}

// A size x size block of 8-bit B, G, R pixels convolved, q its first, step
// bytes from a row to the next: each row's taps summed with the weights wx
// in order from 0, then the rows with the weights wy in order from 0, each
// channel on its own; the three sums as bytes (ToByte) into out[0..2].
template <int size>
[[gnu::always_inline]] inline void Convolve3(const std::uint8_t* q, std::ptrdiff_t step, const float (&wx)[size],
                                             const float (&wy)[size], std::uint8_t* out) noexcept {
  float b = 0, g = 0, r = 0;
  for (int m = 0; m < size; ++m, q += step) {
    float rb = 0, rg = 0, rr = 0;
    for (int k = 0; k < size; ++k) {
      rb += wx[k] * q[3 * k];
      rg += wx[k] * q[3 * k + 1];
      rr += wx[k] * q[3 * k + 2];
    }
    b += wy[m] * rb;
    g += wy[m] * rg;
    r += wy[m] * rr;
  }
  out[0] = ToByte(b);
  out[1] = ToByte(g);
  out[2] = ToByte(r);
}

// sum[l] = the sum over k < n, in order from 0, of w[k] f[pixel k + l],
// for l < 4.
[[gnu::always_inline]] inline void WeightedSum4(const float* f, std::size_t pixel, const float* w, int n,
                                                float* sum) noexcept {
  float s[4] = {0, 0, 0, 0};
  for (int k = 0; k < n; ++k, f += pixel) {
    for (int l = 0; l < 4; ++l) s[l] = s[l] + w[k] * f[l];
  }
  for (int l = 0; l < 4; ++l) sum[l] = s[l];
}

}  // namespace portable

}  // namespace warp
