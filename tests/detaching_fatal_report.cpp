// The unit tests' stand-in for the platform's fatal report: the report goes to standard error,
// and the end of the process then unloads the library as Windows' ExitProcess does, sending the
// process-detach notification, before the process ends with exit code -1. On Linux the real
// report ends the process without that, so only this stand-in lets a test see a routine that
// a fatal error left in the unload list.
#include <cstdio>
#include <cstdlib>

#include "shell/lifecycle.h"
#include "shell/platform.h"

namespace mirvane::platform {

void ShowReportAndEndProcess(const char* report) {
  if (report != nullptr) {
    std::fprintf(stderr, "%s\n", report);
    std::fflush(stderr);
  }
  LibraryShutDown();
  std::_Exit(-1);
}

}  // namespace mirvane::platform
