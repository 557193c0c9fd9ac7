/*
 * Checks results in place through the pointers the library returned, reading even the header in
 * front of a decoded text, and aborts at the first broken property. Convert serves both as a
 * validator, where only the stopping place matters, and as an independent conversion for the round
 * trip. UnitsBeforeEnd has to run before CheckEncoded, which takes its unit count and backslash
 * flag.
 */
#include "checks.h"

#include <iconv.h>
#include <mirvane.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "encoding/iconv_input.h"
#include "shell/constant_pool.h"
#include "shell/heap.h"
#include "shell/lifecycle.h"

namespace mirvane::fuzz {
namespace {

bool IsUpperHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

std::uint16_t UnitAt(const std::uint8_t* bytes, std::size_t i) {
  return static_cast<std::uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
}

}  // namespace

Converted Convert(const char* from, const char* to, std::string_view input) {
  iconv_t cd = iconv_open(to, from);
  // Room enough for the conversions used here (a two-byte UTF-16 unit gives at most three bytes of
  // UTF-8), so a failure below comes from the input, not from a full buffer.
  std::string output(4 * input.size() + 4, '\0');
  IconvInput in(input.data());
  std::size_t inLeft = input.size();
  char* out = output.data();
  std::size_t outLeft = output.size();
  const bool ok = iconv(cd, in, &inLeft, &out, &outLeft) != static_cast<std::size_t>(-1);
  iconv_close(cd);
  if (!ok) return {std::string(), input.size() - inLeft};
  output.resize(output.size() - outLeft);
  return {output, std::nullopt};
}

void Fail(const std::string& what) {
  std::fprintf(stderr, "check failed: %s\n", what.c_str());
  std::abort();
}

std::string CheckDecoded(const char* result) {
  std::int32_t header[2];
  std::memcpy(header, result - 8, sizeof header);
  if (header[0] != 1) Fail("the dimension count before a decoded result is not 1");
  // Tested before the subtraction, which would wrap to a huge size below 4. The count includes the
  // zero bytes: the text "A" has 5, leaving 1.
  if (header[1] < 4) Fail("a decoded result is shorter than its four zero bytes");
  const auto length = static_cast<std::size_t>(header[1]) - 4;
  if (std::memcmp(result + length, "\0\0\0\0", 4) != 0) Fail("no four zero bytes at the end");
  if (Convert("UTF-8", "UTF-16BE", {result, length}).stoppedAt) {
    Fail("a decoded result is not valid UTF-8");
  }
  return std::string(result, length);
}

void CheckEncoded(const char* result, std::size_t units, bool inputHadBackslash) {
  const std::size_t length = std::strlen(result);
  if (length < units) Fail("an encoded result ends before its last unit");
  if (Convert("GB2312", "UTF-16BE", {result, length}).stoppedAt) {
    Fail("an encoded result is not valid GB2312");
  }
  if (inputHadBackslash) return;
  // Searched as a view: strstr under AddressSanitizer measures the rest of the text each time.
  const std::string_view text(result, length);
  for (std::size_t at = text.find("\\u"); at != text.npos; at = text.find("\\u", at + 1)) {
    for (std::size_t k = at + 2; k < at + 6; ++k) {
      if (k >= length || !IsUpperHexDigit(text[k])) Fail("an escape without four uppercase digits");
    }
  }
}

void CheckLiveBlocks(const char* encoded) {
  // The 1 is the decoder's current result, so both functions must have been called before this.
  const std::int64_t held = 1 + (IsInConstantPool(encoded) ? 0 : 1);
  if (LiveBlockCount() != held) {
    Fail(std::to_string(LiveBlockCount()) + " blocks live, " + std::to_string(held) + " held");
  }
}

std::size_t UnitsBeforeEnd(const std::uint8_t* bytes, std::size_t size, bool* hadBackslash) {
  const std::size_t count = size / 2;
  *hadBackslash = false;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint16_t unit = UnitAt(bytes, i);
    if (unit >= 0xD800 && unit <= 0xDFFF) {
      // For the units D800 0000 0041 0000 this steps over the first zero, and the count returned
      // is 3.
      ++i;  // its partner is escaped, whatever it is
    } else if (unit == 0) {
      return i;
    } else if (unit == '\\') {
      *hadBackslash = true;
    }
  }
  return count;
}

void CheckRoundTrip(const std::uint8_t* bytes, std::size_t size) {
  const std::size_t count = size / 2;
  for (std::size_t i = 0; i < count; ++i) {
    if (UnitAt(bytes, i) == 0 || UnitAt(bytes, i) == '\\') return;
  }
  // Lone surrogates stop iconv, and such input has no UTF-8 form to compare with. An odd last byte
  // is left out.
  const Converted utf8 =
      Convert("UTF-16LE", "UTF-8", {reinterpret_cast<const char*>(bytes), 2 * count});
  if (utf8.stoppedAt) return;
  const char* encoded = Utf16ToUsc2(bytes, static_cast<std::int32_t>(size));
  if (CheckDecoded(Usc2ToUtf8(encoded)) != utf8.output) {
    Fail("decoding what the encoder wrote differs");
  }
}

}  // namespace mirvane::fuzz

// Every target starts the library as a host's loading would.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  mirvane::LibraryStartUp();
  return 0;
}
