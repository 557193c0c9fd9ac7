#include "shell/lifecycle.h"

#include "shell/exports.h"
#include "shell/unload_routines.h"

namespace mirvane {
namespace {

// A plain value: nothing here may have a destructor, since the shutdown runs as the library is
// unloaded.
bool shutDownBegun = false;

}  // namespace

void LibraryStartUp() {
  // The process heap is the platform layer's to find, and the constant pool is one object of
  // the image, so its bounds are fixed at link time.
  RegisterUnloadRoutine(ReleaseResults);
}

void LibraryShutDown() {
  // Calls never overlap the unload (the host's duty), so the thread it comes on does not
  // matter: a host that loads on one thread and unloads on another gets everything back.
  if (shutDownBegun) return;
  shutDownBegun = true;
  RunUnloadRoutines();
}

}  // namespace mirvane
