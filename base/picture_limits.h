// The largest picture the program holds: 2^28 pixels (a quarter of a
// gigapixel, 768 MiB at 24 bits), for what the readers load, the arrays the
// module takes and the outputs the general engine makes. With it width x
// height x 4 always fits 32 bits.
#pragma once

#include <cstdint>

inline constexpr std::uint64_t kMaxPicturePixels = std::uint64_t{1} << 28;
static_assert(kMaxPicturePixels * 4 <= 0x7FFFFFFFull, "the pixel cap must keep 4-byte pixel counts in 32 bits");
