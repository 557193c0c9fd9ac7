#include "process_posix.h"

#include <fcntl.h>
#include <mirvane/codec.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <new>

#include "fatal_report.h"

namespace mirvane::tool {
namespace {

// The signals whose default action ends a program, but for those a fault of the program raises,
// SIGKILL and SIGSTOP, which no handler sees, and SIGXFSZ, which the tool ignores.
constexpr int kCleanedUpSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGUSR1, SIGUSR2,
                                     SIGALRM, SIGPIPE, SIGXCPU, SIGVTALRM, SIGPROF};

// The new output file, for the handlers to remove; null while there is none.
const char* volatile gTemporary = nullptr;

// Which of standard input, output and error the tool was started without.
bool gStartedWithout[3] = {};

void RemoveTemporary() {
  if (const char* temporary = gTemporary) unlink(temporary);
}

void RemoveTemporaryAndReraise(int signal) {
  RemoveTemporary();
  // SA_RESETHAND has restored the default action, which the raised signal now takes.
  raise(signal);
}

void WriteToStandardError(const char* text, std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(STDERR_FILENO, text, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text += written;
    size -= static_cast<std::size_t>(written);
  }
}

// Ends the tool on a fatal condition: removes the new output file, reports, and exits with
// status 1.
void ReportFatalAndExit(const char* report) noexcept {
  const sigset_t set = CleanedUpSignals();
  sigprocmask(SIG_BLOCK, &set, nullptr);
  RemoveTemporary();
  char lines[1024];
  WriteToStandardError(lines, FatalReportLines(report, lines, sizeof lines));
  _exit(1);
}

void ReportNoMemoryAndExit() { ReportFatalAndExit("out of memory"); }

// Gives /dev/null to each of standard input, output and error that is closed, and remembers it.
void ReserveClosedStandardDescriptors() {
  for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF) continue;
    // open takes the lowest free number: this one, as those below it are open by now.
    gStartedWithout[descriptor] = open("/dev/null", O_RDWR) == descriptor;
  }
}

}  // namespace

sigset_t CleanedUpSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kCleanedUpSignals) sigaddset(&set, signal);
  return set;
}

void InstallCleanup() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction action = {};
  action.sa_handler = RemoveTemporaryAndReraise;
  action.sa_mask = CleanedUpSignals();
  action.sa_flags = SA_RESETHAND;
  for (const int signal : kCleanedUpSignals) {
    struct sigaction current = {};
    sigaction(signal, nullptr, &current);
    // A signal ignored from the start, as in a job started in the background, stays ignored.
    if (current.sa_handler != SIG_IGN) sigaction(signal, &action, nullptr);
  }
}

void SetTemporary(const char* name) { gTemporary = name; }

bool StartedWithout(int descriptor) { return gStartedWithout[descriptor]; }

void IgnoreCleanedUpSignals() {
  for (const int signal : kCleanedUpSignals) ::signal(signal, SIG_IGN);
}

void PrepareProcess() {
  ReserveClosedStandardDescriptors();
  signal(SIGXFSZ, SIG_IGN);
  SetFatalReport(ReportFatalAndExit);
  std::set_new_handler(ReportNoMemoryAndExit);
}

}  // namespace mirvane::tool
