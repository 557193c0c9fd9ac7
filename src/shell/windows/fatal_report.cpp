// The fatal report on Windows: a message box, then the end of the process.
#include <windows.h>

#include "shell/platform.h"

namespace mirvane::platform {

void ShowReportAndEndProcess(const char* report) {
  // No owner window: the library cannot know the host's, and the box must not wait on it.
  if (report != nullptr)
    MessageBoxA(nullptr, report, "Mirvane", MB_OK | MB_ICONERROR | MB_TASKMODAL);
  ExitProcess(static_cast<UINT>(-1));
}

}  // namespace mirvane::platform
