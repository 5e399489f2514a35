// The best sampler's low-pass where the map minifies, as a frequency
// response: rings cos(2 pi f rho) unrolled into a strip whose rows are d > 1
// pixels apart, spokes cos(m theta) unrolled into few columns, and rings in a
// strip of many rows a disc pixel wrapped into a disc. What comes out is
// projected onto the frequency the output can hold (the input's own or its
// alias), so what is kept and what is folded back are both measured.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "convert/warp/samples.h"
#include "convert/warp/warp.h"

namespace {

using warp::Direction;
using warp::Sampler;
using warp::SampleType;
using warp::SampleView;
using warp::WarpOptions;

constexpr double kPi = std::numbers::pi;

// One channel of 8-bit (as B = G = R of three, WarpInto's path) or float
// samples, top row first.
struct Picture {
  SampleType type = SampleType::U8;
  int channels = 3, width = 0, height = 0;
  std::vector<std::uint8_t> bytes;
  Picture(SampleType t, int w, int h)
      : type(t), channels(t == SampleType::U8 ? 3 : 1), width(w), height(h),
        bytes(static_cast<std::size_t>(w) * h * channels * (t == SampleType::U8 ? 1 : 4)) {}
  std::ptrdiff_t RowBytes() const { return static_cast<std::ptrdiff_t>(width) * channels * (type == SampleType::U8 ? 1 : 4); }
  SampleView View() {
    SampleView v;
    v.type = type;
    v.channels = channels;
    v.width = width;
    v.height = height;
    v.data = bytes.data();
    v.rowBytes = RowBytes();
    return v;
  }
  // Values in [0, 1]: 8-bit ones rounded to levels.
  void Set(int x, int y, double v) {
    std::uint8_t* p = bytes.data() + RowBytes() * y;
    if (type == SampleType::U8) {
      const auto b = static_cast<std::uint8_t>(std::clamp(std::lround(255 * v), 0L, 255L));
      for (int c = 0; c < 3; ++c) p[3 * x + c] = b;
    } else {
      const float f = static_cast<float>(v);
      std::memcpy(p + 4 * x, &f, 4);
    }
  }
  double Get(int x, int y) const {
    const std::uint8_t* p = bytes.data() + RowBytes() * y;
    if (type == SampleType::U8) return p[3 * x + 1] / 255.0;
    float f;
    std::memcpy(&f, p + 4 * x, 4);
    return f;
  }
};

Picture Make(SampleType t, int w, int h, const std::function<double(double, double)>& f) {
  Picture p(t, w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) p.Set(x, y, f(x + 0.5, y + 0.5));
  }
  return p;
}

Picture WarpOf(const WarpOptions& o, Picture& in) {
  int w = 0, h = 0;
  warp::WarpOutputSize(o, in.width, in.height, w, h);
  Picture out(in.type, w, h);
  EXPECT_EQ(warp::WarpSamples(o, in.View(), out.View()), "");
  return out;
}

// The amplitude at frequency f (cycles per unit of x) of the least-squares
// fit c + a cos(2 pi f x) + b sin(2 pi f x) to the profile.
double Amplitude(const std::vector<double>& x, const std::vector<double>& v, double f) {
  // Normal equations of the three unknowns.
  double m[3][4] = {};
  for (std::size_t k = 0; k < x.size(); ++k) {
    const double b[3] = {1, std::cos(2 * kPi * f * x[k]), std::sin(2 * kPi * f * x[k])};
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) m[r][c] += b[r] * b[c];
      m[r][3] += b[r] * v[k];
    }
  }
  for (int p = 0; p < 3; ++p) {
    for (int r = 0; r < 3; ++r) {
      if (r == p) continue;
      const double q = m[r][p] / m[p][p];
      for (int c = 0; c < 4; ++c) m[r][c] -= q * m[p][c];
    }
  }
  return std::hypot(m[1][3] / m[1][1], m[2][3] / m[2][2]);
}

// The frequency f (cycles per sample) as sampling at unit spacing shows it.
double Folded(double f) { return std::abs(f - std::round(f)); }

const char* TypeName(SampleType t) { return t == SampleType::U8 ? "U8" : "F32"; }

constexpr double kLevel = 0.5, kSwing = 0.4;

// ---- along the radius, unrolling ------------------------------------------------

struct RingCase {
  SampleType type;
  int rowSpacing;  // d: pixels between strip rows
  int columns;     // many: each sample on its own; few: the ring path
  double ofNyquist;
};

std::string RingName(const testing::TestParamInfo<RingCase>& i) {
  const RingCase& c = i.param;
  return std::string(TypeName(c.type)) + "_d" + std::to_string(c.rowSpacing) + "_" + std::to_string(c.columns) +
         "columns_" + (c.ofNyquist < 1 ? "HalfNyquist" : "OneAndAHalfNyquist");
}

// The least and the most amplitude kept (of the input's) over the strip's
// columns, each column's profile over the rows away from the centre and the
// rim projected onto the frequency the rows show.
void RingResponse(const RingCase& c, double& least, double& most) {
  const int radius = 144, d = c.rowSpacing;
  const double f = c.ofNyquist / (2.0 * d);  // cycles a pixel
  Picture disc = Make(c.type, 2 * radius, 2 * radius, [&](double x, double y) {
    return kLevel + kSwing * std::cos(2 * kPi * f * std::hypot(x - radius, y - radius));
  });
  WarpOptions o;
  o.direction = Direction::PolarToRect;
  o.sampler = Sampler::Best;
  o.outWidth = c.columns;
  o.outHeight = radius / d;
  Picture strip = WarpOf(o, disc);
  least = 1e9;
  most = 0;
  for (int j = 0; j < strip.width; ++j) {
    std::vector<double> rows, values;
    for (int i = 0; i < strip.height; ++i) {
      const double rho = (i + 0.5) * d;
      if (rho < 16 || rho > radius - 16) continue;
      rows.push_back(i + 0.5);
      values.push_back(strip.Get(j, i));
    }
    const double kept = Amplitude(rows, values, Folded(f * d)) / kSwing;
    least = std::min(least, kept);
    most = std::max(most, kept);
  }
}

class WarpRadialLowPass : public testing::TestWithParam<RingCase> {};

TEST_P(WarpRadialLowPass, KeepHalfTheStripsNyquistAndDropOneAndAHalf) {
  const RingCase& c = GetParam();
  double least = 0, most = 0;
  RingResponse(c, least, most);
  std::printf("rings %s: kept %.3f ... %.3f\n", RingName({c, 0}).c_str(), least, most);
  if (c.ofNyquist < 1) {
    EXPECT_GE(least, 0.95);
    EXPECT_LE(most, 1.05);
  } else {
    EXPECT_LE(most, 0.1);
  }
}

std::vector<RingCase> RingCases() {
  std::vector<RingCase> cases;
  for (SampleType t : {SampleType::U8, SampleType::F32}) {
    for (int d : {2, 3}) {
      for (int columns : {960, 64, 4}) {
        for (double n : {0.5, 1.5}) cases.push_back({t, d, columns, n});
      }
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Unroll, WarpRadialLowPass, testing::ValuesIn(RingCases()), RingName);

// ---- along the arc, unrolling ---------------------------------------------------

// Spokes cos(m theta) unrolled into 64 columns (Nyquist: 32 cycles a turn),
// rows d pixels apart; each row's profile over the columns projected onto the
// frequency the columns show. The bounds are what the arc's low-pass gave
// before the radial one changed, so that it does no worse.
struct SpokeCase {
  SampleType type;
  int rowSpacing;
  double ofNyquist;
  double least, most;  // bounds on the amplitude kept
};

class WarpArcLowPass : public testing::TestWithParam<SpokeCase> {};

TEST_P(WarpArcLowPass, KeepsHalfTheStripsNyquistAndDropsOneAndAHalf) {
  const SpokeCase& c = GetParam();
  const int radius = 144, columns = 64;
  const double m = c.ofNyquist * columns / 2;  // cycles a turn
  Picture disc = Make(c.type, 2 * radius, 2 * radius, [&](double x, double y) {
    return kLevel + kSwing * std::cos(m * std::atan2(-(x - radius), -(y - radius)));
  });
  WarpOptions o;
  o.direction = Direction::PolarToRect;
  o.sampler = Sampler::Best;
  o.outWidth = columns;
  o.outHeight = radius / c.rowSpacing;
  Picture strip = WarpOf(o, disc);
  double least = 1e9, most = 0;
  for (int i = 0; i < strip.height; ++i) {
    const double rho = (i + 0.5) * c.rowSpacing;
    if (rho < 0.4 * radius || rho > radius - 16) continue;  // spokes finer than the pixels near the centre
    std::vector<double> at, values;
    for (int j = 0; j < columns; ++j) {
      at.push_back(j + 0.5);
      values.push_back(strip.Get(j, i));
    }
    const double kept = Amplitude(at, values, Folded(m / columns)) / kSwing;
    least = std::min(least, kept);
    most = std::max(most, kept);
  }
  std::printf("spokes %s d%d %.1f Nyquist: kept %.3f ... %.3f\n", TypeName(c.type), c.rowSpacing, c.ofNyquist, least,
              most);
  EXPECT_GE(least, c.least);
  EXPECT_LE(most, c.most);
}

std::vector<SpokeCase> SpokeCases() {
  std::vector<SpokeCase> cases;
  for (SampleType t : {SampleType::U8, SampleType::F32}) {
    for (int d : {1, 2}) {
      cases.push_back({t, d, 0.5, 0.98, 1.05});
      cases.push_back({t, d, 1.5, 0, 0.07});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Unroll, WarpArcLowPass, testing::ValuesIn(SpokeCases()),
                         [](const testing::TestParamInfo<SpokeCase>& i) {
                           return std::string(TypeName(i.param.type)) + "_d" + std::to_string(i.param.rowSpacing) +
                                  (i.param.ofNyquist < 1 ? "_HalfNyquist" : "_OneAndAHalfNyquist");
                         });

// ---- along the radius, wrapping -------------------------------------------------

// Rings in a strip of `rowsAPixel` rows a disc pixel, wrapped into a disc of
// radius 96: profiles along the disc's middle row and column, out from the
// centre, projected onto the frequency the disc's pixels show. Rings at half
// the disc's Nyquist must come through whole.
struct WrapRingCase {
  SampleType type;
  int rowsAPixel;
  double ofNyquist;
};

void WrapRingResponse(const WrapRingCase& c, double& least, double& most) {
  const int radius = 96, rows = radius * c.rowsAPixel;
  const double f = c.ofNyquist / 2;  // cycles a disc pixel
  Picture strip = Make(c.type, 256, rows, [&](double, double y) {
    return kLevel + kSwing * std::cos(2 * kPi * f * y / c.rowsAPixel);
  });
  WarpOptions o;
  o.direction = Direction::RectToPolar;
  o.sampler = Sampler::Best;
  o.hasRadius = true;
  o.radius = radius;
  o.outWidth = 2 * radius;
  o.outHeight = 2 * radius;
  Picture disc = WarpOf(o, strip);
  least = 1e9;
  most = 0;
  for (int side = 0; side < 4; ++side) {
    std::vector<double> at, values;
    for (int k = 16; k < radius - 16; ++k) {
      const int out = side % 2 == 0 ? radius + k : radius - 1 - k;
      at.push_back(k + 0.5);
      values.push_back(side < 2 ? disc.Get(out, radius) : disc.Get(radius, out));
    }
    const double kept = Amplitude(at, values, Folded(f)) / kSwing;
    least = std::min(least, kept);
    most = std::max(most, kept);
  }
}

class WarpWrapRadialLowPass : public testing::TestWithParam<WrapRingCase> {};

TEST_P(WarpWrapRadialLowPass, KeepsHalfTheDiscsNyquist) {
  const WrapRingCase& c = GetParam();
  double least = 0, most = 0;
  WrapRingResponse(c, least, most);
  std::printf("wrapped rings %s %d rows a pixel %.1f Nyquist: kept %.3f ... %.3f\n", TypeName(c.type), c.rowsAPixel,
              c.ofNyquist, least, most);
  if (c.ofNyquist < 1) {
    EXPECT_GE(least, 0.95);
    EXPECT_LE(most, 1.05);
  }
}

std::vector<WrapRingCase> WrapRingCases() {
  std::vector<WrapRingCase> cases;
  for (SampleType t : {SampleType::U8, SampleType::F32}) {
    for (int m : {2, 4, 6}) {
      for (double n : {0.5, 1.5}) cases.push_back({t, m, n});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Wrap, WarpWrapRadialLowPass, testing::ValuesIn(WrapRingCases()),
                         [](const testing::TestParamInfo<WrapRingCase>& i) {
                           return std::string(TypeName(i.param.type)) + "_" + std::to_string(i.param.rowsAPixel) +
                                  "RowsAPixel" + (i.param.ofNyquist < 1 ? "_HalfNyquist" : "_OneAndAHalfNyquist");
                         });

}  // namespace
