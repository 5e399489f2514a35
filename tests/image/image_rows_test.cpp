// Image::BuildBitmap and Image::ExtractPixels write each row straight to the
// place where it ends up. These tests hold them to the rules step by step:
// every pixel in buffer order with its bounds test, then the rows turned over;
// the 32-bit copy in memory order, then turned over.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "image/dib.h"
#include "image/image.h"

namespace {

// BuildBitmap as the rules give it, on a surface already made.
int BuildByTheRules(const Image& image, Surface& surface) {
  const std::uint64_t surfaceStride = surface.stride;
  const std::uint64_t surfaceBytes = surfaceStride * static_cast<std::uint64_t>(image.height);
  const std::uint64_t limit = static_cast<std::uint32_t>(image.byteCount);
  const std::uint8_t* src = image.pixels.get();
  std::uint8_t* bits = surface.bits.get();
  std::uint64_t s = 0;
  for (std::int64_t i = 0; i < image.height; ++i) {
    std::uint64_t t = static_cast<std::uint64_t>(i) * surfaceStride;
    for (std::int64_t j = 0; j < image.width; ++j) {
      if (s + 2 >= limit) return 0;
      const std::uint8_t b0 = src[s], b1 = src[s + 1], b2 = src[s + 2];
      if (image.isBgr) {
        bits[t] = b0, bits[t + 1] = b1, bits[t + 2] = b2;
      } else {
        bits[t] = b2, bits[t + 1] = b1, bits[t + 2] = b0;
      }
      if (t + 2 >= surfaceBytes) return 0;
      s += 3;
      t += 3;
    }
    s += static_cast<std::uint32_t>(image.rowPadding);
  }
  if (!image.isBottomUp) {
    FlipRows(bits, static_cast<std::uint32_t>(surfaceStride), static_cast<std::uint32_t>(image.height));
  }
  return 1;
}

struct RowsCase {
  std::string name;
  int width, height, rowPadding, isBgr, isBottomUp;
  int shortBy;  // bytes fewer than the rows need (byteCount)
};

void PrintTo(const RowsCase& c, std::ostream* os) { *os << c.name; }

class BuildBitmapRowsTest : public testing::TestWithParam<RowsCase> {};

TEST_P(BuildBitmapRowsTest, GivesWhatTheStepByStepRulesGive) {
  const RowsCase& c = GetParam();
  const std::uint64_t needed = static_cast<std::uint64_t>(c.height) * (3u * c.width + c.rowPadding) - c.rowPadding;
  Image image;
  image.pixels = AllocZeroed(needed + 8);
  for (std::uint64_t i = 0; i < needed + 8; ++i) image.pixels[i] = static_cast<std::uint8_t>(i * 151 + 7);
  image.width = c.width, image.height = c.height, image.bitsPerPixel = 24;
  image.byteCount = static_cast<std::int32_t>(needed) - c.shortBy;
  image.stride = 3 * c.width, image.rowPadding = c.rowPadding, image.isBgr = c.isBgr, image.isBottomUp = c.isBottomUp;

  Bitmap expected = CreateDib24(c.width, c.height);
  const int expectedResult = BuildByTheRules(image, *expected);
  EXPECT_EQ(expectedResult, c.shortBy > 0 ? 0 : 1);
  EXPECT_EQ(image.BuildBitmap(), expectedResult);
  ASSERT_TRUE(image.bitmap);
  EXPECT_EQ(std::memcmp(image.bitmap->bits.get(), expected->bits.get(), expected->ByteSize()), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Records, BuildBitmapRowsTest,
    testing::Values(RowsCase{"TopDownRgb", 37, 23, 0, 0, 0, 0}, RowsCase{"TopDownBgr", 37, 23, 0, 1, 0, 0},
                    RowsCase{"BottomUpRgb", 37, 23, 0, 0, 1, 0}, RowsCase{"BottomUpBgr", 40, 9, 0, 1, 1, 0},
                    RowsCase{"RowPadding", 5, 7, 3, 0, 0, 0}, RowsCase{"OnePixel", 1, 1, 0, 0, 0, 0},
                    RowsCase{"OneColumn", 1, 9, 2, 0, 1, 0},
                    // The last byte missing: the rows before it stay as written, unturned.
                    RowsCase{"ShortByOneByte", 37, 23, 0, 0, 0, 1}, RowsCase{"ShortByARow", 8, 6, 1, 1, 0, 25},
                    RowsCase{"ShortBottomUp", 8, 6, 0, 0, 1, 4},
                    // Several megabytes: written in bands of rows at once.
                    RowsCase{"LargeTopDownRgb", 2001, 1503, 0, 0, 0, 0},
                    RowsCase{"LargeBottomUpBgr", 1999, 1501, 1, 1, 1, 0},
                    RowsCase{"LargeShortByOneByte", 2001, 1503, 0, 0, 0, 1}),
    [](const testing::TestParamInfo<RowsCase>& info) { return info.param.name; });

TEST(ExtractPixelsRows, GivesTheMemoryRowsTurnedOver) {
  // The last is several megabytes, written in bands of rows at once.
  for (auto [width, height] : {std::pair{1, 11}, {2, 11}, {3, 11}, {4, 11}, {37, 11}, {1601, 1403}}) {
    Image image;
    image.bitmap = CreateDib24(width, height);
    for (std::size_t i = 0; i < image.bitmap->ByteSize(); ++i) {
      image.bitmap->bits[i] = static_cast<std::uint8_t>(i * 29 + 3);
    }
    std::vector<std::uint8_t> expected;
    for (int row = 0; row < height; ++row) {
      const std::uint8_t* p = image.bitmap->Row(row);
      for (int x = 0; x < width; ++x, p += 3) expected.insert(expected.end(), {p[2], p[1], p[0], 255});
    }
    FlipRows(expected.data(), 4u * width, static_cast<std::uint32_t>(height));
    ASSERT_EQ(image.ExtractPixels(), 1);
    ASSERT_EQ(image.byteCount, static_cast<int>(expected.size()));
    EXPECT_EQ(std::memcmp(image.pixels.get(), expected.data(), expected.size()), 0) << "width " << width;
  }
}

}  // namespace
