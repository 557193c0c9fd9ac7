/*
 * Converts short buffers between GB2312, UTF-16BE and UTF-8, with a fresh iconv conversion for
 * each call, so no shift state carries over. The byte reversal is separate from iconv: it works in
 * place, and reading a big-endian unit applies it to a copy.
 */
#include "escape/code_units.h"

#include <cstring>
#include <utility>

#include "encoding/converter.h"
#include "shell/constant_pool.h"
#include "values/numbers.h"

namespace mirvane {
namespace {

// One conversion, opened, used for one buffer and closed.
OwnedBytes ConvertOnce(const char* source, const char* target, const CountedBytes* input,
                       bool* succeeded = nullptr) {
  const Conversion conversion(source, target);
  return ConvertBytes(conversion.Handle(), input, succeeded);
}

}  // namespace

OwnedBytes TextToUtf16Be(const char* text) {
  const OwnedBytes characters = TextToBytes(text);
  return ConvertOnce(Gb2312Name(), Utf16BeName(), characters);
}

OwnedBytes Utf16BeToUtf8(const CountedBytes* units) {
  return ConvertOnce(Utf16BeName(), Utf8Name(), units);
}

OwnedText Utf16BeToText(const CountedBytes* units) {
  bool succeeded = false;
  const OwnedBytes characters = ConvertOnce(Utf16BeName(), Gb2312Name(), units, &succeeded);
  // The flag decides, since absent bytes can mean either an empty result or a failure.
  return succeeded ? BytesToText(characters) : OwnedText();
}

std::int32_t CodeUnitValue(const CountedBytes* bytes) {
  // Reversing a copy leaves the caller's bytes as they were.
  const OwnedBytes scratch = CopyBytes(bytes);
  ReverseBytes(scratch);
  const std::int32_t value = ReadInt16(scratch, 1);
  // The 16-bit read is signed: FF FE reads as -2 and becomes 65534.
  return value < 0 ? value + 65536 : value;
}

void ReverseBytes(CountedBytes* bytes) {
  const std::int32_t n = BytesLength(bytes);
  if (n < 2) return;
  std::uint8_t* data = BytesData(bytes);
  // Whole 4-byte groups from both ends first, then the 0 to 7 bytes left in the middle.
  const std::int64_t groups = IntegerDivide(IntegerDivide(n, 2), 4);
  for (std::int64_t i = 1; i <= groups; ++i) {
    const std::int64_t h = 4 * (i - 1);
    std::uint8_t* front = data + h;
    std::uint8_t* back = data + (n - h - 4);
    // The exchange moves each word to its mirrored place; the byte swaps then reverse the order
    // inside it.
    SwapWords(front, back);
    ByteSwapWord(front);
    ByteSwapWord(back);
  }
  const std::int64_t middle = n - 8 * groups;
  for (std::int64_t j = 1; j <= IntegerDivide(middle, 2); ++j) {
    // Positions count from 1. With n = 11, one group leaves three bytes: 5 and 7 change places and
    // 6 stays.
    std::uint8_t& a = BytesItem(bytes, static_cast<std::int32_t>(4 * groups + j));
    std::uint8_t& b = BytesItem(bytes, static_cast<std::int32_t>(n - (4 * groups + j) + 1));
    std::swap(a, b);
  }
}

void SwapWords(void* first, void* second) {
  std::uint32_t a;
  std::uint32_t b;
  std::memcpy(&a, first, 4);
  std::memcpy(&b, second, 4);
  std::memcpy(first, &b, 4);
  std::memcpy(second, &a, 4);
}

std::int32_t ByteSwapWord(void* word) {
  auto* bytes = static_cast<std::uint8_t*>(word);
  std::swap(bytes[0], bytes[3]);
  std::swap(bytes[1], bytes[2]);
  return 0;
}

}  // namespace mirvane
