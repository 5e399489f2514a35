#include "resources/dialog_template.h"
#include "resources/resource.h"

const char kProjectAddress[] = "https://swirlwarp.example.org";

const DialogTemplate& MainDialogTemplate() {
  using K = ControlKind;
  namespace s = style;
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
          {K::AutoCheckBox, IDC_HIGH_QUALITY, "High quality", 105, 95, 48, 8, s::TabStop},
      },
  };
  return dialog;
}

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
