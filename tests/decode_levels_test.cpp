// The UTF-8 walk gives at every vector level what it gives character by character: the same
// bytes, the same stop, at the same offset, in a room of just the size it asks, wherever in a
// block of the vectors a change of run, a backslash, a fault or a lead the text ends in lies.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "escape/gb2312_text.h"
#include "random.h"
#include "shell/simd.h"

namespace mirvane::testing {
namespace {

// The levels above scalar this process may take.
std::vector<SimdLevel> VectorLevels() {
  std::vector<SimdLevel> levels;
  for (SimdLevel level : {SimdLevel::kSse2, SimdLevel::kAvx2, SimdLevel::kAvx512}) {
    if (level <= ActiveSimdLevel()) levels.push_back(level);
  }
  return levels;
}

struct Walked {
  ConvertedRun run;
  std::string utf8;
};

Walked WalkAt(const Gb2312Tables& tables, const std::string& text, SimdLevel level) {
  const auto length = static_cast<std::int64_t>(text.size());
  // Exactly the room asked for, on the heap, so that a store past it is a sanitizer's report.
  const auto room = static_cast<std::size_t>(Utf8RoomForText(length));
  const auto out = std::make_unique<std::uint8_t[]>(room);
  const ConvertedRun run = Gb2312TextToUtf8(
      tables, reinterpret_cast<const std::uint8_t*>(text.data()), length, out.get(), level);
  return {run, std::string(out.get(), out.get() + run.written)};
}

::testing::AssertionResult LevelsAgree(const Gb2312Tables& tables, const std::string& text) {
  const Walked expected = WalkAt(tables, text, SimdLevel::kScalar);
  for (SimdLevel level : VectorLevels()) {
    const Walked walked = WalkAt(tables, text, level);
    if (walked.run.consumed != expected.run.consumed || walked.run.stop != expected.run.stop ||
        walked.utf8 != expected.utf8) {
      return ::testing::AssertionFailure()
             << SimdLevelName(level) << " stopped at " << walked.run.consumed << ", the walk at "
             << expected.run.consumed << ", on " << ::testing::PrintToString(text);
    }
  }
  return ::testing::AssertionSuccess();
}

// Characters of every length of UTF-8 GB2312 has: Chinese (three bytes), a full-width mark
// (three), a middle dot and a Latin letter (two), and ASCII, the backslash among it.
const char* const kCharacters[] = {"\xB0\xA1", "\xD6\xD0", "\xA3\xA1", "\xA1\xA4", "\xA8\xA6",
                                   "a",        " ",        "\n",       "\\"};

std::string RandomText(bench::Random& random, std::size_t characters, std::size_t chineseShare) {
  std::string text;
  for (std::size_t k = 0; k < characters; ++k) {
    const bool chinese = random.Below(100) < chineseShare;
    text += kCharacters[chinese ? random.Below(2) : 2 + random.Below(std::size(kCharacters) - 2)];
  }
  return text;
}

class DecodeLevelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (VectorLevels().empty()) GTEST_SKIP() << "this process runs at the scalar level alone";
  }
};

TEST_F(DecodeLevelsTest, RandomTextsOfEveryMixGiveTheWalksBytes) {
  bench::Random random(31);
  for (int round = 0; round < 3000; ++round) {
    const std::size_t share = std::size_t{25} * random.Below(5);  // 0 to 100% Chinese
    ASSERT_TRUE(LevelsAgree(FilledDecodingTables(), RandomText(random, random.Below(300), share)));
  }
}

// Every place within the widest block and the byte it reads past its end, after a prefix
// whose pairs end or straddle the blocks' ends, for each fault and for none.
TEST_F(DecodeLevelsTest, AFaultOrACutLeadAtEveryPlaceOfABlockStopsWhereTheWalkStops) {
  // A lead iconv takes with an ASCII trail, as GB2312 has none, leaves the blocks to the walk.
  auto withAsciiTrail = std::make_unique<Gb2312Tables>(FilledDecodingTables());
  withAsciiTrail->pairs[PairIndex(0xB0, 0x41)] = {{0xE4, 0xB8, 0xAD}, 3};
  bench::Random random(32);
  // No byte, a byte no character starts, a lead before ASCII, pairs that are no character, a
  // lead the text ends in (with no tail), and a lead before a backslash.
  const char* const faults[] = {"", "\x80", "\xB0\x41", "\xAA\xA1", "\xB0\xA0", "\xD6", "\xB0\\"};
  for (const Gb2312Tables* tables : {&FilledDecodingTables(), &std::as_const(*withAsciiTrail)}) {
    for (std::size_t prefix = 0; prefix <= 80; ++prefix) {
      const std::string pairs = RandomText(random, prefix / 2, 100);
      const std::string shifted = "c" + pairs;
      const std::string mixed = RandomText(random, prefix, 50).substr(0, prefix);
      for (const std::string& start : {pairs, shifted, mixed}) {
        for (const char* fault : faults) {
          ASSERT_TRUE(LevelsAgree(*tables, start + fault));
          ASSERT_TRUE(LevelsAgree(*tables, start + fault + RandomText(random, 60, 60)));
        }
      }
    }
  }
}

}  // namespace
}  // namespace mirvane::testing
