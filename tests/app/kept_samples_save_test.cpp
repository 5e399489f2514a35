// Files that hold more than 8-bit RGB: the window keeps their samples beside
// the bitmap, and the High quality Save writes them byte for byte as
// swirlwarp-cli does with the same options (the command line the window
// shows), at the depth and with the alpha the format keeps.
#include <sstream>

#include "../cli/cli_test_support.h"
#include "flow_fixture.h"
#include "app/geometry.h"
#include "formats/formats.h"

namespace {

// A picture of the layout, every sample different from its neighbours, with
// alpha from transparent to opaque across it.
SamplePicture Pattern(SampleType type, int channels, int width, int height) {
  SamplePicture p;
  EXPECT_TRUE(p.Allocate(type, channels, width, height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) {
        const bool alpha = ChannelsHaveAlpha(channels) && c == channels - 1;
        const double v = alpha ? double(x) / (width - 1) : double((x * 7 + y * 13 + c * 29) % 97) / 96.0;
        const std::size_t i = (std::size_t(y) * width + x) * channels + c;
        switch (type) {
          case SampleType::U8: p.Data()[i] = static_cast<std::uint8_t>(v * 255 + 0.5); break;
          case SampleType::U16: reinterpret_cast<std::uint16_t*>(p.Data())[i] = static_cast<std::uint16_t>(v * 65535 + 0.5); break;
          case SampleType::F32: reinterpret_cast<float*>(p.Data())[i] = static_cast<float>(v * 1.2 - 0.1); break;
          case SampleType::F64: reinterpret_cast<double*>(p.Data())[i] = v; break;
        }
      }
    }
  }
  return p;
}

std::string WritePattern(const std::string& path, SampleType type, int channels) {
  const SamplePicture p = Pattern(type, channels, 61, 43);
  const WriteResult written = WriteSamplesAs(*FormatForPath(path), path, p.Rows());
  EXPECT_EQ(written.ok, 1) << written.reason;
  return path;
}

// The window's command line as arguments, with -o output before the input.
std::vector<std::string> CommandLineArguments(const std::string& output) {
  std::istringstream words(CommandLine());
  std::vector<std::string> arguments;
  for (std::string w; words >> w;) arguments.push_back(w);
  EXPECT_GE(arguments.size(), 2u);
  if (arguments.size() < 2) return {};
  arguments.erase(arguments.begin());  // the program's name
  arguments.insert(arguments.end() - 1, {"-o", output});
  return arguments;
}

struct KeptCase {
  const char* name;
  const char* input;  // its extension picks the format
  SampleType type;
  int channels;
  const char* saved;
  SampleType savedType;  // what the saved file holds
  int savedChannels;
};

void PrintTo(const KeptCase& c, std::ostream* os) { *os << c.name; }

class KeptSamplesSaveTest : public FlowTest, public testing::WithParamInterface<KeptCase> {};

TEST_P(KeptSamplesSaveTest, HighQualitySaveIsWhatTheCliWrites) {
  const KeptCase& c = GetParam();
  const std::string input = WritePattern(folder.File(std::string("pics/") + c.input), c.type, c.channels);
  ASSERT_EQ(OpenThroughDialog(input), 1);
  ASSERT_FALSE(appState->source.samples.Empty());
  EXPECT_EQ(appState->source.samples.Type(), c.type);
  EXPECT_EQ(appState->source.samples.Channels(), c.channels);
  Press(IDC_POLAR_TO_RECT);
  Press(IDC_HIGH_QUALITY);
  // Geometry values as the dialog keeps them: the same warp options as the CLI's.
  appState->geometry.startAngle = 30.0;
  appState->geometry.outerRadius = 19.5;
  appState->geometry.width = 70;
  appState->geometry.height = 25;
  appState->geometry.sampler = warp::Sampler::Cubic;

  const std::string saved = folder.File(std::string("out/") + c.saved);
  platform.saveDialog = platform.Choose(saved);
  ASSERT_EQ(SavePicture(&dialog), 1);
  EXPECT_TRUE(platform.messages.empty());

  const std::string written = folder.File(std::string("cli/") + c.saved);
  const clitest::RunResult run = clitest::RunProgram(CommandLineArguments(written), {});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::uint8_t> bytes = ReadBytes(saved);
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes, ReadBytes(written));

  Image back;
  ASSERT_EQ(LoadPictureSamples(saved, back).ok, 1);
  EXPECT_EQ(back.samples.Type(), c.savedType);
  EXPECT_EQ(back.samples.Channels(), c.savedChannels);
  EXPECT_EQ(back.samples.Width(), 70);
  EXPECT_EQ(back.samples.Height(), 25);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, KeptSamplesSaveTest,
    testing::Values(KeptCase{"RgbaPngToPng", "logo.png", SampleType::U8, 4, "s.png", SampleType::U8, 4},
                    KeptCase{"Grey16PngToPng", "g.png", SampleType::U16, 1, "s.png", SampleType::U16, 1},
                    KeptCase{"GreyAlpha16TiffToTiff", "ga.tif", SampleType::U16, 2, "s.tif", SampleType::U16, 2},
                    KeptCase{"FloatTiffToTiff", "f.tif", SampleType::F32, 3, "s.tif", SampleType::F32, 3},
                    KeptCase{"FloatTiffToPng", "f.tif", SampleType::F32, 4, "s.png", SampleType::U16, 4},
                    KeptCase{"Rgb16PngToBmp", "c.png", SampleType::U16, 3, "s.bmp", SampleType::U8, 3},
                    KeptCase{"RgbaPngToJpeg", "logo.png", SampleType::U8, 4, "s.jpg", SampleType::U8, 3}),
    [](const testing::TestParamInfo<KeptCase>& info) { return std::string(info.param.name); });

using KeptSamplesTest = FlowTest;

TEST_F(KeptSamplesTest, OnlyAFileHoldingMoreThan8BitRgbKeepsItsSamples) {
  ASSERT_EQ(OpenThroughDialog(WritePattern(folder.File("pics/rgb.png"), SampleType::U8, 3)), 1);
  EXPECT_TRUE(appState->source.samples.Empty());
  ASSERT_EQ(OpenThroughDialog(WritePattern(folder.File("pics/rgb.tif"), SampleType::U8, 3)), 1);
  EXPECT_TRUE(appState->source.samples.Empty());

  ASSERT_EQ(OpenThroughDialog(WritePattern(folder.File("pics/grey.png"), SampleType::U8, 1)), 1);
  EXPECT_EQ(appState->source.samples.Channels(), 1);  // a PNG keeps grey grey
  ASSERT_EQ(OpenThroughDialog(folder.File("pics/rgb.png")), 1);  // a new picture
  EXPECT_TRUE(appState->source.samples.Empty());

  ASSERT_EQ(OpenThroughDialog(WritePattern(folder.File("pics/deep.tif"), SampleType::U16, 3)), 1);
  ASSERT_FALSE(appState->source.samples.Empty());
  ASSERT_TRUE(appState->thumbnailSource.bitmap);  // the thumbnail is the 24-bit picture's
  Press(IDC_CLEAR);
  EXPECT_TRUE(appState->source.samples.Empty());
}

// The smoothing filters and the exact engine work on the 24-bit picture: Save
// writes it, as swirlwarp-cli does, 8-bit RGB.
TEST_F(KeptSamplesTest, FilterOrExactEngineSavesTheBitmap) {
  const std::string input = WritePattern(folder.File("pics/logo.png"), SampleType::U8, 4);
  ASSERT_EQ(OpenThroughDialog(input), 1);
  Press(IDC_RECT_TO_POLAR);
  for (const bool filtered : {false, true}) {
    SCOPED_TRACE(filtered ? "High quality and box" : "exact engine");
    if (filtered) {
      Press(IDC_HIGH_QUALITY);
      Press(IDC_FILTER_BOX);
    }
    const std::string saved = folder.File(filtered ? "out/box.png" : "out/exact.png");
    platform.saveDialog = platform.Choose(saved);
    ASSERT_EQ(SavePicture(&dialog), 1);
    const std::string written = folder.File(filtered ? "cli/box.png" : "cli/exact.png");
    const clitest::RunResult run = clitest::RunProgram(CommandLineArguments(written), {});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadBytes(saved), ReadBytes(written));
    Image back;
    ASSERT_EQ(LoadPictureSamples(saved, back).ok, 1);
    EXPECT_EQ(back.samples.Channels(), 3);
  }
}

}  // namespace
