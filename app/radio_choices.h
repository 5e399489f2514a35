// The main dialog's radio buttons and the core's choices they stand for.
// appState keeps the buttons' control numbers, as the dialog gives them; the
// calls into the core take the core's enums, mapped through this one table.
#pragma once

#include <cstddef>

#include "convert/options.h"
#include "resources/resource.h"

template <typename Choice>
struct RadioChoice {
  int button;  // the radio button's control number
  Choice choice;
};

inline constexpr RadioChoice<Conversion> kConversionButtons[] = {
    {IDC_CONVERT_NONE, Conversion::None},
    {IDC_RECT_TO_POLAR, Conversion::RectToPolar},
    {IDC_POLAR_TO_RECT, Conversion::PolarToRect},
};
inline constexpr RadioChoice<Filter> kFilterButtons[] = {
    {IDC_FILTER_NONE, Filter::None},
    {IDC_FILTER_BOX, Filter::Box},
    {IDC_FILTER_BILINEAR, Filter::Bilinear},
};

// The choice of a button in table; the first row's (None) for a number of no
// button there, which appState never holds.
template <typename Choice, std::size_t N>
constexpr Choice ChoiceOfButton(const RadioChoice<Choice> (&table)[N], int button) noexcept {
  for (const RadioChoice<Choice>& row : table) {
    if (row.button == button) return row.choice;
  }
  return table[0].choice;
}

constexpr Conversion ConversionOfButton(int button) noexcept { return ChoiceOfButton(kConversionButtons, button); }
constexpr Filter FilterOfButton(int button) noexcept { return ChoiceOfButton(kFilterButtons, button); }
