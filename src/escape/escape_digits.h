// The value of an escape's four hexadecimal digits, and which values are a code unit of their
// own: read by the decoder's escape rules, and by the vector walk of the text, which decodes
// such escapes as it meets them instead of stopping at each.
#pragma once

#include <array>
#include <cstdint>

#include "escape/code_units.h"

namespace mirvane {

// The value of each ASCII hexadecimal digit, either case; 16 for every other byte.
// A table rather than comparisons: which digits an escape holds is data the branch predictor
// cannot learn.
inline constexpr auto kDigitValues = [] {
  std::array<std::uint8_t, 256> values{};
  for (auto& value : values) value = 16;
  for (std::size_t d = 0; d < 10; ++d) values['0' + d] = static_cast<std::uint8_t>(d);
  for (std::size_t d = 0; d < 6; ++d) {
    values['A' + d] = static_cast<std::uint8_t>(10 + d);
    values['a' + d] = static_cast<std::uint8_t>(10 + d);
  }
  return values;
}();

// The value of the four bytes at `digits` when all are hexadecimal digits, else -1.
inline std::int32_t GroupValue(const std::uint8_t* digits) {
  const std::uint32_t d0 = kDigitValues[digits[0]];
  const std::uint32_t d1 = kDigitValues[digits[1]];
  const std::uint32_t d2 = kDigitValues[digits[2]];
  const std::uint32_t d3 = kDigitValues[digits[3]];
  if ((d0 | d1 | d2 | d3) >= 16) return -1;
  return static_cast<std::int32_t>(d0 << 12 | d1 << 8 | d2 << 4 | d3);
}

// Whether an escape whose digits give `value` (GroupValue) is the code unit of that value and
// nothing else: whatever follows it, and however near the end of the text it stands, it is
// that character. Escapes of 0, of digits that are not all hexadecimal, and of surrogates,
// which pair with the escape after them, are not.
constexpr bool IsLoneUnit(std::int32_t value) { return value > 0 && !IsSurrogate(value); }

// The bytes of an escape of one code unit: a backslash, u and four digits.
inline constexpr std::int64_t kUnitEscapeLength = 6;

// Decodes the escape of a lone unit that the backslash at `backslash`, with at least
// kUnitEscapeLength bytes from it on, may start, as the decoder's rules decode it, into UTF-8
// onto `at`, and gives how many bytes it took: kUnitEscapeLength, or 0 where it starts no such
// escape and is left to the rules.
inline std::int64_t DecodeLoneUnitAt(const std::uint8_t* backslash, std::uint8_t*& at) {
  if (backslash[1] != 'u') return 0;
  const std::int32_t value = GroupValue(backslash + 2);
  if (!IsLoneUnit(value)) return 0;
  at += WriteUtf8(static_cast<std::uint32_t>(value), at);
  return kUnitEscapeLength;
}

// What a walk of the text does at a backslash: stop there, or decode the escape it starts
// where it can (a backslash, u and four digits of a lone unit) and go on after it, stopping at
// any other backslash.
enum class AtBackslash { kStop, kDecodeLoneUnits };

}  // namespace mirvane
