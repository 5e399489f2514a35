/*
 * Checks surfaces against values worked out by hand: where pixels lie in memory, how rows are
 * padded, how other depths turn into colours and how scaling picks its source pixels. Coordinates
 * count from the top left while the rows in memory run from the bottom up, so a test that looks at
 * bits has to turn the row round itself. Several tests rely on a new surface being zeroed, since
 * an untouched pixel must read 0. The dialog unit conversion is checked here as well, from a plain
 * table.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/dialog_units.h"
#include "base/surface.h"

namespace {

TEST(Surface, PixelAccessFollowsTheTopLeftOriginOnBottomUpMemory) {
  Bitmap s = CreateSurface(3, 2, 24);
  ASSERT_NE(s, nullptr);
  SetPixel(*s, 0, 0, RGB(1, 2, 3));   // top-left: the last memory row
  SetPixel(*s, 2, 1, RGB(4, 5, 6));   // bottom-right: the first memory row
  const std::uint8_t* bits = s->bits.get();
  // Three pixels take 9 bytes, padded to 12, so the second memory row, which is the top one,
  // starts at byte 12. The bottom-right pixel is in the first memory row at 2 * 3 = 6.
  EXPECT_EQ(bits[12 + 0], 3);  // B, G, R
  EXPECT_EQ(bits[12 + 1], 2);
  EXPECT_EQ(bits[12 + 2], 1);
  EXPECT_EQ(bits[6], 6);
  EXPECT_EQ(bits[7], 5);
  EXPECT_EQ(bits[8], 4);
  EXPECT_EQ(GetPixel(*s, 0, 0), 0x030201u);
  EXPECT_EQ(GetPixel(*s, 2, 1), 0x060504u);
}

TEST(Surface, ReadsOutsideAreInvalidAndWritesOutsideChangeNothing) {
  Bitmap s = CreateSurface(3, 2, 24);
  ASSERT_NE(s, nullptr);
  const struct {
    // The lowest int is written as a subtraction because 2147483648 does not fit an int before the
    // minus is applied. Such extremes would expose an offset computed before the range check.
    int x, y;
  } outside[] = {{3, 0}, {-1, 0}, {0, 2}, {0, -1}, {-2147483647 - 1, 0}, {2147483647, 1}};
  for (const auto& p : outside) {
    EXPECT_EQ(GetPixel(*s, p.x, p.y), CLR_INVALID) << p.x << "," << p.y;
    SetPixel(*s, p.x, p.y, RGB(255, 255, 255));
  }
  for (std::size_t i = 0; i < s->ByteSize(); ++i) ASSERT_EQ(s->bits[i], 0) << i;
}

TEST(Surface, WritingInvalidStoresBlack) {
  Bitmap s = CreateSurface(1, 1, 24);
  // Stores a colour first, so that the black read at the end must come from the second write and
  // not from the zeroed memory.
  SetPixel(*s, 0, 0, RGB(9, 9, 9));
  SetPixel(*s, 0, 0, CLR_INVALID);
  EXPECT_EQ(GetPixel(*s, 0, 0), 0u);
}

TEST(Surface, CreationRefusesEmptyAndUnsupportedSizes) {
  EXPECT_EQ(CreateSurface(0, 5, 24), nullptr);
  EXPECT_EQ(CreateSurface(5, 0, 24), nullptr);
  EXPECT_EQ(CreateSurface(-1, 5, 24), nullptr);
  EXPECT_EQ(CreateSurface(5, 5, 12), nullptr);
  // 2^31 - 1 squared bytes cannot be had: a null result, not a crash.
  EXPECT_EQ(CreateSurface(2147483647, 2147483647, 24), nullptr);
}

TEST(Surface, RowBytesArePaddedToWholeWords) {
  // Bits are rounded up to whole groups of 32: 33 pixels of 1 bit need 33 bits, so 8 bytes, and 9
  // pixels of 4 bits need 36, so 8 as well.
  const struct {
    int width, bits;
    std::uint64_t expected;
  } cases[] = {{1, 24, 4}, {3, 24, 12}, {4, 24, 12}, {5, 1, 4}, {33, 1, 8}, {3, 4, 4}, {9, 4, 8}, {3, 16, 8}, {1, 32, 4}};
  for (const auto& c : cases) EXPECT_EQ(SurfaceRowBytes(c.width, c.bits), c.expected) << c.width << "@" << c.bits;
  EXPECT_EQ(SurfaceRowBytes(2147483647, 24), 6442450944u);  // 64-bit: no wrap
}

TEST(Surface, OtherDepthsReadThroughTheirPaletteOrMasks) {
  Bitmap p1 = CreateSurface(9, 1, 1);
  p1->palette = {RGB(0, 0, 0), RGB(255, 255, 255)};
  // The leftmost pixel is the highest bit of its byte, so pixels 0 and 7 are set here and pixel 8
  // is the top bit of the next byte.
  p1->bits[0] = 0b10000001;
  p1->bits[1] = 0b10000000;
  EXPECT_EQ(GetPixelAnyDepth(*p1, 0, 0), RGB(255, 255, 255));
  EXPECT_EQ(GetPixelAnyDepth(*p1, 1, 0), RGB(0, 0, 0));
  EXPECT_EQ(GetPixelAnyDepth(*p1, 7, 0), RGB(255, 255, 255));
  EXPECT_EQ(GetPixelAnyDepth(*p1, 8, 0), RGB(255, 255, 255));

  Bitmap p4 = CreateSurface(2, 1, 4);
  p4->palette = {RGB(1, 1, 1), RGB(2, 2, 2)};
  p4->bits[0] = 0x1F;  // index 1, then 15 which is beyond the palette: black
  EXPECT_EQ(GetPixelAnyDepth(*p4, 0, 0), RGB(2, 2, 2));
  EXPECT_EQ(GetPixelAnyDepth(*p4, 1, 0), 0u);

  Bitmap p16 = CreateSurface(1, 1, 16);  // default 5-5-5
  // The low byte comes first: 0x1F and 0x7C make 0x7C1F, which is red 31, green 0 and blue 31.
  p16->bits[0] = 0x1F;                   // blue at full
  p16->bits[1] = 0x7C;                   // red at full
  EXPECT_EQ(GetPixelAnyDepth(*p16, 0, 0), RGB(255, 0, 255));
  p16->redMask = 0xF800, p16->greenMask = 0x07E0, p16->blueMask = 0x001F;  // 5-6-5
  p16->bits[0] = 0xE0, p16->bits[1] = 0x07;                                // green at full
  EXPECT_EQ(GetPixelAnyDepth(*p16, 0, 0), RGB(0, 255, 0));
  p16->bits[0] = 0x20, p16->bits[1] = 0x00;  // green 1 of 63 -> (255 + 31) / 63 = 4
  EXPECT_EQ(GetPixelAnyDepth(*p16, 0, 0), RGB(0, 4, 0));

  Bitmap p32 = CreateSurface(1, 1, 32);
  // The bytes are blue, green, red and a fourth one, 0x40, that must not show in the colour.
  std::memcpy(p32->bits.get(), "\x10\x20\x30\x40", 4);
  EXPECT_EQ(GetPixelAnyDepth(*p32, 0, 0), RGB(0x30, 0x20, 0x10));
}

TEST(StretchBlt, CopiesAtEqualSizeAndReplicatesWhenEnlarging) {
  Bitmap src = CreateSurface(2, 2, 24);
  SetPixel(*src, 0, 0, RGB(1, 0, 0));
  SetPixel(*src, 1, 0, RGB(2, 0, 0));
  SetPixel(*src, 0, 1, RGB(3, 0, 0));
  SetPixel(*src, 1, 1, RGB(4, 0, 0));

  Bitmap same = CreateSurface(2, 2, 24);
  StretchBlt(*same, 0, 0, 2, 2, *src);
  EXPECT_EQ(std::memcmp(same->bits.get(), src->bits.get(), src->ByteSize()), 0);

  Bitmap big = CreateSurface(4, 4, 24);
  StretchBlt(*big, 0, 0, 4, 4, *src);
  const unsigned expected[4][4] = {{1, 1, 2, 2}, {1, 1, 2, 2}, {3, 3, 4, 4}, {3, 3, 4, 4}};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(GetPixel(*big, x, y), expected[y][x]) << x << "," << y;

  // A target rectangle partly outside is clipped.
  Bitmap clip = CreateSurface(3, 3, 24);
  // The source is doubled and placed at (1, 1), so the visible target pixels 1 and 2 in both
  // directions come from source pixel (0, 0), whose red is 1.
  StretchBlt(*clip, 1, 1, 4, 4, *src);
  EXPECT_EQ(GetPixel(*clip, 0, 0), 0u);
  EXPECT_EQ(GetPixel(*clip, 1, 1), 1u);
  EXPECT_EQ(GetPixel(*clip, 2, 2), 1u);
}

// Every target pixel is source pixel ((tx - x) * sw / w, (ty - y) * sh / h),
// shrinking, enlarging and at odd ratios, with the target rectangle partly
// outside the surface on either side.
TEST(StretchBlt, EveryPixelIsTheSourcePixelOfItsScaledPosition) {
  const struct {
    int sw, sh, tw, th, x, y, w, h;
  } cases[] = {{7, 5, 23, 11, 0, 0, 23, 11},   {23, 11, 7, 5, 0, 0, 7, 5},     {13, 3, 9, 9, -4, -2, 17, 12},
               {100, 1, 37, 2, 3, 0, 30, 2},    {3, 4, 61, 8, -50, 1, 140, 6},  {64, 64, 17, 17, -1, -1, 18, 18},
               {1000, 2, 999, 2, 0, 0, 999, 2}, {999, 2, 1000, 2, 0, 0, 1000, 2}};
  for (const auto& c : cases) {
    Bitmap src = CreateSurface(c.sw, c.sh, 24);
    // Red and green carry the low and high byte of x and blue carries y, so no two source pixels
    // share a colour, even at a width of 1000.
    for (int y = 0; y < c.sh; ++y)
      for (int x = 0; x < c.sw; ++x) SetPixel(*src, x, y, RGB(x & 255, x >> 8, y));
    Bitmap dst = CreateSurface(c.tw, c.th, 24);
    StretchBlt(*dst, c.x, c.y, c.w, c.h, *src);
    for (int ty = 0; ty < c.th; ++ty) {
      for (int tx = 0; tx < c.tw; ++tx) {
        const bool inside = tx >= c.x && tx < c.x + c.w && ty >= c.y && ty < c.y + c.h;
        // For the 13 x 3 source drawn 17 wide from x = -4, target pixel 0 is 4 pixels into the
        // rectangle and reads source column 4 * 13 / 17 = 3.
        const COLORREF want = inside ? GetPixel(*src, static_cast<int>(std::int64_t{tx - c.x} * c.sw / c.w),
                                                static_cast<int>(std::int64_t{ty - c.y} * c.sh / c.h))
                                     : 0u;
        ASSERT_EQ(GetPixel(*dst, tx, ty), want) << c.sw << "x" << c.sh << " onto " << c.w << "x" << c.h << " at ("
                                                << tx << ", " << ty << ")";
      }
    }
  }
}

TEST(DialogUnits, ConvertAsTheDialogFontDoes) {
  // The rows fit 6/4 pixels a unit across and 13/8 down, rounded to the nearest: 222 units give
  // 333 and 360.75, so 361.
  const struct {
    int units, x, y;
  } cases[] = {{222, 333, 361}, {286, 429, 465}, {120, 180, 195}, {90, 135, 146}, {1, 2, 2}, {8, 12, 13}, {0, 0, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(DialogUnitsToPixelsX(c.units), c.x) << c.units;
    EXPECT_EQ(DialogUnitsToPixelsY(c.units), c.y) << c.units;
  }
}

}  // namespace
