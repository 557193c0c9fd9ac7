#include "shell/lifecycle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "support.h"

namespace mirvane {
namespace {

int runs = 0;
void CountRun() { ++runs; }
void SayUnloadRan() { std::fputs("unload routine ran\n", stderr); }

// Each case runs in a child process, since shutting the library down is final.
TEST(LifecycleDeathTest, ADuplicateRegistrationRunsOnceAtShutdown) {
  EXPECT_EXIT(
      {
        RegisterUnloadRoutine(CountRun);
        RegisterUnloadRoutine(CountRun);
        LibraryShutDown();
        LibraryShutDown();  // a second detach runs nothing again
        std::_Exit(runs);
      },
      ::testing::ExitedWithCode(1), "");
}

TEST(LifecycleDeathTest, NoUnloadRoutineRunsAfterAFatalError) {
  EXPECT_EXIT(
      {
        RegisterUnloadRoutine(SayUnloadRan);
        ReportFatalError(0, "");
      },
      ::testing::ExitedWithCode(testing::kFatalExitCode), "^Mirvane met a fatal error.\n$");
}

TEST(LifecycleDeathTest, TheReportCarriesTheNumberAndTheMessage) {
  EXPECT_EXIT(ReportFatalError(5, "Disk on fire."),
              ::testing::ExitedWithCode(testing::kFatalExitCode),
              "^Mirvane met a fatal error.\nError number: 5\nDisk on fire.\n$");
}

}  // namespace
}  // namespace mirvane
