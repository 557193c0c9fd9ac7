// The encoder converts runs of ordinary code units (neither surrogates nor zero) to GB2312
// together, straight from the caller's UTF-16LE into the result, and escapes a unit where the
// conversion stops at it, then goes on after it. Long runs of ASCII, which GB2312 writes as
// the same bytes, are narrowed without iconv.
//
// Converting a run gives the same bytes as converting its units one by one, since GB2312 is
// written one character at a time with no state. Runs are kept short: some iconv
// implementations redo the work of a whole internal buffer each time they stop at a character
// the target lacks, so long runs would make text full of such characters cost more per unit
// the longer it is.
//
// The result is one block, made for two bytes a unit (what Chinese text takes) and grown by
// half again when escapes need more; its unused tail is given back at the end. Units that come
// in pieces are walked the same way; only a surrogate at the end of a piece waits for the next.
#include "escape/encoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "escape/code_units.h"
#include "escape/converters.h"
#include "shell/constant_pool.h"
#include "values/block_writer.h"

namespace mirvane {
namespace {

constexpr bool kLittle = std::endian::native == std::endian::little;

std::uint64_t LoadFourUnits(const std::uint8_t* at) {
  std::uint64_t four;
  std::memcpy(&four, at, sizeof four);
  return four;
}

// Eight UTF-16 code units as one vector: GCC and Clang turn the operations on it into SIMD
// instructions where the processor has them.
using EightUnits = std::uint16_t __attribute__((vector_size(16)));

// Loads the eight UTF-16LE units at `at`. Vectors pass by reference only: by value, their
// calling convention on 32-bit x86 depends on whether SSE is enabled.
void LoadEightUnits(const std::uint8_t* at, EightUnits& units) {
  std::memcpy(&units, at, sizeof units);
  if constexpr (!kLittle) units = units << 8 | units >> 8;  // each unit's low byte comes first
}

// Whether any lane of a vector comparison's outcome is true.
template <class Lanes>
bool AnyLane(const Lanes& lanes) {
  static_assert(sizeof lanes == 16);
  std::uint64_t halves[2];
  std::memcpy(halves, &lanes, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}

// Whether any of the eight UTF-16LE units at `at` is zero or a surrogate (0xD800 to 0xDFFF,
// whose top five bits are 11011).
bool HoldsSpecialUnit(const std::uint8_t* at) {
  EightUnits units;
  LoadEightUnits(at, units);
  return AnyLane((units == 0) | ((units & 0xF800) == 0xD800));
}

// Whether all of four units are ASCII and none is zero. Both tests are made, with no branch
// between them: in text that mixes scripts the outcome is as good as random.
bool AllPlainAscii(std::uint64_t four) {
  constexpr std::uint64_t kNotAsciiBits = kLittle ? 0xFF80FF80FF80FF80u : 0x80FF80FF80FF80FFu;
  return ((four & kNotAsciiBits) == 0) & !HasZeroLane(four);
}

class Encoder {
 public:
  Encoder(detail::Converters& converters, BlockWriter& output, const void* data, std::int64_t units,
          bool last)
      : in_(static_cast<const std::uint8_t*>(data)),
        count_(units),
        last_(last),
        toGb2312_(ReadyConverter(converters, KeptConversion::kUtf16LeToGb2312)),
        result_(output) {}

  EncodedPiece Run();

 private:
  std::uint16_t UnitAt(std::int64_t i) const {
    return static_cast<std::uint16_t>(in_[2 * i] | in_[2 * i + 1] << 8);
  }
  bool IsPlainAscii(std::int64_t i) const {
    const std::uint16_t unit = UnitAt(i);
    return unit != 0 && unit < 0x80;
  }
  bool IsOrdinary(std::int64_t i) const {
    const std::uint16_t unit = UnitAt(i);
    return unit != 0 && !IsSurrogate(unit);
  }

  bool StartsAsciiStretch(std::int64_t i) const;
  std::int64_t PlainAsciiEnd(std::int64_t i) const;
  std::int64_t RunEnd(std::int64_t i) const;
  std::int64_t NarrowAscii(std::int64_t i, std::int64_t end);
  std::int64_t ConvertOrdinaryRun(std::int64_t i);
  void WriteEscape(std::uint16_t unit);

  // The caller's units, read where they stand: the result is complete before the previous
  // result, which they may lie in, is released.
  const std::uint8_t* const in_;
  const std::int64_t count_;
  const bool last_;  // whether the units end here, or more of them follow
  const ConverterHandle toGb2312_;
  BlockWriter& result_;
};

EncodedPiece Encoder::Run() {
  for (std::int64_t i = 0; i < count_;) {
    const std::uint16_t unit = UnitAt(i);
    if (IsSurrogate(unit)) {
      // A surrogate and whatever unit follows it are escaped as a pair, untested; where more
      // units follow, a surrogate at the end waits for its partner.
      if (i + 1 == count_ && !last_) return {i, false};
      WriteEscape(unit);
      if (i + 1 < count_) WriteEscape(UnitAt(i + 1));
      i += 2;
    } else if (unit == 0) {
      return {i, true};  // a zero unit ends the text
    } else if (StartsAsciiStretch(i)) {
      i = NarrowAscii(i, PlainAsciiEnd(i));
    } else {
      i = ConvertOrdinaryRun(i);
    }
  }
  return {count_, false};
}

// Whether the kEncoderAsciiStretch units from `i` on are all ASCII, none of them zero.
bool Encoder::StartsAsciiStretch(std::int64_t i) const {
  static_assert(kEncoderAsciiStretch % 4 == 0);
  if (count_ - i < kEncoderAsciiStretch) return false;
  for (std::int64_t k = i; k < i + kEncoderAsciiStretch; k += 4) {
    if (!AllPlainAscii(LoadFourUnits(in_ + 2 * k))) return false;
  }
  return true;
}

// The end of the ASCII units (none of them zero) from `i` on.
std::int64_t Encoder::PlainAsciiEnd(std::int64_t i) const {
  while (i + 4 <= count_ && AllPlainAscii(LoadFourUnits(in_ + 2 * i))) i += 4;
  while (i < count_ && IsPlainAscii(i)) ++i;
  return i;
}

// Where the run of ordinary units from `i` ends: at the first surrogate or zero unit, at the
// end, or after kEncoderRunUnits units. ASCII inside a run goes through iconv with the rest;
// only a run that begins with a stretch of ASCII is narrowed instead (Run), which keeps this
// scan to one test a word.
std::int64_t Encoder::RunEnd(std::int64_t i) const {
  const std::int64_t limit = std::min(count_, i + kEncoderRunUnits);
  std::int64_t end = i;
  while (end + 8 <= limit && !HoldsSpecialUnit(in_ + 2 * end)) end += 8;
  while (end < limit && IsOrdinary(end)) ++end;
  return end;
}

std::int64_t Encoder::NarrowAscii(std::int64_t i, std::int64_t end) {
  result_.MakeRoom(end - i);
  std::uint8_t* out = result_.End();
  for (std::int64_t k = i; k < end; ++k) *out++ = in_[2 * k];  // the low byte of a UTF-16LE unit
  result_.Advance(end - i);
  return end;
}

// Converts the ordinary units from `i` on, up to RunEnd; gives where the next unit to look at
// stands.
std::int64_t Encoder::ConvertOrdinaryRun(std::int64_t i) {
  const std::int64_t end = RunEnd(i);
  // GB2312 takes one or two bytes a character.
  const ConvertedRun run =
      AppendConverted(result_, toGb2312_, in_ + 2 * i, 2 * (end - i), 2 * (end - i));
  const std::int64_t stop = i + run.consumed / 2;
  if (run.stop != ConvertedRun::Stop::kNotValid) return stop;
  WriteEscape(UnitAt(stop));  // a unit GB2312 lacks
  return stop + 1;
}

// A backslash, u and the unit's four uppercase hexadecimal digits.
void Encoder::WriteEscape(std::uint16_t unit) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  result_.MakeRoom(6);
  std::uint8_t* at = result_.End();
  at[0] = '\\';
  at[1] = 'u';
  for (int k = 0; k < 4; ++k) at[2 + k] = kDigits[(unit >> (12 - 4 * k)) & 0xF];
  result_.Advance(6);
}

// How many of the `units` UTF-16LE units at `data` come before the first zero unit.
std::int64_t UnitsBeforeZero(const std::uint8_t* data, std::int64_t units) {
  std::int64_t i = 0;
  EightUnits eight;
  while (i + 8 <= units) {
    LoadEightUnits(data + 2 * i, eight);
    if (AnyLane(eight == 0)) break;
    i += 8;
  }
  while (i < units && (data[2 * i] | data[2 * i + 1]) != 0) ++i;
  return i;
}

}  // namespace

EncodedPiece EncodeOnto(detail::Converters& converters, BlockWriter& output, const void* data,
                        std::int64_t units, bool last) {
  return Encoder(converters, output, data, units, last).Run();
}

OwnedText EncodeEscapes(detail::Converters& converters, const void* data, std::int64_t units) {
  if (units == 0) return OwnedText(EmptyText());
  // Sized for the text before the first zero unit, two bytes a unit as Chinese text takes: a
  // caller may pass a whole buffer of which the text fills little. Escapes, and a zero unit
  // that a surrogate takes as its partner, grow the block.
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  BlockWriter result(0, 2 * UnitsBeforeZero(bytes, units) + 1);
  EncodeOnto(converters, result, data, units, /*last=*/true);
  result.Append("", 1);
  return OwnedText(reinterpret_cast<char*>(result.Finish()));
}

}  // namespace mirvane
