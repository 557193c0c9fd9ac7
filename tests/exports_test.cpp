// Ownership of the two results, counted in blocks of the library's heap.
#include <gtest/gtest.h>

#include <string>

#include "mirvane.h"
#include "shell/heap.h"

namespace mirvane {
namespace {

// Checks that each exported function keeps its latest result alive until its own next call, by
// counting live blocks and reading earlier pointers after further calls.
const char16_t kEuroAndA[] =
    u"\u20AC"
    u"A";

TEST(ExportsTest, ExactlyTheLatestResultOfEachFunctionStaysLive) {
  const char* inputs[] = {"abc", "\\u4E2D", "", nullptr, "\\uD83D\\uDE00", "\x80"};
  for (int round = 0; round < 20; ++round) {
    Usc2ToUtf8(inputs[round % 6]);
    // The size is in bytes: 0, 2 and 4 pass nothing, the euro sign, then both units.
    Utf16ToUsc2(kEuroAndA, 2 * (round % 3));
    const int encoderBlocks = round % 3 == 0 ? 0 : 1;  // no input gives the constant empty text
    EXPECT_EQ(LiveBlockCount(), 1 + encoderBlocks) << "round " << round;
  }
}

TEST(ExportsTest, AZeroUnitFirstStillGivesAResultBlock) {
  Usc2ToUtf8("x");
  const char16_t zeroFirst[] = u"\0A";
  // Reads as empty, yet its block counts beside the decoder's.
  EXPECT_STREQ(Utf16ToUsc2(zeroFirst, 4), "");
  EXPECT_EQ(LiveBlockCount(), 2);
  Utf16ToUsc2(nullptr, 0);
  Utf16ToUsc2(nullptr, 0);  // replacing the constant empty text releases nothing
  EXPECT_EQ(LiveBlockCount(), 1);
}

TEST(ExportsTest, AnArgumentMayPointIntoTheFunctionsOwnPreviousResult) {
  // 005C gives a backslash, which makes the plain u0041 an escape for the next call.
  const char* escapedAgain = Usc2ToUtf8("\\u005Cu0041");
  ASSERT_STREQ(escapedAgain, "\\u0041");
  EXPECT_STREQ(Usc2ToUtf8(escapedAgain), "A");
  EXPECT_STREQ(Usc2ToUtf8(Usc2ToUtf8("xyz") + 1), "yz");

  const char* encoded = Utf16ToUsc2(kEuroAndA, 4);
  // Seven characters and the closing zero, copied because the next call replaces the block.
  const std::string copy(encoded, 8);
  const std::string fromItself = Utf16ToUsc2(encoded, 8);
  EXPECT_EQ(fromItself, Utf16ToUsc2(copy.data(), 8));
}

TEST(ExportsTest, EachResultOutlivesCallsOfTheOtherFunction) {
  const char* decoded = Usc2ToUtf8("\\u4E2D");
  const char* encoded = Utf16ToUsc2(kEuroAndA, 4);
  for (int i = 0; i < 10; ++i) {
    Usc2ToUtf8("other");
    EXPECT_STREQ(encoded, "\\u20ACA");
  }
  // The loop above replaced the first decoded result, so the pointer is taken again.
  decoded = Usc2ToUtf8("\\u4E2D");
  for (int i = 0; i < 10; ++i) {
    Utf16ToUsc2(kEuroAndA, 2);
    EXPECT_STREQ(decoded, "\xE4\xB8\xAD");
  }
}

}  // namespace
}  // namespace mirvane
