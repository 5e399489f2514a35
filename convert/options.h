// The user's three options as the engine reads them at each call. The two
// choices hold the control numbers of the dialog's radio buttons: they are
// defined here, and resources/resource.h names the buttons after them.
#pragma once

inline constexpr int kConvertNone = 1012;
inline constexpr int kConvertRectToPolar = 1013;
inline constexpr int kConvertPolarToRect = 1014;
inline constexpr int kFilterNone = 1020;
inline constexpr int kFilterBox = 1021;
inline constexpr int kFilterBilinear = 1022;

struct ConvertOptions {
  int zoom = 0;                          // 1: a source row is a radius of v, not v / 2
  int filterChoice = kFilterNone;        // 1020, 1021 or 1022
  int conversionChoice = kConvertNone;   // 1012, 1013 or 1014
};
