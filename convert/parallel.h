// How the engine splits per-pixel work over threads: the one band
// splitter (base/split_over_threads.h) with the engine's own thresholds.
#pragma once

#include <cstdint>

#include "base/split_over_threads.h"

namespace engine {

using ::BandPlan;
using ::DefaultThreadCount;
using ::ForEachBand;
using ::PlanBands;
using ::RunBands;

// Below these many pixels per thread, starting another thread costs more than
// it saves: for per-pixel work with trigonometry, and for plain arithmetic.
inline constexpr std::int64_t kHeavyPixelsPerThread = std::int64_t{1} << 14;
inline constexpr std::int64_t kLightPixelsPerThread = std::int64_t{1} << 17;

// Rows per thread for rows of the given width.
inline std::int64_t RowsPerThread(std::int64_t pixelsPerThread, std::int64_t width) noexcept {
  return width > 0 && pixelsPerThread > width ? pixelsPerThread / width : 1;
}

// A pass that keeps a table per column (an angle's cosine, a filter's
// weight) makes it for a stretch of at most this many columns at a time, so
// that the table stays small beside a very wide picture's rows.
inline constexpr int kColumnsPerStretch = 1 << 16;

}  // namespace engine
