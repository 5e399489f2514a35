// The Polar geometry dialog on the fake platform: values taken, refused with
// the CLI's words and reset; the mouse on the view; the Copy line; High
// quality; kept values on a new picture; the thumbnail and Save against
// what swirlwarp-cli writes.
#include <cmath>
#include <cstdlib>
#include <optional>

#include "../cli/cli_test_support.h"
#include "app/geometry.h"
#include "convert/warp/warp.h"
#include "formats/messages.h"
#include "flow_fixture.h"

namespace {

// The helpers drive the dialog through GeometryDialogProc and read results back from its fake
// controls or from appState, so a test covers the route from typed text to stored value. They are
// public because the lambdas in the parameter tables call them from outside the class.
class GeometryDialogTest : public FlowTest {
 public:
  // The ring picture (200 x 100) opened, Polar to rectangular, the dialog up.
  std::string OpenWithDialog(int conversion = IDC_POLAR_TO_RECT) {
    const std::string path = OpenRing();
    // The conversion is pressed before the dialog opens, so its fields, cues and command line
    // start out for that direction. With the default the line begins as "-c polar-to-rect".
    Press(conversion);
    Press(IDC_GEOMETRY);
    return path;
  }
  // Valid only after IDC_GEOMETRY has been pressed once: back() on an empty list is undefined
  // behaviour. Hiding the dialog leaves it in the list, so this still finds it after Close.
  FakeWindow& Geometry() { return *platform.modeless.back(); }
  std::intptr_t Type(int id, const std::string& text) { return Geometry().Type(GeometryDialogProc, id, text); }
  std::string Reason() { return Geometry().GetItemText(IDC_GEOMETRY_REASON); }
  std::string Line() { return Geometry().GetItemText(IDC_COMMAND_LINE); }
  // The view's pixel that shows picture point (x, y).
  int ViewX(double x) {
    // The placement is worked out anew on each call from the dialog's current item size. Rounding
    // down gives the view pixel that contains the point, also for a negative coordinate, where a
    // plain cast would round towards zero.
    const GeometryViewPlace p = PlaceGeometryView(Geometry().itemWidth, Geometry().itemHeight);
    return static_cast<int>(std::floor(p.x + x * p.scaleX));
  }
  int ViewY(double y) {
    const GeometryViewPlace p = PlaceGeometryView(Geometry().itemWidth, Geometry().itemHeight);
    return static_cast<int>(std::floor(p.y + y * p.scaleY));
  }
};

TEST_F(GeometryDialogTest, OpensOnceModelessAndHidesOnClose) {
  OpenWithDialog();
  ASSERT_EQ(platform.modeless.size(), 1u);
  EXPECT_EQ(geometryDialog, &Geometry());
  // Comparing the whole list, not just its last entry, proves that the dialog was shown once and
  // not hidden in between.
  EXPECT_EQ(Geometry().showCommands, std::vector<int>{SW_SHOW});
  EXPECT_EQ(Geometry().lists[IDC_SAMPLER], (std::vector<std::string>{"Best", "Cubic", "Linear", "Nearest"}));
  EXPECT_EQ(Geometry().GetListSelection(IDC_SAMPLER), 0);
  // A value away from the automatic 50, so that the checks after reopening can tell a kept value
  // from a fresh default.
  Type(IDC_OUTER_RADIUS, "40");
  Geometry().Click(GeometryDialogProc, IDCANCEL);  // Close, or Esc
  EXPECT_EQ(Geometry().showCommands.back(), SW_HIDE);
  Press(IDC_GEOMETRY);  // again: the same dialog to the front, the values kept
  // Still one entry: closing hid the dialog and the second press showed it again instead of
  // creating another.
  EXPECT_EQ(platform.modeless.size(), 1u);
  EXPECT_EQ(Geometry().showCommands.back(), SW_SHOW);
  EXPECT_GT(Geometry().foregrounds, 1);
  EXPECT_EQ(appState->geometry.outerRadius, 40.0);
  EXPECT_EQ(Geometry().GetItemText(IDC_OUTER_RADIUS), "40");
}

// One row of the table below. The name becomes part of the test's name, so it must be unique and
// hold only letters, digits or underscores.
struct FieldCase {
  const char* name;
  int id;
  const char* text;
  const char* reason;  // empty: taken
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FieldCase. Without it a row would be printed as raw bytes, pointers included.
void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

class FieldTest : public GeometryDialogTest, public testing::WithParamInterface<FieldCase> {};

// Each field with a good and a bad value: the bad one is refused in the CLI's
// words, the previous value stays and the field keeps the text.
TEST_P(FieldTest, TakenOrRefusedInTheCliWords) {
  const FieldCase& c = GetParam();
  OpenWithDialog();
  // Taken before typing, as the proof of a refusal is that the command line did not change at all.
  const std::string lineBefore = Line();
  Type(c.id, c.text);
  EXPECT_EQ(Reason(), c.reason);
  // The field keeps what the user typed in both cases; a refused text is not replaced by the value
  // in effect.
  EXPECT_EQ(Geometry().GetItemText(c.id), c.text);
  // A non-empty reason means a refusal is expected. Nothing may then change: the geometry is still
  // wholly automatic and High quality still off. A taken value does both, leaving the automatic
  // state and switching High quality on.
  if (*c.reason) {
    EXPECT_EQ(Line(), lineBefore);
    EXPECT_TRUE(appState->geometry.Automatic());
    EXPECT_EQ(appState->highQuality, 0);
  } else {
    EXPECT_FALSE(appState->geometry.Automatic());
    EXPECT_EQ(appState->highQuality, 1);
    EXPECT_NE(Line(), lineBefore);
  }
}

// The centre and the size are checked as pairs, with the untouched half filled in from the 200 x
// 100 picture. So "abc" as centre X is reported as 'abc,50', and "0" as width as '0x100'. "1e999"
// looks like a number but overflows a double, so it fails as not finite. "60" as inner radius is
// valid on its own and fails only against the automatic outer radius of 50.
INSTANTIATE_TEST_SUITE_P(
    Fields, FieldTest,
    testing::Values(
        FieldCase{"CentreX", IDC_CENTRE_X, "30.5", ""},
        FieldCase{"CentreXBad", IDC_CENTRE_X, "abc", "invalid centre 'abc,50' for --centre (X,Y, two finite numbers)"},
        FieldCase{"CentreY", IDC_CENTRE_Y, "-4", ""},
        FieldCase{"CentreYBad", IDC_CENTRE_Y, "1e999", "invalid centre '100,1e999' for --centre (X,Y, two finite numbers)"},
        FieldCase{"Outer", IDC_OUTER_RADIUS, "45", ""},
        FieldCase{"OuterZero", IDC_OUTER_RADIUS, "0", "invalid radius '0' for --radius (a finite number above 0)"},
        FieldCase{"Inner", IDC_INNER_RADIUS, "10", ""},
        FieldCase{"InnerNegative", IDC_INNER_RADIUS, "-1",
                  "invalid inner radius '-1' for --inner-radius (a finite number of at least 0)"},
        FieldCase{"InnerAboveOuter", IDC_INNER_RADIUS, "60", "inner radius 60 must be below the outer radius 50"},
        FieldCase{"Angle", IDC_START_ANGLE, "90", ""},
        FieldCase{"AngleBad", IDC_START_ANGLE, "nan", "invalid angle 'nan' for --start-angle (a finite number of degrees)"},
        FieldCase{"Width", IDC_OUTPUT_WIDTH, "360", ""},
        FieldCase{"WidthZero", IDC_OUTPUT_WIDTH, "0", "invalid size '0x100' for --size (WxH, two whole numbers of at least 1)"},
        FieldCase{"Height", IDC_OUTPUT_HEIGHT, "40", ""},
        FieldCase{"HeightBad", IDC_OUTPUT_HEIGHT, "4.5",
                  "invalid size '200x4.5' for --size (WxH, two whole numbers of at least 1)"}),
    [](const testing::TestParamInfo<FieldCase>& info) { return std::string(info.param.name); });

TEST_F(GeometryDialogTest, ARefusedValueKeepsThePreviousOne) {
  OpenWithDialog();
  Type(IDC_OUTER_RADIUS, "40");
  // The field now shows "-3" while 40 stays in effect, and the inner radius check further down has
  // to use the 40, not the text.
  Type(IDC_OUTER_RADIUS, "-3");
  EXPECT_EQ(appState->geometry.outerRadius, 40.0);
  EXPECT_EQ(Reason(), "invalid radius '-3' for --radius (a finite number above 0)");
  EXPECT_EQ(Geometry().GetItemText(IDC_OUTER_RADIUS), "-3");
  // The inner radius is checked against the radius in effect, in the CLI's words.
  Type(IDC_INNER_RADIUS, "40");
  // Equal radii are refused too, since the inner one must be strictly below. The wording differs
  // from the table's InnerAboveOuter case because here the outer radius was set by the user, while
  // there it was the automatic one.
  EXPECT_EQ(Reason(), "invalid inner radius '40' for --inner-radius (below the radius 40)");
  // The inner radius had no earlier value, so the refusal leaves it unset rather than at zero.
  EXPECT_FALSE(appState->geometry.innerRadius);
  Type(IDC_OUTER_RADIUS, "");  // empty: automatic again
  EXPECT_EQ(Reason(), "");
  EXPECT_FALSE(appState->geometry.outerRadius);
}

TEST_F(GeometryDialogTest, EnterTakesTheFocusedFieldAndKeepsTheDialog) {
  OpenWithDialog();
  // Writing to texts directly does not involve the dialog procedure, so both fields hold text that
  // has not been taken. Type would hand it over at once.
  Geometry().texts[IDC_START_ANGLE] = "12.5";
  Geometry().texts[IDC_OUTER_RADIUS] = "30";  // typed, not yet taken
  Geometry().focusedItem = IDC_START_ANGLE;
  // Enter arrives as IDOK, and focusedItem decides which field is read. The start angle is taken,
  // while the pending outer radius stays unset.
  Geometry().Click(GeometryDialogProc, IDOK);
  EXPECT_EQ(appState->geometry.startAngle, 12.5);
  EXPECT_FALSE(appState->geometry.outerRadius);
  // No SW_HIDE was added, so Enter did not close the dialog.
  EXPECT_EQ(Geometry().showCommands, std::vector<int>{SW_SHOW});
}

TEST_F(GeometryDialogTest, BoxesAndListAndReset) {
  OpenWithDialog();
  Geometry().Click(GeometryDialogProc, IDC_CLOCKWISE);
  Geometry().Click(GeometryDialogProc, IDC_LOG_SPACING);
  // Index 2 counts from zero in the list Best, Cubic, Linear, Nearest, which makes it Linear.
  Geometry().Pick(GeometryDialogProc, IDC_SAMPLER, 2);
  EXPECT_TRUE(appState->geometry.clockwise);
  EXPECT_TRUE(appState->geometry.log);
  EXPECT_EQ(appState->geometry.sampler, warp::Sampler::Linear);
  EXPECT_EQ(Geometry().cues[IDC_INNER_RADIUS], "1");  // the CLI's inner radius with --log
  // Log spacing would need an outer radius above its inner radius of 1.
  Type(IDC_OUTER_RADIUS, "1");
  // The inner radius was not typed; it is the automatic 1 that log spacing brings. An outer radius
  // of 1 is not above it and is refused, though it would be a valid radius without log.
  EXPECT_EQ(Reason(), "invalid radius '1' for --radius with --log (above the inner radius of 1)");

  // A value that is taken, so Reset has both a stored value and the refused text of the outer
  // radius to clear.
  Type(IDC_CENTRE_X, "20");
  Geometry().Click(GeometryDialogProc, IDC_GEOMETRY_RESET);
  EXPECT_TRUE(appState->geometry.Automatic());
  EXPECT_EQ(Reason(), "");
  // The loop relies on the field ids being consecutive from IDC_CENTRE_X to IDC_OUTPUT_HEIGHT. A
  // field with an id outside that range would go unchecked here.
  for (int id = IDC_CENTRE_X; id <= IDC_OUTPUT_HEIGHT; ++id) EXPECT_EQ(Geometry().GetItemText(id), "") << id;
  EXPECT_EQ(Geometry().GetButtonState(IDC_CLOCKWISE), 0);
  EXPECT_EQ(Geometry().GetButtonState(IDC_LOG_SPACING), 0);
  EXPECT_EQ(Geometry().GetListSelection(IDC_SAMPLER), 0);
  // With log off again the automatic inner radius returns from 1 to 0, so Reset has to refresh the
  // cues as well as the fields.
  EXPECT_EQ(Geometry().cues[IDC_INNER_RADIUS], "0");
}

TEST_F(GeometryDialogTest, AutomaticValuesAreTheCues) {
  OpenWithDialog();
  // For 200 x 100 the centre is half of each side, 100 and 50, the outer radius is half of the
  // shorter side, 50, and the output has the picture's own size.
  EXPECT_EQ(Geometry().cues[IDC_CENTRE_X], "100");
  EXPECT_EQ(Geometry().cues[IDC_CENTRE_Y], "50");
  EXPECT_EQ(Geometry().cues[IDC_OUTER_RADIUS], "50");
  EXPECT_EQ(Geometry().cues[IDC_START_ANGLE], "0");
  EXPECT_EQ(Geometry().cues[IDC_OUTPUT_WIDTH], "200");
  EXPECT_EQ(Geometry().cues[IDC_OUTPUT_HEIGHT], "100");
  // With None the picture stays, the controls are grey.
  Press(IDC_CONVERT_NONE);
  EXPECT_TRUE(Geometry().disabled[IDC_CENTRE_X]);
  EXPECT_TRUE(Geometry().disabled[IDC_SAMPLER]);
  // Copy stays available with None, because a picture is still open and a command line for it can
  // be written. Only Clear, which takes the picture away, disables it.
  EXPECT_FALSE(Geometry().disabled[IDC_COPY]);
  Press(IDC_CLEAR);
  EXPECT_TRUE(Geometry().disabled[IDC_COPY]);
}

TEST_F(GeometryDialogTest, HighQualityTurnedOnByAControlAndOffKeepsTheValues) {
  const std::string path = OpenWithDialog();
  Type(IDC_OUTER_RADIUS, "30");
  EXPECT_EQ(appState->highQuality, 1);
  // Only the lowest bit of the button state is compared, so other state bits cannot fail the
  // check.
  EXPECT_EQ(dialog.GetButtonState(IDC_HIGH_QUALITY) & 1, 1);
  // The path is expected without quotes, which holds only while the temporary folder's own path
  // has no character that needs quoting.
  EXPECT_EQ(Line(), "swirlwarp-cli -c polar-to-rect -q --radius 30 " + path);
  EXPECT_EQ(Geometry().notes[IDC_GEOMETRY_VIEW], "");
  Press(IDC_HIGH_QUALITY);  // off: kept, unused, and the view says so
  EXPECT_EQ(appState->geometry.outerRadius, 30.0);
  EXPECT_EQ(Geometry().notes[IDC_GEOMETRY_VIEW], kUnusedNote);
  Type(IDC_OUTER_RADIUS, "30");  // left as it was: still off
  Type(IDC_CENTRE_X, "");
  EXPECT_EQ(appState->highQuality, 0);
  // The kept radius stays in appState but must not reach the conversion options, or an unused
  // value would alter the picture.
  EXPECT_FALSE(CurrentOptions().general);
  EXPECT_EQ(Line(), "swirlwarp-cli -c polar-to-rect " + path);
  Press(IDC_HIGH_QUALITY);
  // Turning High quality back on is enough to bring the radius into the options again; nothing was
  // retyped.
  EXPECT_EQ(CurrentOptions().warp.radius, 30.0);
  EXPECT_EQ(Geometry().notes[IDC_GEOMETRY_VIEW], "");
}

TEST_F(GeometryDialogTest, ClearAndANewPictureKeepTheValues) {
  OpenWithDialog();
  // 40 fits below this picture's automatic outer radius of 50, so it is taken now and comes into
  // conflict only with the next picture.
  Type(IDC_INNER_RADIUS, "40");
  Press(IDC_CLEAR);
  EXPECT_EQ(appState->geometry.innerRadius, 40.0);
  EXPECT_EQ(Geometry().GetItemText(IDC_INNER_RADIUS), "40");

  // A picture whose automatic outer radius (30) is below the kept inner one.
  const std::string low = folder.File("pics/low.tga");
  // Half of the shorter side, 60, gives the automatic outer radius of 30.
  WriteTga(low, 200, 60);
  OpenThroughDialog(low);
  const std::string reason = "inner radius 40 must be below the outer radius 30";
  EXPECT_EQ(Reason(), reason);
  EXPECT_EQ(KeptValuesRefusal(), reason);
  // The thumbnail shows nothing; Save and Preview say why and make nothing.
  const Surface& frame = *dialog.surfaces[IDC_THUMBNAIL];
  // Sampling each seventh pixel in both directions keeps the check quick. The frame must show the
  // plain button face colour at those points.
  for (int y = 0; y < frame.height; y += 7)
    for (int x = 0; x < frame.width; x += 7) ASSERT_EQ(GetPixel(frame, x, y), platform.ButtonFaceColour());
  platform.saveDialog = platform.Choose(folder.File("out/x.bmp"));
  EXPECT_EQ(SavePicture(&dialog), 0);
  // A file name was ready in the fake save dialog, so the empty request list shows that Save
  // refused before asking the user for a path.
  EXPECT_TRUE(platform.saveRequests.empty());
  EXPECT_EQ(PreviewPicture(), 0);
  // Exactly one message from Save and one from Preview, in that order. Opening the picture with
  // the conflicting values must not add a message of its own; it reports through the reason line.
  ASSERT_EQ(platform.messages.size(), 2u);
  EXPECT_EQ(platform.messages[0].text, std::string(kWriteError) + "\n" + reason);
  EXPECT_EQ(platform.messages[1].text, std::string(kPreviewError) + "\n" + reason);
  EXPECT_TRUE(platform.windows.empty());
  // Mended: the picture converts again.
  Type(IDC_INNER_RADIUS, "20");
  EXPECT_EQ(Reason(), "");
  // The save dialog's answer set above is still in place, so this call can go through to the file.
  EXPECT_EQ(SavePicture(&dialog), 1);
}

// Preview shows what Save writes: the geometry's output, at its size.
TEST_F(GeometryDialogTest, PreviewShowsTheGeometrysOutput) {
  OpenWithDialog();
  Type(IDC_OUTPUT_WIDTH, "300");
  Type(IDC_OUTER_RADIUS, "45");
  ASSERT_EQ(PreviewPicture(), 1);
  Preview().Send(WM_PAINT);
  // The height was not typed, so it comes from the picture: 300 x 100 in all.
  const Surface& shown = *appState->fullOutput.bitmap;
  ASSERT_EQ(shown.width, 300);
  ASSERT_EQ(shown.height, 100);
  EXPECT_EQ(Preview().title, "ring.tga - 300 x 100");
  // The expected picture comes straight from the warp engine, with only the two typed values and
  // the automatic height set by hand. If the app passed on some other setting, the pixels would
  // differ.
  warp::WarpOptions direct;
  direct.direction = warp::Direction::PolarToRect;
  direct.outWidth = 300;
  direct.outHeight = 100;
  // The radius has its own flag in the options, so it is set together with the value.
  direct.hasRadius = true;
  direct.radius = 45;
  Bitmap engine = CreateDib24(300, 100);
  ASSERT_TRUE(warp::WarpInto(direct, appState->source.bitmap.get(), engine.get()));
  EXPECT_TRUE(SamePicture(shown, *engine));
}

// The mouse: a click puts the centre there, the cross and each circle are
// dragged; values rounded to one decimal, written in the fields.
TEST_F(GeometryDialogTest, ClickAndDragsOnTheView) {
  OpenWithDialog();
  FakeWindow& g = Geometry();
  const GeometryViewPlace p = PlaceGeometryView(g.itemWidth, g.itemHeight);
  // With more than one view pixel per picture pixel, the middle of a view pixel lies less than 0.5
  // picture pixels from the point aimed at. Rounding to tenths adds at most 0.05, which the
  // tolerance of 0.6 below covers.
  ASSERT_GT(p.scaleX, 1.0);
  // The reverse of ViewX: the mouse position counts as the middle of its pixel, hence the 0.5, and
  // the result is rounded to a tenth as the dialog's values are.
  auto pictureX = [&](int vx) { return RoundedToTenth((vx + 0.5 - p.x) / p.scaleX); };
  auto pictureY = [&](int vy) { return RoundedToTenth((vy + 0.5 - p.y) / p.scaleY); };

  // A click away from the marks.
  const int cx = ViewX(40), cy = ViewY(30);
  // Picture point (40, 30) is about 63 from the automatic centre (100, 50), well outside the
  // circle of 50, so the press hits neither the cross nor a circle.
  g.Mouse(GeometryDialogProc, WM_LBUTTONDOWN, IDC_GEOMETRY_VIEW, cx, cy);
  g.Mouse(GeometryDialogProc, WM_LBUTTONUP, IDC_GEOMETRY_VIEW, cx, cy);
  EXPECT_EQ(appState->geometry.centreX, pictureX(cx));
  EXPECT_EQ(appState->geometry.centreY, pictureY(cy));
  EXPECT_EQ(g.GetItemText(IDC_CENTRE_X), ShortestNumber(pictureX(cx)));
  EXPECT_EQ(appState->highQuality, 1);

  // The cross dragged.
  g.Mouse(GeometryDialogProc, WM_LBUTTONDOWN, IDC_GEOMETRY_VIEW, cx + 1, cy);
  // The press was one pixel beside the cross and still grabbed it. The centre must follow the
  // pointer itself, without keeping that one-pixel offset.
  g.Mouse(GeometryDialogProc, WM_MOUSEMOVE, IDC_GEOMETRY_VIEW, ViewX(120), ViewY(55));
  g.Mouse(GeometryDialogProc, WM_LBUTTONUP, IDC_GEOMETRY_VIEW, ViewX(120), ViewY(55));
  const double x = pictureX(ViewX(120)), y = pictureY(ViewY(55));
  EXPECT_EQ(appState->geometry.centreX, x);
  EXPECT_EQ(appState->geometry.centreY, y);
  EXPECT_EQ(std::round(x * 10), x * 10);  // one decimal

  // The outer circle (radius 50) dragged to 30 pixels from the centre.
  g.Mouse(GeometryDialogProc, WM_LBUTTONDOWN, IDC_GEOMETRY_VIEW, ViewX(x + 50), ViewY(y));
  g.Mouse(GeometryDialogProc, WM_MOUSEMOVE, IDC_GEOMETRY_VIEW, ViewX(x + 30), ViewY(y));
  g.Mouse(GeometryDialogProc, WM_LBUTTONUP, IDC_GEOMETRY_VIEW, ViewX(x + 30), ViewY(y));
  // The radius is optional, so it must be known to be set before it is dereferenced below.
  ASSERT_TRUE(appState->geometry.outerRadius);
  EXPECT_NEAR(*appState->geometry.outerRadius, 30, 0.6);
  EXPECT_EQ(g.GetItemText(IDC_OUTER_RADIUS), ShortestNumber(*appState->geometry.outerRadius));
  // Dragging a circle changes its radius only; a press mistaken for a click on the view would have
  // moved the centre.
  EXPECT_TRUE(appState->geometry.centreX == x && appState->geometry.centreY == y);

  // The inner circle, once there is one, dragged out to 12.
  Type(IDC_INNER_RADIUS, "5");
  // The inner circle is grabbed straight above the centre, 5 picture pixels from the cross, so
  // this also checks that the circle and not the nearby cross is picked.
  g.Mouse(GeometryDialogProc, WM_LBUTTONDOWN, IDC_GEOMETRY_VIEW, ViewX(x), ViewY(y - 5));
  g.Mouse(GeometryDialogProc, WM_MOUSEMOVE, IDC_GEOMETRY_VIEW, ViewX(x), ViewY(y - 12));
  g.Mouse(GeometryDialogProc, WM_LBUTTONUP, IDC_GEOMETRY_VIEW, ViewX(x), ViewY(y - 12));
  ASSERT_TRUE(appState->geometry.innerRadius);
  EXPECT_NEAR(*appState->geometry.innerRadius, 12, 0.6);
  EXPECT_NEAR(*appState->geometry.outerRadius, 30, 0.6);

  // Dragged beyond the outer circle: refused, the previous radius kept.
  const double inner = *appState->geometry.innerRadius;
  // The pointer goes from 12 out to 40, past the outer radius of about 30. No button release is
  // sent, so the refusal has to come during the drag itself.
  g.Mouse(GeometryDialogProc, WM_LBUTTONDOWN, IDC_GEOMETRY_VIEW, ViewX(x), ViewY(y - 12));
  g.Mouse(GeometryDialogProc, WM_MOUSEMOVE, IDC_GEOMETRY_VIEW, ViewX(x), ViewY(y - 40));
  EXPECT_EQ(appState->geometry.innerRadius, inner);
  EXPECT_NE(Reason(), "");
}

TEST_F(GeometryDialogTest, TheViewDrawsThePictureAndTheGeometry) {
  OpenWithDialog();
  // Besides adding the inner circle, the typed value turns High quality on, without which the
  // marks would be grey.
  Type(IDC_INNER_RADIUS, "10");
  const Surface& view = *Geometry().surfaces[IDC_GEOMETRY_VIEW];
  // The centre's cross in yellow, the outer circle in red straight below it.
  EXPECT_EQ(GetPixel(view, ViewX(100), ViewY(50) + 3), RGB(255, 230, 0));
  bool red = false, cyan = false;
  // A circle's line may fall a pixel or two from the computed position, so five rows around it are
  // searched. The outer circle's lowest point is at y = 50 + 50, the picture's bottom edge.
  for (int dy = -2; dy <= 2; ++dy) {
    red = red || GetPixel(view, ViewX(100), ViewY(50 + 50) + dy) == RGB(255, 70, 70);
    cyan = cyan || GetPixel(view, ViewX(100), ViewY(50 + 10) + dy) == RGB(0, 200, 255);
  }
  EXPECT_TRUE(red);
  EXPECT_TRUE(cyan);
  // Away from the marks, the picture.
  EXPECT_EQ(GetPixel(view, ViewX(20.5), ViewY(10.5)), GetPixel(*appState->source.bitmap, 20, 10));
  // High quality off: the marks go grey.
  Press(IDC_HIGH_QUALITY);
  // The surface is looked up again instead of using view, since pressing the button makes the
  // dialog redraw and may replace the surface.
  EXPECT_EQ(GetPixel(*Geometry().surfaces[IDC_GEOMETRY_VIEW], ViewX(100), ViewY(50) + 3), RGB(170, 170, 170));
}

struct LineCase {
  const char* name;
  // Called once the picture and the dialog are open. It gets the test object, so a row can press
  // buttons of the main dialog as well as fill in fields.
  std::function<void(GeometryDialogTest&)> set;
  const char* options;  // between "swirlwarp-cli" and the path
};
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class CopyLineCases : public GeometryDialogTest, public testing::WithParamInterface<LineCase> {};

TEST_P(CopyLineCases, TheLineForTheSettings) {
  const LineCase& c = GetParam();
  const std::string path = OpenWithDialog();
  // Runs after OpenWithDialog, so each row starts from polar-to-rect with an automatic geometry
  // and High quality off.
  c.set(*this);
  EXPECT_EQ(Line(), std::string("swirlwarp-cli") + c.options + " " + path);
  Geometry().Click(GeometryDialogProc, IDC_COPY);
  // Copy must put exactly the shown line on the clipboard, with nothing added, such as a line
  // break.
  EXPECT_EQ(platform.clipboard, Line());
}

// A value equal to its default is left out, but -q stays once a control has turned High quality
// on. The order of options is fixed and does not follow the order of typing: Everything enters the
// centre after the size and picks the sampler first, yet clicks always end as the same line. A
// centre or a size is written as a pair even if only one half was typed.
INSTANTIATE_TEST_SUITE_P(
    Settings, CopyLineCases,
    testing::Values(
        LineCase{"Untouched", [](GeometryDialogTest&) {}, " -c polar-to-rect"},
        LineCase{"ButtonsOnly",
                 [](GeometryDialogTest& t) {
                   t.Press(IDC_RECT_TO_POLAR);
                   t.Press(IDC_FILTER_BOX);
                   t.Press(IDC_ZOOM);
                 },
                 " -c rect-to-polar -f box -z"},
        LineCase{"HighQualityNoGeometry", [](GeometryDialogTest& t) { t.Press(IDC_HIGH_QUALITY); },
                 " -c polar-to-rect -q"},
        LineCase{"OneCentreValueWritesBoth",
                 [](GeometryDialogTest& t) { t.Geometry().Type(GeometryDialogProc, IDC_CENTRE_Y, "40.25"); },
                 " -c polar-to-rect -q --centre 100,40.25"},
        LineCase{"OneSizeValueWritesBoth",
                 [](GeometryDialogTest& t) { t.Geometry().Type(GeometryDialogProc, IDC_OUTPUT_HEIGHT, "64"); },
                 " -c polar-to-rect -q --size 200x64"},
        LineCase{"DefaultsLeftOut",
                 [](GeometryDialogTest& t) {
                   // Start angle 0, inner radius 0 and the first sampler are the defaults, so only
                   // the radius of 0.1 appears in the line.
                   t.Geometry().Type(GeometryDialogProc, IDC_START_ANGLE, "0");
                   t.Geometry().Type(GeometryDialogProc, IDC_INNER_RADIUS, "0");
                   t.Geometry().Pick(GeometryDialogProc, IDC_SAMPLER, 0);
                   t.Geometry().Type(GeometryDialogProc, IDC_OUTER_RADIUS, "0.1");
                 },
                 " -c polar-to-rect -q --radius 0.1"},
        LineCase{"Everything",
                 [](GeometryDialogTest& t) {
                   FakeWindow& g = t.Geometry();
                   g.Pick(GeometryDialogProc, IDC_SAMPLER, 3);
                   g.Type(GeometryDialogProc, IDC_OUTPUT_WIDTH, "90");
                   g.Type(GeometryDialogProc, IDC_OUTPUT_HEIGHT, "30");
                   g.Type(GeometryDialogProc, IDC_CENTRE_X, "101.5");
                   g.Type(GeometryDialogProc, IDC_CENTRE_Y, "49");
                   g.Type(GeometryDialogProc, IDC_OUTER_RADIUS, "48");
                   g.Type(GeometryDialogProc, IDC_INNER_RADIUS, "3");
                   g.Type(GeometryDialogProc, IDC_START_ANGLE, "-45");
                   g.Click(GeometryDialogProc, IDC_CLOCKWISE);
                   g.Click(GeometryDialogProc, IDC_LOG_SPACING);
                 },
                 " -c polar-to-rect -q --sampler nearest --size 90x30 --centre 101.5,49 --radius 48 --inner-radius 3"
                 " --start-angle -45 --clockwise --log"},
        LineCase{"LogKeepsItsInnerRadiusOfOne",
                 [](GeometryDialogTest& t) {
                   // Log has to be clicked first: it raises the default inner radius from 0 to 1,
                   // which is why the 1 typed next is left out.
                   t.Geometry().Click(GeometryDialogProc, IDC_LOG_SPACING);
                   t.Geometry().Type(GeometryDialogProc, IDC_INNER_RADIUS, "1");
                 },
                 " -c polar-to-rect -q --log"},
        LineCase{"HighQualityOff",
                 [](GeometryDialogTest& t) {
                   t.Geometry().Type(GeometryDialogProc, IDC_OUTER_RADIUS, "20");
                   // The typed radius had switched High quality on, so this press switches it off,
                   // and both -q and --radius disappear from the line.
                   t.Press(IDC_HIGH_QUALITY);
                   t.Press(IDC_FILTER_BILINEAR);
                 },
                 " -c polar-to-rect -f bilinear"}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST(QuotedForShellTest, PathsAsAShellReadsThem) {
  EXPECT_EQ(QuotedForShell("/home/u/ring.tga"), "/home/u/ring.tga");
  EXPECT_EQ(QuotedForShell("/home/u/my ring.tga"), "'/home/u/my ring.tga'");
  // Inside single quotes a shell takes everything literally except the single quote itself. That
  // one is written by closing the quotes, adding an escaped quote and opening them again; the
  // double quotes need nothing.
  EXPECT_EQ(QuotedForShell("/tmp/it's \"here\".tga"), "'/tmp/it'\\''s \"here\".tga'");
  EXPECT_EQ(QuotedForShell("/tmp/$HOME`x`;*.tga"), "'/tmp/$HOME`x`;*.tga'");
  EXPECT_EQ(ShortestNumber(0.1), "0.1");
  // The text has as many digits as it takes to read back the same double: 16 for a third, but one
  // for 0.1.
  EXPECT_EQ(ShortestNumber(1.0 / 3), "0.3333333333333333");
  EXPECT_EQ(ShortestNumber(100), "100");
}

// Runs a Copy line in a shell with -o added; the CLI's exit status.
int RunCopyLine(const std::string& line, const std::string& output) {
  const std::string prefix = "swirlwarp-cli";
  // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and cannot be
  // used in a function that returns int.
  EXPECT_EQ(line.substr(0, prefix.size()), prefix);
  // The program name is replaced by the quoted path of the built CLI, while the rest of the line
  // stays untouched, so the shell parses the quoting exactly as a user's shell would.
  const std::string command = QuotedForShell(SWIRLWARP_CLI_PATH) + line.substr(prefix.size()) + " -o " +
                              QuotedForShell(output) + " 2>&1";
  return std::system(command.c_str());
}

// Save with a geometry writes what the Copy line writes, through a shell, for
// a path that needs quoting.
TEST_F(GeometryDialogTest, SaveIsWhatTheCopyLineWrites) {
  const std::string input = folder.File("pics/it's a \"ring\" $x.tga");
  WriteTga(input, 160, 120);
  OpenThroughDialog(input);
  // Both directions run on the same picture and the same dialog; the second press of IDC_GEOMETRY
  // only shows it again.
  for (const int conversion : {IDC_POLAR_TO_RECT, IDC_RECT_TO_POLAR}) {
    Press(conversion);
    Press(IDC_GEOMETRY);
    Type(IDC_CENTRE_X, "70.3");
    Type(IDC_OUTER_RADIUS, "52.5");
    Type(IDC_INNER_RADIUS, "4");
    Type(IDC_START_ANGLE, "30");
    Type(IDC_OUTPUT_WIDTH, "240");
    Geometry().Click(GeometryDialogProc, IDC_CLOCKWISE);
    const std::string saved = folder.File("out/saved.bmp"), written = folder.File("out/written.bmp");
    platform.saveDialog = platform.Choose(saved);
    ASSERT_EQ(SavePicture(&dialog), 1);
    ASSERT_EQ(RunCopyLine(Line(), written), 0) << Line();
    const std::vector<std::uint8_t> bytes = ReadBytes(saved);
    // A 54-byte header, then 120 rows of 240 pixels at 3 bytes. That is 720 bytes a row, already a
    // multiple of four, so the rows have no padding.
    EXPECT_EQ(bytes.size(), 54u + 720u * 120u);
    EXPECT_EQ(bytes, ReadBytes(written)) << Line();
    // Needed before the next pass: clicking Clockwise toggles it, so without the reset the second
    // direction would run with it off.
    Geometry().Click(GeometryDialogProc, IDC_GEOMETRY_RESET);
  }
}

// The thumbnail with a geometry is what swirlwarp-cli writes for the
// thumbnail source with the geometry scaled by the thumbnail's factor.
TEST_F(GeometryDialogTest, TheThumbnailIsTheCliOnTheThumbnailSource) {
  OpenWithDialog();  // 200 x 100: a 178 x 89 thumbnail
  Type(IDC_CENTRE_X, "90");
  Type(IDC_CENTRE_Y, "45");
  Type(IDC_OUTER_RADIUS, "40");
  Type(IDC_INNER_RADIUS, "8");
  Type(IDC_OUTPUT_WIDTH, "400");
  Type(IDC_OUTPUT_HEIGHT, "60");
  const Surface& thumbnailSource = *appState->thumbnailSource.bitmap;
  ASSERT_EQ(thumbnailSource.height, 89);
  // The factor comes from the source thumbnail, 89 rows for 100, as the geometry lies on the
  // source when unwrapping. The centre 90,45 becomes 80.1,40.05, and the radii 40 and 8 become
  // 35.6 and 7.12.
  const double s = 89.0 / 100.0;
  // Save's output, 400 x 60, fitted into 178 x 144 by the thumbnail's rule: 178 x 26.
  ASSERT_EQ(appState->thumbnailOutput.bitmap->width, 178);
  // 60 x 178 / 400 is 26.7, cut down to 26. The output size follows this fit and not the factor of
  // 0.89.
  ASSERT_EQ(appState->thumbnailOutput.bitmap->height, 26);

  const std::string sourcePath = folder.File("thumb/source.bmp"), cliPath = folder.File("thumb/cli.bmp"),
                    ownPath = folder.File("thumb/own.bmp");
  ASSERT_EQ(WriteBmp(sourcePath, &thumbnailSource), 1);
  ASSERT_EQ(WriteBmp(ownPath, appState->thumbnailOutput.bitmap.get()), 1);
  // The arguments are passed as a list, so the paths need no shell quoting here, unlike in
  // RunCopyLine.
  const clitest::RunResult run = clitest::RunProgram(
      {"-c", "polar-to-rect", "-q", "--size", "178x26", "--centre", ShortestNumber(90 * s) + "," + ShortestNumber(45 * s),
       "--radius", ShortestNumber(40 * s), "--inner-radius", ShortestNumber(8 * s), "-o", cliPath, sourcePath},
      {});
  ASSERT_EQ(run.status, 0) << run.err;
  // The files are compared byte for byte, so both the pixels and the BMP layout must agree.
  EXPECT_EQ(ReadBytes(ownPath), ReadBytes(cliPath));
}

// Wrapping, the disc picture is the output: its geometry scales with the
// output's thumbnail, 300 x 300 fitted into the box as 143 x 143.
TEST_F(GeometryDialogTest, TheWrappedThumbnailScalesWithTheOutput) {
  OpenWithDialog(IDC_RECT_TO_POLAR);
  Press(IDC_FILTER_BOX);
  Type(IDC_OUTPUT_WIDTH, "300");
  Type(IDC_OUTPUT_HEIGHT, "300");
  Type(IDC_CENTRE_X, "150");
  Type(IDC_CENTRE_Y, "140");
  Type(IDC_OUTER_RADIUS, "120");
  Type(IDC_INNER_RADIUS, "8");
  Geometry().Click(GeometryDialogProc, IDC_LOG_SPACING);
  // An empty reason confirms that the last setting was not refused, before the sizes and pixels
  // are compared.
  ASSERT_EQ(Reason(), "");
  ASSERT_EQ(appState->thumbnailOutput.bitmap->width, 143);
  ASSERT_EQ(appState->thumbnailOutput.bitmap->height, 143);
  // Here the factor is taken from the output, 143 for 300, and not from the 178 x 89 source. The
  // centre 150,140 becomes 71.5 and about 66.73, the radius 120 becomes 57.2 and the inner radius
  // 8 about 3.81.
  const double s = 143.0 / 300.0;
  const std::string sourcePath = folder.File("thumb/source.bmp"), cliPath = folder.File("thumb/cli.bmp"),
                    ownPath = folder.File("thumb/own.bmp");
  ASSERT_EQ(WriteBmp(sourcePath, appState->thumbnailSource.bitmap.get()), 1);
  ASSERT_EQ(WriteBmp(ownPath, appState->thumbnailOutput.bitmap.get()), 1);
  const clitest::RunResult run = clitest::RunProgram(
      {"-c", "rect-to-polar", "-f", "box", "-q", "--size", "143x143", "--centre",
       ShortestNumber(150 * s) + "," + ShortestNumber(140 * s), "--radius", ShortestNumber(120 * s), "--inner-radius",
       ShortestNumber(8 * s), "--log", "-o", cliPath, sourcePath},
      {});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadBytes(ownPath), ReadBytes(cliPath));
}

}  // namespace
