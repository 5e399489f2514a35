// PolarAxes and PolarMap: the strip's radii and angles and every output
// sample's source point, against the formulas written out here, NaN where
// the edge rule gives the fill, whole maps written for any thread count, and
// the options' problems named. (The Python tests check them against OpenCV's
// remap; these also run under the sanitizers.)
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <numbers>
#include <string>
#include <vector>

#include "convert/warp/axes.h"
#include "convert/warp/warp.h"

namespace {

using warp::Direction;
using warp::WarpOptions;

// Checks the sampling geometry of the polar warp without any pixels. PolarAxes is asked for radii
// and angles, PolarMap for a source point per output sample, and each result is compared with a
// formula evaluated in the test. Both return an empty string on success and a reason otherwise, so
// the calls are asserted before their output is read.
constexpr double kPi = std::numbers::pi;

// Sets only the direction and the strip's size; the tests add what they need and leave the rest at
// its defaults.
WarpOptions Unrolling(int width, int height) {
  WarpOptions o;
  o.direction = Direction::PolarToRect;
  o.outWidth = width;
  o.outHeight = height;
  return o;
}

TEST(PolarAxesTest, RadiiAndAnglesAreTheFormulas) {
  WarpOptions o = Unrolling(12, 5);
  o.hasRadius = true;
  o.radius = 40;
  o.innerRadius = 4;
  o.startAngle = -30;
  std::vector<double> radii, angles;
  ASSERT_EQ(warp::PolarAxes(o, 100, 90, radii, angles), "");
  ASSERT_EQ(radii.size(), 5u);
  ASSERT_EQ(angles.size(), 12u);
  // Samples sit at the middle of their rows: radii 4 to 40 in 5 rows put row 0 at 4 + 36 * 0.1 =
  // 7.6.
  for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(radii[i], 4 + 36 * (i + 0.5) / 5) << i;
  for (int j = 0; j < 12; ++j) EXPECT_DOUBLE_EQ(angles[j], -30 + 360 * (j + 0.5) / 12) << j;
  o.log = true;
  ASSERT_EQ(warp::PolarAxes(o, 100, 90, radii, angles), "");
  // Log spacing multiplies by the same factor per row. The outer radius is 10 times the inner, so
  // row 2 lies at 4 * 10^0.5, about 12.65.
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(radii[i], 4 * std::pow(10.0, (i + 0.5) / 5), 1e-12) << i;
}

TEST(PolarAxesTest, WrappingTheStripIsTheInput) {
  WarpOptions o;
  o.direction = Direction::RectToPolar;
  o.zoom = 1;  // R = B
  std::vector<double> radii, angles;
  ASSERT_EQ(warp::PolarAxes(o, 30, 8, radii, angles), "");
  // No output size is set, so the counts come from the 30 by 8 input.
  ASSERT_EQ(radii.size(), 8u);
  ASSERT_EQ(angles.size(), 30u);
  EXPECT_DOUBLE_EQ(radii.back(), 8 * 7.5 / 8);
}

TEST(PolarMapTest, UnrollingReadsThePointsOfTheFormulasAndNanOutsideThePicture) {
  WarpOptions o = Unrolling(64, 16);
  o.hasCentre = true;
  o.centreX = 20.25;
  o.centreY = 30.5;
  o.hasRadius = true;
  o.radius = 28;
  o.clockwise = true;
  o.startAngle = 10;
  std::vector<float> x(64 * 16), y(64 * 16);
  ASSERT_EQ(warp::PolarMap(o, 50, 60, x.data(), y.data(), 3), "");
  int outside = 0;
  for (int i = 0; i < 16; ++i) {
    const double rho = 28 * (i + 0.5) / 16;
    for (int j = 0; j < 64; ++j) {
      const double theta = (10 + 360 * (j + 0.5) / 64) * kPi / 180;
      // Angle 0 points up and y grows downward, hence the minus before the cosine.
      const double px = 20.25 + rho * std::sin(theta), py = 30.5 - rho * std::cos(theta);  // clockwise
      const std::size_t k = static_cast<std::size_t>(i) * 64 + j;
      // Here pixel edges lie on whole numbers, so the picture covers 0 up to but not including 50
      // and 60.
      if (px < 0 || px >= 50 || py < 0 || py >= 60) {
        ++outside;
        EXPECT_TRUE(std::isnan(x[k]) && std::isnan(y[k])) << i << "," << j;
        continue;
      }
      // The map counts from pixel centres, half a pixel less: 20.25 here is 19.75 there.
      EXPECT_NEAR(x[k], px - 0.5, 1e-4) << i << "," << j;
      EXPECT_NEAR(y[k], py - 0.5, 1e-4) << i << "," << j;
    }
  }
  // Makes sure the NaN branch ran: the centre at 20.25 with radius 28 reaches x = -7.75.
  EXPECT_GT(outside, 20);  // the disc reaches past the left side
}

TEST(PolarMapTest, WrappingReadsTheStripsColumnAndRowAndNanOutsideTheRing) {
  WarpOptions o;
  o.direction = Direction::RectToPolar;
  o.outWidth = 41;
  o.outHeight = 37;
  o.innerRadius = 3;
  const int a = 90, b = 16;  // R = B / 2 = 8
  std::vector<float> x(41 * 37), y(41 * 37);
  ASSERT_EQ(warp::PolarMap(o, a, b, x.data(), y.data(), 1), "");
  int inside = 0;
  for (int row = 0; row < 37; ++row) {
    for (int col = 0; col < 41; ++col) {
      const double dx = col + 0.5 - 20.5, dy = row + 0.5 - 18.5;
      const double rho = std::hypot(dx, dy);
      const std::size_t k = static_cast<std::size_t>(row) * 41 + col;
      if (rho > 8 || rho < 3) {
        EXPECT_TRUE(std::isnan(x[k]) && std::isnan(y[k])) << row << "," << col;
        continue;
      }
      ++inside;
      // Both signs are flipped so that 0 is straight up and the angle grows to the left. A point
      // directly left gives pi / 2, and with 90 columns u = 22.5 - 0.5 = 22.
      double theta = std::atan2(-dx, -dy);
      if (theta < 0) theta += 2 * kPi;
      double u = a * theta / (2 * kPi) - 0.5;
      // A tiny negative angle plus a full turn can round to exactly 2 pi, which belongs to the
      // seam at -0.5.
      if (u >= a - 0.5) u -= a;
      // Columns are compared around the turn, so -0.5 and 89.5 count as the same place.
      EXPECT_NEAR(std::remainder(x[k] - u, a), 0.0, 1e-4) << row << "," << col;
      // The ring's width of 5 spans all 16 rows: rho 5.5 gives 16 * 2.5 / 5 - 0.5 = 7.5.
      EXPECT_NEAR(y[k], b * (rho - 3) / 5 - 0.5, 1e-4) << row << "," << col;
    }
  }
  EXPECT_GT(inside, 100);
}

TEST(PolarMapTest, TheThreadCountChangesNoValue) {
  const WarpOptions o = Unrolling(700, 300);
  std::vector<float> x1(700 * 300), y1(700 * 300), x8(700 * 300), y8(700 * 300);
  ASSERT_EQ(warp::PolarMap(o, 640, 480, x1.data(), y1.data(), 1), "");
  ASSERT_EQ(warp::PolarMap(o, 640, 480, x8.data(), y8.data(), 8), "");
  // NaN never equals itself, so this also requires every point to lie inside the picture.
  EXPECT_EQ(x1, x8);
  EXPECT_EQ(y1, y8);
}

TEST(PolarMapTest, OptionsThatDoNotCheckAreRefusedWithTheirReason) {
  WarpOptions o = Unrolling(10, 10);
  o.innerRadius = 12;  // past the default R = H / 2 = 10
  std::vector<float> x(100), y(100);
  const std::string why = warp::PolarMap(o, 20, 20, x.data(), y.data());
  EXPECT_NE(why.find("inner radius 12"), std::string::npos) << why;
  std::vector<double> radii, angles;
  // Both entry points must refuse with the same words, and the refused call must leave the vectors
  // empty.
  EXPECT_EQ(warp::PolarAxes(o, 20, 20, radii, angles), why);
  EXPECT_TRUE(radii.empty() && angles.empty());
}

}  // namespace
