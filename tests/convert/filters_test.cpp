// The box and bilinear smoothing filters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "convert/filters.h"
#include "convert/options.h"
#include "image/dib.h"
#include "support/pictures.h"

namespace {

// A picture whose pixels carry the given values in one channel (0 R, 1 G,
// 2 B), the other two being 0; values listed row by row.
Bitmap OneChannelPicture(int width, int height, const std::vector<int>& values, int channel) {
  Bitmap b = CreateDib24(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned v = static_cast<unsigned>(values[y * width + x]);
      SetPixel(*b, x, y, v << (8 * channel));
    }
  }
  return b;
}

std::vector<int> Channel(const Surface& s, int channel) {
  std::vector<int> out;
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) out.push_back(static_cast<int>((GetPixel(s, x, y) >> (8 * channel)) & 0xFF));
  }
  return out;
}

struct FilterCase {
  const char* name;
  Filter filter;
  int width, height;
  std::vector<int> input;
  std::vector<int> expected;
};

class FilterExample : public testing::TestWithParam<FilterCase> {};

TEST_P(FilterExample, GivesTheListedValuesInEveryChannel) {
  const FilterCase& c = GetParam();
  for (int channel = 0; channel < 3; ++channel) {
    Bitmap b = OneChannelPicture(c.width, c.height, c.input, channel);
    ApplyFilter(b.get(), c.filter);
    EXPECT_EQ(Channel(*b, channel), c.expected) << "channel " << channel;
    for (int other = 0; other < 3; ++other) {
      if (other != channel) {
        EXPECT_EQ(Channel(*b, other), std::vector<int>(c.input.size(), 0));
      }
    }
  }
}

const std::vector<int> kSpot = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 90, 0, 0, 0, 0, 0};

INSTANTIATE_TEST_SUITE_P(
    Examples, FilterExample,
    testing::Values(
        FilterCase{"BoxRow", Filter::Box, 3, 1, {0, 30, 60}, {6, 30, 54}},
        FilterCase{"BoxSpot", Filter::Box, 4, 4, kSpot, {0, 0, 0, 0, 0, 0, 18, 0, 0, 18, 18, 18, 0, 0, 18, 0}},
        FilterCase{"BoxSinglePixel", Filter::Box, 1, 1, {77}, {77}},
        FilterCase{"BilinearRow", Filter::Bilinear, 3, 1, {0, 30, 60}, {0, 40, 60}},
        FilterCase{"BilinearTwoByTwoUnchanged", Filter::Bilinear, 2, 2, {0, 100, 200, 50}, {0, 100, 200, 50}},
        FilterCase{"BilinearSpot", Filter::Bilinear, 4, 4, kSpot, {0, 0, 0, 0, 0, 5, 11, 0, 0, 11, 22, 0, 0, 0, 0, 0}},
        FilterCase{"BilinearRamp", Filter::Bilinear, 4, 4,
                   {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160},
                   {10, 22, 35, 40, 60, 72, 85, 90, 110, 122, 135, 140, 130, 142, 155, 160}}),
    [](const auto& info) { return std::string(info.param.name); });

// The picture-wide pass must give, at every pixel, what the per-pixel filter
// gives on the unfiltered picture.
TEST(ApplyFilter, EveryPixelIsThePerPixelFilterOfTheUnfilteredPicture) {
  // 700 x 401 and 70000 x 40 are cut into bands that run on several threads;
  // the bilinear filter takes rows of 140000 and 70000 in stretches of columns.
  const int sizes[][2] = {{1, 1}, {1, 5}, {6, 1}, {2, 2}, {33, 17}, {250, 131}, {700, 401}, {140000, 5}, {70000, 40}};
  for (const auto& size : sizes) {
    const Bitmap original = RandomPicture(size[0], size[1], 99);
    for (Filter filter : {Filter::Box, Filter::Bilinear}) {
      Bitmap b = CloneBitmap(original.get());
      ApplyFilter(b.get(), filter);
      for (int y = 0; y < size[1]; ++y) {
        for (int x = 0; x < size[0]; ++x) {
          const COLORREF want = filter == Filter::Box ? BoxFilterPixel(*original, x, y, size[0], size[1])
                                                     : BilinearFilterPixel(*original, x, y, size[0], size[1]);
          ASSERT_EQ(GetPixel(*b, x, y), want) << size[0] << " x " << size[1] << " filter " << static_cast<int>(filter)
                                              << " at (" << x << ", " << y << ")";
        }
      }
    }
  }
}

TEST(ApplyFilter, OneColourPictureIsUnchanged) {
  const int sizes[][2] = {{1, 1}, {3, 1}, {7, 9}, {178, 144}, {301, 97}};
  const COLORREF colours[] = {RGB(0, 0, 0), RGB(255, 255, 255), RGB(1, 254, 128), RGB(37, 99, 201)};
  for (const auto& size : sizes) {
    for (COLORREF colour : colours) {
      for (Filter filter : {Filter::Box, Filter::Bilinear}) {
        Bitmap b = CreateDib24(size[0], size[1]);
        FillRect(*b, 0, 0, size[0], size[1], colour);
        const Bitmap before = CloneBitmap(b.get());
        ApplyFilter(b.get(), filter);
        EXPECT_TRUE(SameBytes(*b, *before)) << size[0] << " x " << size[1] << " colour " << colour << " filter "
                                            << static_cast<int>(filter);
      }
    }
  }
}

// A sum of five channel values times the single-precision 0.2 truncates to
// the integer quotient by 5 for every possible sum: checked on pictures whose
// plus-shaped neighbourhood sums to each value.
TEST(BoxFilterPixel, EverySumGivesItsQuotientByFive) {
  for (int sum = 0; sum <= 5 * 255; ++sum) {
    const int base = sum / 5, extra = sum % 5;
    std::vector<int> v(9, 0);
    const int plus[5] = {4, 1, 7, 3, 5};  // centre, up, down, left, right of a 3 x 3
    for (int k = 0; k < 5; ++k) v[plus[k]] = base + (k < extra ? 1 : 0);
    const Bitmap b = OneChannelPicture(3, 3, v, 1);
    ASSERT_EQ(GetGValue(BoxFilterPixel(*b, 1, 1, 3, 3)), static_cast<unsigned>(sum / 5)) << "sum " << sum;
  }
}

TEST(ApplyFilter, NoneUnknownOrNullLeaveThePictureAlone) {
  const Bitmap original = RandomPicture(9, 7, 5);
  for (Filter choice : {Filter::None, static_cast<Filter>(-1), static_cast<Filter>(1023)}) {
    Bitmap b = CloneBitmap(original.get());
    ApplyFilter(b.get(), choice);
    EXPECT_TRUE(SameBytes(*b, *original)) << static_cast<int>(choice);
  }
  ApplyFilter(nullptr, Filter::Box);
}

// The second picture is cut into bands of one row each.
TEST(ApplyFilter, ThreadedResultsEqualTheSingleThreadedOnes) {
  const Bitmap originals[] = {RandomPicture(1001, 777, 3), RandomPicture(140001, 3, 4)};
  for (const Bitmap& original : originals) {
    for (Filter filter : {Filter::Box, Filter::Bilinear}) {
      Bitmap one = CloneBitmap(original.get());
      ApplyFilter(one.get(), filter, 1);
      for (int threads : {2, 7, 0}) {
        Bitmap many = CloneBitmap(original.get());
        ApplyFilter(many.get(), filter, threads);
        EXPECT_TRUE(SameBytes(*one, *many))
            << original->width << " x " << original->height << " filter " << static_cast<int>(filter) << ", "
            << threads << " threads";
      }
    }
  }
}

}  // namespace
