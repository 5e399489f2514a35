// A file dropped on the main dialog opens exactly as the same file chosen in
// the open dialog: the same reader, messages, state, folders and redraw.
#include <filesystem>

#include "flow_fixture.h"
#include "image/resample.h"
#include "writers/jpeg_writer.h"
#include "writers/png_writer.h"

namespace {

// Everything the user and the next commands can tell about an open.
struct Outcome {
  // What the dialog procedure returned for the command.
  std::intptr_t handled = 0;
  std::vector<std::string> messages;  // text | caption | style | owned by the dialog | cursor
  int loaded = 0;
  std::string fileName, openDirectory, currentDirectory;
  std::string dimensions, filePath, fileTitle;
  int sourceWidth = 0, sourceHeight = 0;
  // Null when the open left no thumbnail.
  Bitmap thumbnail;  // a copy of thumbnailOutput
  int previewOpen = 0;
  // Counted from just before the open, so paints made while setting up are left out.
  int thumbnailPaints = 0;
  std::vector<int> cursors;
  // Open dialogs asked for beyond the one that is itself the way in.
  std::size_t openDialogs = 0;
};

// One row of the table below. The writer is a plain function pointer, so a lambda given for it
// must capture nothing.
struct DropCase {
  const char* name;
  const char* file;  // inside the test's folder
  void (*write)(const std::string& path);
};

// Named in test listings by its row name.
void PrintTo(const DropCase& c, std::ostream* os) { *os << c.name; }

// Opens one file in both ways within a single test, each from the state Start sets up, and takes
// an Outcome after each. FlowTest is already a test fixture, so the parameter comes in through
// WithParamInterface.
class DropTest : public FlowTest, public testing::WithParamInterface<DropCase> {
 protected:
  // A picture loaded and previewed, the process elsewhere: what either way
  // of opening starts from.
  void Start() {
    // Start runs twice in a test, so the shell is begun anew here; otherwise the second way would
    // start from what the first left behind.
    EndState();
    StartMainDialog();
    Press(IDC_POLAR_TO_RECT);
    OpenRing();
    // A failed assertion leaves Start alone, not the test: the caller would still go on to open
    // the file.
    ASSERT_EQ(PreviewPicture(), 1);
    // Somewhere other than the file's folder, so that a change of folder shows. The records are
    // emptied next, so that they hold the open's own entries and not those of the setup.
    platform.currentDirectory = "/home/user";
    platform.messages.clear();
    platform.cursorsSet.clear();
    // With no answer set, the fake treats an open dialog as cancelled but still records the
    // request, so an unexpected one is counted.
    platform.openDialog = nullptr;
  }

  // Gathers the outcome after an open. The counts from before are passed in because Start does not
  // reset them itself.
  Outcome Look(std::intptr_t handled, int paintsBefore, std::size_t dialogsBefore) {
    Outcome o;
    o.handled = handled;
    // Each record is flattened into one string, so that whole lists compare with == and a mismatch
    // prints readably. The owner is reduced to whether it is the main dialog.
    for (const MessageRecord& m : platform.messages)
      o.messages.push_back(m.text + "|" + m.caption + "|" + std::to_string(m.style) + "|" +
                           std::to_string(m.owner == &dialog) + "|" + std::to_string(m.cursor));
    o.loaded = appState->loaded;
    o.fileName = appState->fileName;
    o.openDirectory = appState->openDirectory;
    o.currentDirectory = platform.currentDirectory;
    o.dimensions = dialog.GetItemText(IDC_DIMENSIONS);
    o.filePath = dialog.GetItemText(IDC_FILEPATH);
    o.fileTitle = dialog.GetItemText(IDC_FILENAME);
    o.sourceWidth = appState->source.width;
    o.sourceHeight = appState->source.height;
    // The pixels are copied because the first outcome must outlive the next Start. The copy has
    // the thumbnail's own size, so nothing is scaled.
    if (const Surface* t = appState->thumbnailOutput.bitmap.get()) {
      o.thumbnail = CreateDib24(t->width, t->height);
      StretchCopy(t, o.thumbnail.get());
    }
    o.previewOpen = previewOpen;
    o.thumbnailPaints = dialog.paints[IDC_THUMBNAIL] - paintsBefore;
    o.cursors = platform.cursorsSet;
    // With 3 requests before, the dialog's way passes 4 and finds 4 afterwards, giving 0; a drop
    // passes 3 and finds 3, also 0.
    o.openDialogs = platform.openRequests.size() - dialogsBefore;
    return o;
  }

  Outcome ThroughTheDialog(const std::string& path) {
    Start();
    // Indexing the map gives 0 for an item not painted yet.
    const int paints = dialog.paints[IDC_THUMBNAIL];
    const std::size_t dialogs = platform.openRequests.size();
    const std::intptr_t handled = OpenThroughDialog(path);
    return Look(handled, paints, dialogs + 1);  // the one dialog is the way in
  }

  Outcome Dropped(const std::string& path) {
    Start();
    const int paints = dialog.paints[IDC_THUMBNAIL];
    const std::size_t dialogs = platform.openRequests.size();
    // The command carries only this record's address, so it has to live until the procedure
    // returns; the direct call below ensures that.
    DroppedFile drop{path};
    const std::intptr_t handled =
        MainDialogProc(&dialog, WM_COMMAND, IDC_DROP_FILE, reinterpret_cast<std::intptr_t>(&drop));
    return Look(handled, paints, dialogs);
  }
};

// Expectations carry on after a mismatch, so one run lists the differences field by field.
void ExpectSame(const Outcome& dropped, const Outcome& chosen) {
  EXPECT_EQ(dropped.handled, chosen.handled);
  EXPECT_EQ(dropped.messages, chosen.messages);
  EXPECT_EQ(dropped.loaded, chosen.loaded);
  EXPECT_EQ(dropped.fileName, chosen.fileName);
  EXPECT_EQ(dropped.openDirectory, chosen.openDirectory);
  // The fake's Choose moves the process into the file's folder by itself, as a real dialog does. A
  // drop has no dialog to do it, so the shell has to.
  EXPECT_EQ(dropped.currentDirectory, chosen.currentDirectory);
  EXPECT_EQ(dropped.dimensions, chosen.dimensions);
  EXPECT_EQ(dropped.filePath, chosen.filePath);
  EXPECT_EQ(dropped.fileTitle, chosen.fileTitle);
  EXPECT_EQ(dropped.sourceWidth, chosen.sourceWidth);
  EXPECT_EQ(dropped.sourceHeight, chosen.sourceHeight);
  // Must stop here on a mismatch, since both bitmaps are dereferenced below.
  ASSERT_EQ(dropped.thumbnail == nullptr, chosen.thumbnail == nullptr);
  if (dropped.thumbnail) {
    EXPECT_TRUE(SamePicture(*dropped.thumbnail, *chosen.thumbnail));
  }
  EXPECT_EQ(dropped.previewOpen, chosen.previewOpen);
  EXPECT_EQ(dropped.thumbnailPaints, chosen.thumbnailPaints);
  EXPECT_EQ(dropped.cursors, chosen.cursors);
  // Held to zero outright instead of compared: a drop must not bring up a dialog at all.
  EXPECT_EQ(dropped.openDialogs, 0u);
}

TEST_P(DropTest, OpensAsTheOpenDialogDoes) {
  const DropCase& c = GetParam();
  const std::string path = folder.File(c.file);
  c.write(path);
  const Outcome chosen = ThroughTheDialog(path);
  const Outcome dropped = Dropped(path);
  ExpectSame(dropped, chosen);
}

// The rows mix readable pictures with an upper-case extension, a name without one, an unsupported
// type and two cut files. None states its expected result, just that both ways agree. Row names
// become test names, so they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Files, DropTest,
    testing::Values(DropCase{"Tga", "drops/wide.tga", [](const std::string& p) { WriteTga(p, 300, 120); }},
                    DropCase{"UpperCaseBmp", "drops/Photo.BMP", [](const std::string& p) { WriteBmpPicture(p, 40, 30); }},
                    DropCase{"Pgm", "drops/scan.pgm", [](const std::string& p) { WritePgm(p, 64, 64); }},
                    DropCase{"Png", "drops/photo.png",
                             [](const std::string& p) { WritePngFile(p, PatternDib(50, 40).get()); }},
                    DropCase{"Jpeg", "drops/photo.jpg",
                             [](const std::string& p) { WriteJpegFile(p, PatternDib(50, 40).get()); }},
                    DropCase{"BrokenJpeg", "drops/cut.jpg",
                             [](const std::string& p) {
                               WriteJpegFile(p, PatternDib(50, 40).get());
                               // Cuts the file only if the writer made more than 300 bytes;
                               // resize_file would lengthen a shorter one with zeros.
                               std::filesystem::resize_file(p, 300);
                             }},
                    DropCase{"NotSupported", "drops/notes.txt",
                             [](const std::string& p) { WriteBytes(p, {'h', 'i', '\n'}); }},
                    DropCase{"NoFullStop", "drops/picture", [](const std::string& p) { WritePpm(p, 8, 8); }},
                    DropCase{"Broken", "drops/broken.tga",
                             [](const std::string& p) {
                               WriteTga(p, 20, 20);
                               // Keeps the 18-byte TGA header and 100 bytes after it, while 20 x
                               // 20 is 400 pixels, at least 400 bytes when stored uncompressed.
                               std::filesystem::resize_file(p, 18 + 100);
                             }}),
    [](const testing::TestParamInfo<DropCase>& info) { return std::string(info.param.name); });

// The drop's own outcome, beyond being the same: the dropped file is loaded
// and remembered, and Reload then reads it.
TEST_F(FlowTest, ADroppedFileIsLoadedRememberedAndReloaded) {
  const std::string path = folder.File("drops/wide.tga");
  WriteTga(path, 300, 120);
  DroppedFile drop{path};
  EXPECT_EQ(MainDialogProc(&dialog, WM_COMMAND, IDC_DROP_FILE, reinterpret_cast<std::intptr_t>(&drop)), 1);
  EXPECT_EQ(appState->loaded, 1);
  EXPECT_EQ(dialog.GetItemText(IDC_DIMENSIONS), "300 x 120");
  EXPECT_EQ(dialog.GetItemText(IDC_FILEPATH), path);
  // The remembered folder ends in a slash; the process's own, checked next, does not.
  EXPECT_EQ(appState->openDirectory, folder.Path() + "/drops/");
  EXPECT_EQ(platform.currentDirectory, folder.Path() + "/drops");
  // The same path now holds a smaller picture, so 30 x 12 can come only from reading the file
  // again.
  WriteTga(path, 30, 12);
  EXPECT_EQ(Press(IDC_RELOAD), 1);
  EXPECT_EQ(dialog.GetItemText(IDC_DIMENSIONS), "30 x 12");
  // The next open dialog starts in the dropped file's folder with its name.
  Press(IDC_OPEN);
  EXPECT_EQ(platform.openRequests.back().initialDirectory, folder.Path() + "/drops/");
  EXPECT_EQ(platform.openRequests.back().fileName, "wide.tga");
}

TEST_F(FlowTest, ADropWithoutItsRecordOrFileDoesNothing) {
  // A zero lParam is a null record pointer: the command must be reported as not handled.
  EXPECT_EQ(MainDialogProc(&dialog, WM_COMMAND, IDC_DROP_FILE, 0), 0);
  EXPECT_TRUE(platform.messages.empty());
  // Checks the calls themselves, so even a change to the folder already current would be noticed.
  EXPECT_TRUE(platform.directoriesSet.empty());
  EXPECT_EQ(appState->loaded, 0);
}

}  // namespace
