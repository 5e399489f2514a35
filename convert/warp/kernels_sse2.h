// The general warp's kernels on SSE2, taken when SWIRLWARP_SIMD is on and
// the processor has SSE2 (kernels.h). Each gives the bytes of its plain twin
// in kernels_portable.h: the same float operations in the same order, four
// lanes at a time.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace warp::sse2 {

namespace detail {

// portable::SplineWeights' operations on four positions, one in each lane:
// tap k's weights of the four into w[k].
[[gnu::always_inline]] inline void SplineTapWeights(const float (&t)[4], __m128 (&w)[kSplineTaps]) noexcept {
  const auto k = [](double v) { return _mm_set1_ps(static_cast<float>(v)); };
  const __m128 x = _mm_loadu_ps(t);
  const __m128 t2 = _mm_mul_ps(x, x);
  const __m128 last = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(x, t2), t2), k(1.0 / 120));
  const __m128 u = _mm_sub_ps(t2, x), u2 = _mm_mul_ps(u, u), h = _mm_sub_ps(x, k(0.5));
  const __m128 p = _mm_mul_ps(u, _mm_sub_ps(u, k(3)));
  const __m128 mid = _mm_mul_ps(k(1.0 / 24), _mm_add_ps(_mm_mul_ps(u, _mm_sub_ps(u, k(5))), k(46.0 / 5)));
  const __m128 midOdd = _mm_mul_ps(_mm_mul_ps(k(-1.0 / 12), h), _mm_add_ps(p, k(4)));
  const __m128 side = _mm_mul_ps(k(1.0 / 16), _mm_sub_ps(k(9.0 / 5), p));
  const __m128 sideOdd = _mm_mul_ps(_mm_mul_ps(k(1.0 / 24), h), _mm_sub_ps(_mm_sub_ps(u2, u), k(5)));
  w[0] = _mm_sub_ps(_mm_mul_ps(k(1.0 / 24), _mm_add_ps(_mm_add_ps(k(1.0 / 5), u), u2)), last);
  w[1] = _mm_add_ps(side, sideOdd);
  w[2] = _mm_add_ps(mid, midOdd);
  w[3] = _mm_sub_ps(mid, midOdd);
  w[4] = _mm_sub_ps(side, sideOdd);
  w[5] = last;
}

// The tap-major weights turned so that out[e] are position e's.
[[gnu::always_inline]] inline void StorePositions(const __m128 (&w)[kSplineTaps],
                                                  float (&out)[4][kSplineTaps]) noexcept {
  __m128 w0 = w[0], w1 = w[1], w2 = w[2], w3 = w[3];
  _MM_TRANSPOSE4_PS(w0, w1, w2, w3);
  const __m128 rows[4] = {w0, w1, w2, w3};
  alignas(16) float four[4], five[4];
  _mm_store_ps(four, w[4]);
  _mm_store_ps(five, w[5]);
  for (int e = 0; e < 4; ++e) {
    _mm_storeu_ps(out[e], rows[e]);
    out[e][4] = four[e];
    out[e][5] = five[e];
  }
}

}  // namespace detail

// portable::SplineWeights4: the same operations, four positions in the
// lanes of each vector, then turned so that w[e] are position e's weights.
[[gnu::always_inline]] inline void SplineWeights4(const float (&t)[4], float (&w)[4][kSplineTaps]) noexcept {
  __m128 taps[kSplineTaps];
  detail::SplineTapWeights(t, taps);
  detail::StorePositions(taps, w);
}

// portable::SplineWeights4 with the fixed-point weights, made from the
// weights' vectors before they are turned: 2^15 w + 1/2 cut towards 0, the
// third taking what makes the six sum to 2^15.
[[gnu::always_inline]] inline void SplineWeights4(const float (&t)[4], float (&w)[4][kSplineTaps],
                                                  std::int16_t (&fixed)[4][kSplineTaps]) noexcept {
  __m128 taps[kSplineTaps];
  detail::SplineTapWeights(t, taps);
  detail::StorePositions(taps, w);
  const __m128 one = _mm_set1_ps(kFixedOne), half = _mm_set1_ps(0.5f);
  __m128i q[kSplineTaps];
  __m128i sum = _mm_setzero_si128();
  for (int k = 0; k < kSplineTaps; ++k) {
    q[k] = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(taps[k], one), half));
    sum = _mm_add_epi32(sum, q[k]);
  }
  q[2] = _mm_add_epi32(q[2], _mm_sub_epi32(_mm_set1_epi32(static_cast<int>(kFixedOne)), sum));
  // Taps 0-3 and 4-5 of the four as int16, then each position's six.
  const __m128i t01 = _mm_packs_epi32(q[0], q[1]), t23 = _mm_packs_epi32(q[2], q[3]);
  const __m128i t45 = _mm_packs_epi32(q[4], q[5]);
  alignas(16) std::int16_t lanes[3][8];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes[0]), t01);
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes[1]), t23);
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes[2]), t45);
  for (int e = 0; e < 4; ++e) {
    for (int k = 0; k < kSplineTaps; ++k) fixed[e][k] = lanes[k / 2][(k % 2) * 4 + e];
  }
}

// portable::SplineBlock: the rows taken in pairs, each pair's eighteen
// values interleaved and multiplied by the pair's weights with madd (the
// same int32 sums), in five vectors of four (the last two values of the
// fifth are zeros); then the six taps of each channel as floats, all three
// at once.
[[gnu::always_inline]] inline void SplineBlock(const std::int16_t* q, std::size_t step, const float* wxp,
                                               const std::int16_t* wy, float* v) noexcept {
  __m128i s[5] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(),
                  _mm_setzero_si128()};
  for (int m = 0; m < kSplineTaps; m += 2, q += 2 * step) {
    const std::int16_t* r = q + step;
    const __m128i w = _mm_set1_epi32(static_cast<int>(static_cast<std::uint16_t>(wy[m])) |
                                     (static_cast<int>(static_cast<std::uint16_t>(wy[m + 1])) << 16));
    const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r));
    const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 8));
    const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + 8));
    std::int32_t lastA, lastB;
    std::memcpy(&lastA, q + 16, sizeof lastA);
    std::memcpy(&lastB, r + 16, sizeof lastB);
    const __m128i a2 = _mm_cvtsi32_si128(lastA), b2 = _mm_cvtsi32_si128(lastB);
    s[0] = _mm_add_epi32(s[0], _mm_madd_epi16(_mm_unpacklo_epi16(a0, b0), w));
    s[1] = _mm_add_epi32(s[1], _mm_madd_epi16(_mm_unpackhi_epi16(a0, b0), w));
    s[2] = _mm_add_epi32(s[2], _mm_madd_epi16(_mm_unpacklo_epi16(a1, b1), w));
    s[3] = _mm_add_epi32(s[3], _mm_madd_epi16(_mm_unpackhi_epi16(a1, b1), w));
    s[4] = _mm_add_epi32(s[4], _mm_madd_epi16(_mm_unpacklo_epi16(a2, b2), w));
  }
  const __m128 a[5] = {_mm_cvtepi32_ps(s[0]), _mm_cvtepi32_ps(s[1]), _mm_cvtepi32_ps(s[2]), _mm_cvtepi32_ps(s[3]),
                       _mm_cvtepi32_ps(s[4])};
  float wxs[kSplineTaps];
  for (int k = 0; k < kSplineTaps; ++k) wxs[k] = wxp[k] * (1.0f / kFixedOne);
  const float* const wxq = wxs;
  // Each value times its tap's weight (tap k of B, G, R at 3 k), then the
  // runs of three from 0, 3, ... 15 gathered from the products and summed.
  const __m128 wx = _mm_loadu_ps(wxq), wx5 = _mm_set1_ps(wxq[5]);
  const __m128 p0 = _mm_mul_ps(a[0], _mm_shuffle_ps(wx, wx, _MM_SHUFFLE(1, 0, 0, 0)));
  const __m128 p1 = _mm_mul_ps(a[1], _mm_shuffle_ps(wx, wx, _MM_SHUFFLE(2, 2, 1, 1)));
  const __m128 p2 = _mm_mul_ps(a[2], _mm_shuffle_ps(wx, wx, _MM_SHUFFLE(3, 3, 3, 2)));
  const __m128 p3 = _mm_mul_ps(a[3], _mm_setr_ps(wxq[4], wxq[4], wxq[4], wxq[5]));
  const __m128 p4 = _mm_mul_ps(a[4], wx5);
  const __m128 t1 = _mm_shuffle_ps(p0, p1, _MM_SHUFFLE(1, 0, 3, 3));   // p3 p3 p4 p5
  const __m128 x1 = _mm_shuffle_ps(t1, t1, _MM_SHUFFLE(3, 3, 2, 0));   // p3 p4 p5
  const __m128 x2 = _mm_shuffle_ps(p1, p2, _MM_SHUFFLE(0, 0, 3, 2));   // p6 p7 p8
  const __m128 x3 = _mm_shuffle_ps(p2, p2, _MM_SHUFFLE(3, 3, 2, 1));   // p9 p10 p11
  const __m128 t5 = _mm_shuffle_ps(p3, p4, _MM_SHUFFLE(1, 0, 3, 3));   // p15 p15 p16 p17
  const __m128 x5 = _mm_shuffle_ps(t5, t5, _MM_SHUFFLE(3, 3, 2, 0));   // p15 p16 p17
  __m128 sum = _mm_add_ps(_mm_add_ps(_mm_add_ps(p0, x1), _mm_add_ps(x2, x3)), _mm_add_ps(p3, x5));
  // The fourth value means nothing: zero, as the twin writes.
  sum = _mm_and_ps(sum, _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0)));
  _mm_storeu_ps(v, sum);
}

// portable::WeightedSum, the three sums in the lanes of one vector (the
// fourth lane reads the value after each triple and is dropped).
[[gnu::always_inline]] inline void WeightedSum(const float* f, const float* w, int n, float* sum) noexcept {
  __m128 acc = _mm_setzero_ps();
  for (int k = 0; k < n; ++k, f += 3) acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(w[k]), _mm_loadu_ps(f)));
  _mm_storeu_ps(sum, acc);
}

// portable::WeightedSums: up to four runs' sums side by side, each in the
// twin's order, so that their chains of additions overlap.
[[gnu::always_inline]] inline void WeightedSums(const float* f, std::ptrdiff_t columnStep, const float* w, int n,
                                                int columns, float* sums) noexcept {
  if (columns < 4) {
    for (int c = 0; c < columns; ++c) WeightedSum(f + c * columnStep, w, n, sums + 4 * c);
    return;
  }
  const float* f1 = f + columnStep;
  const float* f2 = f + 2 * columnStep;
  const float* f3 = f + 3 * columnStep;
  __m128 a0 = _mm_setzero_ps(), a1 = _mm_setzero_ps(), a2 = _mm_setzero_ps(), a3 = _mm_setzero_ps();
  for (int k = 0; k < n; ++k, f += 3, f1 += 3, f2 += 3, f3 += 3) {
    const __m128 wk = _mm_set1_ps(w[k]);
    a0 = _mm_add_ps(a0, _mm_mul_ps(wk, _mm_loadu_ps(f)));
    a1 = _mm_add_ps(a1, _mm_mul_ps(wk, _mm_loadu_ps(f1)));
    a2 = _mm_add_ps(a2, _mm_mul_ps(wk, _mm_loadu_ps(f2)));
    a3 = _mm_add_ps(a3, _mm_mul_ps(wk, _mm_loadu_ps(f3)));
  }
  _mm_storeu_ps(sums, a0);
  _mm_storeu_ps(sums + 4, a1);
  _mm_storeu_ps(sums + 8, a2);
  _mm_storeu_ps(sums + 12, a3);
}

// portable::SplineBlock4, a pixel's four lanes in one vector.
[[gnu::always_inline]] inline void SplineBlock4(const float* q, std::size_t pixel, std::size_t step, const float* wx,
                                                const float* wy, float* v) noexcept {
  __m128 w[kSplineTaps];
  for (int k = 0; k < kSplineTaps; ++k) w[k] = _mm_set1_ps(wx[k]);
  __m128 sum = _mm_setzero_ps();
  for (int m = 0; m < kSplineTaps; ++m, q += step) {
    __m128 r = _mm_setzero_ps();
    for (int k = 0; k < kSplineTaps; ++k) r = _mm_add_ps(r, _mm_mul_ps(w[k], _mm_loadu_ps(q + pixel * k)));
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(wy[m]), r));
  }
  _mm_storeu_ps(v, sum);
}

// portable::WeightedSum4, the four sums in the lanes of one vector.
[[gnu::always_inline]] inline void WeightedSum4(const float* f, std::size_t pixel, const float* w, int n,
                                                float* sum) noexcept {
  __m128 acc = _mm_setzero_ps();
  for (int k = 0; k < n; ++k, f += pixel) acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(w[k]), _mm_loadu_ps(f)));
  _mm_storeu_ps(sum, acc);
}

namespace detail {

// n bytes from p in the low bytes of a vector, the rest 0.
template <int n>
[[gnu::always_inline]] inline __m128i LoadBytes(const std::uint8_t* p) noexcept {
  if constexpr (n == 4) {
    std::int32_t v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
  } else {
    static_assert(n == 8);
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  }
}

// Four int16 from the low half of a vector as floats.
[[gnu::always_inline]] inline __m128 LowFour(__m128i shorts) noexcept {
  return _mm_cvtepi32_ps(_mm_unpacklo_epi16(shorts, _mm_setzero_si128()));
}

}  // namespace detail

// portable::Convolve3: each tap's B, G, R (and a value that means nothing)
// in one vector, summed as the twin sums each channel; the bytes as ToByte
// rounds them (the sums stay far inside int: below 512 in size at most 4).
// Reads only the block's bytes.
template <int size>
[[gnu::always_inline]] inline void Convolve3(const std::uint8_t* q, std::ptrdiff_t step, const float (&wx)[size],
                                             const float (&wy)[size], std::uint8_t* out) noexcept {
  static_assert(size == 2 || size == 4);
  const __m128i zero = _mm_setzero_si128();
  __m128 w[size];
  for (int k = 0; k < size; ++k) w[k] = _mm_set1_ps(wx[k]);
  __m128 sum = _mm_setzero_ps();
  for (int m = 0; m < size; ++m, q += step) {
    __m128 taps[size];
    if constexpr (size == 2) {
      // Bytes 0-3 and 2-5: tap 1 one byte into the second.
      const __m128i a = _mm_unpacklo_epi8(detail::LoadBytes<4>(q), zero);
      const __m128i b = _mm_unpacklo_epi8(detail::LoadBytes<4>(q + 2), zero);
      taps[0] = detail::LowFour(a);
      taps[1] = detail::LowFour(_mm_srli_si128(b, 2));
    } else {
      // Bytes 0-7 and 4-11: taps 0 and 1 at 0 and 3 of the first, 2 and 3
      // at 2 and 5 of the second.
      const __m128i a = _mm_unpacklo_epi8(detail::LoadBytes<8>(q), zero);
      const __m128i b = _mm_unpacklo_epi8(detail::LoadBytes<8>(q + 4), zero);
      taps[0] = detail::LowFour(a);
      taps[1] = detail::LowFour(_mm_srli_si128(a, 6));
      taps[2] = detail::LowFour(_mm_srli_si128(b, 4));
      taps[3] = detail::LowFour(_mm_srli_si128(b, 10));
    }
    __m128 row = _mm_setzero_ps();
    for (int k = 0; k < size; ++k) row = _mm_add_ps(row, _mm_mul_ps(w[k], taps[k]));
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(wy[m]), row));
  }
  // ToByte: v + 1/2 cut towards 0, then saturated; NaN (min keeps it) and
  // anything at most -1/2 come out 0, as !(v > 0) does, 255 from 255 up.
  const __m128 capped = _mm_min_ps(_mm_set1_ps(512.0f), sum);
  const __m128i whole = _mm_cvttps_epi32(_mm_add_ps(capped, _mm_set1_ps(0.5f)));
  const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(whole, whole), zero);
  const std::uint32_t v = static_cast<std::uint32_t>(_mm_cvtsi128_si32(bytes));
  out[0] = static_cast<std::uint8_t>(v);
  out[1] = static_cast<std::uint8_t>(v >> 8);
  out[2] = static_cast<std::uint8_t>(v >> 16);
}

}  // namespace warp::sse2
