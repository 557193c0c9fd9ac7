// The fatal report on Linux: standard error in place of a message box.
#include <cstdio>
#include <cstdlib>

#include "shell/platform.h"

namespace mirvane::platform {

void ShowReportAndEndProcess(const char* report) {
  if (report != nullptr) {
    std::fprintf(stderr, "%s\n", report);
    std::fflush(stderr);
  }
  // _Exit, not exit: the host's exit handlers and destructors may call back into a library
  // that has just failed.
  std::_Exit(-1);
}

}  // namespace mirvane::platform
