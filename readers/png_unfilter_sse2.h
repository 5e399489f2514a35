// The PNG reader's unfiltering on SSE2, taken when SWIRLWARP_SIMD is on and
// the processor has SSE2 (png_unfilter.h). Each gives the bytes of its plain
// twin in png_unfilter_portable.h: Up sixteen bytes at a time, and Sub,
// Average and Paeth a pixel at a time for pixels of 3, 4, 6 and 8 bytes (the
// left neighbour is the step each pixel waits for); 1 and 2-byte pixels go
// to the plain twin. Row's in and prior must have a byte after their n.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "readers/png_unfilter_portable.h"

namespace png_unfilter::sse2 {

// One pixel of 3 or 4 bytes in the low lanes, read as four bytes: the rows
// read (the filtered row and the row above) have at least one byte after
// them. Only the pixel's own bytes are written.
[[gnu::always_inline]] inline __m128i LoadPixel(const std::uint8_t* p) noexcept {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(static_cast<int>(v));
}
[[gnu::always_inline]] inline void StorePixel(std::uint8_t* p, __m128i v, unsigned bpp) noexcept {
  const std::uint32_t bits = static_cast<std::uint32_t>(_mm_cvtsi128_si32(v));
  std::memcpy(p, &bits, bpp);
}
// The same for pixels of kBpp bytes, up to 8 (16-bit RGB and RGBA): only
// the pixel's own bytes are read and written.
template <unsigned kBpp>
[[gnu::always_inline]] inline __m128i LoadPixelOf(const std::uint8_t* p) noexcept {
  if constexpr (kBpp <= 4) {
    return LoadPixel(p);
  } else if constexpr (kBpp == 6) {
    // Two loads joined in a register: six bytes copied into a word in
    // memory and read back whole would wait for the stores each time.
    std::uint32_t low;
    std::uint16_t high;
    std::memcpy(&low, p, 4);
    std::memcpy(&high, p + 4, 2);
    return _mm_cvtsi64_si128(static_cast<long long>(low | (std::uint64_t{high} << 32)));
  } else {
    static_assert(kBpp == 8);
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return _mm_cvtsi64_si128(static_cast<long long>(v));
  }
}
template <unsigned kBpp>
[[gnu::always_inline]] inline void StorePixelOf(std::uint8_t* p, __m128i v) noexcept {
  if constexpr (kBpp <= 4) {
    StorePixel(p, v, kBpp);
  } else {
    const std::uint64_t bits = static_cast<std::uint64_t>(_mm_cvtsi128_si64(v));
    std::memcpy(p, &bits, kBpp);
  }
}

inline void Up(const std::uint8_t* in, std::uint8_t* out, const std::uint8_t* prior,
               std::size_t n) noexcept {
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prior + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_add_epi8(x, b));
  }
  for (; i < n; ++i) out[i] = static_cast<std::uint8_t>(in[i] + prior[i]);
}

template <unsigned kBpp>
void Sub(const std::uint8_t* in, std::uint8_t* out, std::size_t n) noexcept {
  __m128i a = _mm_setzero_si128();
  for (std::size_t i = 0; i + kBpp <= n; i += kBpp) {
    a = _mm_add_epi8(a, LoadPixelOf<kBpp>(in + i));
    StorePixelOf<kBpp>(out + i, a);
  }
}

template <unsigned kBpp>
void Average(const std::uint8_t* in, std::uint8_t* out, const std::uint8_t* prior,
             std::size_t n) noexcept {
  const __m128i one = _mm_set1_epi8(1);
  __m128i a = _mm_setzero_si128();
  for (std::size_t i = 0; i + kBpp <= n; i += kBpp) {
    const __m128i b = LoadPixelOf<kBpp>(prior + i);
    // (a + b) >> 1: the rounded-up mean less the bit it rounded up.
    const __m128i mean = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
    a = _mm_add_epi8(LoadPixelOf<kBpp>(in + i), mean);
    StorePixelOf<kBpp>(out + i, a);
  }
}

[[gnu::always_inline]] inline __m128i Abs16(__m128i x) noexcept {
  return _mm_max_epi16(x, _mm_sub_epi16(_mm_setzero_si128(), x));
}

// Lanes of x where mask is set, else of y.
[[gnu::always_inline]] inline __m128i Select(__m128i mask, __m128i x, __m128i y) noexcept {
  return _mm_or_si128(_mm_and_si128(mask, x), _mm_andnot_si128(mask, y));
}

// The Paeth step of one pixel in 16-bit lanes: left a, above b, above left
// c, the filtered bytes x; the pixel's samples.
[[gnu::always_inline]] inline __m128i PaethPixel(__m128i a, __m128i b, __m128i c, __m128i x) noexcept {
  const __m128i zero = _mm_setzero_si128();
  const __m128i bc = _mm_sub_epi16(b, c), ac = _mm_sub_epi16(a, c);
  const __m128i pa = Abs16(bc), pb = Abs16(ac), pc = Abs16(_mm_add_epi16(bc, ac));
  const __m128i smallest = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
  const __m128i nearest = Select(_mm_cmpeq_epi16(pa, smallest), a, Select(_mm_cmpeq_epi16(pb, smallest), b, c));
  return _mm_and_si128(_mm_add_epi16(_mm_unpacklo_epi8(x, zero), nearest), _mm_set1_epi16(0xFF));
}

template <unsigned kBpp>
void Paeth(const std::uint8_t* in, std::uint8_t* out, const std::uint8_t* prior, std::size_t n) noexcept {
  const __m128i zero = _mm_setzero_si128();
  __m128i a = zero, c = zero;
  for (std::size_t i = 0; i + kBpp <= n; i += kBpp) {
    const __m128i b = _mm_unpacklo_epi8(LoadPixelOf<kBpp>(prior + i), zero);
    a = PaethPixel(a, b, c, LoadPixelOf<kBpp>(in + i));
    StorePixelOf<kBpp>(out + i, _mm_packus_epi16(a, a));
    c = b;
  }
}

// Two rows in a row, both Paeth: the second's pixel i - 1 is worked out
// beside the first's pixel i (it needs the first's pixels i - 1 and i - 2,
// kept in registers), so that two pixels' steps run at once.
template <unsigned kBpp>
void PaethPair(const std::uint8_t* in1, std::uint8_t* out1, const std::uint8_t* prior, const std::uint8_t* in2,
               std::uint8_t* out2, std::size_t n) noexcept {
  if (n < kBpp) return;
  const __m128i zero = _mm_setzero_si128();
  __m128i c1 = _mm_unpacklo_epi8(LoadPixelOf<kBpp>(prior), zero);
  __m128i a1 = PaethPixel(zero, c1, zero, LoadPixelOf<kBpp>(in1));
  StorePixelOf<kBpp>(out1, _mm_packus_epi16(a1, a1));
  __m128i a2 = zero, above2 = a1, aboveLeft2 = zero;  // the second row's left, above and above left
  for (std::size_t i = kBpp; i + kBpp <= n; i += kBpp) {
    const __m128i b1 = _mm_unpacklo_epi8(LoadPixelOf<kBpp>(prior + i), zero);
    a1 = PaethPixel(a1, b1, c1, LoadPixelOf<kBpp>(in1 + i));
    StorePixelOf<kBpp>(out1 + i, _mm_packus_epi16(a1, a1));
    a2 = PaethPixel(a2, above2, aboveLeft2, LoadPixelOf<kBpp>(in2 + i - kBpp));
    StorePixelOf<kBpp>(out2 + i - kBpp, _mm_packus_epi16(a2, a2));
    c1 = b1, aboveLeft2 = above2, above2 = a1;
  }
  a2 = PaethPixel(a2, above2, aboveLeft2, LoadPixelOf<kBpp>(in2 + n - kBpp));
  StorePixelOf<kBpp>(out2 + n - kBpp, _mm_packus_epi16(a2, a2));
}

[[gnu::always_inline]] inline __m128i AbsDiff8(__m128i x, __m128i y) noexcept {
  return _mm_or_si128(_mm_subs_epu8(x, y), _mm_subs_epu8(y, x));
}

// The Paeth predictor of sixteen bytes at once: |a + b - 2c| is pa + pb
// when a and b lie on the same side of c, else |pa - pb|; saturated at 255
// it is still no smaller than pa and pb, so every comparison holds.
[[gnu::always_inline]] inline __m128i PaethBytes(__m128i a, __m128i b, __m128i c) noexcept {
  const __m128i zero = _mm_setzero_si128();
  const __m128i pa = AbsDiff8(b, c), pb = AbsDiff8(a, c);
  const __m128i same =
      _mm_cmpeq_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(c, a), zero), _mm_cmpeq_epi8(_mm_subs_epu8(c, b), zero));
  const __m128i pc = Select(same, _mm_adds_epu8(pa, pb), AbsDiff8(pa, pb));
  const __m128i smallest = _mm_min_epu8(_mm_min_epu8(pa, pb), pc);
  return Select(_mm_cmpeq_epi8(pa, smallest), a, Select(_mm_cmpeq_epi8(pb, smallest), b, c));
}

// One step of PaethFour: slot k (bytes 4k to 4k + 3) works out row k's
// pixel i - k, whose above and above left the slot below worked out in the
// two steps before; last and lastB are the previous step's pixels and
// aboves. At the edges (kEdge) the slots outside their row are skipped and,
// before their row begins, kept at zero.
template <unsigned kBpp, bool kEdge>
[[gnu::always_inline]] inline void PaethFourStep(const std::uint8_t* const in[4], std::uint8_t* const out[4],
                                                 const std::uint8_t* prior, std::size_t w, std::size_t i,
                                                 __m128i& last, __m128i& lastB) noexcept {
  std::uint32_t x[4] = {0, 0, 0, 0}, above = 0;
  for (unsigned k = 0; k < 4; ++k)
    if (!kEdge || (i >= k && i - k < w)) std::memcpy(&x[k], in[k] + (i - k) * kBpp, 4);
  if (!kEdge || i < w) std::memcpy(&above, prior + i * kBpp, 4);
  const __m128i b = _mm_or_si128(_mm_slli_si128(last, 4), _mm_cvtsi32_si128(static_cast<int>(above)));
  __m128i now = _mm_add_epi8(_mm_set_epi32(static_cast<int>(x[3]), static_cast<int>(x[2]), static_cast<int>(x[1]),
                                           static_cast<int>(x[0])),
                             PaethBytes(last, b, lastB));
  if (kEdge && i < 3) now = _mm_and_si128(now, _mm_set_epi32(0, i >= 2 ? -1 : 0, i >= 1 ? -1 : 0, -1));
  alignas(16) std::uint32_t pixels[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(pixels), now);
  for (unsigned k = 0; k < 4; ++k)
    if (!kEdge || (i >= k && i - k < w)) std::memcpy(out[k] + (i - k) * kBpp, &pixels[k], kBpp);
  lastB = b;
  last = now;
}

// Four rows in a row, all Paeth, row k + 1 below row k (prior above row 0):
// each step works out row k's pixel i - k in slot k, four pixels at once.
// Row k's pixel j is written after row k - 1's pixel j + 1 is read: a caller
// whose rows are read from where rows below are written must keep the reads
// that far ahead.
template <unsigned kBpp>
void PaethFour(const std::uint8_t* const in[4], std::uint8_t* const out[4], const std::uint8_t* prior,
               std::size_t n) noexcept {
  const std::size_t w = n / kBpp;
  __m128i last = _mm_setzero_si128(), lastB = _mm_setzero_si128();
  std::size_t i = 0;
  for (; i < 3 && i < w + 3; ++i) PaethFourStep<kBpp, true>(in, out, prior, w, i, last, lastB);
  for (; i < w; ++i) PaethFourStep<kBpp, false>(in, out, prior, w, i, last, lastB);
  for (; i < w + 3; ++i) PaethFourStep<kBpp, true>(in, out, prior, w, i, last, lastB);
}

inline void Row(unsigned filter, const std::uint8_t* in, std::uint8_t* out, const std::uint8_t* prior, std::size_t n,
                unsigned bpp) noexcept {
  if (filter == 2) return Up(in, out, prior, n);
  if (filter == 0 || (bpp != 3 && bpp != 4 && bpp != 6 && bpp != 8)) return portable::Row(filter, in, out, prior, n, bpp);
  switch (bpp) {
    case 3: return filter == 1 ? Sub<3>(in, out, n) : filter == 3 ? Average<3>(in, out, prior, n) : Paeth<3>(in, out, prior, n);
    case 4: return filter == 1 ? Sub<4>(in, out, n) : filter == 3 ? Average<4>(in, out, prior, n) : Paeth<4>(in, out, prior, n);
    case 6: return filter == 1 ? Sub<6>(in, out, n) : filter == 3 ? Average<6>(in, out, prior, n) : Paeth<6>(in, out, prior, n);
    default: return filter == 1 ? Sub<8>(in, out, n) : filter == 3 ? Average<8>(in, out, prior, n) : Paeth<8>(in, out, prior, n);
  }
}

// Rows 1 and 2 Paeth filtered, row 2 below row 1 (prior above row 1); in1
// and in2 with a byte after their n.
inline void PaethRows(const std::uint8_t* in1, std::uint8_t* out1, const std::uint8_t* prior, const std::uint8_t* in2,
                      std::uint8_t* out2, std::size_t n, unsigned bpp) noexcept {
  if (bpp == 3) return PaethPair<3>(in1, out1, prior, in2, out2, n);
  if (bpp == 4) return PaethPair<4>(in1, out1, prior, in2, out2, n);
  if (bpp == 6) return PaethPair<6>(in1, out1, prior, in2, out2, n);
  if (bpp == 8) return PaethPair<8>(in1, out1, prior, in2, out2, n);
  portable::PaethRows(in1, out1, prior, in2, out2, n, bpp);
}

// Four rows, all Paeth filtered, row k + 1 below row k (prior above row 0);
// every in[k] with a byte after its n.
inline void PaethRows4(const std::uint8_t* const in[4], std::uint8_t* const out[4], const std::uint8_t* prior,
                       std::size_t n, unsigned bpp) noexcept {
  if (bpp == 3) return PaethFour<3>(in, out, prior, n);
  if (bpp == 4) return PaethFour<4>(in, out, prior, n);
  portable::PaethRows4(in, out, prior, n, bpp);
}

}  // namespace png_unfilter::sse2
