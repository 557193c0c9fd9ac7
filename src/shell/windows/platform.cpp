// The Windows platform layer: the process heap and the scheduler.
#include "shell/platform.h"

#include <windows.h>

namespace mirvane::platform {

// The process heap is asked for at each use rather than kept: a program that links the C++
// core without loading the DLL never runs the library's start-up.
void* HeapAllocate(std::size_t size) { return HeapAlloc(GetProcessHeap(), 0, size); }

void* HeapResize(void* block, std::size_t size) {
  return HeapReAlloc(GetProcessHeap(), 0, block, size);
}

void HeapRelease(void* block) { HeapFree(GetProcessHeap(), 0, block); }

// KERNEL32's own call, where the C++ library's would bring in a threads library.
void YieldToOtherThreads() { SwitchToThread(); }

unsigned long ProcessId() { return GetCurrentProcessId(); }

void AroundForks(void (*)(), void (*)()) {}  // Windows makes no process by copying another

// GNU libiconv, built into the DLL, needs no descriptors and names its own refusals.
int IconvOpenRefusal(int errorNumber) { return errorNumber; }

}  // namespace mirvane::platform
