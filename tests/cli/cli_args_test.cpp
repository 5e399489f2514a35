// The command line's parsing, output naming and batch planning, driven
// directly.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli_test_support.h"

namespace {

using clitest::ScratchFolderTest;

struct ParseCase {
  const char* name;
  std::vector<std::string> arguments;
  CliAction action;
  int conversion, filter, zoom;
  std::string output;
  std::vector<std::string> inputs;
};

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, GivesTheOptionsAndInputs) {
  const ParseCase& c = GetParam();
  const ParsedCommandLine p = ParseCommandLine(c.arguments);
  ASSERT_EQ(p.action, c.action) << p.error;
  EXPECT_EQ(p.options.convert.conversionChoice, c.conversion);
  EXPECT_EQ(p.options.convert.filterChoice, c.filter);
  EXPECT_EQ(p.options.convert.zoom, c.zoom);
  EXPECT_EQ(p.options.output, c.output);
  EXPECT_EQ(p.options.inputs, c.inputs);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, ParseTest,
    ::testing::Values(
        ParseCase{"Defaults", {"a.tga"}, CliAction::Convert, kConvertNone, kFilterNone, 0, "", {"a.tga"}},
        ParseCase{"LongWithValuesApart",
                  {"--convert", "rect-to-polar", "--filter", "bilinear", "--zoom", "--output", "o.bmp", "a.tga"},
                  CliAction::Convert, kConvertRectToPolar, kFilterBilinear, 1, "o.bmp", {"a.tga"}},
        ParseCase{"LongWithEquals",
                  {"--convert=polar-to-rect", "--filter=box", "--output=dir", "a.tga", "b.pcx"},
                  CliAction::Convert, kConvertPolarToRect, kFilterBox, 0, "dir", {"a.tga", "b.pcx"}},
        ParseCase{"ShortApartAndAttached", {"-c", "rect-to-polar", "-fbox", "-oout", "a.tga"}, CliAction::Convert,
                  kConvertRectToPolar, kFilterBox, 0, "out", {"a.tga"}},
        ParseCase{"ShortGroupEndingInAValue", {"-zc", "polar-to-rect", "a.tga"}, CliAction::Convert,
                  kConvertPolarToRect, kFilterNone, 1, "", {"a.tga"}},
        ParseCase{"ShortGroupWithAttachedValue", {"-zfbilinear", "a.tga"}, CliAction::Convert, kConvertNone,
                  kFilterBilinear, 1, "", {"a.tga"}},
        ParseCase{"LastRepeatWins", {"-c", "rect-to-polar", "-c", "none", "a.tga"}, CliAction::Convert,
                  kConvertNone, kFilterNone, 0, "", {"a.tga"}},
        ParseCase{"DoubleDashEndsOptions", {"--", "-z.tga", "--help"}, CliAction::Convert, kConvertNone,
                  kFilterNone, 0, "", {"-z.tga", "--help"}},
        ParseCase{"LoneDashIsAName", {"-"}, CliAction::Convert, kConvertNone, kFilterNone, 0, "", {"-"}},
        ParseCase{"OptionsAfterInputs", {"a.tga", "-z", "b.tga"}, CliAction::Convert, kConvertNone, kFilterNone,
                  1, "", {"a.tga", "b.tga"}},
        ParseCase{"HelpNeedsNoInput", {"-h"}, CliAction::Help, kConvertNone, kFilterNone, 0, "", {}},
        ParseCase{"HelpWinsOverVersion", {"--version", "--help"}, CliAction::Help, kConvertNone, kFilterNone, 0,
                  "", {}},
        ParseCase{"Version", {"--version"}, CliAction::Version, kConvertNone, kFilterNone, 0, "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string error;
};

class ParseErrorTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(ParseErrorTest, SaysWhatIsWrong) {
  const ParsedCommandLine p = ParseCommandLine(GetParam().arguments);
  EXPECT_EQ(p.action, CliAction::UsageError);
  EXPECT_EQ(p.error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, ParseErrorTest,
    ::testing::Values(
        BadCase{"NoInput", {}, "no input files"},
        BadCase{"OnlyOptions", {"-z", "-c", "none"}, "no input files"},
        BadCase{"UnknownLong", {"--spin", "a.tga"}, "unknown option '--spin'"},
        BadCase{"UnknownShort", {"-x", "a.tga"}, "unknown option '-x'"},
        BadCase{"UnknownInAGroup", {"-zq", "a.tga"}, "unknown option '-q'"},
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
        BadCase{"EmptyOutput", {"--output=", "a.tga"}, "empty path for --output"}),
    [](const auto& info) { return std::string(info.param.name); });

struct NameCase {
  const char* name;
  std::string input;
  int conversion;
  std::string beside, inFolder;
};

class OutputNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(OutputNameTest, FollowsTheInputsName) {
  const NameCase& c = GetParam();
  EXPECT_EQ(DefaultOutputPath(c.input, c.conversion), c.beside);
  EXPECT_EQ(OutputInFolder(c.input, "out"), c.inFolder);
  EXPECT_EQ(OutputInFolder(c.input, "out/"), c.inFolder);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, OutputNameTest,
    ::testing::Values(NameCase{"Plain", "a.tga", kConvertRectToPolar, "a-rect-to-polar.bmp", "out/a.bmp"},
                      NameCase{"InAFolder", "pics/ring.PCX", kConvertPolarToRect, "pics/ring-polar-to-rect.bmp",
                               "out/ring.bmp"},
                      NameCase{"NoConversion", "/abs/b.ppm", kConvertNone, "/abs/b-none.bmp", "out/b.bmp"},
                      NameCase{"OnlyTheLastDotCounts", "archive.tar.tga", kConvertNone, "archive.tar-none.bmp",
                               "out/archive.tar.bmp"},
                      NameCase{"DotInTheFolderOnly", "v1.2/scan", kConvertNone, "v1.2/scan-none.bmp",
                               "out/scan.bmp"},
                      NameCase{"BmpInput", "a.bmp", kConvertRectToPolar, "a-rect-to-polar.bmp", "out/a.bmp"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OutputNameTest, NameWithoutExtensionGetsBmp) {
  EXPECT_EQ(WithDefaultExtension("result"), "result.bmp");
  EXPECT_EQ(WithDefaultExtension("dir.d/result"), "dir.d/result.bmp");
  EXPECT_EQ(WithDefaultExtension("result.bmp"), "result.bmp");
  EXPECT_EQ(WithDefaultExtension("result.BMP"), "result.BMP");
  EXPECT_EQ(WithDefaultExtension("result.bin"), "result.bin");
}

TEST(ProgressLineTest, CountsFromOneAndNeverWraps) {
  EXPECT_EQ(ProgressLine(0, 12, "a.tga", 80), "[1/12] a.tga");
  EXPECT_EQ(ProgressLine(11, 12, "pics/b.tga", 80), "[12/12] pics/b.tga");
  EXPECT_EQ(ProgressLine(2, 9, "a-long-name.tga", 12), "[3/9] a-lon");
}

class PlanTest : public ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    ASSERT_EQ(chdir(folder_.c_str()), 0);
    ASSERT_EQ(mkdir("out", 0755), 0);
    ASSERT_EQ(mkdir("x", 0755), 0);
    clitest::WriteText("a.tga", "");
    clitest::WriteText("a.bmp", "");
    clitest::WriteText("x/a.tga", "");
  }
  void TearDown() override {
    ASSERT_EQ(chdir("/"), 0);
    ScratchFolderTest::TearDown();
  }
  static CliOptions With(std::string output, std::vector<std::string> inputs) {
    CliOptions o;
    o.output = std::move(output);
    o.inputs = std::move(inputs);
    return o;
  }
};

TEST_F(PlanTest, NamesEachOutput) {
  CliOptions o = With("", {"a.tga", "x/a.tga"});
  o.convert.conversionChoice = kConvertRectToPolar;
  BatchPlan plan = PlanBatch(o);
  ASSERT_EQ(plan.ok, 1);
  ASSERT_EQ(plan.jobs.size(), 2u);
  EXPECT_EQ(plan.jobs[0].output, "a-rect-to-polar.bmp");
  EXPECT_EQ(plan.jobs[1].output, "x/a-rect-to-polar.bmp");
  EXPECT_TRUE(plan.jobs[0].refusal.empty());
  EXPECT_TRUE(plan.jobs[1].refusal.empty());

  plan = PlanBatch(With("out", {"a.tga"}));
  EXPECT_EQ(plan.jobs[0].output, "out/a.bmp");
  plan = PlanBatch(With("result", {"a.tga"}));
  EXPECT_EQ(plan.jobs[0].output, "result.bmp");
  plan = PlanBatch(With("missing/", {"a.tga"}));  // a folder by its spelling; the write will say it is missing
  EXPECT_EQ(plan.jobs[0].output, "missing/a.bmp");
  // What already exists keeps its name: a device, or a file without an extension.
  plan = PlanBatch(With("/dev/null", {"a.tga"}));
  EXPECT_EQ(plan.jobs[0].output, "/dev/null");
  clitest::WriteText("result", "");
  plan = PlanBatch(With("result", {"a.tga"}));
  EXPECT_EQ(plan.jobs[0].output, "result");
}

// The plan names the same output for all three; the claims refuse it only
// once an input has written it.
TEST_F(PlanTest, SameOutputTwiceIsRefusedOnceWritten) {
  const BatchPlan plan = PlanBatch(With("out", {"a.tga", "x/a.tga", "./out/../a.tga"}));
  ASSERT_EQ(plan.ok, 1);
  for (const PlannedJob& job : plan.jobs) EXPECT_TRUE(job.refusal.empty()) << job.input;
  EXPECT_EQ(plan.jobs[0].outputKey, plan.jobs[1].outputKey);
  EXPECT_EQ(plan.jobs[0].outputKey, plan.jobs[2].outputKey);

  OutputClaims claims;
  EXPECT_EQ(claims.RefusalFor(plan.jobs[0]), "");
  EXPECT_EQ(claims.RefusalFor(plan.jobs[1]), "");  // a.tga has not written it yet
  claims.Claim(plan.jobs[0]);
  EXPECT_EQ(claims.RefusalFor(plan.jobs[1]), "x/a.tga: Not converted: its output out/a.bmp is already the output of a.tga.");
  EXPECT_EQ(claims.RefusalFor(plan.jobs[2]),
            "./out/../a.tga: Not converted: its output out/a.bmp is already the output of a.tga.");
}

TEST_F(PlanTest, OutputOverAnInputIsRefused) {
  // a.tga would go to ./a.bmp, which is the second input.
  BatchPlan plan = PlanBatch(With(".", {"a.tga", "a.bmp"}));
  ASSERT_EQ(plan.ok, 1);
  EXPECT_EQ(plan.jobs[0].refusal, "a.tga: Not converted: its output ./a.bmp would replace one of the inputs.");
  EXPECT_EQ(plan.jobs[1].refusal, "a.bmp: Not converted: its output ./a.bmp would replace one of the inputs.");

  // Through a link as well.
  ASSERT_EQ(symlink("a.tga", "link.bmp"), 0);
  plan = PlanBatch(With("link", {"a.tga"}));
  EXPECT_EQ(plan.jobs[0].output, "link.bmp");
  EXPECT_EQ(plan.jobs[0].refusal, "a.tga: Not converted: its output link.bmp would replace one of the inputs.");
}

TEST_F(PlanTest, SeveralInputsNeedAnExistingFolder) {
  for (const std::string output : {"result.bmp", "missing/", "a.tga"}) {
    const BatchPlan plan = PlanBatch(With(output, {"a.tga", "x/a.tga"}));
    EXPECT_EQ(plan.ok, 0) << output;
    EXPECT_EQ(plan.error, "with several inputs, the output '" + output + "' must be an existing folder");
  }
}

}  // namespace
