// The escape encoder: UTF-16LE to GB2312 text with escapes.
#pragma once

#include <cstdint>

#include "values/heap_text.h"

namespace mirvane {

// The `length` bytes at `data`, read as UTF-16LE code units (an odd last byte ignored), as
// GB2312 text. A unit GB2312 holds stands as itself; every other unit, every surrogate and
// the unit after a surrogate is written as a backslash, u and four uppercase hexadecimal
// digits. A zero unit ends the text. No code units give EmptyText. The caller guarantees
// that length is at least 0 and that `length` bytes are readable at `data`.
OwnedText EncodeEscapes(const void* data, std::int32_t length);

}  // namespace mirvane
