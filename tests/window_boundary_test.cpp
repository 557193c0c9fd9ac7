// Whatever the decoder's window or the encoder's run boundary cuts, the bytes stay those of the
// step-by-step algorithms: every escape form, a double-byte character and ASCII runs around
// the length that skips iconv, each placed across a boundary at every offset.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "escape/converters.h"
#include "escape/decoder.h"
#include "escape/encoder.h"
#include "reference/literal.h"
#include "support.h"

namespace mirvane::testing {
namespace {

std::string Repeated(const std::string& piece, std::int64_t times) {
  std::string text;
  for (std::int64_t k = 0; k < times; ++k) text += piece;
  return text;
}

// The forms that the decoder reads past one unit, and runs that it handles on their own.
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
    "\\\xD6\xD0",
    "\\u\xD6\xD0\\u0041",
    std::string(kDecoderShortAscii - 1, 'a'),
    std::string(kDecoderAsciiStretch - 1, 'a'),
    std::string(kDecoderAsciiStretch, 'a'),
    std::string(kDecoderAsciiStretch + 9, 'a') + "\xD6\xD0",
    Repeated("\xB0\xA1", kDecoderDirectText / 2 - 1) + "\\u0041",
    Repeated("\xB0\xA1", kDecoderDirectText / 2) + "\\u0041",
};

// Text of `count` units that the window gathers: Chinese characters, written as themselves and
// as escapes by turns so that no piece of text is long enough to skip the window, and, with
// `withAscii`, short ASCII pieces between them. With its escapes decoded it is `count` units of
// plain text, which Plain gives.
std::string Units(std::int64_t count, bool withAscii) {
  std::string text;
  for (std::int64_t k = 0; k < count; ++k) {
    text += withAscii && k % 3 == 0 ? "b" : k % 2 == 0 ? "\xB0\xA1" : "\\u554A";
  }
  return text;
}
std::string Plain(std::int64_t count, bool withAscii) {
  std::string text;
  for (std::int64_t k = 0; k < count; ++k) text += withAscii && k % 3 == 0 ? "b" : "\xB0\xA1";
  return text;
}

class WindowBoundaryTest : public Balanced {
 protected:
  ~WindowBoundaryTest() override { CloseConverters(converters_); }
  detail::Converters converters_;
};

TEST_F(WindowBoundaryTest, DecoderFormsAcrossTheWindowAtEveryOffset) {
  for (const bool withAscii : {false, true}) {
    for (std::int64_t offset = 0; offset <= 12; ++offset) {
      // The prefix ends with a whole character or escape, so it decodes the same whatever
      // follows it.
      const std::string prefix = Units(kDecoderWindowUnits - offset, withAscii);
      const std::string plain = Plain(kDecoderWindowUnits - offset, withAscii);
      const ByteList prefixUtf8 =
          Convert("GB2312", "UTF-8", ByteList(plain.begin(), plain.end())).bytes;
      for (const std::string& form : kDecoderForms) {
        for (const std::string& rest : {std::string(), std::string("z\xB0\xA1")}) {
          ByteList expected = prefixUtf8;
          const ByteList tail = Contents(reference::DecodeEscapes((form + rest).c_str()));
          expected.insert(expected.end(), tail.begin(), tail.end());
          const DecodedText decoded = DecodeEscapes(converters_, prefix + form + rest);
          ASSERT_EQ(Contents(decoded.utf8), expected)
              << "offset " << offset << ", form " << form << rest << (withAscii ? ", mixed" : "");
          ASSERT_EQ(decoded.invalidAt, -1);
        }
      }
    }
  }
}

TEST_F(WindowBoundaryTest, ATextNotGb2312GivesNothingWhereverItsFaultLies) {
  for (std::int64_t offset = 0; offset <= 3; ++offset) {
    const std::string prefix = Units(kDecoderWindowUnits - offset, false);
    for (const char* fault : {"\x80", "\xB0\x41", "\xD6", "\xB0\\u0041"}) {
      const DecodedText decoded = DecodeEscapes(converters_, prefix + fault + "tail");
      EXPECT_EQ(Contents(decoded.utf8), Hex("00 00 00 00")) << offset << " " << fault;
      EXPECT_EQ(decoded.invalidAt, static_cast<std::int64_t>(prefix.size()));
    }
  }
}

// UTF-16 units written as a string of code units, and their encoding compared with the
// reference's.
TEST_F(WindowBoundaryTest, EncoderFormsAcrossARunAtEveryOffset) {
  const std::vector<std::u16string> forms = {
      u"\xD83D\xDE00",
      u"\xD83D",
      u"\xDC00"
      u"A",
      u"\u20AC",
      u"\u4E2D",
      std::u16string(kEncoderAsciiStretch - 1, u'a'),
      std::u16string(kEncoderAsciiStretch, u'a'),
      std::u16string(kEncoderAsciiStretch + 5, u'a') + u"\u20AC",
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
          ASSERT_EQ(Characters(EncodeEscapes(converters_, units.data(), units.size())),
                    Characters(reference::EncodeEscapes(units.data(), length)))
              << "offset " << offset << ", form " << form.size() << " units";
        }
      }
    }
  }
}

}  // namespace
}  // namespace mirvane::testing
