// Loading and unloading the shared library on Linux. The dynamic loader runs these where a
// Windows host would send the process-attach and process-detach notifications: the destructor
// runs at dlclose, on whichever thread calls it, and at exit, where the other threads still run
// and the heap is sound, so both release everything. No static object of the library has a
// destructor, so LibraryShutDown always runs before anything of the library is torn down.
#include "shell/lifecycle.h"

namespace {

__attribute__((constructor)) void AttachToProcess() { mirvane::LibraryStartUp(); }

__attribute__((destructor)) void DetachFromProcess() { mirvane::LibraryShutDown(); }

}  // namespace
