// The Windows platform layer: the process heap, Win32 thread ids and a message box.
#include "shell/platform.h"

#include <windows.h>

namespace mirvane::platform {
namespace {

HANDLE processHeap = nullptr;

}  // namespace

void TakeProcessHeap() { processHeap = GetProcessHeap(); }

void* HeapAllocate(std::size_t size) { return HeapAlloc(processHeap, 0, size); }

void HeapRelease(void* block) { HeapFree(processHeap, 0, block); }

ThreadId CurrentThread() { return GetCurrentThreadId(); }

void ShowReportAndEndProcess(const char* report) {
  // No owner window: the library cannot know the host's, and the box must not wait on it.
  MessageBoxA(nullptr, report, "Mirvane", MB_OK | MB_ICONERROR | MB_TASKMODAL);
  ExitProcess(static_cast<UINT>(-1));
}

}  // namespace mirvane::platform
