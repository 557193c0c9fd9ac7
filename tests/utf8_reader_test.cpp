// The tool's UTF-8 reader, fed blocks of random sizes, against a reader that takes one byte
// at a time by the Unicode Standard's table of well-formed sequences: the same units, and the
// same refusal at the same offset.
#include <gtest/gtest.h>

#include <string>

#include "tool_inputs.h"
#include "unit_readers.h"

namespace mirvane::testing {
namespace {

using tool::Fault;

struct Read {
  std::u16string units;  // before the refusal, when there is one
  std::optional<Fault> refusal;
  tool::FaultTally faults;
};

// Takes the fault at `at` into `read` as `errors` say; false when it is refused.
bool TakeFault(Read& read, Errors errors, std::size_t at, std::optional<Fault> refusal) {
  if (errors == Errors::kStrict) {
    read.refusal = refusal;
    return false;
  }
  read.faults.Add({1, 0}, at);
  if (errors == Errors::kReplace) read.units += u'\uFFFD';
  return true;
}

// Step by step: a lead byte gives the length and the bounds of the second byte, every other
// byte of the sequence is 80 to BF. An ill-formed sequence is one fault for its maximal
// subpart: the bytes before the first that breaks it, or the byte alone that leads nothing.
Read ReadStepByStep(std::string_view bytes, Errors errors = Errors::kStrict) {
  Read read;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead == 0) {
      if (!TakeFault(read, errors, i, tool::ZeroAt(i, "a zero byte"))) return read;
      ++i;
      continue;
    }
    std::size_t length = 1;
    unsigned low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    if (lead >= 0xE0 && lead <= 0xEF) length = 3;
    if (lead >= 0xF0 && lead <= 0xF4) length = 4;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
    // A byte that leads nothing is a fault alone; a sequence broken by a byte, the bytes
    // before that byte.
    std::size_t subpart = lead >= 0x80 && length == 1 ? 1 : 0;
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length && subpart == 0; ++k) {
      const auto next = i + k < bytes.size() ? static_cast<unsigned char>(bytes[i + k]) : 0u;
      if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) subpart = k;
      c = c << 6 | (next & 0x3F);
    }
    if (subpart != 0) {
      if (!TakeFault(read, errors, i, Fault{i, "invalid UTF-8"})) return read;
      i += subpart;
      continue;
    }
    if (c >= 0x10000) {
      read.units += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      read.units += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      read.units += static_cast<char16_t>(c);
    }
    i += length;
  }
  return read;
}

// The reader fed `bytes` in blocks of random sizes up to `most`.
Read ReadInBlocks(tool::Utf8Reader& reader, std::string_view bytes, bench::Random& random,
                  std::size_t most) {
  Read read;
  for (std::size_t at = 0; at < bytes.size() && !reader.Refusal();) {
    const std::size_t size = 1 + random.Below(most);
    read.units += reader.Read(bytes.substr(at, size));
    at += size;
  }
  read.units += reader.Finish();
  read.refusal = reader.Refusal();
  read.faults = reader.Faults();
  return read;
}

// In each mode, strict and past faults.
::testing::AssertionResult ReadsAsStepByStep(std::string_view bytes, bench::Random& random,
                                             std::size_t most) {
  for (const Errors errors : {Errors::kStrict, Errors::kReplace, Errors::kIgnore}) {
    tool::Utf8Reader reader(errors);
    const Read expected = ReadStepByStep(bytes, errors);
    const Read read = ReadInBlocks(reader, bytes, random, most);
    const bool sameUnits =
        expected.refusal ? expected.units.starts_with(read.units) : expected.units == read.units;
    if (!SameRefusal(read.refusal, expected.refusal) || !sameUnits ||
        read.faults != expected.faults) {
      return ::testing::AssertionFailure()
             << ::testing::PrintToString(std::string(bytes)) << " mode " << static_cast<int>(errors)
             << ": "
             << (read.refusal ? std::to_string(read.refusal->offset) + " " + read.refusal->what
                              : "not refused")
             << (sameUnits ? "" : ", other units") << ", " << read.faults.count << " faults from "
             << read.faults.firstAt << " where the model has " << expected.faults.count << " from "
             << expected.faults.firstAt;
    }
  }
  return ::testing::AssertionSuccess();
}

// Every lead byte before second and further bytes at the bounds of each range, at every
// place within a vector's width of sixteen bytes and after runs of three-byte sequences.
TEST(Utf8Reader, ReadsEverySequenceAsStepByStep) {
  bench::Random random(1);
  const unsigned char edges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F,
                                 0xA0, 0xBF, 0xC0, 0xC2, 0xE4, 0xF0, 0xFF};
  const std::string befores[] = {"", "0123456789abcde", "\xE4\xB8\xAD\xE6\x96\x87"};
  for (unsigned lead = 0; lead < 256; ++lead) {
    for (const unsigned char second : edges) {
      for (const unsigned char third : edges) {
        for (const std::string& before : befores) {
          const std::string sequence = {static_cast<char>(lead), static_cast<char>(second),
                                        static_cast<char>(third), '\x80'};
          for (std::size_t length = 1; length <= sequence.size(); ++length) {
            const std::string bytes = before + sequence.substr(0, length) + "0123456789abcdefgh";
            ASSERT_TRUE(ReadsAsStepByStep(bytes, random, 1 + random.Below(24)));
          }
        }
      }
    }
  }
}

// Long texts of every kind of sequence, with and without faults, in blocks of any size.
TEST(Utf8Reader, ReadsRandomTextsAsStepByStep) {
  bench::Random random(2);
  for (int k = 0; k < 400; ++k) {
    std::string text = ToolText(tool::Direction::kEncodeUtf8, random, random.Below(5000), 20);
    if (random.Percent(50)) {
      PutFault(tool::Direction::kEncodeUtf8, random, text, random.Below(text.size() + 1));
    }
    ASSERT_TRUE(ReadsAsStepByStep(text, random, k % 2 == 0 ? 40 : 3000));
  }
}

// Text of one-, two- and three-byte sequences, which is read a vector at a time where the
// processor allows, with a fault or a sequence the vectors leave to the bytewise reading put
// at every byte of their reach, cutting a sequence or not.
TEST(Utf8Reader, ReadsShortSequenceRunsWithAnythingAnywhereAsStepByStep) {
  bench::Random random(3);
  std::string run;
  while (run.size() < 160) run += "ab\xC3\xA9\xE4\xB8\xAD\t\xEF\xBC\x8C";
  const std::string puts[] = {std::string(1, '\0'), "\x80",         "\xC1\xBF",
                              "\xE0\x9F\xBF",       "\xED\xA0\x80", "\xF0\x9F\x98\x80",
                              "\xE4\xB8",           "\xC3",         "\xFF"};
  for (std::size_t at = 0; at < 100; ++at) {
    for (const std::string& put : puts) {
      const std::string inserted = run.substr(0, at) + put + run.substr(at);
      ASSERT_TRUE(ReadsAsStepByStep(inserted, random, 1 + random.Below(400)));
      std::string replaced = run;
      replaced.replace(at, put.size(), put);
      ASSERT_TRUE(ReadsAsStepByStep(replaced, random, 1 + random.Below(400)));
    }
  }
}

// A sequence cut by the end of a block is held for the next; after Finish, offsets count
// from the next input's first byte.
TEST(Utf8Reader, HoldsCutSequencesAndStartsAfreshAfterFinish) {
  tool::Utf8Reader reader;
  EXPECT_EQ(reader.Read("ab\xE4\xB8"), u"ab");
  EXPECT_EQ(reader.Read("\xAD\xF0\x9F"), u"\u4E2D");
  EXPECT_EQ(reader.Read("\x98\x80z"), u"\U0001F600z");
  reader.Finish();
  EXPECT_FALSE(reader.Refusal());
  EXPECT_EQ(reader.Read("\xC3"), u"");
  EXPECT_EQ(reader.Read("\xA9\xFF"), u"");
  EXPECT_TRUE(SameRefusal(reader.Refusal(), Fault{2, "invalid UTF-8"}));
  // Past faults, the ended input's are counted until the next begins.
  tool::Utf8Reader replacing(Errors::kReplace);
  EXPECT_EQ(replacing.Read("a\xFF\xE4\xB8"), u"a\uFFFD");
  EXPECT_EQ(replacing.Finish(), u"\uFFFD");
  EXPECT_EQ(replacing.Faults(), (tool::FaultTally{2, 1}));
  EXPECT_EQ(replacing.Finish(), u"");
  EXPECT_EQ(replacing.Faults(), tool::FaultTally{});
  EXPECT_EQ(replacing.Read("b\x80"), u"b\uFFFD");
  EXPECT_EQ(replacing.Faults(), (tool::FaultTally{1, 1}));
}

}  // namespace
}  // namespace mirvane::testing
