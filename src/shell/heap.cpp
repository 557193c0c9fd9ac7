#include "shell/heap.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <limits>

#include "shell/constant_pool.h"
#include "shell/lifecycle.h"
#include "shell/platform.h"

namespace mirvane {
namespace {

// Atomic because the value operations may run on any thread; the counter costs one relaxed
// add per block.
std::atomic<std::int64_t> liveBlocks{0};

}  // namespace

void* AllocateBlock(std::int64_t size) {
  if (size < 0 || size > std::numeric_limits<std::int32_t>::max()) {
    ReportRefusedAllocation(size);
  }
  // A zero-byte request still gets a block of its own, as every value is one block.
  void* block = platform::HeapAllocate(size == 0 ? 1 : static_cast<std::size_t>(size));
  if (block == nullptr) ReportRefusedAllocation(size);
  liveBlocks.fetch_add(1, std::memory_order_relaxed);
  return block;
}

void ReleaseBlock(const void* block) {
  if (block == nullptr || IsInConstantPool(block)) return;
  platform::HeapRelease(const_cast<void*>(block));
  liveBlocks.fetch_sub(1, std::memory_order_relaxed);
}

void ReportRefusedAllocation(std::int64_t size) {
  char message[64];
  std::snprintf(message, sizeof message, "Could not allocate %" PRId64 " bytes.", size);
  ReportFatalError(0, message);
}

std::int64_t LiveBlockCount() { return liveBlocks.load(std::memory_order_relaxed); }

}  // namespace mirvane
