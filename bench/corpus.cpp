/*
 * Builds benchmark inputs by drawing short pieces of text at random from fixed lists and joining
 * them up to a byte limit. A Writer converts the hanzi and full-width marks once, then hands out
 * one whole piece at a time from its seeded generator. MakeCorpusTexts packs those pieces into
 * consecutive texts, and DecodedAsUtf16Le turns a finished text into encoder input through the
 * library's own decoder. A failed iconv conversion throws instead of giving a shortened text.
 */
#include "corpus.h"

#include <iconv.h>
#include <mirvane.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "encoding/iconv_input.h"
#include "random.h"

namespace mirvane::bench {
namespace {

// Converts with iconv, all or nothing; for building the corpora, not for measuring.
std::string Iconv(const char* from, const char* to, const std::string& input) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open");
  // UTF-8 to UTF-16 at most doubles the size, so four times the input is ample; the 16 keep the
  // buffer non-empty for empty input.
  std::string output(input.size() * 4 + 16, '\0');
  IconvInput in(input.data());
  std::size_t inLeft = input.size();
  char* out = output.data();
  std::size_t outLeft = output.size();
  const std::size_t status = iconv(cd, in, &inLeft, &out, &outLeft);
  // Closed before the status is checked, so the throw below does not leak the descriptor.
  iconv_close(cd);
  if (status == static_cast<std::size_t>(-1)) throw std::runtime_error("iconv");
  output.resize(output.size() - outLeft);
  return output;
}

// Each character must exist in GB2312, or the Writer constructor throws.
constexpr const char* kHanzi =
    "的一是不了人我在有他这中大来上国个到说们为子和你地出道也时年得就那要下以生会自着去之过家"
    "学对可她里后小么心多天而能好都然没日于起还发成事只作当想看文无开手十用主行方又如前所本见经"
    "头面公同三已老从动两长知民样现分将外但身些与高意进把法此实回二理美点月明其种声全工己话儿者"
    "向情部正名定女问力机给等几很业最间新什打便位因重被走电四第门相次东政海口使教西再平真听世";
constexpr const char* kFullWidthPunctuation[] = {"，", "。", "、", "；", "：",
                                                 "？", "！", "“",  "”"};
constexpr const char* kAsciiPunctuation[] = {",", ".", ";", ":", "?", "!", " - ", " (", ") "};
constexpr const char* kWords[] = {
    "the",  "of",    "and",   "to",  "in",   "a",    "is",    "that", "for", "it",   "as",
    "was",  "with",  "be",    "by",  "on",   "not",  "he",    "this", "are", "or",   "his",
    "from", "at",    "which", "but", "have", "an",   "had",   "they", "you", "were", "their",
    "one",  "all",   "we",    "can", "her",  "has",  "there", "been", "if",  "more", "when",
    "will", "would", "who",   "so",  "no",   "text", "file"};
// Code units GB2312 lacks: accented letters, the euro sign, and emoji as surrogate pairs.
constexpr const char* kForeign[] = {"\\u00E4",        "\\u00F6",       "\\u00F1",
                                    "\\u00E7",        "\\u20AC",       "\\uD83D\\uDE00",
                                    "\\uD83C\\uDF89", "\\uD83D\\uDC4D"};

std::vector<std::string> SplitUtf8(const char* text) {
  std::vector<std::string> characters;
  for (const char* c = text; *c != '\0';) {
    // The lead byte's high bits give the length: 的 starts with 0xE7, and 0xE7 & 0xF0 is 0xE0, so
    // three bytes. Continuation bytes are not checked, so the text must be valid UTF-8.
    const std::size_t length = (*c & 0x80) == 0      ? 1
                               : (*c & 0xE0) == 0xC0 ? 2
                               : (*c & 0xF0) == 0xE0 ? 3
                                                     : 4;
    characters.emplace_back(c, length);
    c += length;
  }
  return characters;
}

std::string Escape(const std::string& utf8) {
  const std::string units = Iconv("UTF-8", "UTF-16BE", utf8);
  std::string escapes;
  for (std::size_t i = 0; i + 1 < units.size(); i += 2) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%02X%02X", static_cast<unsigned char>(units[i]),
                  static_cast<unsigned char>(units[i + 1]));
    escapes += escape;
  }
  return escapes;
}

// Every draw advances random_, so adding, removing or reordering a draw changes the text that a
// given seed produces from there on.
class Writer {
 public:
  Writer(Corpus corpus, std::uint64_t seed) : corpus_(corpus), random_(seed) {
    for (const std::string& hanzi : SplitUtf8(kHanzi)) {
      gb2312Hanzi_.push_back(Iconv("UTF-8", "GB2312", hanzi));
      escapedHanzi_.push_back(Escape(hanzi));
    }
    for (const char* mark : kFullWidthPunctuation)
      gb2312Marks_.push_back(Iconv("UTF-8", "GB2312", mark));
  }

  // The next piece of text: a character, an escape, a word or a break.
  std::string Next() {
    switch (corpus_) {
      case Corpus::kZh:
        return ChinesePiece();
      case Corpus::kMixed:
        return random_.Percent(5) ? Pick(kForeign) : ChinesePiece();
      case Corpus::kAscii:
        return EnglishPiece(false);
      case Corpus::kEscaped:
        return EnglishPiece(true);
      case Corpus::kEmoji:
        // Skips the five single-unit entries of kForeign and draws from the three surrogate pairs
        // after them, so the order of that list matters.
        return random_.Percent(85) ? Pick(kForeign + 5, 3) : std::string(" ");
    }
    return {};
  }

 private:
  template <std::size_t N>
  std::string Pick(const char* const (&list)[N]) {
    return list[random_.Below(N)];
  }
  std::string Pick(const char* const* list, std::size_t n) { return list[random_.Below(n)]; }

  std::string ChinesePiece() {
    // Each test sees only what the ones before it left: 1 % line breaks, 8 % of the other 99 %
    // (7.9 %) full-width marks, 2 % of the rest (1.8 %) ASCII punctuation, and about 89 % hanzi.
    if (random_.Percent(1)) return "\n";
    if (random_.Percent(8)) return gb2312Marks_[random_.Below(gb2312Marks_.size())];
    if (random_.Percent(2)) return Pick(kAsciiPunctuation);
    return gb2312Hanzi_[random_.Below(gb2312Hanzi_.size())];
  }

  std::string EnglishPiece(bool withEscapedHanzi) {
    if (withEscapedHanzi && random_.Percent(30)) {
      return escapedHanzi_[random_.Below(escapedHanzi_.size())];
    }
    if (random_.Percent(2)) return ".\n";
    if (random_.Percent(8)) return Pick(kAsciiPunctuation);
    std::string word = " ";
    return word.append(Pick(kWords));
  }

  Corpus corpus_;
  Random random_;
  std::vector<std::string> gb2312Hanzi_;
  std::vector<std::string> escapedHanzi_;
  std::vector<std::string> gb2312Marks_;
};

}  // namespace

std::string_view CorpusName(Corpus corpus) {
  switch (corpus) {
    case Corpus::kZh:
      return "zh";
    case Corpus::kAscii:
      return "ascii";
    case Corpus::kMixed:
      return "mixed";
    case Corpus::kEscaped:
      return "escaped";
    case Corpus::kEmoji:
      return "emoji";
  }
  return "?";
}

// A new Corpus value needs an entry here to be benchmarked and tested, besides its cases in
// CorpusName and Writer::Next.
const std::vector<Corpus>& AllCorpora() {
  static const std::vector<Corpus> all = {Corpus::kZh, Corpus::kAscii, Corpus::kMixed,
                                          Corpus::kEscaped, Corpus::kEmoji};
  return all;
}

// With one seed, a shorter text is a prefix of a longer one, since both take the same pieces. If a
// piece is longer than `size`, the text it was meant for and those after it stay empty.
std::vector<std::string> MakeCorpusTexts(Corpus corpus, std::size_t size, std::size_t count,
                                         std::uint64_t seed) {
  Writer writer(corpus, seed);
  std::vector<std::string> texts(count);
  std::string piece = writer.Next();
  for (std::string& text : texts) {
    text.reserve(size);
    // A piece that does not fit ends the text and starts the next, so no character or escape
    // is ever cut.
    for (; text.size() + piece.size() <= size; piece = writer.Next()) text += piece;
  }
  return texts;
}

std::string MakeCorpus(Corpus corpus, std::size_t size, std::uint64_t seed) {
  return std::move(MakeCorpusTexts(corpus, size, 1, seed).front());
}

std::string DecodedAsUtf16Le(const std::string& text) {
  const char* utf8 = Usc2ToUtf8(text.c_str());
  // The length stands in the four bytes before the result and counts those four: for the input D6
  // D0 it is 7, of which three are the UTF-8 bytes E4 B8 AD.
  std::int32_t length;
  std::memcpy(&length, utf8 - 4, sizeof length);
  return Iconv("UTF-8", "UTF-16LE", std::string(utf8, static_cast<std::size_t>(length) - 4));
}

}  // namespace mirvane::bench
