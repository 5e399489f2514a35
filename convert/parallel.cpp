#include "convert/parallel.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace engine {

int DefaultThreadCount() noexcept {
  const unsigned n = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(n, 1u, 64u));
}

void RunBands(std::int64_t count, int threads, std::int64_t minPerThread, BandFunction function,
              const void* context) noexcept {
  if (count <= 0) return;
  if (threads <= 0) threads = DefaultThreadCount();
  minPerThread = std::max<std::int64_t>(minPerThread, 1);
  const std::int64_t useful = std::max<std::int64_t>(count / minPerThread, 1);
  const int workers = static_cast<int>(std::min<std::int64_t>(threads, useful));
  if (workers <= 1) {
    function(context, 0, count);
    return;
  }
  // Small bands handed out in turn keep every thread busy to the end even
  // when some rows cost more than others.
  const std::int64_t band = std::max<std::int64_t>(count / (std::int64_t{workers} * 8), 1);
  std::atomic<std::int64_t> next{0};
  auto work = [&]() noexcept {
    for (;;) {
      const std::int64_t first = next.fetch_add(band, std::memory_order_relaxed);
      if (first >= count) return;
      function(context, first, std::min(first + band, count));
    }
  };
  std::vector<std::thread> pool;
  try {
    pool.reserve(static_cast<std::size_t>(workers - 1));
    for (int k = 1; k < workers; ++k) pool.emplace_back(work);
  } catch (...) {
    // Fewer threads: the bands are shared among those that did start.
  }
  work();
  for (std::thread& t : pool) t.join();
}

}  // namespace engine
