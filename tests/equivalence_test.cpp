// The library's decoder and encoder give, for every input, the bytes that their algorithms
// written step by step give: seeded random inputs built from the pieces every rule looks at.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "escape/converters.h"
#include "escape/decoder.h"
#include "escape/encoder.h"
#include "random.h"
#include "reference/literal.h"
#include "support.h"

namespace mirvane::testing {
namespace {

using bench::Random;

// Escaped GB2312 texts: escapes of every kind, whole or cut short, surrogate pairs in either
// order, digits of both cases, lone backslashes and u's, GB2312 characters, spaces and line
// breaks, and now and then a byte that is not GB2312.
std::string RandomEscapedText(Random& random) {
  static const std::vector<std::string> pieces = {
      "\\",   "\\",   "\\",       "u",        "u",        "U",        "x",        "0",
      "A",    "f",    "G",        "Z",        " ",        "\r\n",     "\n",       "\\u",
      "\\u",  "\\u",  "\\\\",     "\\\\u",    "\\u\\u",   "4E2D",     "4e2d",     "0041",
      "005C", "0075", "0000",     "00e9",     "FFFF",     "E000",     "FEFF",     "D83D",
      "DE00", "d800", "DC00",     "DBFF",     "DFFF",     "DABC",     "D7FF",     "12",
      "4E2",  "ZZZZ", "\xD6\xD0", "\xB0\xA1", "\xA1\xA1", "\xA3\xC1", "\xA3\xB0", "\xA1\xA4",
  };
  std::string text;
  const std::size_t count = random.Below(24);
  for (std::size_t k = 0; k < count; ++k) {
    if (random.Below(400) == 0) {
      text += "\x80";  // not GB2312: the whole text gives nothing
    } else if (random.Below(6) == 0) {
      static const char hex[] = "0123456789ABCDEFabcdef";
      text += "\\u";
      for (int d = 0; d < 4; ++d) text += hex[random.Below(22)];
    } else {
      text += pieces[random.Below(pieces.size())];
    }
  }
  return text;
}

// UTF-16LE bytes: ASCII, backslashes, GB2312 characters, units GB2312 lacks, surrogates in
// any order, zero units, and an odd last byte now and then.
std::string RandomUtf16Le(Random& random) {
  static const std::vector<std::uint16_t> units = {'A',    'z',    '\\',   'u',    ' ',    0x4E2D,
                                                   0x554A, 0x3000, 0x30FB, 0x2015, 0xFF01, 0x00E9,
                                                   0x00B7, 0x2014, 0x20AC, 0x00E4, 0xFEFF, 0xFFFE,
                                                   0xE000, 0xD83D, 0xDE00, 0xDBFF, 0xDC00, 0x0000};
  std::string bytes;
  const std::size_t count = random.Below(40);
  for (std::size_t k = 0; k < count; ++k) {
    std::uint16_t unit = units[random.Below(units.size())];
    if (unit == 0 && random.Below(3) != 0) unit = 'B';  // zero units, but not too many
    if (random.Below(10) == 0) unit = static_cast<std::uint16_t>(random.Next());
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  if (random.Below(8) == 0) bytes += 'q';
  return bytes;
}

// The library's decoder and encoder with conversions kept open across the cases, as the
// exported functions keep them.
class EquivalenceTest : public Balanced {
 protected:
  ~EquivalenceTest() override { CloseConverters(converters_); }

  ByteList Decoded(const std::string& text) {
    return Contents(DecodeEscapes(converters_, text).utf8);
  }
  std::string Encoded(const void* data, std::int32_t length) {
    return Characters(EncodeEscapes(converters_, data, length / 2));
  }

 private:
  detail::Converters converters_;
};

TEST_F(EquivalenceTest, DecoderMatchesTheStepByStepAlgorithm) {
  Random random(0xC0FFEE);
  for (int round = 0; round < 20000; ++round) {
    const std::string text = RandomEscapedText(random);
    const OwnedBytes expected = reference::DecodeEscapes(text.c_str());
    ASSERT_EQ(Decoded(text), Contents(expected)) << text;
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

}  // namespace
}  // namespace mirvane::testing
