/*
 * Cuts a range into bands and runs them on the calling thread and its helpers. A planner fixes the
 * workers and band size, StoppablePlan may cut finer, and RunBands hands the bands out by an
 * atomic counter. The thread count and stop flag are thread-local; each scope saves the old value
 * and puts it back, so scopes must end in reverse order on the thread that made them.
 */
#include "base/split_over_threads.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

// The count a ThreadCountScope set on this thread; 0: none.
thread_local int tThreadCount = 0;
// The flag of the innermost StopScope on this thread; null: none.
thread_local const std::atomic<bool>* tStop = nullptr;

}  // namespace

int AvailableCpuCount() noexcept {
  cpu_set_t set;
  CPU_ZERO(&set);
  int n = 0;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) n = CPU_COUNT(&set);
  // The affinity call can fail, and hardware_concurrency may answer 0; the clamp then still gives
  // 1.
  if (n <= 0) n = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(n, 1, 64);
}

int DefaultThreadCount() noexcept { return tThreadCount > 0 ? tThreadCount : AvailableCpuCount(); }

ThreadCountScope::ThreadCountScope(int threads) noexcept : previous_(tThreadCount) {
  // A scope of 0 inside another hides the outer count and brings back the default.
  tThreadCount = threads > 0 ? threads : 0;
}

ThreadCountScope::~ThreadCountScope() { tThreadCount = previous_; }

StopScope::StopScope(const std::atomic<bool>* flag) noexcept : previous_(tStop) { tStop = flag; }

StopScope::~StopScope() { tStop = previous_; }

bool StopRequested() noexcept { return tStop && tStop->load(std::memory_order_relaxed); }

BandPlan StoppablePlan(BandPlan plan) noexcept {
  if (!tStop || plan.count <= 0 || plan.bandCount >= kStopBands) return plan;
  // Rounding the size up can leave fewer than 256 bands: 1000 items in bands of 125 become 250
  // bands of 4.
  plan.bandSize = std::max<std::int64_t>(1, std::min(plan.bandSize, (plan.count + kStopBands - 1) / kStopBands));
  plan.bandCount = (plan.count + plan.bandSize - 1) / plan.bandSize;
  return plan;
}

BandPlan PlanBands(std::int64_t count, int threads, std::int64_t minPerThread, int bandsPerWorker) noexcept {
  BandPlan plan;
  plan.count = std::max<std::int64_t>(count, 0);
  if (plan.count == 0) return plan;
  if (threads <= 0) threads = DefaultThreadCount();
  // With 1000 items, 8 threads and at least 300 items each, 3 workers are useful; 8 bands apiece
  // make 24 bands of 42, the last shorter.
  const std::int64_t useful = std::max<std::int64_t>(plan.count / std::max<std::int64_t>(minPerThread, 1), 1);
  plan.workers = static_cast<int>(std::min<std::int64_t>(threads, useful));
  const std::int64_t bands = plan.workers == 1 ? 1 : std::int64_t{plan.workers} * std::max(bandsPerWorker, 1);
  plan.bandSize = std::max<std::int64_t>((plan.count + bands - 1) / bands, 1);
  plan.bandCount = (plan.count + plan.bandSize - 1) / plan.bandSize;
  return plan;
}

BandPlan PlanMemoryBands(std::uint64_t items, std::uint64_t bytes) noexcept {
  BandPlan plan;
  if (items == 0) return plan;
  const std::uint64_t cores = std::clamp(static_cast<unsigned>(DefaultThreadCount()), 1u, kMaxBands);
  // 10 MiB gives 2 bands; under 8 MiB all stays on the calling thread.
  const std::uint64_t bands = std::clamp<std::uint64_t>(bytes / kBytesPerBand, 1, std::min(cores, items));
  plan.count = static_cast<std::int64_t>(items);
  plan.workers = static_cast<int>(bands);
  plan.bandSize = static_cast<std::int64_t>((items + bands - 1) / bands);
  plan.bandCount = (plan.count + plan.bandSize - 1) / plan.bandSize;
  return plan;
}

void RunBands(const BandPlan& plan, BandFunction function, const void* context) noexcept {
  if (plan.count <= 0) return;
  if (plan.workers <= 1 || plan.bandCount <= 1) {
    for (std::int64_t first = 0; first < plan.count && !StopRequested(); first += plan.bandSize) {
      function(context, first, std::min(first + plan.bandSize, plan.count));
    }
    return;
  }
  std::atomic<std::int64_t> next{0};
  const int count = tThreadCount;
  const std::atomic<bool>* stop = tStop;
  auto work = [&]() noexcept {
    tThreadCount = count;  // a split inside a band keeps the caller's count and stop
    tStop = stop;
    for (;;) {
      if (StopRequested()) return;
      // Relaxed order is enough: the counter only gives each band to one thread, and the joins
      // make the results visible to the caller.
      const std::int64_t band = next.fetch_add(1, std::memory_order_relaxed);
      if (band >= plan.bandCount) return;
      const std::int64_t first = band * plan.bandSize;
      function(context, first, std::min(first + plan.bandSize, plan.count));
    }
  };
  std::vector<std::thread> pool;
  try {
    pool.reserve(static_cast<std::size_t>(plan.workers - 1));
    for (int k = 1; k < plan.workers; ++k) pool.emplace_back(work);
  } catch (...) {
    // Fewer threads: the bands are shared among those that did start.
  }
  work();
  // The helpers use next and the plan by reference, so they must end before this frame does.
  for (std::thread& t : pool) t.join();
}
