#include "shell/fatal_error.h"

#include <mirvane/codec.h>

#include <atomic>
#include <cstddef>
#include <cstdio>

#include "shell/platform.h"
#include "shell/unload_routines.h"

namespace mirvane {
namespace {

std::atomic<FatalReport> programReport{nullptr};

}  // namespace

void SetFatalReport(FatalReport report) noexcept { programReport.store(report); }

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
  // The end of the process may still unload the library (Windows sends the process-detach
  // notification). Emptied here, the list keeps a library that has failed from releasing
  // anything then, whatever the platform layer makes of that notification.
  EmptyUnloadRoutines();
  const FatalReport program = programReport.load();
  if (program != nullptr) program(report);
  platform::ShowReportAndEndProcess(program != nullptr ? nullptr : report);
}

}  // namespace mirvane
