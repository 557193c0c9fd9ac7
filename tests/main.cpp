// The library's unit tests run as a host that has just loaded it: the library is started
// before the first test and shut down when the process ends, as the operating system would.
#include <gtest/gtest.h>

#include <cstdlib>

#include "shell/lifecycle.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  mirvane::LibraryStartUp();
  std::atexit(mirvane::LibraryShutDown);
  return RUN_ALL_TESTS();
}
