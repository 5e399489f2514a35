// "High quality": the general engine behind the thumbnail, Preview and Save,
// and a saved file byte for byte what swirlwarp-cli -q writes.
#include "../cli/cli_test_support.h"
#include "convert/filters.h"
#include "convert/warp/warp.h"
#include "flow_fixture.h"

namespace {

// source re-mapped by the general engine with its best sampler, then filtered:
// the engine called directly, not through the shell's link.
Bitmap GeneralConverted(const Surface& source, int conversion, int filter, int zoom) {
  warp::WarpOptions options;
  // Every value but IDC_POLAR_TO_RECT, IDC_CONVERT_NONE included, becomes RectToPolar here, so
  // callers must pass one of the two real conversions.
  options.direction = conversion == IDC_POLAR_TO_RECT ? warp::Direction::PolarToRect : warp::Direction::RectToPolar;
  options.zoom = zoom;
  Bitmap target = CreateDib24(source.width, source.height);
  // EXPECT and not ASSERT: the ASSERT macros return without a value, which a function returning a
  // Bitmap can't do.
  EXPECT_TRUE(warp::WarpInto(options, &source, target.get()));
  // The filter works in place on the warped pixels, so it has to come after WarpInto has filled
  // them.
  ApplyFilter(target.get(), Options(conversion, filter, zoom).filter);  // the button mapped by the tests
  return target;
}

const char* ConversionArgument(int conversion) {
  return conversion == IDC_RECT_TO_POLAR ? "rect-to-polar" : conversion == IDC_POLAR_TO_RECT ? "polar-to-rect" : "none";
}
const char* FilterArgument(int filter) {
  return filter == IDC_FILTER_BOX ? "box" : filter == IDC_FILTER_BILINEAR ? "bilinear" : "none";
}

using HighQualityTest = FlowTest;

TEST_F(HighQualityTest, TheThumbnailFollowsTheBox) {
  OpenRing();
  Press(IDC_RECT_TO_POLAR);
  const Surface& thumbnailSource = *appState->thumbnailSource.bitmap;
  const Bitmap exact = Converted(thumbnailSource, Options(IDC_RECT_TO_POLAR, IDC_FILTER_NONE, 0));
  ASSERT_TRUE(SamePicture(*appState->thumbnailOutput.bitmap, *exact));

  // Counted just before the press, so the + 1 below means one redraw for one click, neither none
  // nor two.
  const int paintsBefore = dialog.paints[IDC_THUMBNAIL];
  Press(IDC_HIGH_QUALITY);
  const Bitmap general = GeneralConverted(thumbnailSource, IDC_RECT_TO_POLAR, IDC_FILTER_NONE, 0);
  EXPECT_TRUE(SamePicture(*appState->thumbnailOutput.bitmap, *general));
  // Without this, the check above would also pass if the box changed nothing.
  EXPECT_FALSE(SamePicture(*general, *exact));  // the two engines draw different pictures
  EXPECT_EQ(dialog.paints[IDC_THUMBNAIL], paintsBefore + 1);

  // Every later option change keeps the engine.
  Press(IDC_FILTER_BOX);
  EXPECT_TRUE(SamePicture(*appState->thumbnailOutput.bitmap,
                          *GeneralConverted(thumbnailSource, IDC_RECT_TO_POLAR, IDC_FILTER_BOX, 0)));
  // The second press clears the tick: the exact engine comes back while the box filter chosen in
  // between stays.
  Press(IDC_HIGH_QUALITY);
  EXPECT_TRUE(SamePicture(*appState->thumbnailOutput.bitmap,
                          *Converted(thumbnailSource, Options(IDC_RECT_TO_POLAR, IDC_FILTER_BOX, 0))));
}

TEST_F(HighQualityTest, NoneHasNothingToRemap) {
  OpenRing();
  Press(IDC_FILTER_BILINEAR);
  // A copy, because comparing the live output with itself after the press would prove nothing.
  const Bitmap before = CloneBitmap(appState->thumbnailOutput.bitmap.get());
  Press(IDC_HIGH_QUALITY);
  EXPECT_TRUE(SamePicture(*appState->thumbnailOutput.bitmap, *before));
}

TEST_F(HighQualityTest, PreviewShowsTheGeneralEngine) {
  OpenRing();
  Press(IDC_POLAR_TO_RECT);
  Press(IDC_HIGH_QUALITY);
  ASSERT_EQ(PreviewPicture(), 1);
  Preview().Send(WM_PAINT);
  const Bitmap expected = GeneralConverted(*appState->source.bitmap, IDC_POLAR_TO_RECT, IDC_FILTER_NONE, 0);
  EXPECT_TRUE(SamePicture(*appState->fullOutput.bitmap, *expected));
  // The converted bitmap and the pixels painted into the window are checked apart, so a failure
  // tells which of the two steps went wrong.
  EXPECT_TRUE(SamePicture(*Preview().client, *expected));
}

struct SaveCase {
  const char* name;
  int conversion, filter, zoom;
};

// GoogleTest picks this up by argument-dependent lookup; without it a failing case would be listed
// as raw bytes.
void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.name; }

class HighQualitySaveTest : public FlowTest, public testing::WithParamInterface<SaveCase> {};

TEST_P(HighQualitySaveTest, SavedFileIsWhatTheCliWritesWithQ) {
  const SaveCase& c = GetParam();
  const std::string input = OpenRing();
  Press(c.conversion);
  Press(c.filter);
  // A press toggles the box, which starts clear, so it is pressed just for the cases that want
  // zoom.
  if (c.zoom) Press(IDC_ZOOM);
  Press(IDC_HIGH_QUALITY);
  const std::string saved = folder.File("out/saved.bmp");
  // The answer has to be in place before SavePicture asks for a name.
  platform.saveDialog = platform.Choose(saved);
  ASSERT_EQ(SavePicture(&dialog), 1);
  EXPECT_TRUE(platform.messages.empty());

  std::vector<std::string> arguments = {"-q", "-c", ConversionArgument(c.conversion), "-f", FilterArgument(c.filter)};
  if (c.zoom) arguments.push_back("-z");
  const std::string written = folder.File("cli/written.bmp");
  arguments.insert(arguments.end(), {"-o", written, input});
  const clitest::RunResult run = clitest::RunProgram(arguments, {});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::uint8_t> bytes = ReadBytes(saved);
  // A 54-byte header and 100 rows of 200 * 3 = 600 bytes; 600 is a multiple of four, so the rows
  // need no padding. Fixing the size also keeps two empty files from passing as equal.
  EXPECT_EQ(bytes.size(), 54u + 600u * 100u);
  EXPECT_EQ(bytes, ReadBytes(written));
}

INSTANTIATE_TEST_SUITE_P(
    Options, HighQualitySaveTest,
    testing::Values(SaveCase{"RectToPolar", IDC_RECT_TO_POLAR, IDC_FILTER_NONE, 0},
                    SaveCase{"RectToPolarZoomBox", IDC_RECT_TO_POLAR, IDC_FILTER_BOX, 1},
                    SaveCase{"PolarToRectBilinear", IDC_POLAR_TO_RECT, IDC_FILTER_BILINEAR, 0},
                    SaveCase{"NoneBox", IDC_CONVERT_NONE, IDC_FILTER_BOX, 0}),
    [](const testing::TestParamInfo<SaveCase>& info) { return std::string(info.param.name); });

}  // namespace
