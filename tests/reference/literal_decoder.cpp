// The decoder walks the text's UTF-16BE form one code unit at a time. Each piece it decides to
// write (a code unit, a decoded escape or pair, a run left as text) is converted to UTF-8 on
// its own and copied into a work buffer of three bytes per stream byte: no piece gives more
// than three UTF-8 bytes per code unit it consumes, so the buffer never overflows.
#include "escape/code_units.h"
#include "reference/literal.h"
#include "shell/constant_pool.h"

namespace mirvane::reference {
namespace {

// The value 0 to 15 of a hexadecimal digit, either case; 0 for any other byte.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

// The code units (two bytes each) that digit groups accepted by AllHexDigits denote.
OwnedBytes DecodedDigits(const CountedBytes* groups) {
  const OwnedText digits = Utf16BeToText(groups);
  return HexTextToBytes(digits);
}

class Walk {
 public:
  explicit Walk(const char* text)
      : stream_(TextToUtf16Be(text)),
        length_(BytesLength(stream_)),
        work_(BlankBytes(3 * length_)) {}

  OwnedBytes Run();

 private:
  // A copy of `count` stream bytes from `offset`; the caller has shown them to be there.
  OwnedBytes UnitsAt(std::int64_t offset, std::int64_t count) const {
    return BytesFromMemory(BytesData(stream_.Get()) + offset, count);
  }

  // The escape mark and every stream byte from `offset` on: an escape left as text.
  OwnedBytes EscapeAsText(std::int64_t offset) const {
    const OwnedBytes rest = UnitsAt(offset, length_ - offset);
    return ConcatBytes({EscapeMarkUnits(), rest});
  }

  // Appends the piece's UTF-8 form; a piece that does not convert writes nothing.
  void Write(const CountedBytes* piece) {
    const OwnedBytes utf8 = Utf16BeToUtf8(piece);
    WriteToMemory(utf8, BytesData(work_.Get()) + written_);
    written_ += BytesLength(utf8);
  }

  const OwnedBytes stream_;
  const std::int64_t length_;
  const OwnedBytes work_;
  std::int64_t written_ = 0;
};

OwnedBytes Walk::Run() {
  std::int64_t p = 0;
  while (p < length_) {
    const OwnedBytes current = UnitsAt(p, 2);
    p += 2;
    if (p >= length_) {  // the last code unit is written unchanged, a backslash included
      Write(current);
      break;
    }
    if (!BytesEqual(current, BackslashUnit())) {
      Write(current);
      continue;
    }
    const OwnedBytes next = UnitsAt(p, 2);
    p += 2;
    if (p >= length_) {  // a backslash and the last code unit: both stay
      Write(ConcatBytes({BackslashUnit(), next}));
      break;
    }
    if (!BytesEqual(next, LetterUUnit())) {  // the backslash is dropped
      Write(next);
      continue;
    }
    if (length_ - p < 8) {  // an escape cut short by the end
      Write(EscapeAsText(p));
      break;
    }
    const OwnedBytes first = UnitsAt(p, 8);
    // A group that is not all digits, or of the value 0, loses only its backslash and u; its
    // four code units are read again as ordinary input.
    if (AllHexDigits(first) == 0) continue;
    const OwnedBytes firstUnit = DecodedDigits(first);
    const std::int32_t x = CodeUnitValue(firstUnit);
    if (!IsSurrogate(x)) {
      if (x != 0) {
        Write(firstUnit);
        p += 8;
      }
      continue;
    }
    if (length_ - p < 12) {  // a surrogate escape too close to the end to pair
      Write(EscapeAsText(p));
      break;
    }
    const OwnedBytes mark = UnitsAt(p + 8, 4);
    if (!BytesEqual(mark, EscapeMarkUnits())) {  // an unpaired surrogate is dropped
      p += 8;
      continue;
    }
    if (length_ - p < 20) {  // its partner cut short by the end
      Write(EscapeAsText(p));
      break;
    }
    const OwnedBytes second = UnitsAt(p + 12, 8);
    if (AllHexDigits(second) == 0) {
      p += 8;
      continue;
    }
    const OwnedBytes secondUnit = DecodedDigits(second);
    if (!IsLowSurrogate(CodeUnitValue(secondUnit))) {  // the second escape stands alone
      p += 8;
      continue;
    }
    // One piece, so that the converter joins the pair; a pair that starts with a low
    // surrogate does not convert and gives nothing.
    const OwnedBytes groups = ConcatBytes({first, second});
    Write(DecodedDigits(groups));
    p += 20;
  }
  const OwnedBytes utf8 = LeftBytes(work_, written_);
  return ConcatBytes({utf8, TerminatorUnit(), TerminatorUnit()});
}

}  // namespace

OwnedBytes DecodeEscapes(const char* text) { return Walk(text).Run(); }

std::int32_t AllHexDigits(const CountedBytes* units) {
  const OwnedText text = Utf16BeToText(units);
  for (const char* c = text; c != nullptr && *c != '\0'; ++c) {
    const bool digit =
        (*c >= '0' && *c <= '9') || (*c >= 'a' && *c <= 'f') || (*c >= 'A' && *c <= 'F');
    if (!digit) return 0;
  }
  return 1;
}

OwnedBytes HexTextToBytes(const char* text) {
  if (TextLength(text) == 0) return OwnedBytes();
  const OwnedText withoutSpaces = RemoveSpaces(text);
  const OwnedText withoutLineBreaks = ReplaceText(withoutSpaces, CrLfText(), EmptyText());
  return HexPairsToBytes(withoutLineBreaks);
}

OwnedBytes HexPairsToBytes(const char* text) {
  const std::int32_t pairs = TextLength(text) / 2;
  OwnedBytes bytes = BlankBytes(pairs);
  for (std::int32_t k = 0; k < pairs; ++k) {
    BytesItem(bytes, k + 1) =
        static_cast<std::uint8_t>(16 * DigitValue(text[2 * k]) + DigitValue(text[2 * k + 1]));
  }
  return bytes;
}

}  // namespace mirvane::reference
