// The encoder's character work: runs of UTF-16LE code units to GB2312 text with escapes, each
// unit by its form in the GB2312 tables, at the vector level the process runs at.
#pragma once

#include <cstdint>

#include "encoding/gb2312_tables.h"

namespace mirvane {

// The bytes of a unit's escape.
inline constexpr std::int64_t kEscapeBytes = 6;

// Writes the unit's escape, kEscapeBytes of it, at `at`: a backslash, u and the unit's four
// uppercase hexadecimal digits.
void WriteEscapeAt(std::uint8_t* at, std::uint16_t unit);

// How far EncodeUnits went: units taken, bytes written, and whether it stopped for the room
// of an escape.
struct EncodedUnits {
  std::int64_t taken = 0;
  std::int64_t written = 0;
  bool roomShort = false;
};

// Encodes the `count` UTF-16LE code units at `units` (any alignment) into `out`, which has
// `room` bytes, at least two a unit: a unit with a form in `forms` as its form, a surrogate and
// the unit after it as their two escapes, every other unit but zero as its escape. Stops
// before a zero unit, a surrogate in the last place (whose partner may come later), or an
// escape that would leave less than two bytes for each unit after it. Every level gives the
// same bytes; vector stores may write past what is counted, never past `room`.
EncodedUnits EncodeUnits(const Gb2312Form* forms, const std::uint8_t* units, std::int64_t count,
                         std::uint8_t* out, std::int64_t room);

}  // namespace mirvane
