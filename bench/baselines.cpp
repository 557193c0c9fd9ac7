#include "baselines.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "encoding/iconv_input.h"

namespace mirvane::bench {
namespace {

// Converts all of `input` through `cd` into `output`, appending; false on any failure.
bool AppendConversion(iconv_t cd, const char* input, std::size_t length, std::string& output) {
  const std::size_t start = output.size();
  output.resize(start + 4 * length + 16);
  IconvInput in(input);
  std::size_t inLeft = length;
  char* out = output.data() + start;
  std::size_t outLeft = output.size() - start;
  const bool ok = iconv(cd, in, &inLeft, &out, &outLeft) != static_cast<std::size_t>(-1);
  output.resize(output.size() - outLeft);
  return ok;
}

}  // namespace

std::string DecodeWithIconv(const std::string& text) {
  iconv_t toUnits = iconv_open("UTF-16BE", "GB2312");
  iconv_t toUtf8 = iconv_open("UTF-8", "UTF-16BE");
  std::string units;
  std::string utf8;
  if (AppendConversion(toUnits, text.data(), text.size(), units)) {
    AppendConversion(toUtf8, units.data(), units.size(), utf8);
  }
  iconv_close(toUtf8);
  iconv_close(toUnits);
  return utf8;
}

std::string EncodeWithIconv(const std::string& utf16le) {
  // Short chunks: glibc's iconv redoes some 16 to 32 KiB of work each time it stops at a
  // character the target lacks, so stopping inside long chunks turns quadratic.
  constexpr std::size_t kChunkBytes = 512;
  iconv_t cd = iconv_open("GB2312", "UTF-16LE");
  std::string text;
  text.reserve(utf16le.size() * 3);
  const char* next = utf16le.data();
  const char* end = next + utf16le.size() - utf16le.size() % 2;
  while (next < end) {
    const std::size_t chunk =
        std::min<std::size_t>(kChunkBytes, static_cast<std::size_t>(end - next));
    const std::size_t start = text.size();
    text.resize(start + 3 * chunk);
    IconvInput in(next);
    std::size_t inLeft = chunk;
    char* out = text.data() + start;
    std::size_t outLeft = 3 * chunk;
    const std::size_t status = iconv(cd, in, &inLeft, &out, &outLeft);
    text.resize(text.size() - outLeft);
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
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", unitAt(next));
      text += escape;
      next += 2;
    }
  }
  iconv_close(cd);
  return text;
}

}  // namespace mirvane::bench
