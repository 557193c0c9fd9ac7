// The numeric operations the conversion routines compute positions and lengths with. Every
// real they meet holds a whole number, so integer arithmetic gives the same results.
#pragma once

#include <cmath>
#include <cstdint>

namespace mirvane {

// Toward zero: 2.9 gives 2, -2.9 gives -2.
constexpr std::int64_t TruncateToInt(double value) { return static_cast<std::int64_t>(value); }

// a / b truncated toward zero; b is never 0.
constexpr std::int64_t IntegerDivide(std::int64_t a, std::int64_t b) { return a / b; }

// The largest integer not above `value`.
inline std::int32_t FloorToInt(double value) {
  return static_cast<std::int32_t>(std::floor(value));
}

constexpr std::int32_t BitAnd(std::int32_t a, std::int32_t b) { return a & b; }
constexpr std::int32_t BitOr(std::int32_t a, std::int32_t b) { return a | b; }

// Shifted right by n mod 32 places, the sign bit copied in from the left.
constexpr std::int32_t ShiftRight(std::int32_t v, std::int32_t n) { return v >> (n & 31); }

}  // namespace mirvane
