// SwapRedBlue: the first and third bytes of every pixel swapped, nothing
// written past the row, and the SSSE3 kernel byte for byte its plain twin.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "image/rgb_swap.h"

namespace {

constexpr std::uint8_t kGuard = 0xA5;

// Widths about the kernel's steps of five and its stop six pixels short.
const int kWidths[] = {0, 1, 2, 4, 5, 6, 7, 10, 11, 12, 16, 17, 31, 640, 1001};

std::vector<std::uint8_t> Row(int width, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> row(3 * static_cast<std::size_t>(width));
  for (std::uint8_t& v : row) v = static_cast<std::uint8_t>(random());
  return row;
}

// Out, and the guard bytes after it, from one way of swapping.
template <typename Swap>
std::vector<std::uint8_t> Swapped(const std::vector<std::uint8_t>& in, int width, Swap swap) {
  std::vector<std::uint8_t> out(in.size() + 16, kGuard);
  swap(in.data(), out.data(), width);
  return out;
}

TEST(SwapRedBlue, SwapsTheFirstAndThirdBytesOfEachPixelAndWritesNothingPast) {
  for (int width : kWidths) {
    const std::vector<std::uint8_t> in = Row(width, 1 + width);
    const std::vector<std::uint8_t> out = Swapped(in, width, SwapRedBlue);
    for (int x = 0; x < width; ++x) {
      ASSERT_EQ(out[3 * x], in[3 * x + 2]) << "width " << width << ", pixel " << x;
      ASSERT_EQ(out[3 * x + 1], in[3 * x + 1]) << "width " << width << ", pixel " << x;
      ASSERT_EQ(out[3 * x + 2], in[3 * x]) << "width " << width << ", pixel " << x;
    }
    for (std::size_t k = in.size(); k < out.size(); ++k) ASSERT_EQ(out[k], kGuard) << "width " << width;
  }
}

TEST(SwapRedBlue, Ssse3KernelGivesThePortableBytes) {
  // Asked with an empty row.
  if (!SwapRedBlueSsse3(nullptr, nullptr, 0)) GTEST_SKIP() << "no SSSE3 kernel in this build or on this processor";
  for (int width : kWidths) {
    const std::vector<std::uint8_t> in = Row(width, 100 + width);
    const auto vector = Swapped(in, width, [](const std::uint8_t* i, std::uint8_t* o, int w) {
      ASSERT_TRUE(SwapRedBlueSsse3(i, o, w));
    });
    EXPECT_EQ(vector, Swapped(in, width, SwapRedBluePortable)) << "width " << width;
  }
}

}  // namespace
