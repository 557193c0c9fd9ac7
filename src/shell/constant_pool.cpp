/*
 * Keeps the constant values in one object and hands out pointers into it. ReleaseBlock passes each
 * non-null address to IsInConstantPool, whose range check over that object keeps constants from
 * reaching the heap.
 */
#include "shell/constant_pool.h"

#include <cstdint>
#include <functional>

namespace mirvane {
namespace {

// The bytes lie directly behind their header, so a pointer to the header leads to both.
template <int N>
struct ConstantBytes {
  CountedBytes header;
  std::uint8_t data[N];
};

// Every constant is a member of this one object, so the pool is contiguous by construction.
struct Pool {
  CountedBytes emptyBytes;
  ConstantBytes<2> backslashUnit;
  ConstantBytes<2> letterUUnit;
  ConstantBytes<4> escapeMarkUnits;
  ConstantBytes<2> terminatorUnit;
  ConstantBytes<2> escapeMarkBytes;
  char emptyText[1];
  // The sizes count the terminating zero: six characters need seven bytes.
  char gb2312[7];
  char utf16Be[9];
  char utf8[6];
  char crLf[3];
};

// A header's second number must equal its byte count, as {1, 4} does for 00 5C 00 75.
constexpr Pool kPool = {
    {1, 0},
    {{1, 2}, {0x00, 0x5C}},
    {{1, 2}, {0x00, 0x75}},
    {{1, 4}, {0x00, 0x5C, 0x00, 0x75}},
    {{1, 2}, {0x00, 0x00}},
    {{1, 2}, {0x5C, 0x75}},
    "",
    "GB2312",
    "UTF-16BE",
    "UTF-8",
    "\r\n",
};

// Only the type loses its const: writing through the result is undefined behaviour.
template <class T>
T* Writable(const T& constant) {
  return const_cast<T*>(&constant);
}

}  // namespace

bool IsInConstantPool(const void* address) {
  // std::less gives a total order over unrelated pointers, where < would not.
  const auto* byte = static_cast<const unsigned char*>(address);
  const auto* begin = reinterpret_cast<const unsigned char*>(&kPool);
  // The end is exclusive: a 100-byte pool at 1000 holds 1099 but not 1100.
  return !std::less<>()(byte, begin) && std::less<>()(byte, begin + sizeof kPool);
}

CountedBytes* EmptyBytes() { return Writable(kPool.emptyBytes); }
char* EmptyText() { return Writable(kPool.emptyText[0]); }
char* Gb2312Name() { return Writable(kPool.gb2312[0]); }
char* Utf16BeName() { return Writable(kPool.utf16Be[0]); }
char* Utf8Name() { return Writable(kPool.utf8[0]); }
char* CrLfText() { return Writable(kPool.crLf[0]); }
CountedBytes* BackslashUnit() { return Writable(kPool.backslashUnit.header); }
CountedBytes* LetterUUnit() { return Writable(kPool.letterUUnit.header); }
CountedBytes* EscapeMarkUnits() { return Writable(kPool.escapeMarkUnits.header); }
CountedBytes* TerminatorUnit() { return Writable(kPool.terminatorUnit.header); }
CountedBytes* EscapeMarkBytes() { return Writable(kPool.escapeMarkBytes.header); }

}  // namespace mirvane
