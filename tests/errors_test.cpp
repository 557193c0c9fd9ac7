// Decoding past faults: each fault one byte, the text before it read as the end of a text, its
// place taken by U+FFFD or by nothing, the same through Codec and through streams cut anywhere,
// in both forms, and the same as a model that finds the faults by asking iconv directly.
#include <gtest/gtest.h>
#include <mirvane/codec.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "direct_iconv.h"
#include "escape/decoder.h"
#include "random_inputs.h"
#include "streaming.h"

namespace mirvane::testing {
namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

struct Outcome {
  std::string utf8;
  std::optional<std::uint64_t> invalidAt;
  std::uint64_t faults = 0;

  bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& outcome, std::ostream* out) {
  *out << ::testing::PrintToString(outcome.utf8) << " first fault "
       << ::testing::PrintToString(outcome.invalidAt) << ", " << outcome.faults << " in all";
}

Outcome OutcomeOf(const Decoded& decoded) {
  return {std::string(decoded.utf8.View()), decoded.invalidAt, decoded.faults};
}

// The first fault of `text`: the first character, read one GB2312 character at a time, that
// iconv takes for none (a lead byte at the end among them), or a zero byte where it is one.
std::optional<std::size_t> FirstFault(std::string_view text, bool zeroByteIsFault) {
  static const DirectIconv toUtf8("GB2312", "UTF-8");
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == 0 && zeroByteIsFault) return i;
    if (byte < 0x80) {
      ++i;
      continue;
    }
    if (i + 1 == text.size() || !toUtf8.Ask(text.substr(i, 2)).Converted()) return i;
    i += 2;
  }
  return std::nullopt;
}

// What decoding under `options` gives, built of strict decodings of the texts between faults.
Outcome Model(std::string_view text, DecodeOptions options) {
  Outcome model;
  for (std::size_t from = 0;;) {
    const std::optional<std::size_t> fault = FirstFault(text.substr(from), options.zeroByteIsFault);
    model.utf8 += Codec().Decode(text.substr(from, fault.value_or(text.size()))).utf8.View();
    if (!fault) return model;
    if (!model.invalidAt) model.invalidAt = from + *fault;
    ++model.faults;
    if (options.errors == Errors::kStrict) {
      model.utf8.clear();
      return model;
    }
    if (options.errors == Errors::kReplace) model.utf8 += kReplacement;
    from += *fault + 1;
  }
}

struct Case {
  std::string_view input;
  DecodeOptions options;
  Outcome expected;
};

constexpr DecodeOptions kReplace{Errors::kReplace, false};
constexpr DecodeOptions kIgnore{Errors::kIgnore, false};
constexpr DecodeOptions kReplaceZeros{Errors::kReplace, true};
constexpr DecodeOptions kStrictZeros{Errors::kStrict, true};

using namespace std::string_view_literals;

const Case kCases[] = {
    // An escape cut short by a fault stays as text, as one cut short by the end does.
    {"ab\\u12\xFF"
     "cd",
     kReplace,
     {"ab\\u12\xEF\xBF\xBD"
      "cd",
      6, 1}},
    {"ab\\u12\xFF"
     "cd",
     kIgnore,
     {"ab\\u12cd", 6, 1}},
    // A surrogate escape at a fault has no partner after it, and stays as text.
    {"\\uD83D\xFF\\uDE00", kReplace, {"\\uD83D\xEF\xBF\xBD\\uDE00", 6, 1}},
    {"\\uD83D\\uDE00\xFF", kReplace, {"\xF0\x9F\x98\x80\xEF\xBF\xBD", 12, 1}},
    {"\\\xFF", kReplace, {"\\\xEF\xBF\xBD", 1, 1}},
    // A lead whose trail is no trail is the fault; the byte after it starts anew.
    {"ab\xD6\x41"
     "cd",
     kReplace,
     {"ab\xEF\xBF\xBD"
      "Acd",
      2, 1}},
    {"\xFF\xFF\xD6\xD0", kIgnore, {"\xE4\xB8\xAD", 0, 2}},
    // A lead cut short by the end, and by a zero byte where zeros are faults.
    {"ab\xD6", kReplace, {"ab\xEF\xBF\xBD", 2, 1}},
    {"ab\xD6\0cd"sv,
     kReplaceZeros,
     {"ab\xEF\xBF\xBD\xEF\xBF\xBD"
      "cd",
      2, 2}},
    {"ab\xD6\0cd"sv, kReplace, {std::string("ab\xEF\xBF\xBD\0cd"sv), 2, 1}},
    {"ab\xD6\0cd"sv, kStrictZeros, {"", 2, 1}},
    {"ab\0\\u4E2D"sv, kStrictZeros, {"", 2, 1}},
    {"a\\u00\0"
     "41"sv,
     kReplaceZeros,
     {"a\\u00\xEF\xBF\xBD"
      "41",
      5, 1}},
    {"caf\\u00E9 \xD6\xD0", kReplace, {"caf\xC3\xA9 \xE4\xB8\xAD", std::nullopt, 0}},
    // An escape the vector blocks decode, just before a fault, and one just after it.
    {"\xD6\xD0\xD6\xD0\xD6\xD0\xD6\xD0\xD6\xD0\xD6\xD0\xD6\xD0\xD6\xD0"
     " abc \\u00A0\xFF\\u2014 xyz "
     "\xD6\xD0\xD6\xD0\xD6\xD0\xD6\xD0\xD6\xD0\xD6\xD0\xD6\xD0\xD6\xD0"
     "\xD6\xD0\xD6\xD0\xD6\xD0\xD6\xD0\xD6\xD0\xD6\xD0\xD6\xD0\xD6\xD0",
     kReplace,
     {"\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD"
      "\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD abc \xC2\xA0\xEF\xBF\xBD\xE2\x80\x94 xyz "
      "\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD"
      "\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD"
      "\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD"
      "\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD",
      27, 1}},
};

TEST(ErrorsTest, EachFaultIsOneByteAndTheTextBeforeItEndsThere) {
  for (const Case& test : kCases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(test.input)));
    EXPECT_EQ(OutcomeOf(Codec().Decode(test.input, test.options)), test.expected);
    EXPECT_EQ(Model(test.input, test.options), test.expected);
  }
}

// Random escaped texts with faults of every kind put in: lone bytes that are no lead, leads
// before bytes that are no trail, leads at the end and zero bytes.
std::string DirtyText(bench::Random& random) {
  static constexpr std::string_view kFaults[] = {"\x80", "\xFF",     "\xA0",
                                                 "\xD6", "\xB0\x41", "\0"sv};
  // Some longer than the decoder's window on the text, so that its windows' ends cut pairs.
  const std::size_t size = random.Percent(70) ? 3000 : 3 * kDecoderTextChunk;
  std::string text;
  while (text.size() < size) {
    text += RandomEscapedText(random);
    if (random.Percent(60)) text += kFaults[random.Below(std::size(kFaults))];
  }
  if (random.Percent(30)) text += '\xD6';
  return text;
}

TEST(ErrorsTest, CodecAndStreamsCutAnywhereGiveTheModelsResultInEveryMode) {
  bench::Random random(0xFA017);
  for (int round = 0; round < 60; ++round) {
    const std::string text = DirtyText(random);
    for (const Errors errors : {Errors::kStrict, Errors::kReplace, Errors::kIgnore}) {
      for (const bool zeroByteIsFault : {false, true}) {
        const DecodeOptions options{errors, zeroByteIsFault};
        SCOPED_TRACE(::testing::PrintToString(text) + " mode " +
                     std::to_string(static_cast<int>(errors)) + (zeroByteIsFault ? " zeros" : ""));
        const Outcome whole = OutcomeOf(Codec().Decode(text, options));
        ASSERT_EQ(whole, Model(text, options));
        if (errors == Errors::kStrict) continue;  // the stream tests cut strict inputs
        const Cuts cuts = RandomCuts(random, text.size());
        DecodeStream stream(options);
        const auto streamed = StreamDecoded(stream, text, cuts);
        EXPECT_EQ((Outcome{streamed.output, streamed.invalidAt, streamed.faults}), whole);
        const auto units = StreamDecoded<InUtf16>(stream, text, cuts);
        EXPECT_EQ(units.output, Utf16Of(whole.utf8));
        EXPECT_EQ(units.faults, whole.faults);
      }
    }
  }
}

// An escape whose window reaches a fault reads as cut short there, also when a cut between
// pieces holds the fault back: every pair of cuts of these gives the whole call's result.
TEST(ErrorsTest, EscapesBeforeAHeldBackFaultReadAsCutShort) {
  for (const std::string_view input : {"0\\u\\u\xD6xFEFF"sv,
                                       "\\uDE00\\\xFF"
                                       "08"sv,
                                       "\\u0\\u\xFF"sv,
                                       "\\u\\u3\\u\xD0"
                                       "E\xFF"sv}) {
    const Outcome whole = OutcomeOf(Codec().Decode(input, kReplace));
    for (std::size_t first = 0; first <= input.size(); ++first) {
      for (std::size_t second = first; second <= input.size(); ++second) {
        SCOPED_TRACE(::testing::PrintToString(std::string(input)) + " cut at " +
                     std::to_string(first) + ", " + std::to_string(second));
        DecodeStream stream(kReplace);
        const auto streamed = StreamDecoded(stream, input, {first, second});
        EXPECT_EQ((Outcome{streamed.output, streamed.invalidAt, streamed.faults}), whole);
      }
    }
  }
}

// A stream that goes on past faults keeps what it holds back, so that a new stream with the
// same options, given it, goes on as the old one does.
TEST(ErrorsTest, AStreamPastAFaultStillHoldsBackAndStartsAnewAtFinish) {
  DecodeStream stream(kReplace);
  EXPECT_EQ(stream.Write("a\xFF\\u4E"), "a\xEF\xBF\xBD");
  EXPECT_EQ(stream.Held(), "\\u4E");
  EXPECT_EQ(stream.Write("2D\xD6"), "\xE4\xB8\xAD");
  EXPECT_EQ(stream.Finish(), kReplacement);
  EXPECT_EQ(stream.Faults(), 2u);
  EXPECT_EQ(stream.InvalidAt(), 1u);
  EXPECT_EQ(stream.Write("ok"), "ok");  // a new input, with the stream's options
  EXPECT_EQ(stream.Write("\x80"), kReplacement);
  EXPECT_EQ(stream.Faults(), 1u);
  EXPECT_EQ(stream.InvalidAt(), 2u);
}

}  // namespace
}  // namespace mirvane::testing
