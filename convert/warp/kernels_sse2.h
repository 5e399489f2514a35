// The general warp's kernels on SSE2, taken when SWIRLWARP_SIMD is on and
// the processor has SSE2 (kernels.h). Each gives the bytes of its plain twin
// in kernels_portable.h: the same float operations in the same order, four
// lanes at a time.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

namespace warp::sse2 {

// BSplineWeights of four positions: w[e] are position e's weights.
[[gnu::always_inline]] inline void BSplineWeights4(const float (&t)[4], float (&w)[4][4]) noexcept {
  const __m128 x = _mm_loadu_ps(t);
  const __m128 one = _mm_set1_ps(1.0f), sixth = _mm_set1_ps(1.0f / 6), three = _mm_set1_ps(3.0f);
  const __m128 s = _mm_sub_ps(one, x), t2 = _mm_mul_ps(x, x), t3 = _mm_mul_ps(t2, x);
  __m128 w0 = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(s, s), s), sixth);
  __m128 w1 = _mm_mul_ps(
      _mm_add_ps(_mm_sub_ps(_mm_set1_ps(4.0f), _mm_mul_ps(_mm_set1_ps(6.0f), t2)), _mm_mul_ps(three, t3)), sixth);
  __m128 w2 = _mm_mul_ps(
      _mm_sub_ps(_mm_add_ps(_mm_add_ps(one, _mm_mul_ps(three, x)), _mm_mul_ps(three, t2)), _mm_mul_ps(three, t3)),
      sixth);
  __m128 w3 = _mm_mul_ps(t3, sixth);
  // Lane e of tap k becomes tap k of position e.
  _MM_TRANSPOSE4_PS(w0, w1, w2, w3);
  _mm_storeu_ps(w[0], w0);
  _mm_storeu_ps(w[1], w1);
  _mm_storeu_ps(w[2], w2);
  _mm_storeu_ps(w[3], w3);
}

// portable::SplineBlock: the four rows' runs of twelve values (B, G, R of
// four pixels) summed down in three vectors of four, then the four taps of
// each channel: b = (p0 + p3) + (p6 + p9) of the products p, g and r one
// value on, all three at once.
[[gnu::always_inline]] inline void SplineBlock(const std::int16_t* q, std::size_t step, const float* wxp,
                                               const float* wyp, float* v) noexcept {
  const __m128 wx = _mm_loadu_ps(wxp), wy = _mm_loadu_ps(wyp);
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
  const __m128 t = _mm_shuffle_ps(p0, p1, _MM_SHUFFLE(1, 0, 3, 3));       // p3 p3 p4 p5
  const __m128 second = _mm_shuffle_ps(t, t, _MM_SHUFFLE(3, 3, 2, 0));    // p3 p4 p5
  const __m128 third = _mm_shuffle_ps(p1, p2, _MM_SHUFFLE(0, 0, 3, 2));   // p6 p7 p8
  const __m128 fourth = _mm_shuffle_ps(p2, p2, _MM_SHUFFLE(3, 3, 2, 1));  // p9 p10 p11
  _mm_storeu_ps(v, _mm_add_ps(_mm_add_ps(p0, second), _mm_add_ps(third, fourth)));
}

// portable::WeightedSum, the three sums in the lanes of one vector (the
// fourth lane reads the value after each triple and is dropped).
[[gnu::always_inline]] inline void WeightedSum(const float* f, const float* w, int n, float* sum) noexcept {
  __m128 acc = _mm_setzero_ps();
  for (int k = 0; k < n; ++k, f += 3) acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(w[k]), _mm_loadu_ps(f)));
  _mm_storeu_ps(sum, acc);
}

// portable::SplineBlock4, a pixel's four lanes in one vector.
[[gnu::always_inline]] inline void SplineBlock4(const float* q, std::size_t pixel, std::size_t step, const float* wx,
                                                const float* wy, float* v) noexcept {
  const __m128 w0 = _mm_set1_ps(wx[0]), w1 = _mm_set1_ps(wx[1]), w2 = _mm_set1_ps(wx[2]), w3 = _mm_set1_ps(wx[3]);
  __m128 sum = _mm_setzero_ps();
  for (int m = 0; m < 4; ++m, q += step) {
    __m128 r = _mm_add_ps(_mm_setzero_ps(), _mm_mul_ps(w0, _mm_loadu_ps(q)));
    r = _mm_add_ps(r, _mm_mul_ps(w1, _mm_loadu_ps(q + pixel)));
    r = _mm_add_ps(r, _mm_mul_ps(w2, _mm_loadu_ps(q + 2 * pixel)));
    r = _mm_add_ps(r, _mm_mul_ps(w3, _mm_loadu_ps(q + 3 * pixel)));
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

}  // namespace warp::sse2
