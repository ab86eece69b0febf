#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <unordered_set>

namespace cimport {

// A set of 64-bit keys that stays near 8 bytes a key however many it holds: a sorted deque (which grows
// without copying itself) and a small hash set of recent keys, merged into it as the set fills.
class KeySet {
 public:
  // Adds `key`; false when it was there already.
  bool Insert(std::uint64_t key) {
    if (std::binary_search(sorted_.begin(), sorted_.end(), key)) return false;
    if (!recent_.insert(key).second) return false;
    if (recent_.size() >= kRecentLimit) Merge();
    return true;
  }
  void Erase(std::uint64_t key) {
    if (recent_.erase(key) > 0) return;
    auto at = std::lower_bound(sorted_.begin(), sorted_.end(), key);
    if (at != sorted_.end() && *at == key) sorted_.erase(at);
  }

 private:
  static constexpr std::size_t kRecentLimit = 1 << 16;

  void Merge() {
    const auto old_size = static_cast<std::ptrdiff_t>(sorted_.size());
    sorted_.insert(sorted_.end(), recent_.begin(), recent_.end());
    recent_.clear();
    std::sort(sorted_.begin() + old_size, sorted_.end());
    std::inplace_merge(sorted_.begin(), sorted_.begin() + old_size, sorted_.end());
  }

  std::deque<std::uint64_t> sorted_;
  std::unordered_set<std::uint64_t> recent_;
};

}  // namespace cimport
