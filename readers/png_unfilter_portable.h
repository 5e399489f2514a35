// The PNG reader's unfiltering, in plain C++: one row of filtered bytes
// (without its filter byte) to the row of samples, given the row above as
// unfiltered (zeros above the first). bpp is the bytes of one pixel, at
// least 1 (below 8 bits a byte). The SSE2 twin (png_unfilter_sse2.h) gives
// the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace png_unfilter::portable {

inline void Sub(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, std::size_t n, unsigned bpp) noexcept {
  std::size_t i = 0;
  for (; i < bpp && i < n; ++i) out[i] = in[i];
  for (; i < n; ++i) out[i] = static_cast<std::uint8_t>(in[i] + out[i - bpp]);
}

inline void Up(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, const std::uint8_t* __restrict prior,
               std::size_t n) noexcept {
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(in[i] + prior[i]);
}

inline void Average(const std::uint8_t* __restrict in, std::uint8_t* __restrict out,
                    const std::uint8_t* __restrict prior, std::size_t n, unsigned bpp) noexcept {
  std::size_t i = 0;
  for (; i < bpp && i < n; ++i) out[i] = static_cast<std::uint8_t>(in[i] + (prior[i] >> 1));
  for (; i < n; ++i) out[i] = static_cast<std::uint8_t>(in[i] + ((out[i - bpp] + prior[i]) >> 1));
}

// The neighbour (left a, above b, above left c) nearest to a + b - c, a
// first and b second on a tie.
inline unsigned PaethPredictor(unsigned a, unsigned b, unsigned c) noexcept {
  const int pa = std::abs(static_cast<int>(b) - static_cast<int>(c));
  const int pb = std::abs(static_cast<int>(a) - static_cast<int>(c));
  const int pc = std::abs(static_cast<int>(a) + static_cast<int>(b) - 2 * static_cast<int>(c));
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

inline void Paeth(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, const std::uint8_t* __restrict prior,
                  std::size_t n, unsigned bpp) noexcept {
  std::size_t i = 0;
  for (; i < bpp && i < n; ++i) out[i] = static_cast<std::uint8_t>(in[i] + prior[i]);  // left and above left are 0
  for (; i < n; ++i) out[i] = static_cast<std::uint8_t>(in[i] + PaethPredictor(out[i - bpp], prior[i], prior[i - bpp]));
}

// Filter types 0 to 4; any other is the caller's to refuse.
inline void Row(unsigned filter, const std::uint8_t* in, std::uint8_t* out, const std::uint8_t* prior, std::size_t n,
                unsigned bpp) noexcept {
  switch (filter) {
    case 1: Sub(in, out, n, bpp); break;
    case 2: Up(in, out, prior, n); break;
    case 3: Average(in, out, prior, n, bpp); break;
    case 4: Paeth(in, out, prior, n, bpp); break;
    default:
      if (n > 16) {
        std::memcpy(out, in, n);
      } else {  // a narrow picture's rows: no call a row
        for (std::size_t i = 0; i < n; ++i) out[i] = in[i];
      }
  }
}

// Two rows, both Paeth filtered, row 2 below row 1 (prior above row 1).
inline void PaethRows(const std::uint8_t* in1, std::uint8_t* out1, const std::uint8_t* prior, const std::uint8_t* in2,
                      std::uint8_t* out2, std::size_t n, unsigned bpp) noexcept {
  Paeth(in1, out1, prior, n, bpp);
  Paeth(in2, out2, out1, n, bpp);
}

// Four rows, all Paeth filtered, row k + 1 below row k (prior above row 0).
inline void PaethRows4(const std::uint8_t* const in[4], std::uint8_t* const out[4], const std::uint8_t* prior,
                       std::size_t n, unsigned bpp) noexcept {
  for (unsigned k = 0; k < 4; ++k) Paeth(in[k], out[k], k ? out[k - 1] : prior, n, bpp);
}

}  // namespace png_unfilter::portable
