// The escape decoder: escaped GB2312 text to UTF-8.
#pragma once

#include <cstdint>

#include "values/counted_bytes.h"
#include "values/heap_text.h"

namespace mirvane {

// The text as UTF-8 followed by four zero bytes; never absent. Every well-formed escape
// (backslash, u, four hexadecimal digits) becomes the code unit it denotes, a high-surrogate
// escape followed at once by a low-surrogate escape becomes one character, and malformed
// escapes follow fixed rules. A text that is not valid GB2312 throughout gives the four zero
// bytes alone.
OwnedBytes DecodeEscapes(const char* text);

// 1 when every character of the UTF-16BE bytes is an ASCII hexadecimal digit (either case),
// also when there are none; otherwise 0.
std::int32_t AllHexDigits(const CountedBytes* units);

// The bytes that a text of hexadecimal digit pairs spells, after removing its spaces and
// CR LF pairs.
OwnedBytes HexTextToBytes(const char* text);

// One byte per pair of hexadecimal digits, high digit first; an odd last digit is ignored.
OwnedBytes HexPairsToBytes(const char* text);

}  // namespace mirvane
