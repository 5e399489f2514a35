// The Preview window never larger than the work area: a picture whose window
// fits keeps the stretched window at the screen's corner; a larger one opens
// inside the work area with scroll bars and shows the picture at 1 : 1.
#include "flow_fixture.h"

namespace {

constexpr std::uint32_t kStyle = WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
constexpr std::uint32_t kBars = WS_HSCROLL | WS_VSCROLL;

// Every pixel its own colour, so that any offset shows.
COLORREF Unique(int x, int y) { return RGB(x & 255, y & 255, ((x >> 8) & 15) | (((y >> 8) & 15) << 4)); }

// The w x h part of picture from (left, top), black where it runs out.
Bitmap Part(const Surface& picture, int left, int top, int w, int h) {
  Bitmap part = CreateDib24(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const COLORREF c = GetPixel(picture, left + x, top + y);
      SetPixel(*part, x, y, c == CLR_INVALID ? RGB(0, 0, 0) : c);
    }
  return part;
}

bool Ignore(Surface*) { return true; }

struct PlaceCase {
  const char* name;
  int width, height;                  // the picture
  bool scrolled;
  int x, y, outerWidth, outerHeight;  // the window made
  bool across, down;                  // the bars shown
};

void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

class PreviewPlaceTest : public testing::TestWithParam<PlaceCase> {};

// The fake's frame is 8 a side, 31 above and 8 below; its bars are 17 thick.
// A panel takes the screen's top 30 rows: the work area is 1024 x 738 at y 30.
TEST_P(PreviewPlaceTest, TheWindowFitsTheWorkAreaFrameAndBarsIncluded) {
  const PlaceCase& c = GetParam();
  FakePlatform platform;
  platform.workArea = Rect{0, 30, 1024, 768};
  ASSERT_NE(RegisterPreviewClass(), 0);
  const Bitmap picture = PatternDib(c.width, c.height, Unique);
  ASSERT_EQ(ShowPreview(PreviewContent{picture.get(), "big.png", c.width, c.height}, Ignore), 1);

  ASSERT_EQ(platform.created.size(), 1u);
  const CreateRecord& r = platform.created[0];
  EXPECT_EQ(r.style, c.scrolled ? kStyle | kBars : kStyle);
  EXPECT_EQ(r.x, c.x);
  EXPECT_EQ(r.y, c.y);
  EXPECT_EQ(r.width, c.outerWidth);
  EXPECT_EQ(r.height, c.outerHeight);
  FakeWindow& window = *platform.windows.back();
  EXPECT_EQ(window.barShown[SB_HORZ], c.across);
  EXPECT_EQ(window.barShown[SB_VERT], c.down);
  const Rect client = window.GetClientRect();
  EXPECT_EQ(client.Width(), c.outerWidth - 16 - (c.down ? 17 : 0));
  EXPECT_EQ(client.Height(), c.outerHeight - 39 - (c.across ? 17 : 0));
  if (c.scrolled) {
    EXPECT_EQ(window.GetScrollInfo(SB_HORZ), (ScrollInfo{0, c.width - 1, client.Width(), 0}));
    EXPECT_EQ(window.GetScrollInfo(SB_VERT), (ScrollInfo{0, c.height - 1, client.Height(), 0}));
    // From the picture's top-left corner, at 1 : 1.
    window.Send(WM_PAINT);
    EXPECT_TRUE(SamePicture(*window.client, *Part(*picture, 0, 0, client.Width(), client.Height())));
  }
  ClosePreview();
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, PreviewPlaceTest,
    testing::Values(
        // At the screen's corner as before, even under the panel.
        PlaceCase{"Small", 640, 480, false, 0, 0, 656, 519, false, false},
        PlaceCase{"JustFits", 1008, 699, false, 0, 0, 1024, 738, false, false},
        // One column more: the horizontal bar takes 17 rows, which calls for the vertical one.
        PlaceCase{"OneColumnTooWide", 1009, 699, true, 0, 30, 1024, 738, true, true},
        PlaceCase{"OneRowTooTall", 1008, 700, true, 0, 30, 1024, 738, true, true},
        // Too tall and narrow: only the vertical bar, the width grown by it.
        PlaceCase{"TallAndNarrow", 300, 2000, true, 0, 30, 333, 738, false, true},
        PlaceCase{"WideAndLow", 3000, 200, true, 0, 30, 1024, 256, true, false},
        PlaceCase{"LargerBothWays", 2500, 1600, true, 0, 30, 1024, 738, true, true}),
    [](const testing::TestParamInfo<PlaceCase>& info) { return std::string(info.param.name); });

// Without a screen the work area is empty: the window is as large as the
// picture asks, as it was before there was a limit.
TEST(PreviewPlace, NoWorkAreaKnownSetsNoLimit) {
  FakePlatform platform;
  platform.workArea = Rect{};
  ASSERT_NE(RegisterPreviewClass(), 0);
  const Bitmap picture = PatternDib(2000, 1500, Unique);
  ASSERT_EQ(ShowPreview(PreviewContent{picture.get(), "big.png", 2000, 1500}, Ignore), 1);
  ASSERT_EQ(platform.created.size(), 1u);
  EXPECT_EQ(platform.created[0].style, kStyle);
  EXPECT_EQ(platform.created[0].width, 2016);
  EXPECT_EQ(platform.created[0].height, 1539);
  ClosePreview();
}

// A 2000 x 1500 picture in a 1024 x 768 work area: client 991 x 712.
class PreviewScrollTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(RegisterPreviewClass(), 0);
    ASSERT_EQ(ShowPreview(PreviewContent{picture.get(), "big.png", 2000, 1500}, Ignore), 1);
    window = platform.windows.back().get();
    ASSERT_EQ(window->GetClientRect(), (Rect{0, 0, 991, 712}));
  }
  void TearDown() override { ClosePreview(); }

  // What the client area shows, against the picture from (left, top).
  bool Shows(int left, int top) {
    const Rect c = window->GetClientRect();
    return window->client && SamePicture(*window->client, *Part(*picture, left, top, c.Width(), c.Height()));
  }
  int Pos(int bar) const { return window->GetScrollInfo(bar).pos; }

  FakePlatform platform;
  Bitmap picture = PatternDib(2000, 1500, Unique);
  FakeWindow* window = nullptr;
};

TEST_F(PreviewScrollTest, EachRequestOfABarMovesThePictureUnderTheClientArea) {
  window->Send(WM_PAINT);
  ASSERT_TRUE(Shows(0, 0));
  struct Step {
    unsigned message;
    int request;
    std::intptr_t thumb;
    int x, y;  // the positions after it
  };
  const Step steps[] = {
      {WM_VSCROLL, SB_THUMBTRACK, 500, 0, 500},
      {WM_HSCROLL, SB_LINEDOWN, 0, 16, 500},
      {WM_HSCROLL, SB_PAGEDOWN, 0, 16 + 991, 500},
      {WM_HSCROLL, SB_PAGEDOWN, 0, 2000 - 991, 500},  // stops at the picture's edge
      {WM_VSCROLL, SB_BOTTOM, 0, 2000 - 991, 1500 - 712},
      {WM_VSCROLL, SB_LINEUP, 0, 2000 - 991, 1500 - 712 - 16},
      {WM_VSCROLL, SB_THUMBPOSITION, 99999, 2000 - 991, 1500 - 712},
      {WM_HSCROLL, SB_TOP, 0, 0, 1500 - 712},
      {WM_HSCROLL, SB_LINEUP, 0, 0, 1500 - 712},  // already at the start
      {WM_VSCROLL, SB_PAGEUP, 0, 0, 1500 - 712 - 712},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "request " << s.request << " to " << s.x << ", " << s.y);
    window->Send(s.message, static_cast<std::uintptr_t>(s.request), s.thumb);
    EXPECT_EQ(Pos(SB_HORZ), s.x);
    EXPECT_EQ(Pos(SB_VERT), s.y);
    EXPECT_TRUE(Shows(s.x, s.y));
  }
}

TEST_F(PreviewScrollTest, TheKeysScrollAndEscCloses) {
  window->Send(WM_KEYDOWN, VK_END);
  EXPECT_EQ(Pos(SB_HORZ), 2000 - 991);
  EXPECT_EQ(Pos(SB_VERT), 1500 - 712);
  EXPECT_TRUE(Shows(2000 - 991, 1500 - 712));
  window->Send(WM_KEYDOWN, VK_LEFT);
  window->Send(WM_KEYDOWN, VK_PRIOR);
  EXPECT_EQ(Pos(SB_HORZ), 2000 - 991 - 16);
  EXPECT_EQ(Pos(SB_VERT), 1500 - 712 - 712);
  window->Send(WM_KEYDOWN, VK_HOME);
  EXPECT_TRUE(Shows(0, 0));
  EXPECT_FALSE(window->destroyed);
  window->Send(WM_KEYDOWN, VK_ESCAPE);
  EXPECT_TRUE(window->destroyed);
  EXPECT_EQ(previewOpen, 0);
}

// Resizing shows more or less of the picture, from where it was scrolled to;
// a client area that holds the whole picture has no bars and black beyond it.
TEST_F(PreviewScrollTest, ResizingShowsMoreOrLessOfThePicture) {
  window->Send(WM_HSCROLL, SB_THUMBTRACK, 1009);  // the right edge shows
  window->Send(WM_VSCROLL, SB_THUMBTRACK, 300);
  ASSERT_EQ(Pos(SB_HORZ), 1009);
  window->DragClientSize(400, 250);
  EXPECT_EQ(window->GetClientRect(), (Rect{0, 0, 400 - 17, 250 - 17}));
  EXPECT_EQ(window->GetScrollInfo(SB_HORZ).page, 383);
  EXPECT_EQ(window->GetScrollInfo(SB_VERT).page, 233);
  EXPECT_TRUE(Shows(1009, 300));
  // Larger again: the position goes back as far as the page needs.
  window->DragClientSize(1500, 1000);
  EXPECT_EQ(Pos(SB_HORZ), 2000 - 1483);
  EXPECT_EQ(Pos(SB_VERT), 300);
  EXPECT_TRUE(Shows(2000 - 1483, 300));
  window->DragClientSize(2100, 1600);
  EXPECT_FALSE(window->barShown[SB_HORZ]);
  EXPECT_FALSE(window->barShown[SB_VERT]);
  EXPECT_EQ(window->GetClientRect(), (Rect{0, 0, 2100, 1600}));
  EXPECT_TRUE(Shows(0, 0));
  EXPECT_EQ(GetPixel(*window->client, 2050, 10), RGB(0, 0, 0));
}

// Pressing "Preview" again keeps the window and where it was scrolled to; a
// picture that fits is no longer scrolled, so that window is made anew.
TEST_F(PreviewScrollTest, ShownAgainKeepsThePlaceAndASmallPictureStretchesAgain) {
  window->Send(WM_VSCROLL, SB_THUMBTRACK, 400);
  ASSERT_EQ(ShowPreview(PreviewContent{picture.get(), "big.png", 2000, 1500}, Ignore), 1);
  EXPECT_EQ(platform.windows.size(), 1u);
  EXPECT_EQ(Pos(SB_VERT), 400);
  EXPECT_TRUE(Shows(0, 400));
  EXPECT_EQ(window->moves, 0);
  // Dragged away from the corner, it comes back inside the work area.
  window->SetWindowPos(200, 100);
  ASSERT_EQ(ShowPreview(PreviewContent{picture.get(), "big.png", 2000, 1500}, Ignore), 1);
  EXPECT_EQ(window->GetWindowRect(), (Rect{0, 0, 1024, 768}));

  const Bitmap small = PatternDib(100, 50, Unique);
  ASSERT_EQ(ShowPreview(PreviewContent{small.get(), "small.png", 100, 50}, Ignore), 1);
  EXPECT_TRUE(window->destroyed);
  ASSERT_EQ(platform.windows.size(), 2u);
  EXPECT_EQ(platform.created.back().style, kStyle);
  EXPECT_EQ(platform.windows.back()->GetClientRect(), (Rect{0, 0, 100, 50}));
}

}  // namespace

// A window that fits closes with Esc too.
TEST_F(FlowTest, EscClosesThePreview) {
  const std::string path = folder.File("a.ppm");
  WritePpm(path, 40, 30);
  platform.openDialog = platform.Choose(path);
  ASSERT_EQ(OpenPicture(&dialog), 1);
  ASSERT_EQ(PreviewPicture(), 1);
  Preview().Send(WM_KEYDOWN, 'A');
  EXPECT_EQ(previewOpen, 1);
  Preview().Send(WM_KEYDOWN, VK_ESCAPE);
  EXPECT_TRUE(Preview().destroyed);
  EXPECT_EQ(previewOpen, 0);
}
