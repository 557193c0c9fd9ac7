/*
 * Makes, joins, reads and compares byte buffers whose length stands in a header before the data.
 * Lengths are taken through BytesLength, which turns a null buffer into 0, so most functions
 * settle the empty case by length before they ask BytesData for an address. New blocks come from
 * NewBytes, which leaves the data undefined, and its caller fills that data before handing the
 * owner on.
 */
#include "values/counted_bytes.h"

#include <cstdio>
#include <cstring>

#include "shell/fatal_error.h"

namespace mirvane {
namespace {

// A block of n bytes (n > 0) with its header written and its data undefined.
OwnedBytes NewBytes(std::int64_t n) {
  auto* block = static_cast<CountedBytes*>(AllocateBlock(kBytesHeaderSize + n));
  block->dimensions = 1;
  block->length = static_cast<std::int32_t>(n);
  return OwnedBytes(block);
}

[[noreturn]] void ReportPositionOutOfRange(std::int32_t position, std::int32_t length) {
  char message[96];
  // The longest message, with two numbers of 11 characters each, takes 64 characters and the zero
  // byte, so it fits in 96.
  std::snprintf(message, sizeof message, "Position %d lies outside a buffer of %d bytes.",
                static_cast<int>(position), static_cast<int>(length));
  ReportFatalError(kPositionOutOfRange, message);
}

}  // namespace

std::int32_t BytesLength(const CountedBytes* bytes) { return bytes == nullptr ? 0 : bytes->length; }

// No null check: a null buffer would give an address 8 bytes past null, so callers test the length
// first.
std::uint8_t* BytesData(CountedBytes* bytes) {
  return reinterpret_cast<std::uint8_t*>(bytes) + kBytesHeaderSize;
}

const std::uint8_t* BytesData(const CountedBytes* bytes) {
  return reinterpret_cast<const std::uint8_t*>(bytes) + kBytesHeaderSize;
}

OwnedBytes BlankBytes(std::int64_t n) {
  if (n <= 0) return OwnedBytes();
  OwnedBytes bytes = NewBytes(n);
  std::memset(BytesData(bytes), 0, static_cast<std::size_t>(n));
  return bytes;
}

OwnedBytes BytesFromMemory(const void* address, std::int64_t n) {
  if (n <= 0) return OwnedBytes();
  OwnedBytes bytes = NewBytes(n);
  std::memcpy(BytesData(bytes), address, static_cast<std::size_t>(n));
  return bytes;
}

OwnedBytes LeftBytes(const CountedBytes* bytes, std::int64_t n) {
  const std::int32_t length = BytesLength(bytes);
  if (n <= 0 || length == 0) return OwnedBytes();
  return BytesFromMemory(BytesData(bytes), n < length ? n : length);
}

OwnedBytes ConcatBytes(std::initializer_list<const CountedBytes*> parts) {
  // Summed in 64 bits, since several 32-bit lengths together can exceed what one holds.
  std::int64_t total = 0;
  for (const CountedBytes* part : parts) total += BytesLength(part);
  if (total == 0) return OwnedBytes();
  OwnedBytes joined = NewBytes(total);
  std::uint8_t* out = BytesData(joined);
  for (const CountedBytes* part : parts) {
    const std::int32_t length = BytesLength(part);
    if (length == 0) continue;
    std::memcpy(out, BytesData(part), static_cast<std::size_t>(length));
    out += length;
  }
  return joined;
}

OwnedBytes CopyBytes(const CountedBytes* bytes) {
  if (bytes == nullptr) return OwnedBytes();
  OwnedBytes copy = NewBytes(bytes->length);
  std::memcpy(BytesData(copy), BytesData(bytes), static_cast<std::size_t>(bytes->length));
  return copy;
}

bool BytesEqual(const CountedBytes* a, const CountedBytes* b) {
  const std::int32_t length = BytesLength(a);
  if (length != BytesLength(b)) return false;
  // Two empty buffers are settled here, before memcmp could be given an address made from null.
  return length == 0 ||
         std::memcmp(BytesData(a), BytesData(b), static_cast<std::size_t>(length)) == 0;
}

std::uint8_t& BytesItem(CountedBytes* bytes, std::int32_t position) {
  const std::int32_t length = BytesLength(bytes);
  // An empty buffer has length 0, so every position fails here and its data is never reached.
  if (position < 1 || position > length) ReportPositionOutOfRange(position, length);
  return BytesData(bytes)[position - 1];
}

OwnedBytes ByteToBytes(std::uint8_t value) { return BytesFromMemory(&value, 1); }

std::int16_t ReadInt16(const CountedBytes* bytes, std::int32_t position) {
  // Widened before the subtraction, so that the lowest 32-bit position does not overflow.
  const std::int64_t k = std::int64_t{position} - 1;
  // With 5 bytes, position 5 gives k = 4 and 1 available: one byte is copied and the high one
  // stays zero. Position 0 or below gives none, so the result is 0.
  const std::int64_t available = k < 0 ? 0 : BytesLength(bytes) - k;
  std::uint8_t pair[2] = {0, 0};
  if (available > 0) {
    std::memcpy(pair, BytesData(bytes) + k, available < 2 ? 1 : 2);
  }
  // Bytes 34 12 (hex) give 0x1234; FF FF gives 65535, which the cast turns into -1.
  return static_cast<std::int16_t>(pair[0] | (pair[1] << 8));
}

void WriteToMemory(const CountedBytes* bytes, void* address) {
  const std::int32_t length = BytesLength(bytes);
  if (length > 0) std::memcpy(address, BytesData(bytes), static_cast<std::size_t>(length));
}

}  // namespace mirvane
