#include "shell/lifecycle.h"

#include <array>
#include <cstdio>

#include "shell/exports.h"
#include "shell/platform.h"

namespace mirvane {
namespace {

// Plain arrays and integers only: nothing here may have a destructor, since the unload
// routines must still find them at process detach.
std::array<UnloadRoutine, 4> unloadRoutines{};
std::size_t unloadRoutineCount = 0;
platform::ThreadId loadingThread = 0;
bool shutDownBegun = false;

void EmptyUnloadRoutines() { unloadRoutineCount = 0; }

}  // namespace

void LibraryStartUp() {
  // The constant pool is one object of the image, so its bounds are fixed at link time.
  platform::TakeProcessHeap();
  loadingThread = platform::CurrentThread();
  RegisterUnloadRoutine(ReleaseResults);
}

void LibraryShutDown() {
  // A detach on another thread may overlap a call still running on the loading thread;
  // leaving the two results to the end of the process is the lesser harm.
  if (shutDownBegun || platform::CurrentThread() != loadingThread) return;
  shutDownBegun = true;
  for (std::size_t i = 0; i < unloadRoutineCount; ++i) unloadRoutines[i]();
  EmptyUnloadRoutines();
}

void RegisterUnloadRoutine(UnloadRoutine routine) {
  for (std::size_t i = 0; i < unloadRoutineCount; ++i) {
    if (unloadRoutines[i] == routine) return;
  }
  if (unloadRoutineCount == unloadRoutines.size()) {
    ReportFatalError(0, "no room for another unload routine");
  }
  unloadRoutines[unloadRoutineCount++] = routine;
}

void ReportFatalError(std::int32_t number, const char* message) {
  // Composed on the stack: the heap may be what just failed.
  char report[512];
  int used = std::snprintf(report, sizeof report, "Mirvane met a fatal error.");
  if (number != 0) {
    used += std::snprintf(report + used, sizeof report - static_cast<std::size_t>(used),
                          "\nError number: %d", static_cast<int>(number));
  }
  if (message != nullptr && message[0] != '\0') {
    std::snprintf(report + used, sizeof report - static_cast<std::size_t>(used), "\n%s", message);
  }
  EmptyUnloadRoutines();
  platform::ShowReportAndEndProcess(report);
}

}  // namespace mirvane
