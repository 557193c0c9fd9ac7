// Helpers for tests that use the library as a host does, through mirvane.h alone.
#pragma once

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace mirvane::testing {

using ByteList = std::vector<std::uint8_t>;

// "41 42 0D" -> {0x41, 0x42, 0x0D}.
inline ByteList Hex(const std::string& pairs) {
  ByteList bytes;
  std::istringstream in(pairs);
  std::string pair;
  while (in >> pair) bytes.push_back(static_cast<std::uint8_t>(std::stoul(pair, nullptr, 16)));
  return bytes;
}

// The 32-bit length that stands before a result of Usc2ToUtf8.
inline std::int32_t DecodedLength(const char* result) {
  std::int32_t length;
  std::memcpy(&length, result - 4, sizeof length);
  return length;
}

// The UTF-8 bytes of a result of Usc2ToUtf8, without its four zero bytes.
inline ByteList DecodedBytes(const char* result) {
  return ByteList(result, result + DecodedLength(result) - 4);
}

}  // namespace mirvane::testing
