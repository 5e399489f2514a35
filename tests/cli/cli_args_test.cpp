// The command line's parsing, output naming and batch planning, driven
// directly.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli.h"
#include "cli_test_support.h"

namespace {

using clitest::ScratchFolderTest;

// One command line and what parsing must make of it. The name becomes part of the test's name, so
// it must be unique within its table and hold only letters, digits and underscores.
struct ParseCase {
  const char* name;
  std::vector<std::string> arguments;
  CliAction action;
  Conversion conversion;
  Filter filter;
  // 0 without the option and 1 with it; the option takes no number on the command line.
  int zoom;
  // The text as typed. Parsing adds no extension and no folder to it, so -oout gives just out;
  // PlanBatch works out the real name later.
  std::string output;
  std::vector<std::string> inputs;
};

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

// The Help and Version rows pass through the same checks as the others, so they also require the
// compared options to keep their defaults.
TEST_P(ParseTest, GivesTheOptionsAndInputs) {
  const ParseCase& c = GetParam();
  const ParsedCommandLine p = ParseCommandLine(c.arguments);
  // Stops here on a wrong action, because the options below would then say little; the parser's
  // own message is printed to show why.
  ASSERT_EQ(p.action, c.action) << p.error;
  EXPECT_EQ(p.options.convert.conversion, c.conversion);
  EXPECT_EQ(p.options.convert.filter, c.filter);
  EXPECT_EQ(p.options.convert.zoom, c.zoom);
  EXPECT_EQ(p.options.output, c.output);
  EXPECT_EQ(p.options.inputs, c.inputs);
}

// In a group such as -zc, z takes no value, so the reading goes on to c, which takes the next
// argument. In -zfbilinear the f takes the rest of the word instead. After a double dash even
// --help is a file name, and a lone dash is one anywhere. The Help and Version rows have no
// inputs, so the check for missing inputs must not come before these two actions are settled.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, ParseTest,
    ::testing::Values(
        ParseCase{"Defaults", {"a.tga"}, CliAction::Convert, Conversion::None, Filter::None, 0, "", {"a.tga"}},
        ParseCase{"LongWithValuesApart",
                  {"--convert", "rect-to-polar", "--filter", "bilinear", "--zoom", "--output", "o.bmp", "a.tga"},
                  CliAction::Convert, Conversion::RectToPolar, Filter::Bilinear, 1, "o.bmp", {"a.tga"}},
        ParseCase{"LongWithEquals",
                  {"--convert=polar-to-rect", "--filter=box", "--output=dir", "a.tga", "b.pcx"},
                  CliAction::Convert, Conversion::PolarToRect, Filter::Box, 0, "dir", {"a.tga", "b.pcx"}},
        ParseCase{"ShortApartAndAttached", {"-c", "rect-to-polar", "-fbox", "-oout", "a.tga"}, CliAction::Convert,
                  Conversion::RectToPolar, Filter::Box, 0, "out", {"a.tga"}},
        ParseCase{"ShortGroupEndingInAValue", {"-zc", "polar-to-rect", "a.tga"}, CliAction::Convert,
                  Conversion::PolarToRect, Filter::None, 1, "", {"a.tga"}},
        ParseCase{"ShortGroupWithAttachedValue", {"-zfbilinear", "a.tga"}, CliAction::Convert, Conversion::None,
                  Filter::Bilinear, 1, "", {"a.tga"}},
        ParseCase{"LastRepeatWins", {"-c", "rect-to-polar", "-c", "none", "a.tga"}, CliAction::Convert,
                  Conversion::None, Filter::None, 0, "", {"a.tga"}},
        ParseCase{"DoubleDashEndsOptions", {"--", "-z.tga", "--help"}, CliAction::Convert, Conversion::None,
                  Filter::None, 0, "", {"-z.tga", "--help"}},
        ParseCase{"LoneDashIsAName", {"-"}, CliAction::Convert, Conversion::None, Filter::None, 0, "", {"-"}},
        ParseCase{"OptionsAfterInputs", {"a.tga", "-z", "b.tga"}, CliAction::Convert, Conversion::None, Filter::None,
                  1, "", {"a.tga", "b.tga"}},
        ParseCase{"HelpNeedsNoInput", {"-h"}, CliAction::Help, Conversion::None, Filter::None, 0, "", {}},
        ParseCase{"HelpWinsOverVersion", {"--version", "--help"}, CliAction::Help, Conversion::None, Filter::None, 0,
                  "", {}},
        ParseCase{"Version", {"--version"}, CliAction::Version, Conversion::None, Filter::None, 0, "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadCase {
  const char* name;
  std::vector<std::string> arguments;
  // The whole message, compared character by character, so new wording in the parser has to be
  // repeated here. It names the option in the form that was typed, -c or --convert.
  std::string error;
};

// Serves two tables, CommandLines and GeneralEngine. Their prefixes keep the test names apart, so
// a row's name has to be unique only within its own table.
class ParseErrorTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(ParseErrorTest, SaysWhatIsWrong) {
  // Some rows guard the arithmetic behind a check. 4294967296x4294967296 is 2^64 pixels, which
  // wraps to 0 in 64 bits and would slip under the cap if the product were simply computed and
  // compared. 16384x16385 is one row over the cap of 268435456, which is 16384 squared.
  const ParsedCommandLine p = ParseCommandLine(GetParam().arguments);
  EXPECT_EQ(p.action, CliAction::UsageError);
  // Some messages depend on two options. --inner-radius 50.5 comes before --radius 40 and must
  // still be refused, so the two can be compared only once the whole line is read. With --log and
  // --radius 1 the inner radius has become 1, which is not below the outer one.
  EXPECT_EQ(p.error, GetParam().error);
}

// A group is reported by the letter at fault, so -zy gives '-y'. An empty value after an equals
// sign is still a value: --jpeg-quality= complains about '', while --filter at the end of the line
// complains that a value is missing. Long names must be complete, so --conv is unknown rather than
// short for --convert. Whole numbers take no sign, which is why +50 is refused although 50 is in
// range.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, ParseErrorTest,
    ::testing::Values(
        BadCase{"NoInput", {}, "no input files"},
        BadCase{"OnlyOptions", {"-z", "-c", "none"}, "no input files"},
        BadCase{"UnknownLong", {"--spin", "a.tga"}, "unknown option '--spin'"},
        BadCase{"UnknownShort", {"-x", "a.tga"}, "unknown option '-x'"},
        BadCase{"UnknownInAGroup", {"-zy", "a.tga"}, "unknown option '-y'"},
        BadCase{"PrefixIsNotAbbreviation", {"--conv", "none", "a.tga"}, "unknown option '--conv'"},
        BadCase{"MissingValueShort", {"a.tga", "-c"}, "option '-c' needs a value"},
        BadCase{"MissingValueLong", {"a.tga", "--filter"}, "option '--filter' needs a value"},
        BadCase{"FlagWithValue", {"--zoom=1", "a.tga"}, "option '--zoom' takes no value"},
        BadCase{"BadConversion", {"-c", "polar", "a.tga"},
                "invalid conversion 'polar' for -c (none, rect-to-polar or polar-to-rect)"},
        BadCase{"ConversionIsCaseSensitive", {"--convert=None", "a.tga"},
                "invalid conversion 'None' for --convert (none, rect-to-polar or polar-to-rect)"},
        BadCase{"BadFilter", {"--filter", "gauss", "a.tga"},
                "invalid filter 'gauss' for --filter (none, box or bilinear)"},
        BadCase{"EmptyOutput", {"--output=", "a.tga"}, "empty path for --output"},
        // Changed on purpose: TIFF is written.
        BadCase{"UnwrittenFormat", {"-F", "tga", "a.tga"}, "invalid format 'tga' for -F (bmp, png, jpeg or tiff)"},
        BadCase{"UnwrittenFormatInCapitals", {"--format=WEBP", "a.tga"},
                "invalid format 'WEBP' for --format (bmp, png, jpeg or tiff)"},
        BadCase{"FormatByAnotherExtensionIsNotAName", {"--format", "jpe", "a.tga"},
                "invalid format 'jpe' for --format (bmp, png, jpeg or tiff)"},
        BadCase{"JpegQualityZero", {"--jpeg-quality", "0", "a.tga"},
                "invalid JPEG quality '0' for --jpeg-quality (an integer from 1 to 100)"},
        BadCase{"JpegQualityAbove100", {"--jpeg-quality=101", "a.tga"},
                "invalid JPEG quality '101' for --jpeg-quality (an integer from 1 to 100)"},
        BadCase{"JpegQualityNotAnInteger", {"--jpeg-quality=92.5", "a.tga"},
                "invalid JPEG quality '92.5' for --jpeg-quality (an integer from 1 to 100)"},
        BadCase{"JpegQualityEmpty", {"--jpeg-quality=", "a.tga"},
                "invalid JPEG quality '' for --jpeg-quality (an integer from 1 to 100)"},
        BadCase{"JpegQualitySigned", {"--jpeg-quality", "+50", "a.tga"},
                "invalid JPEG quality '+50' for --jpeg-quality (an integer from 1 to 100)"},
        BadCase{"Depth16", {"-q", "--depth", "16", "a.tga"},
                "invalid depth '16' for --depth (only 8; without --depth the input's own depth is kept)"},
        BadCase{"DepthNotANumber", {"--depth=full", "a.tga"},
                "invalid depth 'full' for --depth (only 8; without --depth the input's own depth is kept)"},
        BadCase{"ThreadsZero", {"--threads", "0", "a.tga"},
                "invalid thread count '0' for --threads (an integer from 1 to 1024)"},
        BadCase{"ThreadsNegative", {"--threads", "-2", "a.tga"},
                "invalid thread count '-2' for --threads (an integer from 1 to 1024)"},
        BadCase{"ThreadsNotWhole", {"--threads=1.5", "a.tga"},
                "invalid thread count '1.5' for --threads (an integer from 1 to 1024)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every control of the general engine, one bad value a row, each with the
// message that names the option and the value.
INSTANTIATE_TEST_SUITE_P(
    GeneralEngine, ParseErrorTest,
    ::testing::Values(
        BadCase{"QualityTakesNoValue", {"--quality=1", "a.tga"}, "option '--quality' takes no value"},
        BadCase{"ClockwiseTakesNoValue", {"--clockwise=yes", "a.tga"}, "option '--clockwise' takes no value"},
        BadCase{"LogTakesNoValue", {"--log=2", "a.tga"}, "option '--log' takes no value"},
        BadCase{"SamplerUnknown", {"--sampler", "lanczos", "a.tga"},
                "invalid sampler 'lanczos' for --sampler (nearest, linear, cubic or best)"},
        BadCase{"SamplerIsCaseSensitive", {"--sampler=Best", "a.tga"},
                "invalid sampler 'Best' for --sampler (nearest, linear, cubic or best)"},
        BadCase{"SamplerEmpty", {"--sampler=", "a.tga"},
                "invalid sampler '' for --sampler (nearest, linear, cubic or best)"},
        BadCase{"SamplerMissing", {"a.tga", "--sampler"}, "option '--sampler' needs a value"},
        BadCase{"SizeEmpty", {"--size=", "a.tga"},
                "invalid size '' for --size (WxH, two whole numbers of at least 1)"},
        BadCase{"SizeOneNumber", {"--size", "640", "a.tga"},
                "invalid size '640' for --size (WxH, two whole numbers of at least 1)"},
        BadCase{"SizeNoHeight", {"--size", "640x", "a.tga"},
                "invalid size '640x' for --size (WxH, two whole numbers of at least 1)"},
        BadCase{"SizeNoWidth", {"--size", "x480", "a.tga"},
                "invalid size 'x480' for --size (WxH, two whole numbers of at least 1)"},
        BadCase{"SizeZeroWidth", {"--size", "0x480", "a.tga"},
                "invalid size '0x480' for --size (WxH, two whole numbers of at least 1)"},
        BadCase{"SizeZeroHeight", {"--size", "640x0", "a.tga"},
                "invalid size '640x0' for --size (WxH, two whole numbers of at least 1)"},
        BadCase{"SizeNegative", {"--size", "-640x480", "a.tga"},
                "invalid size '-640x480' for --size (WxH, two whole numbers of at least 1)"},
        BadCase{"SizePlusSign", {"--size", "+640x480", "a.tga"},
                "invalid size '+640x480' for --size (WxH, two whole numbers of at least 1)"},
        BadCase{"SizeFraction", {"--size", "640.5x480", "a.tga"},
                "invalid size '640.5x480' for --size (WxH, two whole numbers of at least 1)"},
        BadCase{"SizeThreeNumbers", {"--size", "640x480x3", "a.tga"},
                "invalid size '640x480x3' for --size (WxH, two whole numbers of at least 1)"},
        BadCase{"SizeSpaces", {"--size", "640 x 480", "a.tga"},
                "invalid size '640 x 480' for --size (WxH, two whole numbers of at least 1)"},
        BadCase{"SizeWords", {"--size", "wide", "a.tga"},
                "invalid size 'wide' for --size (WxH, two whole numbers of at least 1)"},
        BadCase{"SizeBeyondSixtyFourBits", {"--size", "99999999999999999999x1", "a.tga"},
                "invalid size '99999999999999999999x1' for --size (WxH, two whole numbers of at least 1)"},
        BadCase{"SizeOneSideOverTheCap", {"--size", "268435457x1", "a.tga"},
                "invalid size '268435457x1' for --size (at most 268435456 pixels)"},
        BadCase{"SizeProductOverTheCap", {"--size", "16384x16385", "a.tga"},
                "invalid size '16384x16385' for --size (at most 268435456 pixels)"},
        BadCase{"SizeProductWrapsSixtyFourBits", {"--size", "4294967296x4294967296", "a.tga"},
                "invalid size '4294967296x4294967296' for --size (at most 268435456 pixels)"},
        BadCase{"CentreOneNumber", {"--centre", "12", "a.tga"},
                "invalid centre '12' for --centre (X,Y, two finite numbers)"},
        BadCase{"CentreNoY", {"--centre", "12,", "a.tga"},
                "invalid centre '12,' for --centre (X,Y, two finite numbers)"},
        BadCase{"CentreNoX", {"--centre", ",12", "a.tga"},
                "invalid centre ',12' for --centre (X,Y, two finite numbers)"},
        BadCase{"CentreThreeNumbers", {"--centre", "1,2,3", "a.tga"},
                "invalid centre '1,2,3' for --centre (X,Y, two finite numbers)"},
        BadCase{"CentreWords", {"--centre", "middle", "a.tga"},
                "invalid centre 'middle' for --centre (X,Y, two finite numbers)"},
        BadCase{"CentreNotANumber", {"--centre", "nan,5", "a.tga"},
                "invalid centre 'nan,5' for --centre (X,Y, two finite numbers)"},
        BadCase{"CentreInfinite", {"--centre", "5,inf", "a.tga"},
                "invalid centre '5,inf' for --centre (X,Y, two finite numbers)"},
        BadCase{"CentreOverflows", {"--centre", "1e999,5", "a.tga"},
                "invalid centre '1e999,5' for --centre (X,Y, two finite numbers)"},
        BadCase{"CentreSpaceAfterComma", {"--centre", "5, 6", "a.tga"},
                "invalid centre '5, 6' for --centre (X,Y, two finite numbers)"},
        BadCase{"CentreMissing", {"a.tga", "--centre"}, "option '--centre' needs a value"},
        BadCase{"RadiusZero", {"--radius", "0", "a.tga"},
                "invalid radius '0' for --radius (a finite number above 0)"},
        BadCase{"RadiusNegative", {"--radius", "-5", "a.tga"},
                "invalid radius '-5' for --radius (a finite number above 0)"},
        BadCase{"RadiusNegativeZero", {"--radius", "-0", "a.tga"},
                "invalid radius '-0' for --radius (a finite number above 0)"},
        BadCase{"RadiusNotANumber", {"--radius", "nan", "a.tga"},
                "invalid radius 'nan' for --radius (a finite number above 0)"},
        BadCase{"RadiusInfinite", {"--radius", "inf", "a.tga"},
                "invalid radius 'inf' for --radius (a finite number above 0)"},
        BadCase{"RadiusOverflows", {"--radius", "1e400", "a.tga"},
                "invalid radius '1e400' for --radius (a finite number above 0)"},
        BadCase{"RadiusWithUnit", {"--radius", "5px", "a.tga"},
                "invalid radius '5px' for --radius (a finite number above 0)"},
        BadCase{"RadiusEmpty", {"--radius=", "a.tga"},
                "invalid radius '' for --radius (a finite number above 0)"},
        BadCase{"RadiusMissing", {"a.tga", "--radius"}, "option '--radius' needs a value"},
        BadCase{"InnerRadiusNegative", {"--inner-radius", "-1", "a.tga"},
                "invalid inner radius '-1' for --inner-radius (a finite number of at least 0)"},
        BadCase{"InnerRadiusNotANumber", {"--inner-radius", "nan", "a.tga"},
                "invalid inner radius 'nan' for --inner-radius (a finite number of at least 0)"},
        BadCase{"InnerRadiusInfinite", {"--inner-radius", "-inf", "a.tga"},
                "invalid inner radius '-inf' for --inner-radius (a finite number of at least 0)"},
        BadCase{"InnerRadiusWords", {"--inner-radius", "small", "a.tga"},
                "invalid inner radius 'small' for --inner-radius (a finite number of at least 0)"},
        BadCase{"InnerRadiusMissing", {"a.tga", "--inner-radius"}, "option '--inner-radius' needs a value"},
        BadCase{"InnerEqualsOuter", {"--radius", "40", "--inner-radius", "40", "a.tga"},
                "invalid inner radius '40' for --inner-radius (below the radius 40)"},
        BadCase{"InnerBeyondOuter", {"--inner-radius", "50.5", "--radius", "40", "a.tga"},
                "invalid inner radius '50.5' for --inner-radius (below the radius 40)"},
        BadCase{"LogWithInnerRadiusZero", {"--log", "--inner-radius", "0", "a.tga"},
                "invalid inner radius '0' for --inner-radius with --log (above 0)"},
        BadCase{"LogRadiusNotAboveItsInnerRadiusOfOne", {"--log", "--radius", "1", "a.tga"},
                "invalid radius '1' for --radius with --log (above the inner radius of 1)"},
        BadCase{"StartAngleNotANumber", {"--start-angle", "nan", "a.tga"},
                "invalid angle 'nan' for --start-angle (a finite number of degrees)"},
        BadCase{"StartAngleInfinite", {"--start-angle", "inf", "a.tga"},
                "invalid angle 'inf' for --start-angle (a finite number of degrees)"},
        BadCase{"StartAngleWithUnit", {"--start-angle", "90deg", "a.tga"},
                "invalid angle '90deg' for --start-angle (a finite number of degrees)"},
        BadCase{"StartAngleEmpty", {"--start-angle=", "a.tga"},
                "invalid angle '' for --start-angle (a finite number of degrees)"},
        BadCase{"StartAngleMissing", {"a.tga", "--start-angle"}, "option '--start-angle' needs a value"}),
    [](const auto& info) { return std::string(info.param.name); });

// The general engine's options as parsed: which engine, and its controls.
struct GeneralCase {
  const char* name;
  std::vector<std::string> arguments;
  // True once -q is given, and also when a control such as --sampler or --size appears without it.
  bool general;
  // Starts from the defaults and changes just what the row's arguments should touch, so an option
  // that also alters another compared field fails the row.
  warp::WarpOptions expected;
};

// Builds the expected options within one expression, so that a row can stand inside
// ::testing::Values. The parameter is a plain function pointer, and a lambda converts to one only
// if it captures nothing. Fields that fill leaves alone keep the defaults of WarpOptions.
warp::WarpOptions Warp(void (*fill)(warp::WarpOptions&)) {
  warp::WarpOptions w;
  fill(w);
  return w;
}

class GeneralParseTest : public ::testing::TestWithParam<GeneralCase> {};

// Compares field by field, so that a failure names the control that is wrong. A field added to
// WarpOptions is not checked until it gets a line here.
TEST_P(GeneralParseTest, ChoosesTheEngineAndItsControls) {
  const GeneralCase& c = GetParam();
  const ParsedCommandLine p = ParseCommandLine(c.arguments);
  ASSERT_EQ(p.action, CliAction::Convert) << p.error;
  // The choice of engine is kept outside the warp options. ExactByDefault and QualityShort both
  // expect plain defaults there, so this flag alone tells them apart.
  EXPECT_EQ(p.options.general, c.general);
  const warp::WarpOptions& w = p.options.warp;
  const warp::WarpOptions& e = c.expected;
  EXPECT_EQ(w.sampler, e.sampler);
  EXPECT_EQ(w.outWidth, e.outWidth);
  EXPECT_EQ(w.outHeight, e.outHeight);
  // The flag matters as much as the numbers: 0,0 is a finite centre like another, so the
  // coordinates could not say that none was given.
  EXPECT_EQ(w.hasCentre, e.hasCentre);
  EXPECT_EQ(w.centreX, e.centreX);
  EXPECT_EQ(w.centreY, e.centreY);
  EXPECT_EQ(w.hasRadius, e.hasRadius);
  // Exact comparison is enough for these doubles, because values such as 300, 20.25 and 0.5 have
  // exact binary forms and a correct parse gives the same number as the literal.
  EXPECT_EQ(w.radius, e.radius);
  EXPECT_EQ(w.innerRadius, e.innerRadius);
  // A negative zero compares equal to 0, so the line above would let it through. The row with
  // --inner-radius -0 needs this check to show that the sign is dropped.
  EXPECT_FALSE(std::signbit(w.innerRadius));
  EXPECT_EQ(w.startAngle, e.startAngle);
  EXPECT_EQ(w.clockwise, e.clockwise);
  EXPECT_EQ(w.log, e.log);
}

// When an option is repeated the last one counts, so best followed by cubic gives Cubic. An option
// that needs a value takes the next argument even if that starts with a dash: -90 is the start
// angle here, not a group of short options.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, GeneralParseTest,
    ::testing::Values(
        GeneralCase{"ExactByDefault", {"-c", "rect-to-polar", "a.tga"}, false, {}},
        GeneralCase{"QualityShort", {"-q", "a.tga"}, true, {}},
        GeneralCase{"QualityLong", {"--quality", "-zc", "polar-to-rect", "a.tga"}, true, {}},
        GeneralCase{"QualityInAGroup", {"-qzc", "rect-to-polar", "a.tga"}, true, {}},
        GeneralCase{"SamplerImpliesQuality", {"--sampler", "nearest", "a.tga"}, true,
                    Warp([](warp::WarpOptions& w) { w.sampler = warp::Sampler::Nearest; })},
        GeneralCase{"SamplerLinear", {"--sampler=linear", "-q", "a.tga"}, true,
                    Warp([](warp::WarpOptions& w) { w.sampler = warp::Sampler::Linear; })},
        GeneralCase{"SamplerCubicLastWins", {"--sampler=best", "--sampler=cubic", "a.tga"}, true,
                    Warp([](warp::WarpOptions& w) { w.sampler = warp::Sampler::Cubic; })},
        GeneralCase{"Size", {"--size", "2413x768", "a.tga"}, true,
                    Warp([](warp::WarpOptions& w) {
                      // The width comes first. The separator is a small x here and a capital one
                      // in the next row, and both must work.
                      w.outWidth = 2413;
                      w.outHeight = 768;
                    })},
        GeneralCase{"SizeCapitalXAtTheCap", {"--size=16384X16384", "a.tga"}, true,
                    Warp([](warp::WarpOptions& w) {
                      // 16384 x 16384 is 268435456 pixels, exactly the cap, so the limit itself is
                      // still accepted.
                      w.outWidth = 16384;
                      w.outHeight = 16384;
                    })},
        GeneralCase{"CentreAnywhereEvenOutside", {"--centre", "-10.5,+1e3", "a.tga"}, true,
                    Warp([](warp::WarpOptions& w) {
                      // Centre coordinates are read as real numbers, so a plus sign and an
                      // exponent are fine and +1e3 gives 1000. The whole-number options refuse a
                      // plus, as the rows for +640x480 and +50 show. No image is known while
                      // parsing, so a centre left of the picture cannot be an error.
                      w.hasCentre = true;
                      w.centreX = -10.5;
                      w.centreY = 1000.0;
                    })},
        GeneralCase{"RadiiAndAngle", {"--radius=300", "--inner-radius", "20.25", "--start-angle", "-90", "a.tga"},
                    true, Warp([](warp::WarpOptions& w) {
                      // The outer radius has a flag but the inner one has none: the next row gives
                      // an inner radius of -0 and expects options equal to the defaults.
                      w.hasRadius = true;
                      w.radius = 300.0;
                      w.innerRadius = 20.25;
                      // The sign is kept as typed; parsing does not turn -90 into 270.
                      w.startAngle = -90.0;
                    })},
        GeneralCase{"InnerRadiusNegativeZeroIsZero", {"--inner-radius", "-0", "a.tga"}, true, {}},
        GeneralCase{"ClockwiseAndLogWithItsInnerRadiusOfOne", {"--clockwise", "--log", "a.tga"}, true,
                    Warp([](warp::WarpOptions& w) {
                      w.clockwise = true;
                      w.log = true;
                      // No inner radius was given, so --log brings its own of 1. A logarithmic
                      // scale cannot start at 0, where the logarithm has no finite value.
                      w.innerRadius = 1.0;
                    })},
        GeneralCase{"LogWithAnInnerRadius", {"--log", "--inner-radius", "0.5", "--radius", "2", "a.tga"}, true,
                    Warp([](warp::WarpOptions& w) {
                      w.log = true;
                      // A given value replaces the 1 that --log would set, even a smaller one.
                      // With --log it has to be above 0 and below the radius, here 2.
                      w.innerRadius = 0.5;
                      w.hasRadius = true;
                      w.radius = 2.0;
                    })}),
    [](const auto& info) { return std::string(info.param.name); });

struct NameCase {
  const char* name;
  std::string input;
  Conversion conversion;
  // The name next to the input carries the conversion, while the name inside a folder does not.
  std::string beside, inFolder;
};

class OutputNameTest : public ::testing::TestWithParam<NameCase> {};

// None of these inputs has to exist: both names are made from the text of the path alone.
TEST_P(OutputNameTest, FollowsTheInputsName) {
  const NameCase& c = GetParam();
  EXPECT_EQ(DefaultOutputPath(c.input, c.conversion), c.beside);
  EXPECT_EQ(OutputInFolder(c.input, "out"), c.inFolder);
  // A slash at the end of the folder must not be doubled, so both spellings give the same path.
  EXPECT_EQ(OutputInFolder(c.input, "out/"), c.inFolder);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, OutputNameTest,
    ::testing::Values(NameCase{"Plain", "a.tga", Conversion::RectToPolar, "a-rect-to-polar.bmp", "out/a.bmp"},
                      NameCase{"InAFolder", "pics/ring.PCX", Conversion::PolarToRect, "pics/ring-polar-to-rect.bmp",
                               "out/ring.bmp"},
                      NameCase{"NoConversion", "/abs/b.ppm", Conversion::None, "/abs/b-none.bmp", "out/b.bmp"},
                      NameCase{"OnlyTheLastDotCounts", "archive.tar.tga", Conversion::None, "archive.tar-none.bmp",
                               "out/archive.tar.bmp"},
                      NameCase{"DotInTheFolderOnly", "v1.2/scan", Conversion::None, "v1.2/scan-none.bmp",
                               "out/scan.bmp"},
                      NameCase{"BmpInput", "a.bmp", Conversion::RectToPolar, "a-rect-to-polar.bmp", "out/a.bmp"}),
    [](const auto& info) { return std::string(info.param.name); });

// Having an extension is what counts, not which one: result.bin stays as it is. In dir.d/result
// the dot belongs to the folder, so the name still gets .bmp.
TEST(OutputNameTest, NameWithoutExtensionGetsBmp) {
  EXPECT_EQ(WithDefaultExtension("result"), "result.bmp");
  EXPECT_EQ(WithDefaultExtension("dir.d/result"), "dir.d/result.bmp");
  EXPECT_EQ(WithDefaultExtension("result.bmp"), "result.bmp");
  EXPECT_EQ(WithDefaultExtension("result.BMP"), "result.BMP");
  EXPECT_EQ(WithDefaultExtension("result.bin"), "result.bin");
}

TEST(ProgressLineTest, CountsFromOneAndNeverWraps) {
  // The index passed in counts from 0, so 0 of 12 is shown as 1/12.
  EXPECT_EQ(ProgressLine(0, 12, "a.tga", 80), "[1/12] a.tga");
  EXPECT_EQ(ProgressLine(11, 12, "pics/b.tga", 80), "[12/12] pics/b.tga");
  // The last argument is the width of the line. The text is cut to one less, 11 characters for a
  // width of 12, which leaves the last column free.
  EXPECT_EQ(ProgressLine(2, 9, "a-long-name.tga", 12), "[3/9] a-lon");
}

// Planning looks at the disk, to see whether the output is a folder or one of the inputs, so these
// tests work with relative names inside a prepared folder. The current directory belongs to the
// whole process, so two of them must not run at once on threads of one process.
class PlanTest : public ScratchFolderTest {
 protected:
  void SetUp() override {
    // Goes first, since the next line enters folder_.
    ScratchFolderTest::SetUp();
    ASSERT_EQ(chdir(folder_.c_str()), 0);
    ASSERT_EQ(mkdir("out", 0755), 0);
    ASSERT_EQ(mkdir("x", 0755), 0);
    // Empty files are enough, because the plan depends on names and on what exists, not on pixels.
    // The names are chosen to clash: a.tga converted into this folder lands on a.bmp, and a.tga
    // and x/a.tga both become out/a.bmp.
    clitest::WriteText("a.tga", "");
    clitest::WriteText("a.bmp", "");
    clitest::WriteText("x/a.tga", "");
  }
  void TearDown() override {
    // Leaves the folder before the base class clears up, so that the process is not left standing
    // in a directory that may be gone.
    ASSERT_EQ(chdir("/"), 0);
    ScratchFolderTest::TearDown();
  }
  // Sets just the output and the inputs. The conversion stays None unless a test changes it, which
  // is why the default names further down end in -none.
  static CliOptions With(std::string output, std::vector<std::string> inputs) {
    CliOptions o;
    o.output = std::move(output);
    o.inputs = std::move(inputs);
    return o;
  }
};

TEST_F(PlanTest, NamesEachOutput) {
  // An empty output means that the result goes beside its input, so x/a.tga stays in x.
  CliOptions o = With("", {"a.tga", "x/a.tga"});
  o.convert.conversion = Conversion::RectToPolar;
  BatchPlan plan = PlanBatch(o);
  ASSERT_EQ(plan.ok, 1);
  ASSERT_EQ(plan.jobs.size(), 2u);
  EXPECT_EQ(plan.jobs[0].output, "a-rect-to-polar.bmp");
  EXPECT_EQ(plan.jobs[1].output, "x/a-rect-to-polar.bmp");
  // An empty refusal lets the job go ahead. A refusal concerns one job, whereas ok being 0 rejects
  // the whole plan.
  EXPECT_TRUE(plan.jobs[0].refusal.empty());
  EXPECT_TRUE(plan.jobs[1].refusal.empty());

  // The same option means a folder or a file, depending on the disk: out was made in SetUp, so the
  // result goes inside it, while result does not exist yet and is taken as a file name that needs
  // .bmp.
  plan = PlanBatch(With("out", {"a.tga"}));
  EXPECT_EQ(plan.jobs[0].output, "out/a.bmp");
  plan = PlanBatch(With("result", {"a.tga"}));
  EXPECT_EQ(plan.jobs[0].output, "result.bmp");
  plan = PlanBatch(With("missing/", {"a.tga"}));  // a folder by its spelling; the write will say it is missing
  EXPECT_EQ(plan.jobs[0].output, "missing/a.bmp");
  // What already exists keeps its name: a device, or a file without an extension.
  plan = PlanBatch(With("/dev/null", {"a.tga"}));
  EXPECT_EQ(plan.jobs[0].output, "/dev/null");
  // Has to come after the earlier check of result, which expects result.bmp while no such file
  // exists. Once the file is there, its bare name is kept.
  clitest::WriteText("result", "");
  plan = PlanBatch(With("result", {"a.tga"}));
  EXPECT_EQ(plan.jobs[0].output, "result");
}

// The output format: -F, else the extension of the file -o names when we
// write it, else BMP; the names take the format's extension.
TEST_F(PlanTest, FormatFromTheOptionOrTheOutputsExtension) {
  // A row either succeeds or fails. If error is empty, written and formatName are compared;
  // otherwise these two are left blank and not looked at.
  struct Row {
    const char* name;
    std::string format, output;
    std::string written, formatName, error;
  };
  // An output extension conflicts with the option only if it belongs to another format that can be
  // written: png refuses r.jpg but accepts r.tga, whose name is kept although PNG goes into it.
  // Extensions match in any case, so r.JPE selects jpeg and keeps its capitals. The added
  // extension can differ from the format's name, as jpeg adds .jpg.
  const std::vector<Row> rows = {
      {"DefaultIsBmp", "", "", "a-none.bmp", "bmp", ""},
      {"OptionNamesBeside", "png", "", "a-none.png", "png", ""},
      {"JpegGetsJpg", "jpeg", "", "a-none.jpg", "jpeg", ""},
      {"OptionIntoAFolder", "png", "out", "out/a.png", "png", ""},
      {"OptionAddsItsExtension", "jpeg", "result", "result.jpg", "jpeg", ""},
      {"ExtensionChooses", "", "result.png", "result.png", "png", ""},
      {"ExtensionJpe", "", "r.JPE", "r.JPE", "jpeg", ""},
      {"ExtensionOfAFormatNotWrittenIsBmp", "", "r.tga", "r.tga", "bmp", ""},
      {"OptionWithAnUnwrittenExtension", "png", "r.tga", "r.tga", "png", ""},
      {"OptionAgreesWithTheExtension", "jpeg", "r.jpeg", "r.jpeg", "jpeg", ""},
      {"OptionOntoADevice", "png", "/dev/null", "/dev/null", "png", ""},
      {"OptionDisagrees", "png", "r.jpg", "", "", "the format png disagrees with the output 'r.jpg'"},
      {"BmpDisagrees", "bmp", "r.png", "", "", "the format bmp disagrees with the output 'r.png'"},
  };
  struct stat st;
  // The folder is looked for first because mkdir fails on one that exists; the right-hand side
  // runs only if stat finds nothing.
  ASSERT_TRUE(stat("out", &st) == 0 || mkdir("out", 0755) == 0);
  for (const Row& row : rows) {
    // All rows share one test, so this adds the row's name to any failure until the end of its
    // turn.
    SCOPED_TRACE(row.name);
    CliOptions o = With(row.output, {"a.tga"});
    o.format = row.format;
    const BatchPlan plan = PlanBatch(o);
    if (!row.error.empty()) {
      EXPECT_EQ(plan.ok, 0);
      EXPECT_EQ(plan.error, row.error);
      continue;
    }
    ASSERT_EQ(plan.ok, 1) << plan.error;
    EXPECT_EQ(plan.jobs[0].output, row.written);
    // The next line reads through this pointer, so a null one has to end the test here.
    ASSERT_NE(plan.jobs[0].format, nullptr);
    EXPECT_STREQ(plan.jobs[0].format->name, row.formatName.c_str());
  }
}

TEST(ParseFormatTest, FormatAndJpegQuality) {
  const ParsedCommandLine p = ParseCommandLine({"-F", "jpeg", "--jpeg-quality", "75", "a.tga"});
  ASSERT_EQ(p.action, CliAction::Convert) << p.error;
  EXPECT_EQ(p.options.format, "jpeg");
  EXPECT_EQ(p.options.write.jpegQuality, 75);
  // A short option takes its value from the same word as well, so -Fpng equals -F png.
  const ParsedCommandLine q = ParseCommandLine({"-Fpng", "--jpeg-quality=1", "a.tga"});
  EXPECT_EQ(q.options.format, "png");
  EXPECT_EQ(q.options.write.jpegQuality, 1);  // taken, and ignored by PNG
  // The quality used when none is given, fixed here so that the default cannot change unnoticed.
  EXPECT_EQ(ParseCommandLine({"a.tga"}).options.write.jpegQuality, 92);
  EXPECT_FALSE(q.options.general);  // neither option is one of the general engine's
}

TEST(ParseFormatTest, DepthEightAsksForNothingElse) {
  const ParsedCommandLine p = ParseCommandLine({"--depth", "8", "a.tga"});
  ASSERT_EQ(p.action, CliAction::Convert) << p.error;
  // 8 is the one depth the option accepts, and 0 stands for no request. The error table refuses 16
  // even together with -q.
  EXPECT_EQ(p.options.depth, 8);
  EXPECT_FALSE(p.options.general);  // the exact engine stays, as without it
  EXPECT_EQ(ParseCommandLine({"-q", "a.tga"}).options.depth, 0);  // the input's own
}

// Formats are case-blind, jpg is jpeg and tif is tiff.
TEST(ParseFormatTest, AnyCaseAndTheAliasNameTheFormat) {
  // Parsing stores one spelling for each format, so the code after it need not deal with case or
  // aliases. The accepted names are fewer than the extensions: jpe is refused after --format, yet
  // an output called r.JPE selects jpeg.
  for (const auto& [given, name] : std::vector<std::pair<std::string, std::string>>{
           {"PNG", "png"}, {"Bmp", "bmp"}, {"jpg", "jpeg"}, {"JPG", "jpeg"}, {"JPEG", "jpeg"},
           {"tiff", "tiff"}, {"TIF", "tiff"}, {"tif", "tiff"}}) {
    const ParsedCommandLine p = ParseCommandLine({"-F", given, "a.tga"});
    ASSERT_EQ(p.action, CliAction::Convert) << given << ": " << p.error;
    EXPECT_EQ(p.options.format, name) << given;
  }
}

// The plan names the same output for all three; the claims refuse it only
// once an input has written it.
TEST_F(PlanTest, SameOutputTwiceIsRefusedOnceWritten) {
  // The third input is a.tga again, spelled through out and back. All three shorten to a, so each
  // job gets out/a.bmp.
  const BatchPlan plan = PlanBatch(With("out", {"a.tga", "x/a.tga", "./out/../a.tga"}));
  ASSERT_EQ(plan.ok, 1);
  for (const PlannedJob& job : plan.jobs) EXPECT_TRUE(job.refusal.empty()) << job.input;
  EXPECT_EQ(plan.jobs[0].outputKey, plan.jobs[1].outputKey);
  EXPECT_EQ(plan.jobs[0].outputKey, plan.jobs[2].outputKey);

  // Claims follow the run and not the plan. RefusalFor just asks and records nothing, so the first
  // two jobs are both free to go; it is Claim, called once an output is written, that takes the
  // name. If the first input fails, the next one can therefore still use the name.
  OutputClaims claims;
  EXPECT_EQ(claims.RefusalFor(plan.jobs[0]), "");
  EXPECT_EQ(claims.RefusalFor(plan.jobs[1]), "");  // a.tga has not written it yet
  claims.Claim(plan.jobs[0]);
  // The message names the input that claimed the output. Job 1 never claimed it, so job 2 is also
  // told about a.tga and not about x/a.tga.
  EXPECT_EQ(claims.RefusalFor(plan.jobs[1]), "x/a.tga: Not converted: its output out/a.bmp is already the output of a.tga.");
  EXPECT_EQ(claims.RefusalFor(plan.jobs[2]),
            "./out/../a.tga: Not converted: its output out/a.bmp is already the output of a.tga.");
}

TEST_F(PlanTest, OutputOverAnInputIsRefused) {
  // a.tga would go to ./a.bmp, which is the second input.
  BatchPlan plan = PlanBatch(With(".", {"a.tga", "a.bmp"}));
  ASSERT_EQ(plan.ok, 1);
  // An output is checked against the inputs of the whole batch, not just its own: a.tga would
  // overwrite the second input, and a.bmp would overwrite itself. Both refusals are already in the
  // plan, before anything is written, and ok stays 1 because they concern single jobs.
  EXPECT_EQ(plan.jobs[0].refusal, "a.tga: Not converted: its output ./a.bmp would replace one of the inputs.");
  EXPECT_EQ(plan.jobs[1].refusal, "a.bmp: Not converted: its output ./a.bmp would replace one of the inputs.");

  // Through a link as well.
  ASSERT_EQ(symlink("a.tga", "link.bmp"), 0);
  // The link is found only after link has become link.bmp, so the check must use the finished
  // name. It leads to a.tga, and comparing the two paths as text would miss that.
  plan = PlanBatch(With("link", {"a.tga"}));
  EXPECT_EQ(plan.jobs[0].output, "link.bmp");
  EXPECT_EQ(plan.jobs[0].refusal, "a.tga: Not converted: its output link.bmp would replace one of the inputs.");
}

TEST_F(PlanTest, SeveralInputsNeedAnExistingFolder) {
  // Three ways of not being an existing folder: a file name not in use, a folder spelling with
  // nothing behind it, and a file that exists. With a single input, missing/ is accepted, as
  // NamesEachOutput shows.
  for (const std::string output : {"result.bmp", "missing/", "a.tga"}) {
    const BatchPlan plan = PlanBatch(With(output, {"a.tga", "x/a.tga"}));
    // The whole plan is rejected here, not one job after another, because the output itself does
    // not suit several inputs.
    EXPECT_EQ(plan.ok, 0) << output;
    EXPECT_EQ(plan.error, "with several inputs, the output '" + output + "' must be an existing folder");
  }
}

}  // namespace
