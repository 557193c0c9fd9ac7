// mirvane_first_call: what the first calls of a process pay for the GB2312 tables. Run in a
// fresh process each time (bench/table-fill runs it several times): it times the first decode
// of one Chinese character, which fills the tables decoding reads, the first encode of it,
// which fills the table encoding reads, and then the decode again, which only reads them, and
// prints the three in microseconds with the tables' size in bytes.
#include <mirvane/codec.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "encoding/gb2312_tables.h"

namespace {

// The microseconds `call` takes.
template <class Call>
double Microseconds(Call call) {
  const auto start = std::chrono::steady_clock::now();
  call();
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::micro>(end - start).count();
}

}  // namespace

int main() {
  mirvane::Codec codec;
  const auto decode = [&codec] {
    const mirvane::Decoded decoded = codec.Decode("\xD6\xD0");
    if (!decoded || decoded.utf8.View() != "\xE4\xB8\xAD") std::abort();
  };
  const auto encode = [&codec] {
    if (codec.Encode(u"\u4E2D").View() != "\xD6\xD0") std::abort();
  };
  const double firstDecode = Microseconds(decode);
  const double firstEncode = Microseconds(encode);
  const double later = Microseconds(decode);
  std::printf("%.0f %.0f %.2f %zu\n", firstDecode, firstEncode, later,
              sizeof(mirvane::Gb2312Tables));
}
