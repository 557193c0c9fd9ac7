// The encoder converts runs of ordinary code units (neither surrogates nor zero) straight from
// the caller's UTF-16LE into the result, each unit by its form in the GB2312 tables, and
// escapes a unit that has none, then goes on after it. Converting unit by unit gives the bytes
// of converting a run at once, since GB2312 is written one character at a time with no state.
//
// The result is one block, made for two bytes a unit (what Chinese text takes) and grown by
// half again when escapes need more; its unused tail is given back at the end. Units that come
// in pieces are walked the same way; only a surrogate at the end of a piece waits for the next.
#include "escape/encoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "encoding/gb2312_tables.h"
#include "escape/code_units.h"
#include "escape/gb2312_text.h"
#include "shell/constant_pool.h"
#include "values/block_writer.h"

namespace mirvane {
namespace {

constexpr bool kLittle = std::endian::native == std::endian::little;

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

class Encoder {
 public:
  Encoder(BlockWriter& output, const void* data, std::int64_t units, bool last)
      : tables_(FilledEncodingTables()),
        in_(static_cast<const std::uint8_t*>(data)),
        count_(units),
        last_(last),
        result_(output) {}

  EncodedPiece Run();

 private:
  std::uint16_t UnitAt(std::int64_t i) const {
    return static_cast<std::uint16_t>(in_[2 * i] | in_[2 * i + 1] << 8);
  }

  std::int64_t ConvertOrdinaryRun(std::int64_t i);
  void WriteEscape(std::uint16_t unit);

  const Gb2312Tables& tables_;
  // The caller's units, read where they stand: the result is complete before the previous
  // result, which they may lie in, is released.
  const std::uint8_t* const in_;
  const std::int64_t count_;
  const bool last_;  // whether the units end here, or more of them follow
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
    } else if (!HasForm(tables_.units[unit])) {
      WriteEscape(unit);  // a unit GB2312 lacks
      ++i;
    } else {
      i = ConvertOrdinaryRun(i);
    }
  }
  return {count_, false};
}

// Converts the units from `i` on up to the next that is zero, a surrogate or one GB2312 lacks,
// kEncoderRunUnits at most; gives where the next unit to look at stands.
std::int64_t Encoder::ConvertOrdinaryRun(std::int64_t i) {
  const std::int64_t units = std::min(count_ - i, kEncoderRunUnits);
  result_.MakeRoom(2 * units);  // GB2312 takes one or two bytes a character
  const ConvertedRun run = UnitsToGb2312(tables_, in_ + 2 * i, units, result_.End());
  result_.Advance(run.written);
  return i + run.consumed / 2;
}

// A backslash, u and the unit's four uppercase hexadecimal digits.
void Encoder::WriteEscape(std::uint16_t unit) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  result_.MakeRoom(6);
  std::uint8_t* at = result_.End();
  at[0] = '\\';
  at[1] = 'u';
  for (int k = 0; k < 4; ++k) {
    at[2 + k] = static_cast<std::uint8_t>(kDigits[(unit >> (12 - 4 * k)) & 0xF]);
  }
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

EncodedPiece EncodeOnto(BlockWriter& output, const void* data, std::int64_t units, bool last) {
  return Encoder(output, data, units, last).Run();
}

OwnedText EncodeEscapes(const void* data, std::int64_t units) {
  if (units == 0) return OwnedText(EmptyText());
  // Sized for the text before the first zero unit, two bytes a unit as Chinese text takes: a
  // caller may pass a whole buffer of which the text fills little. Escapes, and a zero unit
  // that a surrogate takes as its partner, grow the block.
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  BlockWriter result(0, 2 * UnitsBeforeZero(bytes, units) + 1);
  EncodeOnto(result, data, units, /*last=*/true);
  result.Append("", 1);
  return OwnedText(reinterpret_cast<char*>(result.Finish()));
}

}  // namespace mirvane
