// Runs the real swirlwarp-cli on files built here and checks what it wrote,
// said and returned.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "writers/bmp_writer.h"
#include "writers/jpeg_writer.h"
#include "writers/png_writer.h"
#include "convert/dispatch.h"
#include "convert/filters.h"
#include "convert/warp/warp.h"
#include "image/dib.h"
#include "image/image.h"
#include "formats/formats.h"
#include "cli_test_support.h"
#include "support/pictures.h"

namespace {

using clitest::Entries;
using clitest::Exists;
using clitest::ReadBytes;
using clitest::ReadText;
using clitest::ScratchFolderTest;
using clitest::U16;
using clitest::U32;
using clitest::WriteBytes;
using clitest::WriteText;

// UsageErrorTest compares the whole of standard error, so this text, its quotes and its newline
// must match the program's last line exactly.
const std::string kHint = "Try 'swirlwarp-cli --help' for more information.\n";

// What the window's Save writes for this file with these options.
std::vector<std::uint8_t> SavedBySave(const std::string& input, const ConvertOptions& options,
                                      const std::string& scratchPath) {
  // An empty vector stands for a failed read or write here. SameAsSaveTest therefore checks the
  // expected size before it compares, so a reference that could not be made is caught as such.
  Image image;
  if (!LoadPictureFile(input, image).ok) return {};
  // The target takes the source's own width and height: this engine maps a picture without
  // changing its size, which is why a 41 x 29 input is expected to give a 41 x 29 output.
  Bitmap target = CreateDib24(image.bitmap->width, image.bitmap->height);
  ConvertPicture(options, image.bitmap.get(), target.get());
  if (!WriteBmp(scratchPath, target.get())) return {};
  auto bytes = ReadBytes(scratchPath);
  // The scratch file has to go, because some tests list the folder after this call and expect only
  // their own files there. It also lets one test use the same scratch name several times.
  unlink(scratchPath.c_str());
  return bytes;
}

// Takes the reason from the reader itself, so the expected messages follow its wording instead of
// repeating it here. Callers assert that the result is not empty before they build a message from
// it.
std::string ReaderReason(const std::string& input) {
  Image image;
  return LoadPictureFile(input, image).reason;
}

// Adds nothing to the scratch folder fixture. It gives the plain tests their suite name and is the
// common base of the parameterised fixtures below.
class CliProgramTest : public ScratchFolderTest {};

// ---- options

struct UsageCase {
  // Becomes the last part of the test's name through the lambda at the end of the instantiation,
  // so it must be unique in its table and hold only characters that GoogleTest accepts in names.
  const char* name;
  std::vector<std::string> arguments;
  // Held without the "swirlwarp-cli: " prefix and without the newline; the test adds both, and
  // then the hint.
  std::string firstLine;
};

class UsageErrorTest : public CliProgramTest, public ::testing::WithParamInterface<UsageCase> {};

// Both inputs exist and are readable, so a refusal can come only from the arguments. Listing the
// folder afterwards shows that the arguments are checked before anything is written, even when the
// fault lies in the last one.
TEST_P(UsageErrorTest, ExitsTwoWithAHintAndWritesNothing) {
  WriteBytes(Path("a.tga"), clitest::TgaFile(4, 4));
  WriteBytes(Path("b.tga"), clitest::TgaFile(4, 4));
  const clitest::RunResult r = Run(GetParam().arguments);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "swirlwarp-cli: " + GetParam().firstLine + "\n" + kHint);
  EXPECT_EQ(Entries(folder_), (std::vector<std::string>{"a.tga", "b.tga"}));
}

// The values sit close to what is allowed where that matters: an inner radius of 10 is refused
// against a radius of 9, and with --log a radius of 0.5 is refused because the inner radius is
// then 1 although none was given. The messages name the option as it was typed, so -c and --filter
// appear in different forms.
INSTANTIATE_TEST_SUITE_P(
    Options, UsageErrorTest,
    ::testing::Values(
        UsageCase{"NoInput", {}, "no input files"},
        UsageCase{"UnknownOption", {"--spin", "a.tga"}, "unknown option '--spin'"},
        UsageCase{"UnknownShort", {"-y", "a.tga"}, "unknown option '-y'"},
        UsageCase{"BadSampler", {"--sampler", "fast", "a.tga"},
                  "invalid sampler 'fast' for --sampler (nearest, linear, cubic or best)"},
        UsageCase{"BadSize", {"-c", "polar-to-rect", "--size", "0x768", "a.tga"},
                  "invalid size '0x768' for --size (WxH, two whole numbers of at least 1)"},
        UsageCase{"BadCentre", {"--centre=1;2", "a.tga"}, "invalid centre '1;2' for --centre (X,Y, two finite numbers)"},
        UsageCase{"BadRadius", {"--radius", "inf", "a.tga"}, "invalid radius 'inf' for --radius (a finite number above 0)"},
        UsageCase{"BadInnerRadius", {"--radius", "9", "--inner-radius", "10", "a.tga"},
                  "invalid inner radius '10' for --inner-radius (below the radius 9)"},
        UsageCase{"BadStartAngle", {"--start-angle", "nan", "a.tga"},
                  "invalid angle 'nan' for --start-angle (a finite number of degrees)"},
        UsageCase{"LogWithoutRoom", {"--log", "--radius", "0.5", "a.tga"},
                  "invalid radius '0.5' for --radius with --log (above the inner radius of 1)"},
        UsageCase{"MissingValue", {"a.tga", "-o"}, "option '-o' needs a value"},
        UsageCase{"BadConversion", {"-c", "spiral", "a.tga"},
                  "invalid conversion 'spiral' for -c (none, rect-to-polar or polar-to-rect)"},
        UsageCase{"BadFilter", {"--filter=sharp", "a.tga"},
                  "invalid filter 'sharp' for --filter (none, box or bilinear)"},
        UsageCase{"ZoomTakesNoValue", {"--zoom=yes", "a.tga"}, "option '--zoom' takes no value"},
        UsageCase{"SeveralInputsOneFile", {"-o", "x.bmp", "a.tga", "b.tga"},
                  "with several inputs, the output 'x.bmp' must be an existing folder"},
        UsageCase{"FormatDisagreesWithOutput", {"-F", "jpeg", "-o", "x.png", "a.tga"},
                  "the format jpeg disagrees with the output 'x.png'"},
        UsageCase{"BadJpegQuality", {"--jpeg-quality", "200", "-F", "jpeg", "a.tga"},
                  "invalid JPEG quality '200' for --jpeg-quality (an integer from 1 to 100)"},
        UsageCase{"StandardOutputWithSeveralInputs", {"-o", "-", "a.tga", "b.tga"},
                  "with several inputs, the output cannot be the standard output ('-')"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliProgramTest, HelpGoesToStandardOutput) {
  for (const char* option : {"-h", "--help"}) {
    const clitest::RunResult r = Run({option});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // Searching backwards from position 0 can match only at the start, so this is a "starts with"
    // test; the other prefix checks in these tests work the same way.
    EXPECT_EQ(r.out.rfind("Usage: swirlwarp-cli [options] INPUT...\n", 0), 0u) << r.out;
    for (const char* word : {"--convert", "--filter", "--zoom", "--output", "--version", "rect-to-polar",
                             "polar-to-rect", "bilinear", "--quality", "--sampler", "nearest", "cubic", "--size",
                             "--centre", "--radius", "--inner-radius", "--start-angle", "--clockwise", "--log",
                             "theta = start + 360 (j + 1/2) / A", "rho = r0 + (R - r0) (i + 1/2) / B",
                             "rho = r0 (R / r0)^((i + 1/2) / B)"}) {
      // An expectation rather than an assertion, so one run reports each word that is absent from
      // the help.
      EXPECT_NE(r.out.find(word), std::string::npos) << word;
    }
  }
}

TEST_F(CliProgramTest, VersionGoesToStandardOutput) {
  const clitest::RunResult r = Run({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // Only the program's name and the closing newline are fixed, so a new version number does not
  // break the test.
  EXPECT_EQ(r.out.rfind("swirlwarp-cli ", 0), 0u);
  EXPECT_EQ(r.out.back(), '\n');
}

// ---- the conversion itself

struct SameAsSaveCase {
  const char* name;
  std::vector<std::string> options;
  // The same choices as the options field, in the library's terms. Nothing derives one from the
  // other, so a change to either must be made in both.
  ConvertOptions convert;
};

class SameAsSaveTest : public CliProgramTest, public ::testing::WithParamInterface<SameAsSaveCase> {};

TEST_P(SameAsSaveTest, OutputIsByteForByteWhatSaveWrites) {
  // A width of 41 gives rows of 123 bytes, which BMP pads to 124. The comparison thus covers the
  // padding byte too, which a width divisible by 4 would leave out.
  WriteBytes(Path("in.tga"), clitest::TgaFile(41, 29));
  std::vector<std::string> arguments = GetParam().options;
  // The output name and the input come after the case's own options, so a case must not end with
  // an option that still waits for its value.
  arguments.insert(arguments.end(), {"-o", "out.bmp", "in.tga"});
  const clitest::RunResult r = Run(arguments);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");

  const auto expected = SavedBySave(Path("in.tga"), GetParam().convert, Path("reference.bmp"));
  // A 54-byte header and 29 rows of 124 bytes make 3650. This also stops the comparison below from
  // running on the empty vector that SavedBySave returns on failure.
  ASSERT_EQ(expected.size(), 54u + 124u * 29u);
  EXPECT_EQ(ReadBytes(Path("out.bmp")), expected);
}

// Keeps the tables to one line per case. Zoom is a number in ConvertOptions, 0 for off and 1 for
// on.
ConvertOptions Options(Conversion conversion, Filter filter, int zoom) {
  ConvertOptions o;
  o.conversion = conversion;
  o.filter = filter;
  o.zoom = zoom;
  return o;
}

// Between them the cases take each of the three conversions and the three filters, and mix short
// options, long options with a separate value and long options with "=", so the parser's forms are
// tested along with the engine.
INSTANTIATE_TEST_SUITE_P(
    Choices, SameAsSaveTest,
    ::testing::Values(
        SameAsSaveCase{"NoneNone", {}, Options(Conversion::None, Filter::None, 0)},
        SameAsSaveCase{"RectToPolar", {"-c", "rect-to-polar"}, Options(Conversion::RectToPolar, Filter::None, 0)},
        SameAsSaveCase{"RectToPolarZoomBilinear",
                       {"--convert=rect-to-polar", "-z", "-f", "bilinear"},
                       Options(Conversion::RectToPolar, Filter::Bilinear, 1)},
        SameAsSaveCase{"PolarToRectBox", {"-c", "polar-to-rect", "--filter", "box"},
                       Options(Conversion::PolarToRect, Filter::Box, 0)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliProgramTest, ConversionChangesThePicture) {
  // Guards the test above against an engine that does nothing: the mapped
  // picture differs from the copied one.
  WriteBytes(Path("in.tga"), clitest::TgaFile(41, 29));
  // Without -o the name is made from the input and the conversion, so the two runs write two
  // different files and both can be read afterwards.
  ASSERT_EQ(Run({"in.tga"}).status, 0);
  ASSERT_EQ(Run({"-c", "rect-to-polar", "in.tga"}).status, 0);
  const auto copied = ReadBytes(Path("in-none.bmp"));
  const auto mapped = ReadBytes(Path("in-rect-to-polar.bmp"));
  // With equal sizes, the difference found next cannot come merely from a picture of another width
  // or height.
  ASSERT_EQ(copied.size(), mapped.size());
  EXPECT_NE(copied, mapped);
  // "None" writes the source unchanged: pixel (0, 0) is the top-left of the file's picture.
  std::uint8_t r, g, b;
  clitest::PatternPixel(0, 0, r, g, b);
  // BMP stores the bottom row first, so the top row of 29 comes after 28 others: 54 + 124 x 28 =
  // 3526. Within a pixel the order is blue, green, red.
  const std::size_t topRow = 54 + 124 * 28;
  EXPECT_EQ(copied[topRow], b);
  EXPECT_EQ(copied[topRow + 1], g);
  EXPECT_EQ(copied[topRow + 2], r);
}

// ---- the general engine

// What the general engine writes for this file: the engine called directly at
// its output size, then the filter, then the BMP writer.
std::vector<std::uint8_t> WrittenByGeneral(const std::string& input, const warp::WarpOptions& options, Filter filter,
                                           const std::string& scratchPath) {
  Image image;
  if (!LoadPictureFile(input, image).ok) return {};
  // The engine works out the size from the options and the source: the cases without --size expect
  // the source's 41 x 29, and --size 97x13 gives just that. The target has to be created at this
  // size before WarpInto fills it.
  int w = 0, h = 0;
  warp::WarpOutputSize(options, image.bitmap->width, image.bitmap->height, w, h);
  Bitmap target = CreateDib24(w, h);
  // WarpInto can refuse its options, for example a radius that does not suit the picture. The
  // empty result then fails the comparison, since the test has already required at least 54
  // written bytes.
  if (!warp::WarpInto(options, image.bitmap.get(), target.get())) return {};
  ApplyFilter(target.get(), filter);
  if (!WriteBmp(scratchPath, target.get())) return {};
  auto bytes = ReadBytes(scratchPath);
  unlink(scratchPath.c_str());
  return bytes;
}

struct GeneralCase {
  const char* name;
  std::vector<std::string> options;
  // A plain function pointer, so the lambdas in the table may not capture anything. Each one
  // changes only the fields its options should change; the rest keep the defaults of WarpOptions,
  // which are tested along with them.
  void (*fill)(warp::WarpOptions&);
  Filter filter;
  // Written out by hand in the table. The program and the reference may both rely on
  // WarpOutputSize, so a mistake there would leave the two files equal; only these numbers would
  // show it.
  std::uint32_t width, height;
};

class GeneralEngineTest : public CliProgramTest, public ::testing::WithParamInterface<GeneralCase> {};

TEST_P(GeneralEngineTest, WritesTheEnginesPictureAtItsSize) {
  const GeneralCase& c = GetParam();
  WriteBytes(Path("in.tga"), clitest::TgaFile(41, 29));
  std::vector<std::string> arguments = c.options;
  arguments.insert(arguments.end(), {"-o", "out.bmp", "in.tga"});
  const clitest::RunResult r = Run(arguments);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");

  warp::WarpOptions options;
  c.fill(options);
  const auto expected = WrittenByGeneral(Path("in.tga"), options, c.filter, Path("reference.bmp"));
  const auto written = ReadBytes(Path("out.bmp"));
  // The width and height are read at offsets 18 and 22, so a shorter file has to stop the test
  // here.
  ASSERT_GE(written.size(), 54u);
  EXPECT_EQ(U32(written, 18), c.width);
  EXPECT_EQ(U32(written, 22), c.height);
  EXPECT_EQ(written, expected);
  // Guards against a general engine that is the exact one.
  const Conversion conversion =
      options.direction == warp::Direction::PolarToRect ? Conversion::PolarToRect : Conversion::RectToPolar;
  // Carries over only what the exact engine can express: direction, filter and zoom. Sampler,
  // centre, radii, angle and size have no counterpart in it.
  ConvertOptions exact;
  exact.conversion = conversion;
  exact.filter = c.filter;
  exact.zoom = options.zoom;
  // The cases that stay at 41 x 29 give this check its weight, as their pixels must really differ;
  // the resized ones differ by their headers alone.
  EXPECT_NE(written, SavedBySave(Path("in.tga"), exact, Path("exact.bmp")));
}

INSTANTIATE_TEST_SUITE_P(
    Options, GeneralEngineTest,
    ::testing::Values(
        GeneralCase{"QualityUnrolls", {"-q", "-c", "polar-to-rect"},
                    [](warp::WarpOptions& w) { w.direction = warp::Direction::PolarToRect; }, Filter::None, 41, 29},
        GeneralCase{"NearestWrapsWithZoomThenTheBoxFilter", {"--sampler", "nearest", "-zc", "rect-to-polar", "-f", "box"},
                    [](warp::WarpOptions& w) {
                      // The direction is left alone, so the case relies on a fresh WarpOptions
                      // already meaning rect-to-polar. The arguments also bundle two short
                      // options: in -zc the z takes no value and the c takes the next argument.
                      w.sampler = warp::Sampler::Nearest;
                      w.zoom = 1;
                    },
                    Filter::Box, 41, 29},
        GeneralCase{"SizeUnrollsIntoAWideStrip", {"-c", "polar-to-rect", "--size", "97x13"},
                    [](warp::WarpOptions& w) {
                      w.direction = warp::Direction::PolarToRect;
                      w.outWidth = 97;
                      w.outHeight = 13;
                    },
                    Filter::None, 97, 13},
        GeneralCase{"SizeWrapsIntoALargerPicture", {"-c", "rect-to-polar", "--size=64x50", "-f", "bilinear"},
                    [](warp::WarpOptions& w) {
                      // Here too the direction is the default one. The size is larger than the 41
                      // x 29 source on both sides, while the case above it stretches one side and
                      // shrinks the other.
                      w.outWidth = 64;
                      w.outHeight = 50;
                    },
                    Filter::Bilinear, 64, 50},
        GeneralCase{"EveryControl",
                    {"-c", "polar-to-rect", "--sampler=cubic", "--centre", "17.5,12", "--radius", "14",
                     "--inner-radius", "2", "--start-angle", "30", "--clockwise", "--log", "--size", "50x20"},
                    [](warp::WarpOptions& w) {
                      w.direction = warp::Direction::PolarToRect;
                      w.sampler = warp::Sampler::Cubic;
                      // Centre and radius each come with a flag that marks them as given; without
                      // it the number alone would not count as the user's choice. The inner
                      // radius, the start angle and the size have no such flag here.
                      w.hasCentre = true;
                      w.centreX = 17.5;
                      w.centreY = 12.0;
                      w.hasRadius = true;
                      w.radius = 14.0;
                      w.innerRadius = 2.0;
                      w.startAngle = 30.0;
                      w.clockwise = true;
                      w.log = true;
                      w.outWidth = 50;
                      w.outHeight = 20;
                    },
                    Filter::None, 50, 20},
        GeneralCase{"LogAloneStartsAtOnePixel", {"-c", "polar-to-rect", "--log"},
                    [](warp::WarpOptions& w) {
                      w.direction = warp::Direction::PolarToRect;
                      w.log = true;
                      // The command line supplies this 1 when --log comes without --inner-radius.
                      // The logarithmic scale divides by the inner radius, r0 in the help's
                      // formula, so it cannot start from 0.
                      w.innerRadius = 1.0;
                    },
                    Filter::None, 41, 29}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliProgramTest, WithNoConversionTheGeneralOptionsChangeNothing) {
  WriteBytes(Path("in.tga"), clitest::TgaFile(41, 29));
  // The box filter is on in this run and in those below, which shows that leaving the general
  // engine out does not leave the filter out as well.
  ASSERT_EQ(Run({"-f", "box", "-o", "exact.bmp", "in.tga"}).status, 0);
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"-q"}, {"--sampler", "nearest"}, {"-q", "--size", "9x9", "--radius", "3", "--log"}}) {
    // The last option set would change the picture's size and radii under a conversion. Its radius
    // of 3 is above the implied inner radius of 1, so it passes the usage check that refuses 0.5.
    std::vector<std::string> arguments = options;
    arguments.insert(arguments.end(), {"-c", "none", "-f", "box", "-o", "general.bmp", "in.tga"});
    ASSERT_EQ(Run(arguments).status, 0);
    // Each round overwrites general.bmp. The last option is printed on failure to tell which set
    // was running.
    EXPECT_EQ(ReadBytes(Path("general.bmp")), ReadBytes(Path("exact.bmp"))) << options.back();
  }
}

TEST_F(CliProgramTest, ARadiusThatDoesNotFitThePictureIsRefusedForThatInputOnly) {
  // The default outer radius is H / 2: 14.5 for the small picture, 40 for the large.
  WriteBytes(Path("small.tga"), clitest::TgaFile(41, 29));
  WriteBytes(Path("large.tga"), clitest::TgaFile(80, 80));
  // No --radius is given, so the arguments alone cannot show a conflict and the usage check lets
  // them through. The limit is known once a picture is loaded: 20 is above 14.5 and is refused,
  // but below 40 and is accepted.
  const clitest::RunResult r = Run({"-c", "polar-to-rect", "--inner-radius", "20", "small.tga", "large.tga"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("small.tga: Not converted: ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("20"), std::string::npos) << r.err;  // the value the engine refused
  // One line for the refused input and one for the summary; the picture that was written gets no
  // line of its own.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2);
  EXPECT_TRUE(r.err.ends_with(".\n1 written, 1 failed\n")) << r.err;
  EXPECT_FALSE(Exists(Path("small-polar-to-rect.bmp")));
  EXPECT_TRUE(Exists(Path("large-polar-to-rect.bmp")));
}

// ---- the written file

struct FileSizeCase {
  const char* name;
  int width, height;
  // A row is three bytes per pixel rounded up to a multiple of 4, and the file is 54 bytes plus
  // all its rows. For 3 x 2 that is 9 rounded up to 12, then 54 + 2 x 12 = 78.
  std::uint32_t rowSize, fileSize;
};

class WrittenFileTest : public CliProgramTest, public ::testing::WithParamInterface<FileSizeCase> {};

TEST_P(WrittenFileTest, HeadersSayWhatThePictureIs) {
  const FileSizeCase& c = GetParam();
  WriteBytes(Path("in.ppm"), clitest::PpmFile(c.width, c.height));
  const clitest::RunResult r = Run({"-o", "out.bmp", "in.ppm"});
  ASSERT_EQ(r.status, 0) << r.err;

  const auto f = ReadBytes(Path("out.bmp"));
  // An assertion, because the lines below index into the file without further checks.
  ASSERT_EQ(f.size(), c.fileSize);
  EXPECT_EQ(f[0], 'B');
  EXPECT_EQ(f[1], 'M');
  EXPECT_EQ(U32(f, 2), c.fileSize);
  // The pixels start right after the 14-byte file header and the 40-byte info header, with no
  // colour table between them.
  EXPECT_EQ(U32(f, 10), 54u);
  EXPECT_EQ(U32(f, 14), 40u);
  EXPECT_EQ(U32(f, 18), static_cast<std::uint32_t>(c.width));
  // A positive height tells readers that the rows run from bottom to top, which is the order the
  // pixel loop below counts on.
  EXPECT_EQ(U32(f, 22), static_cast<std::uint32_t>(c.height));
  EXPECT_EQ(U16(f, 26), 1u);
  EXPECT_EQ(U16(f, 28), 24u);
  EXPECT_EQ(U32(f, 30), 0u);
  // The size of the pixel data counts the padding: 1920 x 480 for the VGA case, and 4 rather than
  // 3 for the single pixel.
  EXPECT_EQ(U32(f, 34), c.rowSize * c.height);
  EXPECT_EQ(U32(f, 38), 300u);
  EXPECT_EQ(U32(f, 42), 300u);
  // The first stored row is the picture's bottom row, B, G, R.
  for (int x = 0; x < c.width; ++x) {
    std::uint8_t red, green, blue;
    clitest::PatternPixel(x, c.height - 1, red, green, blue);
    // Asserting stops at the first wrong pixel; a picture with its rows in the wrong order would
    // otherwise print a failure for nearly every one of the 640.
    ASSERT_EQ(f[54 + 3 * x], blue) << x;
    ASSERT_EQ(f[55 + 3 * x], green) << x;
    ASSERT_EQ(f[56 + 3 * x], red) << x;
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, WrittenFileTest,
                         ::testing::Values(FileSizeCase{"OneByOne", 1, 1, 4, 58},
                                           FileSizeCase{"ThreeByTwo", 3, 2, 12, 78},
                                           FileSizeCase{"VgaSize", 640, 480, 1920, 921654}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- output names

struct NamingCase {
  const char* name;
  std::vector<std::string> arguments;
  // Paths relative to the scratch folder. The list is empty for /dev/null, where the test then
  // checks that no file appeared beside the inputs.
  std::vector<std::string> written;  // files that must exist afterwards
};

class NamingTest : public CliProgramTest, public ::testing::WithParamInterface<NamingCase> {};

TEST_P(NamingTest, WritesWhereTheOptionsSay) {
  // Both folders and all four inputs are made for each case, whichever of them it names, so a
  // stray output beside an unused input would be noticed.
  ASSERT_EQ(mkdir(Path("pics").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(Path("out").c_str(), 0755), 0);
  WriteBytes(Path("a.tga"), clitest::TgaFile(5, 3));
  WriteBytes(Path("pics/b.ppm"), clitest::PpmFile(5, 3));
  WriteBytes(Path("archive.tar.tga"), clitest::TgaFile(5, 3));
  WriteBytes(Path("pics/D.PPM"), clitest::PpmFile(5, 3));
  // Has to be taken after the inputs are made and before the program runs, so that whatever
  // differs later is the program's doing.
  const auto before = Entries(folder_);

  const clitest::RunResult r = Run(GetParam().arguments);
  ASSERT_EQ(r.status, 0) << r.err;
  for (const std::string& name : GetParam().written) {
    // The inputs are all 5 x 3, so a row is 15 bytes padded to 16 and each output is 54 + 48 = 102
    // bytes, whichever input it came from.
    EXPECT_EQ(ReadBytes(Path(name)).size(), 54u + 16u * 3u) << name;
  }
  // Nothing else appeared beside the inputs.
  std::vector<std::string> expected = before;
  for (const std::string& name : GetParam().written) {
    // Names with a slash lie in a subfolder and do not show up in the listing of the folder
    // itself. They were checked for size above.
    if (name.find('/') == std::string::npos) expected.push_back(name);
  }
  // The new names were added at the end, while Entries gives its names in sorted order, so the
  // list must be sorted again before comparing.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Entries(folder_), expected);
}

// Without -o the conversion is part of the name; with a folder it is not. Only the last extension
// is taken off, so archive.tar.tga gives archive.tar-none.bmp. An output name without an extension
// gets one, and a name that has one is kept even if it is not a known picture type.
INSTANTIATE_TEST_SUITE_P(
    Outputs, NamingTest,
    ::testing::Values(
        NamingCase{"BesideWithConversion", {"-c", "rect-to-polar", "a.tga"}, {"a-rect-to-polar.bmp"}},
        NamingCase{"BesideInItsFolder", {"-c", "polar-to-rect", "pics/b.ppm"}, {"pics/b-polar-to-rect.bmp"}},
        NamingCase{"BesideNone", {"a.tga", "archive.tar.tga"}, {"a-none.bmp", "archive.tar-none.bmp"}},
        NamingCase{"IntoAFolder", {"-o", "out", "a.tga", "pics/b.ppm"}, {"out/a.bmp", "out/b.bmp"}},
        NamingCase{"IntoAFolderWithSlash", {"-c", "rect-to-polar", "-o", "out/", "a.tga"}, {"out/a.bmp"}},
        NamingCase{"NameWithoutExtension", {"-o", "result", "a.tga"}, {"result.bmp"}},
        NamingCase{"NameWithItsOwnExtension", {"-o", "result.img", "a.tga"}, {"result.img"}},
        NamingCase{"UpperCaseExtensionRead", {"-o", "out", "pics/D.PPM"}, {"out/D.bmp"}},
        NamingCase{"DeviceKeepsItsName", {"-o", "/dev/null", "a.tga"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// PNG and JPEG out, from PNG and JPEG in: the PNG holds the very pixels the
// engine made (as the BMP of the same run), the JPEG is what the JPEG writer
// makes of them at the quality asked.
TEST_F(CliProgramTest, WritesPngAndJpegFromPngAndJpeg) {
  const Bitmap source = RandomPicture(37, 23, 11);
  ASSERT_EQ(WritePngFile(Path("in.png"), source.get()).ok, 1);
  ASSERT_EQ(WriteJpegFile(Path("in.jpg"), source.get()).ok, 1);
  // JPEG loses detail, so the two inputs do not hold the same pixels. Each round therefore
  // compares its outputs only with the BMP made from the same input, and overwrites the files of
  // the round before.
  for (const char* input : {"in.png", "in.jpg"}) {
    SCOPED_TRACE(input);
    clitest::RunResult r = Run({"-c", "rect-to-polar", "-o", "out.bmp", input});
    ASSERT_EQ(r.status, 0) << r.err;
    r = Run({"-c", "rect-to-polar", "-o", "out.png", input});
    ASSERT_EQ(r.status, 0) << r.err;
    // The name has no extension, so it takes the one belonging to the format from -F: the file
    // read below is out.jpg.
    r = Run({"-c", "rect-to-polar", "-F", "jpeg", "--jpeg-quality", "60", "-o", "out", input});
    ASSERT_EQ(r.status, 0) << r.err;
    Image bmp, png;
    ASSERT_EQ(LoadPictureFile(Path("out.bmp"), bmp).ok, 1);
    ASSERT_EQ(LoadPictureFile(Path("out.png"), png).ok, 1);
    // The second byte of the PNG signature. A BMP written under the .png name would have 'M' here
    // and could still hold the right pixels.
    EXPECT_EQ(ReadBytes(Path("out.png"))[1], 'P');
    // The sizes are compared first, so the memory comparison stays within both buffers.
    EXPECT_TRUE(bmp.bitmap->ByteSize() == png.bitmap->ByteSize() &&
                std::memcmp(bmp.bitmap->bits.get(), png.bitmap->bits.get(), bmp.bitmap->ByteSize()) == 0);
    // The expected file is made from the BMP's pixels, which are the engine's output without loss,
    // at the same quality of 60. Starting from a decoded JPEG would add a second loss.
    ASSERT_EQ(WriteJpegFile(Path("expected.jpg"), bmp.bitmap.get(), 60).ok, 1);
    EXPECT_EQ(ReadBytes(Path("out.jpg")), ReadBytes(Path("expected.jpg")));
  }
}

// ---- failures

TEST_F(CliProgramTest, BrokenFileInTheMiddleIsNamedAndTheOthersWritten) {
  WriteBytes(Path("first.tga"), clitest::TgaFile(6, 4));
  WriteBytes(Path("broken.tga"), clitest::OverflowingTgaFile());
  WriteText(Path("notes.txt"), "not a picture");
  WriteBytes(Path("last.ppm"), clitest::PpmFile(6, 4));
  // Asked before the run, from the same file, so the message can be compared as a whole.
  const std::string reason = ReaderReason(Path("broken.tga"));
  ASSERT_FALSE(reason.empty());

  // The two bad inputs stand between two good ones, so the test fails if an error stops the run or
  // spoils what follows. They fail in different ways: one is read and found broken, the other is
  // not of a supported format and gets a message without a reason in brackets.
  const clitest::RunResult r = Run({"-c", "rect-to-polar", "first.tga", "broken.tga", "notes.txt", "last.ppm"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "broken.tga: There was an error opening the file. (" + reason + ")\n" +
                       "notes.txt: There was an error opening the file. File format not supported.\n"
                       "2 written, 2 failed\n");
  const ConvertOptions polar = Options(Conversion::RectToPolar, Filter::None, 0);
  // Both references use the scratch name r.bmp; SavedBySave removes it each time.
  EXPECT_EQ(ReadBytes(Path("first-rect-to-polar.bmp")), SavedBySave(Path("first.tga"), polar, Path("r.bmp")));
  EXPECT_EQ(ReadBytes(Path("last-rect-to-polar.bmp")), SavedBySave(Path("last.ppm"), polar, Path("r.bmp")));
  EXPECT_FALSE(Exists(Path("broken-rect-to-polar.bmp")));
  EXPECT_FALSE(Exists(Path("notes-rect-to-polar.bmp")));
}

// A missing input, of a known kind or not, says so as the system does.
TEST_F(CliProgramTest, MissingInputSaysNoSuchFileOrDirectory) {
  // The name gone.xyz has no known picture extension, yet the missing file must be reported rather
  // than the format. In gone/a.bmp it is the folder that is missing, which the system reports with
  // the same text.
  for (const std::string name : {"gone.tga", "gone.xyz", "gone/a.bmp"}) {
    const clitest::RunResult r = Run({name});
    EXPECT_EQ(r.status, 1);
    // A single input gets no summary line, so the message is all there is.
    EXPECT_EQ(r.err, name + ": There was an error opening the file. (No such file or directory)\n");
  }
  EXPECT_TRUE(Entries(folder_).empty());
}

struct UnwritableCase {
  const char* name;
  std::string output;
  // Differs from the output argument only for "missing/": the slash marks it as a folder, so the
  // message names the file that would have been put there, in.bmp.
  std::string shownName;  // the output as the message names it
  std::string reason;
  // Set for the case that depends on permission bits, which the system does not apply to root.
  bool needsNonRoot;
};

class UnwritableTest : public CliProgramTest, public ::testing::WithParamInterface<UnwritableCase> {};

TEST_P(UnwritableTest, FailsNamingTheOutputAndLeavesNothingBehind) {
  const UnwritableCase& c = GetParam();
  if (c.needsNonRoot && geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
  WriteBytes(Path("in.tga"), clitest::TgaFile(8, 8));
  WriteText(Path("plain.txt"), "a file, not a folder");
  // Mode 0555 lets the folder be listed but no file be created in it.
  ASSERT_EQ(mkdir(Path("locked").c_str(), 0555), 0);
  const auto before = Entries(folder_);

  const clitest::RunResult r = Run({"-o", c.output, "in.tga"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, c.shownName + ": There was an error writing the file. (" + c.reason + ")\n");
  // Shows that no partly written or temporary file stays behind after the failure. The folder
  // "locked" is listed separately below because this listing does not reach into it.
  EXPECT_EQ(Entries(folder_), before);
  EXPECT_TRUE(Entries(Path("locked")).empty());
  EXPECT_EQ(ReadText(Path("plain.txt")), "a file, not a folder");
}

// The reasons are the system's own texts for its error codes. Opening /dev/full succeeds and only
// writing to it fails, so that case tests an error that comes after the open, unlike the four
// before it.
INSTANTIATE_TEST_SUITE_P(
    Folders, UnwritableTest,
    ::testing::Values(
        UnwritableCase{"UnderARegularFile", "plain.txt/out.bmp", "plain.txt/out.bmp", "Not a directory", false},
        UnwritableCase{"MissingFolder", "missing/out.bmp", "missing/out.bmp", "No such file or directory", false},
        UnwritableCase{"MissingFolderBySlash", "missing/", "missing/in.bmp", "No such file or directory", false},
        UnwritableCase{"ReadOnlyFolder", "locked/out.bmp", "locked/out.bmp", "Permission denied", true},
        UnwritableCase{"FullDevice", "/dev/full", "/dev/full", "No space left on device", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliProgramTest, ExistingOutputSurvivesAFailedWrite) {
  WriteBytes(Path("in.tga"), clitest::TgaFile(200, 100));  // a 60 054-byte output
  WriteText(Path("out.bmp"), "the picture saved yesterday");
  // The program may write only 4096 bytes to any file, so the write fails
  // part-way, as on a full disk.
  const clitest::RunResult r = Run({"-o", "out.bmp", "in.tga"}, 4096);
  EXPECT_EQ(r.status, 1);
  // Going over a file size limit raises SIGXFSZ, which by default ends the process. This message
  // and the exit status of 1 therefore need the program to get the failed write back as an error
  // instead.
  EXPECT_EQ(r.err, "out.bmp: There was an error writing the file. (File too large)\n");
  EXPECT_EQ(ReadText(Path("out.bmp")), "the picture saved yesterday");
  // The temporary output must be gone too, not only the old picture kept.
  EXPECT_EQ(Entries(folder_), (std::vector<std::string>{"in.tga", "out.bmp"}));

  // The same run without the limit replaces it.
  ASSERT_EQ(Run({"-o", "out.bmp", "in.tga"}).status, 0);
  // A row of 200 pixels is 600 bytes and needs no padding, so the file is 54 + 600 x 100 bytes.
  EXPECT_EQ(ReadBytes(Path("out.bmp")).size(), 60054u);
}

// A save onto a named pipe that nobody reads fails at once instead of waiting
// for a reader (the time limit stops a program that waits).
TEST_F(CliProgramTest, NamedPipeWithoutAReaderFailsAtOnce) {
  WriteBytes(Path("in.tga"), clitest::TgaFile(4, 4));
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
  // Opening a named pipe for writing normally blocks until someone opens it for reading. The
  // program must notice that there is no reader; the 10 at the end is the time limit that ends the
  // run if it does not.
  const clitest::RunResult r = clitest::RunProgram({"-o", "pipe", "in.tga"}, {folder_, -1, -1, 10});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "pipe: There was an error writing the file. (no program is reading the pipe)\n");
  // The pipe is still listed, so the failure did not remove it.
  EXPECT_EQ(Entries(folder_), (std::vector<std::string>{"in.tga", "pipe"}));
}

TEST_F(CliProgramTest, NamedPipeWithAReaderGetsTheFile) {
  WriteBytes(Path("in.tga"), clitest::TgaFile(4, 4));
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
  // The reading end has to be open before the program starts. Opened without O_NONBLOCK, it would
  // wait here for a writer that the test has yet to launch.
  const int reader = open(Path("pipe").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const clitest::RunResult r = clitest::RunProgram({"-o", "pipe", "in.tga"}, {folder_, -1, -1, 10});
  std::vector<std::uint8_t> got(4096);
  // The program has already finished, but what it wrote stays in the pipe as long as this end is
  // open. The 4 x 4 picture takes 54 + 4 x 12 = 102 bytes, so one read is enough.
  const ssize_t n = read(reader, got.data(), got.size());  // 102 bytes: all in the pipe's buffer
  close(reader);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  ASSERT_GT(n, 0);
  got.resize(static_cast<std::size_t>(n));
  const ConvertOptions none = Options(Conversion::None, Filter::None, 0);
  EXPECT_EQ(got, SavedBySave(Path("in.tga"), none, Path("r.bmp")));
}

// The shell's pipe: /dev/stdout names it, and it is written in place while
// the program on the other end reads.
TEST_F(CliProgramTest, StandardOutputIntoAPipeGetsTheFile) {
  WriteBytes(Path("in.tga"), clitest::TgaFile(200, 150));  // 90 054 bytes, more than a pipe holds
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::vector<std::uint8_t> got;
  // Reading must go on while the program runs. Otherwise the program would fill the pipe and
  // block, and RunProgram would not return before its time limit.
  std::thread drain([&] {
    std::uint8_t buffer[8192];
    // The loop ends when read returns 0, which happens only after each copy of the writing end is
    // closed, the one in this process included.
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) got.insert(got.end(), buffer, buffer + n);
  });
  const clitest::RunResult r =
      clitest::RunProgram({"-c", "rect-to-polar", "-o", "/dev/stdout", "in.tga"}, {folder_, -1, fds[1], 10});
  // Must come before the join: with this end still open the thread would wait for more data and
  // the join would not return.
  close(fds[1]);
  drain.join();
  close(fds[0]);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const ConvertOptions polar = Options(Conversion::RectToPolar, Filter::None, 0);
  // The bytes are looked at only after the join, so the thread no longer touches the vector.
  EXPECT_EQ(got, SavedBySave(Path("in.tga"), polar, Path("r.bmp")));
  EXPECT_EQ(Entries(folder_), std::vector<std::string>{"in.tga"});
}

// "-o -": the file goes to standard output as it is open, in place (the same
// file, no temporary beside it), in BMP unless -F says otherwise.
TEST_F(CliProgramTest, DashWritesToStandardOutputInPlace) {
  WriteBytes(Path("in.tga"), clitest::TgaFile(200, 150));
  WriteText(Path("out.bin"), "old");
  for (const std::vector<std::string>& format : {std::vector<std::string>{}, std::vector<std::string>{"-F", "png"}}) {
    // Truncating clears the old text in the first round and the BMP in the second, so that each
    // round sees only its own bytes. There is no O_CREAT: the file exists already, and its
    // identity is what the test follows.
    const int fd = open(Path("out.bin").c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    struct stat before {};
    ASSERT_EQ(fstat(fd, &before), 0);
    std::vector<std::string> arguments{"-c", "rect-to-polar", "-o", "-"};
    arguments.insert(arguments.end(), format.begin(), format.end());
    arguments.push_back("in.tga");
    const clitest::RunResult r = clitest::RunProgram(arguments, {folder_, -1, fd, 10});
    close(fd);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    struct stat after {};
    ASSERT_EQ(stat(Path("out.bin").c_str(), &after), 0);
    // The same inode means that the bytes went through the open descriptor. Writing a temporary
    // file and renaming it over this one would have given the name a new inode.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(Entries(folder_), (std::vector<std::string>{"in.tga", "out.bin"}));
    const std::vector<std::uint8_t> got = ReadBytes(Path("out.bin"));
    if (format.empty()) {
      const ConvertOptions polar = Options(Conversion::RectToPolar, Filter::None, 0);
      EXPECT_EQ(got, SavedBySave(Path("in.tga"), polar, Path("r.bmp")));
    } else {
      // The PNG signature alone is 8 bytes, so a real file is longer, and the letters taken from
      // it below lie within bounds.
      ASSERT_GT(got.size(), 8u);
      EXPECT_EQ(std::string(got.begin() + 1, got.begin() + 4), "PNG");
    }
  }
}

TEST_F(CliProgramTest, DuplicateOutputsAndOutputsOverInputsAreRefusedOneByOne) {
  ASSERT_EQ(mkdir(Path("x").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(Path("y").c_str(), 0755), 0);
  WriteBytes(Path("x/a.tga"), clitest::TgaFile(4, 4));
  WriteBytes(Path("y/a.tga"), clitest::TgaFile(7, 7));
  WriteBytes(Path("c.ppm"), clitest::PpmFile(4, 4));
  const auto c = ReadBytes(Path("c.ppm"));
  // Not a picture at all. Its message below is still about its output and not about a failed read,
  // so this check comes before the input is loaded.
  WriteBytes(Path("c.bmp"), {'k', 'e', 'e', 'p'});

  // Into the current folder: x/a.tga writes ./a.bmp, y/a.tga would write it
  // again, c.ppm would replace the input c.bmp, and c.bmp itself too.
  const clitest::RunResult r = Run({"-o", ".", "x/a.tga", "y/a.tga", "c.ppm", "c.bmp"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "y/a.tga: Not converted: its output ./a.bmp is already the output of x/a.tga.\n"
            "c.ppm: Not converted: its output ./c.bmp would replace one of the inputs.\n"
            "c.bmp: Not converted: its output ./c.bmp would replace one of the inputs.\n"
            "1 written, 3 failed\n");
  // The 4 x 4 picture makes 102 bytes. The 7 x 7 one has rows of 21 bytes padded to 24 and would
  // have made 222.
  EXPECT_EQ(ReadBytes(Path("a.bmp")).size(), 54u + 12u * 4u);  // x/a.tga's 4 x 4, not y's 7 x 7
  EXPECT_EQ(ReadText(Path("c.bmp")), "keep");
  EXPECT_EQ(ReadBytes(Path("c.ppm")), c);
}

// The broken first input writes nothing, so its output is free for the next.
TEST_F(CliProgramTest, AnInputThatFailsGivesItsOutputUp) {
  WriteBytes(Path("a.pcx"), {10, 5, 1, 8});  // a PCX header cut short
  WriteBytes(Path("a.tga"), clitest::TgaFile(5, 3));
  WriteBytes(Path("b.ppm"), clitest::PpmFile(4, 4));
  ASSERT_EQ(mkdir(Path("x").c_str(), 0755), 0);
  WriteBytes(Path("x/b.tga"), clitest::TgaFile(7, 7));
  const std::string reason = ReaderReason(Path("a.pcx"));
  ASSERT_FALSE(reason.empty());

  // Two pairs compete for one output each. In the first pair the earlier input fails, so a.tga may
  // write a.bmp; in the second b.ppm succeeds, so x/b.tga is refused. Together they show that a
  // name is taken only by an input that was really written.
  const clitest::RunResult r = Run({"-c", "rect-to-polar", "-o", ".", "a.pcx", "a.tga", "b.ppm", "x/b.tga"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "a.pcx: There was an error opening the file. (" + reason + ")\n"
                   "x/b.tga: Not converted: its output ./b.bmp is already the output of b.ppm.\n"
                   "2 written, 2 failed\n");
  const ConvertOptions polar = Options(Conversion::RectToPolar, Filter::None, 0);
  EXPECT_EQ(ReadBytes(Path("a.bmp")), SavedBySave(Path("a.tga"), polar, Path("r.bmp")));
  EXPECT_EQ(ReadBytes(Path("b.bmp")), SavedBySave(Path("b.ppm"), polar, Path("r.bmp")));
}

// ---- progress

TEST_F(CliProgramTest, NoProgressLineWhenStandardErrorIsNotATerminal) {
  WriteBytes(Path("a.tga"), clitest::TgaFile(4, 4));
  WriteBytes(Path("b.tga"), clitest::TgaFile(4, 4));
  const clitest::RunResult r = Run({"a.tga", "b.tga"});
  EXPECT_EQ(r.status, 0);
  // With more than one input the summary is printed even if nothing failed. It is the whole of
  // standard error here, so no control sequences reach a log file.
  EXPECT_EQ(r.err, "2 written, 0 failed\n");
}

// Runs the program with its standard error (and output) on a pseudo-terminal.
std::string RunOnTerminal(const std::string& folder, const std::vector<std::string>& arguments, int& status) {
  int master = -1;
  // Gives the child a new terminal as its standard input, output and error. The parent reads
  // whatever the child prints from the master end, with the two output streams mixed in the order
  // they were written.
  const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
  if (child == 0) {
    // Makes relative names in the arguments refer to the scratch folder. The child leaves with
    // _exit so that it does not run the test program's own exit handlers or flush its buffers a
    // second time.
    if (chdir(folder.c_str()) != 0) _exit(126);
    std::string program = SWIRLWARP_CLI_PATH;
    // execv takes pointers to writable characters. The copies provide them and must not be changed
    // once their addresses are in argv, which also needs the null pointer at its end.
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv{program.data()};
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only if execv failed, since a successful call does not return.
    _exit(127);
  }
  std::string seen;
  char buffer[4096];
  // All output is read before waiting for the child. A child with much to print could otherwise
  // block on a full terminal buffer while the parent waits for it to end.
  for (;;) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the child has gone
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  close(master);
  int raw = 0;
  waitpid(child, &raw, 0);
  // A child ended by a signal has no exit status; -1 is a value that no normal exit can give.
  status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return seen;
}

TEST_F(CliProgramTest, ProgressLineOnATerminalUpdatesInPlace) {
  WriteBytes(Path("a.tga"), clitest::TgaFile(4, 4));
  // An input that fails in the middle shows how an error message and the progress line share the
  // terminal.
  WriteText(Path("b.txt"), "");
  WriteBytes(Path("c.tga"), clitest::TgaFile(4, 4));
  int status = -1;
  // Each step starts with "\r\033[K", which goes back to the first column and clears the line.
  // Progress text has no newline, so the next step replaces it. The error message does end with
  // one and therefore stays on screen, and so does the summary, which replaces the last progress
  // line.
  const std::string seen = RunOnTerminal(folder_, {"a.tga", "b.txt", "c.tga"}, status);
  EXPECT_EQ(status, 1);
  // The terminal turns "\n" into "\r\n".
  EXPECT_EQ(seen,
            "\r\033[K[1/3] a.tga"
            "\r\033[K[2/3] b.txt"
            "\r\033[Kb.txt: There was an error opening the file. File format not supported.\r\n"
            "\r\033[K[3/3] c.tga"
            "\r\033[K2 written, 1 failed\r\n");
  EXPECT_TRUE(Exists(Path("a-none.bmp")));
  EXPECT_TRUE(Exists(Path("c-none.bmp")));
}

// "-o -" on a terminal would fill it with a picture's bytes.
TEST_F(CliProgramTest, StandardOutputOnATerminalIsAUsageError) {
  WriteBytes(Path("a.tga"), clitest::TgaFile(4, 4));
  int status = -1;
  const std::string seen = RunOnTerminal(folder_, {"-o", "-", "a.tga"}, status);
  EXPECT_EQ(status, 2);
  // Only the start is compared, as more text may follow this line. The "\r\n" is the terminal's
  // form of the program's newline.
  EXPECT_EQ(seen.rfind("swirlwarp-cli: the standard output is a terminal: redirect it to a file or a pipe for "
                       "'-o -'\r\n", 0), 0u) << seen;
  // The refusal comes before any conversion, so nothing is written to the folder either.
  EXPECT_EQ(Entries(folder_), std::vector<std::string>{"a.tga"});
}

TEST_F(CliProgramTest, NoProgressLineForOneInputEvenOnATerminal) {
  WriteBytes(Path("a.tga"), clitest::TgaFile(4, 4));
  int status = -1;
  // Standard output goes to the same terminal, so the empty string means that the program printed
  // nothing at all: no progress, no summary and no control sequence.
  EXPECT_EQ(RunOnTerminal(folder_, {"a.tga"}, status), "");
  EXPECT_EQ(status, 0);
}

}  // namespace
