// The encoder converts runs of ordinary code units (neither surrogates nor zero) to GB2312
// together, straight from the caller's UTF-16LE, and escapes a unit where the conversion stops
// at it, then goes on after it.
//
// Converting a run gives the same bytes as converting its units one by one, since GB2312 is
// written one character at a time with no state. Runs are kept short: some iconv
// implementations redo the work of a whole internal buffer each time they stop at a character
// the target lacks, so long runs would make text full of such characters cost more per unit
// the longer it is.
//
// The output goes into a scratch text of six bytes per unit (the size of an escape), sized
// once, and is copied once at the end.
#include "escape/encoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "encoding/converter.h"
#include "escape/code_units.h"
#include "shell/constant_pool.h"
#include "values/owned.h"

namespace mirvane {
namespace {

constexpr std::int64_t kRunUnits = 256;

// Whether any of four UTF-16LE units, loaded as one word, is zero or a surrogate (0xD800 to
// 0xDFFF, whose top five bits are 11011).
bool HoldsSpecialUnit(std::uint64_t four) {
  // Each unit's least significant byte comes first in memory: on a little-endian machine each
  // lane is the unit itself.
  constexpr bool little = std::endian::native == std::endian::little;
  constexpr std::uint64_t kTopBits = little ? 0xF800F800F800F800u : 0x00F800F800F800F8u;
  constexpr std::uint64_t kSurrogate = little ? 0xD800D800D800D800u : 0x00D800D800D800D8u;
  return HasZeroLane(four) || HasZeroLane((four & kTopBits) ^ kSurrogate);
}

class Output {
 public:
  // Room for `room` bytes and the zero byte; what is not written is never read.
  explicit Output(std::int64_t room) : scratch_(ScratchBlock<char>(room + 1)) {}

  char* End() const { return scratch_.Get() + written_; }
  void Advance(std::int64_t n) { written_ += n; }

  // A backslash, u and the unit's four uppercase hexadecimal digits.
  void WriteEscape(std::uint16_t unit) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    char* at = End();
    at[0] = '\\';
    at[1] = 'u';
    for (int k = 0; k < 4; ++k) at[2 + k] = kDigits[(unit >> (12 - 4 * k)) & 0xF];
    written_ += 6;
  }

  OwnedText Finish() {
    *End() = '\0';
    return CopyText(scratch_);
  }

 private:
  const OwnedText scratch_;
  std::int64_t written_ = 0;
};

class Walk {
 public:
  Walk(const void* data, std::int64_t units)
      : in_(static_cast<const std::uint8_t*>(data)),
        count_(units),
        output_(6 * units),
        gb2312_(Utf16LeName(), Gb2312Name()) {}

  OwnedText Run();

 private:
  std::uint16_t UnitAt(std::int64_t i) const {
    return static_cast<std::uint16_t>(in_[2 * i] | in_[2 * i + 1] << 8);
  }
  bool IsOrdinary(std::int64_t i) const {
    const std::uint16_t unit = UnitAt(i);
    return unit != 0 && !IsSurrogate(unit);
  }

  // Where the run of ordinary units from `i` ends: at the first surrogate or zero unit, at
  // the end, or after kRunUnits units. Four units are tested at a time.
  std::int64_t RunEnd(std::int64_t i) const {
    const std::int64_t limit = std::min(count_, i + kRunUnits);
    std::int64_t end = i;
    for (; end + 4 <= limit; end += 4) {
      std::uint64_t four;
      std::memcpy(&four, in_ + 2 * end, sizeof four);
      if (HoldsSpecialUnit(four)) break;
    }
    while (end < limit && IsOrdinary(end)) ++end;
    return end;
  }

  // Converts the ordinary units from `i` on, at most kRunUnits of them; gives where the
  // next unit to look at stands.
  std::int64_t ConvertOrdinaryRun(std::int64_t i) {
    const std::int64_t end = RunEnd(i);
    const ConvertedRun run =
        ConvertRun(gb2312_.Handle(), in_ + 2 * i, 2 * (end - i), output_.End(), 2 * (end - i));
    output_.Advance(run.written);
    if (run.complete) return end;
    const std::int64_t stop = i + run.consumed / 2;  // a unit GB2312 lacks
    output_.WriteEscape(UnitAt(stop));
    return stop + 1;
  }

  // The caller's units, read where they stand: the result is complete before the previous
  // result, which they may lie in, is released.
  const std::uint8_t* const in_;
  const std::int64_t count_;
  Output output_;
  const Conversion gb2312_;
};

OwnedText Walk::Run() {
  for (std::int64_t i = 0; i < count_;) {
    const std::uint16_t unit = UnitAt(i);
    if (IsSurrogate(unit)) {
      // A surrogate and whatever unit follows it are escaped as a pair, untested.
      output_.WriteEscape(unit);
      if (i + 1 < count_) output_.WriteEscape(UnitAt(i + 1));
      i += 2;
    } else if (unit == 0) {
      break;  // a zero unit ends the text
    } else {
      i = ConvertOrdinaryRun(i);
    }
  }
  return output_.Finish();
}

}  // namespace

OwnedText EncodeEscapes(const void* data, std::int32_t length) {
  const std::int64_t units = length / 2;
  if (units == 0) return OwnedText(EmptyText());
  return Walk(data, units).Run();
}

}  // namespace mirvane
