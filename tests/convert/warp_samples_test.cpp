// WarpSamples, the general warp on any sample type: constant pictures stay
// constant, floats agree with a float64 warp written here from the formulas,
// 8-bit grey and RGB are WarpInto's bytes, 16 bits keep their levels, alpha
// keeps a logo's edges, missing samples are left out of the kernels, and bad
// views are refused with a reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <numbers>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "convert/warp/samples.h"
#include "convert/warp/warp.h"
#include "image/dib.h"

namespace {

using warp::Direction;
using warp::Sampler;
using warp::SampleOptions;
using warp::SampleType;
using warp::SampleView;
using warp::WarpOptions;

constexpr double kPi = std::numbers::pi;
constexpr Sampler kSamplers[] = {Sampler::Nearest, Sampler::Linear, Sampler::Cubic, Sampler::Best};
constexpr SampleType kTypes[] = {SampleType::U8, SampleType::U16, SampleType::F32, SampleType::F64};

// The names below end up in gtest parameter names, so they are bare letters and digits. The "?" is
// reached just for a value outside the enum; gtest would refuse such a name.
const char* SamplerName(Sampler s) {
  switch (s) {
    case Sampler::Nearest: return "Nearest";
    case Sampler::Linear: return "Linear";
    case Sampler::Cubic: return "Cubic";
    case Sampler::Best: return "Best";
  }
  return "?";
}

const char* TypeName(SampleType t) {
  switch (t) {
    case SampleType::U8: return "U8";
    case SampleType::U16: return "U16";
    case SampleType::F32: return "F32";
    case SampleType::F64: return "F64";
  }
  return "?";
}

const char* LayoutName(int channels) {
  switch (channels) {
    case 1: return "Grey";
    case 2: return "GreyAlpha";
    case 3: return "Rgb";
    case 4: return "Rgba";
  }
  return "?";
}

// Anything that is not U8, U16 or F32 falls through to 8 bytes, so a sample type added to the enum
// must be added here too, or the byte steps in Samples go wrong.
std::size_t SizeOf(SampleType t) {
  return t == SampleType::U8 ? 1 : t == SampleType::U16 ? 2 : t == SampleType::F32 ? 4 : 8;
}
bool IsFloat(SampleType t) { return t == SampleType::F32 || t == SampleType::F64; }
// Full scale of a type, not a limit for floats: 1 is the range that tolerances and a full alpha
// are measured by, while float samples may lie below 0 or above 1.
double MaxOf(SampleType t) { return t == SampleType::U8 ? 255 : t == SampleType::U16 ? 65535 : 1; }

// Interleaved samples of one type, top row first, rows padded by a few bytes
// so that no code may take the row length for the step.
struct Samples {
  SampleType type = SampleType::U8;
  int channels = 1, width = 0, height = 0;
  // The step between rows, the samples' bytes plus 8: 40 RGB pixels of U16 take 40 * 3 * 2 = 240
  // bytes, and the step is 248. The 8 keeps rows of floats and doubles a multiple of their size
  // apart.
  std::ptrdiff_t rowBytes = 0;
  // Zeroed at construction, padding included. The tests that compare whole vectors therefore
  // compare the padding as well, and a stray write past a row's end would show there.
  std::vector<std::uint8_t> bytes;

  // Needed for std::vector<Samples>(n), which makes empty pictures that are assigned later.
  Samples() = default;
  Samples(SampleType t, int c, int w, int h)
      : type(t), channels(c), width(w), height(h), rowBytes(static_cast<std::ptrdiff_t>(w * c * SizeOf(t) + 8)),
        bytes(static_cast<std::size_t>(rowBytes) * h, 0) {}

  // The view borrows the bytes and owns nothing: the Samples must outlive it, and its vector must
  // not be resized while the view is in use. It is not const because the view's data pointer is
  // handed out for targets as well as sources.
  SampleView View() {
    SampleView v;
    v.type = type;
    v.channels = channels;
    v.width = width;
    v.height = height;
    v.data = bytes.data();
    v.rowBytes = rowBytes;
    return v;
  }
  // Channels lie side by side within a pixel and the row step includes the padding. With U16 RGB
  // 40 wide, (x 2, y 1, c 1) is at 248 + (2 * 3 + 1) * 2 = 262. Nothing is range-checked, so
  // callers clamp or wrap first.
  std::uint8_t* At(int x, int y, int c) {
    return bytes.data() + rowBytes * y + (static_cast<std::size_t>(x) * channels + c) * SizeOf(type);
  }
  // Shares the address arithmetic with the overload above. The cast is harmless to a const object
  // because that overload writes nothing and the result is const again.
  const std::uint8_t* At(int x, int y, int c) const { return const_cast<Samples*>(this)->At(x, y, c); }
  double Get(int x, int y, int c) const {
    const std::uint8_t* p = At(x, y, c);
    switch (type) {
      case SampleType::U8: return *p;
      case SampleType::U16: {
        std::uint16_t v;
        // Copied rather than read through a cast pointer, which would break the aliasing rules on
        // a byte buffer.
        std::memcpy(&v, p, 2);
        return v;
      }
      case SampleType::F32: {
        float v;
        std::memcpy(&v, p, 4);
        return v;
      }
      case SampleType::F64: {
        double v;
        std::memcpy(&v, p, 8);
        return v;
      }
    }
    return 0;
  }
  // Integers rounded and clamped.
  void Set(int x, int y, int c, double v) {
    std::uint8_t* p = At(x, y, c);
    // std::round takes halves away from zero, so 2.5 is stored as 3. Floats go through unclamped
    // and a NaN is kept as it is, which is how samples are made missing; a NaN belongs in float
    // pictures alone, as an integer has no value for it.
    if (!IsFloat(type) && !std::isnan(v)) v = std::clamp(std::round(v), 0.0, MaxOf(type));
    switch (type) {
      case SampleType::U8: *p = static_cast<std::uint8_t>(v); break;
      case SampleType::U16: {
        const std::uint16_t s = static_cast<std::uint16_t>(v);
        std::memcpy(p, &s, 2);
        break;
      }
      case SampleType::F32: {
        const float s = static_cast<float>(v);
        std::memcpy(p, &s, 4);
        break;
      }
      case SampleType::F64: std::memcpy(p, &v, 8); break;
    }
  }
};

// Calls f row by row, then pixel by pixel, then channel by channel. That order is part of the
// contract: the noise in EqualWarpInto comes from a generator that steps once per call, so another
// order would give another picture.
Samples Make(SampleType t, int channels, int w, int h, const std::function<double(int, int, int)>& f) {
  Samples s(t, channels, w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < channels; ++c) s.Set(x, y, c, f(x, y, c));
    }
  }
  return s;
}

// Warps into a new picture of the size the options ask for, since WarpSamples refuses a target of
// any other size. The source is taken by non-const reference just because View() needs it.
Samples WarpOf(const WarpOptions& o, Samples& in, const SampleOptions& so = {}, int threads = 0) {
  int w = 0, h = 0;
  warp::WarpOutputSize(o, in.width, in.height, w, h);
  Samples out(in.type, in.channels, w, h);
  const std::string why = warp::WarpSamples(o, in.View(), out.View(), so, threads);
  // An EXPECT, because gtest's fatal ASSERT returns without a value and so cannot stand in a
  // function that returns one. After a refusal the caller still gets a picture, and its own checks
  // run on it.
  EXPECT_EQ(why, "");
  return out;
}

WarpOptions Options(Direction d, Sampler s) {
  WarpOptions o;
  o.direction = d;
  o.sampler = s;
  return o;
}

const char* DirectionName(Direction d) { return d == Direction::PolarToRect ? "Unroll" : "Wrap"; }

// Whether a target sample reads anything, from the formulas (edge rule:
// unrolling, the disc point inside the picture; wrapping, the centre inside
// the annulus); its position in the source, sample-centred.
struct Position {
  // x and y are filled in for points outside too, so a caller that samples must test this first.
  bool inside = false;
  double x = 0, y = 0;
};

// Maps the middle of a target sample back to the source. Unrolling turns the row into a radius and
// the column into an angle, then into a point; wrapping does the reverse. It is written apart from
// the library so that the two can be compared.
Position Where(const WarpOptions& o, int srcW, int srcH, int tx, int ty) {
  int outW = 0, outH = 0;
  warp::WarpOutputSize(o, srcW, srcH, outW, outH);
  Position p;
  if (o.direction == Direction::PolarToRect) {
    // Centres are measured from the picture's outer edge, not from the middle of a sample: a
    // picture 4 wide has its centre at 2.0, on the border between samples 1 and 2.
    const double cx = o.hasCentre ? o.centreX : srcW / 2.0, cy = o.hasCentre ? o.centreY : srcH / 2.0;
    const double R = o.hasRadius ? o.radius : srcH / 2.0, r0 = o.innerRadius;
    const double t = (ty + 0.5) / outH;
    // The log scale spaces radii by a constant ratio and so needs an inner radius above 0. With r0
    // = 6 and R = 50, halfway down the strip (t = 0.5) is sqrt(6 * 50) = 17.3, where the linear
    // scale gives 28.
    const double rho = o.log ? r0 * std::pow(R / r0, t) : r0 + (R - r0) * t;
    // The angle is 0 straight up and the strip's width is one full turn. The half added to tx
    // takes the middle of the column, so column 0 of 4 lies at 45 degrees from the start angle,
    // not at 0.
    const double theta = std::fmod(o.startAngle, 360.0) * kPi / 180 + 2 * kPi * (tx + 0.5) / outW;
    const double side = o.clockwise ? -1 : 1;
    // Rows count downwards, so angle 0 gives cy - rho, above the centre. At 90 degrees with side =
    // 1 the point is cx - rho, to the left: angles run anticlockwise unless side is -1.
    const double sx = cx - side * rho * std::sin(theta), sy = cy - rho * std::cos(theta);
    p.inside = sx >= 0 && sx < srcW && sy >= 0 && sy < srcH;
    // From edge-based to sample-centred: the point 0.5 is the middle of sample 0 and becomes 0. A
    // point just inside the picture's left edge becomes about -0.5, which is why the samplers need
    // an edge rule.
    p.x = sx - 0.5;
    p.y = sy - 0.5;
  } else {
    const int A = srcW, B = srcH;
    const double cx = o.hasCentre ? o.centreX : outW / 2.0, cy = o.hasCentre ? o.centreY : outH / 2.0;
    // A given radius wins over the zoom. Otherwise a zoom of 1 gives each strip row one pixel of
    // radius, and other values halve that: a strip of 60 rows makes a disc of radius 60 or of
    // radius 30.
    const double R = o.hasRadius ? o.radius : (o.zoom == 1 ? B : B / 2.0), r0 = o.innerRadius;
    const double dx = tx + 0.5 - cx, dy = ty + 0.5 - cy, rho = std::hypot(dx, dy);
    // Both rims belong to the annulus, unlike the half-open picture bounds of the unrolling
    // branch.
    p.inside = rho <= R && rho >= r0;
    const double side = o.clockwise ? 1 : -1;
    // Swapping the usual atan2 arguments puts 0 straight up, matching the unrolling branch: with
    // side = -1 a point to the left of the centre (dx < 0, dy = 0) gives +90 degrees.
    double phi = std::atan2(side * dx, -dy) - std::fmod(o.startAngle, 360.0) * kPi / 180;
    // Brings the angle into one turn from 0: -pi/2 has floor(-0.25) = -1 and becomes 3 pi/2, three
    // quarters along the strip.
    phi -= 2 * kPi * std::floor(phi / (2 * kPi));
    // Runs from -0.5 to A - 0.5, so near the start angle a kernel reads both the first and the
    // last columns. ReferenceSample has to be called with wrapX for these positions.
    p.x = A * phi / (2 * kPi) - 0.5;
    // The inverse of the radius formulas above: r0 maps to -0.5, the strip's top edge, and R to B
    // - 0.5, its bottom edge.
    p.y = o.log ? B * std::log(rho / r0) / std::log(R / r0) - 0.5 : B * (rho - r0) / (R - r0) - 0.5;
  }
  return p;
}

// The float64 sampler from the formulas: nearest, bilinear or Catmull-Rom on
// channel c, columns wrapped (wrapX) or repeated, rows repeated.
double ReferenceSample(const Samples& s, int c, double px, double py, Sampler sampler, bool wrapX) {
  const auto column = [&](int k) {
    // The remainder of a negative number is negative in C++, hence the added width: for a width of
    // 160, k = -1 gives -1, then 159. k = 160 gives 0.
    if (wrapX) return ((k % s.width) + s.width) % s.width;
    return std::clamp(k, 0, s.width - 1);
  };
  const auto row = [&](int k) { return std::clamp(k, 0, s.height - 1); };
  if (sampler == Sampler::Nearest) {
    // floor(v + 0.5) sends halves upwards, so 2.5 reads sample 3. Positions that close to a border
    // are skipped by the reference test, where rounding may pick either neighbour.
    return s.Get(column(static_cast<int>(std::floor(px + 0.5))), row(static_cast<int>(std::floor(py + 0.5))), c);
  }
  // floor, not a cast, which would cut towards 0: -0.25 must give index -1 with a fraction of
  // 0.75, not index 0 with a negative fraction.
  const int ix = static_cast<int>(std::floor(px)), iy = static_cast<int>(std::floor(py));
  const double tx = px - ix, ty = py - iy;
  if (sampler == Sampler::Linear) {
    const double a = s.Get(column(ix), row(iy), c), b = s.Get(column(ix + 1), row(iy), c);
    const double d = s.Get(column(ix), row(iy + 1), c), e = s.Get(column(ix + 1), row(iy + 1), c);
    return (1 - ty) * ((1 - tx) * a + tx * b) + ty * ((1 - tx) * d + tx * e);
  }
  // The four Catmull-Rom weights for the taps at -1, 0, 1 and 2. They sum to 1, which keeps
  // constants. At t = 0 they are 0, 1, 0, 0, so the picture's own samples come back; at t = 0.5
  // they are -1/16, 9/16, 9/16, -1/16. Sampler::Best would land here as well, so it must not be
  // passed in.
  const auto weights = [](double t, double (&w)[4]) {
    w[0] = 0.5 * (-t * t * t + 2 * t * t - t);
    w[1] = 0.5 * (3 * t * t * t - 5 * t * t + 2);
    w[2] = 0.5 * (-3 * t * t * t + 4 * t * t + t);
    w[3] = 0.5 * (t * t * t - t * t);
  };
  double wx[4], wy[4];
  weights(tx, wx);
  weights(ty, wy);
  double sum = 0;
  for (int m = 0; m < 4; ++m) {
    for (int k = 0; k < 4; ++k) sum += wy[m] * wx[k] * s.Get(column(ix - 1 + k), row(iy - 1 + m), c);
  }
  return sum;
}

// A smooth picture in [lo, hi] per channel, its own mix per channel.
double SmoothValue(int x, int y, int c, double lo, double hi) {
  // The sine and cosine add at most 0.3 + 0.2 to the 0.5, so t stays within 0 and 1 and the value
  // within lo and hi. The channel shifts both phases, so mixed-up channels give different values.
  const double t = 0.5 + 0.3 * std::sin(x / 7.0 + c) + 0.2 * std::cos(y / 5.0 - 0.7 * c);
  return lo + (hi - lo) * t;
}

// ---- One colour in, the same colour out --------------------------------------

struct ConstantCase {
  // Becomes the gtest parameter name: it must be unique within the suite and hold letters, digits
  // or underscores alone. The case structs below use their names in the same way.
  std::string name;
  SampleType type;
  int channels;
  Sampler sampler;
  Direction direction;
};

class WarpSamplesConstant : public testing::TestWithParam<ConstantCase> {};

TEST_P(WarpSamplesConstant, KeepsTheValueInsideAndFillsOutside) {
  const ConstantCase& c = GetParam();
  const int w = 90, h = 64;
  // Alpha last, below full; floats with a negative colour and one above 1.
  const double ints[4] = {40, 170, 230, 200}, floats[4] = {0.3, -1.5, 7.25, 0.6};
  // The integer values are 8-bit levels scaled to the type: 40 becomes 40 * 65535 / 255 = 10280 in
  // 16 bits, a whole number, so the exact comparison below holds no rounding of the test's own.
  const auto value = [&](int ch) {
    const int k = c.channels == 2 && ch == 1 ? 3 : ch;  // grey + alpha: the alpha of RGBA
    return IsFloat(c.type) ? floats[k] : ints[k] * MaxOf(c.type) / 255;
  };
  Samples in = Make(c.type, c.channels, w, h, [&](int, int, int ch) { return value(ch); });
  const WarpOptions o = Options(c.direction, c.sampler);
  SampleOptions so;
  // Differs from each value that the case can hold, so a filled sample cannot pass for a warped
  // one or the reverse.
  so.fill = 3;
  Samples out = WarpOf(o, in, so);
  // Integers must come back exactly. Floats get 1e-5 of the spread between the lowest and highest
  // value, 7.25 - (-1.5) = 8.75.
  const double tolerance = IsFloat(c.type) ? 1e-5 * 8.75 : 0;
  int inside = 0;
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      const Position p = Where(o, w, h, x, y);
      inside += p.inside;
      for (int ch = 0; ch < c.channels; ++ch) {
        // Outside, the fill is expected in each channel, alpha included.
        ASSERT_NEAR(out.Get(x, y, ch), p.inside ? value(ch) : 3.0, tolerance) << x << ", " << y << " channel " << ch;
      }
    }
  }
  // Guards against passing on fill alone: more than half of the target must have read the source.
  EXPECT_GT(inside, out.width * out.height / 2);
}

// The full product: 4 types, 4 channel counts, 4 samplers and 2 directions make 128 cases.
std::vector<ConstantCase> ConstantCases() {
  std::vector<ConstantCase> cases;
  for (SampleType t : kTypes) {
    for (int channels = 1; channels <= 4; ++channels) {
      for (Sampler s : kSamplers) {
        for (Direction d : {Direction::PolarToRect, Direction::RectToPolar}) {
          cases.push_back({std::string(TypeName(t)) + LayoutName(channels) + SamplerName(s) + DirectionName(d), t,
                           channels, s, d});
        }
      }
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryTypeLayoutSampler, WarpSamplesConstant, testing::ValuesIn(ConstantCases()),
                         [](const testing::TestParamInfo<ConstantCase>& i) { return i.param.name; });

// Rows and columns longer than 2^16 samples are prefiltered a lane at a
// time: a constant stays constant there too.
TEST(WarpSamples, LongRowsAndTallColumnsKeepAConstant) {
  struct Shape {
    const char* name;
    SampleType type;
    int channels, width, height;
    Direction direction;
    int outWidth, outHeight;
    double radius;  // about the middle; 0: the default
  };
  const Shape shapes[] = {{"LongStrip", SampleType::F32, 3, 70000, 3, Direction::RectToPolar, 64, 64, 0},
                          {"TallPicture", SampleType::U16, 4, 3, 70000, Direction::PolarToRect, 8, 16, 30}};
  for (const Shape& shape : shapes) {
    const double values[4] = {1200, 3400, 5600, 40000};
    Samples in = Make(shape.type, shape.channels, shape.width, shape.height, [&](int, int, int c) { return values[c]; });
    WarpOptions o = Options(shape.direction, Sampler::Best);
    o.outWidth = shape.outWidth;
    o.outHeight = shape.outHeight;
    // The tall picture is 3 wide, and its default radius of 70000 / 2 = 35000 would put even the
    // first of 16 strip rows about 1094 pixels from the centre, with all points off the picture. A
    // radius of 30 starts at 0.94, where some points lie inside.
    if (shape.radius > 0) {
      o.hasRadius = true;
      o.radius = shape.radius;
    }
    SampleOptions so;
    so.fill = 5;
    Samples out = WarpOf(o, in, so);
    int inside = 0;
    for (int y = 0; y < out.height; ++y) {
      for (int x = 0; x < out.width; ++x) {
        const Position p = Where(o, shape.width, shape.height, x, y);
        inside += p.inside;
        for (int c = 0; c < shape.channels; ++c) {
          ASSERT_NEAR(out.Get(x, y, c), p.inside ? values[c] : 5.0, IsFloat(shape.type) ? 1e-5 * values[c] : 0)
              << shape.name << " " << x << ", " << y;
        }
      }
    }
    // Few samples can be inside shapes this thin, so one is enough here, unlike the half asked for
    // in the constant test.
    EXPECT_GT(inside, 0) << shape.name;
  }
}

// Pictures of one or two pixels a side, through every type, layout and
// sampler both ways: the constant inside, the fill outside.
TEST(WarpSamples, TinyPicturesKeepAConstant) {
  // With sides this short the wider kernels reach past both edges at once, so the same few samples
  // are repeated or wrapped many times; a width or height of 1 sends all taps to one row or
  // column.
  const int sizes[][2] = {{1, 1}, {2, 1}, {1, 3}, {3, 2}};
  for (SampleType t : kTypes) {
    for (int channels = 1; channels <= 4; ++channels) {
      for (Sampler s : kSamplers) {
        for (Direction d : {Direction::PolarToRect, Direction::RectToPolar}) {
          for (const auto& size : sizes) {
            Samples in = Make(t, channels, size[0], size[1], [&](int, int, int c) { return 10.0 * (c + 1); });
            WarpOptions o = Options(d, s);
            // A fixed size, as the one derived from a source of one pixel would leave little to
            // look at.
            o.outWidth = 7;
            o.outHeight = 5;
            SampleOptions so;
            so.fill = 3;
            Samples out = WarpOf(o, in, so);
            for (int y = 0; y < out.height; ++y) {
              for (int x = 0; x < out.width; ++x) {
                const bool inside = Where(o, size[0], size[1], x, y).inside;
                for (int c = 0; c < channels; ++c) {
                  ASSERT_NEAR(out.Get(x, y, c), inside ? 10.0 * (c + 1) : 3.0, IsFloat(t) ? 1e-4 : 0)
                      << TypeName(t) << LayoutName(channels) << SamplerName(s) << DirectionName(d) << " " << size[0]
                      << "x" << size[1] << " at " << x << ", " << y;
                }
              }
            }
          }
        }
      }
    }
  }
}

// ---- Floats against the float64 warp of the formulas --------------------------

struct ReferenceCase {
  std::string name;
  SampleType type;
  int channels;
  Sampler sampler;
  WarpOptions options;
};

class WarpSamplesReference : public testing::TestWithParam<ReferenceCase> {};

TEST_P(WarpSamplesReference, AgreesWithTheFormulas) {
  const ReferenceCase& c = GetParam();
  const bool unrolling = c.options.direction == Direction::PolarToRect;
  // Width and height differ in both directions, so a swap of the two would move the positions.
  const int w = unrolling ? 120 : 160, h = unrolling ? 100 : 60;
  // Values from -2 to 3: a range of 5.
  Samples in = Make(c.type, c.channels, w, h, [](int x, int y, int ch) { return SmoothValue(x, y, ch, -2, 3); });
  WarpOptions o = c.options;
  o.sampler = c.sampler;
  SampleOptions so;
  // Well outside the values' range of -2 to 3, so a wrong choice between fill and sample shows as
  // an error of at least 5.
  so.fill = -7;
  Samples out = WarpOf(o, in, so);
  // float32 within 1e-4 of the range; float64 within rounding.
  const double tolerance = 5 * (c.type == SampleType::F32 ? 1e-4 : 1e-10);
  double worst = 0;
  // True within 1e-4 of the border between two pixels: 2.49995 + 0.5 = 2.99995 is that close to 3.
  // There a tiny difference in computing the position changes which pixel is nearest, and the two
  // values may differ by far more than the tolerance.
  const auto tie = [](double v) { return std::abs(v + 0.5 - std::round(v + 0.5)) < 1e-4; };
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      const Position p = Where(o, w, h, x, y);
      if (c.sampler == Sampler::Nearest && (tie(p.x) || tie(p.y))) continue;  // either pixel is right
      for (int ch = 0; ch < c.channels; ++ch) {
        // Columns wrap when the source is a polar strip, whose last column touches the first, and
        // repeat at the edge when it is a plain picture.
        const double want = p.inside ? ReferenceSample(in, ch, p.x, p.y, c.sampler, !unrolling) : -7.0;
        worst = std::max(worst, std::abs(out.Get(x, y, ch) - want));
      }
    }
  }
  EXPECT_LE(worst, tolerance);
}

// Builds options inside an initialiser, which the tables of controls below need. The sampler is
// left at its default, since the tests that use these options set it from their case.
WarpOptions With(Direction d, const std::function<void(WarpOptions&)>& set) {
  WarpOptions o;
  o.direction = d;
  set(o);
  return o;
}

std::vector<ReferenceCase> ReferenceCases() {
  const std::pair<const char*, WarpOptions> controls[] = {
      {"UnrollDefaults", With(Direction::PolarToRect, [](WarpOptions&) {})},
      {"UnrollLogInnerClockwiseSize", With(Direction::PolarToRect, [](WarpOptions& o) {
         // Above 0 because the log scale divides by it.
         o.innerRadius = 6;
         o.log = true;
         o.clockwise = true;
         o.startAngle = 40;
         o.outWidth = 400;
         o.outHeight = 70;
       })},
      {"WrapDefaults", With(Direction::RectToPolar, [](WarpOptions&) {})},
      {"WrapCentreRadiusInnerStart", With(Direction::RectToPolar, [](WarpOptions& o) {
         o.outWidth = 90;
         o.outHeight = 80;
         o.hasCentre = true;
         o.centreX = 40.3;
         o.centreY = 44;
         o.hasRadius = true;
         // Around (40.3, 44) this disc stays within the 90 x 80 target, so fill appears on all
         // sides and in the hole of radius 5.
         o.radius = 36;
         o.innerRadius = 5;
         o.startAngle = -75;
       })},
  };
  std::vector<ReferenceCase> cases;
  for (const auto& [name, options] : controls) {
    for (SampleType t : {SampleType::F32, SampleType::F64}) {
      for (int channels : {1, 3}) {
        // Best is left out because ReferenceSample has no formula for it; the test below holds it
        // against the 8-bit result instead.
        for (Sampler s : {Sampler::Nearest, Sampler::Linear, Sampler::Cubic}) {
          cases.push_back({std::string(name) + TypeName(t) + LayoutName(channels) + SamplerName(s), t, channels, s,
                           options});
        }
      }
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Floats, WarpSamplesReference, testing::ValuesIn(ReferenceCases()),
                         [](const testing::TestParamInfo<ReferenceCase>& i) { return i.param.name; });

// The best sampler in float64 and float32 on an 8-bit picture's values: the
// 8-bit result (int16 coefficients, rounded) within a level, both ways, with
// a round trip that returns the picture.
TEST(WarpSamples, BestInFloatsAgreesWithTheEightBitBestAndRoundTrips) {
  const int w = 160, h = 120;
  // Stays 20 levels from both ends of the 8-bit range, which leaves room for the overshoot of a
  // sharp kernel before 8 bits would clip it and the floats would not.
  const auto f = [](int x, int y, int c) { return SmoothValue(x, y, c, 20, 235); };
  Samples bytes = Make(SampleType::U8, 3, w, h, f);
  // Taken from the stored bytes, not from f: the bytes are already rounded, and starting the
  // floats from the unrounded values would add up to half a level to the difference.
  Samples f64 = Make(SampleType::F64, 3, w, h, [&](int x, int y, int c) { return bytes.Get(x, y, c); });
  Samples f32 = Make(SampleType::F32, 3, w, h, [&](int x, int y, int c) { return bytes.Get(x, y, c); });
  for (Direction d : {Direction::PolarToRect, Direction::RectToPolar}) {
    const WarpOptions o = Options(d, Sampler::Best);
    Samples a = WarpOf(o, bytes), b = WarpOf(o, f64), e = WarpOf(o, f32);
    double worst = 0, worst32 = 0;
    for (int y = 0; y < a.height; ++y) {
      for (int x = 0; x < a.width; ++x) {
        for (int c = 0; c < 3; ++c) {
          worst = std::max(worst, std::abs(a.Get(x, y, c) - b.Get(x, y, c)));
          worst32 = std::max(worst32, std::abs(e.Get(x, y, c) - b.Get(x, y, c)));
        }
      }
    }
    EXPECT_LE(worst, 1.0) << DirectionName(d);
    EXPECT_LE(worst32, 1e-4 * 255) << DirectionName(d);
  }
  // Unrolled and wrapped back onto the picture: within 1% of the range
  // inside 0.95 R.
  WarpOptions o = Options(Direction::PolarToRect, Sampler::Best);
  Samples strip = WarpOf(o, f64);
  WarpOptions back = Options(Direction::RectToPolar, Sampler::Best);
  back.outWidth = w;
  back.outHeight = h;
  // Set by hand because the default radius follows the strip's number of rows, not the original
  // picture. The strip spans a radius of 120 / 2 = 60, so it has to be wrapped with 60 again to
  // land on the same pixels.
  back.hasRadius = true;
  back.radius = h / 2.0;
  Samples again = WarpOf(back, strip);
  double worst = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Leaves out what lies more than 57 pixels from the middle: the outer 3 pixels of the disc,
      // where the kernel meets the strip's last row, and the corners that were never unrolled.
      if (std::hypot(x + 0.5 - w / 2.0, y + 0.5 - h / 2.0) > 0.95 * h / 2) continue;
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(again.Get(x, y, c) - f64.Get(x, y, c)));
    }
  }
  // The range is 235 - 20 = 215, so the allowed error is 2.15 levels after two warps.
  EXPECT_LE(worst, 0.01 * 215);
}

// ---- 8-bit grey and RGB are WarpInto's bytes -----------------------------------

struct BytesCase {
  std::string name;
  int channels;
  Sampler sampler;
  WarpOptions options;
};

class WarpSamplesBytes : public testing::TestWithParam<BytesCase> {};

TEST_P(WarpSamplesBytes, EqualWarpInto) {
  const BytesCase& c = GetParam();
  const int w = 150, h = 110;
  std::uint32_t seed = 99;
  Samples in = Make(SampleType::U8, c.channels, w, h, [&](int x, int y, int ch) {
    // A small linear congruential generator with a fixed seed, so each run sees the same picture;
    // unsigned overflow wraps by definition. The top five bits give 0 to 31, and with the smooth
    // part's 200 the sum stays at or below 231, clear of clamping.
    seed = seed * 1664525u + 1013904223u;
    return SmoothValue(x, y, ch, 0, 200) + (seed >> 27);  // smooth with some noise
  });
  WarpOptions o = c.options;
  o.sampler = c.sampler;
  Samples out = WarpOf(o, in);
  Bitmap surface = CreateDib24(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int ch = 0; ch < 3; ++ch) {
        // WarpInto works on 24-bit surfaces, so grey is copied to all three bytes. Channel ch goes
        // to byte ch here and is compared with byte ch below, so the colour order of the surface
        // plays no part.
        surface->PictureRow(y)[3 * x + ch] = static_cast<std::uint8_t>(in.Get(x, y, c.channels == 1 ? 0 : ch));
      }
    }
  }
  Bitmap want = CreateDib24(out.width, out.height);
  ASSERT_TRUE(warp::WarpInto(o, surface.get(), want.get()));
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      for (int ch = 0; ch < 3; ++ch) {
        ASSERT_EQ(out.Get(x, y, c.channels == 1 ? 0 : ch), want->PictureRow(y)[3 * x + ch]) << x << ", " << y;
      }
    }
  }
}

// 4 sets of controls, 2 channel counts and 4 samplers make 32 cases, this time with Best included,
// as both sides are the library's own.
std::vector<BytesCase> BytesCases() {
  const std::pair<const char*, WarpOptions> controls[] = {
      {"Unroll", With(Direction::PolarToRect, [](WarpOptions&) {})},
      {"UnrollLogSize", With(Direction::PolarToRect, [](WarpOptions& o) {
         o.innerRadius = 3;
         o.log = true;
         o.outWidth = 64;
         o.outHeight = 200;
       })},
      {"Wrap", With(Direction::RectToPolar, [](WarpOptions&) {})},
      {"WrapZoomClockwiseSize", With(Direction::RectToPolar, [](WarpOptions& o) {
         // Here the radius equals the strip's 110 rows, and the disc of 220 fits the 260 x 240
         // target.
         o.zoom = 1;
         o.clockwise = true;
         o.startAngle = 12;
         o.outWidth = 260;
         o.outHeight = 240;
       })},
  };
  std::vector<BytesCase> cases;
  for (const auto& [name, options] : controls) {
    for (int channels : {1, 3}) {
      for (Sampler s : kSamplers) {
        cases.push_back({std::string(name) + LayoutName(channels) + SamplerName(s), channels, s, options});
      }
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(GreyAndRgb, WarpSamplesBytes, testing::ValuesIn(BytesCases()),
                         [](const testing::TestParamInfo<BytesCase>& i) { return i.param.name; });

// ---- 16 bits keep their levels --------------------------------------------------

TEST(WarpSamples, SixteenBitRampKeepsItsLevelsAndIs257TimesTheEightBitOne) {
  const int w = 256, h = 200;
  // A ramp that runs through all 256 levels and starts again, offset by 40 per channel. The jump
  // from 255 to 0 gives the linear sampler large steps as well as small ones to interpolate.
  const auto level = [](int x, int y, int c) { return std::round(255.0 * ((x + 2 * y + 40 * c) % 256) / 255.0); };
  for (int channels : {1, 3}) {
    Samples eight = Make(SampleType::U8, channels, w, h, level);
    // 257 is the exact ratio of the two scales: 255 * 257 = 65535.
    Samples sixteen = Make(SampleType::U16, channels, w, h, [&](int x, int y, int c) { return 257 * level(x, y, c); });
    for (Direction d : {Direction::PolarToRect, Direction::RectToPolar}) {
      const WarpOptions o = Options(d, Sampler::Linear);
      Samples a = WarpOf(o, eight), b = WarpOf(o, sixteen);
      std::set<int> levels;
      double worst = 0;
      for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
          for (int c = 0; c < channels; ++c) {
            levels.insert(static_cast<int>(b.Get(x, y, c)));
            worst = std::max(worst, std::abs(b.Get(x, y, c) - 257 * a.Get(x, y, c)));
          }
        }
      }
      // Values that had passed through 8 bits would all be multiples of 257, of which there are
      // 256. More distinct levels than that show that the fractions between them survive.
      EXPECT_GT(levels.size(), 256u) << LayoutName(channels) << DirectionName(d);
      // 257 is one 8-bit level on the 16-bit scale, room for the rounding that the 8-bit result
      // went through and the 16-bit one did not.
      EXPECT_LE(worst, 257) << LayoutName(channels) << DirectionName(d);
    }
  }
}

// ---- Alpha ------------------------------------------------------------------------

struct LogoCase {
  std::string name;
  SampleType type;
  Sampler sampler;
  Direction direction;
};

class WarpSamplesLogo : public testing::TestWithParam<LogoCase> {};

// A red disc on a transparent black background: every result with some
// alpha is pure red, none darkened towards the background; no alpha, no colour.
TEST_P(WarpSamplesLogo, EdgesStayRed) {
  const LogoCase& c = GetParam();
  const int w = 96, h = 80;
  const double full = MaxOf(c.type);
  Samples in = Make(c.type, 4, w, h, [&](int x, int y, int ch) {
    // The background's colour is black as well as transparent, which is what makes the test bite.
    // Halfway between a red and a background pixel, plain interpolation gives red 127.5 of 255;
    // weighting by alpha and dividing by it again gives 127.5 / 127.5, full red. The disc is off
    // centre, so the edge crosses many radii and angles.
    const bool disc = std::hypot(x + 0.5 - 52, y + 0.5 - 30) < 17;
    return disc && (ch == 0 || ch == 3) ? full : 0.0;
  });
  Samples out = WarpOf(Options(c.direction, c.sampler), in);
  int edges = 0;
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      const double a = out.Get(x, y, 3);
      const double r = out.Get(x, y, 0), g = out.Get(x, y, 1), b = out.Get(x, y, 2);
      // A float alpha within a millionth of 0 counts as 0. Dividing by the
      // alpha in float loses digits as the alpha goes to 0: within 1e-4 of
      // the range down to an alpha of 1e-3, 1e-2 below; 8 bits exactly.
      const double tolerance = c.type == SampleType::U8 ? 0 : a >= 1e-3 * full ? 1e-4 * full : 1e-2 * full;
      if (a > 1e-5 * full) {
        ASSERT_NEAR(r, full, tolerance) << x << ", " << y << " alpha " << a;
        // Counts the partly covered samples, to be sure below that blended edges were met and not
        // just the disc's solid inside.
        edges += a < 0.9 * full;
      } else if (a <= 0) {
        // Not just equal to 0: kernels with negative weights can undershoot, and an alpha below 0
        // counts as none. Alphas between 0 and 1e-5 of full are left without a check on red.
        ASSERT_EQ(r, 0) << x << ", " << y;
      }
      // Green and blue are 0 in the whole source, so no weighting can make them anything else, and
      // no tolerance is given.
      ASSERT_EQ(g, 0) << x << ", " << y;
      ASSERT_EQ(b, 0) << x << ", " << y;
    }
  }
  // Nearest copies whole pixels, so its alpha is either 0 or full and it has no blended edge to
  // count.
  if (c.sampler != Sampler::Nearest) {
    EXPECT_GT(edges, 20);
  }
}

std::vector<LogoCase> LogoCases() {
  std::vector<LogoCase> cases;
  for (SampleType t : kTypes) {
    for (Sampler s : kSamplers) {
      for (Direction d : {Direction::PolarToRect, Direction::RectToPolar}) {
        cases.push_back({std::string(TypeName(t)) + SamplerName(s) + DirectionName(d), t, s, d});
      }
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryTypeAndSampler, WarpSamplesLogo, testing::ValuesIn(LogoCases()),
                         [](const testing::TestParamInfo<LogoCase>& i) { return i.param.name; });

// ---- Missing samples ------------------------------------------------------------

// How a picture's right half goes missing.
enum class Missing { Mask, NaN, MaskAndNaN };

struct MissingCase {
  std::string name;
  SampleType type;
  int channels;
  Sampler sampler;
  Missing missing;
};

class WarpSamplesMissing : public testing::TestWithParam<MissingCase> {};

// Unrolling a 64 x 64 disc picture into a strip fine enough that nothing is
// low-passed, with the picture's right half missing: the samples whose point
// lies further left than the kernel's reach from the missing half are the
// whole picture's, and those as far inside it are the fill.
TEST_P(WarpSamplesMissing, LeavesTheValidHalfAsItWasAndFillsTheRest) {
  const MissingCase& c = GetParam();
  const int w = 96, h = 96;  // wide enough that the spline's reach leaves a quarter on each side
  const double top = IsFloat(c.type) ? 1 : MaxOf(c.type);
  // The last of 2 or 4 channels is alpha, kept between 0.3 and 0.9 of full. It never reaches 0, so
  // a sample can lose its colour by being missing but not by being transparent.
  const auto value = [&](int x, int y, int ch) {
    return ch == c.channels - 1 && (c.channels == 2 || c.channels == 4) ? top * (0.6 + 0.3 * std::sin(y / 9.0))
                                                                         : SmoothValue(x, y, ch, 0, top);
  };
  Samples whole = Make(c.type, c.channels, w, h, value);
  Samples half = whole;
  // One byte per pixel whatever the channels, with a step of its own: 0 is valid, anything set
  // below is missing.
  std::vector<std::uint8_t> mask(static_cast<std::size_t>(w) * h, 0);
  for (int y = 0; y < h; ++y) {
    for (int x = w / 2; x < w; ++x) {
      // Both: the mask takes the top quarter, NaN the bottom one.
      const bool byMask = c.missing == Missing::Mask || (c.missing == Missing::MaskAndNaN && y < h / 2);
      if (byMask) {
        mask[static_cast<std::size_t>(y) * w + x] = 1;
      } else {
        half.Set(x, y, x % c.channels, std::numeric_limits<double>::quiet_NaN());  // one channel is enough
      }
    }
  }
  WarpOptions o = Options(Direction::PolarToRect, c.sampler);
  // Keeps the sampling finer than a pixel both ways: along the rim 2 * pi * 48 / 512 = 0.59 pixels
  // per column, and 48 / 64 = 0.75 per row. A smaller strip would bring in the low-pass, whose
  // wider reach the margins below do not allow for.
  o.outWidth = 512;
  o.outHeight = 64;
  SampleOptions so;
  // NaN is the fill where the type can hold it, which is also the value that marks missing input.
  // Integer samples cannot, and a NaN fill for them is refused.
  so.fill = IsFloat(c.type) ? std::numeric_limits<double>::quiet_NaN() : 7;
  if (c.missing != Missing::NaN) {
    so.mask = mask.data();
    so.maskRowBytes = w;
  }
  // The whole picture is warped without a mask or fill of its own and serves as the expected
  // result for the valid half.
  Samples a = WarpOf(o, whole), b = WarpOf(o, half, so);
  // Reach in pixels past the kernel's taps: the nearest pixel, two taps,
  // four taps; the spline's prefilter has no end but decays by 0.43 a pixel
  // (0.43^10 < 1e-3 of a swing, past its six taps).
  const double reach = c.sampler == Sampler::Nearest ? 0.5 : c.sampler == Sampler::Linear ? 1 : 2;
  // The spline needs more distance on the valid side, as its prefilter spreads the gap's
  // influence. On the missing side the plain reach is enough, since no valid tap is left within
  // it.
  const double margin = c.sampler == Sampler::Best ? 10 : reach;
  // The kernels read the same taps with the same weights: the same values
  // (but 8-bit grey without a mask takes WarpInto's arithmetic: a level
  // apart). The spline, within 1e-4 of the range.
  const double tolerance = c.sampler == Sampler::Best ? std::max(1e-4 * top, IsFloat(c.type) ? 0.0 : 1.0)
                           : c.type == SampleType::U8 && c.channels == 1 ? 1
                                                                          : 0;
  int valid = 0, filled = 0;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      // The inside flag is not needed: the outermost radius is 48 * 63.5 / 64 = 47.6, so each
      // point of this strip lies on the 96 x 96 picture.
      const Position p = Where(o, w, h, x, y);
      // Sample-centred: the missing half starts at w / 2 - 1/2.
      const double into = p.x - (w / 2 - 0.5);
      // Samples between the two limits are passed over: there the kernel sees some valid and some
      // missing taps, and neither the whole picture's value nor the fill need come out.
      if (into < -margin) {
        ++valid;
        for (int ch = 0; ch < c.channels; ++ch) {
          ASSERT_NEAR(b.Get(x, y, ch), a.Get(x, y, ch), tolerance) << x << ", " << y << " at " << p.x;
        }
      } else if (into > reach) {
        ++filled;
        for (int ch = 0; ch < c.channels; ++ch) {
          if (IsFloat(c.type)) {
            ASSERT_TRUE(std::isnan(b.Get(x, y, ch))) << x << ", " << y << " at " << p.x;
          } else {
            ASSERT_EQ(b.Get(x, y, ch), 7) << x << ", " << y << " at " << p.x;
          }
        }
      }
    }
  }
  EXPECT_GT(valid, a.width * a.height / 4);
  EXPECT_GT(filled, a.width * a.height / 4);
}

std::vector<MissingCase> MissingCases() {
  std::vector<MissingCase> cases;
  for (SampleType t : kTypes) {
    for (int channels : {1, 4}) {
      for (Sampler s : kSamplers) {
        for (Missing m : {Missing::Mask, Missing::NaN, Missing::MaskAndNaN}) {
          // Integer samples have no NaN, so they get the mask case alone: 16 integer cases and 48
          // float ones.
          if (m != Missing::Mask && !IsFloat(t)) continue;
          const char* how = m == Missing::Mask ? "Mask" : m == Missing::NaN ? "NaN" : "MaskAndNaN";
          cases.push_back({std::string(TypeName(t)) + LayoutName(channels) + SamplerName(s) + how, t, channels, s, m});
        }
      }
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(RightHalf, WarpSamplesMissing, testing::ValuesIn(MissingCases()),
                         [](const testing::TestParamInfo<MissingCase>& i) { return i.param.name; });

// Whatever lies under the mask, a constant valid part gives that constant
// wherever a result is not the fill: the weights are renormalised over the
// valid taps, through the best sampler's low-pass and ring means too (the
// default strips minify near the centre and the rim).
struct MaskedConstantCase {
  std::string name;
  SampleType type;
  Sampler sampler;
  Direction direction;
};

class WarpSamplesMaskedConstant : public testing::TestWithParam<MaskedConstantCase> {};

TEST_P(WarpSamplesMaskedConstant, GivesTheConstantOrTheFill) {
  const MaskedConstantCase& c = GetParam();
  const int w = 120, h = 96;
  // What lies under the mask is chosen to give a leak away. A float of 1e6 shifts the result past
  // the tolerance with a weight of about 1e-11; for integers a hidden 0 pulls the level down, and
  // no error is allowed.
  const double value = IsFloat(c.type) ? 0.625 : std::round(0.625 * MaxOf(c.type)), hidden = IsFloat(c.type) ? 1e6 : 0;
  std::vector<std::uint8_t> mask(static_cast<std::size_t>(w) * h, 0);
  for (int y = 0; y < h; ++y) {
    // Two missing areas, the right side and a block at the top, so the border runs both down and
    // across the picture and has a corner.
    for (int x = 0; x < w; ++x) mask[static_cast<std::size_t>(y) * w + x] = x > 70 || (y < 20 && x > 30);
  }
  Samples in = Make(c.type, 3, w, h, [&](int x, int y, int) { return mask[y * w + x] ? hidden : value; });
  SampleOptions so;
  so.mask = mask.data();
  so.maskRowBytes = w;
  so.fill = 9;
  Samples out = WarpOf(Options(c.direction, c.sampler), in, so);
  int filled = 0, kept = 0;
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      const double v = out.Get(x, y, 0);
      // An exact comparison is sound: 9 is representable in each of the types, and the constant
      // (0.625, 159 or 40959) is nowhere near it. No position is worked out here, so a sample may
      // be either one, but a blend of the two fails.
      if (v == 9) {
        ++filled;
        continue;
      }
      ++kept;
      for (int ch = 0; ch < 3; ++ch) {
        ASSERT_NEAR(out.Get(x, y, ch), value, IsFloat(c.type) ? 1e-5 : 0) << x << ", " << y;
      }
    }
  }
  // Both outcomes must be common, or a warp that filled everything, or ignored the mask, would
  // pass.
  EXPECT_GT(filled, out.width * out.height / 5);
  EXPECT_GT(kept, out.width * out.height / 5);
}

std::vector<MaskedConstantCase> MaskedConstantCases() {
  std::vector<MaskedConstantCase> cases;
  for (SampleType t : kTypes) {
    for (Sampler s : kSamplers) {
      for (Direction d : {Direction::PolarToRect, Direction::RectToPolar}) {
        cases.push_back({std::string(TypeName(t)) + SamplerName(s) + DirectionName(d), t, s, d});
      }
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryTypeAndSampler, WarpSamplesMaskedConstant, testing::ValuesIn(MaskedConstantCases()),
                         [](const testing::TestParamInfo<MaskedConstantCase>& i) { return i.param.name; });

// ---- Threads ----------------------------------------------------------------------

struct ThreadCase {
  std::string name;
  SampleType type;
  int channels;
  Sampler sampler;
  Direction direction;
};

class WarpSamplesThreads : public testing::TestWithParam<ThreadCase> {};

TEST_P(WarpSamplesThreads, GiveTheSameBytes) {
  const ThreadCase& c = GetParam();
  const int w = 400, h = 320;  // enough rows for seven bands
  // The factor of 1 to 3 changes from pixel to pixel and makes the picture rough, so a row
  // computed from the wrong neighbours would differ. Integer values above full scale are clamped
  // when stored.
  Samples in = Make(c.type, c.channels, w, h,
                    [&](int x, int y, int ch) { return SmoothValue(x, y, ch, 0, MaxOf(c.type)) * (1 + (x * y) % 3); });
  std::vector<std::uint8_t> mask(static_cast<std::size_t>(w) * h);
  // 7919 is not a multiple of 13, so this marks each 13th pixel in memory order. The width of 400
  // leaves 10 over when divided by 13, so the holes move sideways from row to row.
  for (std::size_t k = 0; k < mask.size(); ++k) mask[k] = (k * 7919) % 13 == 0;
  SampleOptions so;
  if (c.type != SampleType::U8) {  // 8-bit without one: WarpInto's arithmetic
    so.mask = mask.data();
    so.maskRowBytes = w;
  }
  const WarpOptions o = Options(c.direction, c.sampler);
  Samples one = WarpOf(o, in, so, 1);
  for (int threads : {2, 7}) {
    Samples many = WarpOf(o, in, so, threads);
    // Bytes, not values within a tolerance: the split into bands must not change the result even
    // in the last bit.
    EXPECT_TRUE(many.bytes == one.bytes) << threads << " threads";
  }
}

std::vector<ThreadCase> ThreadCases() {
  std::vector<ThreadCase> cases;
  const std::pair<SampleType, int> layouts[] = {
      {SampleType::U8, 1}, {SampleType::U8, 3}, {SampleType::U16, 4}, {SampleType::F32, 1}, {SampleType::F64, 3}};
  for (const auto& [t, channels] : layouts) {
    for (Sampler s : kSamplers) {
      for (Direction d : {Direction::PolarToRect, Direction::RectToPolar}) {
        cases.push_back(
            {std::string(TypeName(t)) + LayoutName(channels) + SamplerName(s) + DirectionName(d), t, channels, s, d});
      }
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(OneTwoSeven, WarpSamplesThreads, testing::ValuesIn(ThreadCases()),
                         [](const testing::TestParamInfo<ThreadCase>& i) { return i.param.name; });

// Frames warped at once from several threads, one thread each, as a stack
// of frames is: each equals its warp alone (the kept map is shared).
TEST(WarpSamples, ConcurrentCallsEqualSerialOnes) {
  // The cache is cleared here and again before the threads start, so that they do not find the map
  // left by the serial warps and have to obtain it while running together.
  warp::ClearWarpMapCache();
  constexpr int kFrames = 6;
  // concurrent has its full length from the start: the workers hold references into it, and
  // growing it would move the elements under them. frames and serial grow, but are complete before
  // the first worker runs.
  std::vector<Samples> frames, serial, concurrent(kFrames);
  const WarpOptions o = Options(Direction::PolarToRect, Sampler::Best);
  for (int f = 0; f < kFrames; ++f) {
    frames.push_back(Make(SampleType::F32, 2, 160, 120, [&](int x, int y, int c) {
      // Each frame is shifted by 3 pixels and has its own constant alpha, from 0.5 to 1, so
      // results swapped between frames would not match.
      return c == 1 ? 0.5 + 0.1 * f : SmoothValue(x + 3 * f, y, c, 0, 1);
    }));
    serial.push_back(WarpOf(o, frames.back(), {}, 1));
  }
  warp::ClearWarpMapCache();
  std::vector<std::thread> workers;
  std::vector<std::string> why(kFrames);
  for (int f = 0; f < kFrames; ++f) {
    // The target is allocated before its worker starts, and each worker writes its own picture and
    // its own string, so the test itself needs no lock.
    concurrent[f] = Samples(SampleType::F32, 2, serial[f].width, serial[f].height);
    // f is captured by value because the loop goes on changing it while the worker runs. The
    // reason is stored and checked after the join, on the main thread.
    workers.emplace_back([&, f] { why[f] = warp::WarpSamples(o, frames[f].View(), concurrent[f].View(), {}, 1); });
  }
  for (std::thread& t : workers) t.join();
  for (int f = 0; f < kFrames; ++f) {
    EXPECT_EQ(why[f], "") << f;
    EXPECT_TRUE(concurrent[f].bytes == serial[f].bytes) << "frame " << f;
  }
}

// ---- Refused views ------------------------------------------------------------------

struct RefusedCase {
  const char* name;
  // Receives a call that would be accepted and breaks one thing in it, so the reason can come from
  // that change alone.
  std::function<void(SampleView& source, SampleView& target, SampleOptions& samples, WarpOptions& options)> spoil;
  // A part of the expected message, searched for rather than compared whole, so the library may
  // put words around it.
  const char* reason;
};

class WarpSamplesRefused : public testing::TestWithParam<RefusedCase> {};

TEST_P(WarpSamplesRefused, SaysWhyAndLeavesTheTarget) {
  const RefusedCase& c = GetParam();
  Samples in = Make(SampleType::U16, 3, 40, 30, [](int x, int y, int ch) { return 1000.0 * (x + y + ch); });
  Samples out(SampleType::U16, 3, 40, 30);
  // A pattern that neither a cleared buffer nor the default fill would leave, so that a target
  // touched before the refusal shows.
  std::fill(out.bytes.begin(), out.bytes.end(), 0xAB);
  const std::vector<std::uint8_t> before = out.bytes;
  std::vector<std::uint8_t> mask(40 * 30, 0);
  SampleView source = in.View(), target = out.View();
  // A valid mask is attached in each case, so the short mask row case has just the step to change.
  SampleOptions samples;
  samples.mask = mask.data();
  samples.maskRowBytes = 40;
  WarpOptions options = Options(Direction::PolarToRect, Sampler::Best);
  // Changes the views and options but not the pictures behind them, so out.bytes can still be
  // compared in full, even when the target view has lost its pointer.
  c.spoil(source, target, samples, options);
  const std::string why = warp::WarpSamples(options, source, target, samples);
  EXPECT_NE(why.find(c.reason), std::string::npos) << why;
  EXPECT_TRUE(out.bytes == before);
}

// The numbers in the reasons follow from the 40 x 30 RGB picture of U16: a row needs 40 * 3 * 2 =
// 240 bytes, and a mask row 40. Unrolling it by default asks for a 40 x 30 target again, which is
// why the unspoilt call fits.
INSTANTIATE_TEST_SUITE_P(
    BadViews, WarpSamplesRefused,
    testing::Values(
        RefusedCase{"TargetSize", [](SampleView&, SampleView& t, SampleOptions&, WarpOptions&) { t.width = 39; },
                    "target size 39x30 is not 40x30"},
        RefusedCase{"TargetType",
                    [](SampleView&, SampleView& t, SampleOptions&, WarpOptions&) { t.type = SampleType::U8; },
                    "target holds uint8, not the source's uint16"},
        RefusedCase{"TargetChannels", [](SampleView&, SampleView& t, SampleOptions&, WarpOptions&) { t.channels = 2; },
                    "target has 2 channels, not the source's 3"},
        RefusedCase{"SourceData", [](SampleView& s, SampleView&, SampleOptions&, WarpOptions&) { s.data = nullptr; },
                    "source has no data"},
        RefusedCase{"TargetData", [](SampleView&, SampleView& t, SampleOptions&, WarpOptions&) { t.data = nullptr; },
                    "target has no data"},
        RefusedCase{"NoChannels", [](SampleView& s, SampleView&, SampleOptions&, WarpOptions&) { s.channels = 0; },
                    "source has 0 channels; 1 to 4 are taken"},
        RefusedCase{"FiveChannels", [](SampleView& s, SampleView&, SampleOptions&, WarpOptions&) { s.channels = 5; },
                    "source has 5 channels; 1 to 4 are taken"},
        RefusedCase{"ShortRows", [](SampleView& s, SampleView&, SampleOptions&, WarpOptions&) { s.rowBytes = 100; },
                    "source rows of 100 bytes are shorter than a row of 240"},
        RefusedCase{"ShortMaskRows",
                    [](SampleView&, SampleView&, SampleOptions& m, WarpOptions&) { m.maskRowBytes = 20; },
                    "mask rows of 20 bytes are shorter than the width 40"},
        RefusedCase{"NaNFillOfIntegers",
                    [](SampleView&, SampleView&, SampleOptions& m, WarpOptions&) {
                      m.fill = std::numeric_limits<double>::quiet_NaN();
                    },
                    "fill nan cannot be held by uint16 samples"},
        RefusedCase{"Options", [](SampleView&, SampleView&, SampleOptions&, WarpOptions& o) { o.innerRadius = -1; },
                    "inner radius -1 must be finite and at least 0"}),
    [](const testing::TestParamInfo<RefusedCase>& i) { return std::string(i.param.name); });

// The source's memory as the target's: read as it was, not as written.
TEST(WarpSamples, ReadsTheSourceAsItWasWhenTheTargetIsTheSameMemory) {
  Samples in = Make(SampleType::F32, 2, 50, 40, [](int x, int y, int c) { return c == 1 ? 1.0 : 0.1 * (x + y); });
  Samples copy = in;
  const WarpOptions o = Options(Direction::PolarToRect, Sampler::Cubic);
  // Made from a copy before the call below overwrites the source. The cubic kernel reads 4 x 4
  // samples all over the disc, so results written early would be picked up by later samples if the
  // source were not kept.
  Samples want = WarpOf(o, copy);
  // Works in place because the default strip has the same size as the source; both views point at
  // the same bytes with the same step.
  const std::string why = warp::WarpSamples(o, in.View(), in.View());
  EXPECT_EQ(why, "");
  EXPECT_TRUE(in.bytes == want.bytes);
}

}  // namespace
