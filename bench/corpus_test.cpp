// The benchmark corpora are what they claim to be, and the same seed gives the same bytes.
#include "corpus.h"

#include <gtest/gtest.h>
#include <mirvane.h>

#include <algorithm>
#include <cstring>
#include <regex>

namespace mirvane::bench {
namespace {

constexpr std::size_t kSize = 1 << 20;

// Each search starts one byte after the last match, so overlapping matches count too.
std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Characters of escaped GB2312 text: a two-byte character, an escape or an ASCII byte.
std::size_t Characters(const std::string& text) {
  return text.size() - Count(text, "\\u") * 5 -
         static_cast<std::size_t>(
             std::count_if(text.begin(), text.end(), [](char c) { return (c & 0x80) != 0; })) /
             2;
}

TEST(CorpusTest, TheSameSeedGivesTheSameBytes) {
  for (Corpus corpus : AllCorpora()) {
    EXPECT_EQ(MakeCorpus(corpus, 4096, 7), MakeCorpus(corpus, 4096, 7)) << CorpusName(corpus);
    EXPECT_NE(MakeCorpus(corpus, 4096, 7), MakeCorpus(corpus, 4096, 8)) << CorpusName(corpus);
  }
}

TEST(CorpusTest, EveryCorpusFillsItsSizeAndDecodes) {
  for (Corpus corpus : AllCorpora()) {
    for (std::size_t size : {std::size_t{64}, std::size_t{4096}, kSize}) {
      const std::string text = MakeCorpus(corpus, size, 1);
      EXPECT_LE(text.size(), size);
      // The longest piece is a 12-byte surrogate pair, so a text ends at most 11 bytes short of
      // its size.
      EXPECT_GE(text.size() + 16, size) << CorpusName(corpus);
      const char* utf8 = Usc2ToUtf8(text.c_str());
      std::int32_t length;
      std::memcpy(&length, utf8 - 4, sizeof length);
      // The length includes its own four bytes, so only a value above four means that text came
      // out.
      EXPECT_GT(length, 4) << CorpusName(corpus) << " did not decode";
      EXPECT_FALSE(DecodedAsUtf16Le(text).empty());
    }
  }
}

TEST(CorpusTest, OnlyMixedEscapedAndEmojiHoldEscapes) {
  const std::string zh = MakeCorpus(Corpus::kZh, kSize, 1);
  const std::string ascii = MakeCorpus(Corpus::kAscii, kSize, 1);
  EXPECT_EQ(zh.find('\\'), std::string::npos);
  EXPECT_EQ(ascii.find('\\'), std::string::npos);
  EXPECT_GT(Count(zh, "\xA3\xAC"), 0u) << "full-width punctuation";
  EXPECT_TRUE(std::all_of(ascii.begin(), ascii.end(), [](char c) { return (c & 0x80) == 0; }));

  const std::string mixed = MakeCorpus(Corpus::kMixed, kSize, 1);
  // Takes off the low halves of the three emoji in kForeign, so that a pair counts once; an emoji
  // with another low half would need its own term. Characters still counts a pair as two, which
  // brings the expected 5 % down to about 4.9 %.
  const double share = static_cast<double>(Count(mixed, "\\u") - Count(mixed, "\\uDE") -
                                           Count(mixed, "\\uDF") - Count(mixed, "\\uDC")) /
                       static_cast<double>(Characters(mixed));
  EXPECT_GT(share, 0.035);
  EXPECT_LT(share, 0.065);
  EXPECT_GT(Count(mixed, "\\uD83D\\uDE00"), 0u);
  EXPECT_GT(Count(mixed, "\\u20AC"), 0u);
  // Each escape stands for a unit GB2312 lacks: encoding the decoded text brings it back.
  const std::string units = DecodedAsUtf16Le(mixed);
  EXPECT_EQ(Count(Utf16ToUsc2(units.data(), static_cast<std::int32_t>(units.size())), "\\u"),
            Count(mixed, "\\u"));

  const std::string escaped = MakeCorpus(Corpus::kEscaped, kSize, 1);
  EXPECT_TRUE(std::all_of(escaped.begin(), escaped.end(), [](char c) { return (c & 0x80) == 0; }));
  const std::regex hanziEscape("\\\\u[4-9][0-9A-F]{3}");
  EXPECT_EQ(static_cast<std::size_t>(
                std::distance(std::sregex_iterator(escaped.begin(), escaped.end(), hanziEscape),
                              std::sregex_iterator())),
            Count(escaped, "\\u"));
  // About three pieces in ten are escapes and no piece is over six bytes, so at least one escape
  // in 20 bytes is expected; the bound asks for half that.
  EXPECT_GT(Count(escaped, "\\u"), escaped.size() / 40);
}

}  // namespace
}  // namespace mirvane::bench
