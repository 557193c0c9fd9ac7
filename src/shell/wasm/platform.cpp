// The WebAssembly platform layer (WASI): the C library's heap in the module's linear memory,
// one thread and one process. The iconv inside is compiled into the module, so it needs no
// file descriptor to open a conversion.
#include "shell/platform.h"

#include <cstdlib>
#include <cstring>

namespace mirvane::platform {

void* HeapAllocate(std::size_t size) { return std::malloc(size); }

void* HeapResize(void* block, std::size_t size) { return std::realloc(block, size); }

void HeapRelease(void* block) { std::free(block); }

void ReleaseKeptBlock() {}  // HeapRelease keeps none

const void* FindByte(const void* bytes, std::size_t size, unsigned char byte) {
  return std::memchr(bytes, byte, size);
}

std::size_t StringLength(const char* text) { return std::strlen(text); }

// A module instance runs on one thread: no other thread is ever waited for.
void YieldToOtherThreads() {}

// An instance is never forked, so every fill is this process's own.
unsigned long ProcessId() { return 1; }

void AroundForks(void (*)(), void (*)()) {}

int IconvOpenRefusal(int errorNumber) { return errorNumber; }

}  // namespace mirvane::platform
