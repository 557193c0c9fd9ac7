// The decoder's character work (the encoder's is in units_to_gb2312.cpp). The loop to UTF-8
// writes a whole character (or a whole word of ASCII) at once and then moves on by what it
// really takes, so that no branch depends on a character's length; the room its callers give
// covers the bytes stored past the last character. The walk to UTF-16 goes by blocks of 16
// bytes with no branch on the characters in them.
#include "escape/gb2312_text.h"

#include <array>
#include <bit>
#include <cstring>

#include "shell/platform.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

namespace mirvane {
namespace {

using Stop = ConvertedRun::Stop;

constexpr std::uint64_t kHighBits = 0x8080808080808080u;
constexpr std::uint8_t kBackslash = '\\';

std::uint64_t LoadWord(const std::uint8_t* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

void StoreWord(std::uint8_t* at, std::uint64_t word) { std::memcpy(at, &word, sizeof word); }

// The high bit of each byte of `word` that is a backslash, and no other bit.
std::uint64_t BackslashBits(std::uint64_t word) {
  constexpr std::uint64_t kLowBits = 0x7F7F7F7F7F7F7F7Fu;
  const std::uint64_t other = word ^ 0x5C5C5C5C5C5C5C5Cu;  // zero where a backslash is
  return ~(((other & kLowBits) + kLowBits) | other | kLowBits);
}

// How many bytes of a word lie before its first byte of 0x80 or more, given the high bits of
// its bytes (not all clear).
int AsciiBytesBefore(std::uint64_t highBits) {
  if constexpr (std::endian::native == std::endian::little) {
    return std::countr_zero(highBits) / 8;
  } else {
    return std::countl_zero(highBits) / 8;
  }
}

void StoreUnit(std::uint8_t* at, std::uint16_t unit) { std::memcpy(at, &unit, sizeof unit); }

// The unit of the character the two bytes at `at` start, or kNoUnit.
std::uint16_t UnitAt(const Gb2312Tables& tables, const std::uint8_t* at) {
  return tables.characterUnits[PairIndexAt(at)];
}

// The high bits of the 16 bytes at `in`, one bit a byte, the first byte's lowest.
std::uint32_t HighBitsOf16(const std::uint8_t* in) {
#if defined(__SSE2__)
  return static_cast<std::uint32_t>(
      _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in))));
#elif defined(__wasm_simd128__)
  return wasm_i8x16_bitmask(wasm_v128_load(in));
#else
  std::uint32_t bits = 0;
  for (int k = 0; k < 16; ++k) bits |= static_cast<std::uint32_t>(in[k] >> 7) << k;
  return bits;
#endif
}

// Which of the 16 bytes at `in` are backslashes, one bit a byte, the first byte's lowest.
std::uint32_t BackslashesOf16(const std::uint8_t* in) {
#if defined(__SSE2__)
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  return static_cast<std::uint32_t>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(kBackslash)))));
#elif defined(__wasm_simd128__)
  return wasm_i8x16_bitmask(wasm_i8x16_eq(wasm_v128_load(in), wasm_i8x16_splat(kBackslash)));
#else
  std::uint32_t bits = 0;
  for (int k = 0; k < 16; ++k) bits |= static_cast<std::uint32_t>(in[k] == kBackslash) << k;
  return bits;
#endif
}

void WidenSixteen(const std::uint8_t* in, std::uint8_t* at) {
#if defined(__SSE2__)
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  const __m128i zero = _mm_setzero_si128();
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_unpacklo_epi8(bytes, zero));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 16), _mm_unpackhi_epi8(bytes, zero));
#elif defined(__wasm_simd128__)
  const v128_t bytes = wasm_v128_load(in);
  wasm_v128_store(at, wasm_u16x8_extend_low_u8x16(bytes));
  wasm_v128_store(at + 16, wasm_u16x8_extend_high_u8x16(bytes));
#else
  for (int k = 0; k < 16; ++k) StoreUnit(at + 2 * k, in[k]);
#endif
}

// Where each of eight places' unit is written, in bytes from where the first one's is, given
// which of them start characters (bit k for place k): after the units of the characters before
// it. A place that starts none is written where the next character's unit goes.
struct Placement {
  std::uint8_t at[8];
  std::uint8_t bytes;  // of the units of all eight
};

constexpr auto kPlacements = [] {
  std::array<Placement, 256> placements{};
  for (std::size_t starts = 0; starts < 256; ++starts) {
    std::size_t at = 0;
    for (std::size_t k = 0; k < 8; ++k) {
      placements[starts].at[k] = static_cast<std::uint8_t>(at);
      at += 2 * (starts >> k & 1);
    }
    placements[starts].bytes = static_cast<std::uint8_t>(at);
  }
  return placements;
}();

// Looks up the units of the eight places at `in` and writes them where `placement` says.
void PlaceEight(const Gb2312Tables& tables, const std::uint8_t* in, const Placement& placement,
                std::uint8_t* at) {
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) StoreUnit(at + placement.at[k], UnitAt(tables, in + k));
}

// Looks up the units of the eight pairs at `in` and writes them one after another at `at`.
void PlacePairs(const Gb2312Tables& tables, const std::uint8_t* in, std::uint8_t* at) {
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) StoreUnit(at + 2 * k, UnitAt(tables, in + 2 * k));
}

// Converts blocks of 16 bytes from `in` on while 17 bytes remain, up to the first backslash.
// Real text mixes short runs of Chinese and of ASCII, so a branch on each character's kind
// would be mispredicted at every change of run: the places where characters start are worked
// out from the block's high bits at once instead, every place's two bytes are looked up, ASCII
// like the rest, and each unit is written where the next character's goes, so that the
// characters' units alone stay. A block moves on by 16 bytes whatever it holds, so that where
// the next one starts is never waited for; a pair it ends with is taken whole, and its trail is
// the next block's first place. A block with a backslash is converted the same way and keeps
// only the units of the characters before it, so that the text between escapes, which is
// short in real text, seldom ends in a walk one character at a time. A lead byte before a byte
// below 0x80 ends the blocks: GB2312 has no such pair, but iconv has the last word on it. The
// units written may hold kNoUnit, which the caller looks for.
void ConvertBlocks(const Gb2312Tables& tables, const std::uint8_t*& in, const std::uint8_t* end,
                   std::uint8_t*& at) {
  std::uint32_t trailFirst = 0;  // whether the block's first byte is the trail of a pair
  for (; end - in >= 17; in += 16) {
    // Place 0 is the byte before the block, a lead where the block starts with its trail.
    const std::uint32_t high = HighBitsOf16(in) << 1 | trailFirst;
    if (high >> 1 == 0xFFFF) {  // Chinese throughout: eight pairs, the block's start kept
      PlacePairs(tables, in + trailFirst, at);
      at += 16;
      continue;
    }
    const std::uint32_t backslashes = BackslashesOf16(in);
    if ((high | backslashes) == 0) {
      WidenSixteen(in, at);
      at += 32;
      continue;
    }
    const int kept = backslashes == 0 ? 16 : std::countr_zero(backslashes);  // bytes before it
    const auto starts = static_cast<std::uint32_t>(CharacterStarts(high, 17));
    const std::uint32_t keptPlaces = (2u << kept) - 1;
    if ((high & starts & ~(high >> 1) & 0xFFFF & keptPlaces) != 0) break;
    const Placement& first = kPlacements[starts >> 1 & 0xFF];
    const Placement& second = kPlacements[starts >> 9 & 0xFF];
    PlaceEight(tables, in, first, at);
    PlaceEight(tables, in + 8, second, at + first.bytes);
    if (kept < 16) {
      at += kept < 8 ? first.at[kept] : first.bytes + second.at[kept - 8];
      in += kept;
      return;
    }
    at += first.bytes + second.bytes;
    trailFirst = high & starts & 0x10000 ? 1 : 0;
  }
  in += trailFirst;
}

// The walk of Gb2312TextToUtf8 from `in` towards `end`, character by character, and above
// kScalar by the vector blocks of `level` as far as they go, from the start and again from
// each run of ASCII a word long (a shorter run costs no more word by word), while a block's
// text remains. With `kFindsBackslashes` it stops at a backslash, as the blocks do; without,
// `end` is the first backslash, which the caller found.
template <bool kFindsBackslashes>
Stop WalkToUtf8(const Gb2312Tables& tables, const std::uint8_t*& in, const std::uint8_t* end,
                std::uint8_t*& at, SimdLevel level, AtBackslash atBackslash) {
  const bool blocks = level != SimdLevel::kScalar;
  const auto convertBlocks = [&] {
    if (blocks && end - in >= kUtf8BlocksText) {
      ConvertUtf8Blocks(tables, in, end, at, level, atBackslash);
    }
  };
  convertBlocks();
  while (in < end) {
    if (in[0] < 0x80) {
      if (kFindsBackslashes && in[0] == kBackslash) break;
      while (end - in >= 8) {
        const std::uint64_t word = LoadWord(in);
        StoreWord(at, word);
        const std::uint64_t stops =
            (word & kHighBits) | (kFindsBackslashes ? BackslashBits(word) : 0);
        const int ascii = stops == 0 ? 8 : AsciiBytesBefore(stops);
        in += ascii;
        at += ascii;
        if (ascii < 8) break;
        convertBlocks();
      }
      while (in < end && in[0] < 0x80 && !(kFindsBackslashes && in[0] == kBackslash)) {
        *at++ = *in++;
      }
      continue;
    }
    if (end - in == 1) return tables.leads[in[0] - 0x80] ? Stop::kIncomplete : Stop::kNotValid;
    const Utf8Character character = tables.pairs[PairIndexAt(in)];
    // The text ends at a backslash, so a lead before one is a lead with no trail.
    if (character.length == 0 || (kFindsBackslashes && in[1] == kBackslash)) {
      return Stop::kNotValid;
    }
    std::memcpy(at, &character, sizeof character);
    at += character.length;
    in += 2;
  }
  return Stop::kNone;
}

}  // namespace

ConvertedRun Gb2312TextToUtf8(const Gb2312Tables& tables, const std::uint8_t* text,
                              std::int64_t length, std::uint8_t* out, SimdLevel level,
                              AtBackslash atBackslash) {
  const std::uint8_t* in = text;
  std::uint8_t* at = out;
  // The widest blocks look for backslashes as they go, so that the text is read once; below
  // them the C library's search for the first one is faster than looking at each word.
  if (level >= SimdLevel::kAvx2) {
    const Stop stop = WalkToUtf8<true>(tables, in, text + length, at, level, atBackslash);
    return {in - text, at - out, stop};
  }
  const void* backslash = platform::FindByte(text, static_cast<std::size_t>(length), kBackslash);
  const std::uint8_t* const end =
      backslash == nullptr ? text + length : static_cast<const std::uint8_t*>(backslash);
  // The text ends before the first backslash, so no escape is met.
  Stop stop = WalkToUtf8<false>(tables, in, end, at, level, AtBackslash::kStop);
  // A lead before the backslash is not cut by the end of the text: it has no trail.
  if (stop == Stop::kIncomplete && end < text + length) stop = Stop::kNotValid;
  return {in - text, at - out, stop};
}

ConvertedRun Gb2312TextToUtf16(const Gb2312Tables& tables, const std::uint8_t* text,
                               std::int64_t length, std::uint8_t* out, bool eachPair) {
  const std::uint8_t* in = text;
  const std::uint8_t* const end = text + length;
  std::uint8_t* at = out;
  if (!eachPair) ConvertBlocks(tables, in, end, at);
  Stop stop = Stop::kNone;
  for (; in < end; at += 2) {
    if (in[0] < 0x80) {
      if (in[0] == kBackslash) break;
      StoreUnit(at, in[0]);
      ++in;
      continue;
    }
    if (end - in == 1) {
      stop = tables.leads[in[0] - 0x80] ? Stop::kIncomplete : Stop::kNotValid;
      break;
    }
    // The text ends at a backslash, so a lead before one is a lead with no trail.
    const std::uint16_t unit = in[1] == kBackslash ? kNoUnit : UnitAt(tables, in);
    if (unit == kNoUnit) {
      stop = Stop::kNotValid;
      break;
    }
    StoreUnit(at, unit);
    in += 2;
  }
  return {in - text, at - out, stop};
}

}  // namespace mirvane
