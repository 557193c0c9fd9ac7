#include "input_checks.h"

#include <cstdio>

namespace mirvane::tool {
namespace {

std::string HexByte(unsigned char byte) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", byte);
  return text;
}

unsigned char At(std::string_view bytes, std::size_t i) {
  return static_cast<unsigned char>(bytes[i]);
}

bool InGb2312Row(unsigned char byte) { return byte >= 0xA1 && byte <= 0xFE; }

}  // namespace

std::optional<Fault> FindZeroByte(std::string_view bytes) {
  const std::size_t zero = bytes.find('\0');
  if (zero == std::string_view::npos) return std::nullopt;
  return Fault{zero, "a zero byte, which the text cannot carry"};
}

Fault NotGb2312At(std::string_view bytes, std::size_t offset) {
  const unsigned char lead = At(bytes, offset);
  if (!InGb2312Row(lead)) return Fault{offset, "byte " + HexByte(lead) + " is not GB2312"};
  if (offset + 1 == bytes.size()) return {offset, "a lead byte " + HexByte(lead) + " at the end"};
  const unsigned char trail = At(bytes, offset + 1);
  return Fault{offset, HexByte(lead) + " " + HexByte(trail) + " is not a GB2312 character"};
}

Utf16Result Utf8ToUtf16(std::string_view utf8) {
  Utf16Result result;
  result.units.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const unsigned char lead = At(utf8, i);
    std::size_t length = 0;
    char32_t c = 0;
    char32_t least = 0;
    if (lead < 0x80) {
      length = 1, c = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, c = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, c = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, c = lead & 0x07, least = 0x10000;
    }
    bool valid = length != 0 && i + length <= utf8.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const unsigned char next = At(utf8, i + k);
      valid = (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3F);
    }
    valid = valid && c >= least && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
    if (!valid) {
      result.fault = Fault{i, "invalid UTF-8"};
      return result;
    }
    if (c < 0x10000) {
      result.units.push_back(static_cast<char16_t>(c));
    } else {
      result.units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      result.units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
    i += length;
  }
  return result;
}

std::optional<Fault> FindUtf16LeFault(std::string_view bytes) {
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    if (bytes[i] == '\0' && bytes[i + 1] == '\0') {
      return Fault{i, "a zero code unit, which the text cannot carry"};
    }
  }
  if (bytes.size() % 2 != 0) {
    return Fault{bytes.size() - 1, "an odd last byte, which is no UTF-16 code unit"};
  }
  return std::nullopt;
}

}  // namespace mirvane::tool
