// Which way a stream's pieces go, handed over to the workers or converted by the reading
// thread: converted there while their conversion takes no longer than their reading, else
// handed over, the longer between trials the more often a trial fails.
#include "hand_over.h"

#include <gtest/gtest.h>

#include <string>

namespace mirvane::testing {
namespace {

using namespace std::chrono_literals;
using tool::HandOverChoice;

// The ways `pieces` pieces go, "P" handed over and "H" converted here, when a piece takes
// `reading` to read and `converting` to convert.
std::string Ways(HandOverChoice& choice, int pieces, HandOverChoice::Duration reading,
                 HandOverChoice::Duration converting) {
  std::string ways;
  for (int k = 0; k < pieces; ++k) {
    if (choice.HandsOver()) {
      ways += 'P';
      choice.HandedOver();
    } else {
      ways += 'H';
      choice.ConvertedHere(reading, converting);
    }
  }
  return ways;
}

TEST(HandOverChoice, HandsOverWhileConvertingTakesLonger) {
  HandOverChoice choice({2, 2, 8});
  // Two pieces tell; between trials 2, 4, 8 and 8 pieces are handed over.
  EXPECT_EQ(Ways(choice, 30, 1ms, 3ms),
            "HH"
            "PPHH"
            "PPPPHH"
            "PPPPPPPPHH"
            "PPPPPPPP");
  // A trial on text that converts faster than it reads goes on converting here.
  EXPECT_EQ(Ways(choice, 8, 3ms, 1ms), "HHHHHHHH");
  // Until the text changes again, and the fewest pieces are handed over.
  EXPECT_EQ(Ways(choice, 10, 1ms, 3ms),
            "HH"
            "PPHH"
            "PPPP");
}

TEST(HandOverChoice, TellsByTheTimeOfAllThePiecesThatTell) {
  HandOverChoice choice({2, 2, 8});
  std::string ways = Ways(choice, 1, 1ms, 4ms);
  ways += Ways(choice, 3, 4ms, 1ms);  // 5 ms of each
  EXPECT_EQ(ways, "HHHH");
  ways = Ways(choice, 1, 1ms, 4ms);
  ways += Ways(choice, 3, 3ms, 1ms);  // 4 ms of reading, 5 of converting
  EXPECT_EQ(ways, "HHPP");
}

TEST(HandOverChoice, StartsEachStreamWithATrial) {
  HandOverChoice choice({2, 2, 8});
  EXPECT_EQ(Ways(choice, 3, 1ms, 3ms), "HHP");
  choice.Restart();
  EXPECT_EQ(Ways(choice, 3, 1ms, 3ms), "HHP");
}

}  // namespace
}  // namespace mirvane::testing
