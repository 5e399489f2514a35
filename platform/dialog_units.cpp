/*
 * Rounds a scaled ratio by moving the 64-bit product half a denominator away from zero before the
 * truncating division: 7 * 6 / 4 is (42 + 2) / 4 = 11.
 */
#include "platform/dialog_units.h"

#include <cstdint>

int MulDivRound(int units, int numerator, int denominator) {
  const std::int64_t p = std::int64_t{units} * numerator;
  const std::int64_t half = denominator / 2;
  return static_cast<int>(p >= 0 ? (p + half) / denominator : (p - half) / denominator);
}
