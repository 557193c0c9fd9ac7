// The escape encoder: UTF-16LE to GB2312 text with escapes.
#pragma once

#include <cstdint>

#include "values/block_writer.h"
#include "values/heap_text.h"

namespace mirvane {

// How far encoding a piece of units went.
struct EncodedPiece {
  std::int64_t stop;  // every unit before it is encoded; from it on, none
  bool ended;         // a zero unit at `stop` ended the text
};

// Encodes the `units` UTF-16LE code units at `data` onto the end of `output`, stopping at a
// zero unit. With `last` the units end with them; otherwise more follow, and a surrogate in
// the last place waits for its partner: the walk stops before it.
EncodedPiece EncodeOnto(BlockWriter& output, const void* data, std::int64_t units, bool last);

// The `units` UTF-16LE code units at `data` (any alignment) as GB2312 text. A unit GB2312
// holds stands as itself; every other unit, every surrogate and the unit after a surrogate is
// written as a backslash, u and four uppercase hexadecimal digits. A zero unit ends the text.
// No code units give EmptyText. The units are read where they stand.
OwnedText EncodeEscapes(const void* data, std::int64_t units);
// The same, with the text's length, before its zero byte, in `length`.
OwnedText EncodeEscapes(const void* data, std::int64_t units, std::int64_t& length);

// The most units the encoder converts at once, so that its room is made once for that many.
inline constexpr std::int64_t kEncoderRunUnits = 4096;

}  // namespace mirvane
