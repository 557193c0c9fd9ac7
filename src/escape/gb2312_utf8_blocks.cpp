// The UTF-8 walk's vector blocks. A block of 32 bytes is read at once: its high bits say where
// characters start (every byte below 0x80 is one, and a run of bytes of 0x80 and more is pairs
// from its first byte on), each character's four-byte entry is taken, an ASCII byte's made in
// place and a pair's from the table of iconv's answers, and the entries' bytes are packed
// together by their lengths with one byte shuffle for every four entries, as vector
// transcoders pack the one to three bytes each UTF-16 unit gives. Which characters a block
// holds decides no branch but the end of the loop over a mixed block's pairs, so short runs of
// Chinese and ASCII, as real text mixes them, cost few mispredictions; a block of ASCII is
// copied as it stands.
//
// A block's pairs are looked up one at a time, each by its two bytes as they stand, which is
// how the table is indexed: on the processors measured a gather cost more than as many loads,
// for a block of pairs throughout as for the pairs of a mixed block. AVX-512 takes these
// 256-bit blocks too: its 512-bit forms measured slower, gathers of the characters compressed
// together (vpcompressd) among them, the wide registers also lowering the clock, and so did
// these blocks built with AVX-512's instructions. SSE2 has no byte shuffle to pack with; there
// only ASCII goes by vectors, and pairs by the character walk.
//
// A block moves on by its width whatever it holds, and a pair it ends with is taken whole, its
// trail being the next block's first byte. A block with a backslash keeps only the characters
// before it, so that the text between escapes, short in real text, is read once and seldom left
// to the character walk. The escape of a lone unit there, as real text escapes the few
// characters GB2312 lacks, is decoded in place and the blocks go on after it: a return to the
// decoder's walk for each would cost about as much as the text between them. Any other escape
// ends the blocks, for the decoder's rules. A block that holds a pair iconv takes for no
// character, or a lead byte before a byte below 0x80 (no GB2312 pair, but iconv has the last
// word on it), is left to the character walk, which stops where iconv stops.
#include <array>
#include <bit>
#include <cstring>

#include "escape/escape_digits.h"
#include "escape/gb2312_text.h"
#include "escape/utf8_entries.h"

namespace mirvane {
namespace {

#ifdef MIRVANE_X86_LEVELS  // the blocks are built for x86 alone

// Where the characters of a block of `width` bytes start and which of them are pairs, one bit
// a byte, the first byte's lowest; `usable` is false where the block is left to the character
// walk.
struct BlockCharacters {
  std::uint64_t starts;
  std::uint64_t leads;
  bool trailNext;  // whether the block ends with a lead, whose trail starts the next block
  bool usable;
};

// From the high bits of the block's bytes and of the byte after it, and whether its first byte
// is the trail of a pair the block before took.
BlockCharacters CharactersOf(std::uint64_t highBits, bool highAfter, bool trailFirst, int width) {
  // Place 0 is the byte before the block, a lead where the block starts with its trail.
  const std::uint64_t high =
      (highBits | std::uint64_t{highAfter} << width) << 1 | std::uint64_t{trailFirst};
  const std::uint64_t starts = CharacterStarts(high, width + 2);
  const std::uint64_t leads = high & starts;
  const std::uint64_t blockPlaces = ((std::uint64_t{1} << width) - 1) << 1;
  const bool leadBeforeAscii = (leads & ~(high >> 1) & blockPlaces) != 0;
  return {starts >> 1 & blockPlaces >> 1, leads >> 1 & blockPlaces >> 1, (leads >> width & 1) != 0,
          !leadBeforeAscii};
}

constexpr char kBackslash = '\\';

// Copies blocks of ASCII from `in` on while 16 bytes remain, and gives how many it copied. Its
// text ends before any backslash, as the C library's search found it.
MIRVANE_TARGET_SSE2 std::int64_t CopyAsciiWithSse2(const std::uint8_t* in, const std::uint8_t* end,
                                                   std::uint8_t* at) {
  std::int64_t copied = 0;
  for (; end - in - copied >= 16; copied += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + copied));
    if (_mm_movemask_epi8(bytes) != 0) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at + copied), bytes);
  }
  return copied;
}

// Copies ASCII from `in` on two blocks at a time, up to the first pair or backslash, while the
// blocks after them keep their reach, and gives how many bytes it copied: a long run of ASCII
// costs half the tests it costs block by block.
MIRVANE_TARGET_AVX2 std::int64_t CopyAsciiWithAvx2(const std::uint8_t* in, const std::uint8_t* end,
                                                   std::uint8_t* at) {
  const __m256i backslash = _mm256_set1_epi8(kBackslash);
  std::int64_t copied = 0;
  for (; end - in - copied >= 64 + kUtf8BlocksText; copied += 64) {
    const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + copied));
    const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + copied + 32));
    const __m256i stops = _mm256_or_si256(
        _mm256_or_si256(first, second),
        _mm256_or_si256(_mm256_cmpeq_epi8(first, backslash), _mm256_cmpeq_epi8(second, backslash)));
    if (_mm256_movemask_epi8(stops) != 0) break;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + copied), first);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + copied + 32), second);
  }
  return copied;
}

// Packs the characters of the first `places` places of a block of 32 bytes at `in`, whose pairs
// start at the bits of `leads`, onto `at`; false, with nothing packed, where a pair is no
// character. Every byte below 0x80 is an ASCII character: the block is one with no lead
// before such a byte. Only the groups of eight places that hold characters are made and
// packed: before a backslash, often near the block's start in text with many escapes, the
// rest would be empty. Their number, `kGroups` ((places + 7) / 8), is known when the code is
// built, so that its loops unroll with constant offsets.
template <int kGroups>
MIRVANE_TARGET_AVX2 bool PackMixedBlock(const Gb2312Tables& tables, const std::uint8_t* in,
                                        int places, std::uint32_t leads, std::uint8_t*& at) {
  // ASCII's entries and the other places' empty ones by vectors, then each pair's looked up.
  alignas(32) std::uint32_t entries[33];
  const __m256i placesBefore = _mm256_set1_epi32(places);
#pragma GCC unroll 4
  for (int group = 0; group < kGroups; ++group) {
    // Each byte sign-extended: the sign marks the bytes of pairs.
    const __m256i bytes =
        _mm256_cvtepi8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 8 * group)));
    const __m256i kept = _mm256_cmpgt_epi32(
        placesBefore,
        _mm256_add_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(8 * group)));
    const __m256 ascii = _mm256_castsi256_ps(_mm256_andnot_si256(bytes, kept));
    _mm256_store_si256(
        reinterpret_cast<__m256i*>(entries + 8 * group),
        _mm256_castps_si256(_mm256_blendv_ps(
            _mm256_castsi256_ps(_mm256_set1_epi32(kNoEntry)),
            _mm256_castsi256_ps(_mm256_or_si256(bytes, _mm256_set1_epi32(kAsciiLength))), ascii)));
  }
  // Two pairs a turn, for half the loop's tests; where only one is left, the other is place
  // 32's, within the block's reach, whose entry is never packed.
  while (leads != 0) {
    const std::uint32_t rest = leads & (leads - 1);
    const int k = std::countr_zero(leads), next = std::countr_zero(rest);
    std::memcpy(&entries[k], &tables.pairs[PairIndexAt(in + k)], sizeof entries[k]);
    std::memcpy(&entries[next], &tables.pairs[PairIndexAt(in + next)], sizeof entries[next]);
    leads = rest & (rest - 1);
  }
  return PackEntries<kGroups>(entries, at);
}

// Packs the sixteen pairs at `in` onto `at`; false, with nothing packed, where one is no
// character.
MIRVANE_TARGET_AVX2 bool PackPairsBlock(const Gb2312Tables& tables, const std::uint8_t* in,
                                        std::uint8_t*& at) {
  alignas(32) std::uint32_t entries[16];
#pragma GCC unroll 16
  for (int k = 0; k < 16; ++k)
    std::memcpy(&entries[k], &tables.pairs[PairIndexAt(in + 2 * k)], sizeof entries[k]);
  return PackEntries<2>(entries, at);
}

// PackMixedBlock for the first `places` places, 1 to 32.
MIRVANE_TARGET_AVX2 bool PackKeptPlaces(const Gb2312Tables& tables, const std::uint8_t* in,
                                        int places, std::uint32_t leads, std::uint8_t*& at) {
  switch ((places + 7) / 8) {
    case 1:
      return PackMixedBlock<1>(tables, in, places, leads, at);
    case 2:
      return PackMixedBlock<2>(tables, in, places, leads, at);
    case 3:
      return PackMixedBlock<3>(tables, in, places, leads, at);
    default:
      return PackMixedBlock<4>(tables, in, places, leads, at);
  }
}

MIRVANE_TARGET_AVX2 void ConvertWithAvx2(const Gb2312Tables& tables, const std::uint8_t*& inRef,
                                         const std::uint8_t* end, std::uint8_t*& atRef,
                                         AtBackslash atBackslash) {
  const std::uint8_t* in = inRef;
  std::uint8_t* at = atRef;
  constexpr int kWidth = 32;
  bool trailFirst = false;
  while (end - in >= kUtf8BlocksText) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    const auto highBits = static_cast<std::uint32_t>(_mm256_movemask_epi8(bytes));
    const auto backslashes = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(kBackslash))));
    if ((highBits | trailFirst | backslashes) == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), bytes);
      at += kWidth;
      const std::int64_t copied = CopyAsciiWithAvx2(in + kWidth, end, at);
      in += kWidth + copied;
      at += copied;
      continue;
    }
    const bool highAfter = in[kWidth] >= 0x80;
    if (highBits == 0xFFFFFFFF && (highAfter || !trailFirst)) {  // sixteen pairs
      if (!PackPairsBlock(tables, in + trailFirst, at)) break;
      in += kWidth;
      continue;
    }
    const BlockCharacters block = CharactersOf(highBits, highAfter, trailFirst, kWidth);
    if (!block.usable) break;
    // Only the characters before a backslash are kept: the places from it on start none.
    const int kept = backslashes == 0 ? kWidth : std::countr_zero(backslashes);
    const std::uint32_t keptPlaces = kept == kWidth ? ~0u : (1u << kept) - 1;
    if (!PackKeptPlaces(tables, in, kept, static_cast<std::uint32_t>(block.leads) & keptPlaces,
                        at)) {
      break;
    }
    if (kept == kWidth) {
      trailFirst = block.trailNext;
      in += kWidth;
      continue;
    }
    // The escape lies inside the block's reach, and so inside the text.
    in += kept;
    trailFirst = false;
    const std::int64_t escape =
        atBackslash == AtBackslash::kDecodeLoneUnits ? DecodeLoneUnitAt(in, at) : 0;
    if (escape == 0) break;
    in += escape;
  }
  inRef = in + trailFirst;
  atRef = at;
}

#endif

}  // namespace

void ConvertUtf8Blocks(const Gb2312Tables& tables, const std::uint8_t*& in, const std::uint8_t* end,
                       std::uint8_t*& at, SimdLevel level, AtBackslash atBackslash) {
#ifdef MIRVANE_X86_LEVELS
  switch (level) {
    case SimdLevel::kAvx512:
    case SimdLevel::kAvx2:
      return ConvertWithAvx2(tables, in, end, at, atBackslash);
    case SimdLevel::kSse2: {
      const std::int64_t copied = CopyAsciiWithSse2(in, end, at);
      in += copied;
      at += copied;
      return;
    }
    case SimdLevel::kScalar:
      break;
  }
#else
  (void)tables, (void)in, (void)end, (void)at, (void)level, (void)atBackslash;
#endif
}

}  // namespace mirvane
