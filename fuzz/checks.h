// Properties every result of the two functions must have, checked by the fuzz targets; a
// violation prints what went wrong and aborts, so that the fuzzer keeps the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::fuzz {

// What iconv gives for all of an input in one call: the output, or where it stopped at a
// sequence it could not read (none when it read everything).
struct Converted {
  std::string output;
  std::optional<std::size_t> stoppedAt;
};
Converted Convert(const char* from, const char* to, std::string_view input);

// A result of Usc2ToUtf8: valid UTF-8 followed by four zero bytes, the length before it.
// Gives the UTF-8 bytes.
std::string CheckDecoded(const char* result);

// A result of Utf16ToUsc2 for `units` code units before any zero unit: valid GB2312
// throughout, at least one byte per unit (so no zero before its end), and, when the input held
// no backslash, every \u followed by four uppercase hexadecimal digits.
void CheckEncoded(const char* result, std::size_t units, bool inputHadBackslash);

// Exactly the results held are live: the decoder's, and the encoder's unless it is the
// constant empty text.
void CheckLiveBlocks(const char* encoded);

// Encoding the UTF-16LE `bytes` and decoding the result gives their UTF-8 form, when they are
// well-formed UTF-16 without zero units and backslashes.
void CheckRoundTrip(const std::uint8_t* bytes, std::size_t size);

// The number of code units before the first zero unit, as the encoder reads them: a zero
// that follows a surrogate is its partner and does not end the text.
std::size_t UnitsBeforeEnd(const std::uint8_t* bytes, std::size_t size, bool* hadBackslash);

[[noreturn]] void Fail(const std::string& what);

}  // namespace mirvane::fuzz
