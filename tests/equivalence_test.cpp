// The library's decoder and encoder give, for every input, the bytes that their algorithms
// written step by step give: seeded random inputs built from the pieces every rule looks at.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "escape/decoder.h"
#include "escape/encoder.h"
#include "random_inputs.h"
#include "reference/literal.h"
#include "support.h"

namespace mirvane::testing {
namespace {

using bench::Random;

class EquivalenceTest : public Balanced {
 protected:
  static ByteList Decoded(const std::string& text) { return Contents(DecodeEscapes(text).utf8); }
  static std::string Encoded(const void* data, std::int32_t length) {
    return Characters(EncodeEscapes(data, length / 2));
  }
};

TEST_F(EquivalenceTest, DecoderMatchesTheStepByStepAlgorithm) {
  Random random(0xC0FFEE);
  for (int round = 0; round < 20000; ++round) {
    const std::string text = RandomEscapedText(random);
    const OwnedBytes expected = reference::DecodeEscapes(text.c_str());
    ASSERT_EQ(Decoded(text), Contents(expected)) << text;
  }
}

// Chinese and ASCII of `size` bytes, mixed in short runs, as real text mixes them.
std::string MixedText(Random& random, std::size_t size) {
  static const char* const kPieces[] = {"\xD6\xD0", "\xB0\xA1", "\xA1\xA4", "\xA3\xAC",
                                        "a",        " ",        "\n"};
  std::string text;
  while (text.size() < size) {
    const std::string piece = kPieces[random.Below(std::size(kPieces))];
    text += text.size() + piece.size() > size ? "a" : piece;
  }
  return text;
}

// The vector blocks decode the escapes of lone units they meet and leave every other escape to
// the rules: each kind, at every place of the first blocks and where the text's 4096-byte
// windows meet, with the text ending at it, just after it, and beyond the blocks' reach.
TEST_F(EquivalenceTest, EscapesAtEveryPlaceOfTheBlocksMatch) {
  const char* const kEscapes[] = {
      "\\u00A0", "\\u0041",   "\\u005C",    "\\u007f",        "\\u0080",        "\\u07FF",
      "\\u0800", "\\u2014",   "\\uabcd",    "\\uFFFF",        "\\uD7FF\\uE000", "\\u00A0\\u00A0",
      "\\u0000", "\\uDBFF",   "\\u00G0",    "\\uD83D\\uDE00", "\\uDE00\\uD83D", "\\U00A0",
      "\\x",     "\\\\u00A0", "\\u\\u2014", "\\u00\xD6\xD0",  "\\u00A"};
  Random random(0xB10C);
  const std::string window = MixedText(random, kDecoderTextChunk - 70);
  for (const char* escape : kEscapes) {
    for (std::size_t at = 0; at < 80; ++at) {
      const std::string before = MixedText(random, at);
      const std::string after = MixedText(random, 48);
      for (const std::size_t tail : {0, 1, 5, 30, 48}) {
        const std::string text = before + escape + after.substr(0, tail);
        ASSERT_EQ(Decoded(text), Contents(reference::DecodeEscapes(text.c_str()))) << text;
      }
      if (at < 60) continue;
      const std::string text = window + before + escape + after;  // where the first window ends
      ASSERT_EQ(Decoded(text), Contents(reference::DecodeEscapes(text.c_str()))) << at;
    }
  }
}

TEST_F(EquivalenceTest, EncoderMatchesTheStepByStepAlgorithm) {
  Random random(0xBEEF);
  for (int round = 0; round < 20000; ++round) {
    const std::string bytes = RandomUtf16Le(random);
    const auto length = static_cast<std::int32_t>(bytes.size());
    const OwnedText expected = reference::EncodeEscapes(bytes.data(), length);
    ASSERT_EQ(Encoded(bytes.data(), length), Characters(expected))
        << ::testing::PrintToString(ByteList(bytes.begin(), bytes.end()));
  }
}

TEST_F(EquivalenceTest, LongRunsAndManyStopsMatchToo) {
  // Runs longer than the encoder's run length, with stops at every distance from their ends.
  Random random(7);
  for (int round = 0; round < 200; ++round) {
    std::u16string units;
    const std::size_t count = 200 + random.Below(800);
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t pick = random.Below(50);
      units += pick == 0 ? u'\u20AC' : pick == 1 ? u'\xD83D' : pick < 25 ? u'\u4E2D' : u'a';
    }
    const auto length = static_cast<std::int32_t>(2 * units.size());
    ASSERT_EQ(Encoded(units.data(), length),
              Characters(reference::EncodeEscapes(units.data(), length)));
  }
}

TEST_F(EquivalenceTest, BlocksOfMixedFormsWithAStopAtEveryPlaceMatchToo) {
  // Units of one and of two bytes of GB2312 mixed at random, as the encoder looks them up many
  // at a time, with a unit that has no form, or a zero, at every place of the first blocks.
  Random random(11);
  const char16_t withForms[] = {u'a',      u'\\',     u'\n',     u'\u00B7', u'\u0391',
                                u'\u3000', u'\u4E2D', u'\u9F44', u'\uFF01'};
  const char16_t stops[] = {u'\u20AC', u'\xD83D', u'\xDE00', u'\uFFFF', u'\u0080', u'\0'};
  for (std::size_t at = 0; at < 100; ++at) {
    for (const char16_t stop : stops) {
      std::u16string units;
      for (int k = 0; k < 140; ++k) units += withForms[random.Below(std::size(withForms))];
      units[at] = stop;
      const auto length = static_cast<std::int32_t>(2 * units.size());
      ASSERT_EQ(Encoded(units.data(), length),
                Characters(reference::EncodeEscapes(units.data(), length)))
          << "stop " << static_cast<int>(stop) << " at " << at;
    }
  }
}

}  // namespace
}  // namespace mirvane::testing
