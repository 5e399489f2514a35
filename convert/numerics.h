// Number handling shared by the mappings and the filters.
//
// The results must match to the bit: arithmetic is done in double precision,
// values are rounded to single precision only where Single() is written, the
// constants are the single-precision values given by their bit patterns, and
// every float-to-integer conversion truncates toward zero.
#pragma once

#include <bit>
#include <cstdint>

namespace engine {

inline constexpr double kHalfPi = std::bit_cast<float>(std::uint32_t{0x3FC90FDB});   // 1.5707963705062866
inline constexpr double kTwoPi = std::bit_cast<float>(std::uint32_t{0x40C90FDB});    // 6.2831854820251465
// One unit in the last place above the float nearest 1/(2 pi): the column
// straight above the centre therefore maps to x = W, just outside the source.
inline constexpr double kInvTwoPi = std::bit_cast<float>(std::uint32_t{0x3E22F984});  // 0.15915495157241821
inline constexpr double kPi = std::bit_cast<float>(std::uint32_t{0x40490FDB});        // 3.1415927410125732
inline constexpr double kHalf = std::bit_cast<float>(std::uint32_t{0x3F000000});      // 0.5
inline constexpr double kOneFifth = std::bit_cast<float>(std::uint32_t{0x3E4CCCCD});  // 0.20000000298023224

// Rounds to single precision and hands the value back as a double, so that
// the arithmetic that follows stays in double precision.
inline double Single(double value) noexcept { return static_cast<double>(static_cast<float>(value)); }

// Truncation toward zero. Callers only pass finite values of modest size.
inline std::int64_t Trunc(double value) noexcept { return static_cast<std::int64_t>(value); }

}  // namespace engine
