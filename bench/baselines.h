// What the benchmarks compare the library with, on the same bytes: the least iconv work any
// design must do for each function, written as a careful iconv user would write it: output
// buffers sized from a bound, not filled first.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace mirvane::bench {

struct Converted {
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0;
};

// GB2312 to UTF-16BE to UTF-8 over the whole text, one descriptor for each step. Escapes are
// left as they stand: this is the character work alone.
Converted DecodeWithIconv(const std::string& text);

// UTF-16LE to GB2312 in chunks of a few hundred units, writing \uXXXX for every unit GB2312
// lacks (a surrogate together with the unit after it) and going on after it.
Converted EncodeWithIconv(const std::string& utf16le);

}  // namespace mirvane::bench
