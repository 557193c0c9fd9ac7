#include "shell/lifecycle.h"

#include "shell/exports.h"
#include "shell/platform.h"
#include "shell/unload_routines.h"

namespace mirvane {
namespace {

// Plain values only: nothing here may have a destructor, since the shutdown runs at process
// detach.
platform::ThreadId loadingThread = 0;
bool shutDownBegun = false;

}  // namespace

void LibraryStartUp() {
  // The process heap is the platform layer's to find, and the constant pool is one object of
  // the image, so its bounds are fixed at link time.
  loadingThread = platform::CurrentThread();
  RegisterUnloadRoutine(ReleaseResults);
}

void LibraryShutDown() {
  // A detach on another thread may overlap a call still running on the loading thread;
  // leaving the two results to the end of the process is the lesser harm.
  if (shutDownBegun || platform::CurrentThread() != loadingThread) return;
  shutDownBegun = true;
  RunUnloadRoutines();
}

}  // namespace mirvane
