// The encoder hands runs of the caller's UTF-16LE units straight to the character work, which
// writes each unit's form or escape into the result, and deals itself only with what ends a
// run: a zero unit, a surrogate whose partner may come in the next piece, and room. Converting
// run by run gives the bytes of converting all at once, since GB2312 is written one character
// at a time with no state.
//
// The result is one block, made for two bytes a unit (what Chinese text takes) and grown by
// half again when escapes need more; its unused tail is given back at the end.
#include "escape/encoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "encoding/gb2312_tables.h"
#include "escape/code_units.h"
#include "escape/units_to_gb2312.h"
#include "shell/constant_pool.h"
#include "values/block_writer.h"

namespace mirvane {
namespace {

constexpr bool kLittle = std::endian::native == std::endian::little;

// The room of the first block for a text of `units` units: two bytes a unit, as Chinese text
// takes, and the zero byte. A text of one run or less has room for six escapes besides, so that
// a short text with a character or two that GB2312 lacks, as a short text of Chinese often has,
// is written with no second block to copy it into and no second walk after the copy. A longer
// text gets none: six escapes are nothing beside the growth its escapes need.
std::int64_t FirstBlockRoom(std::int64_t units) {
  constexpr std::int64_t kSixEscapes = 6 * (kEscapeBytes - 2);
  return 2 * units + 1 + (units <= kEncoderRunUnits ? kSixEscapes : 0);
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

  std::int64_t EncodeRun(std::int64_t i);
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
    i = EncodeRun(i);
    if (i == count_) break;
    const std::uint16_t unit = UnitAt(i);
    if (unit == 0) return {i, true};  // a zero unit ends the text
    if (IsSurrogate(unit) && i + 1 == count_) {
      // A surrogate at the end waits for its partner where more units follow, and is escaped
      // alone where none do.
      if (!last_) return {i, false};
      WriteEscape(unit);
      ++i;
    }
    // Otherwise the run stopped at its length, a surrogate at its end or for room.
  }
  return {count_, false};
}

// Encodes from `i` on, kEncoderRunUnits at most, with room for two bytes a unit, and more
// where an escape needs it; gives where the next unit to look at stands.
std::int64_t Encoder::EncodeRun(std::int64_t i) {
  const std::int64_t units = std::min(count_ - i, kEncoderRunUnits);
  result_.MakeRoom(2 * units);
  const EncodedUnits run =
      EncodeUnits(tables_.units, in_ + 2 * i, units, result_.End(), result_.Room());
  result_.Advance(run.written);
  if (run.roomShort) {
    // Room for the rest at two bytes a unit and for the next units as escapes, so that a run
    // of them, as of emoji, grows the block once rather than at every escape.
    const std::int64_t left = units - run.taken;
    result_.MakeRoom(2 * left + (kEscapeBytes - 2) * std::min<std::int64_t>(left, 16));
  }
  return i + run.taken;
}

void Encoder::WriteEscape(std::uint16_t unit) {
  result_.MakeRoom(kEscapeBytes);
  WriteEscapeAt(result_.End(), unit);
  result_.Advance(kEscapeBytes);
}

// How many of the `units` UTF-16LE units at `data` come before the first zero unit: four
// vectors at a time, since this reads the whole text once more before it is encoded.
std::int64_t UnitsBeforeZero(const std::uint8_t* data, std::int64_t units) {
  std::int64_t i = 0;
  EightUnits eight[4];
  for (; i + 32 <= units; i += 32) {
    for (int k = 0; k < 4; ++k) LoadEightUnits(data + 2 * (i + 8 * k), eight[k]);
    if (AnyLane((eight[0] == 0) | (eight[1] == 0) | (eight[2] == 0) | (eight[3] == 0))) break;
  }
  for (; i + 8 <= units; i += 8) {
    LoadEightUnits(data + 2 * i, eight[0]);
    if (AnyLane(eight[0] == 0)) break;
  }
  while (i < units && (data[2 * i] | data[2 * i + 1]) != 0) ++i;
  return i;
}

}  // namespace

EncodedPiece EncodeOnto(BlockWriter& output, const void* data, std::int64_t units, bool last) {
  return Encoder(output, data, units, last).Run();
}

OwnedText EncodeEscapes(const void* data, std::int64_t units, std::int64_t& length) {
  length = 0;
  if (units == 0) return OwnedText(EmptyText());
  // Sized for the text before the first zero unit: a caller may pass a whole buffer of which
  // the text fills little. More escapes than the block has room for, and a zero unit that a
  // surrogate takes as its partner, grow the block.
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  BlockWriter result(0, FirstBlockRoom(UnitsBeforeZero(bytes, units)));
  EncodeOnto(result, data, units, /*last=*/true);
  length = result.Written();
  result.Append("", 1);
  return OwnedText(reinterpret_cast<char*>(result.Finish()));
}

OwnedText EncodeEscapes(const void* data, std::int64_t units) {
  std::int64_t length;
  return EncodeEscapes(data, units, length);
}

}  // namespace mirvane
