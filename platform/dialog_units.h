// Dialog units to pixels, as the platform converts them for an 8-point dialog
// font at 96 DPI: horizontal base unit 6, vertical 13 (a dialog unit is a
// quarter of the one and an eighth of the other), rounded to nearest.
#pragma once

inline constexpr int kBaseUnitX = 6;
inline constexpr int kBaseUnitY = 13;

// units * numerator / denominator rounded to nearest, halves away from zero.
int MulDivRound(int units, int numerator, int denominator);

inline int DialogUnitsToPixelsX(int units) { return MulDivRound(units, kBaseUnitX, 4); }
inline int DialogUnitsToPixelsY(int units) { return MulDivRound(units, kBaseUnitY, 8); }
