// The Preview window on the fake platform: its class, its size and title, what
// it paints and when, and every way it closes.
#include <filesystem>

#include "app/entry.h"
#include "flow_fixture.h"

namespace {

// Has neither WS_HSCROLL nor WS_VSCROLL: comparing a window's whole style with this also shows
// that it was made without scroll bars.
constexpr std::uint32_t kStyle = WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

// The whole of picture stretched onto a w x h client area.
Bitmap Stretched(const Surface& picture, int w, int h) {
  // The expected pixels come from StretchBlt itself, so the tests hold the window to the same
  // sampling without spelling out what that sampling is.
  Bitmap client = CreateDib24(w, h);
  StretchBlt(*client, 0, 0, w, h, picture);
  return client;
}

class PreviewTest : public FlowTest {
 protected:
  // A 640 x 480 TGA named a.tga, opened.
  void OpenA() {
    const std::string path = folder.File("a.tga");
    // With its frame the window for this picture is 656 x 519, small enough to be stretched rather
    // than scrolled. Both sides are over 255, so the high size bytes of the TGA header count too:
    // 640 is 2 * 256 + 128.
    WriteTga(path, 640, 480);
    platform.openDialog = platform.Choose(path);
    // A failed ASSERT leaves only this helper, not the test that called it; the test goes on with
    // no picture opened.
    ASSERT_EQ(OpenPicture(&dialog), 1);
  }
};

TEST_F(PreviewTest, TheClassIsRegisteredAsThePlatformDescribesIt) {
  // The test body registers nothing, so the fixture must have done it already, and exactly once.
  ASSERT_EQ(platform.classes.size(), 1u);
  const WindowClass& c = platform.classes[0];
  EXPECT_EQ(c.className, "PreviewClass");
  EXPECT_EQ(c.style, CS_OWNDC | CS_DBLCLKS);
  EXPECT_EQ(c.proc, &PreviewWindowProc);
  EXPECT_EQ(c.icon, IDI_APP);
  EXPECT_EQ(c.cursor, IDC_ARROW);
  // Nothing erases the client area before a paint, so the black of a new window has to come from a
  // fill of its own.
  EXPECT_FALSE(c.eraseBackground);
}

TEST_F(PreviewTest, NothingLoadedWarnsAndOpensNoWindow) {
  // The press also returns 1 when a preview does open, so the result alone proves nothing; the
  // message and the empty creation list do.
  EXPECT_EQ(Press(IDC_PREVIEW), 1);
  ASSERT_EQ(platform.messages.size(), 1u);
  EXPECT_EQ(platform.messages[0].text, "Nothing loaded.  Try opening a file first.");
  EXPECT_EQ(platform.messages[0].caption, "Warning");
  EXPECT_EQ(platform.messages[0].style, MB_OK | MB_ICONWARNING);
  EXPECT_TRUE(platform.created.empty());
  EXPECT_EQ(previewOpen, 0);
}

TEST_F(PreviewTest, FirstShowMakesAWindowAtTheCornerWithThePicturesClientSize) {
  OpenA();
  Press(IDC_RECT_TO_POLAR);
  EXPECT_EQ(PreviewPicture(), 1);

  ASSERT_EQ(platform.created.size(), 1u);
  const CreateRecord& r = platform.created[0];
  EXPECT_EQ(r.exStyle, WS_EX_WINDOWEDGE);
  EXPECT_EQ(r.className, "PreviewClass");
  EXPECT_EQ(r.title, "Preview");
  EXPECT_EQ(r.style, kStyle);
  EXPECT_EQ(r.x, 0);
  EXPECT_EQ(r.y, 0);
  EXPECT_EQ(r.width, 640 + 16);  // the fake's frame: 8 a side, 31 above, 8 below
  EXPECT_EQ(r.height, 480 + 39);
  ASSERT_EQ(platform.adjusted.size(), 1u);
  // The frame is worked out for the same style pair the window is made with. With another pair the
  // outer size could be wrong and the client area would no longer be 640 x 480.
  EXPECT_EQ(platform.adjusted[0], std::make_pair(kStyle, WS_EX_WINDOWEDGE));

  FakeWindow& window = Preview();
  EXPECT_EQ(previewOpen, 1);
  EXPECT_EQ(previewWindow, &window);
  EXPECT_EQ(window.GetClientRect(), (Rect{0, 0, 640, 480}));
  EXPECT_EQ(window.title, "a.tga - 640 x 480");
  EXPECT_TRUE(platform.messages.empty());

  // Black until its first paint, which shows the conversion.
  const Bitmap expected = Converted(*appState->source.bitmap, Options(IDC_RECT_TO_POLAR, IDC_FILTER_NONE, 0));
  // The conversion is complete when PreviewPicture returns; only the window's own surface lags
  // behind until WM_PAINT.
  EXPECT_TRUE(SamePicture(*appState->fullOutput.bitmap, *expected));
  EXPECT_TRUE(AllOneColour(*window.client, RGB(0, 0, 0)));
  window.Send(WM_PAINT);
  EXPECT_TRUE(SamePicture(*window.client, *expected));
  EXPECT_FALSE(window.invalid);
}

TEST_F(PreviewTest, AWindowMadeAgainStartsBlackOverTheOldConversion) {
  OpenA();
  ASSERT_EQ(PreviewPicture(), 1);
  Preview().Send(WM_CLOSE);  // the close box
  // With the window closed this changes the option alone. fullOutput still holds the earlier
  // conversion when the next window is created, which is what makes the stale paint possible.
  Press(IDC_POLAR_TO_RECT);
  ASSERT_EQ(PreviewPicture(), 1);
  // At creation the window painted the old conversion; the fill covers it.
  EXPECT_TRUE(AllOneColour(*Preview().client, RGB(0, 0, 0)));
  Preview().Send(WM_PAINT);
  EXPECT_TRUE(SamePicture(*Preview().client,
                          *Converted(*appState->source.bitmap, Options(IDC_POLAR_TO_RECT, IDC_FILTER_NONE, 0))));
}

TEST_F(PreviewTest, OptionChangesDoNotReachTheWindowUntilPreviewIsPressedAgain) {
  OpenA();
  ASSERT_EQ(PreviewPicture(), 1);
  FakeWindow& window = Preview();
  window.Send(WM_PAINT);
  window.SetWindowPos(100, 50);  // the user moved it
  // A copy, because the later press of Preview changes fullOutput; a pointer to it would end up
  // being compared with itself.
  const Bitmap none = CloneBitmap(appState->fullOutput.bitmap.get());
  // Each drawing on the window gives its surface back, so an unchanged count shows that nothing
  // was drawn at all, even if the pixels would have come out the same.
  const int releases = window.surfaceReleases;

  Press(IDC_FILTER_BOX);
  Press(IDC_RECT_TO_POLAR);
  // Turns zoom from 0 to 1, the value the expected conversion below is given.
  Press(IDC_ZOOM);
  EXPECT_TRUE(SamePicture(*appState->fullOutput.bitmap, *none));
  EXPECT_TRUE(SamePicture(*window.client, *none));
  EXPECT_TRUE(window.invalidations.empty());
  EXPECT_EQ(window.surfaceReleases, releases);

  EXPECT_EQ(Press(IDC_PREVIEW), 1);
  EXPECT_EQ(platform.created.size(), 1u);  // the same window
  const Bitmap expected = Converted(*appState->source.bitmap, Options(IDC_RECT_TO_POLAR, IDC_FILTER_BOX, 1));
  EXPECT_TRUE(SamePicture(*appState->fullOutput.bitmap, *expected));
  EXPECT_TRUE(SamePicture(*window.client, *expected));  // painted at once
  // One invalidation without erasing, then one forced update: that is why the new picture is there
  // although the test sends no WM_PAINT.
  EXPECT_EQ(window.invalidations, std::vector<bool>{false});
  EXPECT_EQ(window.updates, 1);
  EXPECT_EQ(window.raises, 1);
  EXPECT_EQ(window.foregrounds, 1);
  EXPECT_TRUE(window.showCommands.empty());  // not minimised: not restored
  // The user's position stays and the size is unchanged: 640 + 16 by 480 + 39 gives 656 x 519.
  EXPECT_EQ(window.GetWindowRect(), (Rect{100, 50, 100 + 656, 50 + 519}));
  EXPECT_EQ(window.title, "a.tga - 640 x 480");
}

TEST_F(PreviewTest, PressingPreviewRestoresAMinimisedWindow) {
  OpenA();
  ASSERT_EQ(PreviewPicture(), 1);
  // Set directly on the fake, so the only show command recorded later is the one PreviewPicture
  // gives.
  Preview().iconic = 1;
  const int releases = Preview().surfaceReleases;
  Preview().Send(WM_PAINT);  // nothing is painted while minimised
  EXPECT_EQ(Preview().surfaceReleases, releases);
  ASSERT_EQ(PreviewPicture(), 1);
  EXPECT_EQ(Preview().showCommands, std::vector<int>{SW_RESTORE});
  EXPECT_EQ(Preview().IsIconic(), 0);
}

TEST_F(PreviewTest, DraggingTheBorderStretchesThePictureOverTheClientArea) {
  OpenA();
  Press(IDC_RECT_TO_POLAR);
  ASSERT_EQ(PreviewPicture(), 1);
  // 300 x 120 is 5 : 2 while the picture is 4 : 3, so this also shows that the proportions are not
  // kept. No WM_PAINT is sent by the test; the resize itself must bring the client area up to
  // date.
  Preview().DragClientSize(300, 120);
  ASSERT_EQ(Preview().client->width, 300);
  EXPECT_TRUE(SamePicture(*Preview().client, *Stretched(*appState->fullOutput.bitmap, 300, 120)));
  Preview().DragClientSize(900, 700);
  EXPECT_TRUE(SamePicture(*Preview().client, *Stretched(*appState->fullOutput.bitmap, 900, 700)));
}

TEST_F(PreviewTest, ClosedByTheUserThenMadeAgainAtTheCorner) {
  OpenA();
  ASSERT_EQ(PreviewPicture(), 1);
  // The fake platform keeps destroyed windows in its list, so this reference can still be read
  // after the close.
  FakeWindow& first = Preview();
  first.SetWindowPos(200, 200);
  first.Send(WM_CLOSE);
  EXPECT_TRUE(first.destroyed);
  // After the close box only previewOpen tells that the window is gone; previewWindow keeps its
  // old value. Code must therefore check the flag before it uses the pointer.
  EXPECT_EQ(previewOpen, 0);
  EXPECT_EQ(previewWindow, &first);  // stale, and never used again

  ASSERT_EQ(PreviewPicture(), 1);
  ASSERT_EQ(platform.created.size(), 2u);
  EXPECT_NE(&Preview(), &first);
  EXPECT_EQ(previewWindow, &Preview());
  // The place the first window was dragged to, 200, 200, is not carried over to the new one.
  EXPECT_EQ(Preview().GetWindowRect().left, 0);
  EXPECT_EQ(Preview().GetWindowRect().top, 0);
  ClosePreview();
  EXPECT_EQ(first.raises, 0);
}

// One command and whether it must close an open preview. act is a plain function that works
// through the fixture's public members.
struct CloseCase {
  const char* name;
  void (*act)(FlowTest& t);
  bool closes;
};

// Named in test listings by its row name.
void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

// PreviewTest already derives from testing::Test through FlowTest, so only the parameter interface
// is added; TestWithParam would bring in a second Test base.
class PreviewCloseTest : public PreviewTest, public testing::WithParamInterface<CloseCase> {};

TEST_P(PreviewCloseTest, ALoadOrClearClosesTheWindowAFailureDoesNot) {
  OpenA();
  ASSERT_EQ(PreviewPicture(), 1);
  FakeWindow& window = Preview();
  GetParam().act(*this);
  if (GetParam().closes) {
    EXPECT_TRUE(window.destroyed);
    EXPECT_EQ(previewOpen, 0);
    // Closing through a command also clears the pointer, unlike the close box, which leaves it
    // stale.
    EXPECT_EQ(previewWindow, nullptr);
  } else {
    EXPECT_FALSE(window.destroyed);
    EXPECT_EQ(previewOpen, 1);
    EXPECT_EQ(previewWindow, &window);
  }
}

void OpenAnother(FlowTest& t) {
  const std::string path = t.folder.File("b.ppm");
  WritePpm(path, 30, 20);
  t.OpenThroughDialog(path);
}
void OpenBroken(FlowTest& t) {
  const std::string path = t.folder.File("b.ppm");
  // The header ends after its first line, with no width or height, so the load fails and the
  // picture already open has to stay, along with its window.
  WriteBytes(path, {'P', '6', '\n'});
  t.OpenThroughDialog(path);
}
void OpenCancelled(FlowTest& t) {
  // An empty dialog handler stands for the user cancelling the file choice.
  t.platform.openDialog = nullptr;
  t.Press(IDC_OPEN);
}
void Reload(FlowTest& t) { t.Press(IDC_RELOAD); }
void ReloadDeleted(FlowTest& t) {
  // The name must match the one OpenA wrote, or the reload would still find its file and succeed.
  std::filesystem::remove(t.folder.Path() + "/a.tga");
  t.Press(IDC_RELOAD);
}
void Clear(FlowTest& t) { t.Press(IDC_CLEAR); }
void ChangeOption(FlowTest& t) { t.Press(IDC_POLAR_TO_RECT); }
void Save(FlowTest& t) {
  t.platform.saveDialog = t.platform.Choose(t.folder.File("out.bmp"));
  t.Press(IDC_SAVE);
}

// Successful and failed forms of open and reload stand side by side: the window closes only once
// the picture has really been replaced or cleared, not when the command starts.
INSTANTIATE_TEST_SUITE_P(Commands, PreviewCloseTest,
                         testing::Values(CloseCase{"Open", OpenAnother, true},
                                         CloseCase{"FailedOpen", OpenBroken, false},
                                         CloseCase{"CancelledOpen", OpenCancelled, false},
                                         CloseCase{"Reload", Reload, true},
                                         CloseCase{"FailedReload", ReloadDeleted, false},
                                         CloseCase{"Clear", Clear, true},
                                         CloseCase{"OptionChange", ChangeOption, false},
                                         CloseCase{"Save", Save, false}),
                         [](const testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.name); });

TEST_F(PreviewTest, AWindowThatCannotBeMadeIsNoFailureToReport) {
  OpenA();
  // Set after the picture is open, so that only the creation of the preview window fails.
  platform.createFails = true;
  EXPECT_EQ(PreviewPicture(), 0);
  EXPECT_TRUE(platform.messages.empty());
  EXPECT_EQ(previewOpen, 0);
  EXPECT_EQ(previewWindow, nullptr);
}

TEST_F(PreviewTest, WithoutAFullSizeBitmapTheWindowStaysBlack) {
  OpenA();
  appState->fullOutput.bitmap.reset();  // as when its creation failed
  ASSERT_EQ(PreviewPicture(), 1);
  EXPECT_EQ(Preview().Send(WM_PAINT), 0);
  // The window already has this size; the call is there for the resize handling, which must also
  // cope with the absent bitmap.
  Preview().DragClientSize(640, 480);
  EXPECT_TRUE(AllOneColour(*Preview().client, RGB(0, 0, 0)));
  EXPECT_EQ(Preview().surfaceReleases, 1);  // the black fill only
}

TEST_F(PreviewTest, PaintingWithoutASurfaceIsSkipped) {
  OpenA();
  ASSERT_EQ(PreviewPicture(), 1);
  // Set after the window is up, so its opening black fill still had a surface and only the paint
  // below goes without.
  Preview().noSurface = true;
  const int releases = Preview().surfaceReleases;
  EXPECT_EQ(Preview().Send(WM_PAINT), 0);
  EXPECT_EQ(Preview().surfaceReleases, releases);
  EXPECT_FALSE(Preview().invalid);  // still counted as painted
}

// The draw step handed to ShowPreview is a plain function: what it saw.
struct DrawSeen {
  int calls = 0;
  Surface* target = nullptr;
  int windowOpen = 0;
  COLORREF colour = RGB(255, 0, 0);  // what it fills the target with
};
// Global because a plain function pointer can carry no captured state. The test resets it before
// use, so counts from an earlier run do not leak in.
DrawSeen drawSeen;

bool FillTarget(Surface* target) {
  ++drawSeen.calls;
  drawSeen.target = target;
  // Noted at the moment of the call, so the test can tell that the window was open before the
  // drawing began.
  drawSeen.windowOpen = previewOpen;
  FillRect(*target, 0, 0, target->width, target->height, drawSeen.colour);
  return true;
}

TEST(PreviewContentTest, TheWindowShowsWhatItIsHandedWithoutAnyState) {
  FakePlatform platform;
  ASSERT_NE(RegisterPreviewClass(), 0);
  ASSERT_EQ(appState, nullptr);
  // The preview is handed a bare pointer and paints from it later, so this bitmap has to outlive
  // the window; ClosePreview at the end sees to that.
  const Bitmap picture = CreateDib24(30, 20);
  drawSeen = DrawSeen{};

  ASSERT_EQ(ShowPreview(PreviewContent{picture.get(), "x.ppm", 30, 20}, FillTarget), 1);
  FakeWindow& window = *platform.windows.back();
  EXPECT_EQ(window.title, "x.ppm - 30 x 20");
  EXPECT_EQ(window.GetClientRect(), (Rect{0, 0, 30, 20}));
  EXPECT_EQ(drawSeen.calls, 1);
  EXPECT_EQ(drawSeen.target, picture.get());
  EXPECT_EQ(drawSeen.windowOpen, 1);  // drawn once the window is up
  // The draw step has already made the picture red, but a first show leaves it to WM_PAINT to
  // bring that to the screen.
  EXPECT_TRUE(AllOneColour(*window.client, RGB(0, 0, 0)));
  window.Send(WM_PAINT);
  EXPECT_TRUE(AllOneColour(*window.client, RGB(255, 0, 0)));

  // Open already: retitled and resized as handed, drawn, then painted at once.
  drawSeen.colour = RGB(0, 0, 255);
  // The bitmap is still 30 x 20: title and client size follow the numbers handed over, not the
  // bitmap's own.
  ASSERT_EQ(ShowPreview(PreviewContent{picture.get(), "y.ppm", 40, 10}, FillTarget), 1);
  EXPECT_EQ(platform.windows.size(), 1u);
  EXPECT_EQ(window.title, "y.ppm - 40 x 10");
  EXPECT_EQ(window.GetClientRect(), (Rect{0, 0, 40, 10}));
  EXPECT_EQ(drawSeen.calls, 2);
  EXPECT_TRUE(AllOneColour(*window.client, RGB(0, 0, 255)));

  ClosePreview();
  EXPECT_TRUE(window.destroyed);
  EXPECT_EQ(previewWindow, nullptr);
}

TEST(PreviewAtExit, TheWindowGoesBeforeThePicturesItPaints) {
  TempFolder folder;
  const std::string path = folder.File("a.ppm");
  WritePpm(path, 40, 30);
  FakePlatform platform;
  platform.openDialog = platform.Choose(path);
  bool picturesThereAtDestroy = false;
  FakeWindow* window = nullptr;
  // Plays the user while RunApplication has its dialog up. The locals are captured by reference so
  // the checks after the run can see what happened.
  platform.user = [&](FakeWindow& dialog, DialogProc proc) {
    dialog.Click(proc, IDC_OPEN);
    dialog.Click(proc, IDC_PREVIEW);
    ASSERT_EQ(platform.windows.size(), 1u);
    window = platform.windows[0].get();
    // Looked at while the window is being destroyed, because after the run appState is null and
    // the order could no longer be seen.
    window->onDestroy = [&](FakeWindow&) {
      picturesThereAtDestroy = appState && appState->fullOutput.bitmap && appState->source.bitmap;
    };
    dialog.Click(proc, IDC_QUIT);
  };
  EXPECT_EQ(RunApplication(), 0);
  // Still null if the script above stopped at its size check, as that ASSERT leaves only the
  // lambda.
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->destroyed);
  EXPECT_TRUE(picturesThereAtDestroy);
  EXPECT_EQ(previewOpen, 0);
  EXPECT_EQ(previewWindow, nullptr);
  EXPECT_EQ(appState, nullptr);
}

TEST(PreviewAtStart, ARegistrationFailureStopsTheProgram) {
  FakePlatform platform;
  platform.registerFails = true;
  FakeWindow focus;
  platform.focus = &focus;
  // The result is 0 after a normal run as well, so the message and the dialog count have to show
  // that the program stopped early.
  EXPECT_EQ(RunApplication(), 0);
  ASSERT_EQ(platform.messages.size(), 1u);
  EXPECT_EQ(platform.messages[0].text, "Failed to register Preview window.");
  EXPECT_EQ(platform.messages[0].caption, "Error");
  EXPECT_EQ(platform.messages[0].style, MB_OK | MB_ICONWARNING);
  // The program has no window of its own yet, so the message belongs to whichever window has the
  // focus.
  EXPECT_EQ(platform.messages[0].owner, &focus);
  EXPECT_EQ(platform.dialogsRun, 0);
  EXPECT_EQ(appState, nullptr);
}

}  // namespace
