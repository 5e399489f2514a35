// The wait cursor around the long work of each command: set after the file
// dialog, restored after the work and before any message, never over a dialog.
#include <filesystem>

#include "flow_fixture.h"

namespace {

struct CursorCase {
  const char* name;
  void (*prepare)(FlowTest&);  // the state before the command
  int command;
  // Whether the command's work is done; asked as the cursor changes. Null for
  // a command that fails.
  bool (*workDone)(FlowTest&);
  const char* message;  // the message that follows, or null
};

// Named in test listings by its row name.
void PrintTo(const CursorCase& c, std::ostream* os) { *os << c.name; }

std::string OutPath(FlowTest& t) { return t.folder.Path() + "/out/result.bmp"; }

void ChooseRing(FlowTest& t) {
  const std::string path = t.folder.File("pics/ring.tga");
  WriteTga(path, 200, 100);
  t.platform.openDialog = t.platform.Choose(path);
}

void ChooseBrokenTga(FlowTest& t) {
  const std::string path = t.folder.File("pics/broken.tga");
  WriteTga(path, 20, 20);
  std::filesystem::resize_file(path, 18 + 100);
  t.platform.openDialog = t.platform.Choose(path);
}

void RingChangedOnDisk(FlowTest& t) { WriteTga(t.OpenRing(), 64, 32); }

void RingDeleted(FlowTest& t) { std::filesystem::remove(t.OpenRing()); }

void RingWrapped(FlowTest& t) {
  t.OpenRing();
  t.Press(IDC_RECT_TO_POLAR);
}

void PreviewOpenThenBoxFilter(FlowTest& t) {
  RingWrapped(t);
  ASSERT_EQ(PreviewPicture(), 1);
  t.Press(IDC_FILTER_BOX);
  t.platform.cursorsSet.clear();
}

void SaveChosen(FlowTest& t) {
  t.OpenRing();
  t.folder.File("out/");
  t.platform.saveDialog = t.platform.Choose(OutPath(t));
}

void SaveIntoAMissingFolder(FlowTest& t) {
  t.OpenRing();
  t.platform.saveDialog = t.platform.Choose(t.folder.Path() + "/missing/result.bmp");
}

bool SourceIs(int width, int height) {
  return appState->loaded == 1 && appState->source.width == width && appState->source.height == height;
}

bool FullOutputIs(const ConvertOptions& options) {
  const Surface* full = appState->fullOutput.bitmap.get();
  return full && SamePicture(*full, *Converted(*appState->source.bitmap, options));
}

class WaitCursorTest : public FlowTest, public testing::WithParamInterface<CursorCase> {};

TEST_P(WaitCursorTest, SetAfterTheDialogAndBackBeforeAnyMessage) {
  const CursorCase& c = GetParam();
  c.prepare(*this);
  platform.cursorsSet.clear();
  platform.messages.clear();
  // The file dialogs come up under each window's own cursor.
  auto open = platform.openDialog, save = platform.saveDialog;
  if (open) platform.openDialog = [&, open](const FileDialogRequest& r) {
    EXPECT_EQ(platform.shownCursor, IDC_ARROW);
    return open(r);
  };
  if (save) platform.saveDialog = [&, save](const FileDialogRequest& r) {
    EXPECT_EQ(platform.shownCursor, IDC_ARROW);
    return save(r);
  };
  std::vector<bool> doneAtEachChange;
  if (c.workDone) platform.onSetCursor = [&](int) { doneAtEachChange.push_back(c.workDone(*this)); };

  Press(c.command);
  EXPECT_EQ(platform.cursorsSet, (std::vector<int>{IDC_WAIT, IDC_ARROW}));
  EXPECT_EQ(platform.shownCursor, IDC_ARROW);
  if (c.workDone) {
    // Not started when the cursor came, done when it went.
    EXPECT_EQ(doneAtEachChange, (std::vector<bool>{false, true}));
  }
  if (c.message) {
    ASSERT_EQ(platform.messages.size(), 1u);
    // The sentence; the reason on the line below is the open and save tests' matter.
    const std::string& text = platform.messages[0].text;
    EXPECT_EQ(text.substr(0, text.find('\n')), c.message);
    EXPECT_EQ(platform.messages[0].cursor, IDC_ARROW);
  } else {
    EXPECT_TRUE(platform.messages.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, WaitCursorTest,
    testing::Values(
        CursorCase{"Open", ChooseRing, IDC_OPEN, [](FlowTest&) { return SourceIs(200, 100); }, nullptr},
        CursorCase{"OpenOfABrokenFile", ChooseBrokenTga, IDC_OPEN, nullptr, "There was an error opening the file."},
        CursorCase{"Reload", RingChangedOnDisk, IDC_RELOAD, [](FlowTest&) { return SourceIs(64, 32); }, nullptr},
        CursorCase{"ReloadOfADeletedFile", RingDeleted, IDC_RELOAD, nullptr,
                   "There was an error reloading the file."},
        CursorCase{"FirstPreview", RingWrapped, IDC_PREVIEW,
                   [](FlowTest&) { return FullOutputIs(Options(IDC_RECT_TO_POLAR, IDC_FILTER_NONE, 0)); }, nullptr},
        CursorCase{"PreviewAgain", PreviewOpenThenBoxFilter, IDC_PREVIEW,
                   [](FlowTest& t) {
                     return FullOutputIs(Options(IDC_RECT_TO_POLAR, IDC_FILTER_BOX, 0)) &&
                            t.Preview().updates > 0;  // painted under it too
                   },
                   nullptr},
        CursorCase{"Save", SaveChosen, IDC_SAVE,
                   [](FlowTest& t) {
                     return std::filesystem::exists(OutPath(t)) &&
                            std::filesystem::file_size(OutPath(t)) == 54u + 600u * 100u;
                   },
                   nullptr},
        CursorCase{"SaveIntoAMissingFolder", SaveIntoAMissingFolder, IDC_SAVE, nullptr,
                   "There was an error writing the file."}),
    [](const testing::TestParamInfo<CursorCase>& info) { return std::string(info.param.name); });

// Where no long work follows, the cursor is never touched: a cancelled
// dialog, a warning that nothing is loaded, a name no reader takes.
TEST_F(FlowTest, CommandsWithoutLongWorkLeaveTheCursor) {
  Press(IDC_OPEN);  // cancelled
  Press(IDC_RELOAD);
  Press(IDC_SAVE);
  Press(IDC_PREVIEW);
  const std::string notes = folder.File("notes.txt");
  WriteBytes(notes, {'h', 'i'});
  OpenThroughDialog(notes);
  EXPECT_TRUE(platform.cursorsSet.empty());
  ASSERT_EQ(platform.messages.size(), 3u);
  for (const MessageRecord& m : platform.messages) EXPECT_EQ(m.cursor, IDC_ARROW);

  OpenRing();
  platform.cursorsSet.clear();
  Press(IDC_SAVE);  // cancelled
  Press(IDC_RECT_TO_POLAR);
  Press(IDC_ZOOM);
  Press(IDC_CLEAR);
  EXPECT_TRUE(platform.cursorsSet.empty());
}

}  // namespace
