// Splitting a large read, decode or copy of memory over a few threads: such
// work is bound by memory and page faults, which one core cannot saturate. Each band does for its
// items exactly what one thread doing them all would do, so the result does
// not depend on the split; a thread that cannot be started leaves its band to
// the calling thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <thread>

// Below this many bytes a band costs more in starting a thread than it saves.
inline constexpr std::uint64_t kBytesPerBand = std::uint64_t{4} << 20;
// The work is bound by memory: more threads than this gain nothing.
inline constexpr unsigned kMaxBands = 8;

// Calls body(first, last) on consecutive bands that cover [0, items), bytes
// being the size of the whole work, and returns when every band is done.
template <typename Body>
void SplitOverThreads(std::uint64_t items, std::uint64_t bytes, const Body& body) noexcept {
  if (items == 0) return;
  const std::uint64_t cores = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxBands);
  const std::uint64_t bands = std::clamp<std::uint64_t>(bytes / kBytesPerBand, 1, std::min(cores, items));
  const std::uint64_t size = (items + bands - 1) / bands;
  std::thread pool[kMaxBands];
  for (std::uint64_t k = 1; k < bands; ++k) {
    const std::uint64_t first = k * size, last = std::min(items, first + size);
    if (first >= last) break;
    try {
      pool[k] = std::thread([&body, first, last] { body(first, last); });
    } catch (...) {
      body(first, last);
    }
  }
  body(0, std::min(items, size));
  for (std::thread& t : pool) {
    if (t.joinable()) t.join();
  }
}
