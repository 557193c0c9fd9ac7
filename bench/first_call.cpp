// mirvane_first_call: what the first call of a process pays for the GB2312 tables. Run in a
// fresh process each time (bench/table-fill runs it several times): it times the first decode
// of one Chinese character, which fills the tables, and then the same call again, which only
// reads them, and prints both in microseconds with the tables' size in bytes.
#include <mirvane/codec.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "encoding/gb2312_tables.h"

namespace {

double MicrosecondsOfOneDecode(mirvane::Codec& codec) {
  const auto start = std::chrono::steady_clock::now();
  const mirvane::Decoded decoded = codec.Decode("\xD6\xD0");
  const auto end = std::chrono::steady_clock::now();
  if (!decoded || decoded.utf8.View() != "\xE4\xB8\xAD") std::abort();
  return std::chrono::duration<double, std::micro>(end - start).count();
}

}  // namespace

int main() {
  mirvane::Codec codec;
  const double first = MicrosecondsOfOneDecode(codec);
  const double second = MicrosecondsOfOneDecode(codec);
  std::printf("%.0f %.2f %zu\n", first, second, sizeof(mirvane::Gb2312Tables));
}
