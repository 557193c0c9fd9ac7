// The decoder turns the whole text into UTF-16BE with one conversion and walks it from the
// front, copying the runs between backslashes and deciding what each escape contributes. What it
// keeps is gathered as UTF-16BE and turned into UTF-8 with one more conversion at the end.
//
// Gathering gives the same bytes as converting every piece on its own: every piece is
// well-formed UTF-16 (units of a GB2312 text are never surrogates, decoded pairs are whole),
// so no two pieces join across their boundary; and the one piece that would not convert, a
// pair whose first escape is a low surrogate, is known before any conversion and left out.
// A group of four digits is read straight from the units: a unit below 0x80 converts to the
// ASCII byte of the same value, and any other GB2312 character to bytes of 0xA1 and more, so
// a group is all hexadecimal digits exactly when its four units are ASCII ones.
#include "escape/decoder.h"

#include <array>
#include <bit>
#include <cstring>
#include <utility>

#include "encoding/converter.h"
#include "escape/code_units.h"
#include "shell/constant_pool.h"
#include "values/owned.h"

namespace mirvane {
namespace {

constexpr std::uint16_t kBackslash = 0x5C;
constexpr std::uint16_t kLetterU = 0x75;
// Four backslashes in UTF-16BE, loaded as one word.
constexpr std::uint64_t kFourBackslashes =
    std::endian::native == std::endian::little ? 0x5C005C005C005C00u : 0x005C005C005C005Cu;

// The value of each ASCII hexadecimal digit, either case; 16 for every other unit below 0x80.
// A table rather than comparisons: which digits an escape holds is data the branch predictor
// cannot learn.
constexpr auto kDigitValues = [] {
  std::array<std::uint8_t, 128> values{};
  for (auto& value : values) value = 16;
  for (std::size_t d = 0; d < 10; ++d) values['0' + d] = static_cast<std::uint8_t>(d);
  for (std::size_t d = 0; d < 6; ++d) {
    values['A' + d] = static_cast<std::uint8_t>(10 + d);
    values['a' + d] = static_cast<std::uint8_t>(10 + d);
  }
  return values;
}();

std::uint32_t DigitValue(std::uint16_t unit) { return unit < 128 ? kDigitValues[unit] : 16; }

// A text's code units, two bytes each, most significant first.
struct Units {
  Owned<std::uint8_t> bytes;
  std::int64_t count;
};

// The text in UTF-16BE; no units when it is not GB2312 throughout. A GB2312 byte gives at
// most two bytes of UTF-16BE, so the conversion never stops for room.
Units TextAsUnits(const char* text) {
  const std::int64_t length = TextLength(text);
  Owned<std::uint8_t> bytes = ScratchBlock<std::uint8_t>(2 * length);
  const Conversion toUnits(Gb2312Name(), Utf16BeName());
  const ConvertedRun run = ConvertRun(toUnits.Handle(), text, length, bytes, 2 * length);
  return {std::move(bytes), run.complete ? run.written / 2 : 0};
}

class Walk {
 public:
  explicit Walk(const char* text)
      : stream_(TextAsUnits(text)),
        units_(stream_.count),
        gathered_(ScratchBlock<std::uint8_t>(2 * units_)) {}

  OwnedBytes Run();

 private:
  // The gathered units in UTF-8 followed by four zero bytes. No unit gives more than three
  // bytes of UTF-8, a pair four for its two.
  OwnedBytes GatheredAsUtf8() const {
    const Owned<std::uint8_t> utf8 = ScratchBlock<std::uint8_t>(3 * kept_);
    const Conversion toUtf8(Utf16BeName(), Utf8Name());
    const ConvertedRun run = ConvertRun(toUtf8.Handle(), gathered_, 2 * kept_, utf8, 3 * kept_);
    const std::int64_t written = run.complete ? run.written : 0;
    OwnedBytes result = BlankBytes(written + 4);
    std::memcpy(BytesData(result.Get()), utf8.Get(), static_cast<std::size_t>(written));
    return result;
  }

  std::uint16_t UnitAt(std::int64_t i) const {
    const std::uint8_t* at = stream_.bytes.Get() + 2 * i;
    return static_cast<std::uint16_t>(at[0] << 8 | at[1]);
  }

  // The value of the four units from `i` on when all are hexadecimal digits, else -1.
  std::int32_t GroupValue(std::int64_t i) const {
    const std::uint32_t d0 = DigitValue(UnitAt(i));
    const std::uint32_t d1 = DigitValue(UnitAt(i + 1));
    const std::uint32_t d2 = DigitValue(UnitAt(i + 2));
    const std::uint32_t d3 = DigitValue(UnitAt(i + 3));
    if ((d0 | d1 | d2 | d3) >= 16) return -1;
    return static_cast<std::int32_t>(d0 << 12 | d1 << 8 | d2 << 4 | d3);
  }

  // What is kept never outgrows what was read, so the gathered units fit in the stream's size.
  void Keep(std::int32_t unit) {
    gathered_[2 * kept_] = static_cast<std::uint8_t>(unit >> 8);
    gathered_[2 * kept_ + 1] = static_cast<std::uint8_t>(unit);
    ++kept_;
  }

  void KeepUnits(std::int64_t from, std::int64_t to) {
    std::memcpy(gathered_ + 2 * kept_, stream_.bytes + 2 * from,
                static_cast<std::size_t>(2 * (to - from)));
    kept_ += to - from;
  }
  void KeepUnitsFrom(std::int64_t i) { KeepUnits(i, units_); }

  // Keeps the units from `i` up to the next backslash, found four units at a time; gives the
  // backslash's place, or the end.
  std::int64_t KeepUpToBackslash(std::int64_t i) {
    std::int64_t end = i;
    for (; end + 4 <= units_; end += 4) {
      std::uint64_t four;
      std::memcpy(&four, stream_.bytes + 2 * end, sizeof four);
      const int lane = FirstZeroLane(four ^ kFourBackslashes);
      if (lane < 4) {
        KeepUnits(i, end + lane);
        return end + lane;
      }
    }
    while (end < units_ && UnitAt(end) != kBackslash) ++end;
    KeepUnits(i, end);
    return end;
  }

  // The escape mark and every unit from `i` to the end: an escape left as text.
  void KeepEscapeAsText(std::int64_t i) {
    Keep(kBackslash);
    Keep(kLetterU);
    KeepUnitsFrom(i);
  }

  Units stream_;
  const std::int64_t units_;
  const Owned<std::uint8_t> gathered_;  // the units kept, in the same form
  std::int64_t kept_ = 0;
};

OwnedBytes Walk::Run() {
  std::int64_t i = 0;
  while (i < units_) {
    // Everything up to the next backslash stays as it is, and so does a backslash that is
    // the last unit.
    i = KeepUpToBackslash(i);
    if (i >= units_ - 1) {
      KeepUnitsFrom(i);
      break;
    }
    ++i;
    const std::uint16_t next = UnitAt(i++);
    if (i == units_) {  // a backslash and the last unit: both stay
      Keep(kBackslash);
      Keep(next);
      continue;
    }
    if (next != kLetterU) {  // the backslash is dropped, and the next unit starts nothing
      Keep(next);
      continue;
    }
    if (units_ - i < 4) {  // an escape cut short by the end
      KeepEscapeAsText(i);
      break;
    }
    // A group that is not all digits, or of the value 0, loses only its backslash and u; its
    // four units are read again as ordinary input.
    const std::int32_t first = GroupValue(i);
    if (first <= 0) continue;
    if (!IsSurrogate(first)) {
      Keep(first);
      i += 4;
      continue;
    }
    if (units_ - i < 6) {  // a surrogate escape too close to the end to pair
      KeepEscapeAsText(i);
      break;
    }
    if (UnitAt(i + 4) != kBackslash || UnitAt(i + 5) != kLetterU) {  // an unpaired surrogate
      i += 4;
      continue;
    }
    if (units_ - i < 10) {  // its partner cut short by the end
      KeepEscapeAsText(i);
      break;
    }
    const std::int32_t second = GroupValue(i + 6);
    if (!IsLowSurrogate(second)) {  // the second escape is read again on its own
      i += 4;
      continue;
    }
    if (IsHighSurrogate(first)) {  // a low surrogate first would not convert: both give nothing
      Keep(first);
      Keep(second);
    }
    i += 10;
  }

  stream_.bytes.Reset();  // the walk is done; the memory serves the conversion
  return GatheredAsUtf8();
}

}  // namespace

OwnedBytes DecodeEscapes(const char* text) { return Walk(text).Run(); }

}  // namespace mirvane
