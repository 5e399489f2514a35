// The one band splitter: work over [0, count) cut into bands run on a few
// threads. Each band does for its items exactly what one thread doing them
// all would do, so the result never depends on the split; a thread that
// cannot be started leaves its bands to the others.
#pragma once

#include <atomic>
#include <cstdint>

// The CPUs this process may run on (sched_getaffinity: taskset, cgroups'
// cpusets), from 1 to 64.
int AvailableCpuCount() noexcept;

// The threads a split on this thread uses: the count of the innermost
// ThreadCountScope, else AvailableCpuCount().
int DefaultThreadCount() noexcept;

// While it lives, the splits started on this thread, and those their bands
// start, use `threads` threads (0: the default). The module's threads= and
// the CLI's --threads set it around a whole call.
class ThreadCountScope {
 public:
  explicit ThreadCountScope(int threads) noexcept;
  ~ThreadCountScope();
  ThreadCountScope(const ThreadCountScope&) = delete;
  ThreadCountScope& operator=(const ThreadCountScope&) = delete;

 private:
  int previous_;
};

// While it lives, the work on this thread, and the bands it starts, is asked
// to stop once *flag is set: the bands not yet begun are skipped, and the
// loops that check StopRequested() end early. What was stopped is garbage,
// for the caller to throw away. The module sets one around each call, so
// that Ctrl-C stops it.
class StopScope {
 public:
  explicit StopScope(const std::atomic<bool>* flag) noexcept;
  ~StopScope();
  StopScope(const StopScope&) = delete;
  StopScope& operator=(const StopScope&) = delete;

 private:
  const std::atomic<bool>* previous_;
};

// Whether the work on this thread has been asked to stop.
bool StopRequested() noexcept;

// How [0, count) is cut: bands of bandSize items (the last may be shorter),
// handed out in turn to `workers` threads.
struct BandPlan {
  std::int64_t count = 0;
  int workers = 1;
  std::int64_t bandSize = 0;
  std::int64_t bandCount = 0;
};

// For per-pixel work. threads: 0 is DefaultThreadCount(). Work smaller than
// minPerThread items per thread runs on fewer threads. Several bands per
// worker keep every thread busy to the end even when some rows cost more
// than others.
BandPlan PlanBands(std::int64_t count, int threads, std::int64_t minPerThread, int bandsPerWorker = 8) noexcept;

// Below this many bytes a band costs more in starting a thread than it saves.
inline constexpr std::uint64_t kBytesPerBand = std::uint64_t{4} << 20;
// Memory-bound work gains nothing from more threads than this.
inline constexpr unsigned kMaxBands = 8;

// For a large read, decode or copy of memory, bound by memory and page
// faults, which one core cannot saturate: one band of at least kBytesPerBand
// per thread, bytes being the size of the whole work.
BandPlan PlanMemoryBands(std::uint64_t items, std::uint64_t bytes) noexcept;

using BandFunction = void (*)(const void* context, std::int64_t first, std::int64_t last);

// Calls function(context, first, last) once for each band of the plan, on the
// calling thread and plan.workers - 1 others, and returns when all are done.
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

// The plan cut into at least kStopBands bands (of the same workers) when the
// work may be asked to stop, so that it sees the request soon; else as it is.
// Only for work whose bands each do what one thread doing them all would do.
inline constexpr std::int64_t kStopBands = 256;
BandPlan StoppablePlan(BandPlan plan) noexcept;

template <typename Body>
void ForEachBand(std::int64_t count, int threads, std::int64_t minPerThread, const Body& body) noexcept {
  ForEachBand(StoppablePlan(PlanBands(count, threads, minPerThread)), body);
}

// Calls body(first, last) on consecutive bands that cover [0, items) of
// memory-bound work of bytes in all, and returns when every band is done.
template <typename Body>
void SplitOverThreads(std::uint64_t items, std::uint64_t bytes, const Body& body) noexcept {
  ForEachBand(StoppablePlan(PlanMemoryBands(items, bytes)), [&body](std::int64_t first, std::int64_t last) {
    body(static_cast<std::uint64_t>(first), static_cast<std::uint64_t>(last));
  });
}
