// The escape decoder: escaped GB2312 text to UTF-8.
#pragma once

#include "values/counted_bytes.h"
#include "values/heap_text.h"

namespace mirvane {

// The text as UTF-8 followed by four zero bytes; never absent. Every well-formed escape
// (backslash, u, four hexadecimal digits) becomes the code unit it denotes, a high-surrogate
// escape followed at once by a low-surrogate escape becomes one character, and malformed
// escapes follow fixed rules. A text that is not valid GB2312 throughout gives the four zero
// bytes alone.
OwnedBytes DecodeEscapes(const char* text);

}  // namespace mirvane
