// The tool's cuts: converting the two sides of any cut the tool may make, each as an input of
// its own, gives the whole input's bytes, or its first refusal at the same offset with the
// same message.
#include "cuts.h"

#include <gtest/gtest.h>

#include <set>

#include "tool_inputs.h"

namespace mirvane::testing {
namespace {

using tool::Direction;
using tool::LastSafeCut;
using Errors = mirvane::Errors;

struct CutCase {
  Direction direction;
  std::string bytes;
  std::size_t from;
  std::size_t cut;
};

TEST(LastSafeCut, TakesTheLastPlaceNothingSpans) {
  const std::string sixteen(16, 'a');
  const CutCase cases[] = {
      {Direction::kDecode, "abc", 0, 3},
      {Direction::kDecode, "ab\\", 0, 2},           // a backslash just before
      {Direction::kDecode, "\\u4E2Dxyz", 0, 0},     // within an escape's reach
      {Direction::kDecode, "\\" + sixteen, 0, 17},  // just beyond it
      {Direction::kDecode, "\\" + sixteen + "\\", 0, 17},
      {Direction::kDecode, "x\\uD83D\\uDE00" + sixteen, 0, 29},
      {Direction::kDecode, "ab\xD6\xD0", 0, 2},  // a double-byte character
      {Direction::kDecode, "\xD6\xD0\xB0\xA1", 0, 0},
      {Direction::kDecode, std::string("ab\0\xD6\xD0", 5), 0, 2},  // nor after a zero byte
      {Direction::kDecode, "ab" + sixteen, 5, 18},
      {Direction::kDecode, "abcdef\xD6\xD0\xD6\xD0", 5, 6},
      {Direction::kDecode, "abcdef\xD6\xD0\xD6\xD0", 7, 0},  // none at `from` or beyond
      {Direction::kEncodeUtf8, "a\xE4\xB8\xAD", 0, 1},       // before a sequence, not within it
      {Direction::kEncodeUtf8, "ab", 0, 1},                  // never at the end: more may follow
      {Direction::kEncodeUtf8, "\xE4\xB8\xAD\xF0\x9F\x98\x80x", 0, 7},
      {Direction::kEncodeUtf8, "\x80\x80\x80", 0, 0},
      {Direction::kEncodeUtf16Le, std::string("A\0B\0", 4), 0, 4},
      {Direction::kEncodeUtf16Le, std::string("A\0\x3D\xD8\x00\xDE", 6), 0, 2},  // a pair
      {Direction::kEncodeUtf16Le, std::string("A\0B\0C", 5), 0, 4},  // at an even offset
      {Direction::kEncodeUtf16Le, std::string("\x3D\xD8", 2), 0, 0},
  };
  for (const CutCase& c : cases) {
    EXPECT_EQ(LastSafeCut(c.direction, c.bytes, c.from), c.cut)
        << static_cast<int>(c.direction) << " " << ::testing::PrintToString(c.bytes);
  }
}

// Bytes that may begin inside an escape or a character: no cut among the first bytes, where
// what comes before them would tell.
TEST(LastCutWithin, TakesNoCutBeforeTheBytesTell) {
  const std::string sixteen(16, 'a');
  const CutCase cases[] = {
      {Direction::kDecode, "4E2Dxyz", 0, 0},  // the end of an escape, perhaps
      {Direction::kDecode, "4E2D" + sixteen, 0, 20},
      {Direction::kDecode, "\\" + sixteen, 0, 17},
      {Direction::kDecode, "\\" + sixteen + "\\", 0, 17},
      {Direction::kDecode, "\\u4E2D" + sixteen + "\xD6\xD0", 0, 22},
      {Direction::kEncodeUtf8, "\x80" + sixteen + "\xE4\xB8\xAD", 0, 17},
      {Direction::kEncodeUtf8, "\x80\x80x", 0, 0},
  };
  for (const CutCase& c : cases) {
    EXPECT_EQ(tool::LastCutWithin(c.direction, c.bytes), c.cut)
        << static_cast<int>(c.direction) << " " << ::testing::PrintToString(c.bytes);
  }
}

// Whether the two sides of `cut`, each converted as an input of its own, give what `whole`
// gives for the whole text: its bytes, and its first refusal or the faults gone past.
::testing::AssertionResult ConvertsAsWhole(tool::Mode mode, std::string_view text, std::size_t cut,
                                           const Converted& whole) {
  const Converted before = ConvertWhole(mode, text.substr(0, cut));
  Converted after = ConvertWhole(mode, text.substr(cut));
  if (after.refusal) after.refusal->offset += cut;
  const std::optional<tool::Fault>& refusal = before.refusal ? before.refusal : after.refusal;
  if (!SameRefusal(refusal, whole.refusal)) {
    return ::testing::AssertionFailure()
           << "cut at " << cut << ": refused at "
           << (refusal ? std::to_string(refusal->offset) + " " + refusal->what : "none");
  }
  tool::FaultTally faults = before.faults;
  faults.Add(after.faults, cut);
  if (!refusal && (before.output + after.output != whole.output || faults != whole.faults)) {
    return ::testing::AssertionFailure() << "cut at " << cut << ": other bytes or faults";
  }
  return ::testing::AssertionSuccess();
}

// Every cut the finder gives in each prefix of random texts, with faults in some, refused or
// gone past: escapes, double-byte characters, sequences and surrogates stand next to each.
TEST(LastSafeCut, BothSidesConvertAsTheWhole) {
  bench::Random random(23);
  for (const Direction direction :
       {Direction::kDecode, Direction::kEncodeUtf8, Direction::kEncodeUtf16Le}) {
    for (const Errors errors : {Errors::kStrict, Errors::kReplace}) {
      std::size_t checked = 0;
      for (int k = 0; k < 400; ++k) {
        std::string text = ToolText(direction, random, 1 + random.Below(150), 0);
        for (int fault = 0; fault < 3 && random.Percent(40); ++fault) {
          PutFault(direction, random, text, random.Below(text.size()));
        }
        if (direction == Direction::kEncodeUtf16Le && random.Percent(10)) text += 'q';
        const Converted whole = ConvertWhole({direction, errors}, text);
        std::set<std::size_t> cuts;
        for (std::size_t n = 1; n <= text.size(); ++n) {
          cuts.insert(LastSafeCut(direction, std::string_view(text).substr(0, n), 0));
        }
        cuts.erase(0);
        for (const std::size_t cut : cuts) {
          EXPECT_TRUE(ConvertsAsWhole({direction, errors}, text, cut, whole))
              << ::testing::PrintToString(text);
        }
        checked += cuts.size();
      }
      EXPECT_GT(checked, 1000u) << static_cast<int>(direction);
    }
  }
}

}  // namespace
}  // namespace mirvane::testing
