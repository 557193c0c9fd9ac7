// GB2312 both ways as iconv answers it, character by character: tables filled once per process,
// at the first use, by asking iconv through the EncodingConverter about every two-byte sequence,
// every byte that may start one and every UTF-16 code unit. The decoder and the encoder look
// characters up in them instead of calling iconv for each piece, and iconv stays the authority
// on every character: the tables hold its answers and nothing else.
//
// A byte below 0x80 is the ASCII character of the same value in GB2312, UTF-16 and UTF-8 alike,
// which the escape rules rely on too; the tables cover the rest.
#pragma once

#include <cstdint>

namespace mirvane {

// The UTF-8 of one GB2312 character: its bytes, then how many there are (1 to 3), 0 where iconv
// takes the bytes for no character. Four bytes in all, so that a walker copies them as one
// word and moves on by the count.
struct Utf8Character {
  std::uint8_t bytes[3];
  std::uint8_t length;
};
static_assert(sizeof(Utf8Character) == 4);

struct Gb2312Tables {
  // The UTF-8 of the two bytes lead, trail, at (lead - 0x80) * 256 + trail; a lead below 0x80
  // is an ASCII character of its own.
  Utf8Character pairs[128 * 256];
  // At byte - 0x80: whether iconv takes the byte, with nothing after it, for the start of a
  // character cut short (true) or refuses it (false).
  bool leads[128];
  // The GB2312 form of each UTF-16 code unit: 0 where GB2312 has none; 0x100 + b for the one
  // byte b; lead * 256 + trail for two, whose lead is 0x80 or more.
  std::uint16_t units[65536];
};

// How many bytes a form of Gb2312Tables::units stands for: 0, 1 or 2.
constexpr int FormLength(std::uint16_t form) { return form == 0 ? 0 : 1 + (form >> 15); }

// The first byte of a form of one or two bytes; the second, where there is one, is its low byte.
constexpr std::uint8_t FormLeadByte(std::uint16_t form) {
  return static_cast<std::uint8_t>(form >> (8 * (form >> 15)));
}

// The tables, filled at the first call in the process. Threads that call while another fills
// them wait until it has finished; every later call only reads them.
const Gb2312Tables& FilledGb2312Tables();

}  // namespace mirvane
