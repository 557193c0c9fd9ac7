// The decoder walks the text once, where it stands, from one backslash to the next, and
// decides what each escape contributes. Long pieces of text are converted straight into the
// result; the rest of what it keeps is gathered in a small window of UTF-16BE units (short
// pieces of text converted there with iconv, decoded escapes written as units), and each full
// window is turned into UTF-8 with one more conversion, straight into the result. The result is
// one block sized for the most UTF-8 the text can give (a GB2312 pair gives three bytes, every
// other character or escape no more bytes than it reads), so nothing grows with the input but
// the result, and nothing is copied at the end.
//
// A text may also come in pieces. The escape rules look at the end of the text only where an
// escape, a pair of escapes or a backslash stands close to it, and iconv only where a
// double-byte character is cut: a walk of a piece that is not the last stops before the first
// such place, and those few bytes are walked again with the next piece. Every other decision
// reads only what lies before that place, so the pieces give the bytes the whole text gives.
//
// The walk reads characters of the GB2312 text instead of its code units: in GB2312 a byte
// below 0x80 is one ASCII character and one unit, and any other character is a pair of bytes
// of 0xA1 and more and one unit that is not ASCII. The escape rules only look at ASCII units
// (backslash, u, hexadecimal digits) and at how many units are left, so they read the same on
// the characters. Every byte of 0x80 and more is kept and goes through iconv, so a text that
// is not GB2312 throughout fails a conversion at its first such byte, and then gives nothing.
//
// Gathering gives the same bytes as converting every piece on its own: every piece is
// well-formed UTF-16 (units of a GB2312 text are never surrogates, decoded pairs are whole and
// never split between windows), so no two pieces join across their boundary; and the one piece
// that would not convert, a pair whose first escape is a low surrogate, is known before any
// conversion and left out. ASCII maps to itself in GB2312, UTF-16 and UTF-8, so long ASCII
// runs of the text go straight to the result, and short ones are widened into the window.
#include "escape/decoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "escape/code_units.h"
#include "escape/converters.h"
#include "values/block_writer.h"

namespace mirvane {
namespace {

constexpr std::uint8_t kBackslash = '\\';
constexpr std::uint8_t kLetterU = 'u';
constexpr std::uint64_t kHighBits = 0x8080808080808080u;

// The value of each ASCII hexadecimal digit, either case; 16 for every other byte.
// A table rather than comparisons: which digits an escape holds is data the branch predictor
// cannot learn.
constexpr auto kDigitValues = [] {
  std::array<std::uint8_t, 256> values{};
  for (auto& value : values) value = 16;
  for (std::size_t d = 0; d < 10; ++d) values['0' + d] = static_cast<std::uint8_t>(d);
  for (std::size_t d = 0; d < 6; ++d) {
    values['A' + d] = static_cast<std::uint8_t>(10 + d);
    values['a' + d] = static_cast<std::uint8_t>(10 + d);
  }
  return values;
}();

bool IsAscii(std::uint8_t byte) { return byte < 0x80; }

// The bits of the first n bytes of a word as it lies in memory, for n from 0 to 8.
constexpr auto kFirstBytes = [] {
  std::array<std::uint64_t, 9> masks{};
  for (std::size_t n = 0; n <= 8; ++n) {
    for (std::size_t byte = 0; byte < n; ++byte) {
      const std::size_t shift = std::endian::native == std::endian::little ? byte : 7 - byte;
      masks[n] |= std::uint64_t{0xFF} << (8 * shift);
    }
  }
  return masks;
}();

std::uint64_t LoadWord(const std::uint8_t* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// The end of the run of ASCII bytes at `from`, at most `to`.
std::int64_t AsciiEnd(const std::uint8_t* bytes, std::int64_t from, std::int64_t to) {
  while (from + 8 <= to && (LoadWord(bytes + from) & kHighBits) == 0) from += 8;
  while (from < to && IsAscii(bytes[from])) ++from;
  return from;
}

// Where, after the byte at `from`, which is not ASCII, a run of at least kDecoderAsciiStretch
// ASCII bytes begins, or `to`. Words of eight bytes are tested, so a run is found up to a word
// late, or not at all when it is not a word longer than the stretch: either way the bytes come
// out the same.
std::int64_t AsciiStretchStart(const std::uint8_t* bytes, std::int64_t from, std::int64_t to) {
  constexpr std::int64_t kWords = (kDecoderAsciiStretch + 7) / 8;
  if (to - from < 8 * (kWords + 1)) return to;  // too short to hold one past its first word
  std::int64_t asciiWords = 0;
  for (std::int64_t at = from; at + 8 <= to; at += 8) {
    // No branch on what the text holds: in text that mixes scripts it is as good as random.
    asciiWords = ((LoadWord(bytes + at) & kHighBits) == 0) * (asciiWords + 1);
    if (asciiWords == kWords) return at + 8 - kWords * 8;
  }
  return to;
}

class Decoder {
 public:
  Decoder(detail::Converters& converters, BlockWriter& output, std::string_view text, bool last)
      : text_(reinterpret_cast<const std::uint8_t*>(text.data())),
        size_(static_cast<std::int64_t>(text.size())),
        last_(last),
        toUnits_(ReadyConverter(converters, KeptConversion::kGb2312ToUtf16Be)),
        textToUtf8_(ReadyConverter(converters, KeptConversion::kGb2312ToUtf8)),
        toUtf8_(ReadyConverter(converters, KeptConversion::kUtf16BeToUtf8)),
        result_(output) {
    // A GB2312 pair gives three bytes of UTF-8, every other character or escape no more bytes
    // than it reads, so this room is never outgrown.
    result_.MakeRoomUpTo(size_ + size_ / 2);
  }

  DecodedPiece Run();

 private:
  // Reading the text.
  std::int64_t CharacterEnd(std::int64_t i) const {
    return std::min(size_, i + (IsAscii(text_[i]) ? 1 : 2));
  }
  bool FewerCharactersThan(std::int64_t i, int count) const;
  // The value of the four digits at `i` when all are hexadecimal, else -1.
  std::int32_t GroupValue(std::int64_t i) const {
    const std::uint32_t d0 = kDigitValues[text_[i]];
    const std::uint32_t d1 = kDigitValues[text_[i + 1]];
    const std::uint32_t d2 = kDigitValues[text_[i + 2]];
    const std::uint32_t d3 = kDigitValues[text_[i + 3]];
    if ((d0 | d1 | d2 | d3) >= 16) return -1;
    return static_cast<std::int32_t>(d0 << 12 | d1 << 8 | d2 << 4 | d3);
  }
  std::int64_t NextBackslash(std::int64_t i) const {
    const void* found = std::memchr(text_ + i, kBackslash, static_cast<std::size_t>(size_ - i));
    return found == nullptr ? size_ : static_cast<const std::uint8_t*>(found) - text_;
  }
  std::int64_t DecodeEscapeAt(std::int64_t backslash);
  bool Stopped() const { return invalidAt_ >= 0 || held_ >= 0; }
  std::int64_t KeepRestFrom(std::int64_t at);

  // Keeping what the walk decides on.
  void KeepText(std::int64_t from, std::int64_t to);
  std::int64_t ConvertIntoResult(std::int64_t from, std::int64_t to);
  std::int64_t ConvertIntoWindow(std::int64_t from, std::int64_t to);
  std::int64_t StopInCharacter(std::int64_t at, std::int64_t to);
  bool WidenShortAscii(std::int64_t from, std::int64_t to);
  void WidenIntoWindow(std::int64_t from, std::int64_t to);
  void KeepUnit(std::int32_t unit) {
    if (windowUnits_ == kDecoderWindowUnits) FlushWindow();
    PutUnit(unit);
  }
  void KeepPair(std::int32_t high, std::int32_t low) {
    if (windowUnits_ + 2 > kDecoderWindowUnits) FlushWindow();  // a pair is never split
    PutUnit(high);
    PutUnit(low);
  }
  void PutUnit(std::int32_t unit) {
    std::uint8_t* at = WindowEnd();
    at[0] = static_cast<std::uint8_t>(unit >> 8);
    at[1] = static_cast<std::uint8_t>(unit);
    ++windowUnits_;
    windowUtf8Bound_ += unit < 0x80 ? 1 : 3;
  }
  std::uint8_t* WindowEnd() { return window_.data() + 2 * windowUnits_; }
  void FlushWindow();

  const std::uint8_t* const text_;
  const std::int64_t size_;
  const bool last_;  // whether the text ends here, or more of it follows
  const ConverterHandle toUnits_;
  const ConverterHandle textToUtf8_;
  const ConverterHandle toUtf8_;
  BlockWriter& result_;
  std::array<std::uint8_t, 2 * kDecoderWindowUnits> window_;
  std::int64_t windowUnits_ = 0;
  std::int64_t windowUtf8Bound_ = 0;  // the most UTF-8 the window's units give
  std::int64_t held_ = -1;            // where the bytes that wait for what follows begin
  std::int64_t invalidAt_ = -1;
};

bool Decoder::FewerCharactersThan(std::int64_t i, int count) const {
  if (size_ - i >= 2 * count) return false;
  for (int c = 0; c < count; ++c, i = CharacterEnd(i)) {
    if (i >= size_) return true;
  }
  return false;
}

DecodedPiece Decoder::Run() {
  // Text and escapes alike may meet a byte that is not GB2312 or the end of what has come, and
  // nothing after either is kept.
  for (std::int64_t i = 0; i < size_ && !Stopped();) {
    const std::int64_t backslash = NextBackslash(i);
    KeepText(i, backslash);
    if (Stopped()) break;
    i = backslash < size_ ? DecodeEscapeAt(backslash) : size_;
  }
  FlushWindow();
  if (invalidAt_ >= 0) return {invalidAt_, invalidAt_};
  return {held_ >= 0 ? held_ : size_, -1};
}

// Where the text from `at` on is only decided by its end: at the end of the text it stays as
// it is; where more follows, it waits for it. Gives where the walk goes on.
std::int64_t Decoder::KeepRestFrom(std::int64_t at) {
  if (last_) {
    KeepText(at, size_);
  } else {
    held_ = at;
  }
  return size_;
}

// What the backslash at `at` starts; gives where the walk goes on.
std::int64_t Decoder::DecodeEscapeAt(std::int64_t at) {
  const std::int64_t next = at + 1;
  // A backslash that is the last character, or is followed by the last one, stays as it is.
  if (next >= size_ || CharacterEnd(next) >= size_) return KeepRestFrom(at);
  if (text_[next] != kLetterU) {  // the backslash is dropped, and the next one starts nothing
    KeepText(next, CharacterEnd(next));
    return CharacterEnd(next);
  }
  const std::int64_t digits = at + 2;
  // An escape cut short by the end stays as text.
  if (FewerCharactersThan(digits, 4)) return KeepRestFrom(at);
  // Digits that are not all hexadecimal, or of the value 0, lose only their backslash and u;
  // they are read again as ordinary input.
  const std::int32_t first = GroupValue(digits);
  if (first <= 0) return digits;
  if (!IsSurrogate(first)) {
    KeepUnit(first);
    return digits + 4;
  }
  // Too close to the end to pair.
  if (FewerCharactersThan(digits + 4, 2)) return KeepRestFrom(at);
  if (text_[digits + 4] != kBackslash || text_[digits + 5] != kLetterU) return digits + 4;
  // Its partner cut short by the end.
  if (FewerCharactersThan(digits + 6, 4)) return KeepRestFrom(at);
  const std::int32_t second = GroupValue(digits + 6);
  if (!IsLowSurrogate(second)) return digits + 4;       // the second escape is read on its own
  if (IsHighSurrogate(first)) KeepPair(first, second);  // a low one first would not convert
  return digits + 10;
}

void Decoder::KeepText(std::int64_t from, std::int64_t to) {
  if (WidenShortAscii(from, to)) return;
  while (from < to && !Stopped()) {
    if (!IsAscii(text_[from])) {
      const std::int64_t end = AsciiStretchStart(text_, from, to);
      from = end - from >= kDecoderDirectText ? ConvertIntoResult(from, end)
                                              : ConvertIntoWindow(from, end);
      continue;
    }
    const std::int64_t end = AsciiEnd(text_, from, to);
    if (end - from >= kDecoderAsciiStretch) {
      FlushWindow();
      result_.Append(text_ + from, end - from);
    } else {
      WidenIntoWindow(from, end);
    }
    from = end;
  }
}

// Converts the text from `from` to `to` straight into the result, after what the window holds;
// gives `to`, or where it stopped at the first byte that is not GB2312.
std::int64_t Decoder::ConvertIntoResult(std::int64_t from, std::int64_t to) {
  FlushWindow();
  // A GB2312 byte gives at most one and a half bytes of UTF-8.
  const ConvertedRun run =
      AppendConverted(result_, textToUtf8_, text_ + from, to - from, to - from + (to - from) / 2);
  if (run.Complete()) return to;
  if (run.stop == ConvertedRun::Stop::kIncomplete) return StopInCharacter(from + run.consumed, to);
  invalidAt_ = from + run.consumed;
  return invalidAt_;
}

// Where the text stops inside a character at `at`: where more follows the text, the character
// waits for the rest of it; anywhere else it is a lead byte with no trail, not GB2312.
std::int64_t Decoder::StopInCharacter(std::int64_t at, std::int64_t to) {
  if (to == size_ && !last_) {
    held_ = at;
  } else {
    invalidAt_ = at;
  }
  return to;
}

// Converts the text from `from` to `to` into the window; gives `to`, or where it stopped at
// the first byte that is not GB2312.
std::int64_t Decoder::ConvertIntoWindow(std::int64_t from, std::int64_t to) {
  using Stop = ConvertedRun::Stop;
  while (from < to) {
    if (windowUnits_ == kDecoderWindowUnits) FlushWindow();
    // A GB2312 byte never gives more than one unit, so this much text always fits: iconv is
    // never stopped by the room, which makes some implementations convert a stretch twice.
    const std::int64_t room = kDecoderWindowUnits - windowUnits_;
    const std::int64_t piece = std::min(to - from, room);
    const bool cut = piece < to - from;
    const ConvertedRun run = ConvertRun(toUnits_, text_ + from, piece, WindowEnd(), 2 * room);
    const std::int64_t units = run.written / 2;
    windowUnits_ += units;
    // Of `consumed` bytes in `units` characters, consumed - units are pairs, giving three bytes
    // of UTF-8 each, and the rest ASCII, giving one.
    windowUtf8Bound_ += 2 * run.consumed - units;
    from += run.consumed;
    if (run.stop == Stop::kIncomplete && cut) {
      // The piece ends inside a character, which the next piece takes whole; with room for one
      // unit left, a piece of one byte holds nothing else.
      if (run.consumed == 0) FlushWindow();
    } else if (run.stop == Stop::kIncomplete) {
      return StopInCharacter(from, to);
    } else if (run.stop == Stop::kNotValid) {
      invalidAt_ = from;
      return from;
    } else if (run.stop == Stop::kNoRoom) {
      FlushWindow();
    }
  }
  return to;
}

// Widens the text from `from` to `to` into the window when it is ASCII and shorter than
// kDecoderShortAscii bytes, as the words between escapes mostly are, all kDecoderShortAscii bytes
// at once: no branch depends on its length. Gives whether it did.
bool Decoder::WidenShortAscii(std::int64_t from, std::int64_t to) {
  static_assert(kDecoderShortAscii % 8 == 0 && kDecoderShortAscii < kDecoderAsciiStretch);
  const std::int64_t n = to - from;
  if (n >= kDecoderShortAscii || from + kDecoderShortAscii > size_ ||
      windowUnits_ + kDecoderShortAscii > kDecoderWindowUnits) {
    return false;
  }
  // Of each word, only the bytes that belong to the text are tested.
  std::uint64_t bits = 0;
  for (std::int64_t word = 0; word < kDecoderShortAscii / 8; ++word) {
    const std::int64_t inText = std::clamp<std::int64_t>(n - 8 * word, 0, 8);
    bits |= LoadWord(text_ + from + 8 * word) & kFirstBytes[static_cast<std::size_t>(inText)];
  }
  if ((bits & kHighBits) != 0) return false;
  // Through arrays of its own, which the compiler knows the window does not overlap, so that
  // it widens them whole.
  std::array<std::uint8_t, kDecoderShortAscii> bytes;
  std::memcpy(bytes.data(), text_ + from, bytes.size());
  std::array<std::uint8_t, 2 * kDecoderShortAscii> units;
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    units[2 * k] = 0;
    units[2 * k + 1] = bytes[k];
  }
  std::memcpy(WindowEnd(), units.data(), units.size());
  windowUnits_ += n;
  windowUtf8Bound_ += n;
  return true;
}

void Decoder::WidenIntoWindow(std::int64_t from, std::int64_t to) {
  while (from < to) {
    if (windowUnits_ == kDecoderWindowUnits) FlushWindow();
    const std::int64_t end = std::min(to, from + kDecoderWindowUnits - windowUnits_);
    for (; from < end; ++from) PutUnit(text_[from]);
  }
}

// Turns the gathered units into UTF-8 at the end of the result, in one conversion, and
// empties the window. Long ASCII runs of the text never reach the window, so nothing here is
// worth sparing iconv.
void Decoder::FlushWindow() {
  if (windowUnits_ == 0) return;
  AppendConverted(result_, toUtf8_, window_.data(), 2 * windowUnits_, windowUtf8Bound_);
  windowUnits_ = windowUtf8Bound_ = 0;
}

}  // namespace

DecodedPiece DecodeOnto(detail::Converters& converters, BlockWriter& output, std::string_view text,
                        bool last) {
  return Decoder(converters, output, text, last).Run();
}

DecodedText DecodeEscapes(detail::Converters& converters, std::string_view text) {
  const auto size = static_cast<std::int64_t>(text.size());
  BlockWriter result(kBytesHeaderSize, size + size / 2 + 4);
  const DecodedPiece decoded = DecodeOnto(converters, result, text, /*last=*/true);
  if (decoded.invalidAt >= 0) result.Rewind();  // nothing of a text that is not GB2312 throughout

  const std::int64_t utf8Length = result.Written();
  result.Append("\0\0\0\0", 4);
  auto* block = reinterpret_cast<CountedBytes*>(result.Finish());
  block->dimensions = 1;
  block->length = static_cast<std::int32_t>(utf8Length + 4);
  return {OwnedBytes(block), decoded.invalidAt};
}

}  // namespace mirvane
