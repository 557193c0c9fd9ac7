// The UTF-16LE bytes of code units, as a host hands them to the library or the tool reads them.
#pragma once

#include <string>
#include <string_view>

namespace mirvane::testing {

inline std::string Utf16LeBytes(std::u16string_view units) {
  std::string bytes;
  for (const char16_t unit : units) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

}  // namespace mirvane::testing
