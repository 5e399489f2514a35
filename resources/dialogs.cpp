/*
 * Describes the main, About and geometry dialogs as constant data, one template behind each
 * accessor function. An accessor builds its template on the first call and returns a reference to
 * that same object from then on. Nothing here creates a window or answers a command: the ids from
 * resource.h tie a control to the code that handles it. Positions are dialog units within the
 * client area, so the font named beside them sets their scale in pixels.
 */
#include "resources/dialog_template.h"
#include "resources/resource.h"

// A const at namespace scope is private to its file by default; the extern declaration in
// dialog_template.h is what makes this one visible to others, so that include has to stay.
const char kProjectAddress[] = "https://swirlwarp.example.org";

// Each radio group uses a run of consecutive ids (1020 to 1022 and 1012 to 1014), as a
// first-to-last call such as CheckRadioButton needs. Quit's id is 2, the same number as IDCANCEL.
// The buttons share x 165 and width 50, so they end at 215 of the 222 units; Geometry is listed
// last but stands at y 90, between Quit and Reload.
const DialogTemplate& MainDialogTemplate() {
  using K = ControlKind;
  namespace s = style;
  // Built once, on the first call, and kept until the program ends, so callers may hold the
  // reference. In the caption one operand must be a std::string, since two character arrays cannot
  // be joined with +.
  static const DialogTemplate dialog{
      IDD_MAIN,
      std::string("Swirlwarp Convertor v1.0 - ") + kProjectAddress,
      0, 0, 222, 286,
      "MS Sans Serif", 8,
      IDI_APP,
      {
          {K::DefaultPushButton, IDC_OPEN, "Open...", 165, 10, 50, 14, s::TabStop},
          {K::PushButton, IDC_SAVE, "Save...", 165, 30, 50, 14, s::TabStop},
          {K::PushButton, IDC_QUIT, "Quit", 165, 50, 50, 14, s::TabStop},
          {K::PushButton, IDC_RELOAD, "Reload", 165, 130, 50, 14, s::TabStop},
          {K::PushButton, IDC_CLEAR, "Clear", 165, 150, 50, 14, s::TabStop},
          {K::PushButton, IDC_PREVIEW, "Preview", 165, 170, 50, 14, s::TabStop},
          {K::GroupBox, IDC_STATIC, "Image Information", 5, 5, 150, 60, 0},
          {K::StaticText, IDC_STATIC, "Dimensions:", 15, 20, 40, 8, s::AlignRight | s::Group},
          {K::StaticText, IDC_DIMENSIONS, "0 x 0 ", 60, 20, 60, 8, s::AlignLeft | s::Group},
          {K::StaticText, IDC_STATIC, "Filename:", 15, 35, 40, 8, s::AlignRight | s::Group},
          {K::EditField, IDC_FILENAME, "", 60, 35, 90, 12, s::TabStop | s::ReadOnly | s::AutoHScroll | s::NoBorder},
          {K::StaticText, IDC_STATIC, "Filepath:", 15, 50, 40, 8, s::AlignRight | s::Group},
          {K::EditField, IDC_FILEPATH, "", 60, 50, 90, 12, s::TabStop | s::ReadOnly | s::AutoHScroll | s::NoBorder},
          {K::GroupBox, IDC_STATIC, "Filter Options", 5, 70, 150, 50, 0},
          {K::RadioButton, IDC_FILTER_NONE, "None", 15, 85, 50, 8, 0},
          {K::RadioButton, IDC_FILTER_BOX, "Box filter", 15, 95, 50, 8, 0},
          {K::RadioButton, IDC_FILTER_BILINEAR, "Bilinear filter", 15, 105, 55, 8, 0},
          {K::GroupBox, IDC_STATIC, "Convert Options", 5, 125, 150, 155, 0},
          {K::RadioButton, IDC_CONVERT_NONE, "None", 15, 140, 40, 8, 0},
          {K::RadioButton, IDC_RECT_TO_POLAR, "Rectangular to polar", 15, 150, 80, 8, 0},
          {K::RadioButton, IDC_POLAR_TO_RECT, "Polar to rectangular", 15, 160, 75, 8, 0},
          {K::AutoCheckBox, IDC_ZOOM, "Zoom", 105, 150, 35, 8, s::TabStop},
          {K::OwnerDrawnStatic, IDC_THUMBNAIL, "", 20, 179, 120, 90, s::Sunken},
          {K::AutoCheckBox, IDC_HIGH_QUALITY, "High quality", 105, 160, 48, 8, s::TabStop},
          {K::PushButton, IDC_GEOMETRY, "Geometry...", 165, 90, 50, 14, s::TabStop},
      },
  };
  return dialog;
}

// The picture's size is given as 0 x 0 because a Picture takes its size from the bitmap, in
// pixels. The text's three line breaks make four lines, which at 8 units each need 32 of its 35
// units.
const DialogTemplate& AboutDialogTemplate() {
  using K = ControlKind;
  namespace s = style;
  static const DialogTemplate dialog{
      IDD_ABOUT,
      "About",
      0, 0, 186, 101,
      "MS Sans Serif", 8,
      0,
      {
          {K::DefaultPushButton, IDOK, "OK", 67, 80, 50, 14, s::TabStop},
          {K::GroupBox, IDC_STATIC, "", 5, 5, 175, 65, 0},
          {K::Picture, IDB_ABOUT, "", 15, 20, 0, 0, 0},
          {K::StaticText, IDC_STATIC, "Swirlwarp Convertor\nv1.0\nby\nVexholm", 75, 24, 90, 35, s::AlignCenter},
      },
  };
  return dialog;
}

// The seven number fields stand 16 units apart, from y 6 to y 102, each label ending at 252 and
// its field starting at 255. The sampler's height of 60 counts its open list, so its span of 144
// to 204 reaches over the Copy row at 161 without the closed box doing so. The fields carry no
// starting text here.
const DialogTemplate& GeometryDialogTemplate() {
  using K = ControlKind;
  namespace s = style;
  static const DialogTemplate dialog{
      IDD_GEOMETRY,
      "Polar geometry",
      0, 0, 310, 200,
      "MS Sans Serif", 8,
      0,
      {
          {K::OwnerDrawnStatic, IDC_GEOMETRY_VIEW, "", 5, 5, 200, 150, s::Sunken},
          {K::StaticText, IDC_STATIC, "Centre X:", 212, 6, 40, 8, s::AlignRight},
          {K::EditField, IDC_CENTRE_X, "", 255, 6, 50, 12, s::TabStop | s::AutoHScroll},
          {K::StaticText, IDC_STATIC, "Centre Y:", 212, 22, 40, 8, s::AlignRight},
          {K::EditField, IDC_CENTRE_Y, "", 255, 22, 50, 12, s::TabStop | s::AutoHScroll},
          {K::StaticText, IDC_STATIC, "Outer radius:", 212, 38, 40, 8, s::AlignRight},
          {K::EditField, IDC_OUTER_RADIUS, "", 255, 38, 50, 12, s::TabStop | s::AutoHScroll},
          {K::StaticText, IDC_STATIC, "Inner radius:", 212, 54, 40, 8, s::AlignRight},
          {K::EditField, IDC_INNER_RADIUS, "", 255, 54, 50, 12, s::TabStop | s::AutoHScroll},
          {K::StaticText, IDC_STATIC, "Start angle:", 212, 70, 40, 8, s::AlignRight},
          {K::EditField, IDC_START_ANGLE, "", 255, 70, 50, 12, s::TabStop | s::AutoHScroll},
          {K::StaticText, IDC_STATIC, "Width:", 212, 86, 40, 8, s::AlignRight},
          {K::EditField, IDC_OUTPUT_WIDTH, "", 255, 86, 50, 12, s::TabStop | s::AutoHScroll},
          {K::StaticText, IDC_STATIC, "Height:", 212, 102, 40, 8, s::AlignRight},
          {K::EditField, IDC_OUTPUT_HEIGHT, "", 255, 102, 50, 12, s::TabStop | s::AutoHScroll},
          {K::AutoCheckBox, IDC_CLOCKWISE, "Clockwise", 212, 120, 60, 8, s::TabStop},
          {K::AutoCheckBox, IDC_LOG_SPACING, "Log spacing", 212, 132, 60, 8, s::TabStop},
          {K::StaticText, IDC_STATIC, "Sampler:", 212, 146, 40, 8, s::AlignRight},
          {K::DropDownList, IDC_SAMPLER, "", 255, 144, 50, 60, s::TabStop},
          {K::EditField, IDC_COMMAND_LINE, "", 5, 162, 250, 12, s::TabStop | s::ReadOnly | s::AutoHScroll},
          {K::PushButton, IDC_COPY, "Copy", 260, 161, 45, 14, s::TabStop},
          {K::StaticText, IDC_GEOMETRY_REASON, "", 5, 182, 190, 8, s::AlignLeft | s::RedText},
          {K::PushButton, IDC_GEOMETRY_RESET, "Reset", 200, 180, 50, 14, s::TabStop},
          {K::PushButton, IDC_GEOMETRY_CLOSE, "Close", 255, 180, 50, 14, s::TabStop},
      },
  };
  return dialog;
}
