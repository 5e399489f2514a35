// The stretching copy and the area-averaging shrink.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "image/dib.h"
#include "image/resample.h"
#include "support/pictures.h"

namespace {

// A grey picture: all three bytes of each pixel equal, values row by row.
Bitmap GreyPicture(int width, int height, const std::vector<int>& values) {
  // values needs at least width x height entries, the top row first; the index below does not
  // check for that.
  Bitmap b = CreateDib24(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned v = static_cast<unsigned>(values[y * width + x]);
      SetPixel(*b, x, y, RGB(v, v, v));
    }
  }
  return b;
}

// The grey values, or -1 where a pixel is not grey.
std::vector<int> GreyValues(const Surface& s) {
  std::vector<int> out;
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) {
      const COLORREF c = GetPixel(s, x, y);
      const bool grey = GetRValue(c) == GetGValue(c) && GetGValue(c) == GetBValue(c);
      // A grey result is one number per pixel. The -1 cannot match an expected mean, so channels
      // that drift apart fail the comparison.
      out.push_back(grey ? static_cast<int>(GetRValue(c)) : -1);
    }
  }
  return out;
}

bool AllOneColour(const Surface& s, COLORREF colour) {
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) {
      if (GetPixel(s, x, y) != colour) return false;
    }
  }
  return true;
}

// ---- ResampleBitmap and ResampleBuffer ------------------------------------------

struct ShrinkCase {
  // w0 and h0 are the source size, w1 and h1 the target size. Both lists hold grey values row by
  // row from the top.
  const char* name;
  int w0, h0;
  std::vector<int> input;
  int w1, h1;
  std::vector<int> expected;
};

// One list of examples for two tests, so the surface version and the buffer version are held to
// the same numbers.
class ShrinkExample : public testing::TestWithParam<ShrinkCase> {};

TEST_P(ShrinkExample, ResampleBitmapGivesTheRoundedAreaMeans) {
  const ShrinkCase& c = GetParam();
  const Bitmap src = GreyPicture(c.w0, c.h0, c.input);
  const Bitmap out = ResampleBitmap(src.get(), c.w1, c.h1);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->width, c.w1);
  EXPECT_EQ(out->height, c.h1);
  EXPECT_EQ(GreyValues(*out), c.expected);
}

TEST_P(ShrinkExample, ResampleBufferGivesTheSameRowsTopFirst) {
  const ShrinkCase& c = GetParam();
  const Bitmap src = GreyPicture(c.w0, c.h0, c.input);
  PixelBuffer24 in, out;
  // The buffer comes out with its top row first, so the result can be read in the order of the
  // expected list without a flip.
  ReadBitmapBits(src.get(), in);
  ResampleBuffer(in, out, static_cast<std::uint32_t>(c.w1), static_cast<std::uint32_t>(c.h1));
  ASSERT_NE(out.data, nullptr);
  std::vector<int> got;
  for (int y = 0; y < c.h1; ++y) {
    // Steps by the stride, since rows may carry padding, and reads the first byte of each pixel,
    // which is enough because the source is grey.
    for (int x = 0; x < c.w1; ++x) got.push_back(out.data[y * out.stride + 3 * x]);
  }
  EXPECT_EQ(got, c.expected);
}

// From 3 to 2 each target pixel covers 1.5 x 1.5 source pixels. The first is (10 + 20 / 2 + 40 / 2
// + 50 / 4) / 2.25 = 23.3, so 23. In HalfRoundsUp the second is (20 + 30 + 0 + 0) / 4 = 12.5, so
// 13. One pixel from 0, 255, 255, 255 is 191.25, so 191.
INSTANTIATE_TEST_SUITE_P(
    Examples, ShrinkExample,
    testing::Values(ShrinkCase{"ThreeByThreeToTwoByTwo", 3, 3, {10, 20, 30, 40, 50, 60, 70, 80, 90}, 2, 2,
                               {23, 37, 63, 77}},
                    ShrinkCase{"HalfRoundsUp", 4, 2, {0, 10, 20, 30, 1, 1, 0, 0}, 2, 1, {3, 13}},
                    ShrinkCase{"ToOnePixel", 2, 2, {0, 255, 255, 255}, 1, 1, {191}},
                    ShrinkCase{"SameSize", 3, 1, {9, 8, 7}, 3, 1, {9, 8, 7}}),
    [](const auto& info) { return std::string(info.param.name); });

// Most of these ratios are not whole numbers, so source pixels are split between targets. The
// shares must still add up to the full area: a small loss would turn 255 into 254, and an excess
// could pass the byte's range.
TEST(ResampleBitmap, OneColourStaysThatColourForEveryShrink) {
  const COLORREF colours[] = {RGB(255, 255, 255), RGB(200, 100, 50), RGB(1, 0, 254)};
  for (int w0 = 1; w0 <= 12; ++w0) {
    for (int h0 = 1; h0 <= 12; ++h0) {
      for (COLORREF colour : colours) {
        Bitmap src = CreateDib24(w0, h0);
        FillRect(*src, 0, 0, w0, h0, colour);
        for (int w1 = 1; w1 <= w0; ++w1) {
          for (int h1 = 1; h1 <= h0; ++h1) {
            const Bitmap out = ResampleBitmap(src.get(), w1, h1);
            ASSERT_TRUE(out && AllOneColour(*out, colour))
                << w0 << " x " << h0 << " to " << w1 << " x " << h1 << " colour " << colour;
          }
        }
      }
    }
  }
}

// Each target pixel averages about 22.5 x 22.6 source pixels, so rounding errors have many more
// terms to build up from than in the small sizes above.
TEST(ResampleBitmap, ThumbnailOfALargePictureKeepsItsColour) {
  Bitmap src = CreateDib24(4000, 3000);
  FillRect(*src, 0, 0, 4000, 3000, RGB(255, 255, 255));
  const Bitmap out = ResampleBitmap(src.get(), 178, 133);
  ASSERT_NE(out, nullptr);
  EXPECT_TRUE(AllOneColour(*out, RGB(255, 255, 255)));
}

// Beyond the compact limits the sums pass 2^24: a white picture must still
// give a white thumbnail, and half of it black must give a black half.
TEST(ResampleBitmap, PictureBeyondTheCompactLimitsGivesTrueMeans) {
  // This surface takes 65536 x 3 x 4096 bytes, about 805 million, so the test needs that much free
  // memory; the check for null stops it when there is no surface.
  Bitmap src = CreateDib24(65536, 4096);
  ASSERT_NE(src, nullptr);
  FillRect(*src, 0, 0, 65536, 4096, RGB(255, 255, 255));
  // Each target pixel covers about 368 x 372 source pixels. For white that sums to roughly 35
  // million per channel, about twice 2^24.
  Bitmap out = ResampleBitmap(src.get(), 178, 11);
  ASSERT_NE(out, nullptr);
  EXPECT_TRUE(AllOneColour(*out, RGB(255, 255, 255)));

  // 89 target columns cover exactly the left 32768 source columns.
  FillRect(*src, 0, 0, 32768, 4096, RGB(0, 0, 0));
  out = ResampleBitmap(src.get(), 178, 11);
  ASSERT_NE(out, nullptr);
  for (int y = 0; y < 11; ++y) {
    for (int x = 0; x < 178; ++x) {
      // The edge falls exactly between columns 88 and 89, as 32768 x 178 = 65536 x 89. No target
      // pixel mixes the halves, so the comparison can be exact.
      ASSERT_EQ(GetPixel(*out, x, y), x < 89 ? RGB(0, 0, 0) : RGB(255, 255, 255)) << "at (" << x << ", " << y << ")";
    }
  }
}

// A ramp across the width shrinks to the exact area means (to within the
// rounding of the sums) on both sides of the width limit.
TEST(ResampleBitmap, RampShrinksToItsAreaMeansOnBothSidesOfTheWidthLimit) {
  // One width on each side of the limit. A row of 21844 pixels takes 65532 bytes; one of 21845
  // takes 65535 and is padded to 65536.
  for (int w0 : {21844, 21845}) {
    const int h0 = 3, w1 = 7;
    Bitmap src = CreateDib24(w0, h0);
    for (int x = 0; x < w0; ++x) {
      // Runs from 0 at the left edge to 255 at the last column. All three rows are equal, so
      // shrinking the height to 1 does not change the means of the columns.
      const unsigned v = static_cast<unsigned>(x * 255 / (w0 - 1));
      for (int y = 0; y < h0; ++y) SetPixel(*src, x, y, RGB(v, v, v));
    }
    const Bitmap out = ResampleBitmap(src.get(), w1, 1);
    ASSERT_NE(out, nullptr);
    for (int c = 0; c < w1; ++c) {
      // Source pixel x spans [x w1, (x + 1) w1), target column c spans [c w0, (c + 1) w0).
      double sum = 0;
      for (int x = 0; x < w0; ++x) {
        // Counting in sevenths of a source pixel keeps the overlap in whole numbers. At width
        // 21844, pixel 3120 spans 21840 to 21847 and the first column ends at 21844, so 4 units go
        // to column 0 and 3 to column 1.
        const long long lo = std::max<long long>(1LL * x * w1, 1LL * c * w0);
        const long long hi = std::min<long long>(1LL * (x + 1) * w1, 1LL * (c + 1) * w0);
        if (hi > lo) sum += static_cast<double>(x * 255 / (w0 - 1)) * static_cast<double>(hi - lo);
      }
      // A target column is w0 units long, so dividing by w0 gives the mean; adding 0.5 before the
      // cut rounds halves up.
      const int want = static_cast<int>(sum / w0 + 0.5);
      const int got = static_cast<int>(GetRValue(GetPixel(*out, c, 0)));
      EXPECT_NEAR(got, want, 1) << "width " << w0 << ", column " << c;
    }
  }
}

// 0x10002 by 0x10001 has to act as 2 by 1, so the input and the result are those of the
// HalfRoundsUp example.
TEST(ResampleBitmap, SizesAreTakenByTheirLow16Bits) {
  const Bitmap src = GreyPicture(4, 2, {0, 10, 20, 30, 1, 1, 0, 0});
  const Bitmap out = ResampleBitmap(src.get(), 0x10002, 0x10001);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->width, 2);
  EXPECT_EQ(out->height, 1);
  EXPECT_EQ(GreyValues(*out), (std::vector<int>{3, 13}));
}

TEST(ResampleBitmap, NoSurfaceForANullSourceOrAnEmptySize) {
  const Bitmap src = GreyPicture(2, 2, {1, 2, 3, 4});
  EXPECT_EQ(ResampleBitmap(nullptr, 1, 1), nullptr);
  EXPECT_EQ(ResampleBitmap(src.get(), 0, 1), nullptr);
  EXPECT_EQ(ResampleBitmap(src.get(), 1, 0), nullptr);
}

// One side larger than the source is enough: the three sizes are too wide, too tall and both. The
// result is a surface of the asked size and not null, and as the source is 200 throughout, the
// black cannot come from it.
TEST(ResampleBitmap, TargetLargerThanTheSourceComesBackBlack) {
  const Bitmap src = GreyPicture(2, 2, {200, 200, 200, 200});
  for (auto [w1, h1] : {std::pair{3, 1}, {1, 3}, {4, 4}}) {
    const Bitmap out = ResampleBitmap(src.get(), w1, h1);
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(AllOneColour(*out, 0)) << w1 << " x " << h1;
  }
}

TEST(ResampleBitmap, ReadsOtherDepthsThroughTheirColours) {
  Bitmap src = CreateSurface(4, 2, 8);
  // The colours are ten times their index, which shows whether the palette was used: averaging the
  // bare indices would give 1 and 1.
  src->palette = {RGB(0, 0, 0), RGB(10, 10, 10), RGB(20, 20, 20), RGB(30, 30, 30)};
  const std::uint8_t indices[2][4] = {{0, 1, 2, 3}, {1, 1, 0, 0}};
  for (int y = 0; y < 2; ++y) std::memcpy(src->PictureRow(y), indices[y], 4);
  const Bitmap out = ResampleBitmap(src.get(), 2, 1);
  ASSERT_NE(out, nullptr);
  // (0 + 10 + 10 + 10) / 4 = 7.5 and (20 + 30 + 0 + 0) / 4 = 12.5, both rounded up.
  EXPECT_EQ(GreyValues(*out), (std::vector<int>{8, 13}));
}

TEST(ResampleBitmap, ThreadedResultsEqualTheSingleThreadedOnes) {
  // The sizes cover many target rows, a single one, and a source width at the limit used above.
  // With one target row there are fewer rows than threads.
  const int sizes[][4] = {{2001, 1501, 178, 133}, {1999, 3001, 95, 143}, {21845, 150, 178, 1}, {21845, 151, 170, 40}};
  for (const auto& s : sizes) {
    const Bitmap src = RandomPicture(s[0], s[1], 11);
    const Bitmap one = ResampleBitmap(src.get(), s[2], s[3], 1);
    ASSERT_NE(one, nullptr);
    // Compares whole surfaces byte for byte, so dividing the work must not change any rounding. A
    // thread count of 0 has to give the same picture too.
    for (int threads : {2, 7, 0}) {
      const Bitmap many = ResampleBitmap(src.get(), s[2], s[3], threads);
      ASSERT_NE(many, nullptr);
      EXPECT_TRUE(SameBytes(*one, *many)) << s[0] << " x " << s[1] << ", " << threads << " threads";
    }
  }
}

// ---- Buffers --------------------------------------------------------------------

TEST(AllocPixelBuffer24, RowsArePaddedToFourBytesAndZeroed) {
  // The stride is 3 bytes per pixel rounded up to a multiple of four: width 5 needs 15 and gets
  // 16, while width 4 needs 12 and gets no padding.
  const std::pair<std::uint32_t, std::size_t> cases[] = {{1, 4}, {2, 8}, {3, 12}, {4, 12}, {5, 16}, {21844, 65532}};
  for (auto [width, stride] : cases) {
    PixelBuffer24 b;
    AllocPixelBuffer24(width, 3, b);
    EXPECT_EQ(b.width, width);
    EXPECT_EQ(b.height, 3u);
    EXPECT_EQ(b.stride, stride) << width;
    ASSERT_NE(b.data, nullptr);
    // Runs over stride x 3 rows, so the padding bytes have to be zero as well.
    for (std::size_t k = 0; k < stride * 3; ++k) ASSERT_EQ(b.data[k], 0);
  }
  PixelBuffer24 empty;
  AllocPixelBuffer24(0, 3, empty);
  EXPECT_EQ(empty.data, nullptr);
}

TEST(ReadBitmapBits, TopRowComesFirstInBlueGreenRedOrder) {
  Bitmap src = CreateDib24(3, 2);
  SetPixel(*src, 0, 0, RGB(1, 2, 3));
  SetPixel(*src, 2, 1, RGB(4, 5, 6));
  PixelBuffer24 b;
  ReadBitmapBits(src.get(), b);
  ASSERT_NE(b.data, nullptr);
  EXPECT_EQ(b.stride, 12u);
  EXPECT_EQ((std::vector<int>{b.data[0], b.data[1], b.data[2]}), (std::vector<int>{3, 2, 1}));
  // 12 skips the first row and 6 the two pixels before column 2, which lands on pixel (2, 1) of
  // the picture.
  EXPECT_EQ((std::vector<int>{b.data[12 + 6], b.data[12 + 7], b.data[12 + 8]}), (std::vector<int>{6, 5, 4}));

  Bitmap back = CreateDib24(3, 2);
  // Writing the buffer to a new surface must restore the source exactly, so both functions have to
  // agree on row and channel order.
  WriteBitmapBits(b, back.get());
  EXPECT_TRUE(SameBytes(*back, *src));

  PixelBuffer24 none;
  // A null surface leaves the buffer without data, and writing such a buffer must then leave the
  // target as it was.
  ReadBitmapBits(nullptr, none);
  EXPECT_EQ(none.data, nullptr);
  WriteBitmapBits(none, back.get());  // no data: nothing written
  EXPECT_TRUE(SameBytes(*back, *src));
}

TEST(ResampleBuffer, SourceWithoutDataGivesABlackTarget) {
  PixelBuffer24 in, out;
  // A size without data behind it. The target is still allocated and stays zero, so callers can
  // rely on getting a buffer.
  in.width = 4;
  in.height = 4;
  ResampleBuffer(in, out, 2, 2);
  ASSERT_NE(out.data, nullptr);
  for (std::size_t k = 0; k < out.stride * 2; ++k) EXPECT_EQ(out.data[k], 0);
}

// ---- StretchCopy ----------------------------------------------------------------

TEST(StretchCopy, EqualSizesCopyThePictureExactly) {
  const Bitmap src = RandomPicture(37, 21, 4);
  // Starts with other random content, so a pixel the copy missed would keep its old value and show
  // up.
  Bitmap dst = RandomPicture(37, 21, 5);
  StretchCopy(src.get(), dst.get());
  EXPECT_TRUE(SameBytes(*dst, *src));
}

TEST(StretchCopy, EnlargingReplicatesTheNearestSourcePixel) {
  const Bitmap src = RandomPicture(3, 2, 6);
  Bitmap dst = CreateDib24(7, 5);
  StretchCopy(src.get(), dst.get());
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 7; ++x) {
      // The source position is the target position scaled and cut down to a whole number. Columns
      // 0 to 6 read source columns 0, 0, 0, 1, 1, 2, 2, and rows 0 to 4 read rows 0, 0, 0, 1, 1.
      ASSERT_EQ(GetPixel(*dst, x, y), GetPixel(*src, x * 3 / 7, y * 2 / 5)) << "at (" << x << ", " << y << ")";
    }
  }
}

TEST(StretchCopy, NullSourceOrTargetDrawsNothing) {
  const Bitmap src = RandomPicture(4, 4, 7);
  Bitmap dst = RandomPicture(4, 4, 8);
  // Kept for comparison, because the target holds random pixels: the null source has to leave them
  // unchanged and must not clear them.
  const Bitmap before = CloneBitmap(dst.get());
  StretchCopy(nullptr, dst.get());
  StretchCopy(src.get(), nullptr);
  EXPECT_TRUE(SameBytes(*dst, *before));
}

}  // namespace
