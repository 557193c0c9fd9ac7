// The GB2312 tables, and the conversions that use them, give iconv's own answers for every
// character: every two-byte sequence, every single byte, a lead byte at the end of a text and
// of a stream's piece, and every UTF-16 code unit, each asked of iconv directly. Run with the
// C library's iconv and with GNU libiconv, and for Windows through the DLL.
#include <gtest/gtest.h>
#include <mirvane.h>
#include <mirvane/codec.h>

#include <cstdio>
#include <string>
#include <vector>

#include "direct_iconv.h"
#include "encoding/gb2312_tables.h"
#include "host_support.h"
#include "utf16le.h"

namespace mirvane::testing {
namespace {

// Gathers the inputs where two answers differ, to report the first few.
class Differences {
 public:
  void Check(bool same, const std::string& input) {
    if (!same && ++count_ <= 8) first_ += "\n  " + input;
  }
  int Count() const { return count_; }
  const std::string& First() const { return first_; }

 private:
  int count_ = 0;
  std::string first_;
};

std::string HexOf(const std::string& bytes) {
  std::string hex;
  for (const char byte : bytes) {
    char digits[4];
    std::snprintf(digits, sizeof digits, "%02X ", static_cast<unsigned char>(byte));
    hex += digits;
  }
  return hex;
}

std::string Escape(int unit) {
  char escape[7];
  std::snprintf(escape, sizeof escape, "\\u%04X", unit);
  return escape;
}

std::string Utf16Be(int unit) { return {static_cast<char>(unit >> 8), static_cast<char>(unit)}; }

// Every sequence of one byte, then of two.
std::vector<std::string> ShortSequences() {
  std::vector<std::string> sequences;
  for (int b = 0; b < 256; ++b) sequences.emplace_back(1, static_cast<char>(b));
  for (int pair = 0; pair < 65536; ++pair) {
    sequences.push_back({static_cast<char>(pair >> 8), static_cast<char>(pair)});
  }
  return sequences;
}

TEST(IconvAnswersTest, TheTablesHoldIconvsAnswerForEveryByteSequenceAndUnit) {
  const Gb2312Tables& tables = FilledGb2312Tables();
  const DirectIconv toUtf8("GB2312", "UTF-8");
  Differences differences;
  for (int lead = 0x80; lead <= 0xFF; ++lead) {
    const std::string alone(1, static_cast<char>(lead));
    differences.Check(
        tables.leads[lead - 0x80] == (toUtf8.Ask(alone).stop == ConvertedRun::Stop::kIncomplete),
        "the byte " + HexOf(alone) + "alone");
    for (int trail = 0; trail <= 0xFF; ++trail) {
      const std::string pair = alone + static_cast<char>(trail);
      const DirectIconv::Answer answer = toUtf8.Ask(pair);
      const Utf8Character& character = tables.pairs[PairIndex(lead, trail)];
      const std::string held(reinterpret_cast<const char*>(character.bytes), character.length);
      differences.Check(answer.Converted() ? held == answer.bytes : character.length == 0,
                        HexOf(pair) + "gives " + HexOf(held));
    }
  }
  const DirectIconv toGb2312("UTF-16BE", "GB2312");
  for (int unit = 0; unit <= 0xFFFF; ++unit) {
    const DirectIconv::Answer answer = toGb2312.Ask(Utf16Be(unit));
    const Gb2312Form form = tables.units[unit];
    const std::string held(reinterpret_cast<const char*>(form.bytes), FormLength(form));
    // A zero unit ends the text, so it is never converted, whatever iconv makes of it.
    const bool converted = unit != 0 && answer.Converted();
    differences.Check(converted ? held == answer.bytes : !HasForm(form),
                      "U+" + Escape(unit).substr(2));
  }
  EXPECT_EQ(differences.Count(), 0) << differences.First();
}

// For a text of one or two bytes, decoding is iconv's conversion: their escape rules keep a
// backslash and what follows it at the end of a text as they stand.
TEST(IconvAnswersTest, EveryTextOfOneOrTwoBytesDecodesAsIconvConvertsIt) {
  const DirectIconv toUtf8("GB2312", "UTF-8");
  const DirectIconv toUtf16("GB2312", "UTF-16LE");
  Codec codec;
  Differences differences;
  for (const std::string& text : ShortSequences()) {
    const DirectIconv::Answer answer = toUtf8.Ask(text);
    const Decoded decoded = codec.Decode(text);
    const std::string utf8 = answer.Converted() ? answer.bytes : "";
    const auto invalidAt = static_cast<std::size_t>(answer.consumed);
    differences.Check(
        decoded.utf8.View() == utf8 &&
            (answer.Converted() ? !decoded.invalidAt.has_value() : decoded.invalidAt == invalidAt),
        "Decode of " + HexOf(text));
    if (text.find('\0') == std::string::npos) {  // a zero byte ends the exported function's text
      const ByteList exported = DecodedBytes(Usc2ToUtf8(text.c_str()));
      differences.Check(std::string(exported.begin(), exported.end()) == utf8,
                        "Usc2ToUtf8 of " + HexOf(text));
    }
    // A stream gives the UTF-8 before a stop at once, holds back a lead byte that may yet be
    // completed, and refuses it only when the text ends there.
    DecodeStream stream;
    std::string streamed(stream.Write(text));
    const bool held = static_cast<bool>(stream);
    streamed += stream.Finish();
    const DirectIconv::Answer before = toUtf8.Ask(text.substr(0, invalidAt));
    const bool waits = text[0] == '\\';  // a backslash waits for what follows it
    differences.Check(streamed == (answer.Converted() ? answer.bytes : before.bytes) &&
                          held == (waits || answer.stop != ConvertedRun::Stop::kNotValid) &&
                          stream.InvalidAt() == decoded.invalidAt,
                      "DecodeStream of " + HexOf(text));
    // And its UTF-16 form gives iconv's UTF-16 of the same bytes.
    std::u16string units(stream.WriteUtf16(text));
    units += stream.FinishUtf16();
    const std::string utf16 = toUtf16.Ask(text.substr(0, invalidAt)).bytes;
    differences.Check(Utf16LeBytes(units) == utf16 && stream.InvalidAt() == decoded.invalidAt,
                      "DecodeStream's UTF-16 of " + HexOf(text));
  }
  EXPECT_EQ(differences.Count(), 0) << differences.First();
}

TEST(IconvAnswersTest, EveryUnitEncodesAsIconvConvertsIt) {
  const DirectIconv toGb2312("UTF-16BE", "GB2312");
  Codec codec;
  Differences differences;
  for (int unit = 0; unit <= 0xFFFF; ++unit) {
    const DirectIconv::Answer answer = toGb2312.Ask(Utf16Be(unit));
    const bool surrogate = unit >= 0xD800 && unit <= 0xDFFF;
    const std::string expected = unit == 0                          ? ""
                                 : !surrogate && answer.Converted() ? answer.bytes
                                                                    : Escape(unit);
    const std::u16string units(1, static_cast<char16_t>(unit));
    const unsigned char utf16le[2] = {static_cast<unsigned char>(unit),
                                      static_cast<unsigned char>(unit >> 8)};
    differences.Check(
        codec.Encode(units).View() == expected && std::string(Utf16ToUsc2(utf16le, 2)) == expected,
        "U+" + Escape(unit).substr(2));
  }
  EXPECT_EQ(differences.Count(), 0) << differences.First();
}

}  // namespace
}  // namespace mirvane::testing
