// The Windows platform layer: the process heap and the scheduler.
#include "shell/platform.h"

#include <windows.h>

#include <atomic>

namespace mirvane::platform {
namespace {

// The process heap is asked for at each use rather than kept: a program that links the C++
// core without loading the DLL never runs the library's start-up.
HANDLE Heap() { return GetProcessHeap(); }

// The process heap gives a large block pages of its own from the system and hands them back
// when the block is freed, so that every large result of a host's calls would pay a page
// fault for each of its pages. The last large block released is kept instead, for the next
// large block asked for: a host calling with the same large texts over and over writes each
// result into pages the one before last already had. One block at most, of any size.
constexpr std::size_t kKeptBlockSize = 1 << 20;
std::atomic<void*> keptBlock{nullptr};

// The kept block made `size` bytes where it stands, or null when there is none or it cannot
// be; a block that cannot is freed.
void* TakeKeptBlock(std::size_t size) {
  void* kept = keptBlock.exchange(nullptr, std::memory_order_acquire);
  if (kept == nullptr) return nullptr;
  if (void* resized = HeapReAlloc(Heap(), HEAP_REALLOC_IN_PLACE_ONLY, kept, size)) return resized;
  HeapFree(Heap(), 0, kept);
  return nullptr;
}

}  // namespace

void* HeapAllocate(std::size_t size) {
  if (size >= kKeptBlockSize) {
    if (void* kept = TakeKeptBlock(size)) return kept;
  }
  return HeapAlloc(Heap(), 0, size);
}

void* HeapResize(void* block, std::size_t size) { return HeapReAlloc(Heap(), 0, block, size); }

void HeapRelease(void* block) {
  if (HeapSize(Heap(), 0, block) >= kKeptBlockSize) {
    block = keptBlock.exchange(block, std::memory_order_acq_rel);
    if (block == nullptr) return;
  }
  HeapFree(Heap(), 0, block);
}

void ReleaseKeptBlock() {
  if (void* kept = keptBlock.exchange(nullptr, std::memory_order_acquire))
    HeapFree(Heap(), 0, kept);
}

// KERNEL32's own call, where the C++ library's would bring in a threads library.
void YieldToOtherThreads() { SwitchToThread(); }

unsigned long ProcessId() { return GetCurrentProcessId(); }

// GNU libiconv, built into the DLL, needs no descriptors and names its own refusals.
int IconvOpenRefusal(int errorNumber) { return errorNumber; }

}  // namespace mirvane::platform
