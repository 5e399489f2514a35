// The general warp's vector kernels against their portable twins, bit for bit
// on the same inputs, so that the two cannot drift apart: the twins are what
// a build without SWIRLWARP_SIMD or SSE2 runs. Built where both exist.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "convert/warp/kernels.h"
#include "convert/warp/sampler.h"

#if SWIRLWARP_WARP_SSE2

namespace {

// The bits of the first n floats.
testing::AssertionResult SameBits(const float* a, const float* b, int n) {
  if (std::memcmp(a, b, n * sizeof(float)) == 0) return testing::AssertionSuccess();
  auto failure = testing::AssertionFailure();
  for (int k = 0; k < n; ++k) failure << " [" << k << "] " << a[k] << " vs " << b[k];
  return failure;
}

// Positions t in [0, 1): random ones and the ends' awkward values.
std::vector<float> Positions(std::mt19937& random) {
  std::vector<float> t = {0.0f, 0.5f, 0.25f, 1e-7f, std::nextafter(1.0f, 0.0f), 1.0f / 3, 2.0f / 3, 0.999f};
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int k = 0; k < 400; ++k) t.push_back(unit(random));
  return t;
}

TEST(WarpKernels, SplineWeightsOfFourPositionsMatchTheTwin) {
  std::mt19937 random(11);
  const std::vector<float> t = Positions(random);
  for (std::size_t k = 0; k + 4 <= t.size(); ++k) {
    const float four[4] = {t[k], t[k + 1], t[k + 2], t[k + 3]};
    float vector[4][warp::kSplineTaps], plain[4][warp::kSplineTaps];
    warp::sse2::SplineWeights4(four, vector);
    warp::portable::SplineWeights4(four, plain);
    ASSERT_TRUE(SameBits(&vector[0][0], &plain[0][0], 4 * warp::kSplineTaps)) << "positions from " << k;
    std::int16_t vectorFixed[4][warp::kSplineTaps], plainFixed[4][warp::kSplineTaps];
    warp::sse2::SplineWeights4(four, vector, vectorFixed);
    warp::portable::SplineWeights4(four, plain, plainFixed);
    ASSERT_EQ(std::memcmp(vectorFixed, plainFixed, sizeof vectorFixed), 0) << "positions from " << k;
    for (int e = 0; e < 4; ++e) {
      int sum = 0;
      for (int m = 0; m < warp::kSplineTaps; ++m) sum += plainFixed[e][m];
      ASSERT_EQ(sum, 32768) << "position " << four[e];
    }
  }
}

TEST(WarpKernels, SplineBlockMatchesTheTwin) {
  std::mt19937 random(12);
  // A coefficient plane wider than the block, so that step matters; values
  // over the whole int16 range, extremes included.
  constexpr int kWidth = 9, kHeight = 8;
  constexpr std::size_t kStep = 3 * kWidth;
  std::vector<std::int16_t> plane(kStep * kHeight);
  std::uniform_int_distribution<int> value(-32768, 32767);
  const std::vector<float> t = Positions(random);
  std::uniform_real_distribution<float> anyWeight(-2.0f, 2.0f);
  for (int round = 0; round < 300; ++round) {
    for (std::int16_t& v : plane) v = static_cast<std::int16_t>(value(random));
    if (round % 7 == 0) {
      for (std::size_t k = 0; k < plane.size(); ++k) plane[k] = k % 2 ? 32767 : -32768;
    }
    float wx[warp::kSplineTaps], wy[warp::kSplineTaps];
    if (round % 2 == 0) {  // the spline's own weights
      warp::SplineWeights(t[round % t.size()], wx);
      warp::SplineWeights(t[(round * 7 + 3) % t.size()], wy);
    } else {  // any weights
      for (float& w : wx) w = anyWeight(random);
      for (float& w : wy) w = anyWeight(random);
    }
    const int x0 = round % (kWidth - 5), y0 = round % (kHeight - 5);
    const std::int16_t* q = plane.data() + kStep * y0 + 3 * x0;
    // Fixed-point weights down the rows: the spline's, or any at least 0
    // summing to 2^15 (the kernel's promise that no sum passes int32).
    std::int16_t fixed[warp::kSplineTaps];
    if (round % 2 == 0) {
      warp::FixedWeights(wy, fixed);
    } else {
      std::uniform_int_distribution<int> anyFixed(0, 6553);
      int sum = 0;
      for (int m = 1; m < warp::kSplineTaps; ++m) sum += fixed[m] = static_cast<std::int16_t>(anyFixed(random));
      fixed[0] = static_cast<std::int16_t>(32768 - sum);
    }
    float vector[4], plain[4];
    warp::sse2::SplineBlock(q, kStep, wx, fixed, vector);
    warp::portable::SplineBlock(q, kStep, wx, fixed, plain);
    ASSERT_TRUE(SameBits(vector, plain, 3)) << "round " << round;  // the fourth value means nothing
  }
}

TEST(WarpKernels, WeightedSumMatchesTheTwin) {
  std::mt19937 random(13);
  std::uniform_real_distribution<float> sample(-40000.0f, 40000.0f), weight(-0.3f, 1.0f);
  for (int n : {0, 1, 2, 3, 5, 8, 13, 64, 131, 400}) {
    std::vector<float> f(3 * static_cast<std::size_t>(n) + 1), w(static_cast<std::size_t>(n));
    for (float& v : f) v = sample(random);
    for (float& v : w) v = weight(random);
    float vector[4], plain[4];
    warp::sse2::WeightedSum(f.data(), w.data(), n, vector);
    warp::portable::WeightedSum(f.data(), w.data(), n, plain);
    ASSERT_TRUE(SameBits(vector, plain, 3)) << n << " triples";
  }
}

TEST(WarpKernels, WeightedSumsOfSeveralRunsMatchTheTwin) {
  std::mt19937 random(18);
  std::uniform_real_distribution<float> sample(-4000.0f, 4000.0f), weight(-0.3f, 1.0f);
  for (int n : {0, 1, 2, 7, 26, 129}) {
    for (int columns : {1, 3, 4}) {
      for (std::ptrdiff_t step : {3, 6, 9}) {
        std::vector<float> f(static_cast<std::size_t>(3 * n + step * (columns - 1) + 1)), w(n);
        for (float& v : f) v = sample(random);
        for (float& v : w) v = weight(random);
        float vector[16], plain[16];
        warp::sse2::WeightedSums(f.data(), step, w.data(), n, columns, vector);
        warp::portable::WeightedSums(f.data(), step, w.data(), n, columns, plain);
        for (int c = 0; c < columns; ++c) {
          ASSERT_TRUE(SameBits(vector + 4 * c, plain + 4 * c, 3)) << n << " taps, run " << c << " of " << columns;
        }
      }
    }
  }
}

TEST(WarpKernels, FourLaneSplineBlockMatchesTheTwin) {
  std::mt19937 random(14);
  // Floats of four lanes a pixel, a plane wider than the block.
  constexpr int kWidth = 9, kHeight = 8;
  constexpr std::size_t kStep = 4 * kWidth;
  std::vector<float> plane(5 * kWidth * kHeight);
  std::uniform_real_distribution<float> value(-70000.0f, 70000.0f), anyWeight(-2.0f, 2.0f);
  const std::vector<float> t = Positions(random);
  for (int round = 0; round < 300; ++round) {
    for (float& v : plane) v = value(random);
    float wx[warp::kSplineTaps], wy[warp::kSplineTaps];
    if (round % 2 == 0) {
      warp::SplineWeights(t[round % t.size()], wx);
      warp::SplineWeights(t[(round * 7 + 3) % t.size()], wy);
    } else {
      for (float& w : wx) w = anyWeight(random);
      for (float& w : wy) w = anyWeight(random);
    }
    const int x0 = round % (kWidth - 5), y0 = round % (kHeight - 5);
    const float* q = plane.data() + kStep * y0 + 4 * x0;
    float vector[4], plain[4];
    warp::sse2::SplineBlock4(q, 4, kStep, wx, wy, vector);
    warp::portable::SplineBlock4(q, 4, kStep, wx, wy, plain);
    ASSERT_TRUE(SameBits(vector, plain, 4)) << "round " << round;
    // Five lanes a pixel (RGBA and the weight), the first four of each.
    warp::sse2::SplineBlock4(plane.data() + 5 * kWidth * y0 + 5 * x0, 5, 5 * kWidth, wx, wy, vector);
    warp::portable::SplineBlock4(plane.data() + 5 * kWidth * y0 + 5 * x0, 5, 5 * kWidth, wx, wy, plain);
    ASSERT_TRUE(SameBits(vector, plain, 4)) << "round " << round;
  }
}

TEST(WarpKernels, FourLaneWeightedSumMatchesTheTwin) {
  std::mt19937 random(15);
  std::uniform_real_distribution<float> sample(-70000.0f, 70000.0f), weight(-0.3f, 1.0f);
  for (int n : {0, 1, 2, 3, 5, 8, 13, 64, 131, 400}) {
    std::vector<float> f(5 * static_cast<std::size_t>(n)), w(static_cast<std::size_t>(n));
    for (float& v : f) v = sample(random);
    for (float& v : w) v = weight(random);
    for (std::size_t pixel : {4, 5}) {
      float vector[4], plain[4];
      warp::sse2::WeightedSum4(f.data(), pixel, w.data(), n, vector);
      warp::portable::WeightedSum4(f.data(), pixel, w.data(), n, plain);
      ASSERT_TRUE(SameBits(vector, plain, 4)) << n << " pixels of " << pixel;
    }
  }
}

// The linear and Catmull-Rom blocks of bytes, with their own weights and
// any, on random pixels and on the extremes, sums that round exactly half
// way and sums below 0 and above 255; each block the last bytes of its
// buffer (the kernel must read nothing past them) and rows upside down.
template <int size>
void CheckConvolve3(int seed) {
  std::mt19937 random(seed);
  constexpr int kWidth = 7, kHeight = 6;
  constexpr std::ptrdiff_t kStep = 3 * kWidth + 2;  // padded rows
  // The last row unpadded: the buffer ends with its last pixel.
  std::vector<std::uint8_t> plane(kStep * (kHeight - 1) + 3 * kWidth);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_real_distribution<float> anyWeight(-0.7f, 1.6f);
  const std::vector<float> t = Positions(random);
  for (int round = 0; round < 3000; ++round) {
    for (std::uint8_t& v : plane) v = static_cast<std::uint8_t>(byte(random));
    if (round % 5 == 0) {
      for (std::size_t k = 0; k < plane.size(); ++k) plane[k] = k % 2 ? 255 : 0;
    } else if (round % 5 == 1) {
      std::fill(plane.begin(), plane.end(), static_cast<std::uint8_t>(round % 3 == 0 ? 255 : round % 256));
    }
    float wx[size], wy[size];
    const float tx = t[round % t.size()], ty = t[(round * 7 + 3) % t.size()];
    if (round % 3 == 0) {  // any weights, sums from below 0 to above 255
      for (float& w : wx) w = anyWeight(random);
      for (float& w : wy) w = anyWeight(random);
    } else if (round % 3 == 1 && size == 2) {  // exact halves: 127.5 of 255 and 0
      wx[0] = wx[1] = wy[0] = wy[1] = 0.5f;
    } else if constexpr (size == 2) {
      wx[0] = 1 - tx, wx[1] = tx, wy[0] = 1 - ty, wy[1] = ty;
    } else {
      warp::CatmullRomWeights(tx, wx);
      warp::CatmullRomWeights(ty, wy);
    }
    // The block at the end of the buffer (top row first or, with a negative
    // step, bottom row first), or anywhere.
    const bool up = round % 2 == 1;
    const int x0 = round % 4 == 0 ? kWidth - size : round % (kWidth - size + 1);
    const int y0 = round % 4 == 0 ? (up ? 0 : kHeight - size) : round % (kHeight - size + 1);
    const std::uint8_t* q = up ? plane.data() + kStep * (y0 + size - 1) + 3 * x0 : plane.data() + kStep * y0 + 3 * x0;
    const std::ptrdiff_t step = up ? -kStep : kStep;
    if (round % 4 == 0 && !up) {
      ASSERT_EQ(q + step * (size - 1) + 3 * size, plane.data() + plane.size());
    }
    std::uint8_t vector[3], plain[3];
    warp::sse2::Convolve3<size>(q, step, wx, wy, vector);
    warp::portable::Convolve3<size>(q, step, wx, wy, plain);
    ASSERT_EQ(std::memcmp(vector, plain, 3), 0)
        << "round " << round << ": " << int(vector[0]) << " " << int(vector[1]) << " " << int(vector[2]) << " vs "
        << int(plain[0]) << " " << int(plain[1]) << " " << int(plain[2]);
  }
}

TEST(WarpKernels, LinearBlockOfBytesMatchesTheTwin) { CheckConvolve3<2>(16); }
TEST(WarpKernels, CubicBlockOfBytesMatchesTheTwin) { CheckConvolve3<4>(17); }

}  // namespace

#endif
