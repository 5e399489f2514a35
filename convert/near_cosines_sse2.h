// Rect-to-polar's per-pixel lengths and cosines (NearCosines in
// rect_to_polar.cpp) on SSE2, taken when SWIRLWARP_SIMD is on and the
// processor has SSE2: the same double operations in the same order, each
// rounding to single precision a conversion in the default rounding mode, two
// pixels at a time. They give the bytes of the plain loop.
#pragma once

#include <emmintrin.h>

namespace engine::sse2 {

// Pixels dx = first ... first + n - 1 of the row at dy; n even.
[[gnu::always_inline]] inline void NearCosines(int first, double dy, int n, double* lengths, double* cosines,
                                               double* norms, double* quotients) noexcept {
  const __m128d y = _mm_set1_pd(dy), yy = _mm_mul_pd(y, y), one = _mm_set1_pd(1.0);
  auto single = [](__m128d v) { return _mm_cvtps_pd(_mm_cvtpd_ps(v)); };
  for (int t = 0; t < n; t += 2) {
    const __m128d dx = _mm_cvtepi32_pd(_mm_set_epi32(0, 0, first + t + 1, first + t));
    const __m128d length = _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(dx, dx), yy));
    const __m128d k = _mm_div_pd(one, single(length));
    const __m128d ux = single(_mm_mul_pd(k, dx)), uy = single(_mm_mul_pd(k, y));
    const __m128d g = _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(ux, ux), _mm_mul_pd(uy, uy)));
    const __m128d q = _mm_div_pd(ux, single(g));
    _mm_storeu_pd(lengths + t, length);
    _mm_storeu_pd(cosines + t, single(q));
    _mm_storeu_pd(norms + t, g);
    _mm_storeu_pd(quotients + t, q);
  }
}

}  // namespace engine::sse2
