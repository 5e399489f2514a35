// The limits every reader applies before it allocates anything.
#pragma once

#include <cstdint>

#include "base/picture_limits.h"

// The program's cap. A fuzzing build may set a smaller one, so that inputs
// claiming huge pictures do not spend each run filling gigabytes.
#ifdef SWIRLWARP_FUZZ_MAX_PIXELS
inline constexpr std::uint64_t kMaxPixels = SWIRLWARP_FUZZ_MAX_PIXELS;
#else
inline constexpr std::uint64_t kMaxPixels = kMaxPicturePixels;
#endif
static_assert(kMaxPixels * 4 <= 0x7FFFFFFFull, "the pixel cap must keep 4-byte pixel counts in 32 bits");

inline constexpr const char* kTooLarge = "picture too large";
inline constexpr const char* kOutOfMemory = "out of memory";
// A read on demand that came back short of what the file's size promised:
// the file shrank under the reader, or a read failed.
inline constexpr const char* kReadCutShort = "cannot read the whole file";
// A load the caller asked to stop (StopRequested()), as the writers say it.
inline constexpr const char* kStopped = "stopped";

// True when a width x height picture may be read. Both at least 1.
inline bool PictureSizeAllowed(std::uint64_t width, std::uint64_t height) noexcept {
  if (width == 0 || height == 0) return false;
  if (width > kMaxPixels || height > kMaxPixels) return false;
  const std::uint64_t pixels = width * height;  // both at most 2^28: no overflow
  return pixels <= kMaxPixels && pixels * 4 <= 0x7FFFFFFFull;
}
