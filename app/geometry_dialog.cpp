/*
 * Lets the user edit the Polar geometry values of appState by text fields, check boxes, a list and
 * the mouse on a picture of the disc. An edit is made on a copy of the values; Take checks the
 * copy against the loaded picture, then stores it or keeps the old values and holds the reason in
 * refusal. A stored change goes through ValuesChanged, which converts the thumbnail before the
 * main dialog and this one redraw. Reset skips the check and stores the defaults. The window
 * pointers, refusal and hold are shared by these functions, so there is one such dialog at a time.
 */
#include "app/geometry_dialog.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>

#include "app/app_state.h"
#include "app/commands.h"
#include "app/geometry.h"
#include "app/main_dialog.h"
#include "app/thumbnail.h"
#include "convert/warp/geometry.h"
#include "resources/dialog_template.h"
#include "resources/resource.h"
#include "vocabulary/vocabulary.h"

HWND geometryDialog = nullptr;

namespace {

HWND ownerDialog = nullptr;   // the main dialog
std::string refusal;          // the reason of the last refused value; empty once one is taken

// The list's entries, in the order shown.
constexpr warp::Sampler kSamplerOrder[] = {warp::Sampler::Best, warp::Sampler::Cubic, warp::Sampler::Linear,
                                           warp::Sampler::Nearest};

// Turns the first letter into a capital by ASCII arithmetic, so a name must begin with a to z: 'l'
// - 'a' + 'A' is 'L'. An empty name is returned as it is.
std::string SamplerLabel(warp::Sampler sampler) {
  std::string name = vocabulary::NameOf(vocabulary::kSamplers, sampler);
  if (!name.empty()) name[0] = static_cast<char>(name[0] - 'a' + 'A');
  return name;
}

constexpr int kFields[] = {IDC_CENTRE_X,    IDC_CENTRE_Y,     IDC_OUTER_RADIUS,  IDC_INNER_RADIUS,
                           IDC_START_ANGLE, IDC_OUTPUT_WIDTH, IDC_OUTPUT_HEIGHT};

// Relies on the field identifiers being consecutive, with centre X the lowest and output height
// the highest. A new field must lie in that range and be listed in kFields too, which decides what
// is greyed.
bool IsField(int id) { return id >= IDC_CENTRE_X && id <= IDC_OUTPUT_HEIGHT; }

// The geometry as the engine resolves it for the loaded picture, automatic
// values filled in, as it would be with High quality on.
warp::Geometry Resolved(const GeometryValues& values) {
  const Surface* source = appState->source.bitmap.get();
  const EngineOptions options = OptionsWith(values, true);
  // With no bitmap the size passed is 0 x 0, so callers that show the result while nothing is
  // loaded must blank it themselves, as the cue texts do.
  return warp::ResolveGeometry(GeneralWarpOptions(options), source ? source->width : 0,
                               source ? source->height : 0);
}

// Each field's value as the state holds it, or its automatic value.
struct Effective {
  double centreX = 0, centreY = 0, outer = 0, inner = 0, angle = 0;
  int width = 0, height = 0;
};
// Centre and outer radius come from the engine's resolution, the rest from the value or its
// default. Given values with nothing set, it therefore yields the automatic ones, which is how
// RefreshGeometryDialog uses it.
Effective EffectiveValues(const GeometryValues& values) {
  const warp::Geometry g = Resolved(values);
  const Surface* source = appState->source.bitmap.get();
  Effective e;
  e.centreX = g.cx;
  e.centreY = g.cy;
  e.outer = g.outer;
  e.inner = values.innerRadius.value_or(vocabulary::AutomaticInnerRadius(values.log));
  e.angle = values.startAngle.value_or(0.0);
  e.width = values.width.value_or(source ? source->width : 0);
  e.height = values.height.value_or(source ? source->height : 0);
  return e;
}

// Overwrites what the user typed, so it runs when the dialog is made and on Reset, not on a
// refresh. An automatic value gives an empty field, which leaves room for the greyed cue.
void WriteFields(HWND dialog) {
  const GeometryValues& v = appState->geometry;
  auto text = [](const std::optional<double>& value) { return value ? ShortestNumber(*value) : std::string(); };
  auto whole = [](const std::optional<int>& value) { return value ? std::to_string(*value) : std::string(); };
  dialog->SetItemText(IDC_CENTRE_X, text(v.centreX));
  dialog->SetItemText(IDC_CENTRE_Y, text(v.centreY));
  dialog->SetItemText(IDC_OUTER_RADIUS, text(v.outerRadius));
  dialog->SetItemText(IDC_INNER_RADIUS, text(v.innerRadius));
  dialog->SetItemText(IDC_START_ANGLE, text(v.startAngle));
  dialog->SetItemText(IDC_OUTPUT_WIDTH, whole(v.width));
  dialog->SetItemText(IDC_OUTPUT_HEIGHT, whole(v.height));
  dialog->SetButtonCheck(IDC_CLOCKWISE, v.clockwise ? BST_CHECKED : BST_UNCHECKED);
  dialog->SetButtonCheck(IDC_LOG_SPACING, v.log ? BST_CHECKED : BST_UNCHECKED);
  // The list index equals the index in kSamplerOrder because WM_INITDIALOG adds the entries in
  // that order. The 4 here and in the IDC_SAMPLER case is the length of that array and must grow
  // with it.
  for (int i = 0; i < 4; ++i) {
    if (kSamplerOrder[i] == v.sampler) dialog->SetListSelection(IDC_SAMPLER, i);
  }
}

// The main dialog's thumbnail and this dialog follow a change of the values.
void ValuesChanged() {
  // Converted first, because both draws that follow can show the converted thumbnail and would
  // otherwise paint the previous one.
  UpdateThumbnailOutput();
  if (ownerDialog) DrawThumbnail(ownerDialog);
  RefreshGeometryDialog();
}

// Uses candidate when it checks, else keeps the values and shows why.
bool Take(const GeometryValues& candidate, std::string reason = {}) {
  // A reason handed in is a parse failure: the candidate then lacks the new value, so checking it
  // would say nothing useful and the given reason is shown instead.
  if (reason.empty()) {
    const Surface* source = appState->source.bitmap.get();
    reason = GeometryRefusal(candidate, OptionsWith(candidate, true), source ? source->width : 0,
                             source ? source->height : 0);
  }
  if (!reason.empty()) {
    refusal = reason;
    RefreshGeometryDialog();
    return false;
  }
  refusal.clear();
  if (candidate == appState->geometry) {
    // A field left as it was changes nothing, High quality included.
    RefreshGeometryDialog();
    return true;
  }
  // Stored before ValuesChanged, since the conversion, the command line and the view all read
  // appState rather than the candidate.
  appState->geometry = candidate;
  // The exact engine has no controls: a control away from automatic asks
  // for the general one. Turned off again, the values are kept, unused.
  if (!candidate.Automatic() && appState->highQuality == 0) {
    // Happens on a real change only. If the user turns High quality off and then alters another
    // value, it comes on again; leaving a field untouched does not reach this line.
    appState->highQuality = 1;
    if (ownerDialog) ownerDialog->SetButtonCheck(IDC_HIGH_QUALITY, BST_CHECKED);
  }
  ValuesChanged();
  return true;
}

// A field's text parsed with the CLI's rules; the pairs (centre, size) are
// checked as the CLI gets them, the other value at what is in effect.
bool TakeField(HWND dialog, int id) {
  const std::string text = dialog->GetItemText(id);
  GeometryValues candidate = appState->geometry;
  // Taken before the switch, so the missing half of a pair is the value in effect before this
  // edit.
  const Effective now = EffectiveValues(candidate);
  using vocabulary::ControlNamed;
  vocabulary::Value value;
  std::string reason;
  // value may be read only after this returns true. On failure the candidate keeps its old entry
  // and reason carries the message to Take.
  auto parse = [&](const char* name, const std::string& written) {
    reason = vocabulary::ParseValue(*ControlNamed(name), written, std::string("--") + name, value);
    return reason.empty();
  };
  // Empty text means automatic and is never parsed. The reason stays empty, so Take still checks
  // the remaining values together.
  const bool automatic = text.empty();
  switch (id) {
    case IDC_CENTRE_X:
      if (automatic) {
        candidate.centreX.reset();
      } else if (parse("centre", text + "," + ShortestNumber(candidate.centreY.value_or(now.centreY)))) {
        // Only x is taken from the pair. With Y automatic at 50, typing 120 parses "120,50", yet
        // centreY stays unset and goes on following the picture.
        candidate.centreX = value.x;
      }
      break;
    case IDC_CENTRE_Y:
      if (automatic) {
        candidate.centreY.reset();
      } else if (parse("centre", ShortestNumber(candidate.centreX.value_or(now.centreX)) + "," + text)) {
        candidate.centreY = value.y;
      }
      break;
    case IDC_OUTER_RADIUS:
      if (automatic) {
        candidate.outerRadius.reset();
      } else if (parse("radius", text)) {
        candidate.outerRadius = value.number;
      }
      break;
    case IDC_INNER_RADIUS:
      if (automatic) {
        candidate.innerRadius.reset();
      } else if (parse("inner-radius", text)) {
        candidate.innerRadius = value.number;
      }
      break;
    case IDC_START_ANGLE:
      if (automatic) {
        candidate.startAngle.reset();
      } else if (parse("start-angle", text)) {
        candidate.startAngle = value.number;
      }
      break;
    case IDC_OUTPUT_WIDTH:
      if (automatic) {
        candidate.width.reset();
      } else if (parse("size", text + "x" + std::to_string(candidate.height.value_or(now.height)))) {
        // As with the centre, the other half only completes the text: 800 typed for a 640 x 480
        // picture with automatic height parses "800x480", and height stays unset.
        candidate.width = value.width;
      }
      break;
    case IDC_OUTPUT_HEIGHT:
      if (automatic) {
        candidate.height.reset();
      } else if (parse("size", std::to_string(candidate.width.value_or(now.width)) + "x" + text)) {
        candidate.height = value.height;
      }
      break;
    default:
      return false;
  }
  return Take(candidate, reason);
}

// With no conversion chosen the geometry has no effect, so fields and mouse are both disabled by
// this one test.
bool ControlsUsable() { return appState->loaded != 0 && appState->conversionChoice != IDC_CONVERT_NONE; }

// The mouse on the view: what a press took hold of.
enum class Hold { Nothing, Centre, Outer, Inner };
// Set by a press, read by mouse moves, and cleared on release and whenever the dialog is hidden or
// destroyed, so that a drag cannot continue when it is shown again.
Hold hold = Hold::Nothing;

// Sets what is held to the view point (vx, vy), rounded to one decimal.
void MoveHeld(HWND dialog, int vx, int vy, const GeometryViewPlace& place) {
  // The half takes the middle of the view pixel. With place.x 10 and scaleX 0.3, vx 40 gives 30.5
  // / 0.3 = 101.67, rounded to 101.7.
  const double x = RoundedToTenth((vx + 0.5 - place.x) / place.scaleX);
  const double y = RoundedToTenth((vy + 0.5 - place.y) / place.scaleY);
  GeometryValues candidate = appState->geometry;
  if (hold == Hold::Centre) {
    candidate.centreX = x;
    candidate.centreY = y;
    // Written here because RefreshGeometryDialog leaves the field texts alone.
    dialog->SetItemText(IDC_CENTRE_X, ShortestNumber(x));
    dialog->SetItemText(IDC_CENTRE_Y, ShortestNumber(y));
  } else {
    const warp::Geometry g = Resolved(candidate);
    // Measured in picture pixels, each axis divided by its own scale: 30 across and 40 down in the
    // view at scale 0.5 are 60 and 80 in the picture, a radius of 100.
    const double r = RoundedToTenth(std::hypot((vx + 0.5 - place.x) / place.scaleX - g.cx,
                                               (vy + 0.5 - place.y) / place.scaleY - g.cy));
    (hold == Hold::Outer ? candidate.outerRadius : candidate.innerRadius) = r;
    dialog->SetItemText(hold == Hold::Outer ? IDC_OUTER_RADIUS : IDC_INNER_RADIUS, ShortestNumber(r));
  }
  Take(candidate);
}

// How near, in view pixels, a press must be to take hold of the cross or a circle.
constexpr double kReach = 5.0;

void MouseOnView(HWND dialog, unsigned message, std::intptr_t lParam) {
  // Comes before the usability test, so a release ends the drag even if the controls were disabled
  // meanwhile.
  if (message == WM_LBUTTONUP) {
    hold = Hold::Nothing;
    return;
  }
  if (!ControlsUsable()) return;
  Surface* surface = dialog->GetItemSurface(IDC_GEOMETRY_VIEW);
  if (!surface) return;
  const GeometryViewPlace place = PlaceGeometryView(surface->width, surface->height);
  // The surface is borrowed just for its size and given back before MoveHeld, whose redraw asks
  // for the same surface again.
  dialog->ReleaseItemSurface(IDC_GEOMETRY_VIEW);
  // An empty place has zero scales, which MoveHeld would divide by.
  if (place.width <= 0 || place.height <= 0) return;
  const int vx = PointParamX(lParam), vy = PointParamY(lParam);
  if (message == WM_MOUSEMOVE) {
    if (hold != Hold::Nothing) MoveHeld(dialog, vx, vy, place);
    return;
  }
  // A press: the cross, else a circle, else the centre goes where it is.
  const warp::Geometry g = Resolved(appState->geometry);
  // Distances are in view pixels, so the reach feels the same however much the picture is shrunk.
  const double dx = vx + 0.5 - (place.x + g.cx * place.scaleX), dy = vy + 0.5 - (place.y + g.cy * place.scaleY);
  const double d = std::hypot(dx, dy);
  if (d <= kReach) {
    hold = Hold::Centre;
    return;  // the cross stays until it is dragged
  }
  // An outer radius of 200 at scale 0.5 is drawn at 100, so a press 104 from the centre takes it
  // and one at 106 does not. Where both circles are within reach, the outer one wins by being
  // tested first.
  if (std::abs(d - g.outer * place.scaleX) <= kReach) {
    hold = Hold::Outer;
    return;
  }
  // An inner radius of 0 has no circle drawn, so there is nothing to take hold of.
  if (g.inner > 0 && std::abs(d - g.inner * place.scaleX) <= kReach) {
    hold = Hold::Inner;
    return;
  }
  hold = Hold::Centre;
  MoveHeld(dialog, vx, vy, place);
}

// Drawing on the view.
void Dot(Surface& s, double x, double y, COLORREF colour) {
  // floor rather than a plain cast, which would pull -0.5 to pixel 0 and bend marks at the left
  // and top edges.
  SetPixel(s, static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)), colour);
}
void Line(Surface& s, double x0, double y0, double x1, double y1, COLORREF colour) {
  // Two dots per pixel along the longer axis leave no gaps, and the added 1 keeps the division
  // below defined for a line of no length. A 12-pixel arm of the cross takes 25 steps.
  const int steps = static_cast<int>(std::ceil(std::max(std::abs(x1 - x0), std::abs(y1 - y0)) * 2)) + 1;
  for (int k = 0; k <= steps; ++k) {
    const double t = static_cast<double>(k) / steps;
    Dot(s, x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, colour);
  }
}
void Circle(Surface& s, double cx, double cy, double r, COLORREF colour) {
  // About two dots per pixel of circumference, at least 16: a radius of 100 gives 1257.
  const int steps = std::max(16, static_cast<int>(std::ceil(2 * std::numbers::pi * r * 2)));
  for (int k = 0; k < steps; ++k) {
    const double a = 2 * std::numbers::pi * k / steps;
    Dot(s, cx + r * std::cos(a), cy + r * std::sin(a), colour);
  }
}

// Each mark drawn over a dark one a pixel down and right, so it shows on
// light and dark pictures alike.
template <typename Draw>
void Marked(Surface& s, COLORREF colour, Draw draw) {
  draw(s, 1.0, RGB(0, 0, 0));
  draw(s, 0.0, colour);
}

void DrawGeometry(Surface& s, const GeometryViewPlace& place, bool used) {
  const warp::Geometry g = Resolved(appState->geometry);
  const double cx = place.x + g.cx * place.scaleX, cy = place.y + g.cy * place.scaleY;
  // Both radii use scaleX, the scale MouseOnView tests against; change one and the press no longer
  // matches the drawn circle.
  const double outer = g.outer * place.scaleX, inner = g.inner * place.scaleX;
  // Unused values (High quality off) are drawn grey.
  const COLORREF cross = used ? RGB(255, 230, 0) : RGB(170, 170, 170);
  const COLORREF outerColour = used ? RGB(255, 70, 70) : RGB(150, 150, 150);
  const COLORREF innerColour = used ? RGB(0, 200, 255) : RGB(130, 130, 130);
  Marked(s, outerColour, [&](Surface& t, double o, COLORREF c) { Circle(t, cx + o, cy + o, outer, c); });
  if (g.inner > 0) {
    Marked(s, innerColour, [&](Surface& t, double o, COLORREF c) { Circle(t, cx + o, cy + o, inner, c); });
  }
  Marked(s, cross, [&](Surface& t, double o, COLORREF c) {
    Line(t, cx - 6 + o, cy + o, cx + 6 + o, cy + o, c);
    Line(t, cx + o, cy - 6 + o, cx + o, cy + 6 + o, c);
  });
  // The ray at the start angle, and an arrowhead at its end turned the way
  // the angle grows.
  const double side = g.clockwise ? 1.0 : -1.0;
  const double ex = cx + side * outer * std::sin(g.start), ey = cy - outer * std::cos(g.start);
  // A unit vector, so the arrow is 10 pixels long whatever the radius. At start 0 it is (1, 0)
  // clockwise and (-1, 0) counterclockwise.
  const double tx = side * std::cos(g.start), ty = std::sin(g.start);  // d(point)/d(theta), normalised
  const double hx = ex + 10 * tx, hy = ey + 10 * ty;
  Marked(s, cross, [&](Surface& t, double o, COLORREF c) {
    Line(t, cx + o, cy + o, ex + o, ey + o, c);
    Line(t, ex + o, ey + o, hx + o, hy + o, c);
    // The head's two barbs, back from the tip at 30 degrees either side.
    for (const double turn : {0.5, -0.5}) {
      // The reversed tangent turned by half a radian. For a tangent of (1, 0) the first barb runs
      // about 5.3 pixels back and 2.9 up from the tip.
      const double bx = -tx * std::cos(turn) + ty * std::sin(turn), by = -ty * std::cos(turn) - tx * std::sin(turn);
      Line(t, hx + o, hy + o, hx + 6 * bx + o, hy + 6 * by + o, c);
    }
  });
}

}  // namespace

// Halves go away from zero: 12.25 becomes 12.3 and -0.25 becomes -0.3.
double RoundedToTenth(double v) { return std::round(v * 10.0) / 10.0; }

GeometryViewPlace PlaceGeometryView(int width, int height) {
  GeometryViewPlace place;
  const Surface* source = appState->source.bitmap.get();
  if (appState->loaded == 0 || !source) return place;
  // The disc picture: the loaded one, or the converted one when wrapping.
  if (appState->conversionChoice == IDC_RECT_TO_POLAR) {
    FullOutputSize(place.discWidth, place.discHeight);
  } else {
    place.discWidth = source->width;
    place.discHeight = source->height;
  }
  if (place.discWidth <= 0 || place.discHeight <= 0) return place;
  const ThumbnailPlacement fit = PlaceThumbnail(width, height, place.discWidth, place.discHeight);
  place.x = fit.x;
  place.y = fit.y;
  place.width = fit.width;
  place.height = fit.height;
  // Taken from the whole-pixel size actually drawn, so the two scales can differ slightly: 1000 x
  // 333 shown as 100 x 33 gives 0.1 and 0.0991.
  place.scaleX = static_cast<double>(fit.width) / place.discWidth;
  place.scaleY = static_cast<double>(fit.height) / place.discHeight;
  return place;
}

void DrawGeometryView(HWND dialog) {
  if (!dialog) return;
  Surface* surface = dialog->GetItemSurface(IDC_GEOMETRY_VIEW);
  if (!surface) return;
  FillRect(*surface, 0, 0, surface->width, surface->height, Platform().ButtonFaceColour());
  const GeometryViewPlace place = PlaceGeometryView(surface->width, surface->height);
  if (place.width > 0 && place.height > 0) {
    // When wrapping, the disc is the result, so the converted thumbnail is shown. If the values do
    // not fit there is no valid result: the picture is left out, but the marks are still drawn so
    // the user can drag them.
    const bool wrapping = appState->conversionChoice == IDC_RECT_TO_POLAR;
    const bool fits = KeptValuesRefusal().empty();
    const Surface* picture = wrapping ? (fits ? appState->thumbnailOutput.bitmap.get() : nullptr)
                                      : appState->source.bitmap.get();
    if (picture) StretchBlt(*surface, place.x, place.y, place.width, place.height, *picture);
    if (appState->conversionChoice != IDC_CONVERT_NONE) DrawGeometry(*surface, place, appState->highQuality != 0);
  }
  // Pairs with GetItemSurface above; a return added between the two must release the surface as
  // well.
  dialog->ReleaseItemSurface(IDC_GEOMETRY_VIEW);
}

void RefreshGeometryDialog() {
  HWND dialog = geometryDialog;
  if (!dialog) return;
  const bool usable = ControlsUsable();
  for (const int id : kFields) dialog->EnableItem(id, usable);
  dialog->EnableItem(IDC_CLOCKWISE, usable);
  dialog->EnableItem(IDC_LOG_SPACING, usable);
  dialog->EnableItem(IDC_SAMPLER, usable);
  dialog->EnableItem(IDC_COPY, appState->loaded != 0);

  // The automatic values, greyed in the empty fields.
  const bool loaded = appState->loaded != 0 && appState->source.bitmap;
  // log is carried over because the automatic inner radius depends on it; the other values are
  // left unset to get their automatic ones.
  const Effective automatic = EffectiveValues(GeometryValues{.log = appState->geometry.log});
  auto cue = [&](int id, const std::string& text) { dialog->SetItemCueText(id, loaded ? text : std::string()); };
  cue(IDC_CENTRE_X, ShortestNumber(automatic.centreX));
  cue(IDC_CENTRE_Y, ShortestNumber(automatic.centreY));
  // Resolved with the output size in the state, so this cue follows a width or height the user has
  // set.
  cue(IDC_OUTER_RADIUS, ShortestNumber(Resolved(GeometryValues{.width = appState->geometry.width,
                                                               .height = appState->geometry.height})
                                           .outer));
  // These two cues do not depend on a picture, so they bypass the lambda that blanks the others
  // while nothing is loaded.
  dialog->SetItemCueText(IDC_INNER_RADIUS, ShortestNumber(automatic.inner));
  dialog->SetItemCueText(IDC_START_ANGLE, "0");
  cue(IDC_OUTPUT_WIDTH, std::to_string(automatic.width));
  cue(IDC_OUTPUT_HEIGHT, std::to_string(automatic.height));

  // Values set with High quality off are kept, unused: the view says so.
  const bool unused = usable && appState->highQuality == 0 && !appState->geometry.Automatic();
  dialog->SetItemNote(IDC_GEOMETRY_VIEW, unused ? kUnusedNote : "");
  dialog->SetItemText(IDC_COMMAND_LINE, CommandLine());
  // A value just refused takes precedence over a misfit of the kept values. It stays until a value
  // is accepted, the values are reset or the dialog is destroyed.
  dialog->SetItemText(IDC_GEOMETRY_REASON, refusal.empty() ? KeptValuesRefusal() : refusal);
  DrawGeometryView(dialog);
}

std::intptr_t GeometryDialogProc(HWND dialog, unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
  switch (message) {
    case WM_INITDIALOG:
      // The entries must exist before WriteFields selects one of them.
      for (const warp::Sampler s : kSamplerOrder) dialog->AddListItem(IDC_SAMPLER, SamplerLabel(s));
      WriteFields(dialog);
      return 1;
    case WM_DRAWITEM:
      if (wParam == IDC_GEOMETRY_VIEW && lParam != 0) {
        DrawGeometryView(dialog);
        return 1;
      }
      return 0;
    case WM_LBUTTONDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
      if (wParam != IDC_GEOMETRY_VIEW) return 0;
      MouseOnView(dialog, message, lParam);
      return 1;
    case WM_COMMAND:
      break;
    default:
      return 0;
  }

  const int id = static_cast<int>(wParam & 0xFFFF);
  const unsigned notification = static_cast<unsigned>((wParam >> 16) & 0xFFFF);
  switch (id) {
    case IDOK:  // Enter: the focused field's value, and the dialog stays
      if (IsField(dialog->FocusedItem())) TakeField(dialog, dialog->FocusedItem());
      return 1;
    case IDC_GEOMETRY_CLOSE:  // Close, Esc: hidden, the values kept
      hold = Hold::Nothing;
      dialog->ShowWindow(SW_HIDE);
      return 1;
    case IDC_GEOMETRY_RESET:
      refusal.clear();
      appState->geometry = GeometryValues{};
      // The fields are rewritten explicitly, as the refresh in ValuesChanged does not touch them.
      // High quality keeps its setting.
      WriteFields(dialog);
      ValuesChanged();
      return 1;
    case IDC_COPY:
      if (appState->loaded != 0) Platform().SetClipboardText(CommandLine());
      return 1;
    case IDC_CLOCKWISE:
    case IDC_LOG_SPACING: {
      GeometryValues candidate = appState->geometry;
      (id == IDC_CLOCKWISE ? candidate.clockwise : candidate.log) = (dialog->GetButtonState(id) & BST_CHECKED) != 0;
      // The click has already changed the box, so a refusal has to put it back.
      if (!Take(candidate)) {
        // The box shows what is in effect.
        dialog->SetButtonCheck(id, (id == IDC_CLOCKWISE ? appState->geometry.clockwise : appState->geometry.log)
                                       ? BST_CHECKED
                                       : BST_UNCHECKED);
      }
      return 1;
    }
    case IDC_SAMPLER: {
      if (notification != CBN_SELCHANGE) return 0;
      const int index = dialog->GetListSelection(IDC_SAMPLER);
      if (index < 0 || index >= 4) return 0;
      GeometryValues candidate = appState->geometry;
      candidate.sampler = kSamplerOrder[index];
      Take(candidate);
      return 1;
    }
    default:
      // Taken when the focus leaves, not at each keystroke, so the "1" of a half-typed "120" is
      // not checked.
      if (IsField(id) && notification == EN_KILLFOCUS) {
        TakeField(dialog, id);
        return 1;
      }
      return 0;
  }
}

int OpenGeometryDialog(HWND owner) {
  ownerDialog = owner;
  if (!geometryDialog) {
    geometryDialog = Platform().CreateDialog(GeometryDialogTemplate(), owner, GeometryDialogProc);
    if (!geometryDialog) return 0;
    // Beside the main dialog, on the screen.
    if (owner) {
      const Rect o = owner->GetWindowRect(), d = geometryDialog->GetWindowRect();
      int x = o.right + 8;
      // Kept on the screen: on one 1920 wide, a 500-wide dialog wanted at 1508 moves to 1420. One
      // wider than the screen starts at 0.
      if (x + d.Width() > geometryDialog->ScreenWidth()) x = std::max(0, geometryDialog->ScreenWidth() - d.Width());
      geometryDialog->SetWindowPos(x, std::max(0, o.top));
    }
  }
  // Refreshed before it is shown, because a hidden dialog is reused and the state may have moved
  // on.
  RefreshGeometryDialog();
  geometryDialog->ShowWindow(SW_SHOW);
  geometryDialog->SetForegroundWindow();
  return 1;
}

void CloseGeometryDialog() {
  HWND dialog = geometryDialog;
  // Cleared before DestroyWindow, so a refresh set off while the window goes away finds no dialog
  // and returns.
  geometryDialog = nullptr;
  ownerDialog = nullptr;
  hold = Hold::Nothing;
  refusal.clear();
  if (dialog) dialog->DestroyWindow();
}
