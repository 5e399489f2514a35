// Splitting per-pixel work over threads. Every band computes its rows exactly
// as a single thread would, so the result does not depend on the split.
#pragma once

#include <cstdint>

namespace engine {

// Calls body(first, last) for consecutive bands of [0, count) on up to
// `threads` threads (0: one per core), the calling thread included, and
// returns when every band is done. Work smaller than minPerThread items per
// thread runs on fewer threads. If a thread cannot be started its bands run on
// the others.
template <typename Body>
void ForEachBand(std::int64_t count, int threads, std::int64_t minPerThread, const Body& body) noexcept;

int DefaultThreadCount() noexcept;

// Below these many pixels per thread, starting another thread costs more than
// it saves: for per-pixel work with trigonometry, and for plain arithmetic.
inline constexpr std::int64_t kHeavyPixelsPerThread = std::int64_t{1} << 14;
inline constexpr std::int64_t kLightPixelsPerThread = std::int64_t{1} << 17;

// Rows per thread for rows of the given width.
inline std::int64_t RowsPerThread(std::int64_t pixelsPerThread, std::int64_t width) noexcept {
  return width > 0 && pixelsPerThread > width ? pixelsPerThread / width : 1;
}

// Type-erased core of ForEachBand.
using BandFunction = void (*)(const void* context, std::int64_t first, std::int64_t last);
void RunBands(std::int64_t count, int threads, std::int64_t minPerThread, BandFunction function,
              const void* context) noexcept;

template <typename Body>
void ForEachBand(std::int64_t count, int threads, std::int64_t minPerThread, const Body& body) noexcept {
  RunBands(
      count, threads, minPerThread,
      [](const void* context, std::int64_t first, std::int64_t last) {
        (*static_cast<const Body*>(context))(first, last);
      },
      &body);
}

}  // namespace engine
