// The vector arithmetic behind the rectangular-to-polar angle.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "convert/numerics.h"
#include "convert/vec3.h"

namespace {

// Checks vector length, dot product, normalizing and the angle between vectors with exact
// comparisons, because the mapping depends on the last bit. V builds the inputs, and the later
// tests drive AngleBetween into its special cases before pinning the constants it shares with the
// mapping.
Vec3 V(float x, float y, float z) {
  Vec3 v;
  v.Set(x, y, z);
  return v;
}

TEST(Vec3, LengthDotAndNormalized) {
  EXPECT_EQ(V(3, 4, 12).Length(), 13.0);
  EXPECT_EQ(V(1, 2, 3).Dot(V(4, -5, 6)), 12.0);
  const Vec3 u = V(3, 4, 0).Normalized();
  EXPECT_EQ(u.x, 0.6f);
  EXPECT_EQ(u.y, 0.8f);
  EXPECT_EQ(u.z, 0.0f);
  const Vec3 zero = V(0, 0, 0).Normalized();
  EXPECT_EQ(zero.x, 0.0f);
  EXPECT_EQ(zero.y, 0.0f);
  EXPECT_EQ(zero.z, 0.0f);
}

TEST(AngleBetween, NoLengthGivesZero) {
  // A zero length on either side would make the cosine 0 / 0, so both argument orders are tried.
  EXPECT_EQ(AngleBetween(V(1, 0, 0), V(0, 0, 0)), 0.0);
  EXPECT_EQ(AngleBetween(V(0, 0, 0), V(1, 0, 0)), 0.0);
}

// Straight up is the double-precision arccos(0), a little below the
// single-precision pi/2 the mapping subtracts.
TEST(AngleBetween, QuarterTurnIsTheDoubleArccosOfZero) {
  const double up = AngleBetween(V(1, 0, 0), V(0, -1, 0));
  EXPECT_EQ(up, std::acos(0.0));
  EXPECT_LT(up, engine::kHalfPi);
  EXPECT_EQ(AngleBetween(V(1, 0, 0), V(-1, 0, 0)), std::acos(-1.0));
}

// Rounding can take the cosine just past 1 or, once rounded, below -1.
TEST(AngleBetween, CosinePastOneIsZeroAndBelowMinusOneIsSinglePi) {
  const float v = 3 * 0.000137f;
  const Vec3 a = V(v, v * 0.7f, 0);
  // Proves that this input really passes 1 before the result is checked; otherwise acos of 1 would
  // give the same 0.
  ASSERT_GT(a.Dot(a) / engine::Single(engine::Single(a.Length()) * a.Length()), 1.0);
  EXPECT_EQ(AngleBetween(a, a), 0.0);

  const float w = 25 * 0.000137f;
  const Vec3 b = V(w, w * 0.7f, 0), c = V(-w, -w * 0.7f, 0);
  ASSERT_LT(engine::Single(b.Dot(c) / engine::Single(engine::Single(b.Length()) * c.Length())), -1.0);
  // The single-precision value is larger than acos(-1), so this tells the special case from the
  // ordinary one.
  EXPECT_EQ(AngleBetween(b, c), engine::kPi);
  EXPECT_EQ(engine::kPi, 3.1415927410125732);
}

TEST(EngineConstants, AreTheSinglePrecisionValues) {
  EXPECT_EQ(engine::kHalfPi, 1.5707963705062866);
  EXPECT_EQ(engine::kTwoPi, 6.2831854820251465);
  EXPECT_EQ(engine::kInvTwoPi, 0.15915495157241821);
  // The constant is one float step above the nearest float to 1 / (2 pi), so recomputing it would
  // change it.
  EXPECT_GT(engine::kInvTwoPi, static_cast<double>(static_cast<float>(1 / (2 * std::numbers::pi))));
  EXPECT_EQ(engine::kHalf, 0.5);
  EXPECT_EQ(engine::kOneFifth, 0.20000000298023224);
}

}  // namespace
