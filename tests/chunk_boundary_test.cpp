// Wherever the decoder's text chunk or the encoder's run ends, the bytes stay those of the
// step-by-step algorithms: every escape form, double-byte characters, faults and ASCII runs
// around the lengths copied at once, each placed across a boundary at every offset.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "escape/decoder.h"
#include "escape/encoder.h"
#include "reference/literal.h"
#include "support.h"

namespace mirvane::testing {
namespace {

// Plain GB2312 text of exactly `length` bytes, whole characters: Chinese pairs and, with
// `withAscii`, an ASCII letter every third character.
std::string Plain(std::int64_t length, bool withAscii) {
  std::string text;
  for (std::int64_t k = 0; static_cast<std::int64_t>(text.size()) + 2 <= length; ++k) {
    text += withAscii && k % 3 == 0 ? "b" : "\xB0\xA1";
  }
  text.resize(static_cast<std::size_t>(length), 'b');
  return text;
}

class ChunkBoundaryTest : public Balanced {};

// The forms that the decoder reads past one character, and runs of text of their own.
const std::vector<std::string> kDecoderForms = {
    "\\u4E2D",
    "\\u0041",
    "\\uD83D\\uDE00",
    "\\uDC00\\uDC00",
    "\\uD800\\u0041",
    "\\uD800x",
    "\\uD800\\uZZZZ",
    "\\uZZZZ",
    "\\u0000",
    "\\u12",
    "\\u",
    "\\",
    "\\x",
    "\\\\u0041",
    "\\U4E2D",
    "\xD6\xD0",
    "\xD6\xD0\xD6\xD0",
    "\\\xD6\xD0",
    "\\u\xD6\xD0\\u0041",
    std::string(7, 'a'),
    std::string(8, 'a') + "\xD6\xD0",
    std::string(9, 'a'),
    std::string(17, 'a') + "\xD6\xD0",
};

TEST_F(ChunkBoundaryTest, DecoderFormsAcrossAChunkAtEveryOffset) {
  for (const bool withAscii : {false, true}) {
    for (std::int64_t offset = 0; offset <= 12; ++offset) {
      const std::string prefix = Plain(kDecoderTextChunk - offset, withAscii);
      const ByteList prefixUtf8 =
          Convert("GB2312", "UTF-8", ByteList(prefix.begin(), prefix.end())).bytes;
      for (const std::string& form : kDecoderForms) {
        for (const std::string& rest : {std::string(), std::string("z\xB0\xA1")}) {
          ByteList expected = prefixUtf8;
          const ByteList tail = Contents(reference::DecodeEscapes((form + rest).c_str()));
          expected.insert(expected.end(), tail.begin(), tail.end());
          const DecodedText decoded = DecodeEscapes(prefix + form + rest);
          ASSERT_EQ(Contents(decoded.utf8), expected)
              << "offset " << offset << ", form " << form << rest << (withAscii ? ", mixed" : "");
          ASSERT_EQ(decoded.invalidAt, -1);
        }
      }
    }
  }
}

TEST_F(ChunkBoundaryTest, ATextNotGb2312GivesNothingWhereverItsFaultLies) {
  for (std::int64_t offset = 0; offset <= 3; ++offset) {
    const std::string prefix = Plain(kDecoderTextChunk - offset, false);
    for (const char* fault : {"\x80", "\xB0\x41", "\xD6", "\xB0\\u0041", "\xFF\xA1"}) {
      for (const std::string& tail : {std::string("tail"), std::string()}) {
        const DecodedText decoded = DecodeEscapes(prefix + fault + tail);
        EXPECT_EQ(Contents(decoded.utf8), Hex("00 00 00 00")) << offset << " " << fault;
        EXPECT_EQ(decoded.invalidAt, static_cast<std::int64_t>(prefix.size()));
      }
    }
  }
}

// UTF-16 units written as a string of code units, and their encoding compared with the
// reference's.
TEST_F(ChunkBoundaryTest, EncoderFormsAcrossARunAtEveryOffset) {
  const std::vector<std::u16string> forms = {
      u"\xD83D\xDE00",
      u"\xD83D",
      u"\xDC00"
      u"A",
      u"\u20AC",
      u"\u4E2D",
      std::u16string(7, u'a'),
      std::u16string(8, u'a') + u"\u20AC",
      std::u16string(9, u'a') + u"\u4E2D",
      std::u16string(17, u'a'),
      std::u16string(u"x\0y", 3),
  };
  for (const bool withAscii : {false, true}) {
    for (std::int64_t offset = 0; offset <= 10; ++offset) {
      std::u16string prefix;
      for (std::int64_t k = 0; k < kEncoderRunUnits - offset; ++k) {
        prefix += withAscii && k % 3 == 0 ? u'b' : u'\u554A';
      }
      for (const std::u16string& form : forms) {
        for (const std::u16string& rest : {std::u16string(), std::u16string(u"z\u554A")}) {
          const std::u16string units = prefix + form + rest;
          const auto length = static_cast<std::int32_t>(2 * units.size());
          ASSERT_EQ(
              Characters(EncodeEscapes(units.data(), static_cast<std::int64_t>(units.size()))),
              Characters(reference::EncodeEscapes(units.data(), length)))
              << "offset " << offset << ", form " << form.size() << " units";
        }
      }
    }
  }
}

}  // namespace
}  // namespace mirvane::testing
