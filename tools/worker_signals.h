// Signals meant for the process go to the thread that runs the tool, never to a worker: that
// thread holds them back while it changes the files (process_posix.h), which a worker taking
// one instead would not. On Windows a console event runs a handler of its own, and workers
// need nothing.
#pragma once

#ifndef _WIN32
#include <pthread.h>
#include <signal.h>
#endif

namespace mirvane::tool {

// While it lives, the threads the calling thread starts begin with every signal blocked but
// those a fault of the program raises, and keep them blocked for their whole life.
class WorkersWithoutSignals {
 public:
  WorkersWithoutSignals(const WorkersWithoutSignals&) = delete;
  WorkersWithoutSignals& operator=(const WorkersWithoutSignals&) = delete;
#ifdef _WIN32
  WorkersWithoutSignals() {}
#else
  WorkersWithoutSignals() {
    sigset_t set;
    sigfillset(&set);
    for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) {
      sigdelset(&set, fault);
    }
    pthread_sigmask(SIG_BLOCK, &set, &previous_);
  }
  ~WorkersWithoutSignals() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

 private:
  sigset_t previous_;
#endif
};

}  // namespace mirvane::tool
