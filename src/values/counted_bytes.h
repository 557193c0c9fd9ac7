// CountedBytes: a byte buffer that carries its own length. One block: a dimension count
// (always 1), the length n, then the n bytes at offset 8. The empty buffer is the absent value
// (null), EmptyBytes or a block of length 0; every operation treats them alike, and the
// operations that build a value give the absent value for an empty result.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "values/owned.h"

namespace mirvane {

struct CountedBytes {
  std::int32_t dimensions;
  std::int32_t length;
};

inline constexpr std::int32_t kBytesHeaderSize = 8;
static_assert(sizeof(CountedBytes) == kBytesHeaderSize);

using OwnedBytes = Owned<CountedBytes>;

std::int32_t BytesLength(const CountedBytes* bytes);

// The first data byte (block + 8). Only asked of non-empty buffers.
std::uint8_t* BytesData(CountedBytes* bytes);
const std::uint8_t* BytesData(const CountedBytes* bytes);

// n zero bytes; absent for n <= 0.
OwnedBytes BlankBytes(std::int64_t n);

// A copy of the n bytes at `address`; absent for n = 0, when nothing is read.
OwnedBytes BytesFromMemory(const void* address, std::int64_t n);

// The first n bytes: absent for n <= 0, all of them for n >= length.
OwnedBytes LeftBytes(const CountedBytes* bytes, std::int64_t n);

// All bytes of the parts, in order; absent when every part is empty.
OwnedBytes ConcatBytes(std::initializer_list<const CountedBytes*> parts);

// A new block with the same bytes, also of a constant; absent for absent.
OwnedBytes CopyBytes(const CountedBytes* bytes);

// Same length and bytes; all empty buffers are equal.
bool BytesEqual(const CountedBytes* a, const CountedBytes* b);

// The byte at `position` (from 1), to read or overwrite in place. A position outside
// 1 to length is fatal.
std::uint8_t& BytesItem(CountedBytes* bytes, std::int32_t position);

OwnedBytes ByteToBytes(std::uint8_t value);

// The signed 16-bit integer in bytes p and p + 1 (from 1), least significant first; bytes
// beyond the buffer read as zero.
std::int16_t ReadInt16(const CountedBytes* bytes, std::int32_t position);

// Copies the buffer's bytes to `address`; an empty buffer writes nothing.
void WriteToMemory(const CountedBytes* bytes, void* address);

}  // namespace mirvane
