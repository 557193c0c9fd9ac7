// Wherever the decoder's text chunk, its UTF-16 walk's block or the encoder's run ends, the
// bytes stay those of the step-by-step algorithms: every escape form, double-byte characters,
// faults and ASCII runs around the lengths copied at once, each placed across a boundary at
// every offset.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "escape/decoder.h"
#include "escape/encoder.h"
#include "escape/gb2312_text.h"
#include "reference/literal.h"
#include "support.h"
#include "values/block_writer.h"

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

// What a UTF-16 walk of `text` gave, its units as UTF-16LE bytes.
struct Walked {
  ConvertedRun run;
  ByteList units;
};

Walked WalkUtf16(const Gb2312Tables& tables, const std::string& text, bool eachPair) {
  const auto length = static_cast<std::int64_t>(text.size());
  ByteList units(static_cast<std::size_t>(Utf16RoomForText(length)));
  const ConvertedRun run = Gb2312TextToUtf16(
      tables, reinterpret_cast<const std::uint8_t*>(text.data()), length, units.data(), eachPair);
  units.resize(static_cast<std::size_t>(run.written));
  return {run, units};
}

// Whether the UTF-16 walks of `text` agree with its UTF-8 walk, each in a room of just the size
// it asks: stopping at each pair, it gives the units of the UTF-8 walk's characters and stops
// where that walk stops; at full speed, it gives the same, or where the UTF-8 walk met a pair
// that is no character, units that NoCharacterIn finds it in.
::testing::AssertionResult WalksAgree(const Gb2312Tables& tables, const std::string& text) {
  const auto length = static_cast<std::int64_t>(text.size());
  ByteList utf8(static_cast<std::size_t>(Utf8RoomForText(length)));
  const ConvertedRun byUtf8 = Gb2312TextToUtf8(
      tables, reinterpret_cast<const std::uint8_t*>(text.data()), length, utf8.data());
  utf8.resize(static_cast<std::size_t>(byUtf8.written));
  const ByteList expected = Convert("UTF-8", "UTF-16LE", utf8).bytes;
  const auto same = [&](const Walked& walked) {
    return walked.run.consumed == byUtf8.consumed && walked.run.stop == byUtf8.stop &&
           walked.units == expected;
  };
  const Walked eachPair = WalkUtf16(tables, text, true);
  const Walked fast = WalkUtf16(tables, text, false);
  const bool noCharacter = NoCharacterIn(fast.units.data(), fast.units.data() + fast.units.size());
  if (!same(eachPair) ||
      !(noCharacter ? byUtf8.stop == ConvertedRun::Stop::kNotValid : same(fast))) {
    return ::testing::AssertionFailure()
           << ::testing::PrintToString(text) << ": UTF-16 walks stopped at "
           << eachPair.run.consumed << " and " << fast.run.consumed << ", UTF-8 walk at "
           << byUtf8.consumed;
  }
  return ::testing::AssertionSuccess();
}

// The UTF-16 walk reads text 16 bytes at a time, plus the trail of a pair a block ends on.
// Wherever among them a character, a change of run or a fault lies, it agrees with the UTF-8
// walk; and so it does with an iconv that took a lead byte and an ASCII byte for a character,
// which GB2312 has none of.
TEST_F(ChunkBoundaryTest, TheUtf16WalkMatchesTheUtf8WalkAroundEveryPlaceInABlock) {
  auto withAsciiTrail = std::make_unique<Gb2312Tables>(FilledGb2312Tables());
  withAsciiTrail->pairs[PairIndex(0xB0, 0x41)] = {{0xE4, 0xB8, 0xAD}, 3};
  withAsciiTrail->characterUnits[PairIndex(0xB0, 0x41)] = 0x4E2D;
  std::vector<std::string> prefixes;
  for (std::int64_t length = 0; length <= 40; ++length) {
    prefixes.push_back(Plain(length, false));
    prefixes.push_back("c" + Plain(length, false));  // pairs across the blocks' ends
    prefixes.push_back(Plain(length, true));
    prefixes.push_back(std::string(static_cast<std::size_t>(length), 'c'));
  }
  // Faults: a byte no character starts, a lead before ASCII, pairs that are no character,
  // a lead the text ends in, and none.
  const char* const faults[] = {"", "\x80", "\xB0\x41", "\xAA\xA1", "\xB0\xA0", "\xFF\xA1", "\xD6"};
  const std::string tail = Plain(40, true) + "\xD6\xD0";
  for (const Gb2312Tables* tables : {&FilledGb2312Tables(), &std::as_const(*withAsciiTrail)}) {
    for (const std::string& prefix : prefixes) {
      for (const char* fault : faults) {
        ASSERT_TRUE(WalksAgree(*tables, prefix + fault));
        ASSERT_TRUE(WalksAgree(*tables, prefix + fault + tail));
      }
    }
  }
}

// What DecodeOnto gives for the whole of `text` in `form`: where it stopped, and its bytes.
struct DecodedBytes {
  DecodedPiece piece;
  ByteList bytes;
};

DecodedBytes DecodedIn(DecodedForm form, const std::string& text) {
  BlockWriter output(0, 16);
  const DecodedPiece piece = DecodeOnto(output, text, /*last=*/true, form);
  return {piece, ByteList(output.Data(), output.Data() + output.Written())};
}

// The UTF-16 walk finds backslashes in its blocks, and keeps of a block only what lies before
// one. Wherever in a block an escape, a run of escapes, a backslash after a lead byte or a
// stray backslash stands, the UTF-16 form gives the UTF-8 form's characters and stops where it
// stops.
TEST_F(ChunkBoundaryTest, TheUtf16FormMatchesTheUtf8FormWithABackslashAtEveryPlaceInABlock) {
  std::vector<std::string> forms = kDecoderForms;
  for (const char* more : {"\\u00A0\\u00A0\\u00A0", "\xB0\\u0041", "\xD6\\", "\\\\"}) {
    forms.emplace_back(more);
  }
  for (std::int64_t length = 0; length <= 34; ++length) {
    for (const std::string& prefix : {Plain(length, false), "c" + Plain(length, false),
                                      Plain(length, true), std::string(length, 'c')}) {
      for (const std::string& form : forms) {
        for (const std::string& rest : {std::string(), Plain(40, true) + "\xD6\xD0"}) {
          const std::string text = prefix + form + rest;
          const DecodedBytes utf8 = DecodedIn(DecodedForm::kUtf8, text);
          const DecodedBytes utf16 = DecodedIn(DecodedForm::kUtf16, text);
          ASSERT_EQ(utf16.bytes, Convert("UTF-8", "UTF-16LE", utf8.bytes).bytes)
              << ::testing::PrintToString(text);
          ASSERT_EQ(utf16.piece.stop, utf8.piece.stop) << ::testing::PrintToString(text);
          ASSERT_EQ(utf16.piece.invalidAt, utf8.piece.invalidAt) << ::testing::PrintToString(text);
        }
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
