/*
 * Sends commands and messages to the main dialog's procedure through a fake window and platform,
 * then checks the global appState, the item texts, the button ticks and the thumbnail's pixels and
 * paint count. The fixture must create the state and add the template's items before
 * WM_INITDIALOG, because the procedure works on both. Pictures are put into the state by hand, so
 * no file is read. Placement of the thumbnail is tested apart as plain arithmetic, and the last
 * tests run the whole application, with a callback playing the user inside the modal dialog.
 */
#include <gtest/gtest.h>

#include "app/app_state.h"
#include "app/entry.h"
#include "app/info_panel.h"
#include "app/main_dialog.h"
#include "app/thumbnail.h"
#include "fake_platform.h"
#include "image/dib.h"
#include "resources/dialog_template.h"
#include "resources/resource.h"

namespace {

// The colour expected wherever the thumbnail doesn't cover its frame.
const COLORREF kFace = RGB(212, 208, 200);

// A dialog with the main template's items and a fresh state, as after start-up.
class MainDialogTest : public testing::Test {
 protected:
  void SetUp() override {
    startDirectory = "/opt/sw/bin/";
    appState = new AppState();
    dialog.AddItems(MainDialogTemplate());
    // In Win32 an auto check box flips its own tick when clicked, so the fake window has to know
    // which items are of that kind.
    for (const ControlTemplate& c : MainDialogTemplate().controls)
      if (c.kind == ControlKind::AutoCheckBox) dialog.autoCheckBoxes[c.id] = true;
    platform.focus = &dialog;
    // Comes last: the start-up texts and ticks that the tests check are read after this message
    // has been handled.
    MainDialogProc(&dialog, WM_INITDIALOG, 0, 0);
  }
  // appState is a global owning pointer; setting it to null keeps a later test from reaching the
  // deleted state.
  void TearDown() override {
    delete appState;
    appState = nullptr;
  }

  // Just bit 0 is the tick; in Win32 the higher bits of a button's state report things such as
  // pushed or focused.
  bool Checked(int id) const { return dialog.GetButtonState(id) & 1; }

  // A loaded picture whose thumbnail is one colour.
  void LoadFake(int w, int h, int tw, int th, COLORREF colour) {
    // Sets the source and the finished thumbnail but not thumbnailSource, so there is nothing here
    // to convert again after an option change.
    appState->loaded = 1;
    appState->source.width = w;
    appState->source.height = h;
    appState->source.bitmap = CreateDib24(w, h);
    appState->thumbnailOutput.bitmap = CreateDib24(tw, th);
    FillRect(*appState->thumbnailOutput.bitmap, 0, 0, tw, th, colour);
  }

  FakePlatform platform;
  FakeWindow dialog{Rect{0, 0, 333, 465}};
};

TEST_F(MainDialogTest, StartsEmptyWithTheDefaultOptionsAndCentred) {
  EXPECT_EQ(dialog.GetItemText(IDC_DIMENSIONS), "0 x 0");
  EXPECT_EQ(dialog.GetItemText(IDC_FILENAME), "None");
  EXPECT_EQ(dialog.GetItemText(IDC_FILEPATH), "None");
  EXPECT_TRUE(Checked(IDC_FILTER_NONE));
  EXPECT_FALSE(Checked(IDC_FILTER_BOX));
  EXPECT_FALSE(Checked(IDC_FILTER_BILINEAR));
  EXPECT_TRUE(Checked(IDC_CONVERT_NONE));
  EXPECT_FALSE(Checked(IDC_RECT_TO_POLAR));
  EXPECT_FALSE(Checked(IDC_POLAR_TO_RECT));
  EXPECT_FALSE(Checked(IDC_ZOOM));
  EXPECT_FALSE(Checked(IDC_HIGH_QUALITY));
  EXPECT_EQ(appState->highQuality, 0);
  // The size is kept, 678 - 345 = 333 and 616 - 151 = 465; the position alone changes, from the
  // corner (0, 0).
  EXPECT_EQ(dialog.GetWindowRect(), (Rect{345, 151, 678, 616}));
}

// One radio button, the first and last id of its group, and the state member that must receive the
// id, given as a pointer to member.
struct OptionCase {
  const char* name;
  int id;
  int first, last;
  int AppState::*field;
};

class OptionClickTest : public MainDialogTest, public testing::WithParamInterface<OptionCase> {};

TEST_P(OptionClickTest, ChecksTheButtonStoresItsNumberAndRedraws) {
  const OptionCase& c = GetParam();
  const int paintsBefore = dialog.paints[IDC_THUMBNAIL];
  EXPECT_EQ(dialog.Click(MainDialogProc, c.id), 0);  // not counted as handled
  EXPECT_EQ(appState->*c.field, c.id);
  // Walks the whole group: after a click on 1013, for example, 1012 and 1014 must be clear. A
  // second ticked button would fail here.
  for (int i = c.first; i <= c.last; ++i) EXPECT_EQ(Checked(i), i == c.id) << i;
  EXPECT_EQ(dialog.paints[IDC_THUMBNAIL], paintsBefore + 1);
}

// The ids are written as numbers, which ties the buttons to these very values. ConvertNone and
// FilterNone are ticked from the start, so their rows show that clicking the current choice still
// redraws.
INSTANTIATE_TEST_SUITE_P(
    Buttons, OptionClickTest,
    testing::Values(OptionCase{"PolarToRect", 1014, 1012, 1014, &AppState::conversionChoice},
                    OptionCase{"RectToPolar", 1013, 1012, 1014, &AppState::conversionChoice},
                    OptionCase{"ConvertNone", 1012, 1012, 1014, &AppState::conversionChoice},
                    OptionCase{"BoxFilter", 1021, 1020, 1022, &AppState::filterChoice},
                    OptionCase{"BilinearFilter", 1022, 1020, 1022, &AppState::filterChoice},
                    OptionCase{"FilterNone", 1020, 1020, 1022, &AppState::filterChoice}),
    [](const testing::TestParamInfo<OptionCase>& info) { return std::string(info.param.name); });

struct CheckBoxCase {
  const char* name;
  int id;
  std::int32_t AppState::*field;
};

class CheckBoxClickTest : public MainDialogTest, public testing::WithParamInterface<CheckBoxCase> {};

// Two clicks, since a handler that merely set the field to 1 would pass after the first.
TEST_P(CheckBoxClickTest, StateFollowsTheBoxAndTheThumbnailIsRedrawn) {
  const CheckBoxCase& c = GetParam();
  const int paintsBefore = dialog.paints[IDC_THUMBNAIL];
  EXPECT_EQ(dialog.Click(MainDialogProc, c.id), 0);  // not counted as handled
  EXPECT_EQ(appState->*c.field, 1);
  EXPECT_EQ(dialog.paints[IDC_THUMBNAIL], paintsBefore + 1);
  dialog.Click(MainDialogProc, c.id);
  EXPECT_EQ(appState->*c.field, 0);
  EXPECT_EQ(dialog.paints[IDC_THUMBNAIL], paintsBefore + 2);
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, CheckBoxClickTest,
    testing::Values(CheckBoxCase{"Zoom", IDC_ZOOM, &AppState::zoom},
                    CheckBoxCase{"HighQuality", IDC_HIGH_QUALITY, &AppState::highQuality}),
    [](const testing::TestParamInfo<CheckBoxCase>& info) { return std::string(info.param.name); });

TEST_F(MainDialogTest, TheNotificationCodeIsIgnored) {
  // The low 16 bits of the parameter hold the control's id and the high 16 the notification code,
  // here 5. The id must be masked out before it is compared.
  MainDialogProc(&dialog, WM_COMMAND, (5u << 16) | IDC_POLAR_TO_RECT, 0);
  EXPECT_EQ(appState->conversionChoice, IDC_POLAR_TO_RECT);
}

TEST_F(MainDialogTest, ClearKeepsTheOptionsAndEmptiesTheInfoPanel) {
  dialog.Click(MainDialogProc, IDC_POLAR_TO_RECT);
  dialog.Click(MainDialogProc, IDC_FILTER_BOX);
  dialog.Click(MainDialogProc, IDC_ZOOM);
  dialog.Click(MainDialogProc, IDC_HIGH_QUALITY);
  // Loaded after the clicks, so that their thumbnail updates can't touch these bitmaps.
  LoadFake(640, 480, 178, 133, RGB(255, 0, 0));
  appState->fileName = "a.tga";
  UpdateInfoPanel(&dialog);
  EXPECT_EQ(dialog.GetItemText(IDC_DIMENSIONS), "640 x 480");

  EXPECT_EQ(dialog.Click(MainDialogProc, IDC_CLEAR), 1);
  EXPECT_EQ(appState->loaded, 0);
  EXPECT_EQ(appState->source.bitmap, nullptr);
  EXPECT_EQ(appState->thumbnailOutput.bitmap, nullptr);
  EXPECT_EQ(dialog.GetItemText(IDC_DIMENSIONS), "0 x 0");
  EXPECT_EQ(dialog.GetItemText(IDC_FILENAME), "None");
  EXPECT_EQ(dialog.GetItemText(IDC_FILEPATH), "None");
  EXPECT_EQ(appState->conversionChoice, IDC_POLAR_TO_RECT);
  EXPECT_EQ(appState->filterChoice, IDC_FILTER_BOX);
  EXPECT_EQ(appState->zoom, 1);
  EXPECT_TRUE(Checked(IDC_POLAR_TO_RECT));
  EXPECT_TRUE(Checked(IDC_FILTER_BOX));
  EXPECT_TRUE(Checked(IDC_ZOOM));
  EXPECT_EQ(appState->highQuality, 1);
  EXPECT_TRUE(Checked(IDC_HIGH_QUALITY));
  // The name outlives Clear although the panel says "None": the panel goes by the loaded flag, not
  // by an empty name.
  EXPECT_EQ(appState->fileName, "a.tga");
}

TEST_F(MainDialogTest, InfoPanelShowsTheLoadedPicture) {
  LoadFake(640, 480, 178, 133, RGB(0, 0, 0));
  appState->openDirectory = "/home/user/pictures/";
  appState->fileName = "ring.tga";
  EXPECT_EQ(UpdateInfoPanel(&dialog), 1);
  EXPECT_EQ(dialog.GetItemText(IDC_DIMENSIONS), "640 x 480");
  EXPECT_EQ(dialog.GetItemText(IDC_FILENAME), "ring.tga");
  // Directory and name are simply joined, so openDirectory has to end with its slash.
  EXPECT_EQ(dialog.GetItemText(IDC_FILEPATH), "/home/user/pictures/ring.tga");
  EXPECT_EQ(UpdateInfoPanel(nullptr), 0);
}

TEST_F(MainDialogTest, QuitEndsTheDialogWithItsCommand) {
  EXPECT_EQ(dialog.Click(MainDialogProc, IDC_QUIT), 1);
  EXPECT_TRUE(dialog.ended);
  EXPECT_EQ(dialog.endResult, 2);
}

TEST_F(MainDialogTest, CommandsThatNeedAPictureWarnWhenNothingIsLoaded) {
  // Reload stays silent without a picture, while Save and Preview warn; all three still count as
  // handled.
  struct {
    int id;
    size_t messages;
  } cases[] = {{IDC_SAVE, 1}, {IDC_PREVIEW, 1}, {IDC_RELOAD, 0}};
  for (const auto& c : cases) {
    platform.messages.clear();
    EXPECT_EQ(dialog.Click(MainDialogProc, c.id), 1) << c.id;
    // ASSERT, because messages[0] is read below and must exist.
    ASSERT_EQ(platform.messages.size(), c.messages) << c.id;
    if (c.messages == 0) continue;
    EXPECT_EQ(platform.messages[0].text, "Nothing loaded.  Try opening a file first.");
    EXPECT_EQ(platform.messages[0].caption, "Warning");
    EXPECT_EQ(platform.messages[0].style, MB_ICONWARNING);
    EXPECT_EQ(platform.messages[0].owner, &dialog);
  }
}

// A draw request needs both the thumbnail's id as its parameter and a record. The first one
// carries a record naming the thumbnail but the id of another control, and is turned down.
TEST_F(MainDialogTest, UnknownCommandsAndOtherMessagesAreNotHandled) {
  EXPECT_EQ(MainDialogProc(&dialog, WM_COMMAND, 4242, 0), 0);
  EXPECT_EQ(MainDialogProc(&dialog, 0x0200, 0, 0), 0);
  DrawItemRecord record{IDC_THUMBNAIL};
  EXPECT_EQ(MainDialogProc(&dialog, WM_DRAWITEM, IDC_OPEN, reinterpret_cast<std::intptr_t>(&record)), 0);
  EXPECT_EQ(MainDialogProc(&dialog, WM_DRAWITEM, IDC_THUMBNAIL, 0), 0);
  EXPECT_EQ(MainDialogProc(&dialog, WM_DRAWITEM, IDC_THUMBNAIL, reinterpret_cast<std::intptr_t>(&record)), 1);
}

struct PlacementCase {
  const char* name;
  int frameW, frameH, bw, bh;
  ThumbnailPlacement expected;
};

class PlaceThumbnailTest : public testing::TestWithParam<PlacementCase> {};

// The bitmap is scaled to touch the frame on one axis and centred on the other. For "Tall", 95 x
// 143 grows by 144 / 143 to 95.66 x 144, cut to 95 x 144, and x = (178 - 95) / 2 = 41.5 becomes
// 41.
TEST_P(PlaceThumbnailTest, FitsCentred) {
  const PlacementCase& c = GetParam();
  EXPECT_EQ(PlaceThumbnail(c.frameW, c.frameH, c.bw, c.bh), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, PlaceThumbnailTest,
    testing::Values(PlacementCase{"WideUnscaled", 178, 144, 178, 89, {0, 27, 178, 89}},
                    PlacementCase{"Doubled", 178, 144, 89, 72, {0, 0, 178, 144}},
                    PlacementCase{"Tall", 178, 144, 95, 143, {41, 0, 95, 144}},
                    // An odd remainder rounds toward minus infinity.
                    PlacementCase{"OddMargin", 178, 144, 177, 10, {0, 67, 178, 10}},
                    PlacementCase{"Square", 178, 144, 143, 143, {17, 0, 144, 144}}),
    [](const testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

TEST_F(MainDialogTest, DrawThumbnailFillsTheFrameAndDrawsTheThumbnailCentred) {
  LoadFake(100, 50, 178, 89, RGB(255, 0, 0));
  DrawThumbnail(&dialog);
  const Surface& frame = *dialog.surfaces[IDC_THUMBNAIL];
  // Rows on both sides of each edge: the picture starts at (144 - 89) / 2 = 27 and ends before 27
  // + 89 = 116, leaving margins of 27 and 28 rows.
  for (int y : {0, 26, 27, 115, 116, 143}) {
    const COLORREF expected = (y >= 27 && y < 116) ? RGB(255, 0, 0) : kFace;
    EXPECT_EQ(GetPixel(frame, 0, y), expected) << y;
    EXPECT_EQ(GetPixel(frame, 177, y), expected) << y;
  }
}

TEST_F(MainDialogTest, DrawThumbnailLeavesTheFrameEmptyWithoutAPicture) {
  LoadFake(100, 50, 178, 89, RGB(255, 0, 0));
  // The thumbnail bitmap is still there, so an empty frame shows that the flag decides.
  appState->loaded = 0;
  DrawThumbnail(&dialog);
  const Surface& frame = *dialog.surfaces[IDC_THUMBNAIL];
  for (int y = 0; y < 144; y += 13)
    for (int x = 0; x < 178; x += 11) ASSERT_EQ(GetPixel(frame, x, y), kFace);
  DrawThumbnail(nullptr);  // no window: nothing happens
}

TEST(RunApplication, RunsTheDialogUntilQuitAndReturnsZero) {
  for (int command : {IDC_QUIT}) {
    FakePlatform platform;
    std::intptr_t seenChoice = 0;
    platform.user = [&](FakeWindow& w, DialogProc proc) {
      EXPECT_EQ(w.GetItemText(IDC_DIMENSIONS), "0 x 0");
      w.Click(proc, IDC_POLAR_TO_RECT);
      // Read while the dialog runs, because RunApplication has deleted the state by the time it
      // returns.
      seenChoice = appState->conversionChoice;
      w.Click(proc, command);
    };
    EXPECT_EQ(RunApplication(), 0);
    EXPECT_EQ(platform.dialogsRun, 1);
    EXPECT_EQ(seenChoice, IDC_POLAR_TO_RECT);
    EXPECT_EQ(appState, nullptr);
    EXPECT_EQ(startDirectory, "/opt/sw/bin/");
  }
}

TEST(RunApplication, AboutOpensItsOwnDialogThatOkCloses) {
  FakePlatform platform;
  std::vector<std::string> dialogs;
  platform.user = [&](FakeWindow& w, DialogProc proc) {
    // The same callback serves both dialogs, and an empty list marks the first call.
    if (dialogs.empty()) {
      // Recorded before the click on About, which enters this callback again; otherwise the inner
      // call would take itself for the main dialog and open About without end.
      dialogs.push_back("main");
      EXPECT_EQ(w.Click(proc, IDC_ABOUT), 1);  // runs the About dialog within
      w.Click(proc, IDC_QUIT);
    } else {
      dialogs.push_back("about");
      w.Click(proc, IDOK);
      EXPECT_TRUE(w.ended);
    }
  };
  EXPECT_EQ(RunApplication(), 0);
  EXPECT_EQ(dialogs, (std::vector<std::string>{"main", "about"}));
}

}  // namespace
