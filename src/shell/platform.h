// The few services the library takes from the operating system. Each platform has one
// implementation of this interface under src/shell/<platform>/; nothing else in the library
// talks to the operating system directly.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mirvane::platform {

using ThreadId = std::uintptr_t;

// Takes the host process's default heap as the library's heap.
void TakeProcessHeap();

// A block of at least `size` bytes of the process heap, its contents undefined; null when the
// heap refuses.
void* HeapAllocate(std::size_t size);

// Returns a block that HeapAllocate gave.
void HeapRelease(void* block);

ThreadId CurrentThread();

// Shows `report` to the user and ends the process with exit code -1, running no further code
// of the library or the host.
[[noreturn]] void ShowReportAndEndProcess(const char* report);

}  // namespace mirvane::platform
