// The character work of the decoder and the encoder: runs of GB2312 text to UTF-8 or UTF-16 and
// runs of UTF-16LE code units to GB2312, character by character from the GB2312 tables, with
// ASCII, which is itself in all these encodings, taken many bytes at a time. Each stops where
// iconv would stop the same run, so the walkers deal with the stops as they would with iconv's.
#pragma once

#include <cstdint>

#include "encoding/converter.h"
#include "encoding/gb2312_tables.h"
#include "escape/escape_digits.h"
#include "shell/simd.h"

namespace mirvane {

// Which of `places` places (at most 63) start characters, one bit a place, the first place's
// lowest, given the high bits of their bytes, where the first place starts one: every byte
// below 0x80 is a character, and a run of bytes of 0x80 and more, which follows a character, is
// pairs from its first byte on. The vector walks read where characters start from this, with
// no branch on the characters.
constexpr std::uint64_t CharacterStarts(std::uint64_t high, int places) {
  constexpr std::uint64_t kEven = 0x5555555555555555u, kOdd = ~kEven;
  const std::uint64_t runStarts = high & ~(high << 1);
  // The runs that start at an even place: adding their first bits carries through all of each.
  const std::uint64_t evenRuns = high & ~(high + (runStarts & kEven));
  const std::uint64_t trails = (evenRuns & kOdd) | (high & ~evenRuns & kEven);
  return ~trails & ((std::uint64_t{1} << places) - 1);
}

// The room Gb2312TextToUtf8 needs for `length` bytes of text: a pair gives at most three bytes
// of UTF-8 and every other byte one, and characters are stored whole words and whole vectors
// at a time, which may reach up to 16 bytes past their own.
constexpr std::int64_t Utf8RoomForText(std::int64_t length) { return length + length / 2 + 16; }

// Converts the `length` bytes of GB2312 text at `text` into UTF-8 at `out`, which has room for
// Utf8RoomForText(length) bytes: all of them, or up to the first sequence that is not GB2312
// (kNotValid), up to a byte that starts a character the text ends inside (kIncomplete), or
// up to the first backslash (kNone with `consumed` short of `length`), where the text ends: a
// lead byte before it is not GB2312.
// Above kScalar, blocks go by the vectors of `level` (ConvertUtf8Blocks), the rest character by
// character; every level gives the same. With AtBackslash::kDecodeLoneUnits the blocks of some
// levels also decode the escapes of lone units they meet, and go on after them: the stop is
// then at a backslash that starts any other escape, or at one the blocks did not reach.
ConvertedRun Gb2312TextToUtf8(const Gb2312Tables& tables, const std::uint8_t* text,
                              std::int64_t length, std::uint8_t* out,
                              SimdLevel level = ActiveSimdLevel(),
                              AtBackslash atBackslash = AtBackslash::kStop);

// The text a block of ConvertUtf8Blocks's widest needs from its start: it reads the byte after
// it, and writes at most three bytes a pair and one a byte of ASCII, 16 bytes of a store
// reaching past them. The room Utf8RoomForText gives for this much more text covers that,
// wherever the blocks before left off (they write no more than 1.5 bytes a byte either). Its
// callers call it for no less, as a call would cost a short text more than it could take.
inline constexpr std::int64_t kUtf8BlocksText = 40;

// Converts the text from `in` towards `end` into UTF-8 at `at`, which has the room
// Utf8RoomForText gives for the text, by the vector blocks of `level` (nothing at kScalar),
// and moves `in` and `at` past what it converted: as far as whole blocks remain, up to the
// first backslash (at SSE2 the text must hold none; at AVX2 and above, with
// kDecodeLoneUnits, up to the first one that starts no escape of a lone unit, those before it
// decoded), up to the first block with a pair that is no character or a lead byte before a byte
// below 0x80, which it leaves to the character walk, and at SSE2 up to the first byte that is
// not ASCII. `in` starts a character, and so does where it stops. Its callers call it only
// where kUtf8BlocksText bytes or more remain.
void ConvertUtf8Blocks(const Gb2312Tables& tables, const std::uint8_t*& in, const std::uint8_t* end,
                       std::uint8_t*& at, SimdLevel level, AtBackslash atBackslash);

// The room Gb2312TextToUtf16 needs for `length` bytes of text, in bytes: every byte gives at
// most one code unit.
constexpr std::int64_t Utf16RoomForText(std::int64_t length) { return 2 * length; }

// Converts the `length` bytes of GB2312 text at `text` into UTF-16 code units in the machine's
// byte order at `out`, which has room for Utf16RoomForText(length) bytes, stopping where
// Gb2312TextToUtf8 stops. `written` counts bytes, two a unit. Unless `eachPair`, the walk goes
// fastest, and a pair that is no character may be written as kNoUnit instead of stopping it,
// for the caller to find among all it wrote at once (NoCharacterIn) and walk again.
ConvertedRun Gb2312TextToUtf16(const Gb2312Tables& tables, const std::uint8_t* text,
                               std::int64_t length, std::uint8_t* out, bool eachPair);

// Whether the UTF-16 units from `units` to `end`, from Gb2312TextToUtf16 and decoded escapes,
// hold a pair that is no character: a kNoUnit, which is a high surrogate, with no low surrogate
// after it, as every surrogate a decoded escape writes has.
bool NoCharacterIn(const std::uint8_t* units, const std::uint8_t* end);

}  // namespace mirvane
