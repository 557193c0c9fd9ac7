// Which way a stream's pieces go, handed over to the workers or converted by the reading
// thread: the way timed faster, kept the longer the more often it wins, and left as soon as the
// other way wins.
#include "hand_over.h"

#include <gtest/gtest.h>

#include <string>

namespace mirvane::testing {
namespace {

using namespace std::chrono_literals;
using tool::HandOverChoice;

// The ways `pieces` pieces of a mebibyte go, "P" handed over and "H" converted here, when a
// piece takes `handedOver` one way and `here` the other.
std::string Ways(HandOverChoice& choice, int pieces, HandOverChoice::Duration handedOver,
                 HandOverChoice::Duration here) {
  std::string ways;
  for (int k = 0; k < pieces; ++k) {
    const bool over = choice.HandsOver();
    ways += over ? 'P' : 'H';
    choice.Took(1 << 20, over ? handedOver : here);
  }
  return ways;
}

TEST(HandOverChoice, KeepsTheFasterWayLongerEachTime) {
  HandOverChoice choice({2, 8});
  // Two pieces timed each way, the winner kept 2, 4, 8 and 8 pieces more before it is timed.
  EXPECT_EQ(Ways(choice, 42, 2ms, 1ms),
            "PPHH"
            "HHHHPP"
            "HHHHHHPP"
            "HHHHHHHHHHPP"
            "HHHHHHHHHHPP");
  // Then handing over wins its trial, and is kept, 2 and 4 pieces before it is timed.
  EXPECT_EQ(Ways(choice, 26, 1ms, 2ms),
            "HHHHHHHHHHPP"
            "PPPPHH"
            "PPPPPPHH");
}

TEST(HandOverChoice, HandsOverAtTheStartOfEachStream) {
  HandOverChoice choice({2, 8});
  EXPECT_EQ(Ways(choice, 8, 1ms, 1ms), "PPHHPPPP");  // a tie keeps the way kept
  EXPECT_EQ(Ways(choice, 4, 2ms, 1ms), "PPHH");
  choice.Restart();
  EXPECT_EQ(Ways(choice, 4, 2ms, 1ms), "PPHH");
}

}  // namespace
}  // namespace mirvane::testing
