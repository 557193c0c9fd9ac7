// Where an input may be cut into pieces that convert on their own: the conversions of the
// pieces, one after the other, give the bytes of the conversion of the whole and its first
// refusal, at the same offset and with the same message.
#pragma once

#include <cstddef>
#include <string_view>

#include "conversions.h"

namespace mirvane::tool {

// The last offset of `bytes`, at `from` or beyond it, where they may be cut: what comes before
// it converts alike whatever follows, and what follows converts alike whatever came before.
// 0 when there is none. `bytes` begin where the input may be cut, at an even input offset.
std::size_t LastSafeCut(Direction direction, std::string_view bytes, std::size_t from);

// The same for `bytes` that may begin anywhere in the input, though at an even offset: the
// last cut with enough bytes before it among them to tell, 0 when there is none.
std::size_t LastCutWithin(Direction direction, std::string_view bytes);

}  // namespace mirvane::tool
