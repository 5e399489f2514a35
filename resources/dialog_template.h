// Dialog templates as data: what a dialog resource holds. The platform layer
// builds widgets from them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class ControlKind {
  DefaultPushButton,
  PushButton,
  GroupBox,
  StaticText,
  EditField,
  RadioButton,
  AutoCheckBox,
  OwnerDrawnStatic,
  Picture,  // a bitmap resource (id); sized by the picture, in pixels
  DropDownList,  // a combo box whose list drops down; cy includes the list
};

// Styles beyond child and visible.
namespace style {
inline constexpr std::uint32_t TabStop = 1u << 0;
inline constexpr std::uint32_t Group = 1u << 1;
inline constexpr std::uint32_t AlignLeft = 1u << 2;
inline constexpr std::uint32_t AlignRight = 1u << 3;
inline constexpr std::uint32_t AlignCenter = 1u << 4;
inline constexpr std::uint32_t ReadOnly = 1u << 5;
inline constexpr std::uint32_t AutoHScroll = 1u << 6;
inline constexpr std::uint32_t NoBorder = 1u << 7;
inline constexpr std::uint32_t Sunken = 1u << 8;
inline constexpr std::uint32_t RedText = 1u << 9;  // a static text drawn in red
}  // namespace style

struct ControlTemplate {
  ControlKind kind;
  int id;               // IDC_STATIC (-1) for controls that send nothing
  std::string text;
  int x, y, cx, cy;     // dialog units
  std::uint32_t styles;
};

struct DialogTemplate {
  int id;
  std::string caption;
  int x, y, cx, cy;     // dialog units; cx, cy is the client area
  std::string fontName;
  int pointSize;
  int iconId;           // 0: none
  std::vector<ControlTemplate> controls;
};

extern const char kProjectAddress[];

const DialogTemplate& MainDialogTemplate();
const DialogTemplate& AboutDialogTemplate();
const DialogTemplate& GeometryDialogTemplate();
