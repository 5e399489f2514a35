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
Bitmap Expected(const Surface& src, int conversion, int filter, int zoom, const Surface& before) {
  Bitmap out = CloneBitmap(&before);
  if (conversion == kConvertNone) BitBlt(*out, src);
  if (conversion == kConvertRectToPolar) RectToPolar(&src, out.get(), zoom, 1);
  if (conversion == kConvertPolarToRect) PolarToRect(&src, out.get(), 1);
  if (filter != kFilterNone) ApplyFilter(out.get(), filter, 1);
  return out;
}

struct DispatchCase {
  const char* name;
  int conversion;
  int filter;
  int zoom;
};

class Dispatch : public testing::TestWithParam<DispatchCase> {};

// Every choice, on a target that held another picture before: the three
// conversions overwrite it whole, an unknown one leaves it for the filter.
TEST_P(Dispatch, RunsTheChosenConversionThenTheFilter) {
  const DispatchCase& c = GetParam();
  const Bitmap src = RandomPicture(41, 29, 1);
  const Bitmap before = RandomPicture(41, 29, 2);
  Bitmap target = CloneBitmap(before.get());
  ConvertPicture(ConvertOptions{c.zoom, c.filter, c.conversion}, src.get(), target.get());
  EXPECT_TRUE(SameBytes(*target, *Expected(*src, c.conversion, c.filter, c.zoom, *before)));
}

INSTANTIATE_TEST_SUITE_P(
    Choices, Dispatch,
    testing::Values(DispatchCase{"NoneNoneIsACopy", kConvertNone, kFilterNone, 0},
                    DispatchCase{"NoneBoxSmoothsTheCopy", kConvertNone, kFilterBox, 0},
                    DispatchCase{"NoneBilinear", kConvertNone, kFilterBilinear, 0},
                    DispatchCase{"RectToPolar", kConvertRectToPolar, kFilterNone, 0},
                    DispatchCase{"RectToPolarZoom", kConvertRectToPolar, kFilterNone, 1},
                    DispatchCase{"RectToPolarZoomBilinear", kConvertRectToPolar, kFilterBilinear, 1},
                    DispatchCase{"PolarToRect", kConvertPolarToRect, kFilterNone, 0},
                    DispatchCase{"PolarToRectBox", kConvertPolarToRect, kFilterBox, 0},
                    DispatchCase{"UnknownConversionKeepsTheTarget", 999, kFilterNone, 0},
                    DispatchCase{"UnknownConversionStillFilters", 999, kFilterBox, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Dispatch, NoneNoneGivesTheSourcePixelForPixel) {
  const Bitmap src = RandomPicture(178, 133, 3);
  Bitmap target = CreateDib24(178, 133);
  ConvertPicture(ConvertOptions{0, kFilterNone, kConvertNone}, src.get(), target.get());
  EXPECT_TRUE(SameBytes(*target, *src));
}

TEST(Dispatch, ZoomDoesNotChangePolarToRect) {
  const Bitmap src = RandomPicture(64, 48, 4);
  Bitmap off = CreateDib24(64, 48), on = CreateDib24(64, 48);
  ConvertPicture(ConvertOptions{0, kFilterNone, kConvertPolarToRect}, src.get(), off.get());
  ConvertPicture(ConvertOptions{1, kFilterNone, kConvertPolarToRect}, src.get(), on.get());
  EXPECT_TRUE(SameBytes(*off, *on));
}

TEST(Dispatch, ZoomChangesRectToPolar) {
  const Bitmap src = RandomPicture(64, 48, 4);
  Bitmap off = CreateDib24(64, 48), on = CreateDib24(64, 48);
  ConvertPicture(ConvertOptions{0, kFilterNone, kConvertRectToPolar}, src.get(), off.get());
  ConvertPicture(ConvertOptions{1, kFilterNone, kConvertRectToPolar}, src.get(), on.get());
  EXPECT_FALSE(SameBytes(*off, *on));
}

TEST(Dispatch, NullSourceOrTargetDoesNothingNotEvenTheFilter) {
  const Bitmap before = RandomPicture(16, 16, 5);
  Bitmap target = CloneBitmap(before.get());
  ConvertPicture(ConvertOptions{0, kFilterBox, kConvertNone}, nullptr, target.get());
  EXPECT_TRUE(SameBytes(*target, *before));
  ConvertPicture(ConvertOptions{0, kFilterBox, kConvertNone}, before.get(), nullptr);
}

}  // namespace
