// The maps an engine keeps for its next calls: Preview then Save, a batch of
// same-size pictures, or the thumbnail at every option change compute theirs
// once. A few are kept, bounded in number and bytes, the least recently used
// going first. Any thread may use it; a map in use stays alive while a newer
// one replaces it in the cache.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "base/split_over_threads.h"

namespace engine {

// Map: has std::size_t Bytes() const.
template <class Map>
class KeptMaps {
 public:
  KeptMaps(std::size_t maxMaps, std::size_t maxBytes) noexcept : maxMaps_(maxMaps), maxBytes_(maxBytes) {}

  // The kept map for which matches(map) holds, now the most recently used;
  // null when there is none.
  template <class Matches>
  std::shared_ptr<const Map> Find(const Matches& matches) noexcept {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t k = 0; k < maps_.size(); ++k) {
      if (matches(*maps_[k])) {
        std::shared_ptr<const Map> found = maps_[k];
        maps_.erase(maps_.begin() + static_cast<std::ptrdiff_t>(k));
        maps_.push_back(found);
        return found;
      }
    }
    return nullptr;
  }

  // Keeps a newly made map in place of one for which same(kept, map) holds,
  // dropping the least recently used beyond the bounds. A map larger than
  // the byte bound alone is not kept.
  template <class Same>
  void Insert(std::shared_ptr<const Map> map, const Same& same) noexcept {
    if (StopRequested()) return;  // a map whose making was stopped is unfinished
    const std::lock_guard<std::mutex> lock(mutex_);
    ++made_;
    try {
      std::size_t bytes = map->Bytes();
      if (bytes > maxBytes_) return;
      for (auto it = maps_.begin(); it != maps_.end();) {
        if (same(**it, *map)) {
          it = maps_.erase(it);  // made meanwhile by another call
        } else {
          bytes += (*it)->Bytes();
          ++it;
        }
      }
      while (!maps_.empty() && (maps_.size() >= maxMaps_ || bytes > maxBytes_)) {
        bytes -= maps_.front()->Bytes();
        maps_.erase(maps_.begin());
      }
      maps_.push_back(std::move(map));
    } catch (...) {
      // Not kept: the next call makes it again.
    }
  }

  void Clear() noexcept {
    const std::lock_guard<std::mutex> lock(mutex_);
    maps_.clear();
    made_ = 0;
  }

  std::size_t Kept() noexcept {
    const std::lock_guard<std::mutex> lock(mutex_);
    return maps_.size();
  }
  // Maps made since the last Clear, kept or not.
  std::size_t Made() noexcept {
    const std::lock_guard<std::mutex> lock(mutex_);
    return made_;
  }

 private:
  const std::size_t maxMaps_;
  const std::size_t maxBytes_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<const Map>> maps_;  // most recently used last
  std::size_t made_ = 0;
};

}  // namespace engine
