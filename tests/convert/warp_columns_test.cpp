// The wrap's strip columns in float, which skip atan2 wherever an estimate
// settles the float, against the columns in double, which always call it:
// every float must be its double rounded (NaN where it is NaN), over every
// disc up to 64 x 64 with several strips and controls, and over large discs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "convert/warp/geometry.h"

namespace {

using warp::Geometry;

// The pixels of g's disc whose float column is not its double column rounded.
std::int64_t Mismatches(const Geometry& g, std::string& first) {
  std::vector<float> f(static_cast<std::size_t>(g.discWidth));
  std::vector<double> d(static_cast<std::size_t>(g.discWidth));
  std::int64_t bad = 0;
  for (int y = 0; y < g.discHeight; ++y) {
    int a = 0, b = 0;
    warp::RowSpan(g, y, a, b);
    warp::WrapColumns(g, y, a, b, f.data());
    warp::WrapColumns(g, y, a, b, d.data());
    for (int x = 0; x < b - a; ++x) {
      const float want = static_cast<float>(d[x]);
      if (want == f[x] || (std::isnan(want) && std::isnan(f[x]))) continue;
      if (bad++ == 0) {
        first = "pixel (" + std::to_string(a + x) + ", " + std::to_string(y) + "): " + std::to_string(f[x]) +
                " for " + std::to_string(want);
      }
    }
  }
  return bad;
}

Geometry Disc(int width, int height, int strip) {
  Geometry g;
  g.direction = warp::Direction::RectToPolar;
  g.discWidth = width;
  g.discHeight = height;
  g.stripWidth = strip;
  g.stripHeight = height;
  g.cx = width / 2.0;
  g.cy = height / 2.0;
  g.outer = std::max(width, height) / 2.0;
  return g;
}

TEST(WrapColumnsTest, FloatsAreTheDoubleColumnsRoundedOnEverySmallDisc) {
  // Start angles that put the seam on a pixel's centre line, near one, and
  // anywhere; one and two turns off in degrees come in as fmod leaves them.
  const double starts[] = {0.0, 90.0, 180.0, -90.0, 33.0, 359.999, -0.001};
  for (int strip : {1, 3, 64, 360, 4001}) {
    for (int w = 1; w <= 64; ++w) {
      for (int h = 1; h <= 64; ++h) {
        Geometry g = Disc(w, h, strip);
        const int k = (w * 7 + h * 3 + strip) % 7;
        g.start = std::fmod(starts[k], 360.0) * (3.14159265358979323846 / 180.0);
        g.clockwise = (w + h) % 2 == 0;
        if (h % 5 == 0) g.inner = 1.5;
        std::string first;
        ASSERT_EQ(Mismatches(g, first), 0) << w << " x " << h << ", strip " << strip << ": " << first;
      }
    }
  }
}

TEST(WrapColumnsTest, FloatsAreTheDoubleColumnsRoundedOnLargeDiscs) {
  struct Case {
    int width, height, strip;
    double cx, cy, start;
    bool clockwise;
  };
  const Case cases[] = {
      {4000, 3000, 4000, 2000, 1500, 0, false},      // the benchmarks' picture
      {3001, 2999, 7919, 1500.5, 1499.5, 0, true},   // odd sizes: a centre on pixel centres
      {2048, 2048, 1 << 20, 1024, 1024, 0, false},   // a strip so wide a float column is coarse
      {1500, 1100, 2000, 333.25, 900.75, 1.0, true},  // off-centre, turned
  };
  for (const Case& c : cases) {
    Geometry g = Disc(c.width, c.height, c.strip);
    g.cx = c.cx;
    g.cy = c.cy;
    g.start = c.start;
    g.clockwise = c.clockwise;
    std::string first;
    EXPECT_EQ(Mismatches(g, first), 0) << c.width << " x " << c.height << ", strip " << c.strip << ": " << first;
  }
}

}  // namespace
