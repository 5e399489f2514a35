/*
 * Checks the 24-bit surfaces, the row flip, and the Image record that turns a pixel buffer into a
 * bitmap and back. Two row orders run through the tests: GetPixel and PictureRow count from the
 * top, while Row and the surface's memory start at the bottom. BuildBitmap reads the record's
 * buffer by its size, order and padding fields and turns the rows over unless they are marked
 * bottom-up; ExtractPixels goes the other way, to top-down RGBA. Expected values use small
 * counting bytes, so a misplaced pixel or swapped channel shows at once.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "image/dib.h"
#include "image/image.h"

namespace {

TEST(CreateDib24, ThreeByTwoHasTwelveByteRowsAllBlack) {
  Bitmap s = CreateDib24(3, 2);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->width, 3);
  EXPECT_EQ(s->height, 2);
  EXPECT_EQ(s->bitsPerPixel, 24);
  EXPECT_EQ(s->stride, 12u);  // 9 bytes of pixels, 3 of padding
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(GetPixel(*s, x, y), 0u);
  // Goes over all 2 x 12 bytes, so the padding is checked as well, which GetPixel cannot reach.
  for (std::size_t i = 0; i < 24; ++i) EXPECT_EQ(s->bits[i], 0);
}

// A zero or negative side gives a null surface, not an empty one, so callers have just one thing
// to test for.
TEST(CreateDib24, NoSurfaceWithoutRowsOrColumns) {
  for (auto [w, h] : {std::pair{0, 1}, {1, 0}, {-3, 2}, {2, -3}, {0, 0}}) {
    EXPECT_EQ(CreateDib24(w, h), nullptr) << w << "x" << h;
  }
  EXPECT_EQ(CreateDib24Raw(0, 1), nullptr);
  EXPECT_EQ(CreateDib24Raw(1, 0), nullptr);
}

// Only the low 16 bits of each size count: 0x10003 becomes 3 and 0x20002 becomes 2. A size whose
// low bits are all zero is therefore refused like a zero.
TEST(CreateDib24Raw, UsesTheLow16BitsAndStartsZeroFilled) {
  Bitmap s = CreateDib24Raw(0x10003, 0x20002);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->width, 3);
  EXPECT_EQ(s->height, 2);
  for (std::size_t i = 0; i < s->ByteSize(); ++i) EXPECT_EQ(s->bits[i], 0);
  EXPECT_EQ(CreateDib24Raw(0x10000, 5), nullptr);  // low 16 bits are 0
}

TEST(CloneBitmap, CopiesThePictureAndLeavesTheInputAlone) {
  Bitmap s = CreateDib24(2, 3);
  SetPixel(*s, 1, 2, RGB(10, 20, 30));
  Bitmap c = CloneBitmap(s.get());
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c.get(), s.get());
  EXPECT_EQ(std::memcmp(c->bits.get(), s->bits.get(), s->ByteSize()), 0);
  // Writing to the copy and then reading the source proves that the two do not share their pixel
  // memory.
  SetPixel(*c, 1, 2, 0);
  EXPECT_EQ(GetPixel(*s, 1, 2), RGB(10, 20, 30));
  EXPECT_EQ(CloneBitmap(nullptr), nullptr);
}

// A surface that already has 24 bits passes through without a copy: ownership moves in and comes
// back with the same address. Null gives null.
TEST(ConvertTo24, GivesBackTheSameSurfaceFor24Bits) {
  Bitmap s = CreateDib24(2, 2);
  Surface* raw = s.get();
  Bitmap out = ConvertTo24(std::move(s));
  EXPECT_EQ(out.get(), raw);
  EXPECT_EQ(ConvertTo24(nullptr), nullptr);
}

TEST(ConvertTo24, MakesANewSurfaceFor8Bits) {
  Bitmap s = CreateSurface(3, 2, 8);
  // Pixels that the test does not set hold index 0, which is black here; pixel (1, 0) checks that
  // below.
  s->palette = {RGB(0, 0, 0), RGB(200, 100, 50), RGB(1, 2, 3)};
  s->PictureRow(0)[0] = 1;  // top-left
  s->PictureRow(1)[2] = 2;  // bottom-right
  Surface* raw = s.get();
  Bitmap out = ConvertTo24(std::move(s));  // the 8-bit surface is released
  ASSERT_NE(out, nullptr);
  EXPECT_NE(out.get(), raw);
  EXPECT_EQ(out->bitsPerPixel, 24);
  EXPECT_EQ(GetPixel(*out, 0, 0), RGB(200, 100, 50));
  EXPECT_EQ(GetPixel(*out, 2, 1), RGB(1, 2, 3));
  EXPECT_EQ(GetPixel(*out, 1, 0), 0u);
}

// The rows lie one after another in a flat buffer of rowBytes x count bytes. The result is 1 when
// the flip was done, and 0 when either size is zero.
struct FlipCase {
  const char* name;
  std::vector<std::uint8_t> rows;
  std::uint32_t rowBytes, count;
  int result;
  std::vector<std::uint8_t> expected;
};

class FlipRowsTest : public testing::TestWithParam<FlipCase> {};

TEST_P(FlipRowsTest, ReversesTheRows) {
  // A copy, because FlipRows works in place and the parameter is const. With {1, 1, 2, 2, 3, 3}
  // and rows of 2 bytes, rows 0 and 2 change places and row 1 stays.
  FlipCase c = GetParam();
  EXPECT_EQ(FlipRows(c.rows.data(), c.rowBytes, c.count), c.result);
  EXPECT_EQ(c.rows, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Buffers, FlipRowsTest,
    testing::Values(FlipCase{"OddCountKeepsTheMiddle", {1, 1, 2, 2, 3, 3}, 2, 3, 1, {3, 3, 2, 2, 1, 1}},
                    FlipCase{"EvenCount", {1, 2, 3, 4}, 1, 4, 1, {4, 3, 2, 1}},
                    FlipCase{"OneRowUnchanged", {7, 8, 9}, 3, 1, 1, {7, 8, 9}},
                    FlipCase{"ZeroRows", {7, 8}, 2, 0, 0, {7, 8}},
                    FlipCase{"ZeroRowBytes", {7, 8}, 0, 2, 0, {7, 8}}),
    [](const testing::TestParamInfo<FlipCase>& info) { return std::string(info.param.name); });

TEST(FlipRows, NullBufferFails) { EXPECT_EQ(FlipRows(nullptr, 4, 4), 0); }

// A 2 x 2 record with the bytes 1..12: pixels (R, G, B) row by row.
Image TwoByTwo(int byteCount, int isBgr, int isBottomUp) {
  Image image;
  // Always 12 real bytes, whatever byteCount says. A case can thus claim a shorter buffer while
  // the memory behind it stays complete.
  image.pixels = AllocZeroed(12);
  for (int i = 0; i < 12; ++i) image.pixels[i] = static_cast<std::uint8_t>(i + 1);
  image.width = 2;
  image.height = 2;
  image.bitsPerPixel = 24;
  image.byteCount = byteCount;
  image.stride = 6;
  image.isBgr = isBgr;
  image.isBottomUp = isBottomUp;
  return image;
}

// Three corners are enough to tell a flip of the rows from a swap of channels: a flip exchanges
// the row values, a swap reverses the three numbers within a pixel.
struct BuildCase {
  const char* name;
  int byteCount, isBgr, isBottomUp;
  int result;
  COLORREF topLeft, bottomLeft, bottomRight;
};

class BuildBitmapTest : public testing::TestWithParam<BuildCase> {};

TEST_P(BuildBitmapTest, PlacesEachPixel) {
  const BuildCase& c = GetParam();
  Image image = TwoByTwo(c.byteCount, c.isBgr, c.isBottomUp);
  EXPECT_EQ(image.BuildBitmap(), c.result);
  ASSERT_NE(image.bitmap, nullptr);  // kept even after a failure
  EXPECT_EQ(GetPixel(*image.bitmap, 0, 0), c.topLeft);
  EXPECT_EQ(GetPixel(*image.bitmap, 0, 1), c.bottomLeft);
  EXPECT_EQ(GetPixel(*image.bitmap, 1, 1), c.bottomRight);
  EXPECT_NE(image.pixels, nullptr);  // the buffer stays in the record
}

// In ShortBuffer the fourth pixel starts at byte 9 and needs byte 11, but only bytes 0 to 10
// count. The three pixels before it are already written in buffer order, and as the flip comes
// last, the first buffer row is still at the bottom.
INSTANTIATE_TEST_SUITE_P(
    Records, BuildBitmapTest,
    testing::Values(
        // (0, 0) is bytes 0..2 and (0, 1) bytes 6..8 as R, G, B.
        BuildCase{"TopDownRgb", 12, 0, 0, 1, RGB(1, 2, 3), RGB(7, 8, 9), RGB(10, 11, 12)},
        BuildCase{"TopDownBgr", 12, 1, 0, 1, RGB(3, 2, 1), RGB(9, 8, 7), RGB(12, 11, 10)},
        // No flip: the first buffer row shows as the bottom row.
        BuildCase{"BottomUp", 12, 0, 1, 1, RGB(7, 8, 9), RGB(1, 2, 3), RGB(4, 5, 6)},
        // 11 bytes: the last pixel is refused before it is written; no flip happened.
        BuildCase{"ShortBuffer", 11, 0, 0, 0, RGB(7, 8, 9), RGB(1, 2, 3), RGB(4, 5, 6)}),
    [](const testing::TestParamInfo<BuildCase>& info) { return std::string(info.param.name); });

// Looks at memory and not through GetPixel: Row(0) is the bottom row and each pixel lies blue
// first, so the buffer's 7, 8, 9 is stored as 9, 8, 7.
TEST(BuildBitmap, SurfaceMemoryHoldsBgr) {
  Image image = TwoByTwo(12, 0, 0);
  ASSERT_EQ(image.BuildBitmap(), 1);
  const std::uint8_t* bottomRow = image.bitmap->Row(0);  // picture row 1: bytes 7..12
  const std::uint8_t expected[] = {9, 8, 7, 12, 11, 10};
  EXPECT_EQ(std::memcmp(bottomRow, expected, 6), 0);
}

TEST(BuildBitmap, SkipsRowPadding) {
  Image image;
  image.pixels = AllocZeroed(8);
  // 99 marks the padding byte after each 3-byte row. If the padding were not skipped, the second
  // row would start with 99 and not with 4.
  const std::uint8_t bytes[] = {1, 2, 3, 99, 4, 5, 6, 99};
  std::memcpy(image.pixels.get(), bytes, 8);
  image.width = 1, image.height = 2, image.bitsPerPixel = 24, image.byteCount = 8, image.rowPadding = 1;
  ASSERT_EQ(image.BuildBitmap(), 1);
  EXPECT_EQ(GetPixel(*image.bitmap, 0, 0), RGB(1, 2, 3));
  EXPECT_EQ(GetPixel(*image.bitmap, 0, 1), RGB(4, 5, 6));
}

// Both refusals come before a surface is made, so bitmap stays null, unlike the short buffer
// above, where a partly filled surface is kept.
TEST(BuildBitmap, RefusesWithoutPixelsOrAt32Bits) {
  Image empty;
  EXPECT_EQ(empty.BuildBitmap(), 0);
  EXPECT_EQ(empty.bitmap, nullptr);
  Image wide = TwoByTwo(12, 0, 0);
  wide.bitsPerPixel = 32;
  EXPECT_EQ(wide.BuildBitmap(), 0);
  EXPECT_EQ(wide.bitmap, nullptr);
}

TEST(ExtractPixels, GivesTopDownRgba) {
  Image image;
  image.bitmap = CreateDib24(2, 2);
  SetPixel(*image.bitmap, 0, 0, RGB(1, 2, 3));
  SetPixel(*image.bitmap, 1, 0, RGB(4, 5, 6));
  SetPixel(*image.bitmap, 0, 1, RGB(7, 8, 9));
  SetPixel(*image.bitmap, 1, 1, RGB(10, 11, 12));
  // The surface holds the bottom row first in BGR order, so this has to turn the rows over,
  // reverse the channels and add an alpha of 255. A row takes 2 x 4 = 8 bytes, which gives the
  // stride 8 and 16 bytes in all.
  ASSERT_EQ(image.ExtractPixels(), 1);
  const std::uint8_t expected[] = {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255};
  EXPECT_EQ(std::memcmp(image.pixels.get(), expected, 16), 0);
  EXPECT_EQ(image.width, 2);
  EXPECT_EQ(image.height, 2);
  EXPECT_EQ(image.byteCount, 16);
  EXPECT_EQ(image.stride, 8);
  EXPECT_EQ(image.bitsPerPixel, 32);
}

TEST(ExtractPixels, RefusesWhenPixelsAreSetOrNoBitmap) {
  Image image = TwoByTwo(12, 0, 0);
  // A size different from the record's 2 x 2, so a refusal that still overwrote width or height
  // would be noticed. The existing buffer must also stay at its address.
  image.bitmap = CreateDib24(5, 5);
  std::uint8_t* before = image.pixels.get();
  EXPECT_EQ(image.ExtractPixels(), 0);
  EXPECT_EQ(image.pixels.get(), before);
  EXPECT_EQ(image.width, 2);
  EXPECT_EQ(image.bitsPerPixel, 24);
  Image none;
  EXPECT_EQ(none.ExtractPixels(), 0);
}

// Built with both flags set, so that clearing them can be seen. A member-wise move would null the
// owning pointers but leave the plain numbers behind; the record also has to zero those, or an
// emptied image would still claim a size.
TEST(ImageRecord, ResetEmptiesEverythingAndMovingLeavesTheOldRecordEmpty) {
  Image image = TwoByTwo(12, 1, 1);
  ASSERT_EQ(image.BuildBitmap(), 1);
  Image moved = std::move(image);
  EXPECT_EQ(image.pixels, nullptr);
  EXPECT_EQ(image.bitmap, nullptr);
  EXPECT_EQ(image.width, 0);
  EXPECT_EQ(image.isBgr, 0);
  EXPECT_NE(moved.bitmap, nullptr);
  EXPECT_EQ(moved.width, 2);
  moved.Reset();
  EXPECT_EQ(moved.pixels, nullptr);
  EXPECT_EQ(moved.bitmap, nullptr);
  EXPECT_EQ(moved.byteCount, 0);
  moved.Reset();  // safe on an empty record
}

}  // namespace
