// Runs of UTF-16LE units to GB2312 with escapes. Escapes are written where they fall, inside
// the walk at every level: in real text one character in fifty or so has no GB2312 form, and
// leaving the walk for each would cost more than the characters between them.
//
// Real text mixes short runs of Chinese and of ASCII, so a branch on each unit's kind would be
// mispredicted at every change of run. From AVX2 on, blocks of 16 units are looked up at once,
// ASCII like the rest, and their forms of one or two bytes packed together eight at a time with
// a byte shuffle; only a block with a unit that has no form takes a branch, to the escape. The
// AVX-512 level runs the same 256-bit blocks: its gathers, and blocks of 512 bits, which lower
// the clock of the processors that have them, measured slower. ASCII ahead of the blocks, as in
// markup, code or a text with no Chinese at all, is narrowed sixteen units to a pair of vectors at
// every vector level.
#include "escape/units_to_gb2312.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "escape/code_units.h"
#include "shell/simd.h"

namespace mirvane {
namespace {

// Where a walk stands: the next unit and the end of the units, where the next byte goes and
// the end of the room. Each loop walks a copy of its own and hands it back when it ends: the
// bytes it stores could otherwise be the walk's own, which would have to be read again after
// every store.
struct Walk {
  const std::uint8_t* in;
  const std::uint8_t* end;
  std::uint8_t* at;
  std::uint8_t* limit;
};

std::uint16_t UnitAt(const std::uint8_t* in) {
  return static_cast<std::uint16_t>(in[0] | in[1] << 8);
}

// Escapes the unit at the walk's place, which has no form, and moves past it; a surrogate is
// escaped with the unit after it. False, with the walk unmoved, where the walk must stop there.
[[gnu::always_inline]] inline bool EscapeUnit(Walk& walk) {
  const std::uint16_t unit = UnitAt(walk.in);
  if (unit == 0) return false;
  const bool pair = IsSurrogate(unit);
  if (pair && walk.end - walk.in < 4) return false;  // its partner may come with more units
  const std::int64_t units = pair ? 2 : 1;
  // Each unit after the escapes keeps its two bytes of room.
  if (walk.limit - walk.at < (walk.end - walk.in) + (kEscapeBytes - 2) * units) return false;
  WriteEscapeAt(walk.at, unit);
  if (pair) WriteEscapeAt(walk.at + kEscapeBytes, UnitAt(walk.in + 2));
  walk.at += kEscapeBytes * units;
  walk.in += 2 * units;
  return true;
}

// Encodes unit by unit up to `stop`, or a unit past it where a surrogate's partner lies there;
// false where the walk stopped at a unit it must leave.
bool EncodeOneByOne(const Gb2312Form* forms, Walk& handed, const std::uint8_t* stop) {
  Walk walk = handed;
  while (walk.in < stop) {
    const Gb2312Form form = forms[UnitAt(walk.in)];
    if (HasForm(form)) {
      std::memcpy(walk.at, form.bytes, 2);  // a form of one byte has room for two
      walk.at += FormLength(form);
      walk.in += 2;
    } else if (!EscapeUnit(walk)) {
      handed = walk;
      return false;
    }
  }
  handed = walk;
  return true;
}

#ifdef MIRVANE_X86_LEVELS
// The byte shuffles that pack eight forms of two bytes into their bytes: entry k keeps form j's
// second byte where bit j of k is set, as for a form whose first byte is 0x80 or more.
using Shuffle = std::array<std::uint8_t, 16>;
constexpr std::array<Shuffle, 256> PackingShuffles() {
  std::array<Shuffle, 256> shuffles{};
  for (unsigned k = 0; k < 256; ++k) {
    unsigned at = 0;
    for (unsigned j = 0; j < 8; ++j) {
      shuffles[k][at++] = static_cast<std::uint8_t>(2 * j);
      if (k >> j & 1) shuffles[k][at++] = static_cast<std::uint8_t>(2 * j + 1);
    }
    while (at < 16) shuffles[k][at++] = 0x80;
  }
  return shuffles;
}
alignas(64) constexpr std::array<Shuffle, 256> kPackingShuffles = PackingShuffles();

MIRVANE_TARGET_AVX2 __m128i PackingShuffle(unsigned longForms) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(kPackingShuffles[longForms].data()));
}

// Moves the walk past a block whose forms were all stored, up to its first unit with no form
// (bit k of `formless`, `longForms` marking the long forms), and escapes that unit; false
// where the walk must stop at it.
[[gnu::always_inline]] inline bool EscapeInBlock(Walk& walk, std::uint8_t* stored,
                                                 std::uint32_t formless, std::uint32_t longForms) {
  const int before = __builtin_ctz(formless);
  walk.at = stored + before + __builtin_popcount(longForms & ((1u << before) - 1));
  walk.in += 2 * before;
  return EscapeUnit(walk);
}

// The forms of the 8 units at `in`, looked up one by one into a vector: AVX2's gathers are
// slower, and so are stores into memory that the vector is loaded from.
MIRVANE_TARGET_AVX2 __m128i FormsOfEight(const Gb2312Form* forms, const std::uint8_t* in) {
  const auto form = [&](int k) {
    std::uint16_t f;
    std::memcpy(&f, &forms[UnitAt(in + 2 * k)], 2);
    return static_cast<short>(f);
  };
  return _mm_setr_epi16(form(0), form(1), form(2), form(3), form(4), form(5), form(6), form(7));
}

MIRVANE_TARGET_AVX2 __m256i FormsOfSixteen(const Gb2312Form* forms, const std::uint8_t* in) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(FormsOfEight(forms, in)),
                                 FormsOfEight(forms, in + 16), 1);
}

// Eight units where all have forms; false, with the walk unmoved, where one has none.
MIRVANE_TARGET_AVX2 bool EncodeEightWithAvx2(const Gb2312Form* forms, Walk& walk) {
  const __m128i packed = FormsOfEight(forms, walk.in);
  const __m128i formlessLanes =
      _mm_cmpeq_epi16(_mm_and_si128(packed, _mm_set1_epi16(0xFF)), _mm_setzero_si128());
  const auto bits = static_cast<std::uint32_t>(
      _mm_movemask_epi8(_mm_packs_epi16(formlessLanes, _mm_slli_epi16(packed, 8))));
  if ((bits & 0xFF) != 0) return false;
  const std::uint32_t longForms = bits >> 8;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(walk.at),
                   _mm_shuffle_epi8(packed, PackingShuffle(longForms)));
  walk.at += 8 + __builtin_popcount(longForms);
  walk.in += 16;
  return true;
}

// Sixteen units at a time; false where the walk stopped at a unit it must leave. The 32 bytes
// stored for 16 forms never pass the room of their 16 units.
MIRVANE_TARGET_AVX2 bool EncodeWithAvx2(const Gb2312Form* forms, Walk& handed) {
  Walk walk = handed;
  while (walk.end - walk.in >= 32) {
    const __m256i packed = FormsOfSixteen(forms, walk.in);
    // A byte a unit, in the lanes' order: formless units 0-7, long forms 0-7, then 8-15.
    const __m256i formlessLanes = _mm256_cmpeq_epi16(
        _mm256_and_si256(packed, _mm256_set1_epi16(0xFF)), _mm256_setzero_si256());
    const auto bits = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_packs_epi16(formlessLanes, _mm256_slli_epi16(packed, 8))));
    const std::uint32_t formless = (bits & 0xFF) | (bits >> 8 & 0xFF00);
    const std::uint32_t longForms = (bits >> 8 & 0xFF) | (bits >> 16 & 0xFF00);
    const __m256i shuffle =
        _mm256_inserti128_si256(_mm256_castsi128_si256(PackingShuffle(longForms & 0xFF)),
                                PackingShuffle(longForms >> 8), 1);
    const __m256i bytes = _mm256_shuffle_epi8(packed, shuffle);
    std::uint8_t* const stored = walk.at;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(stored), _mm256_castsi256_si128(bytes));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(stored + 8 + __builtin_popcount(longForms & 0xFF)),
                     _mm256_extracti128_si256(bytes, 1));
    if (formless != 0) {
      const std::uint8_t* const blockEnd = walk.in + 32;
      if (!EscapeInBlock(walk, stored, formless, longForms)) {
        handed = walk;
        return false;
      }
      // Many more units of the block with no form, as in a run of emoji: the rest of the block
      // goes one by one, instead of its units being looked up again for each escape. A unit or
      // two, as text that mixes in a foreign word has, cost less looked up again.
      const auto escapedThrough = static_cast<int>((walk.in - (blockEnd - 32)) / 2);
      if (escapedThrough < 16 && __builtin_popcount(formless >> escapedThrough) >= 4 &&
          !EncodeOneByOne(forms, walk, blockEnd)) {
        handed = walk;
        return false;
      }
      continue;
    }
    walk.at = stored + 16 + __builtin_popcount(longForms);
    walk.in += 32;
  }
  handed = walk;
  return true;
}

// All ones in each unit that is ASCII and not zero.
MIRVANE_TARGET_SSE2 inline __m128i UsualUnits(__m128i units) {
  const __m128i zero = _mm_setzero_si128();
  return _mm_andnot_si128(
      _mm_cmpeq_epi16(units, zero),
      _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xFF80))), zero));
}

// Narrows the walk's next eight units to their low bytes where all are ASCII and none is zero;
// false, with the walk unmoved, elsewhere.
MIRVANE_TARGET_SSE2 bool NarrowEightWithSse2(Walk& walk) {
  const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(walk.in));
  if (_mm_movemask_epi8(UsualUnits(units)) != 0xFFFF) return false;
  _mm_storel_epi64(reinterpret_cast<__m128i*>(walk.at), _mm_packus_epi16(units, units));
  walk.in += 16;
  walk.at += 8;
  return true;
}

// Narrows the walk's units to their low bytes, sixteen and then eight at a time while all are
// ASCII and none is zero.
MIRVANE_TARGET_SSE2 void NarrowWithSse2(Walk& handed) {
  Walk walk = handed;
  for (; walk.end - walk.in >= 32; walk.in += 32, walk.at += 16) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(walk.in));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(walk.in + 16));
    if (_mm_movemask_epi8(_mm_and_si128(UsualUnits(first), UsualUnits(second))) != 0xFFFF) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(walk.at), _mm_packus_epi16(first, second));
  }
  while (walk.end - walk.in >= 16 && NarrowEightWithSse2(walk)) {
  }
  handed = walk;
}
#endif

// The blocks of `level`, as far as whole blocks remain; false where the walk stopped at a unit
// it must leave. Below AVX2 there are none.
bool EncodeBlocks(const Gb2312Form* forms, Walk& walk, SimdLevel level) {
#ifdef MIRVANE_X86_LEVELS
  if (level >= SimdLevel::kSse2) NarrowWithSse2(walk);
  if (level >= SimdLevel::kAvx2) {
    // Blocks only where three remain: fewer units, as a short text has, cost less eight at a
    // time than a block's set-up, and less than one by one, a branch each; a text of ASCII
    // throughout, once narrowed, pays for neither.
    if (walk.end - walk.in >= 96 && !EncodeWithAvx2(forms, walk)) return false;
    while (walk.end - walk.in >= 16 && EncodeEightWithAvx2(forms, walk)) {
    }
  }
#endif
  static_cast<void>(forms), static_cast<void>(walk), static_cast<void>(level);
  return true;
}

}  // namespace

void WriteEscapeAt(std::uint8_t* at, std::uint16_t unit) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  at[0] = '\\';
  at[1] = 'u';
  for (int k = 0; k < 4; ++k) {
    at[2 + k] = static_cast<std::uint8_t>(kDigits[(unit >> (12 - 4 * k)) & 0xF]);
  }
}

EncodedUnits EncodeUnits(const Gb2312Form* forms, const std::uint8_t* units, std::int64_t count,
                         std::uint8_t* out, std::int64_t room) {
  Walk walk{units, units + 2 * count, out, out + room};
  // Units that start with one that has no form, as a run of emoji does, go one by one through
  // the first eight: eight looked up at once would meet a unit with no form and be looked up
  // again. Any other text goes to the blocks at once, with no test of its first units' kind,
  // which a text that mixes ASCII and Chinese would mispredict.
  const bool formlessFirst = count > 0 && !HasForm(forms[UnitAt(walk.in)]);
  if ((!formlessFirst ||
       EncodeOneByOne(forms, walk, walk.in + 2 * std::min<std::int64_t>(count, 8))) &&
      EncodeBlocks(forms, walk, ActiveSimdLevel()) && walk.in < walk.end) {
    EncodeOneByOne(forms, walk, walk.end);
  }
  // Short of the end, the walk stopped for room unless at a zero or a surrogate in last place.
  const std::int64_t left = walk.end - walk.in;
  const bool roomShort =
      left > 0 && UnitAt(walk.in) != 0 && !(left == 2 && IsSurrogate(UnitAt(walk.in)));
  return {(walk.in - units) / 2, walk.at - out, roomShort};
}

}  // namespace mirvane
