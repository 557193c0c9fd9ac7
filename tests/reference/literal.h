// The decoder and the encoder exactly as their algorithms are written step by step: one
// conversion per code unit or piece. Slow, and kept as the reference that the library's own
// decoder and encoder must match byte for byte.
#pragma once

#include <cstdint>

#include "values/counted_bytes.h"
#include "values/heap_text.h"

namespace mirvane::reference {

OwnedBytes DecodeEscapes(const char* text);
std::int32_t AllHexDigits(const CountedBytes* units);
OwnedBytes HexTextToBytes(const char* text);
OwnedBytes HexPairsToBytes(const char* text);

OwnedText EncodeEscapes(const void* data, std::int32_t length);
OwnedBytes Utf16LeToBe(const CountedBytes* bytes);
OwnedText BytesToHex(const CountedBytes* bytes);

}  // namespace mirvane::reference
