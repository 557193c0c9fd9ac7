/*
 * Builds random inputs from a fixed table of tokens for each direction and converts a whole input
 * at once as the result to compare with. ToolText strings together pieces and runs of the table,
 * PutFault inserts one of its faults, and both draw from the caller's generator, so the same seed
 * and calls give the same text. ConvertWhole takes a conversion through Write and Finish before it
 * reads the refusal and the tally.
 */
#include "tool_inputs.h"

#include <vector>

#include "utf16le.h"

namespace mirvane::testing {
namespace {

using tool::Direction;

struct Tokens {
  std::vector<std::string> pieces;  // short pieces of every kind
  std::vector<std::string> runs;    // units of the long runs
  std::vector<std::string> faults;
};

std::string Units(std::u16string_view units) { return Utf16LeBytes(units); }

// Each table is built on first use and lives until the program ends, so the reference stays valid.
const Tokens& TokensOf(Direction direction) {
  // Broken escapes and lone surrogates stand among the pieces, since decoding does not refuse
  // them. The fault D6 61 is written as two literals because a hex escape would take the following
  // a as another digit.
  static const Tokens decode = {{"a",
                                 "text ",
                                 "\n",
                                 "\r\n",
                                 "plain words, ",
                                 "0123456789abcdef",
                                 "\\",
                                 "\\\\",
                                 "\\u",
                                 "\\u4E2D",
                                 "\\u4e2d",
                                 "\\u00e9",
                                 "\\uD83D\\uDE00",
                                 "\\uDBFF\\uDFFF",
                                 "\\uD83D",
                                 "\\uDE00",
                                 "\\uDC00\\uDC00",
                                 "\\u\\u4E2D",
                                 "\\uZZZZ",
                                 "\\u0000",
                                 "\\u00",
                                 "\\uD800\\u",
                                 "\\uD800\\u00",
                                 "\\uD800\\uZZZZ",
                                 "\\x",
                                 "\\u\xD6\xD0\xD6\xD0",
                                 "\\uD83D\\u\xD6\xD0\xB0\xA1\xA1\xA1\xD6\xD0",
                                 "\\uD83D\\u\xD6\xD0",
                                 "\xD6\xD0",
                                 "\xB0\xA1",
                                 "\xA1\xA1",
                                 "\xA3\xC1",
                                 "u",
                                 "0041"},
                                {"\xD6\xD0", "\xB0\xA1", "\\u4E2D", "\\uD83D\\uDE00", "\\"},
                                {"\x80", "\xFF", "\xAA\xA1",
                                 "\xD6"
                                 "a",
                                 "\xD6\\", std::string("\0", 1)}};
  // Pieces sit at the edges of the well-formed ranges and faults just past them: F4 8F BF BF is
  // U+10FFFF, while F4 90 80 80 would be U+110000.
  static const Tokens utf8 = {
      {"a", "text ", "\n", "\\u4E2D", "\\", "\xC3\xA9", "\xC2\x80", "\xDF\xBF", "\xE4\xB8\xAD",
       "\xE2\x82\xAC", "\xE0\xA0\x80", "\xED\x9F\xBF", "\xEE\x80\x80", "\xEF\xBF\xBF",
       "\xEF\xBB\xBF", "\xF0\x9F\x98\x80", "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF",
       "0123456789abcdef0123456789abcdef"},
      {"\xE4\xB8\xAD", "\xE6\x96\x87", "\xEF\xBC\x8C", "\xF0\x9F\x98\x80", "\xC3\xA9"},
      {"\xFF", "\x80", "\xC0\x80", "\xC1\xBF", "\xED\xA0\x80", "\xE0\x9F\xBF", "\xE4\xB8",
       "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", std::string("\0", 1)}};
  static const Tokens utf16le = {
      {Units(u"a"), Units(u"text "), Units(u"\\u4E2D"), Units(u"\u4E2D\u6587"), Units(u"\u20AC"),
       Units(u"\U0001F600"), Units(u"\xD83D"), Units(u"\xDE00"), Units(u"\xD83D\xD83D\xDE00"),
       Units(u"\xDBFF\x0041"), Units(u"\uFEFF"), Units(u"\uE000")},
      {Units(u"\u4E2D"), Units(u"\xD83D"), Units(u"\xDE00"), Units(u"\u20AC")},
      {std::string("\0\0", 2), std::string("\x3D\xD8\0\0", 4)}};
  switch (direction) {
    case Direction::kDecode:
      return decode;
    case Direction::kEncodeUtf8:
      return utf8;
    case Direction::kEncodeUtf16Le:
      break;
  }
  return utf16le;
}

}  // namespace

std::string ToolText(Direction direction, bench::Random& random, std::size_t size, int runs) {
  const Tokens& tokens = TokensOf(direction);
  std::string text;
  // The size is checked only between draws, so the text can overshoot it: a decode run of 2019
  // units of 12 bytes adds 24228 bytes. A size of 0 gives an empty text.
  while (text.size() < size) {
    if (random.Percent(runs)) {
      for (std::size_t k = 20 + random.Below(2000); k != 0; --k) {
        text += tokens.runs[random.Below(tokens.runs.size())];
      }
    } else {
      text += tokens.pieces[random.Below(tokens.pieces.size())];
    }
  }
  return text;
}

void PutFault(Direction direction, bench::Random& random, std::string& text, std::size_t at) {
  const Tokens& tokens = TokensOf(direction);
  // Rounds an odd offset down, 7 to 6, so that the fault lands between units and the bytes after
  // it keep their pairing. The other forms take the offset as it is, even inside a character.
  if (direction == Direction::kEncodeUtf16Le) at &= ~std::size_t{1};
  text.insert(at, tokens.faults[random.Below(tokens.faults.size())]);
}

Converted ConvertWhole(tool::Mode mode, std::string_view input) {
  const std::unique_ptr<tool::Conversion> conversion = tool::MakeConversion(mode);
  Converted converted;
  if (!input.empty()) converted.output = conversion->Write(input);
  // The end of the input can itself bring output or a fault, as a cut sequence does, so the
  // refusal and faults are read only after this.
  converted.output += conversion->Finish();
  converted.refusal = conversion->Refusal();
  converted.faults = conversion->Faults();
  // Drops what was converted before the refusal, so refused inputs compare by refusal and tally
  // alone.
  if (converted.refusal) converted.output.clear();
  return converted;
}

bool SameRefusal(const std::optional<tool::Fault>& a, const std::optional<tool::Fault>& b) {
  // With at least one absent, they are the same only when both are; past this line both hold a
  // value.
  if (!a || !b) return !a == !b;
  return a->offset == b->offset && a->what == b->what;
}

}  // namespace mirvane::testing
