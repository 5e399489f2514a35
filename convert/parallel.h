// Splitting per-pixel work over threads. Every band computes its rows exactly
// as a single thread would, so the result does not depend on the split.
#pragma once

#include <cstdint>

namespace engine {

int DefaultThreadCount() noexcept;

// Below these many pixels per thread, starting another thread costs more than
// it saves: for per-pixel work with trigonometry, and for plain arithmetic.
inline constexpr std::int64_t kHeavyPixelsPerThread = std::int64_t{1} << 14;
inline constexpr std::int64_t kLightPixelsPerThread = std::int64_t{1} << 17;

// Rows per thread for rows of the given width.
inline std::int64_t RowsPerThread(std::int64_t pixelsPerThread, std::int64_t width) noexcept {
  return width > 0 && pixelsPerThread > width ? pixelsPerThread / width : 1;
}

// How [0, count) is cut: bands of bandSize items (the last may be shorter),
// handed out in turn to `workers` threads.
struct BandPlan {
  std::int64_t count = 0;
  int workers = 1;
  std::int64_t bandSize = 0;
  std::int64_t bandCount = 0;
};

// threads: 0 is one per core. Work smaller than minPerThread items per thread
// runs on fewer threads. Several bands per worker keep every thread busy to
// the end even when some rows cost more than others.
BandPlan PlanBands(std::int64_t count, int threads, std::int64_t minPerThread, int bandsPerWorker = 8) noexcept;

using BandFunction = void (*)(const void* context, std::int64_t first, std::int64_t last);

// Calls function(context, first, last) once for each band of the plan, on the
// calling thread and plan.workers - 1 others, and returns when all are done.
// If a thread cannot be started its bands run on the others.
void RunBands(const BandPlan& plan, BandFunction function, const void* context) noexcept;

template <typename Body>
void ForEachBand(const BandPlan& plan, const Body& body) noexcept {
  RunBands(
      plan,
      [](const void* context, std::int64_t first, std::int64_t last) {
        (*static_cast<const Body*>(context))(first, last);
      },
      &body);
}

template <typename Body>
void ForEachBand(std::int64_t count, int threads, std::int64_t minPerThread, const Body& body) noexcept {
  ForEachBand(PlanBands(count, threads, minPerThread), body);
}

}  // namespace engine
