// The exact engine against its reference copy (reference_exact.cpp): every
// size up to 64 x 64 and a few large odd and even ones, both directions, with
// and without zoom, every filter, on a picture whose every pixel differs and
// on random ones, byte for byte, whichever path the rect-to-polar call takes
// (computed directly, making its kept map, reading it).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "convert/dispatch.h"
#include "convert/filters.h"
#include "convert/polar_to_rect.h"
#include "convert/rect_to_polar.h"
#include "image/dib.h"
#include "reference_exact.h"

namespace {

// Pixel (x, y) holds y * width + x spread over its three bytes.
Bitmap Coded(int width, int height) {
  Bitmap b = CreateDib24(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint32_t n = static_cast<std::uint32_t>(y) * width + x + 1;
      SetPixel(*b, x, y, n & 0xFFFFFFu);
    }
  }
  return b;
}

Bitmap Random(int width, int height, std::uint32_t seed) {
  Bitmap b = CreateDib24(width, height);
  std::mt19937 random(seed);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) SetPixel(*b, x, y, random() & 0xFFFFFFu);
  }
  return b;
}

// The first differing pixel, or "" when the pictures are equal byte for byte
// (row padding included).
std::string Difference(const Surface& got, const Surface& want) {
  for (int y = 0; y < want.height; ++y) {
    if (std::memcmp(got.Row(y), want.Row(y), want.stride) != 0) {
      for (int x = 0; x < want.width; ++x) {
        if (GetPixel(got, x, want.height - 1 - y) != GetPixel(want, x, want.height - 1 - y)) {
          return "pixel (" + std::to_string(x) + ", " + std::to_string(want.height - 1 - y) + ")";
        }
      }
      return "row padding " + std::to_string(y);
    }
  }
  return "";
}

Bitmap Reference(const Surface& source, Conversion conversion, int zoom, Filter filter) {
  Bitmap out = CreateDib24(source.width, source.height);
  if (conversion == Conversion::RectToPolar) reference_exact::RectToPolar(source, *out, zoom);
  if (conversion == Conversion::PolarToRect) reference_exact::PolarToRect(source, *out);
  if (filter != Filter::None) reference_exact::Filter(*out, filter == Filter::Box ? 1 : 2);
  return out;
}

const char* Name(Conversion c) { return c == Conversion::RectToPolar ? "rect-to-polar" : "polar-to-rect"; }
const char* Name(Filter f) { return f == Filter::None ? "none" : (f == Filter::Box ? "box" : "bilinear"); }

// Every option set on one picture. A rect-to-polar option set is converted
// three times from a forgotten cache: computed directly, then making the
// kept map, then reading it.
void ExpectEqualEverywhere(const Surface& source, const std::string& picture) {
  const struct {
    Conversion conversion;
    int zoom;
  } mappings[] = {{Conversion::RectToPolar, 0}, {Conversion::RectToPolar, 1}, {Conversion::PolarToRect, 0}};
  for (const auto& m : mappings) {
    for (Filter filter : {Filter::None, Filter::Box, Filter::Bilinear}) {
      const Bitmap want = Reference(source, m.conversion, m.zoom, filter);
      ClearPolarMapCache();
      const int calls = m.conversion == Conversion::RectToPolar ? 3 : 1;
      for (int call = 0; call < calls; ++call) {
        Bitmap got = CreateDib24(source.width, source.height);
        ConvertPicture(ConvertOptions{m.zoom, filter, m.conversion}, &source, got.get());
        const std::string diff = Difference(*got, *want);
        ASSERT_EQ(diff, "") << picture << " " << source.width << " x " << source.height << " " << Name(m.conversion)
                            << " zoom " << m.zoom << " filter " << Name(filter) << " call " << call + 1;
      }
    }
  }
}

class EverySmallSize : public testing::TestWithParam<int> {};

TEST_P(EverySmallSize, EqualsTheReference) {
  const int width = GetParam();
  for (int height = 1; height <= 64; ++height) {
    ExpectEqualEverywhere(*Coded(width, height), "coded");
    ExpectEqualEverywhere(*Random(width, height, static_cast<std::uint32_t>(width * 100 + height)), "random");
  }
}

INSTANTIATE_TEST_SUITE_P(Widths, EverySmallSize, testing::Range(1, 65));

struct Size {
  int width, height;
};

class LargeSize : public testing::TestWithParam<Size> {};

TEST_P(LargeSize, EqualsTheReference) {
  const Size s = GetParam();
  ExpectEqualEverywhere(*Coded(s.width, s.height), "coded");
  ExpectEqualEverywhere(*Random(s.width, s.height, 7), "random");
}

// The thread count moves no byte, whichever path the call takes.
TEST_P(LargeSize, EqualsTheReferenceOnAnyThreadCount) {
  const Size s = GetParam();
  const Bitmap source = Random(s.width, s.height, 11);
  for (int zoom : {0, 1}) {
    const Bitmap want = Reference(*source, Conversion::RectToPolar, zoom, Filter::None);
    for (int threads : {1, 2, 3, 7}) {
      ClearPolarMapCache();
      for (int call = 0; call < 3; ++call) {
        Bitmap got = CreateDib24(s.width, s.height);
        RectToPolar(source.get(), got.get(), zoom, threads);
        ASSERT_EQ(Difference(*got, *want), "") << "zoom " << zoom << " threads " << threads << " call " << call + 1;
      }
    }
  }
  const Bitmap want = Reference(*source, Conversion::PolarToRect, 0, Filter::None);
  for (int threads : {1, 2, 3, 7}) {
    Bitmap got = CreateDib24(s.width, s.height);
    PolarToRect(source.get(), got.get(), threads);
    ASSERT_EQ(Difference(*got, *want), "") << "polar-to-rect threads " << threads;
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, LargeSize,
                         testing::Values(Size{1001, 777}, Size{1024, 768}, Size{4097, 3}, Size{3, 4097},
                                         Size{1000, 1}, Size{1, 1000}, Size{777, 1001}, Size{2048, 2049},
                                         Size{65, 4000}, Size{1536, 1024}));

}  // namespace
