// One row of 3-byte pixels with the first and third bytes swapped: R, G, B
// to B, G, R and back, as the Python module's arrays and the surfaces differ.
// With SWIRLWARP_SIMD on an x86 processor that has SSSE3 (asked at run time),
// five pixels a shuffle (rgb_swap_ssse3.cpp); else byte by byte. Both give
// the same bytes. in and out do not overlap.
#pragma once

#include <cstdint>

void SwapRedBlue(const std::uint8_t* in, std::uint8_t* out, int width) noexcept;

// The two ways, for the tests. The SSSE3 one returns false, and writes
// nothing, when this build or this processor has none.
void SwapRedBluePortable(const std::uint8_t* in, std::uint8_t* out, int width) noexcept;
bool SwapRedBlueSsse3(const std::uint8_t* in, std::uint8_t* out, int width) noexcept;
