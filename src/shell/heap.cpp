#include "shell/heap.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>

#include "shell/constant_pool.h"
#include "shell/fatal_error.h"
#include "shell/platform.h"

namespace mirvane {
namespace {

// Atomic because the value operations may run on any thread; each costs one relaxed add per
// block.
std::atomic<std::int64_t> allocatedBlocks{0};
std::atomic<std::int64_t> releasedBlocks{0};

// The bytes to ask the heap for: a zero-byte request still gets a block of its own, as every
// value is one block. Sizes no block can have are refused before the heap sees them.
std::size_t HeapSize(std::int64_t size) {
  if (size < 0 || size > kMaxBlockSize) ReportOversizedBlock(size);
  return size == 0 ? 1 : static_cast<std::size_t>(size);
}

}  // namespace

void* AllocateBlock(std::int64_t size) {
  void* block = platform::HeapAllocate(HeapSize(size));
  if (block == nullptr) ReportRefusedAllocation(size);
  allocatedBlocks.fetch_add(1, std::memory_order_relaxed);
  return block;
}

void* ResizeBlock(void* block, std::int64_t size) {
  void* resized = platform::HeapResize(block, HeapSize(size));
  if (resized == nullptr) ReportRefusedAllocation(size);
  return resized;
}

void ReleaseBlock(const void* block) {
  if (block == nullptr || IsInConstantPool(block)) return;
  platform::HeapRelease(const_cast<void*>(block));
  releasedBlocks.fetch_add(1, std::memory_order_relaxed);
}

void ReportRefusedAllocation(std::int64_t size) {
  char message[64];
  std::snprintf(message, sizeof message, "Could not allocate %" PRId64 " bytes.", size);
  ReportFatalError(0, message);
}

void ReportOversizedBlock(std::int64_t size) {
  char message[128];
  std::snprintf(message, sizeof message,
                "No block of %" PRId64 " bytes can be made: a block holds 0 to %" PRId64 " bytes.",
                size, kMaxBlockSize);
  ReportFatalError(0, message);
}

std::int64_t LiveBlockCount() {
  return allocatedBlocks.load(std::memory_order_relaxed) -
         releasedBlocks.load(std::memory_order_relaxed);
}

std::int64_t AllocatedBlockCount() { return allocatedBlocks.load(std::memory_order_relaxed); }

}  // namespace mirvane
