// The one large block a platform's heap layer keeps after it is released, for the next large
// block asked for: a host converting large texts again and again then writes each result into
// pages the one before last already had, instead of fresh pages the system must fault in and
// zero one by one. Any thread may keep or take it.
#pragma once

#include <atomic>

namespace mirvane::platform {

class KeptBlock {
 public:
  // The kept block, now the caller's, or null when there is none.
  void* Take() noexcept { return block_.exchange(nullptr, std::memory_order_acquire); }

  // Keeps `block` in place of the block kept before, which it gives back (or null) to be freed.
  void* Keep(void* block) noexcept { return block_.exchange(block, std::memory_order_acq_rel); }

 private:
  std::atomic<void*> block_{nullptr};
};

}  // namespace mirvane::platform
