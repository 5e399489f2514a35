// The dispatch by the user's options: conversion, then the filter.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "convert/dispatch.h"
#include "convert/filters.h"
#include "convert/polar_to_rect.h"
#include "convert/rect_to_polar.h"
#include "image/dib.h"
#include "support/pictures.h"

namespace {

// What the dispatch must produce, built from the parts it calls.
Bitmap Expected(const Surface& src, Conversion conversion, Filter filter, int zoom, const Surface& before) {
  // Starting from the old target matters for an unknown conversion: no branch below matches it, so
  // these pixels are what the filter gets or what remains.
  Bitmap out = CloneBitmap(&before);
  if (conversion == Conversion::None) BitBlt(*out, src);
  if (conversion == Conversion::RectToPolar) RectToPolar(&src, out.get(), zoom, 1);
  if (conversion == Conversion::PolarToRect) PolarToRect(&src, out.get(), 1);
  // The filter works in place on the converted picture, so it has to come last.
  if (filter != Filter::None) ApplyFilter(out.get(), filter, 1);
  return out;
}

// One row of the table below. The name becomes the end of the test's name, so it must be unique
// and made of letters, digits or underscores.
struct DispatchCase {
  const char* name;
  Conversion conversion;
  Filter filter;
  int zoom;
};

// The instantiation's prefix makes this suite Choices/Dispatch, which keeps it apart from the
// plain Dispatch tests further down.
class Dispatch : public testing::TestWithParam<DispatchCase> {};

// Every choice, on a target that held another picture before: the three
// conversions overwrite it whole, an unknown one leaves it for the filter.
TEST_P(Dispatch, RunsTheChosenConversionThenTheFilter) {
  const DispatchCase& c = GetParam();
  // 41 pixels take 123 bytes, so each 24-bit DIB row ends in one padding byte.
  const Bitmap src = RandomPicture(41, 29, 1);
  const Bitmap before = RandomPicture(41, 29, 2);
  // A separate copy, because the call writes to the target while Expected still needs the
  // untouched picture.
  Bitmap target = CloneBitmap(before.get());
  // The options take zoom, filter, conversion, the reverse of the order in DispatchCase.
  ConvertPicture(ConvertOptions{c.zoom, c.filter, c.conversion}, src.get(), target.get());
  EXPECT_TRUE(SameBytes(*target, *Expected(*src, c.conversion, c.filter, c.zoom, *before)));
}

// The value 999 equals none of the three conversions. Without a filter the target must stay as it
// was; with Box the result is the old target filtered, with nothing of the source in it.
INSTANTIATE_TEST_SUITE_P(
    Choices, Dispatch,
    testing::Values(DispatchCase{"NoneNoneIsACopy", Conversion::None, Filter::None, 0},
                    DispatchCase{"NoneBoxSmoothsTheCopy", Conversion::None, Filter::Box, 0},
                    DispatchCase{"NoneBilinear", Conversion::None, Filter::Bilinear, 0},
                    DispatchCase{"RectToPolar", Conversion::RectToPolar, Filter::None, 0},
                    DispatchCase{"RectToPolarZoom", Conversion::RectToPolar, Filter::None, 1},
                    DispatchCase{"RectToPolarZoomBilinear", Conversion::RectToPolar, Filter::Bilinear, 1},
                    DispatchCase{"PolarToRect", Conversion::PolarToRect, Filter::None, 0},
                    DispatchCase{"PolarToRectBox", Conversion::PolarToRect, Filter::Box, 0},
                    DispatchCase{"UnknownConversionKeepsTheTarget", static_cast<Conversion>(999), Filter::None, 0},
                    DispatchCase{"UnknownConversionStillFilters", static_cast<Conversion>(999), Filter::Box, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Compares with the source itself rather than with Expected, so the copy is checked without
// relying on that helper.
TEST(Dispatch, NoneNoneGivesTheSourcePixelForPixel) {
  const Bitmap src = RandomPicture(178, 133, 3);
  Bitmap target = CreateDib24(178, 133);
  ConvertPicture(ConvertOptions{0, Filter::None, Conversion::None}, src.get(), target.get());
  EXPECT_TRUE(SameBytes(*target, *src));
}

// Both runs share one source and differ only in zoom, so a difference could come from nothing
// else. The next test is the counterpart, where zoom must show.
TEST(Dispatch, ZoomDoesNotChangePolarToRect) {
  const Bitmap src = RandomPicture(64, 48, 4);
  Bitmap off = CreateDib24(64, 48), on = CreateDib24(64, 48);
  ConvertPicture(ConvertOptions{0, Filter::None, Conversion::PolarToRect}, src.get(), off.get());
  ConvertPicture(ConvertOptions{1, Filter::None, Conversion::PolarToRect}, src.get(), on.get());
  EXPECT_TRUE(SameBytes(*off, *on));
}

TEST(Dispatch, ZoomChangesRectToPolar) {
  const Bitmap src = RandomPicture(64, 48, 4);
  Bitmap off = CreateDib24(64, 48), on = CreateDib24(64, 48);
  ConvertPicture(ConvertOptions{0, Filter::None, Conversion::RectToPolar}, src.get(), off.get());
  ConvertPicture(ConvertOptions{1, Filter::None, Conversion::RectToPolar}, src.get(), on.get());
  EXPECT_FALSE(SameBytes(*off, *on));
}

TEST(Dispatch, NullSourceOrTargetDoesNothingNotEvenTheFilter) {
  const Bitmap before = RandomPicture(16, 16, 5);
  Bitmap target = CloneBitmap(before.get());
  // Box is chosen so that a filter run despite the null source would alter the target and show in
  // the comparison.
  ConvertPicture(ConvertOptions{0, Filter::Box, Conversion::None}, nullptr, target.get());
  EXPECT_TRUE(SameBytes(*target, *before));
  // With no target there is nothing to compare; the call only has to return.
  ConvertPicture(ConvertOptions{0, Filter::Box, Conversion::None}, before.get(), nullptr);
}

}  // namespace
