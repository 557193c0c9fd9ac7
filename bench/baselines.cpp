#include "baselines.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "encoding/iconv_input.h"

namespace mirvane::bench {
namespace {

// All of the `length` bytes at `input` converted through `cd` into a new buffer of `room`
// bytes; nothing on any failure.
Converted Convert(iconv_t cd, const char* input, std::size_t length, std::size_t room) {
  Converted output{std::unique_ptr<char[]>(new char[room]), 0};
  IconvInput in(input);
  std::size_t inLeft = length;
  char* out = output.bytes.get();
  std::size_t outLeft = room;
  if (iconv(cd, in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1)) return {};
  output.size = room - outLeft;
  return output;
}

}  // namespace

Converted DecodeWithIconv(const std::string& text) {
  iconv_t toUnits = iconv_open("UTF-16BE", "GB2312");
  iconv_t toUtf8 = iconv_open("UTF-8", "UTF-16BE");
  // A GB2312 byte gives at most two bytes of UTF-16BE, a unit at most three of UTF-8.
  const Converted units = Convert(toUnits, text.data(), text.size(), 2 * text.size() + 1);
  Converted utf8 = Convert(toUtf8, units.bytes.get(), units.size, units.size / 2 * 3 + 1);
  iconv_close(toUtf8);
  iconv_close(toUnits);
  return utf8;
}

Converted EncodeWithIconv(const std::string& utf16le) {
  // Short chunks: glibc's iconv redoes some 16 to 32 KiB of work each time it stops at a
  // character the target lacks, so stopping inside long chunks turns quadratic.
  constexpr std::size_t kChunkBytes = 512;
  iconv_t cd = iconv_open("GB2312", "UTF-16LE");
  // No unit gives more than an escape's six bytes.
  Converted text{std::unique_ptr<char[]>(new char[3 * utf16le.size() + 1]), 0};
  char* out = text.bytes.get();
  const char* next = utf16le.data();
  const char* end = next + utf16le.size() - utf16le.size() % 2;
  while (next < end) {
    const std::size_t chunk =
        std::min<std::size_t>(kChunkBytes, static_cast<std::size_t>(end - next));
    IconvInput in(next);
    std::size_t inLeft = chunk;
    std::size_t outLeft = 3 * chunk;
    const std::size_t status = iconv(cd, in, &inLeft, &out, &outLeft);
    next = in.Position();
    if (status != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
    // EILSEQ at a unit GB2312 lacks, or EINVAL at a surrogate cut by the chunk's end: escape
    // the unit, and a surrogate's partner with it.
    const auto unitAt = [](const char* p) {
      return static_cast<unsigned>(static_cast<unsigned char>(p[0]) |
                                   static_cast<unsigned char>(p[1]) << 8);
    };
    const unsigned unit = unitAt(next);
    const int count = (unit >= 0xD800 && unit <= 0xDFFF && next + 2 < end) ? 2 : 1;
    for (int k = 0; k < count; ++k) {
      out += std::snprintf(out, 7, "\\u%04X", unitAt(next));
      next += 2;
    }
  }
  *out = '\0';
  text.size = static_cast<std::size_t>(out - text.bytes.get());
  iconv_close(cd);
  return text;
}

}  // namespace mirvane::bench
