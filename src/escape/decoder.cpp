// The decoder walks the text once, where it stands, from one backslash to the next, and
// decides what each escape contributes. The text between escapes is converted from the GB2312
// tables straight into the result, by vector blocks where the process has them and else
// character by character, and a decoded escape is written
// as its code unit, or its pair of surrogates, in UTF-8 or in UTF-16: one walk for both forms,
// which differ only in how a run of text and a code point are written. The result is one block
// sized for the most the text can give (a GB2312 pair gives three bytes of UTF-8, every other
// character or escape no more bytes than it reads; in UTF-16 no byte gives more than a unit),
// so nothing grows with the input but the result, and nothing is copied at the end.
//
// A text may also come in pieces. The escape rules look at the end of the text only where an
// escape, a pair of escapes or a backslash stands close to it, and the GB2312 text only where a
// double-byte character is cut: a walk of a piece that is not the last stops before the first
// such place, and those few bytes are walked again with the next piece. Every other decision
// reads only what lies before that place, so the pieces give the bytes the whole text gives.
//
// The walk reads characters of the GB2312 text instead of its code units: in GB2312 a byte
// below 0x80 is one ASCII character and one unit, and any other character is a pair of bytes
// of 0xA1 and more and one unit that is not ASCII. The escape rules only look at ASCII units
// (backslash, u, hexadecimal digits) and at how many units are left, so they read the same on
// the characters. Every byte of 0x80 and more is converted as iconv converts it, so a text that
// is not GB2312 throughout stops at its first such byte, and then gives nothing.
//
// Converting the pieces of text and the escapes on their own gives the bytes of converting
// them all as one sequence of code units: every piece is well-formed UTF-16 (units of a GB2312
// text are never surrogates, and decoded pairs are whole), so no two pieces join across their
// boundary; and the one piece that would not convert, a pair whose first escape is a low
// surrogate, gives nothing.
#include "escape/decoder.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "encoding/gb2312_tables.h"
#include "escape/decoded_forms.h"
#include "escape/escape_digits.h"
#include "escape/faults.h"
#include "values/block_writer.h"

namespace mirvane {
namespace {

constexpr std::uint8_t kBackslash = '\\';
constexpr std::uint8_t kLetterU = 'u';

bool IsAscii(std::uint8_t byte) { return byte < 0x80; }

template <class Form>
class Decoder {
 public:
  Decoder(BlockWriter& output, std::string_view text, bool last, bool faultsLikely)
      : tables_(FilledDecodingTables()),
        text_(reinterpret_cast<const std::uint8_t*>(text.data())),
        size_(static_cast<std::int64_t>(text.size())),
        last_(last),
        result_(output),
        eachPair_(faultsLikely) {
    // A GB2312 pair gives three bytes of UTF-8 or one unit, every other character or escape no
    // more than it reads, so this room is never outgrown where a block can hold it.
    result_.MakeRoomUpTo(Form::RoomForText(size_));
  }

  DecodedPiece Run();

 private:
  DecodedPiece Walk();
  // Reading the text.
  std::int64_t CharacterEnd(std::int64_t i) const {
    return std::min(size_, i + (IsAscii(text_[i]) ? 1 : 2));
  }
  bool FewerCharactersThan(std::int64_t i, int count) const;
  std::int32_t GroupValue(std::int64_t i) const { return mirvane::GroupValue(text_ + i); }
  std::int64_t DecodeEscapeAt(std::int64_t backslash);
  bool Stopped() const { return invalidAt_ >= 0 || held_ >= 0; }
  std::int64_t KeepRestFrom(std::int64_t at);

  // Keeping what the walk decides on.
  std::int64_t KeepTextToEscape(std::int64_t from);
  void KeepText(std::int64_t from, std::int64_t to);
  std::int64_t ConvertUpTo(std::int64_t from, std::int64_t to, AtBackslash atBackslash);
  ConvertedRun ConvertChunk(std::int64_t from, std::int64_t length, AtBackslash atBackslash);
  // Apart from ConvertChunk, so that its scratch buffer, kilobytes of stack, stays out of the
  // frame of every run's call: on Windows a frame that large probes its pages each time.
  [[gnu::noinline]] ConvertedRun ConvertChunkThroughScratch(std::int64_t from, std::int64_t length,
                                                            AtBackslash atBackslash);
  void StopInCharacter(std::int64_t at, std::int64_t to);
  // Written in place where the room allows, as the room made for the text does but near the
  // most a block holds: a copy of a length known only here would cost a call for a few bytes.
  void KeepCodePoint(std::uint32_t codePoint) {
    if (result_.Room() >= 4) {
      result_.Advance(Form::WriteCodePoint(codePoint, result_.End()));
      return;
    }
    std::uint8_t written[4];
    result_.Append(written, Form::WriteCodePoint(codePoint, written));
  }

  const Gb2312Tables& tables_;
  const std::uint8_t* const text_;
  const std::int64_t size_;
  const bool last_;  // whether the text ends here, or more of it follows
  BlockWriter& result_;
  std::int64_t held_ = -1;  // where the bytes that wait for what follows begin
  std::int64_t invalidAt_ = -1;
  bool eachPair_;  // whether the text's walk stops at each pair that is no character
};

template <class Form>
bool Decoder<Form>::FewerCharactersThan(std::int64_t i, int count) const {
  if (size_ - i >= 2 * count) return false;
  for (int c = 0; c < count; ++c, i = CharacterEnd(i)) {
    if (i >= size_) return true;
  }
  return false;
}

// A text is almost always GB2312 throughout, so its runs of text are first walked without
// stopping at pairs that are no character, and what the walk wrote is looked over for them once
// at the end; only where one is found is the text walked again, stopping at each. A text where
// faults are likely is walked stopping at each from the start.
template <class Form>
DecodedPiece Decoder<Form>::Run() {
  if (eachPair_) return Walk();
  const std::int64_t start = result_.Written();
  const DecodedPiece walked = Walk();
  if (!Form::NoCharacterIn(result_.Data() + start, result_.End())) return walked;
  result_.Rewind(start);
  held_ = invalidAt_ = -1;
  eachPair_ = true;
  return Walk();
}

template <class Form>
DecodedPiece Decoder<Form>::Walk() {
  // Text and escapes alike may meet a byte that is not GB2312 or the end of what has come, and
  // nothing after either is kept.
  for (std::int64_t i = 0; i < size_ && !Stopped();) {
    const std::int64_t backslash = KeepTextToEscape(i);
    if (Stopped()) break;
    i = backslash < size_ ? DecodeEscapeAt(backslash) : size_;
  }
  if (invalidAt_ >= 0) return {invalidAt_, invalidAt_};
  return {held_ >= 0 ? held_ : size_, -1};
}

// Where the text from `at` on is only decided by its end: at the end of the text it stays as
// it is; where more follows, it waits for it. Gives where the walk goes on.
template <class Form>
std::int64_t Decoder<Form>::KeepRestFrom(std::int64_t at) {
  if (last_) {
    KeepText(at, size_);
  } else {
    held_ = at;
  }
  return size_;
}

// What the backslash at `at` starts; gives where the walk goes on.
template <class Form>
std::int64_t Decoder<Form>::DecodeEscapeAt(std::int64_t at) {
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
  const std::int32_t first = GroupValue(digits);
  if (IsLoneUnit(first)) {
    KeepCodePoint(static_cast<std::uint32_t>(first));
    return digits + 4;
  }
  // Digits that are not all hexadecimal, or of the value 0, lose only their backslash and u;
  // they are read again as ordinary input.
  if (first <= 0) return digits;
  // Too close to the end to pair.
  if (FewerCharactersThan(digits + 4, 2)) return KeepRestFrom(at);
  if (text_[digits + 4] != kBackslash || text_[digits + 5] != kLetterU) return digits + 4;
  // Its partner cut short by the end.
  if (FewerCharactersThan(digits + 6, 4)) return KeepRestFrom(at);
  const std::int32_t second = GroupValue(digits + 6);
  if (!IsLowSurrogate(second)) return digits + 4;  // the second escape is read on its own
  // A low surrogate first forms no character, and gives nothing.
  if (IsHighSurrogate(first)) KeepCodePoint(PairCodePoint(first, second));
  return digits + 10;
}

// Converts the text from `from` on to the next backslash onto the result; gives where the
// backslash stands, or the end of the text (or where it stopped short of both).
template <class Form>
std::int64_t Decoder<Form>::KeepTextToEscape(std::int64_t from) {
  // Escapes often come one after another, as in a run of characters GB2312 lacks, and an empty
  // run of text is not worth a block's work. The lone units' escapes the walk decodes as it
  // goes are those DecodeEscapeAt would decode the same wherever the text ends.
  return text_[from] == kBackslash ? from : ConvertUpTo(from, size_, AtBackslash::kDecodeLoneUnits);
}

// Converts the text from `from` to `to` onto the result, backslashes as the characters they
// are, up to the first byte that is not GB2312 or a character the end of the text cuts.
template <class Form>
void Decoder<Form>::KeepText(std::int64_t from, std::int64_t to) {
  for (from = ConvertUpTo(from, to, AtBackslash::kStop); from < to && !Stopped();
       from = ConvertUpTo(from + 1, to, AtBackslash::kStop)) {
    KeepCodePoint(kBackslash);
  }
}

// Converts the text from `from` to `to` onto the result, up to the first byte that is not
// GB2312, a character the end of the text cuts, or a backslash (one `atBackslash` lets it
// decode and go past); gives where it stopped.
template <class Form>
std::int64_t Decoder<Form>::ConvertUpTo(std::int64_t from, std::int64_t to,
                                        AtBackslash atBackslash) {
  while (from < to) {
    const std::int64_t length = std::min(to - from, kDecoderTextChunk);
    const ConvertedRun run = ConvertChunk(from, length, atBackslash);
    from += run.consumed;
    if (run.stop == ConvertedRun::Stop::kNotValid) {
      invalidAt_ = from;
      break;
    }
    // A character cut by the end of a chunk is taken whole with the next one.
    if (run.stop == ConvertedRun::Stop::kIncomplete && from + 1 == to) {
      StopInCharacter(from, to);
      break;
    }
    if (run.stop == ConvertedRun::Stop::kNone && run.consumed < length) break;  // a backslash
  }
  return from;
}

// Converts `length` bytes of text at `from` straight into the result where it has the room
// for the most they give, as it has unless the result nears the most a block can hold.
template <class Form>
ConvertedRun Decoder<Form>::ConvertChunk(std::int64_t from, std::int64_t length,
                                         AtBackslash atBackslash) {
  if (result_.Room() < Form::RoomForText(length)) {
    return ConvertChunkThroughScratch(from, length, atBackslash);
  }
  const ConvertedRun run =
      Form::ConvertText(tables_, text_ + from, length, result_.End(), eachPair_, atBackslash);
  result_.Advance(run.written);
  return run;
}

// Converts as ConvertChunk does through a scratch buffer, where the result is short of room
// for the most the text gives: the result takes only the bytes they really give.
template <class Form>
ConvertedRun Decoder<Form>::ConvertChunkThroughScratch(std::int64_t from, std::int64_t length,
                                                       AtBackslash atBackslash) {
  std::array<std::uint8_t, Form::RoomForText(kDecoderTextChunk)> scratch;
  const ConvertedRun run =
      Form::ConvertText(tables_, text_ + from, length, scratch.data(), eachPair_, atBackslash);
  result_.Append(scratch.data(), run.written);
  return run;
}

// Where the text stops inside a character at `at`: where more follows the text, the character
// waits for the rest of it; anywhere else it is a lead byte with no trail, not GB2312.
template <class Form>
void Decoder<Form>::StopInCharacter(std::int64_t at, std::int64_t to) {
  if (to == size_ && !last_) {
    held_ = at;
  } else {
    invalidAt_ = at;
  }
}

}  // namespace

DecodedPiece DecodeOnto(BlockWriter& output, std::string_view text, bool last, DecodedForm form,
                        bool faultsLikely) {
  if (form == DecodedForm::kUtf16) {
    return Decoder<Utf16Form>(output, text, last, faultsLikely).Run();
  }
  return Decoder<Utf8Form>(output, text, last, faultsLikely).Run();
}

DecodedText DecodeEscapes(std::string_view text, const DecodeOptions& options) {
  const auto size = static_cast<std::int64_t>(text.size());
  constexpr std::int64_t kTerminator = 4;
  BlockWriter result(kBytesHeaderSize, Utf8RoomForText(size) + kTerminator);
  const DecodedWithFaults decoded =
      DecodeOntoWith(options, result, text, /*last=*/true, DecodedForm::kUtf8);
  if (decoded.refused) result.Rewind();  // nothing of a text that is not GB2312 throughout

  const std::int64_t utf8Length = result.Written();
  result.Append("\0\0\0\0", kTerminator);
  auto* block = reinterpret_cast<CountedBytes*>(result.Finish());
  block->dimensions = 1;
  block->length = static_cast<std::int32_t>(utf8Length + kTerminator);
  return {OwnedBytes(block), decoded.firstFault, decoded.faults};
}

}  // namespace mirvane
