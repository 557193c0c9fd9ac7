#include "process_windows.h"

#include <mirvane/codec.h>
#include <windows.h>

#include <new>

#include "fatal_report.h"

namespace mirvane::tool {
namespace {

// The new output file, for the control handler to remove; empty while there is none. Once the
// commit has put it in place the run has succeeded, and the handler ends nothing. The lock
// keeps the handler from running between a change of the files and of these.
std::wstring gTemporary;
bool gCommitted = false;
SRWLOCK gTemporaryLock = SRWLOCK_INIT;

BOOL WINAPI RemoveTemporaryOnControl(DWORD) {
  AcquireSRWLockExclusive(&gTemporaryLock);
  if (gCommitted) {
    ReleaseSRWLockExclusive(&gTemporaryLock);
    return TRUE;  // handled: the tool goes on to its end
  }
  if (!gTemporary.empty()) DeleteFileW(gTemporary.c_str());
  // The lock stays held: the next handler, the system's, ends the process, and until it does
  // the tool must not rename the file away or make another.
  return FALSE;
}

// Ends the tool on a fatal condition: removes the new output file, reports on standard error
// instead of in a message box, and exits with status 1. The lock is left alone: this thread
// may hold it, and the control handler, were it running, removes the file as well.
void ReportFatalAndExit(const char* report) noexcept {
  if (!gTemporary.empty()) DeleteFileW(gTemporary.c_str());
  char lines[1024];
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), lines,
            static_cast<DWORD>(FatalReportLines(report, lines, sizeof lines)), &written, nullptr);
  ExitProcess(1);
}

void ReportNoMemoryAndExit() { ReportFatalAndExit("out of memory"); }

}  // namespace

TemporaryHeld::TemporaryHeld() { AcquireSRWLockExclusive(&gTemporaryLock); }

TemporaryHeld::~TemporaryHeld() { ReleaseSRWLockExclusive(&gTemporaryLock); }

void InstallCleanup() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  SetConsoleCtrlHandler(RemoveTemporaryOnControl, TRUE);
}

void SetTemporary(const std::wstring& name) { gTemporary = name; }

void SetCommitted() {
  gCommitted = true;
  gTemporary.clear();
}

void PrepareProcess() {
  SetFatalReport(ReportFatalAndExit);
  std::set_new_handler(ReportNoMemoryAndExit);
}

}  // namespace mirvane::tool
