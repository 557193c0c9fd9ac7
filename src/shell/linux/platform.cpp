// The Linux platform layer: the C library's heap and scheduler.
#include "shell/platform.h"

#include <sched.h>

#include <cstdlib>

namespace mirvane::platform {

void* HeapAllocate(std::size_t size) { return std::malloc(size); }

void* HeapResize(void* block, std::size_t size) { return std::realloc(block, size); }

void HeapRelease(void* block) { std::free(block); }

void YieldToOtherThreads() { sched_yield(); }

}  // namespace mirvane::platform
