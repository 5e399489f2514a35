// The PNG reader's unfiltering kernels: the SSE2 set gives the bytes of the
// plain one on every filter, pixel size and row length, from random rows
// (the plain set's own bytes are checked through whole files in
// png_decode_test.cpp).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "readers/png_unfilter.h"

namespace {

std::vector<std::uint8_t> RandomBytes(std::mt19937& rng, std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (auto& b : v) b = static_cast<std::uint8_t>(rng());
  return v;
}

#if SWIRLWARP_PNG_SSE2
TEST(PngUnfilterTwinsTest, Sse2GivesThePlainBytes) {
  std::mt19937 rng(23);
  for (unsigned bpp : {1u, 2u, 3u, 4u, 6u, 8u}) {
    for (std::size_t pixels : {1, 2, 3, 5, 6, 15, 16, 17, 100, 1001}) {
      const std::size_t n = pixels * bpp;
      for (unsigned filter = 0; filter <= 4; ++filter) {
        SCOPED_TRACE("bpp " + std::to_string(bpp) + ", " + std::to_string(pixels) + " pixels, filter " +
                     std::to_string(filter));
        // A byte after each row, as the kernels may read it.
        const std::vector<std::uint8_t> in = RandomBytes(rng, n + 1), prior = RandomBytes(rng, n + 1);
        std::vector<std::uint8_t> plain(n + 1, 0xEE), sse2(n + 1, 0xEE);
        png_unfilter::portable::Row(filter, in.data(), plain.data(), prior.data(), n, bpp);
        png_unfilter::sse2::Row(filter, in.data(), sse2.data(), prior.data(), n, bpp);
        EXPECT_EQ(plain, sse2);
      }
      // Two Paeth rows at once, the second below the first.
      const std::vector<std::uint8_t> in1 = RandomBytes(rng, n + 1), in2 = RandomBytes(rng, n + 1);
      const std::vector<std::uint8_t> prior = RandomBytes(rng, n + 1);
      std::vector<std::uint8_t> plain1(n + 1, 0xEE), plain2(n + 1, 0xEE), sse21(n + 1, 0xEE), sse22(n + 1, 0xEE);
      png_unfilter::portable::PaethRows(in1.data(), plain1.data(), prior.data(), in2.data(), plain2.data(), n, bpp);
      png_unfilter::sse2::PaethRows(in1.data(), sse21.data(), prior.data(), in2.data(), sse22.data(), n, bpp);
      EXPECT_EQ(plain1, sse21) << "bpp " << bpp << ", " << pixels << " pixels, first Paeth row";
      EXPECT_EQ(plain2, sse22) << "bpp " << bpp << ", " << pixels << " pixels, second Paeth row";
      // Four Paeth rows at once.
      std::vector<std::vector<std::uint8_t>> ins, plains(4, std::vector<std::uint8_t>(n + 1, 0xEE)), sse2s = plains;
      for (int k = 0; k < 4; ++k) ins.push_back(RandomBytes(rng, n + 1));
      const std::uint8_t* const in4[4] = {ins[0].data(), ins[1].data(), ins[2].data(), ins[3].data()};
      std::uint8_t* const plain4[4] = {plains[0].data(), plains[1].data(), plains[2].data(), plains[3].data()};
      std::uint8_t* const sse24[4] = {sse2s[0].data(), sse2s[1].data(), sse2s[2].data(), sse2s[3].data()};
      png_unfilter::portable::PaethRows4(in4, plain4, prior.data(), n, bpp);
      png_unfilter::sse2::PaethRows4(in4, sse24, prior.data(), n, bpp);
      for (int k = 0; k < 4; ++k) EXPECT_EQ(plains[k], sse2s[k]) << "bpp " << bpp << ", " << pixels << " pixels, Paeth row " << k << " of four";
    }
  }
}

// Paeth's ties and extremes: every (a, b, c) on a grid of levels that holds
// them (0, 255, equal neighbours), one pixel each, of 3, 4, 6 and 8 bytes.
TEST(PngUnfilterTwinsTest, PaethOnEveryNeighbourhoodOfAGrid) {
  const std::uint8_t levels[] = {0, 1, 2, 64, 127, 128, 129, 200, 254, 255};
  for (unsigned bpp : {3u, 4u, 6u, 8u}) {
    // Row of two pixels: the second's left is the first (in = a, above 0
    // gives out = a), above left c, above b.
    for (std::uint8_t a : levels)
      for (std::uint8_t b : levels)
        for (std::uint8_t c : levels) {
          std::vector<std::uint8_t> in(2 * bpp + 1, 0), prior(2 * bpp + 1, 0);
          for (unsigned k = 0; k < bpp; ++k) {
            prior[k] = c, prior[bpp + k] = b;
            in[k] = static_cast<std::uint8_t>(a - c);  // Paeth of the first pixel is its above, c
            in[bpp + k] = static_cast<std::uint8_t>(17 * k);
          }
          std::vector<std::uint8_t> plain(2 * bpp + 1, 0), sse2(2 * bpp + 1, 0);
          png_unfilter::portable::Row(4, in.data(), plain.data(), prior.data(), 2 * bpp, bpp);
          png_unfilter::sse2::Row(4, in.data(), sse2.data(), prior.data(), 2 * bpp, bpp);
          ASSERT_EQ(plain[0], a);
          ASSERT_EQ(plain, sse2) << int(a) << " " << int(b) << " " << int(c);
        }
  }
}
#else
TEST(PngUnfilterTwinsTest, Sse2GivesThePlainBytes) { GTEST_SKIP() << "built without the SSE2 kernels"; }
#endif

}  // namespace
