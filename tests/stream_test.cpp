// The streams give, for every way of cutting an input into pieces, exactly what the whole-input
// conversions give: the table's cases cut at every point and byte by byte, and long random texts
// of escapes, ASCII and Chinese runs and faults cut at random, from single bytes to several of
// the decoder's windows.
#include <gtest/gtest.h>
#include <mirvane/codec.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion_cases.h"
#include "direct_iconv.h"
#include "random_inputs.h"
#include "streaming.h"

namespace mirvane::testing {
namespace {

using bench::Random;

std::string StreamEncoded(EncodeStream& stream, std::u16string_view units, const Cuts& cuts) {
  std::string output;
  std::size_t from = 0;
  for (const std::size_t cut : cuts) {
    output += stream.Write(units.substr(from, cut - from));
    from = cut;
  }
  output += stream.Write(units.substr(from));
  output += stream.Finish();
  return output;
}

// Every single cut, then pieces of one element each.
std::vector<Cuts> EveryCutOf(std::size_t size) {
  std::vector<Cuts> cuttings;
  for (std::size_t cut = 0; cut <= size; ++cut) cuttings.push_back({cut});
  Cuts singles;
  for (std::size_t cut = 1; cut < size; ++cut) singles.push_back(cut);
  cuttings.push_back(singles);
  return cuttings;
}

// The units of UTF-16LE bytes; an odd last byte is no unit.
std::u16string UnitsOf(const ByteList& utf16le) {
  std::u16string units;
  for (std::size_t i = 0; i + 1 < utf16le.size(); i += 2) {
    units += static_cast<char16_t>(utf16le[i] | utf16le[i + 1] << 8);
  }
  return units;
}

class StreamTest : public ::testing::Test {
 protected:
  // The stream's output and offset for `input` cut by `cuts` are those of the whole input: the
  // codec's UTF-8, or for a text that is not GB2312 the same offset, and the same output as
  // the text in one piece gives.
  // The same cuts in UTF-16 give the same characters.
  void ExpectDecodedAsWhole(const std::string& input, const Cuts& cuts) {
    const Decoded whole = codec_.Decode(input);
    const auto streamed = StreamDecoded(decoder_, input, cuts);
    SCOPED_TRACE(::testing::PrintToString(input) + " cut at " + ::testing::PrintToString(cuts));
    ASSERT_EQ(streamed.invalidAt, whole.invalidAt);
    if (whole) {
      EXPECT_EQ(streamed.output, whole.utf8.View());
    } else {
      EXPECT_EQ(streamed.output, StreamDecoded(decoder_, input, {}).output);
    }
    const auto units = StreamDecoded<InUtf16>(decoder_, input, cuts);
    EXPECT_EQ(units.invalidAt, whole.invalidAt);
    EXPECT_EQ(units.output, Utf16Of(streamed.output));
  }

  void ExpectEncodedAsWhole(const std::u16string& units, const Cuts& cuts) {
    SCOPED_TRACE(::testing::PrintToString(cuts));
    EXPECT_EQ(StreamEncoded(encoder_, units, cuts), codec_.Encode(units).View());
  }

  Codec codec_;
  DecodeStream decoder_;
  EncodeStream encoder_;
};

TEST_F(StreamTest, EveryCutOfEveryCaseGivesTheWholeInputsResult) {
  for (const DecoderCase& test : DecoderCases()) {
    for (const Cuts& cuts : EveryCutOf(test.input.size())) ExpectDecodedAsWhole(test.input, cuts);
  }
  for (const EncoderCase& test : EncoderCases()) {
    const std::u16string units = UnitsOf(test.utf16le);
    for (const Cuts& cuts : EveryCutOf(units.size())) ExpectEncodedAsWhole(units, cuts);
  }
}

// Escapes among runs of Chinese and ASCII long enough for the vector blocks, which decode the
// escapes of lone units they meet: a piece that ends inside or just after one, or inside the
// pair of escapes of a surrogate pair, gives what the whole text gives. The UTF-16 walk, which
// leaves every escape to the rules, gives the same characters.
TEST_F(StreamTest, EscapesAmongLongRunsGiveTheWholeInputsResultAtEveryCut) {
  const std::string run = "\xD6\xD0\xCE\xC4 text \xA3\xAC\xB0\xA1\n";
  const std::string input = run + run + run + "\\u00A0" + run + "\\uD83D\\uDE00" + run + run +
                            "\\u2014\\u00a0" + run + "\\u0000" + run + run;
  for (const Cuts& cuts : EveryCutOf(input.size())) ExpectDecodedAsWhole(input, cuts);
}

// Long texts of escapes, ASCII and Chinese runs, with a fault in some of them.
std::string LongEscapedText(Random& random) {
  std::string text;
  const std::size_t size = 1 + random.Below(30000);
  const bool withFault = random.Percent(25);
  const std::size_t faultAt = random.Below(size);
  while (text.size() < size) {
    if (withFault && text.size() >= faultAt && text.find('\x80') == std::string::npos) {
      text += random.Percent(50) ? "\x80" : "\xB0";  // a byte that is not GB2312, a lone lead
    }
    switch (random.Below(4)) {
      case 0:
        text += std::string(random.Below(300), static_cast<char>('a' + random.Below(26)));
        break;
      case 1:
        for (std::size_t k = random.Below(200); k > 0; --k) {
          text += random.Percent(50) ? "\xB0\xA1" : "\xD6\xD0";
        }
        break;
      default:
        const std::string piece = RandomEscapedText(random);
        if (piece.find('\x80') == std::string::npos) text += piece;
    }
  }
  return text;
}

std::u16string LongUnits(Random& random) {
  std::u16string units;
  const std::size_t size = 1 + random.Below(30000);
  const bool withZero = random.Percent(20);
  while (units.size() < size) {
    const std::string bytes = RandomUtf16Le(random);
    std::u16string piece = UnitsOf(ByteList(bytes.begin(), bytes.end()));
    if (!withZero) {
      for (char16_t& unit : piece) unit = unit == 0 ? u'0' : unit;
    }
    units += piece;
    if (random.Percent(30)) units += std::u16string(random.Below(300), u'a');
  }
  return units;
}

TEST_F(StreamTest, RandomCuttingsOfLongTextsGiveTheWholeInputsResult) {
  Random random(0x5EED5);
  for (int round = 0; round < 300; ++round) {
    const std::string text = LongEscapedText(random);
    ExpectDecodedAsWhole(text, RandomCuts(random, text.size()));
    const std::u16string units = LongUnits(random);
    ExpectEncodedAsWhole(units, RandomCuts(random, units.size()));
  }
}

// A new stream written what the old one held at each cut carries on as the old one would:
// the held bytes are all the state a decoding stream keeps.
TEST_F(StreamTest, HeldBytesCarryAStreamOnInANewOne) {
  for (const DecoderCase& test : DecoderCases()) {
    if (test.invalidAt) continue;
    for (std::size_t cut = 0; cut <= test.input.size(); ++cut) {
      std::string output(decoder_.Write(std::string_view(test.input).substr(0, cut)));
      const std::string held(decoder_.Held());
      decoder_.Finish();
      DecodeStream carried;
      EXPECT_EQ(carried.Write(held), "");
      output += carried.Write(std::string_view(test.input).substr(cut));
      output += carried.Finish();
      EXPECT_EQ(output, codec_.Decode(test.input).utf8.View()) << test.input << " cut at " << cut;
      EXPECT_EQ(carried.Held(), "");
    }
  }
  EXPECT_EQ(decoder_.Write("ab\x80\\u4E"), "ab");
  EXPECT_EQ(decoder_.Held(), "");  // a fault ends the stream's state
}

// A stream's state is its input's whatever form its calls give: at any cut, the pieces before it
// in one form and those after it in the other hold the whole input's characters.
TEST_F(StreamTest, CallsOfTheTwoFormsFollowOneAnotherOnOneInput) {
  for (const DecoderCase& test : DecoderCases()) {
    if (test.invalidAt) continue;
    const std::u16string whole = Utf16Of(codec_.Decode(test.input).utf8.View());
    const std::string_view input = test.input;
    for (std::size_t cut = 0; cut <= input.size(); ++cut) {
      const std::string utf8First(decoder_.Write(input.substr(0, cut)));
      std::u16string unitsAfter(decoder_.WriteUtf16(input.substr(cut)));
      unitsAfter += decoder_.FinishUtf16();
      EXPECT_EQ(Utf16Of(utf8First) + unitsAfter, whole) << test.input << " cut at " << cut;

      const std::u16string unitsFirst(decoder_.WriteUtf16(input.substr(0, cut)));
      std::string utf8After(decoder_.Write(input.substr(cut)));
      utf8After += decoder_.Finish();
      EXPECT_EQ(unitsFirst + Utf16Of(utf8After), whole) << test.input << " cut at " << cut;
    }
  }
}

// Before a fault the stream has given the UTF-8 of the text before it, where no escape near
// the fault waited for what follows.
TEST_F(StreamTest, AFaultStopsTheStreamAfterTheTextBeforeIt) {
  const std::string before = std::string(5000, 'a') + "\\u4E2D" + std::string(3000, '\xB0');
  for (const char* fault : {"\x80", "\xB0\x41", "\xFF\xFF"}) {
    std::string beforeText = before;
    for (std::size_t k = 5006; k < beforeText.size(); k += 2) beforeText[k + 1] = '\xA1';
    const std::string input = beforeText + fault + "\\u0041 more";
    const auto streamed = StreamDecoded(decoder_, input, {4000, 7000, 8006});
    EXPECT_EQ(streamed.invalidAt, beforeText.size());
    EXPECT_EQ(streamed.output, codec_.Decode(beforeText).utf8.View());
  }
  // The text before a fault reads as an input ending there: a backslash just before it stays.
  const auto afterBackslash = StreamDecoded(decoder_,
                                            "ab\\\xA8"
                                            "4E2D\\u12",
                                            {});
  EXPECT_EQ(afterBackslash.invalidAt, 3u);
  EXPECT_EQ(afterBackslash.output, "ab\\");
}

TEST_F(StreamTest, FinishStartsANewInput) {
  EXPECT_EQ(decoder_.Write("\x80"), "");
  EXPECT_EQ(decoder_.Finish(), "");
  EXPECT_EQ(decoder_.InvalidAt(), 0u);  // the ended input's, until the next starts
  EXPECT_EQ(decoder_.Write("ab\\u4E"), "ab");
  EXPECT_TRUE(decoder_);
  EXPECT_EQ(decoder_.Finish(), "\\u4E");  // cut short by the end: stays as text
  EXPECT_EQ(decoder_.Write("c\xB0"), "c");
  EXPECT_EQ(decoder_.Finish(), "");
  EXPECT_EQ(decoder_.InvalidAt(), 1u);  // counted from the start of this input

  EXPECT_EQ(encoder_.Write(u"\xD83D"), "");  // waits for its partner
  EXPECT_EQ(encoder_.Finish(), "\\uD83D");
  EXPECT_EQ(encoder_.Write(std::u16string_view(u"A\0B", 3)), "A");
  EXPECT_TRUE(encoder_.Ended());
  EXPECT_EQ(encoder_.Write(u"C"), "");  // after the zero unit, nothing
  EXPECT_EQ(encoder_.Finish(), "");
  EXPECT_FALSE(encoder_.Write(u"D").empty());
}

// Finish again before the next Write ends no new input: the ended input's outcome stays.
TEST_F(StreamTest, FinishAgainKeepsTheEndedInputsOutcome) {
  EXPECT_EQ(decoder_.Write("ab\x80"), "ab");
  EXPECT_EQ(decoder_.Finish(), "");
  EXPECT_EQ(decoder_.Finish(), "");
  EXPECT_FALSE(decoder_);
  EXPECT_EQ(decoder_.InvalidAt(), 2u);
  EXPECT_EQ(decoder_.Write("cd"), "cd");  // and the next Write starts a new input
  EXPECT_TRUE(decoder_);

  EXPECT_EQ(encoder_.Write(std::u16string_view(u"A\0B", 3)), "A");
  EXPECT_EQ(encoder_.Finish(), "");
  EXPECT_EQ(encoder_.Finish(), "");
  EXPECT_TRUE(encoder_.Ended());
  EXPECT_EQ(encoder_.Write(u"C"), "C");
  EXPECT_FALSE(encoder_.Ended());
}

TEST_F(StreamTest, MovedStreamsGoOnWhereTheyStood) {
  EXPECT_EQ(decoder_.Write("x\\uD83D\\uDE"), "x");
  DecodeStream moved = std::move(decoder_);
  EXPECT_EQ(moved.Write("00"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(encoder_.Write(u"\xD83D"), "");
  EncodeStream movedEncoder = std::move(encoder_);
  EXPECT_EQ(movedEncoder.Write(u"\xDE00"), "\\uD83D\\uDE00");
}

// A stream moved away from, by construction or by assignment, is a new stream: refused, holding
// back bytes or a surrogate, or ended by a zero unit, it converts the next input from its start.
TEST_F(StreamTest, MovedFromStreamsAreNewStreams) {
  for (const std::string_view before : {"ok\x80", "ab\\u4E", "\xD6"}) {
    SCOPED_TRACE(::testing::PrintToString(before));
    DecodeStream stream;
    stream.Write(before);
    DecodeStream constructed = std::move(stream);
    EXPECT_TRUE(stream);
    EXPECT_EQ(stream.InvalidAt(), std::nullopt);
    EXPECT_EQ(stream.Write("fresh"), "fresh");
    stream.Write(before);
    constructed = std::move(stream);
    EXPECT_EQ(stream.Write("fresh"), "fresh");
    EXPECT_EQ(stream.Finish(), "");
  }
  for (const std::u16string_view before :
       {std::u16string_view(u"a\xD83D"), std::u16string_view(u"a\0b", 3)}) {
    SCOPED_TRACE(::testing::PrintToString(before.size()));
    EncodeStream stream;
    stream.Write(before);
    EncodeStream constructed = std::move(stream);
    EXPECT_FALSE(stream.Ended());
    EXPECT_EQ(stream.Write(u"b"), "b");
    stream.Write(before);
    constructed = std::move(stream);
    EXPECT_EQ(stream.Write(u"b"), "b");
    EXPECT_EQ(stream.Finish(), "");
  }
}

// Offsets are 64-bit wherever the stream runs, 32-bit systems included: an input of more than
// 4 GiB, the same piece written again and again, is refused at its true offset. Where
// std::size_t has 64 bits the two cannot differ, and 4 GiB would cost minutes under Valgrind.
TEST_F(StreamTest, OffsetsPastFourGibibytesAreExact) {
  if constexpr (sizeof(std::size_t) >= sizeof(std::uint64_t)) {
    GTEST_SKIP() << "std::size_t holds every offset here";
  }
  const std::string piece(std::size_t{1} << 20, 'a');
  constexpr std::uint64_t kPieces = 4096;
  for (std::uint64_t written = 0; written < kPieces; ++written) {
    ASSERT_EQ(decoder_.Write(piece).size(), piece.size());
  }
  EXPECT_EQ(decoder_.Write(std::string(16, 'a') + "\xFF\xFE"), std::string(16, 'a'));
  decoder_.Finish();
  EXPECT_EQ(decoder_.InvalidAt(), kPieces * piece.size() + 16);
}

}  // namespace
}  // namespace mirvane::testing
