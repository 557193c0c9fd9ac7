#include "shell/lifecycle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "shell/fatal_error.h"
#include "shell/unload_routines.h"
#include "support.h"

namespace mirvane {
namespace {

std::string ran;
template <char Name>
void Record() {
  ran += Name;
}
void SayUnloadRan() { std::fputs("unload routine ran\n", stderr); }

// Each case runs in a child process, since shutting the library down is final.
TEST(LifecycleDeathTest, EveryRoutineRunsOnceInTheOrderOfRegistration) {
  EXPECT_EXIT(
      {
        // More than any fixed room a list might start with.
        for (UnloadRoutine routine :
             {Record<'a'>, Record<'b'>, Record<'a'>, Record<'c'>, Record<'d'>, Record<'e'>,
              Record<'f'>, Record<'g'>, Record<'h'>, Record<'i'>, Record<'b'>}) {
          RegisterUnloadRoutine(routine);
        }
        LibraryShutDown();
        LibraryShutDown();  // a second detach runs nothing again
        std::_Exit(ran == "abcdefghi" ? 3 : 4);
      },
      ::testing::ExitedWithCode(3), "");
}

// The unit tests' main thread started the library; a host may unload it from any other.
TEST(LifecycleDeathTest, AShutDownOnAnotherThreadRunsTheRoutinesOnce) {
  EXPECT_EXIT(
      {
        RegisterUnloadRoutine(Record<'a'>);
        std::thread(LibraryShutDown).join();
        const std::string ranThere = ran;
        LibraryShutDown();
        std::_Exit(ranThere == "a" && ran == "a" ? 3 : 4);
      },
      ::testing::ExitedWithCode(3), "");
}

// The unit tests' fatal report unloads the library as the process ends, as Windows does: a
// routine a fatal error left listed would run there and be seen.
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
