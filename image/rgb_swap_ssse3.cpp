// SwapRedBlue's SSSE3 kernel (any x86-64 of the last fifteen years has it),
// built only with SWIRLWARP_SIMD on x86: five pixels a shuffle. The byte after
// them is written again by the next step, so the loop stops while six pixels
// remain, and the rest go byte by byte.
#include "image/rgb_swap.h"

#if SWIRLWARP_SIMD && (defined(__x86_64__) || defined(__i386__))
#include <tmmintrin.h>

namespace {

__attribute__((target("ssse3"))) void SwapFiveAtATime(const std::uint8_t* in, std::uint8_t* out, int width) noexcept {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
  int x = 0;
  for (; x + 6 <= width; x += 5) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * x), _mm_shuffle_epi8(v, order));
  }
  SwapRedBluePortable(in + 3 * x, out + 3 * x, width - x);
}

const bool kHasSsse3 = __builtin_cpu_supports("ssse3");

}  // namespace

bool SwapRedBlueSsse3(const std::uint8_t* in, std::uint8_t* out, int width) noexcept {
  if (!kHasSsse3) return false;
  SwapFiveAtATime(in, out, width);
  return true;
}

#else

bool SwapRedBlueSsse3(const std::uint8_t*, std::uint8_t*, int) noexcept { return false; }

#endif
