// The Linux platform layer: the C library's heap, POSIX thread ids, and standard error in place
// of a message box.
#include "shell/platform.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>

namespace mirvane::platform {

void TakeProcessHeap() {}  // malloc's heap needs no handle.

void* HeapAllocate(std::size_t size) { return std::malloc(size); }

void HeapRelease(void* block) { std::free(block); }

// pthread_self, not the kernel's thread id: a forked child's thread keeps its identity, so the
// child still releases its results when it ends.
ThreadId CurrentThread() { return static_cast<ThreadId>(pthread_self()); }

void ShowReportAndEndProcess(const char* report) {
  std::fprintf(stderr, "%s\n", report);
  std::fflush(stderr);
  // _Exit, not exit: the host's exit handlers and destructors may call back into a library
  // that has just failed.
  std::_Exit(-1);
}

}  // namespace mirvane::platform
