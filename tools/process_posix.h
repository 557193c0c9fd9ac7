// The POSIX tool's process: what it was started without, and the removal of the new output
// file when a signal or a fatal condition, such as memory running out, ends the tool before the
// file is in place.
#pragma once

#include <signal.h>

namespace mirvane::tool {

// Sets the process up, before the tool runs: /dev/null for each of standard input, output and
// error it was started without, so that no file the tool opens takes its number; SIGXFSZ
// ignored, so that a write past the limit on a file's size fails as any other; the fatal
// report and the handler of memory running out, which end the tool as its other errors do.
void PrepareProcess();

// Whether the tool was started without the standard descriptor (0, 1 or 2).
bool StartedWithout(int descriptor);

// Installs, once, the handlers of the signals that end a program from outside, which remove
// the new output file before the signal takes its course.
void InstallCleanup();

// Makes `name` (null: none) the new output file that a handler removes.
void SetTemporary(const char* name);

// Once the commit's rename has put the new file in place, the run has succeeded: a handled
// signal, pending or to come, must not end it as a failure.
void IgnoreCleanedUpSignals();

// The signals the handlers take.
sigset_t CleanedUpSignals();

// Keeps the handled signals from arriving between a change of the files and of the name
// given to SetTemporary.
class SignalsHeld {
 public:
  SignalsHeld() {
    const sigset_t set = CleanedUpSignals();
    sigprocmask(SIG_BLOCK, &set, &previous_);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace mirvane::tool
