// The small routines the escape decoder and encoder share: three conversions of short pieces
// between GB2312 text, UTF-16BE and UTF-8, reading and reordering code units, and writing
// code points as UTF-8 or UTF-16.
#pragma once

#include <cstdint>
#include <cstring>

#include "values/counted_bytes.h"
#include "values/heap_text.h"

namespace mirvane {

constexpr bool IsSurrogate(std::int32_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }
constexpr bool IsHighSurrogate(std::int32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool IsLowSurrogate(std::int32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The code point of a surrogate pair.
constexpr std::uint32_t PairCodePoint(std::int32_t high, std::int32_t low) {
  return 0x10000 + (static_cast<std::uint32_t>(high - 0xD800) << 10) +
         static_cast<std::uint32_t>(low - 0xDC00);
}

// Writes the UTF-8 of a code point that is no surrogate at `out`, as the Unicode encoding forms
// define it, and gives how many bytes it took: 1 to 4.
inline int WriteUtf8(std::uint32_t codePoint, std::uint8_t* out) {
  if (codePoint < 0x80) {
    out[0] = static_cast<std::uint8_t>(codePoint);
    return 1;
  }
  if (codePoint < 0x800) {
    out[0] = static_cast<std::uint8_t>(0xC0 | codePoint >> 6);
    out[1] = static_cast<std::uint8_t>(0x80 | (codePoint & 0x3F));
    return 2;
  }
  if (codePoint < 0x10000) {
    out[0] = static_cast<std::uint8_t>(0xE0 | codePoint >> 12);
    out[1] = static_cast<std::uint8_t>(0x80 | (codePoint >> 6 & 0x3F));
    out[2] = static_cast<std::uint8_t>(0x80 | (codePoint & 0x3F));
    return 3;
  }
  out[0] = static_cast<std::uint8_t>(0xF0 | codePoint >> 18);
  out[1] = static_cast<std::uint8_t>(0x80 | (codePoint >> 12 & 0x3F));
  out[2] = static_cast<std::uint8_t>(0x80 | (codePoint >> 6 & 0x3F));
  out[3] = static_cast<std::uint8_t>(0x80 | (codePoint & 0x3F));
  return 4;
}

// Writes the UTF-16 of a code point that is no surrogate at `out`, in the machine's byte order,
// and gives how many bytes it took: 2, or 4 for a pair of surrogates.
inline int WriteUtf16(std::uint32_t codePoint, std::uint8_t* out) {
  if (codePoint < 0x10000) {
    const auto unit = static_cast<std::uint16_t>(codePoint);
    std::memcpy(out, &unit, 2);
    return 2;
  }
  const std::uint16_t pair[2] = {static_cast<std::uint16_t>(0xD800 | (codePoint - 0x10000) >> 10),
                                 static_cast<std::uint16_t>(0xDC00 | (codePoint & 0x3FF))};
  std::memcpy(out, pair, 4);
  return 4;
}

// The top bit of each 16-bit lane of `four` set where the lane is zero: four code units tested
// at once, with no carry from one lane into the next.
constexpr std::uint64_t ZeroLanes(std::uint64_t four) {
  constexpr std::uint64_t kLow15 = 0x7FFF7FFF7FFF7FFFu;
  return ~(((four & kLow15) + kLow15) | four | kLow15);
}

constexpr bool HasZeroLane(std::uint64_t four) { return ZeroLanes(four) != 0; }

// The text in UTF-16BE; empty when it is not valid GB2312 throughout.
OwnedBytes TextToUtf16Be(const char* text);

// The UTF-16BE bytes in UTF-8; empty when they are not well-formed UTF-16BE.
OwnedBytes Utf16BeToUtf8(const CountedBytes* units);

// The UTF-16BE bytes as GB2312 text, up to the first zero byte; the empty text when GB2312
// cannot hold all of them.
OwnedText Utf16BeToText(const CountedBytes* units);

// Two bytes b0 b1 read as b0 * 256 + b1 (0 to 65535). One byte gives its value, none give 0,
// and three or more give the value of their last two.
std::int32_t CodeUnitValue(const CountedBytes* bytes);

// Reverses the buffer's bytes in place.
void ReverseBytes(CountedBytes* bytes);

// Exchanges the 32-bit words at the two addresses; no alignment needed.
void SwapWords(void* first, void* second);

// Reverses the four bytes of the word at `word` in place and gives 0; no alignment needed.
std::int32_t ByteSwapWord(void* word);

}  // namespace mirvane
