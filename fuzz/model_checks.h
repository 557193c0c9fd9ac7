// Comparisons that see a wrong byte every property keeps (a unit dropped or doubled where a
// window or a run ends): the library's results against those of the step-by-step model in
// tests/reference, and the decoder's refusal against where iconv stops reading the raw bytes.
// A difference prints where it lies and aborts.
#pragma once

#include <mirvane/codec.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace mirvane::fuzz {

// One Codec for every input, its conversions kept open between them as a host keeps them.
Codec& KeptCodec();

// Usc2ToUtf8's UTF-8 `exported` for the text before the first zero byte, and Codec::Decode's
// for the whole text (a zero byte is the character U+0000), are the model's; Decode refuses
// the text exactly where iconv, reading it as GB2312, stops.
void CompareDecoded(std::string_view text, std::string_view exported);

// Utf16ToUsc2's text `exported` for the UTF-16LE bytes, and Codec::Encode's for their units,
// are the model's.
void CompareEncoded(const std::uint8_t* bytes, std::size_t size, std::string_view exported);

// Fails unless `got`, the result of `what`, is `expected`, naming the first byte that differs.
void ExpectSame(const char* what, std::string_view got, std::string_view expected);

}  // namespace mirvane::fuzz
