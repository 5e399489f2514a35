// BitBlt from a palette, 16 or 32-bit surface converts whole rows at once.
// These tests hold it to the pixel rule: each target pixel is what
// GetPixelAnyDepth reads at that place of the source, as SetPixel stores it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "base/surface.h"

namespace {

struct DepthCase {
  std::string name;
  int bits;
  std::uint32_t red, green, blue;  // masks; all 0 for the depth's default
  unsigned paletteEntries;         // fewer than 2^bits: the rest read black
};

void PrintTo(const DepthCase& c, std::ostream* os) { *os << c.name; }

Bitmap Source(const DepthCase& c, int width, int height) {
  Bitmap s = CreateSurface(width, height, c.bits);
  std::uint32_t seed = static_cast<std::uint32_t>(c.bits * 977 + c.red);
  for (std::size_t i = 0; i < s->ByteSize(); ++i) {
    s->bits[i] = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
  }
  // Some entries carry a top byte, which a colour never shows.
  for (unsigned i = 0; i < c.paletteEntries; ++i) {
    s->palette.push_back(((i * 2654435761u) & 0xFFFFFFu) | (i % 3 ? 0 : 0x7F000000u));
  }
  s->redMask = c.red, s->greenMask = c.green, s->blueMask = c.blue;
  return s;
}

class BitBltDepthTest : public ::testing::TestWithParam<DepthCase> {};

TEST_P(BitBltDepthTest, EveryPixelIsWhatThePixelReadGives) {
  const DepthCase& c = GetParam();
  // Same size, a smaller target (clipped) and a larger one (the rest untouched).
  for (auto [sw, sh, tw, th] : {std::array{37, 11, 37, 11}, std::array{37, 11, 20, 5}, std::array{13, 7, 30, 9}}) {
    const Bitmap source = Source(c, sw, sh);
    Bitmap target = CreateSurface(tw, th, 24);
    Bitmap expected = CreateSurface(tw, th, 24);
    for (std::size_t i = 0; i < target->ByteSize(); ++i) {
      target->bits[i] = expected->bits[i] = static_cast<std::uint8_t>(i * 7);
    }
    for (int y = 0; y < std::min(sh, th); ++y) {
      for (int x = 0; x < std::min(sw, tw); ++x) SetPixel(*expected, x, y, GetPixelAnyDepth(*source, x, y));
    }
    BitBlt(*target, *source);
    EXPECT_EQ(std::memcmp(target->bits.get(), expected->bits.get(), expected->ByteSize()), 0)
        << sw << " x " << sh << " onto " << tw << " x " << th;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Depths, BitBltDepthTest,
    ::testing::Values(DepthCase{"Bits1", 1, 0, 0, 0, 2}, DepthCase{"Bits2ShortPalette", 2, 0, 0, 0, 3},
                      DepthCase{"Bits4", 4, 0, 0, 0, 16}, DepthCase{"Bits8", 8, 0, 0, 0, 256},
                      DepthCase{"Bits8ShortPalette", 8, 0, 0, 0, 20}, DepthCase{"Bits8NoPalette", 8, 0, 0, 0, 0},
                      DepthCase{"Bits16Default555", 16, 0, 0, 0, 0},
                      DepthCase{"Bits16Masks565", 16, 0xF800, 0x07E0, 0x001F, 0},
                      DepthCase{"Bits16OneBitRed", 16, 0x8000, 0x7FE0, 0x001F, 0},
                      DepthCase{"Bits16RedOnly", 16, 0xFFFF, 0, 0, 0}, DepthCase{"Bits32Default888", 32, 0, 0, 0, 0},
                      DepthCase{"Bits32Masks101010", 32, 0x3FF00000, 0x000FFC00, 0x3FF, 0},
                      DepthCase{"Bits32FullRed", 32, 0xFFFFFFFF, 0, 0, 0},
                      DepthCase{"Bits32WideFields", 32, 0xFFFFF000, 0x00000F00, 0x000000FF, 0}),
    [](const auto& info) { return info.param.name; });

}  // namespace
