// Save: the dialog as asked, the file written being the full-size conversion
// of the moment, the save folder remembered, and the failures.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "flow_fixture.h"
#include "readers/tiff_reader.h"
#include "writers/tiff_writer.h"

namespace {

const std::uint32_t kSaveFlags = OFN_ENABLESIZING | OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST |
                                 OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;

// The file Save should write: source converted afresh, written by WriteBmp.
std::vector<std::uint8_t> ExpectedFile(const TempFolder& folder, const ConvertOptions& options) {
  const Bitmap converted = Converted(*appState->source.bitmap, options);
  const std::string path = folder.File("expected/file.bmp");
  EXPECT_EQ(WriteBmp(path, converted.get()), 1);
  return ReadBytes(path);
}

struct SaveCase {
  const char* name;
  int conversion, filter, zoom;
};

// Named in test listings by its row name.
void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.name; }

class SaveOptionsTest : public FlowTest, public testing::WithParamInterface<SaveCase> {};

TEST_P(SaveOptionsTest, WritesTheFullSizeConversionAndRemembersTheFolder) {
  const SaveCase& c = GetParam();
  OpenRing();
  Press(c.conversion);
  Press(c.filter);
  if (c.zoom) Press(IDC_ZOOM);
  const std::string out = folder.File("out/result.bmp");
  platform.saveDialog = platform.Choose(out);
  platform.directoriesSet.clear();

  EXPECT_EQ(SavePicture(&dialog), 1);
  EXPECT_TRUE(platform.messages.empty());
  const std::vector<std::uint8_t> expected = ExpectedFile(folder, Options(c.conversion, c.filter, c.zoom));
  EXPECT_EQ(expected.size(), 54u + 600u * 100u);
  EXPECT_EQ(ReadBytes(out), expected);

  ASSERT_EQ(platform.saveRequests.size(), 1u);
  const FileDialogRequest& r = platform.saveRequests[0];
  EXPECT_EQ(r.owner, &dialog);
  EXPECT_EQ(r.title, "Save File");
  // Changed on purpose: PNG, JPEG and TIFF after BMP, which stays first and selected.
  EXPECT_EQ(r.filters, (std::vector<FileFilter>{{"Bitmap files (*.bmp)", "*.bmp"},
                                                {"PNG files (*.png)", "*.png"},
                                                {"JPEG files (*.jpg,*.jpeg)", "*.jpg;*.jpeg"},
                                                {"TIFF files (*.tif,*.tiff)", "*.tif;*.tiff"}}));
  EXPECT_EQ(r.filterIndex, 1);
  EXPECT_EQ(r.initialDirectory, "/opt/sw/bin/");
  EXPECT_EQ(r.fileName, "Untitled");  // whatever file is loaded
  EXPECT_EQ(r.defaultExtension, "bmp");
  EXPECT_EQ(r.flags, kSaveFlags);
  EXPECT_EQ(platform.directoriesSet, std::vector<std::string>{"/opt/sw/bin/"});

  // The next save starts in the folder just written to; Open keeps its own.
  EXPECT_EQ(appState->saveDirectory, folder.Path() + "/out/");
  EXPECT_EQ(appState->openDirectory, folder.Path() + "/pics/");
  platform.saveDialog = nullptr;
  EXPECT_EQ(Press(IDC_SAVE), 1);
  EXPECT_EQ(platform.saveRequests.back().initialDirectory, folder.Path() + "/out/");
  EXPECT_EQ(platform.saveRequests.back().fileName, "Untitled");
  Press(IDC_OPEN);
  EXPECT_EQ(platform.openRequests.back().initialDirectory, folder.Path() + "/pics/");
}

INSTANTIATE_TEST_SUITE_P(
    Options, SaveOptionsTest,
    testing::Values(SaveCase{"NoneIsTheSourceUnchanged", IDC_CONVERT_NONE, IDC_FILTER_NONE, 0},
                    SaveCase{"RectToPolarBoxZoom", IDC_RECT_TO_POLAR, IDC_FILTER_BOX, 1},
                    SaveCase{"PolarToRectBilinear", IDC_POLAR_TO_RECT, IDC_FILTER_BILINEAR, 0}),
    [](const testing::TestParamInfo<SaveCase>& info) { return std::string(info.param.name); });

using SaveTest = FlowTest;

TEST_F(SaveTest, NoneWritesThePictureAsRead) {
  OpenRing();
  const std::string out = folder.File("out/copy.bmp");
  platform.saveDialog = platform.Choose(out);
  ASSERT_EQ(SavePicture(&dialog), 1);
  const std::string expected = folder.File("expected/source.bmp");
  const Bitmap source = PatternDib(200, 100);
  ASSERT_EQ(WriteBmp(expected, source.get()), 1);
  EXPECT_EQ(ReadBytes(out), ReadBytes(expected));
}

// A TIFF, chosen by its name or by the dialog's entry, is the table's TIFF
// writer on the conversion, and reads back as it.
TEST_F(SaveTest, TiffByNameOrEntryIsTheConversionAsTiff) {
  OpenRing();
  Press(IDC_RECT_TO_POLAR);
  const Bitmap converted = Converted(*appState->source.bitmap, Options(IDC_RECT_TO_POLAR, IDC_FILTER_NONE, 0));
  const std::string expected = folder.File("expected/file.tif");
  ASSERT_EQ(WriteTiffFile(expected, converted.get()).ok, 1);
  struct Choice {
    const char* name;
    int entry;
  };
  for (const Choice& c : {Choice{"by-name.tiff", 1}, Choice{"by-entry.tga", 4}}) {
    const std::string out = folder.File(std::string("out/") + c.name);
    platform.saveDialog = [&](const FileDialogRequest&) {
      return FileChoice{1, out, c.name, c.entry};
    };
    ASSERT_EQ(SavePicture(&dialog), 1) << c.name;
    EXPECT_EQ(ReadBytes(out), ReadBytes(expected)) << c.name;
    Image back;
    TiffReader reader;  // whatever the name says
    ASSERT_EQ(reader.LoadTiff(back, out.c_str()), 1) << c.name << ": " << reader.Reason();
    EXPECT_TRUE(SamePicture(*back.bitmap, *converted)) << c.name;
  }
}

TEST_F(SaveTest, ConvertsAfreshWhateverThePreviewShows) {
  OpenRing();
  ASSERT_EQ(PreviewPicture(), 1);  // shows the "None" conversion
  Press(IDC_FILTER_BOX);
  const std::string out = folder.File("out/box.bmp");
  platform.saveDialog = platform.Choose(out);
  ASSERT_EQ(SavePicture(&dialog), 1);
  EXPECT_EQ(ReadBytes(out), ExpectedFile(folder, Options(IDC_CONVERT_NONE, IDC_FILTER_BOX, 0)));
  // The Preview window's bitmap is not touched by Save.
  EXPECT_TRUE(SamePicture(*appState->fullOutput.bitmap, *appState->source.bitmap));
  EXPECT_EQ(previewOpen, 1);
}

TEST_F(SaveTest, CancellingWritesNothingAndSaysNothing) {
  OpenRing();
  platform.saveDialog = nullptr;
  EXPECT_EQ(SavePicture(&dialog), 0);
  EXPECT_TRUE(platform.messages.empty());
  EXPECT_EQ(appState->saveDirectory, "/opt/sw/bin/");
  EXPECT_FALSE(std::filesystem::exists(folder.Path() + "/out"));
}

TEST_F(SaveTest, AFileThatCannotBeWrittenIsReportedAndChangesNothing) {
  OpenRing();
  ASSERT_EQ(PreviewPicture(), 1);
  const Surface* source = appState->source.bitmap.get();
  const std::string out = folder.Path() + "/missing/out.bmp";  // no such folder
  platform.saveDialog = platform.Choose(out);
  EXPECT_EQ(SavePicture(&dialog), 0);
  ASSERT_EQ(platform.messages.size(), 1u);
  EXPECT_EQ(platform.messages[0].text, "There was an error writing the file.\nNo such file or directory");
  EXPECT_EQ(platform.messages[0].caption, "Warning");
  EXPECT_EQ(platform.messages[0].style, MB_OK | MB_ICONWARNING);
  EXPECT_EQ(platform.messages[0].owner, &dialog);
  EXPECT_EQ(appState->saveDirectory, "/opt/sw/bin/");
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_EQ(appState->source.bitmap.get(), source);
  EXPECT_EQ(appState->loaded, 1);
  EXPECT_EQ(previewOpen, 1);
}

volatile sig_atomic_t alarmRang = 0;

// A named pipe nobody reads: the save fails at once with the window's own
// text. Before, the open waited for a reader; the alarm ends that wait (the
// open then fails too), so this fails instead of hanging.
TEST_F(SaveTest, ANamedPipeWithoutAReaderFailsAtOnce) {
  OpenRing();
  const std::string pipe = folder.File("pipe.bmp");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  platform.saveDialog = platform.Choose(pipe);
  struct sigaction wake {}, previous {};
  wake.sa_handler = [](int) { alarmRang = 1; };
  sigaction(SIGALRM, &wake, &previous);
  alarmRang = 0;
  alarm(5);
  const int saved = SavePicture(&dialog);
  alarm(0);
  sigaction(SIGALRM, &previous, nullptr);
  EXPECT_EQ(alarmRang, 0) << "the save waited for a reader";
  EXPECT_EQ(saved, 0);
  ASSERT_EQ(platform.messages.size(), 1u);
  EXPECT_EQ(platform.messages[0].text, std::string("There was an error writing the file.\n") + kNoPipeReader);
  EXPECT_EQ(platform.messages[0].caption, "Warning");
  EXPECT_TRUE(std::filesystem::is_fifo(pipe));
}

TEST_F(SaveTest, NothingLoadedWarnsWithoutADialog) {
  EXPECT_EQ(SavePicture(&dialog), 0);
  ASSERT_EQ(platform.messages.size(), 1u);
  EXPECT_EQ(platform.messages[0].text, "Nothing loaded.  Try opening a file first.");
  EXPECT_EQ(platform.messages[0].caption, "Warning");
  EXPECT_TRUE(platform.saveRequests.empty());
}

}  // namespace
