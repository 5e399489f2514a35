// Pictures of any sample type and the explicit reductions between them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "convert/warp/picture_view.h"
#include "image/samples.h"

namespace {

// Reductions are checked on single numbers first and then on whole pictures, mostly from tables of
// named cases. Filled writes a list of doubles into a picture's raw samples and Values reads them
// back, so inputs and expectations of each type are plain lists of numbers. ConvertSamples takes a
// view of the source and a target owned by the caller, and answers with an empty string or with
// the reason for refusing; CanConvertSamples has to agree with it. The last test hands such
// pictures to the warp through their views.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct SixteenCase {
  const char* name;
  std::uint16_t in;
  std::uint8_t out;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SixteenCase; without it a failure would print the raw bytes of the case.
void PrintTo(const SixteenCase& c, std::ostream* os) { *os << c.name; }

class Reduce16Test : public ::testing::TestWithParam<SixteenCase> {};

TEST_P(Reduce16Test, RoundsTheReadersWay) { EXPECT_EQ(Reduce16To8(GetParam().in), GetParam().out); }

// (v * 255 + 32767) / 65535: the half-way points between two 8-bit levels
// (v * 255 = 65535 * (k + 1/2)) go up.
INSTANTIATE_TEST_SUITE_P(Edges, Reduce16Test,
                         ::testing::Values(SixteenCase{"Zero", 0, 0}, SixteenCase{"JustBelowHalfOfOne", 128, 0},
                                           SixteenCase{"HalfOfOne", 129, 1}, SixteenCase{"One", 257, 1},
                                           SixteenCase{"BelowTheMiddle", 32767, 127},
                                           SixteenCase{"TheMiddle", 32768, 128},
                                           SixteenCase{"JustBelowFull", 65406, 254},
                                           SixteenCase{"HalfOfTheLastStep", 65407, 255},
                                           SixteenCase{"Full", 65535, 255}),
                         [](const auto& info) { return std::string(info.param.name); });

// And every value: the nearest 8-bit level, the upper one at a tie.
TEST(Reduce16Test, EveryValueGoesToTheNearestLevel) {
  // Counted in an int, because a 16-bit counter would wrap to 0 after 65535 and the loop would not
  // end.
  for (int v = 0; v <= 65535; ++v) {
    // This is v / 257: 128 gives 0.498 and belongs to level 0, 129 gives 0.502 and belongs to
    // level 1.
    const double exact = v * 255.0 / 65535.0;
    const int got = Reduce16To8(static_cast<std::uint16_t>(v));
    ASSERT_LE(std::abs(got - exact), 0.5) << v;
    if (std::abs(got - exact) == 0.5) ASSERT_GT(got, exact) << v;
  }
}

struct FloatCase {
  const char* name;
  double in;
  std::uint8_t to8;
  std::uint16_t to16;
};
void PrintTo(const FloatCase& c, std::ostream* os) { *os << c.name; }

class FloatReductionTest : public ::testing::TestWithParam<FloatCase> {};

TEST_P(FloatReductionTest, ClampsScalesAndRounds) {
  const FloatCase& c = GetParam();
  EXPECT_EQ(FloatTo8(c.in), c.to8);
  // One 8-bit step is 257 of the 16-bit ones, so an input under half a step at 8 bits is still far
  // from 0 here: 0.49 / 255 gives 0.49 * 257 = 125.93, hence 126, and 0.5 / 255 gives 128.5, hence
  // 129.
  EXPECT_EQ(FloatTo16(c.in), c.to16);
  // Narrowing keeps NaN, the infinities and the sign of zero, so those edges are met again in
  // float.
  EXPECT_EQ(FloatTo8(static_cast<float>(c.in)), c.to8);
}

// Clamped to [0, 1], times 255 or 65535, rounded half up; NaN is 0.
INSTANTIATE_TEST_SUITE_P(
    Edges, FloatReductionTest,
    ::testing::Values(FloatCase{"MinusHalf", -0.5, 0, 0}, FloatCase{"MinusInfinity", -kInf, 0, 0},
                      FloatCase{"NaN", kNaN, 0, 0}, FloatCase{"Zero", 0.0, 0, 0},
                      FloatCase{"NegativeZero", -0.0, 0, 0},
                      FloatCase{"BelowHalfAStep", 0.49 / 255, 0, 126}, FloatCase{"HalfAStep", 0.5 / 255, 1, 129},
                      FloatCase{"Half", 0.5, 128, 32768}, FloatCase{"One", 1.0, 255, 65535},
                      FloatCase{"Two", 2.0, 255, 65535}, FloatCase{"Infinity", kInf, 255, 65535}),
    [](const auto& info) { return std::string(info.param.name); });

// A picture of width x height with distinct samples in every channel.
SamplePicture Filled(SampleType type, int channels, int width, int height, const std::vector<double>& values) {
  // Samples are stored one after another, pixel by pixel, with no gap between rows. The list may
  // be shorter than the picture, and the rest then keeps the zeros of Allocate, but a longer one
  // would write past the end.
  SamplePicture p;
  // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function with a
  // result can't do.
  EXPECT_TRUE(p.Allocate(type, channels, width, height));
  const std::size_t size = BytesPerSample(type);
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Wider samples go through memcpy, since a byte pointer promises neither their alignment nor
    // their type.
    std::uint8_t* at = p.Data() + i * size;
    const double v = values[i];
    switch (type) {
      // The number is cast, not scaled, so it has to fit the sample type; an out-of-range double
      // cast to an integer is undefined.
      case SampleType::U8: *at = static_cast<std::uint8_t>(v); break;
      case SampleType::U16: { const auto s = static_cast<std::uint16_t>(v); std::memcpy(at, &s, 2); break; }
      case SampleType::F32: { const auto s = static_cast<float>(v); std::memcpy(at, &s, 4); break; }
      case SampleType::F64: std::memcpy(at, &v, 8); break;
    }
  }
  return p;
}

// Each of the four types widens to double exactly, so the lists can be compared with ==. A NaN
// would not equal itself, so an expected list can't hold one.
std::vector<double> Values(const SamplePicture& p) {
  std::vector<double> out;
  const std::size_t size = BytesPerSample(p.Type());
  for (std::size_t i = 0; i < p.ByteCount() / size; ++i) {
    const std::uint8_t* at = p.Data() + i * size;
    switch (p.Type()) {
      case SampleType::U8: out.push_back(*at); break;
      case SampleType::U16: { std::uint16_t s; std::memcpy(&s, at, 2); out.push_back(s); break; }
      case SampleType::F32: { float s; std::memcpy(&s, at, 4); out.push_back(s); break; }
      case SampleType::F64: { double s; std::memcpy(&s, at, 8); out.push_back(s); break; }
    }
  }
  return out;
}

struct ConvertCase {
  const char* name;
  SampleType fromType;
  int fromChannels;
  std::vector<double> from;  // two pixels
  SampleType toType;
  int toChannels;
  std::vector<double> to;
};
void PrintTo(const ConvertCase& c, std::ostream* os) { *os << c.name; }

class ConvertSamplesTest : public ::testing::TestWithParam<ConvertCase> {};

TEST_P(ConvertSamplesTest, MakesTheLayoutAskedFor) {
  const ConvertCase& c = GetParam();
  const SamplePicture source = Filled(c.fromType, c.fromChannels, 2, 1, c.from);
  SamplePicture target;
  // The target starts out empty, so its type, size and rows all come from this call. Fatal,
  // because the checks below read the target.
  ASSERT_EQ(ConvertSamples(source.Rows(), c.toType, c.toChannels, target), "");
  EXPECT_EQ(target.Type(), c.toType);
  EXPECT_EQ(target.Channels(), c.toChannels);
  EXPECT_EQ(target.Width(), 2);
  EXPECT_EQ(target.Height(), 1);
  EXPECT_EQ(Values(target), c.to);
  EXPECT_TRUE(CanConvertSamples(c.fromType, c.fromChannels, c.toType, c.toChannels));
}

using T = SampleType;
// Worked through for GreyAlphaToRgbDropsAlpha: grey 10 / 257 = 0.04 becomes 0, grey 200 / 257 =
// 0.78 becomes 1, each is repeated three times, and the alphas 0 and 99 vanish. Going from double
// to float does not clamp, unlike going to integers, so -0.5 and 2.0 come through.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ConvertSamplesTest,
    ::testing::Values(
        ConvertCase{"Same", T::U16, 3, {1, 2, 3, 65535, 0, 7}, T::U16, 3, {1, 2, 3, 65535, 0, 7}},
        ConvertCase{"SixteenToEight", T::U16, 1, {32767, 32768}, T::U8, 1, {127, 128}},
        ConvertCase{"SixteenRgbaToEightRgb", T::U16, 4, {0, 257, 65535, 0, 128, 129, 65406, 65535}, T::U8, 3,
                    {0, 1, 255, 0, 1, 254}},
        ConvertCase{"FloatToEight", T::F32, 2, {-0.5, 0.5, 2.0, 1.0}, T::U8, 2, {0, 128, 255, 255}},
        ConvertCase{"DoubleNaNToSixteen", T::F64, 1, {kNaN, 0.5}, T::U16, 1, {0, 32768}},
        ConvertCase{"DoubleToFloatKeepsWhatIsOutOfRange", T::F64, 1, {-0.5, 2.0}, T::F32, 1, {-0.5, 2.0}},
        ConvertCase{"GreyWidened", T::U8, 1, {10, 200}, T::U8, 3, {10, 10, 10, 200, 200, 200}},
        ConvertCase{"GreyAlphaWidened", T::U8, 2, {10, 0, 200, 99}, T::U8, 4, {10, 10, 10, 0, 200, 200, 200, 99}},
        ConvertCase{"GreyAlphaToRgbDropsAlpha", T::U16, 2, {10, 0, 200, 99}, T::U8, 3, {0, 0, 0, 1, 1, 1}},
        ConvertCase{"AlphaDroppedKeepsTheColourUnderIt", T::U8, 4, {9, 8, 7, 0, 1, 2, 3, 255}, T::U8, 3,
                    {9, 8, 7, 1, 2, 3}},
        ConvertCase{"GreyAlphaToGrey", T::F32, 2, {0.25, 0, 0.75, 1}, T::F32, 1, {0.25, 0.75}}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusedCase {
  const char* name;
  SampleType fromType;
  int fromChannels;
  SampleType toType;
  int toChannels;
  const char* reason;
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedConversionTest : public ::testing::TestWithParam<RefusedCase> {};

// What is not a reduction nor a widening of grey is never done quietly.
TEST_P(RefusedConversionTest, SaysWhyAndMakesNothing) {
  const RefusedCase& c = GetParam();
  // No values are needed: the refusal has to follow from types and channel counts, so a zeroed
  // picture will do.
  const SamplePicture source = Filled(c.fromType, c.fromChannels, 2, 1, {});
  SamplePicture target;
  // The target gets a pixel first, so that finding it empty afterwards shows the refusal cleared
  // it.
  ASSERT_TRUE(target.Allocate(T::U8, 1, 1, 1));
  EXPECT_EQ(ConvertSamples(source.Rows(), c.toType, c.toChannels, target), c.reason);
  EXPECT_TRUE(target.Empty());
  EXPECT_FALSE(CanConvertSamples(c.fromType, c.fromChannels, c.toType, c.toChannels));
}

// Each case breaks one rule: the first three keep the channel count and the last three keep the
// type. Which reason wins when both are wrong is left open.
INSTANTIATE_TEST_SUITE_P(
    Layouts, RefusedConversionTest,
    ::testing::Values(RefusedCase{"EightToSixteen", T::U8, 3, T::U16, 3, "no conversion from uint8 to uint16 samples"},
                      RefusedCase{"IntegerToFloat", T::U16, 1, T::F32, 1, "no conversion from uint16 to float32 samples"},
                      RefusedCase{"FloatToDouble", T::F32, 1, T::F64, 1, "no conversion from float32 to float64 samples"},
                      RefusedCase{"ColourToGrey", T::U8, 3, T::U8, 1, "no conversion from 3 to 1 channels"},
                      RefusedCase{"AlphaAdded", T::U8, 3, T::U8, 4, "no conversion from 3 to 4 channels"},
                      RefusedCase{"FiveChannels", T::U8, 3, T::U8, 5, "no conversion from 3 to 5 channels"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SamplePictureTest, AllocatesZeroedRowsOrNothing) {
  SamplePicture p;
  ASSERT_TRUE(p.Allocate(T::F64, 4, 3, 2));
  EXPECT_EQ(p.RowBytes(), 3u * 4 * 8);
  EXPECT_EQ(p.Row(1), p.Data() + p.RowBytes());
  // 3 x 2 pixels of 4 channels are 24 samples.
  EXPECT_EQ(Values(p), std::vector<double>(24, 0.0));
  // A refused Allocate also has to drop the picture held from the call before.
  EXPECT_FALSE(p.Allocate(T::U8, 5, 3, 2));
  EXPECT_TRUE(p.Empty());
  EXPECT_FALSE(p.Allocate(T::U8, 3, 0, 2));
  // 2^60 pixels of 32 bytes are 2^65 bytes, which wraps to 0 in 64 bits; a size computed without
  // an overflow check would look like a tiny request.
  EXPECT_FALSE(p.Allocate(T::F64, 4, 1 << 30, 1 << 30));  // no memory for it
  EXPECT_TRUE(p.Empty());
}

// The general warp works on a picture through its views: a one-colour 16-bit
// RGBA picture, nearest sampling, gives that colour or the fill (0) and
// nothing else, so type, channels and rows were seen as they are.
TEST(SamplePictureTest, WarpsThroughItsViews) {
  const std::vector<double> pixel = {1000, 2000, 3000, 65535};
  std::vector<double> values;
  for (int i = 0; i < 12 * 9; ++i) values.insert(values.end(), pixel.begin(), pixel.end());
  const SamplePicture source = Filled(T::U16, 4, 12, 9, values);
  warp::WarpOptions options;
  options.sampler = warp::Sampler::Nearest;
  int width = 0, height = 0;
  // The warp decides the output size, so it is asked before the target is allocated.
  warp::WarpOutputSize(options, 12, 9, width, height);
  SamplePicture target;
  ASSERT_TRUE(target.Allocate(T::U16, 4, width, height));
  ASSERT_EQ(warp::WarpSamples(options, warp::SourceViewOf(source.Rows()), warp::ViewOf(target)), "");
  const std::vector<double> out = Values(target);
  int coloured = 0;
  for (std::size_t i = 0; i < out.size(); i += 4) {
    const std::vector<double> got(out.begin() + i, out.begin() + i + 4);
    if (got == pixel) ++coloured;
    else ASSERT_EQ(got, std::vector<double>(4, 0.0)) << "pixel " << i / 4;
  }
  // Without this lower bound an output made of nothing but fill would pass the loop.
  EXPECT_GT(coloured, width * height / 4);
}

}  // namespace
