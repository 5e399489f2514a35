// The shell's one table from the main dialog's radio buttons to the core's
// choices: every button of the dialog maps to the choice its label names, and
// every choice comes from exactly one button.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "app/radio_choices.h"
#include "resources/dialog_template.h"

namespace {

// What each button says it does.
const std::pair<const char*, Conversion> kConversionLabels[] = {
    {"None", Conversion::None}, {"Rectangular to polar", Conversion::RectToPolar},
    {"Polar to rectangular", Conversion::PolarToRect}};
const std::pair<const char*, Filter> kFilterLabels[] = {
    {"None", Filter::None}, {"Box filter", Filter::Box}, {"Bilinear filter", Filter::Bilinear}};

template <typename Choice, std::size_t N>
int RowsOf(const RadioChoice<Choice> (&table)[N], int button) {
  int rows = 0;
  for (const RadioChoice<Choice>& row : table) rows += row.button == button;
  return rows;
}

template <typename Choice, std::size_t N>
bool LabelNames(const std::pair<const char*, Choice> (&labels)[N], const std::string& label, Choice choice) {
  for (const auto& [text, named] : labels) {
    if (label == text) return named == choice;
  }
  return false;
}

TEST(RadioChoicesTest, EveryRadioButtonMapsToTheChoiceItsLabelNames) {
  int buttons = 0;
  for (const ControlTemplate& control : MainDialogTemplate().controls) {
    if (control.kind != ControlKind::RadioButton) continue;
    ++buttons;
    SCOPED_TRACE(control.text);
    const int conversionRows = RowsOf(kConversionButtons, control.id), filterRows = RowsOf(kFilterButtons, control.id);
    ASSERT_EQ(conversionRows + filterRows, 1) << "button " << control.id;
    if (conversionRows) {
      EXPECT_TRUE(LabelNames(kConversionLabels, control.text, ConversionOfButton(control.id)));
    } else {
      EXPECT_TRUE(LabelNames(kFilterLabels, control.text, FilterOfButton(control.id)));
    }
  }
  EXPECT_EQ(buttons, static_cast<int>(std::size(kConversionButtons) + std::size(kFilterButtons)));
}

// Choice to button and back: each choice has one button, which gives it.
TEST(RadioChoicesTest, EachChoiceHasOneButtonThatGivesItBack) {
  for (const Conversion choice : {Conversion::None, Conversion::RectToPolar, Conversion::PolarToRect}) {
    int found = 0;
    for (const RadioChoice<Conversion>& row : kConversionButtons) {
      if (row.choice != choice) continue;
      ++found;
      EXPECT_EQ(ConversionOfButton(row.button), choice);
    }
    EXPECT_EQ(found, 1) << static_cast<int>(choice);
  }
  for (const Filter choice : {Filter::None, Filter::Box, Filter::Bilinear}) {
    int found = 0;
    for (const RadioChoice<Filter>& row : kFilterButtons) {
      if (row.choice != choice) continue;
      ++found;
      EXPECT_EQ(FilterOfButton(row.button), choice);
    }
    EXPECT_EQ(found, 1) << static_cast<int>(choice);
  }
  // A number of no button of the group (the other group's, the zoom box's).
  EXPECT_EQ(ConversionOfButton(IDC_FILTER_BOX), Conversion::None);
  EXPECT_EQ(FilterOfButton(IDC_ZOOM), Filter::None);
}

}  // namespace
