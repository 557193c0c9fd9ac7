// The Linux platform layer: the C library's heap and POSIX thread ids.
#include "shell/platform.h"

#include <pthread.h>

#include <cstdlib>

namespace mirvane::platform {

void* HeapAllocate(std::size_t size) { return std::malloc(size); }

void* HeapResize(void* block, std::size_t size) { return std::realloc(block, size); }

void HeapRelease(void* block) { std::free(block); }

// pthread_self, not the kernel's thread id: a forked child's thread keeps its identity, so the
// child still releases its results when it ends.
ThreadId CurrentThread() { return static_cast<ThreadId>(pthread_self()); }

}  // namespace mirvane::platform
