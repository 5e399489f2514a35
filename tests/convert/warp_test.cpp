// The general polar warp, checked by properties: constant pictures, pictures
// built from their own coordinates, round trips of smooth pictures, and how
// each control moves the strip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "convert/warp/geometry.h"
#include "convert/warp/warp.h"
#include "image/dib.h"
#include "support/pictures.h"

namespace {

using warp::Direction;
using warp::Sampler;
using warp::WarpOptions;

constexpr double kPi = std::numbers::pi;
// The suites that take a sampler parameter run over this array, and the reserve counts of 8 and 16
// below rely on its four entries. Adding a sampler means raising those counts and adding a name in
// SamplerName.
constexpr Sampler kSamplers[] = {Sampler::Nearest, Sampler::Linear, Sampler::Cubic, Sampler::Best};

// The result becomes part of a generated test name, and gtest accepts only letters, digits and
// underscores there. A sampler without a case would therefore yield "?", which gtest rejects as a
// name.
const char* SamplerName(Sampler s) {
  switch (s) {
    case Sampler::Nearest: return "Nearest";
    case Sampler::Linear: return "Linear";
    case Sampler::Cubic: return "Cubic";
    case Sampler::Best: return "Best";
  }
  return "?";
}

// A picture whose B, G, R at pixel (x, y) are f(x, y, channel), rounded.
Bitmap Picture(int w, int h, const std::function<double(double, double, int)>& f) {
  Bitmap b = CreateDib24(w, h);
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = b->PictureRow(y);
    for (int x = 0; x < w; ++x) {
      // Rounding comes before clamping, and the bounds are long because std::lround returns long.
      // A value such as 255.4 becomes 255 and -3.0 becomes 0, so the narrowing cast cannot wrap
      // around.
      for (int c = 0; c < 3; ++c) row[3 * x + c] = static_cast<std::uint8_t>(std::clamp(std::lround(f(x, y, c)), 0L, 255L));
    }
  }
  return b;
}

// Low-frequency sinusoids, a different mix per channel.
Bitmap Smooth(int w, int h) {
  // The amplitudes add up to 110, so values stay between 18 and 238 and clamping never puts a kink
  // in the picture. The shortest period is 2 * pi * 11, about 69 pixels, which is coarse enough to
  // survive resampling in the round trips.
  return Picture(w, h, [](double x, double y, int c) {
    return 128 + 50 * std::sin(x / 11.0 + c) + 40 * std::cos(y / 13.0 - 0.7 * c) + 20 * std::sin((x + y) / 17.0);
  });
}

// Does no bounds check, so x and y must lie inside the surface. Channels are 0 for blue, 1 for
// green and 2 for red.
int At(const Surface& s, int x, int y, int c) { return s.PictureRow(y)[3 * x + c]; }

// Asks the library for the output size and allocates exactly that, since WarpInto refuses an
// output of another size. A refusal is recorded as a test failure with the reason from
// CheckWarpOptions, but the bitmap is still returned, because a gtest ASSERT cannot be used in a
// function that returns a value.
Bitmap Warp(const WarpOptions& o, const Surface& in, int threads = 0) {
  int w = 0, h = 0;
  warp::WarpOutputSize(o, in.width, in.height, w, h);
  Bitmap out = CreateDib24(w, h);
  EXPECT_TRUE(warp::WarpInto(o, &in, out.get(), threads)) << warp::CheckWarpOptions(o, in.width, in.height);
  return out;
}

WarpOptions Unroll(Sampler s = Sampler::Best) {
  WarpOptions o;
  o.direction = Direction::PolarToRect;
  o.sampler = s;
  return o;
}

WarpOptions Wrap(Sampler s = Sampler::Best) {
  WarpOptions o;
  o.direction = Direction::RectToPolar;
  o.sampler = s;
  return o;
}

// The options that wrap a strip unrolled with `o` from a w x h picture back
// onto that picture's size and place.
WarpOptions Back(WarpOptions o, int w, int h) {
  // The geometry must be resolved before the direction changes, because the default radius depends
  // on it. A 300x240 picture unrolled to 200 rows has an outer radius of 120, while wrapping those
  // 200 rows would default to 100 and shrink the disc. The centre needs no such care: if unset, it
  // falls in the middle of the w x h picture both ways.
  const warp::Geometry g = warp::ResolveGeometry(o, w, h);
  o.direction = Direction::RectToPolar;
  o.outWidth = w;
  o.outHeight = h;
  o.hasRadius = true;
  o.radius = g.outer;
  return o;
}

// Largest difference of any channel over the disc pixels whose centre lies
// at a radius in [r0, r1] from (cx, cy).
int MaxErrorInAnnulus(const Surface& a, const Surface& b, double cx, double cy, double r0, double r1) {
  // Only the size of `a` is used, so both surfaces must have the same dimensions. If no pixel
  // centre falls in the annulus the result is 0, which a caller would read as a perfect match.
  int worst = 0;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      const double r = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      if (r < r0 || r > r1) continue;
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(At(a, x, y, c) - At(b, x, y, c)));
    }
  }
  return worst;
}

int MaxDifference(const Surface& a, const Surface& b) {
  // These checks do not stop the function, and the loop below runs over the size of `a`, so
  // callers must pass surfaces of equal size.
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  int worst = 0;
  for (int y = 0; y < a.height; ++y) {
    // Compares just the 3 * width picture bytes of a row, so padding at the end of a row does not
    // count as a difference.
    for (int k = 0; k < 3 * a.width; ++k) worst = std::max(worst, std::abs(a.PictureRow(y)[k] - b.PictureRow(y)[k]));
  }
  return worst;
}

class WarpTest : public testing::Test {
 protected:
  // The map cache is shared by the whole process. Clearing it before each test lets the tests that
  // read MadeMapCount and KeptMapCount count from zero, whatever ran before them.
  void SetUp() override { warp::ClearWarpMapCache(); }
};

// ---- One colour in, the same colour out ---------------------------------------

struct ConstantCase {
  // Points into a static vector of strings filled by ConstantCases, so it stays valid until the
  // tests have run.
  const char* name;
  Sampler sampler;
  Direction direction;
};

class WarpConstant : public testing::TestWithParam<ConstantCase> {};

TEST_P(WarpConstant, KeepsTheColourInsideAndBlackOutside) {
  const ConstantCase& c = GetParam();
  const int w = 90, h = 64;
  // Three different values, so that swapped channels would show up as well as a wrong brightness.
  Bitmap in = Picture(w, h, [](double, double, int ch) { return ch == 0 ? 40 : ch == 1 ? 170 : 230; });
  WarpOptions o = c.direction == Direction::PolarToRect ? Unroll(c.sampler) : Wrap(c.sampler);
  Bitmap out = Warp(o, *in);
  for (int y = 0; y < out->height; ++y) {
    for (int x = 0; x < out->width; ++x) {
      bool inside = true;  // every strip sample of a disc of radius H / 2 lies in the picture
      // The default disc has radius h / 2 = 32 around (45, 32). Squared distances from that centre
      // to pixel centres are whole numbers plus a half, so none equals 32 * 32 = 1024 and no pixel
      // lies exactly on the rim.
      if (c.direction == Direction::RectToPolar) inside = std::hypot(x + 0.5 - w / 2.0, y + 0.5 - h / 2.0) <= h / 2.0;
      const int b = At(*out, x, y, 0), g = At(*out, x, y, 1), r = At(*out, x, y, 2);
      if (inside) {
        // The match is exact, even for pixels at the rim. A kernel whose weights did not sum to
        // one, or that mixed in black from beyond the strip's last row, would change the value.
        ASSERT_EQ(b, 40) << x << ", " << y;
        ASSERT_EQ(g, 170) << x << ", " << y;
        ASSERT_EQ(r, 230) << x << ", " << y;
      } else {
        ASSERT_EQ(b + g + r, 0) << x << ", " << y;
      }
    }
  }
}

std::vector<ConstantCase> ConstantCases() {
  std::vector<ConstantCase> cases;
  // The cases keep c_str() pointers into these strings, so the strings must outlive this function
  // and must not move.
  static std::vector<std::string> names;
  // Four samplers times two directions give 8 names. Without enough capacity a later push_back
  // would reallocate, and the characters of short strings, which are stored inside the string
  // objects, would move away from the pointers already handed out.
  names.reserve(8);
  for (Sampler s : kSamplers) {
    for (Direction d : {Direction::PolarToRect, Direction::RectToPolar}) {
      names.push_back(std::string(SamplerName(s)) + (d == Direction::PolarToRect ? "Unroll" : "Wrap"));
      cases.push_back({names.back().c_str(), s, d});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EverySampler, WarpConstant, testing::ValuesIn(ConstantCases()),
                         [](const testing::TestParamInfo<ConstantCase>& i) { return std::string(i.param.name); });

// ---- Pictures built from their own coordinates --------------------------------

// Unrolling a picture whose blue is its column index and green its row index:
// each strip sample reads back the sample-centred position of its point.
struct UnrollPositionCase {
  const char* name;
  Sampler sampler;
  // The test overwrites the direction and sampler in here, so a case only sets the geometry
  // controls.
  WarpOptions options;
};

class WarpUnrollPositions : public testing::TestWithParam<UnrollPositionCase> {};

TEST_P(WarpUnrollPositions, ReadTheFormulasPoint) {
  const UnrollPositionCase& c = GetParam();
  // Both sides stay below 256, so each column or row index fits in one byte without clamping.
  const int w = 240, h = 200;
  // Blue and green are linear ramps. Interpolating a ramp gives back the position itself, so an
  // output byte can be compared directly with the coordinate that was sampled.
  Bitmap in = Picture(w, h, [](double x, double y, int ch) { return ch == 0 ? x : ch == 1 ? y : 0; });
  WarpOptions o = c.options;
  o.direction = Direction::PolarToRect;
  o.sampler = c.sampler;
  Bitmap out = Warp(o, *in);
  // The geometry is worked out here from the options instead of through ResolveGeometry, so an
  // error in the library's own geometry cannot cancel out.
  const double cx = o.hasCentre ? o.centreX : w / 2.0, cy = o.hasCentre ? o.centreY : h / 2.0;
  const double R = o.hasRadius ? o.radius : h / 2.0, r0 = o.innerRadius;
  const double side = o.clockwise ? -1 : 1;
  const int A = out->width, B = out->height;
  int checked = 0;
  for (int i = 0; i < B; ++i) {
    const double t = (i + 0.5) / B;
    // Rows sample at their centres. With log spacing equal steps in t multiply the radius: for r0
    // = 4, R = 100 and 77 rows, row 38 has t = 0.5 and a radius of 4 * sqrt(25) = 20, where linear
    // spacing would give 52.
    const double rho = o.log ? r0 * std::pow(R / r0, t) : r0 + (R - r0) * t;
    for (int j = 0; j < A; ++j) {
      const double theta = o.startAngle * kPi / 180 + 2 * kPi * (j + 0.5) / A;
      // An angle of 0 points straight up and, unless clockwise, grows towards the left. The final
      // 0.5 turns a continuous position into a pixel index, as pixel k has its centre at k + 0.5.
      const double px = cx - side * rho * std::sin(theta) - 0.5, py = cy - rho * std::cos(theta) - 0.5;
      // Kernels wholly inside; the best sampler's low-pass along the radius
      // reaches up to 3 row spacings further where rows are over a pixel apart.
      const double spacing = o.log ? rho * std::log(R / r0) / B : (R - r0) / B;
      const double m = 3 + (c.sampler == Sampler::Best && spacing > 1 ? 3 * spacing : 0);
      if (px < m || py < m || px > w - 1 - m || py > h - 1 - m) continue;
      // Storing a position in a byte costs up to 0.5, and so does picking the nearest pixel. The
      // small excess covers floating point error for Nearest and the interpolation error of the
      // other samplers.
      const double tolerance = c.sampler == Sampler::Nearest ? 0.5001 : 0.51;
      ASSERT_NEAR(At(*out, j, i, 0), px, tolerance) << "sample " << j << ", " << i;
      ASSERT_NEAR(At(*out, j, i, 1), py, tolerance) << "sample " << j << ", " << i;
      ++checked;
    }
  }
  // Keeps the test from passing emptily: if the margin skipped nearly all samples, the assertions
  // above would not have run.
  EXPECT_GT(checked, A * B / 3);
}

// Starts from the default options and lets the callback change a few fields, so that a case can be
// written as one expression inside testing::Values.
WarpOptions With(const std::function<void(WarpOptions&)>& set) {
  WarpOptions o;
  set(o);
  return o;
}

std::vector<UnrollPositionCase> UnrollPositionCases() {
  const std::pair<const char*, WarpOptions> controls[] = {
      {"Defaults", WarpOptions{}},
      {"CentreAndRadius", With([](WarpOptions& o) {
         o.hasCentre = true;
         o.centreX = 101.25;
         o.centreY = 93.5;
         o.hasRadius = true;
         o.radius = 80;
       })},
      {"InnerStartClockwise", With([](WarpOptions& o) {
         o.innerRadius = 20;
         o.startAngle = 33;
         o.clockwise = true;
       })},
      {"LogAndSize", With([](WarpOptions& o) {
         o.innerRadius = 4;
         o.log = true;
         o.outWidth = 331;
         o.outHeight = 77;
       })},
  };
  static std::vector<std::string> names;
  // Four sets of controls times four samplers. As in ConstantCases, the capacity must cover all
  // names, because the cases point into the strings.
  names.reserve(16);
  std::vector<UnrollPositionCase> cases;
  for (const auto& [name, options] : controls) {
    for (Sampler s : kSamplers) {
      names.push_back(std::string(name) + SamplerName(s));
      cases.push_back({names.back().c_str(), s, options});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Controls, WarpUnrollPositions, testing::ValuesIn(UnrollPositionCases()),
                         [](const testing::TestParamInfo<UnrollPositionCase>& i) { return std::string(i.param.name); });

// Wrapping a strip whose blue is its column and green its row, with the
// nearest sampler: each disc pixel names the strip sample nearest its (u, v).
struct WrapPositionCase {
  const char* name;
  // Direction and sampler are overwritten by the test. The controls here decide both the size of
  // the output and where the disc lies in it.
  WarpOptions options;
};

class WarpWrapPositions : public testing::TestWithParam<WrapPositionCase> {};

TEST_P(WarpWrapPositions, ReadTheFormulasSample) {
  const WrapPositionCase& c = GetParam();
  const int A = 200, B = 120;
  // Red is 255 throughout, so it marks the pixels that were filled from the strip, even where blue
  // and green are both 0. With 200 columns and 120 rows the indices fit in a byte.
  Bitmap strip = Picture(A, B, [](double x, double y, int ch) { return ch == 0 ? x : ch == 1 ? y : 255; });
  WarpOptions o = c.options;
  o.direction = Direction::RectToPolar;
  o.sampler = Sampler::Nearest;
  Bitmap out = Warp(o, *strip);
  const int w = out->width, h = out->height;
  const double cx = o.hasCentre ? o.centreX : w / 2.0, cy = o.hasCentre ? o.centreY : h / 2.0;
  // A zoom of 1 raises the default radius from 60 to 120. The furthest pixel centre of the 200x120
  // output is about 116 from the middle, so that case fills the whole picture and has no black
  // corners.
  const double R = o.hasRadius ? o.radius : (o.zoom == 1 ? B : B / 2.0), r0 = o.innerRadius;
  // The sign is the opposite of the one in the unrolling test because here it multiplies dx inside
  // atan2 instead of being subtracted from the centre. Both describe the same turn.
  const double side = o.clockwise ? 1 : -1;
  int checked = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const double dx = x + 0.5 - cx, dy = y + 0.5 - cy, rho = std::hypot(dx, dy);
      // The annulus includes both of its edges. Everything beyond them must be black, including
      // the hole inside the inner radius.
      if (rho > R || rho < r0) {
        ASSERT_EQ(At(*out, x, y, 2), 0) << x << ", " << y;
        continue;
      }
      ASSERT_EQ(At(*out, x, y, 2), 255) << x << ", " << y;
      double phi = std::atan2(side * dx, -dy) - o.startAngle * kPi / 180;
      // Brings the angle into one turn starting at 0. An angle of -pi / 2 is -0.25 turns, whose
      // floor is -1, so a full turn is added and it becomes 3 * pi / 2.
      phi -= 2 * kPi * std::floor(phi / (2 * kPi));
      // Column j covers angles from j to j + 1 steps and has its centre at j + 0.5, hence the 0.5
      // taken off. In a strip of 200 columns half a turn gives u = 99.5, a tie between two
      // columns, which the test below skips.
      const double u = A * phi / (2 * kPi) - 0.5;
      const double v = o.log ? B * std::log(rho / r0) / std::log(R / r0) - 0.5 : B * (rho - r0) / (R - r0) - 0.5;
      // Away from ties, the seam and the first and last rows.
      if (std::abs(u - std::round(u)) > 0.49 || std::abs(v - std::round(v)) > 0.49 || u < 0 || u > A - 1 || v < 0 ||
          v > B - 1) {
        continue;
      }
      ASSERT_EQ(At(*out, x, y, 0), std::lround(u)) << x << ", " << y;
      ASSERT_EQ(At(*out, x, y, 1), std::lround(v)) << x << ", " << y;
      ++checked;
    }
  }
  // Guards against the skips above leaving almost nothing to compare.
  EXPECT_GT(checked, 1000);
}

INSTANTIATE_TEST_SUITE_P(
    Controls, WarpWrapPositions,
    testing::Values(WrapPositionCase{"Defaults", WarpOptions{}},
                    WrapPositionCase{"Zoom", With([](WarpOptions& o) { o.zoom = 1; })},
                    WrapPositionCase{"SizeCentreRadius", With([](WarpOptions& o) {
                                       o.outWidth = 180;
                                       o.outHeight = 150;
                                       o.hasCentre = true;
                                       o.centreX = 70.3;
                                       o.centreY = 80;
                                       o.hasRadius = true;
                                       o.radius = 66;
                                     })},
                    WrapPositionCase{"InnerLogStartClockwise", With([](WarpOptions& o) {
                                       o.innerRadius = 5;
                                       o.log = true;
                                       o.startAngle = -100;
                                       o.clockwise = true;
                                     })}),
    [](const testing::TestParamInfo<WrapPositionCase>& i) { return std::string(i.param.name); });

// ---- Round trips ---------------------------------------------------------------

TEST_F(WarpTest, BestRoundTripOfASmoothPictureIsWithinTwoLevels) {
  const int w = 320, h = 240;
  Bitmap in = Smooth(w, h);
  const WarpOptions o = Unroll();
  Bitmap strip = Warp(o, *in);
  Bitmap back = Warp(Back(o, w, h), *strip);
  // Stops at 114 of the 120 pixels of radius, leaving the outermost ring out of the comparison.
  // There a strip column covers over 2 pixels of arc, still far below the picture's shortest
  // period of about 69 pixels.
  EXPECT_LE(MaxErrorInAnnulus(*in, *back, w / 2.0, h / 2.0, 0, 0.95 * h / 2), 2);
}

// Every control's round trip: unroll, then wrap with the same controls.
struct RoundTripCase {
  const char* name;
  WarpOptions options;
};

class WarpControlRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(WarpControlRoundTrip, ReturnsTheSmoothPictureInsideTheAnnulus) {
  const int w = 300, h = 240;
  Bitmap in = Smooth(w, h);
  // The sampler stays at the default of WarpOptions, as no case sets one. Only the direction is
  // fixed here, and Back turns it round for the second warp.
  WarpOptions o = GetParam().options;
  o.direction = Direction::PolarToRect;
  Bitmap strip = Warp(o, *in);
  Bitmap back = Warp(Back(o, w, h), *strip);
  const warp::Geometry g = warp::ResolveGeometry(o, w, h);
  // The annulus comes from the resolved geometry, so it follows each case's centre and radii.
  // Unlike the default round trip above, it is compared right up to both edges.
  EXPECT_LE(MaxErrorInAnnulus(*in, *back, g.cx, g.cy, g.inner, g.outer), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Controls, WarpControlRoundTrip,
    testing::Values(RoundTripCase{"Size", With([](WarpOptions& o) {
                                    // The rim is 2 * pi * 120, about 754 pixels long, so this
                                    // gives one column per pixel of arc there. The 200 rows are
                                    // fewer than the output's 240, so the wrap depends on the
                                    // radius that Back passes on.
                                    o.outWidth = 754;
                                    o.outHeight = 200;
                                  })},
                    RoundTripCase{"Centre", With([](WarpOptions& o) {
                                    o.hasCentre = true;
                                    o.centreX = 140.5;
                                    o.centreY = 130.25;
                                    o.hasRadius = true;
                                    o.radius = 100;
                                  })},
                    RoundTripCase{"Radius", With([](WarpOptions& o) {
                                    o.hasRadius = true;
                                    o.radius = 90;
                                  })},
                    RoundTripCase{"InnerRadius", With([](WarpOptions& o) { o.innerRadius = 30; })},
                    RoundTripCase{"StartAngle", With([](WarpOptions& o) { o.startAngle = 123.4; })},
                    RoundTripCase{"Clockwise", With([](WarpOptions& o) { o.clockwise = true; })},
                    RoundTripCase{"Log", With([](WarpOptions& o) {
                                    o.log = true;
                                    o.innerRadius = 8;
                                  })}),
    [](const testing::TestParamInfo<RoundTripCase>& i) { return std::string(i.param.name); });

// A strip smooth across its left and right edges, wrapped then unrolled: the
// columns beside the seam come back as well as the others.
class WarpSeam : public testing::TestWithParam<Sampler> {};

TEST_P(WarpSeam, NoSeamAfterARoundTrip) {
  const int A = 256, B = 200;
  // 32 whole periods across 256 columns make the pattern continue smoothly from the last column to
  // the first, so a visible seam can only come from the warp. Values stay between 28 and 228 and
  // are not clamped.
  Bitmap strip = Picture(A, B, [&](double x, double y, int c) {
    return 128 + 60 * std::sin(2 * kPi * 32 * (x + 0.5) / A + c) + 40 * std::cos(y / 9.0);
  });
  const WarpOptions wrap = Wrap(GetParam());
  Bitmap disc = Warp(wrap, *strip);
  WarpOptions unroll = Unroll(GetParam());
  unroll.hasRadius = true;
  unroll.radius = B / 2.0;
  Bitmap back = Warp(unroll, *disc);
  std::vector<double> columnError(A, 0.0);
  // Rows closer in have fewer disc pixels around the circle than strip columns and cannot come
  // back intact. The circumference equals 256 at a radius of about 40.7; with 2 pixels of margin
  // and half a pixel per row this gives row 86.
  const int firstRow = static_cast<int>(std::ceil(B * (A / (2 * kPi) + 2) / (B / 2.0)));
  for (int i = firstRow; i < B - 2; ++i) {  // where the disc has a pixel per strip column or more
    for (int j = 0; j < A; ++j) {
      for (int c = 0; c < 3; ++c) columnError[j] += std::abs(At(*strip, j, i, c) - At(*back, j, i, c));
    }
  }
  // Sorts a copy, because columnError must keep its column order for the seam columns looked up
  // below.
  std::vector<double> sorted = columnError;
  std::sort(sorted.begin(), sorted.end());
  const double median = sorted[A / 2], worst = sorted[A - 1];
  for (int j : {0, 1, A - 2, A - 1}) {
    EXPECT_LE(columnError[j], std::max(2.0 * median, worst)) << "column " << j;
    // The second term allows one level of extra error per channel and row: 3 * (198 - 86) = 336.
    // It keeps the limit from becoming too tight when the median error is close to zero.
    EXPECT_LE(columnError[j], 1.5 * median + 3 * (B - 2 - firstRow)) << "column " << j;
  }
  // The disc wrapped from the strip turned half a turn, with the start angle
  // turned back, puts the seam straight down instead of straight up: the line
  // straight up differs between the two no more than the disc beside both lines.
  Bitmap turned = Picture(A, B, [&](double x, double y, int c) { return At(*strip, (static_cast<int>(x) + A / 2) % A, static_cast<int>(y), c); });
  WarpOptions half = wrap;
  half.startAngle = 180;
  Bitmap other = Warp(half, *turned);
  int nearLine = 0, elsewhere = 0;
  for (int y = 0; y < B; ++y) {
    for (int x = 0; x < A; ++x) {
      for (int c = 0; c < 3; ++c) {
        const int d = std::abs(At(*disc, x, y, c) - At(*other, x, y, c));
        // Splits off the six columns 125 to 130 around the vertical centre line. Their upper half
        // counts as near the line; their lower half, which the seam of the other disc runs
        // through, goes into neither maximum.
        if (std::abs(x + 0.5 - A / 2.0) >= 3) {
          elsewhere = std::max(elsewhere, d);
        } else if (y < B / 2) {
          nearLine = std::max(nearLine, d);
        }
      }
    }
  }
  // The floor of 1 accepts a rounding difference on the line when the rest of the two discs agrees
  // exactly.
  EXPECT_LE(nearLine, std::max(elsewhere, 1));
}

INSTANTIATE_TEST_SUITE_P(EverySampler, WarpSeam, testing::ValuesIn(kSamplers),
                         [](const testing::TestParamInfo<Sampler>& i) { return std::string(SamplerName(i.param)); });

// Where a target sample spans several source samples, the best sampler
// averages over them: detail finer than the target's spacing comes out as
// its mean grey instead of an aliased pattern, which the point-sampling cubic
// shows.
double RmsFromGrey(const Surface& s, const std::function<bool(int, int)>& where) {
  double sum = 0;
  int n = 0;
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) {
      if (!where(x, y)) continue;
      // Reads only green, so the pictures passed in must be grey. The mid level 127.5 is the mean
      // of full black and white stripes: perfect averaging leaves about 0.5 from rounding, an
      // untouched pattern 127.5.
      const double d = At(s, x, y, 1) - 127.5;
      sum += d * d;
      ++n;
    }
  }
  // An empty selection gives 0 instead of dividing by zero. Callers compare with a strict
  // less-than, so two empty selections would fail the test and not pass it.
  return n ? std::sqrt(sum / n) : 0;
}

TEST_F(WarpTest, UnrollingAveragesTheArcWhereAColumnSpansSeveralPixels) {
  // 300 fine spokes (a period of 2.3 to 4 pixels between rho = 110 and 190),
  // unrolled into 200 columns of 3.5 to 6 pixels of arc there.
  Bitmap in = Picture(400, 400, [](double x, double y, int) {
    // A whole number of spokes makes the pattern meet itself where atan2 jumps by a full turn. In
    // 200 columns it has 1.5 periods per column, above the half period per column that sampling
    // can represent.
    return 127.5 + 127.5 * std::cos(300 * std::atan2(x + 0.5 - 200, y + 0.5 - 200));
  });
  WarpOptions o = Unroll(Sampler::Best);
  o.outWidth = 200;
  o.outHeight = 200;
  // The default radius of 200 over 200 rows puts rows one pixel apart, so these rows have radii
  // from 110.5 to 189.5.
  const auto rim = [](int, int i) { return i >= 110 && i < 190; };
  const double best = RmsFromGrey(*Warp(o, *in), rim);
  o.sampler = Sampler::Cubic;
  const double cubic = RmsFromGrey(*Warp(o, *in), rim);
  // The cubic sampler serves as the yardstick: it must show the aliased pattern for the limit to
  // mean anything, and averaging has to remove at least three quarters of it.
  EXPECT_LT(best, 0.25 * cubic) << best << " against " << cubic;
}

TEST_F(WarpTest, WrappingAveragesTheColumnsWhereAPixelSpansSeveral) {
  // Alternate black and white columns, wrapped: inside rho = 20 a disc pixel
  // spans more than four strip columns.
  Bitmap strip = Picture(512, 200, [](double x, double, int) { return (static_cast<int>(x) % 2) * 255; });
  const auto centre = [](int x, int y) {
    // The output has the strip's size, 512x200, so the disc is centred at (256, 100). At a radius
    // of 20 the circle is about 126 pixels long for 512 columns, which is the four columns per
    // pixel at the outer edge of this selection.
    const double r = std::hypot(x + 0.5 - 256, y + 0.5 - 100);
    return r > 3 && r < 20;
  };
  const double best = RmsFromGrey(*Warp(Wrap(Sampler::Best), *strip), centre);
  const double cubic = RmsFromGrey(*Warp(Wrap(Sampler::Cubic), *strip), centre);
  EXPECT_LT(best, 0.25 * cubic) << best << " against " << cubic;
}

// ---- Threads --------------------------------------------------------------------

struct ThreadCase {
  // Points into the static strings of ThreadCases, which must outlive the test registration.
  const char* name;
  Sampler sampler;
  Direction direction;
};

class WarpThreads : public testing::TestWithParam<ThreadCase> {};

TEST_P(WarpThreads, ThreadedEqualsSingleThreadedOnOddSizes) {
  const ThreadCase& c = GetParam();
  Bitmap in = RandomPicture(601, 403, 77);
  WarpOptions o = c.direction == Direction::PolarToRect ? Unroll(c.sampler) : Wrap(c.sampler);
  o.outWidth = 777;
  // 389 rows do not divide evenly by 7 threads, so bands of equal height cannot cover the output.
  o.outHeight = 389;
  o.startAngle = 17;
  Bitmap one = Warp(o, *in, 1);
  // Without this the second call could reuse the map made by the single-threaded one, and making
  // the map with 7 threads would go untested.
  warp::ClearWarpMapCache();
  Bitmap many = Warp(o, *in, 7);
  // The comparison is byte for byte, with no tolerance: the number of threads must not change even
  // the rounding of a sample.
  EXPECT_TRUE(SameBytes(*one, *many));
}

// Strips whose rows lie 3 pixels apart: the best sampler's points along the
// radius are shared by the rows of a band (plain rows and rim rings alike),
// which must not make bands see other sums.
TEST(WarpThreads, BestUnrollingSparseRowsEqualsSingleThreaded) {
  Bitmap in = RandomPicture(601, 403, 78);
  // The radius is 201.5, so 67 rows lie about 3 pixels apart and 41 rows about 4.9. The rim is
  // about 1266 pixels long, so the widths give columns of roughly 1.6, 13 and 0.84 pixels of arc.
  for (const auto& [width, height] : {std::pair{777, 67}, std::pair{97, 67}, std::pair{1501, 41}}) {
    WarpOptions o = Unroll(Sampler::Best);
    o.outWidth = width;
    o.outHeight = height;
    Bitmap one = Warp(o, *in, 1);
    warp::ClearWarpMapCache();
    Bitmap many = Warp(o, *in, 7);
    EXPECT_TRUE(SameBytes(*one, *many)) << width << " x " << height;
  }
}

std::vector<ThreadCase> ThreadCases() {
  static std::vector<std::string> names;
  // One slot per sampler and direction, so that no push_back moves strings that the cases already
  // point to.
  names.reserve(8);
  std::vector<ThreadCase> cases;
  for (Sampler s : kSamplers) {
    for (Direction d : {Direction::PolarToRect, Direction::RectToPolar}) {
      names.push_back(std::string(SamplerName(s)) + (d == Direction::PolarToRect ? "Unroll" : "Wrap"));
      cases.push_back({names.back().c_str(), s, d});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EverySampler, WarpThreads, testing::ValuesIn(ThreadCases()),
                         [](const testing::TestParamInfo<ThreadCase>& i) { return std::string(i.param.name); });

// ---- How each control moves the strip -------------------------------------------

class WarpControls : public testing::TestWithParam<Sampler> {};

TEST_P(WarpControls, StartAngleOfNinetyDegreesRollsByAQuarter) {
  // Divisible by 4, so a quarter turn is exactly 60 columns and both strips sample the same points
  // of the picture.
  const int A = 240;
  Bitmap in = Smooth(200, 160);
  WarpOptions o = Unroll(GetParam());
  o.outWidth = A;
  o.outHeight = 80;
  Bitmap plain = Warp(o, *in);
  o.startAngle = 90;
  Bitmap turned = Warp(o, *in);
  for (int i = 0; i < 80; ++i) {
    for (int j = 0; j < A; ++j) {
      // A column's angle is the start angle plus its share of the turn, so column 0 of the turned
      // strip shows what column 60 of the plain one does. One level of tolerance covers angles
      // that differ in their last bits.
      for (int c = 0; c < 3; ++c) ASSERT_NEAR(At(*turned, j, i, c), At(*plain, (j + A / 4) % A, i, c), 1) << j << ", " << i;
    }
  }
}

TEST_P(WarpControls, ClockwiseMirrorsTheColumns) {
  const int A = 250;
  Bitmap in = Smooth(200, 160);
  WarpOptions o = Unroll(GetParam());
  o.outWidth = A;
  o.outHeight = 80;
  Bitmap plain = Warp(o, *in);
  o.clockwise = true;
  Bitmap mirrored = Warp(o, *in);
  for (int i = 0; i < 80; ++i) {
    for (int j = 0; j < A; ++j) {
      // Column j lies j + 0.5 steps from the start, and so does column A - 1 - j when counted the
      // other way round. The first column therefore pairs with the last, 0 with 249, without an
      // offset of one.
      for (int c = 0; c < 3; ++c) ASSERT_NEAR(At(*mirrored, j, i, c), At(*plain, A - 1 - j, i, c), 1) << j << ", " << i;
    }
  }
}

TEST_P(WarpControls, MovingContentAndCentreTogetherGivesTheSameStrip) {
  Bitmap small = RandomPicture(120, 100, 5);
  // Whole-pixel shifts keep the fractional part of each sample position, so the kernels get the
  // same weights in both pictures. With a fractional shift the strips of a random picture would
  // differ widely.
  const int dx = 37, dy = 21;
  Bitmap moved = Picture(200, 150, [&](double x, double y, int c) {
    const int sx = static_cast<int>(x) - dx, sy = static_cast<int>(y) - dy;
    // Fills the surroundings with black, the same value a warp gives outside a picture, so the two
    // inputs agree beyond the edges of the small one too.
    return sx >= 0 && sy >= 0 && sx < 120 && sy < 100 ? At(*small, sx, sy, c) : 0;
  });
  WarpOptions o = Unroll(GetParam());
  o.hasCentre = true;
  o.centreX = 60.25;
  o.centreY = 50.5;
  o.hasRadius = true;
  o.radius = 45;
  o.outWidth = 300;
  o.outHeight = 90;
  Bitmap a = Warp(o, *small);
  o.centreX += dx;
  o.centreY += dy;
  Bitmap b = Warp(o, *moved);
  EXPECT_LE(MaxDifference(*a, *b), 1);
}

INSTANTIATE_TEST_SUITE_P(EverySampler, WarpControls, testing::ValuesIn(kSamplers),
                         [](const testing::TestParamInfo<Sampler>& i) { return std::string(SamplerName(i.param)); });

// Thin bright rings of known radii: unrolled, each lands on the row the
// formula gives for its radius.
struct RingCase {
  const char* name;
  bool log;
  double inner, outer;
  // Must be in ascending order, because the peaks are found from the top row down and are matched
  // to the radii by index. For log cases they must also form a geometric series.
  std::vector<double> radii;
  int rows;
};

class WarpRings : public testing::TestWithParam<RingCase> {};

TEST_P(WarpRings, LandOnTheFormulasRows) {
  const RingCase& c = GetParam();
  const int w = 420, h = 400;
  // Off the middle (210, 200) of the picture, so a centre that was ignored would smear the rings
  // over several rows. The largest outer radius, 190, still fits inside on all sides.
  const double cx = 205.5, cy = 198.0;
  Bitmap in = Picture(w, h, [&](double x, double y, int) {
    const double r = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
    double v = 0;
    // Each ring is a Gaussian across its radius with a sigma of one pixel and a peak of 250. The
    // radii lie far enough apart for the sum to stay clear of clamping.
    for (double rk : c.radii) v += 250 * std::exp(-(r - rk) * (r - rk) / 2.0);
    return v;
  });
  WarpOptions o = Unroll();
  o.hasCentre = true;
  o.centreX = cx;
  o.centreY = cy;
  o.hasRadius = true;
  o.radius = c.outer;
  o.innerRadius = c.inner;
  o.log = c.log;
  o.outWidth = 720;
  o.outHeight = c.rows;
  Bitmap strip = Warp(o, *in);
  std::vector<double> profile(c.rows, 0.0);
  for (int i = 0; i < c.rows; ++i) {
    // Adding up a whole row cancels most of the pixel rounding, which is what lets the peaks be
    // located to a fraction of a row.
    for (int j = 0; j < 720; ++j) profile[i] += At(*strip, j, i, 1);
  }
  std::vector<double> found;
  for (int i = 1; i + 1 < c.rows; ++i) {
    // Strict on one side only, so two equal neighbouring rows at a peak count once. The threshold
    // is a mean of 60 per column, which keeps ripples in the dark rows from counting as rings.
    if (profile[i] > profile[i - 1] && profile[i] >= profile[i + 1] && profile[i] > 720 * 60) {
      // Peak refined by a parabola through its neighbours.
      const double a = profile[i - 1], b = profile[i], d = profile[i + 1];
      // The vertex of the parabola lies towards the larger neighbour: for 100, 200, 160 the shift
      // is 0.5 * -60 / -140, about 0.21 rows down. The denominator is below zero because b is
      // above a and not below d, so the division is defined.
      found.push_back(i + 0.5 * (a - d) / (a - 2 * b + d));
    }
  }
  // Has to be an ASSERT, since the loop below indexes found by the position in radii.
  ASSERT_EQ(found.size(), c.radii.size());
  std::vector<double> expected;
  for (std::size_t k = 0; k < c.radii.size(); ++k) {
    const double rk = c.radii[k];
    // Inverts the row-to-radius formula. With 80 rows from 25 to 185, a ring of radius 50 belongs
    // at 80 * 25 / 160 - 0.5 = row 12.
    const double row = c.log ? c.rows * std::log(rk / c.inner) / std::log(c.outer / c.inner) - 0.5
                             : c.rows * (rk - c.inner) / (c.outer - c.inner) - 0.5;
    expected.push_back(row);
    EXPECT_NEAR(found[k], row, 0.15) << "ring of radius " << rk;
  }
  if (c.log) {  // geometric radii: equally spaced rows
    // With radii that double each time, rows from 10 to 190 on a log scale put neighbouring rings
    // 200 * ln 2 / ln 19, about 47 rows, apart.
    for (std::size_t k = 2; k < found.size(); ++k) EXPECT_NEAR(found[k] - found[k - 1], found[1] - found[0], 0.3);
  }
}

// LinearFewRows spaces its rows 160 / 80 = 2 pixels apart, wider than a ring's sigma of 1 pixel. A
// sampler that only read the point under each row would misplace peaks there, so the case depends
// on averaging along the radius.
INSTANTIATE_TEST_SUITE_P(
    Radii, WarpRings,
    testing::Values(RingCase{"Linear", false, 40, 190, {60, 97, 131, 170}, 300},
                    RingCase{"LinearFewRows", false, 25, 185, {50, 110, 160}, 80},
                    RingCase{"LogGeometric", true, 10, 190, {15, 30, 60, 120}, 200}),
    [](const testing::TestParamInfo<RingCase>& i) { return std::string(i.param.name); });

// Geometries far from the picture: what lies outside it is black, in both
// directions, and nothing else goes wrong on the way.
struct FarCase {
  const char* name;
  WarpOptions options;
  // The picture is 64x48, so its corners are hypot(32, 24) = 40 from the middle, the value used
  // where the centre keeps its default. A value of -1 makes the test check all rows, as no radius
  // is below it.
  double picturesRadius;  // strip rows beyond this radius from the centre are wholly outside
};

class WarpFarGeometry : public testing::TestWithParam<FarCase> {};

TEST_P(WarpFarGeometry, IsBlackOutsideThePicture) {
  const FarCase& c = GetParam();
  Bitmap in = Picture(64, 48, [](double, double, int) { return 200; });
  WarpOptions o = c.options;
  for (Sampler s : kSamplers) {
    o.sampler = s;
    o.direction = Direction::PolarToRect;
    Bitmap strip = Warp(o, *in);
    const warp::Geometry g = warp::ResolveGeometry(o, 64, 48);
    for (int i = 0; i < strip->height; ++i) {
      // Rows within this radius may hold picture or black depending on the angle, so nothing is
      // asserted about them.
      if (g.RowRadius(i) <= c.picturesRadius) continue;
      for (int j = 0; j < strip->width; ++j) ASSERT_EQ(At(*strip, j, i, 1), 0) << SamplerName(s) << " " << j << ", " << i;
    }
    // Only the width of this result is checked. The point is that wrapping with the same extreme
    // geometry is accepted and finishes.
    Bitmap disc = Warp(Back(o, 64, 48), *strip);
    EXPECT_EQ(disc->width, 64);
  }
}

// In TinyLogInnerRadius and ThinAnnulus the outer radius defaults to 24, below the limit of 40, so
// the check for black skips their rows. What they test is that a log ratio of about 2.4e13 and an
// annulus 0.001 pixels thick get through both directions.
INSTANTIATE_TEST_SUITE_P(
    Controls, WarpFarGeometry,
    testing::Values(FarCase{"CentreFarAway", With([](WarpOptions& o) {
                              o.hasCentre = true;
                              o.centreX = -1e9;
                              o.centreY = 3e12;
                              o.outWidth = 50;
                              o.outHeight = 20;
                            }), -1},
                    FarCase{"HugeRadius", With([](WarpOptions& o) {
                              o.hasRadius = true;
                              o.radius = 1e12;
                              o.outWidth = 40;
                              o.outHeight = 30;
                            }), 40},
                    FarCase{"TinyLogInnerRadius", With([](WarpOptions& o) {
                              o.log = true;
                              o.innerRadius = 1e-12;
                              o.outWidth = 70;
                              o.outHeight = 33;
                            }), 40},
                    FarCase{"ThinAnnulus", With([](WarpOptions& o) {
                              o.innerRadius = 23.999;
                              o.outWidth = 90;
                              o.outHeight = 5;
                            }), 40}),
    [](const testing::TestParamInfo<FarCase>& i) { return std::string(i.param.name); });

// ---- Sizes, the map cache, refusals ---------------------------------------------

struct SizeCase {
  const char* name;
  Direction direction;
  // Both 0 asks for the size of the input. Setting only one of the two is refused, as the
  // HalfASize case of WarpRefusals shows.
  int outWidth, outHeight;
};

class WarpSizes : public testing::TestWithParam<SizeCase> {};

TEST_P(WarpSizes, GivesExactlyThatSize) {
  const SizeCase& c = GetParam();
  Bitmap in = Smooth(131, 97);
  WarpOptions o = c.direction == Direction::PolarToRect ? Unroll() : Wrap();
  o.outWidth = c.outWidth;
  o.outHeight = c.outHeight;
  int w = 0, h = 0;
  warp::WarpOutputSize(o, 131, 97, w, h);
  EXPECT_EQ(w, c.outWidth ? c.outWidth : 131);
  EXPECT_EQ(h, c.outHeight ? c.outHeight : 97);
  Bitmap out = Warp(o, *in);
  EXPECT_EQ(out->width, w);
  EXPECT_EQ(out->height, h);
  // One column too many is enough for a refusal: the output must have exactly the size
  // WarpOutputSize reports, and is neither cropped nor partly filled.
  Bitmap wrong = CreateDib24(w + 1, h);
  EXPECT_FALSE(warp::WarpInto(o, in.get(), wrong.get()));
}

INSTANTIATE_TEST_SUITE_P(Sizes, WarpSizes,
                         testing::Values(SizeCase{"UnrollSame", Direction::PolarToRect, 0, 0},
                                         SizeCase{"UnrollWide", Direction::PolarToRect, 2413, 97},
                                         SizeCase{"UnrollTiny", Direction::PolarToRect, 1, 1},
                                         SizeCase{"WrapSame", Direction::RectToPolar, 0, 0},
                                         SizeCase{"WrapLarger", Direction::RectToPolar, 301, 203},
                                         SizeCase{"WrapOneRow", Direction::RectToPolar, 50, 1}),
                         [](const testing::TestParamInfo<SizeCase>& i) { return std::string(i.param.name); });

TEST_F(WarpTest, UnrollingAPictureIntoAWideStripAndBackKeepsItsSizeAndPlace) {
  const int w = 256, h = 192;
  Bitmap in = Smooth(w, h);
  WarpOptions o = Unroll();
  // The rim is 2 * pi * 96, about 603.2 pixels long, so 604 columns give at least one per pixel of
  // arc.
  o.outWidth = static_cast<int>(std::ceil(2 * kPi * h / 2));
  o.outHeight = h;
  Bitmap strip = Warp(o, *in);
  // Uses plain wrap options instead of Back, so the radius comes from the strip's height, 192 / 2
  // = 96. That equals the unrolling radius only because the strip was given the picture's height.
  WarpOptions back = Wrap();
  back.outWidth = w;
  back.outHeight = h;
  Bitmap out = Warp(back, *strip);  // R = B / 2, centred in the output
  EXPECT_LE(MaxErrorInAnnulus(*in, *out, w / 2.0, h / 2.0, 0, 0.95 * h / 2), 2);
}

TEST_F(WarpTest, ABatchOfSameSizePicturesMakesTheMapOnce) {
  WarpOptions o = Wrap();
  o.startAngle = 10;
  o.innerRadius = 3;
  // The seeds change the pixels but not the size or the options, so the second and third calls
  // must find the map of the first.
  for (std::uint32_t seed = 1; seed <= 3; ++seed) {
    Bitmap in = RandomPicture(150, 90, seed);
    Warp(o, *in);
  }
  EXPECT_EQ(warp::MadeMapCount(), 1u);
  o.startAngle = 11;  // another geometry, another map
  Bitmap in = RandomPicture(150, 90, 9);
  Warp(o, *in);
  EXPECT_EQ(warp::MadeMapCount(), 2u);
  // The new map joins the old one instead of replacing it.
  EXPECT_EQ(warp::KeptMapCount(), 2u);
}

TEST_F(WarpTest, KeepsAFewMapsAndDropsTheLeastRecentlyUsed) {
  Bitmap in = RandomPicture(60, 40, 3);
  WarpOptions o = Wrap(Sampler::Nearest);
  for (int k = 0; k < 7; ++k) {
    o.startAngle = k;
    Warp(o, *in);
  }
  EXPECT_EQ(warp::MadeMapCount(), 7u);
  // Bounds the memory held by the cache without fixing the exact number kept. The checks below
  // then need the latest map to be present and the first to be gone.
  EXPECT_LE(warp::KeptMapCount(), 4u);
  // The order matters: this lookup must be a hit and leave the count at 7, so that the later step
  // to 8 can be put down to the dropped first map alone.
  o.startAngle = 6;  // the latest is still kept
  Warp(o, *in);
  EXPECT_EQ(warp::MadeMapCount(), 7u);
  o.startAngle = 0;  // the first was dropped
  Warp(o, *in);
  EXPECT_EQ(warp::MadeMapCount(), 8u);
}

TEST_F(WarpTest, CallsFromSeveralThreadsAtOnceGiveTheSingleCallsResults) {
  Bitmap in = RandomPicture(210, 150, 8);
  std::vector<WarpOptions> options;
  std::vector<Bitmap> expected;
  for (int k = 0; k < 6; ++k) {  // more geometries than the cache keeps
    WarpOptions o = k % 2 ? Wrap() : Unroll();
    o.startAngle = 10.0 * k;
    options.push_back(o);
    // Computed one after another on a single thread, as the reference for the concurrent calls.
    expected.push_back(Warp(o, *in, 1));
  }
  // Makes the threads start with an empty cache, so they have to make maps while others look them
  // up.
  warp::ClearWarpMapCache();
  // One counter per thread, so the threads write to separate elements and need no lock. They are
  // read only after the joins.
  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 6; ++round) {
        // Each thread goes through all six geometries from a different starting point; thread 3
        // takes 3, 4, 5, 0, 1, 2. Threads therefore tend to ask for different maps at once and
        // push each other's out of the cache.
        const std::size_t k = static_cast<std::size_t>((t + round) % 6);
        Bitmap out = CreateDib24(210, 150);
        if (!warp::WarpInto(options[k], in.get(), out.get(), 2) || !SameBytes(*out, *expected[k])) ++mismatches[t];
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

TEST_F(WarpTest, WarpsASurfaceOntoItself) {
  Bitmap in = Smooth(120, 90);
  const WarpOptions o = Unroll(Sampler::Linear);
  // Must be computed before the call below, which overwrites the input.
  Bitmap expected = Warp(o, *in);
  // Source and target are the same surface, so a warp that wrote rows while still reading from
  // them would pick up pixels it had already replaced.
  ASSERT_TRUE(warp::WarpInto(o, in.get(), in.get()));
  EXPECT_TRUE(SameBytes(*in, *expected));
}

TEST_F(WarpTest, RefusesWhatItCannotWarp) {
  Bitmap in = Smooth(40, 30);
  Bitmap out = CreateDib24(40, 30);
  // Has the right size but 32 bits per pixel, so it is the depth that gets it refused.
  Bitmap deep = CreateSurface(40, 30, 32);
  EXPECT_FALSE(warp::WarpInto(Unroll(), nullptr, out.get()));
  EXPECT_FALSE(warp::WarpInto(Unroll(), in.get(), nullptr));
  EXPECT_FALSE(warp::WarpInto(Unroll(), deep.get(), out.get()));
  WarpOptions bad = Unroll();
  // The outer radius defaults to 30 / 2 = 15, so an inner radius of 20 leaves no annulus.
  bad.innerRadius = 20;
  const std::vector<std::uint8_t> before(out->bits.get(), out->bits.get() + out->ByteSize());
  EXPECT_FALSE(warp::WarpInto(bad, in.get(), out.get()));
  // A refusal must come before anything is written: the caller's output keeps its former bytes.
  EXPECT_TRUE(std::equal(before.begin(), before.end(), out->bits.get()));
}

struct RefusalCase {
  const char* name;
  WarpOptions options;
  int width, height;
  // The complete text expected from CheckWarpOptions; an empty string means that the options are
  // accepted.
  const char* message;
};

class WarpRefusals : public testing::TestWithParam<RefusalCase> {};

TEST_P(WarpRefusals, NameTheControlAndItsValue) {
  const RefusalCase& c = GetParam();
  EXPECT_EQ(warp::CheckWarpOptions(c.options, c.width, c.height), c.message);
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The cases sit at the limits. 20000 * 20000 is 4e8 and 2^15 * 2^14 is 2^29, both above 2^28 =
// 268435456. An inner radius equal to the outer one is refused too. The outer radius in a message
// is the one in effect: 40 by default for a height of 80, and 80 with a zoom of 1.
INSTANTIATE_TEST_SUITE_P(
    Options, WarpRefusals,
    testing::Values(
        RefusalCase{"Accepted", WarpOptions{}, 100, 80, ""},
        RefusalCase{"EmptyInput", WarpOptions{}, 0, 80, "input size 0x80 is empty or above 2^28 pixels"},
        RefusalCase{"HugeInput", WarpOptions{}, 20000, 20000, "input size 20000x20000 is empty or above 2^28 pixels"},
        RefusalCase{"HalfASize", With([](WarpOptions& o) { o.outWidth = 10; }), 100, 80,
                    "size 10x0 must be positive and at most 2^28 pixels"},
        RefusalCase{"NegativeSize", With([](WarpOptions& o) { o.outWidth = -5, o.outHeight = 5; }), 100, 80,
                    "size -5x5 must be positive and at most 2^28 pixels"},
        RefusalCase{"SizeAboveTheCap", With([](WarpOptions& o) { o.outWidth = 1 << 15, o.outHeight = 1 << 14; }), 100,
                    80, "size 32768x16384 must be positive and at most 2^28 pixels"},
        RefusalCase{"CentreNaN", With([](WarpOptions& o) { o.hasCentre = true, o.centreX = kNaN; }), 100, 80,
                    "centre nan,0 is not finite"},
        RefusalCase{"CentreInfinite", With([](WarpOptions& o) { o.hasCentre = true, o.centreY = -kInf; }), 100, 80,
                    "centre 0,-inf is not finite"},
        RefusalCase{"RadiusZero", With([](WarpOptions& o) { o.hasRadius = true; }), 100, 80,
                    "radius 0 must be finite and above 0"},
        RefusalCase{"RadiusInfinite", With([](WarpOptions& o) { o.hasRadius = true, o.radius = kInf; }), 100, 80,
                    "radius inf must be finite and above 0"},
        RefusalCase{"StartAngleNaN", With([](WarpOptions& o) { o.startAngle = kNaN; }), 100, 80,
                    "start angle nan is not finite"},
        RefusalCase{"InnerNegative", With([](WarpOptions& o) { o.innerRadius = -1; }), 100, 80,
                    "inner radius -1 must be finite and at least 0"},
        RefusalCase{"InnerAtTheDefaultOuter", With([](WarpOptions& o) { o.innerRadius = 40; }), 100, 80,
                    "inner radius 40 must be below the outer radius 40"},
        RefusalCase{"InnerAboveTheGivenOuter", With([](WarpOptions& o) { o.hasRadius = true, o.radius = 12.5, o.innerRadius = 13; }),
                    100, 80, "inner radius 13 must be below the outer radius 12.5"},
        RefusalCase{"InnerAboveTheZoomedOuter", With([](WarpOptions& o) { o.zoom = 1, o.innerRadius = 81; }), 100, 80,
                    "inner radius 81 must be below the outer radius 80"},
        RefusalCase{"LogWithoutInner", With([](WarpOptions& o) { o.log = true; }), 100, 80,
                    "log spacing needs an inner radius above 0, not 0"}),
    [](const testing::TestParamInfo<RefusalCase>& i) { return std::string(i.param.name); });

}  // namespace
