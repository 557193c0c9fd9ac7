// The WebAssembly platform layer (WASI): the C library's heap in the module's linear memory,
// one thread and one process. The iconv inside is compiled into the module, so it needs no
// file descriptor to open a conversion.
#include "shell/platform.h"

#include <cstdlib>

namespace mirvane::platform {

void* HeapAllocate(std::size_t size) { return std::malloc(size); }

void* HeapResize(void* block, std::size_t size) { return std::realloc(block, size); }

void HeapRelease(void* block) { std::free(block); }

// A module instance runs on one thread: no other thread is ever waited for.
void YieldToOtherThreads() {}

// An instance is never forked, so every fill is this process's own.
unsigned long ProcessId() { return 1; }

int IconvOpenRefusal(int errorNumber) { return errorNumber; }

}  // namespace mirvane::platform
