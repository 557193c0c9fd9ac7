// GB2312 both ways as iconv answers it, character by character: tables filled once per process,
// at the first use, by asking iconv through the EncodingConverter about every two-byte sequence,
// every byte that may start one and every UTF-16 code unit. The decoder and the encoder look
// characters up in them instead of calling iconv for each piece, and iconv stays the authority
// on every character: the tables hold its answers and nothing else.
//
// A byte below 0x80 is the ASCII character of the same value in GB2312, UTF-16 and UTF-8 alike,
// which the escape rules rely on too; the tables cover the rest.
#pragma once

#include <mirvane/codec.h>

#include <bit>
#include <cstdint>
#include <cstring>

namespace mirvane {

// The UTF-8 of one GB2312 character: its bytes, then how many there are (1 to 3), 0 where iconv
// takes the bytes for no character. Four bytes in all, so that a walker copies them as one
// word and moves on by the count.
struct Utf8Character {
  std::uint8_t bytes[3];
  std::uint8_t length;
};
static_assert(sizeof(Utf8Character) == 4);

// The GB2312 of one UTF-16 code unit, in the order it is written: one byte below 0x80, or a lead
// byte of 0x80 and more and its trail. All zero where GB2312 has no form for the unit: a form
// never starts with the byte 0, since a zero unit ends the text and is never converted.
struct Gb2312Form {
  std::uint8_t bytes[2];
};
static_assert(sizeof(Gb2312Form) == 2);

constexpr bool HasForm(Gb2312Form form) { return form.bytes[0] != 0; }

// How many bytes a form stands for: 0, 1 or 2.
constexpr int FormLength(Gb2312Form form) { return HasForm(form) ? 1 + (form.bytes[0] >> 7) : 0; }

// The unit `characterUnits` holds for two bytes that are no character: a surrogate, which no
// GB2312 character is.
inline constexpr std::uint16_t kNoUnit = 0xD800;

// Where `pairs` and `characterUnits` hold what the two bytes first, second stand for: the two
// read as one little-endian word, so that the decoder looks two bytes up as they stand.
constexpr int PairIndex(int first, int second) { return second << 8 | first; }

// PairIndex of the two bytes at `bytes`, read as one word where that is the index: GCC does
// not merge the two bytes' loads, which in the decoder's blocks cost a quarter more instructions.
inline int PairIndexAt(const std::uint8_t* bytes) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint16_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
  } else {
    return PairIndex(bytes[0], bytes[1]);
  }
}

struct Gb2312Tables {
  // The UTF-8 of the two bytes at PairIndex, for every lead of 0x80 or more (below 0x80 a byte
  // is an ASCII character of its own, and the entries are empty).
  Utf8Character pairs[256 * 256];
  // The UTF-16 code unit of the character that the two bytes at PairIndex start: a first byte below
  // 0x80 is its own unit whatever follows; any other is the unit of the pair's UTF-8 in `pairs`, or
  // kNoUnit where the pair is no character.
  std::uint16_t characterUnits[256 * 256];
  // At byte - 0x80: whether iconv takes the byte, with nothing after it, for the start of a
  // character cut short (true) or refuses it (false).
  bool leads[128];
  // Never written: the encoder gathers each form as the four bytes that end with it, so the
  // gather of unit 0's reads these two, which keeps it off `leads` while another thread fills
  // the decoding half.
  std::uint8_t beforeUnits[2];
  // The GB2312 form of each UTF-16 code unit.
  Gb2312Form units[65536];
};

// Fills the half that decoding reads (`pairs`, `characterUnits`, `leads`) or that encoding
// reads (`units`), unless it is filled; false, with why in `failure`, when it cannot be. Each
// half is filled at the first call in the process that needs it, so that a process that only
// decodes or only encodes never waits for the other's; threads that call while another fills
// it wait until it has finished, and every later call only reads it. A fill that failed is not
// kept: the next call tries again.
bool FillDecodingTables(TablesUnavailable& failure);
bool FillEncodingTables(TablesUnavailable& failure);

// The tables with the decoding half, the encoding half or both filled. A half that cannot be
// filled is fatal: converting without it would give a wrong result.
const Gb2312Tables& FilledDecodingTables();
const Gb2312Tables& FilledEncodingTables();
const Gb2312Tables& FilledGb2312Tables();

}  // namespace mirvane
