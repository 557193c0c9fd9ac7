// The UTF-8 walk's vector blocks. A block of text is read at once: its high bits say where
// characters start (every byte below 0x80 is one, and a run of bytes of 0x80 and more is pairs
// from its first byte on), each character's four-byte entry is taken, an ASCII byte's made in
// place and a pair's looked up in the table of iconv's answers (gathered, where the level has
// gathers), and the entries' bytes are packed together by their lengths with one shuffle for
// every four entries, as vector transcoders pack the one to three bytes each UTF-16 unit gives.
// No branch depends on the characters inside a block, so short runs of Chinese and ASCII, as
// real text mixes them, cost no mispredictions. A run of ASCII is copied a vector at a time.
//
// A block moves on by its width whatever it holds, and a pair it ends with is taken whole, its
// trail being the next block's first byte. A block that holds a pair iconv takes for no
// character, or a lead byte before a byte below 0x80 (no GB2312 pair, but iconv has the last
// word on it), is left to the character walk, which stops where iconv stops.
#include <array>
#include <bit>
#include <cstring>

#include "escape/gb2312_text.h"

namespace mirvane {
namespace {

// Which places among `places` start characters, given the high bits of their bytes, where the
// first place starts one.
constexpr std::uint64_t CharacterStarts(std::uint64_t high, int places) {
  constexpr std::uint64_t kEven = 0x5555555555555555u, kOdd = ~kEven;
  const std::uint64_t runStarts = high & ~(high << 1);
  // The runs that start at an even place: adding their first bits carries through all of each.
  const std::uint64_t evenRuns = high & ~(high + (runStarts & kEven));
  const std::uint64_t trails = (evenRuns & kOdd) | (high & ~evenRuns & kEven);
  return ~trails & ((std::uint64_t{1} << places) - 1);
}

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

// The entry of an ASCII byte: the byte, then its length of 1.
constexpr std::uint32_t kAsciiLength = 1u << 24;

// The index in `pairs` of the pair a lead and trail make, from the two as a little-endian word.
constexpr std::uint32_t PairIndex(std::uint32_t lead, std::uint32_t trail) {
  return (lead & 0x7F) << 8 | trail;
}

// For four entries whose lengths are given as two 4-bit masks, of their low and their high
// bits (index: low | high << 4), the shuffle that packs their bytes together, and how many.
struct Packing {
  alignas(16) std::uint8_t shuffle[256][16];
  std::uint8_t count[256];
};

constexpr Packing kPackings = [] {
  Packing packing{};
  for (int index = 0; index < 256; ++index) {
    int at = 0;
    for (int entry = 0; entry < 4; ++entry) {
      const int length = (index >> entry & 1) | (index >> (entry + 4) & 1) << 1;
      for (int b = 0; b < length; ++b)
        packing.shuffle[index][at++] = static_cast<std::uint8_t>(4 * entry + b);
    }
    packing.count[index] = static_cast<std::uint8_t>(at);
    for (int rest = at; rest < 16; ++rest) packing.shuffle[index][rest] = 0x80;
  }
  return packing;
}();

// The packing index of each group of four entries, given the entries' low and high length bits.
constexpr int PackingIndex(std::uint32_t lowBits, std::uint32_t highBits, int group) {
  return static_cast<int>((lowBits >> (4 * group) & 15) | (highBits >> (4 * group) & 15) << 4);
}

// A block's room: the block writes no more than 1.5 bytes a byte it reads, and a store of its
// last group reaches 16 bytes past that; so, with the room Utf8RoomForText gives, a block is
// converted only where this many bytes of text, the block included, remain.
constexpr std::int64_t kBlockReach = 64;

#ifdef MIRVANE_X86_LEVELS

// Scalar lookups inside a block whose characters the vectors found: with no byte shuffle, SSE2
// settles where characters start and copies ASCII, and each character's entry is written in
// turn, every entry a word, with no branch on its kind.
MIRVANE_TARGET_SSE2 void ConvertWithSse2(const Gb2312Tables& tables, const std::uint8_t*& in,
                                         const std::uint8_t* end, std::uint8_t*& at) {
  constexpr int kWidth = 16;
  bool trailFirst = false;
  for (; end - in >= kBlockReach; in += kWidth) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const auto highBits = static_cast<std::uint32_t>(_mm_movemask_epi8(bytes));
    if ((highBits | trailFirst) == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(at), bytes);
      at += kWidth;
      continue;
    }
    const BlockCharacters block = CharactersOf(highBits, in[kWidth] >= 0x80, trailFirst, kWidth);
    if (!block.usable) break;
    std::uint8_t* out = at;
    std::uint32_t missing = 0;
    for (std::uint64_t starts = block.starts; starts != 0; starts &= starts - 1) {
      const int k = std::countr_zero(starts);
      std::uint32_t entry;
      std::memcpy(&entry, &tables.pairs[PairIndex(in[k], in[k + 1])], sizeof entry);
      entry = in[k] < 0x80 ? in[k] | kAsciiLength : entry;
      missing |= static_cast<std::uint32_t>(entry < kAsciiLength);
      std::memcpy(out, &entry, sizeof entry);
      out += entry >> 24;
    }
    if (missing != 0) break;
    at = out;
    trailFirst = block.trailNext;
  }
  in += trailFirst;
}

// Packs the bytes of the eight entries of `entries` onto `at`.
MIRVANE_TARGET_AVX2 void PackEight(__m256i entries, std::uint8_t*& at) {
  const auto lowBits = static_cast<std::uint32_t>(
      _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_slli_epi32(entries, 7))));
  const auto highBits = static_cast<std::uint32_t>(
      _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_slli_epi32(entries, 6))));
  const int first = PackingIndex(lowBits, highBits, 0), second = PackingIndex(lowBits, highBits, 1);
  const __m256i shuffle = _mm256_inserti128_si256(
      _mm256_castsi128_si256(
          _mm_load_si128(reinterpret_cast<const __m128i*>(kPackings.shuffle[first]))),
      _mm_load_si128(reinterpret_cast<const __m128i*>(kPackings.shuffle[second])), 1);
  const __m256i packed = _mm256_shuffle_epi8(entries, shuffle);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm256_castsi256_si128(packed));
  at += kPackings.count[first];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm256_extracti128_si256(packed, 1));
  at += kPackings.count[second];
}

// Whether any entry of `entries` among `lanes` (all ones or all zeros each) has length 0.
MIRVANE_TARGET_AVX2 bool AnyMissing(__m256i entries, __m256i lanes) {
  const __m256i missing =
      _mm256_cmpeq_epi32(_mm256_srli_epi32(entries, 24), _mm256_setzero_si256());
  return _mm256_movemask_epi8(_mm256_and_si256(missing, lanes)) != 0;
}

// Bit k of `bits` as lane k of eight, all ones or all zeros.
MIRVANE_TARGET_AVX2 __m256i LanesOf(std::uint32_t bits) {
  const __m256i each = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
  return _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(static_cast<int>(bits)), each),
                            each);
}

// The entries of the eight pairs whose little-endian words, as the table indexes them, are in
// `indexes`.
MIRVANE_TARGET_AVX2 __m256i GatherPairs(const Gb2312Tables& tables, __m128i indexes) {
  return _mm256_i32gather_epi32(reinterpret_cast<const int*>(tables.pairs),
                                _mm256_cvtepu16_epi32(indexes), 4);
}

// The table indexes of sixteen pairs from their bytes as little-endian words.
MIRVANE_TARGET_AVX2 __m256i PairIndexes(__m256i words) {
  return _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(words, _mm256_set1_epi16(0x7F)), 8),
                         _mm256_srli_epi16(words, 8));
}

MIRVANE_TARGET_AVX2 void ConvertWithAvx2(const Gb2312Tables& tables, const std::uint8_t*& in,
                                         const std::uint8_t* end, std::uint8_t*& at) {
  constexpr int kWidth = 32;
  bool trailFirst = false;
  for (; end - in >= kBlockReach; in += kWidth) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    const auto highBits = static_cast<std::uint32_t>(_mm256_movemask_epi8(bytes));
    if ((highBits | trailFirst) == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), bytes);
      at += kWidth;
      continue;
    }
    const bool highAfter = in[kWidth] >= 0x80;
    if (highBits == 0xFFFFFFFF && (highAfter || !trailFirst)) {  // sixteen pairs
      const __m256i indexes =
          PairIndexes(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + trailFirst)));
      const __m256i first = GatherPairs(tables, _mm256_castsi256_si128(indexes));
      const __m256i second = GatherPairs(tables, _mm256_extracti128_si256(indexes, 1));
      const __m256i all = _mm256_set1_epi32(-1);
      if (AnyMissing(first, all) || AnyMissing(second, all)) break;
      PackEight(first, at);
      PackEight(second, at);
      continue;
    }
    const BlockCharacters block = CharactersOf(highBits, highAfter, trailFirst, kWidth);
    if (!block.usable) break;
    __m256i entries[4];
    bool missing = false;
    for (int group = 0; group < 4; ++group) {
      const std::uint8_t* const place = in + 8 * group;
      const __m256i leads =
          _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(place)));
      const __m256i trails =
          _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(place + 1)));
      const __m256i indexes = _mm256_or_si256(
          _mm256_slli_epi32(_mm256_and_si256(leads, _mm256_set1_epi32(0x7F)), 8), trails);
      const __m256i pairLanes =
          LanesOf(static_cast<std::uint32_t>(block.leads >> 8 * group) & 0xFF);
      const __m256i asciiLanes = LanesOf(~highBits >> 8 * group & 0xFF);
      const __m256i pairs = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(),
                                                        reinterpret_cast<const int*>(tables.pairs),
                                                        indexes, pairLanes, 4);
      const __m256i ascii =
          _mm256_and_si256(asciiLanes, _mm256_or_si256(leads, _mm256_set1_epi32(kAsciiLength)));
      entries[group] = _mm256_or_si256(pairs, ascii);
      missing |= AnyMissing(entries[group], pairLanes);
    }
    if (missing) break;
    for (const __m256i& group : entries) PackEight(group, at);
    trailFirst = block.trailNext;
  }
  in += trailFirst;
}

// GCC 12 takes the unmasked forms of some AVX-512 operations for reads of an uninitialised
// value; their masked forms with every lane set are the same instructions.
constexpr __mmask16 kAllLanes = 0xFFFF;

MIRVANE_TARGET_AVX512_BW __m128i LaneOf(__m512i vector, int lane) {
  switch (lane) {
    case 0:
      return _mm512_maskz_extracti32x4_epi32(0xF, vector, 0);
    case 1:
      return _mm512_maskz_extracti32x4_epi32(0xF, vector, 1);
    case 2:
      return _mm512_maskz_extracti32x4_epi32(0xF, vector, 2);
  }
  return _mm512_maskz_extracti32x4_epi32(0xF, vector, 3);
}

// Packs the bytes of the sixteen entries of `entries` onto `at`.
MIRVANE_TARGET_AVX512_BW void PackSixteen(__m512i entries, std::uint8_t*& at) {
  const std::uint32_t lowBits = _mm512_test_epi32_mask(entries, _mm512_set1_epi32(1 << 24));
  const std::uint32_t highBits = _mm512_test_epi32_mask(entries, _mm512_set1_epi32(2 << 24));
  int index[4];
  __m512i shuffle = _mm512_setzero_si512();
  for (int group = 0; group < 4; ++group) {
    index[group] = PackingIndex(lowBits, highBits, group);
    const __m128i part =
        _mm_load_si128(reinterpret_cast<const __m128i*>(kPackings.shuffle[index[group]]));
    shuffle = _mm512_mask_broadcast_i32x4(shuffle, static_cast<__mmask16>(0xF << 4 * group), part);
  }
  const __m512i packed = _mm512_shuffle_epi8(entries, shuffle);
  for (int group = 0; group < 4; ++group) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), LaneOf(packed, group));
    at += kPackings.count[index[group]];
  }
}

// Whether any entry among `lanes` has length 0.
MIRVANE_TARGET_AVX512_BW bool AnyMissing(__m512i entries, __mmask16 lanes) {
  return _mm512_mask_testn_epi32_mask(lanes, entries, _mm512_set1_epi32(3 << 24)) != 0;
}

MIRVANE_TARGET_AVX512_BW void ConvertWithAvx512(const Gb2312Tables& tables, const std::uint8_t*& in,
                                                const std::uint8_t* end, std::uint8_t*& at) {
  constexpr int kWidth = 32;
  const auto* const base = reinterpret_cast<const int*>(tables.pairs);
  bool trailFirst = false;
  for (; end - in >= kBlockReach; in += kWidth) {
    // ASCII two blocks at a time, while it lasts.
    for (; !trailFirst && end - in >= kBlockReach + 2 * kWidth;
         in += 2 * kWidth, at += 2 * kWidth) {
      const __m512i bytes = _mm512_loadu_si512(in);
      if (_mm512_test_epi32_mask(bytes, _mm512_set1_epi8(static_cast<char>(0x80))) != 0) break;
      _mm512_storeu_si512(at, bytes);
    }
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    const auto highBits = static_cast<std::uint32_t>(_mm256_movemask_epi8(bytes));
    if ((highBits | trailFirst) == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), bytes);
      at += kWidth;
      continue;
    }
    const bool highAfter = in[kWidth] >= 0x80;
    if (highBits == 0xFFFFFFFF && (highAfter || !trailFirst)) {  // sixteen pairs
      const __m256i indexes =
          PairIndexes(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + trailFirst)));
      const __m512i entries =
          _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), kAllLanes,
                                      _mm512_maskz_cvtepu16_epi32(kAllLanes, indexes), base, 4);
      if (AnyMissing(entries, 0xFFFF)) break;
      PackSixteen(entries, at);
      continue;
    }
    const BlockCharacters block = CharactersOf(highBits, highAfter, trailFirst, kWidth);
    if (!block.usable) break;
    __m512i entries[2];
    bool missing = false;
    for (int group = 0; group < 2; ++group) {
      const std::uint8_t* const place = in + 16 * group;
      const __m512i leads = _mm512_maskz_cvtepu8_epi32(
          kAllLanes, _mm_loadu_si128(reinterpret_cast<const __m128i*>(place)));
      const __m512i trails = _mm512_maskz_cvtepu8_epi32(
          kAllLanes, _mm_loadu_si128(reinterpret_cast<const __m128i*>(place + 1)));
      const __m512i indexes = _mm512_or_si512(
          _mm512_maskz_slli_epi32(kAllLanes, _mm512_and_si512(leads, _mm512_set1_epi32(0x7F)), 8),
          trails);
      const auto pairLanes = static_cast<__mmask16>(block.leads >> 16 * group);
      const auto asciiLanes = static_cast<__mmask16>(~highBits >> 16 * group);
      const __m512i pairs =
          _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), pairLanes, indexes, base, 4);
      entries[group] = _mm512_mask_or_epi32(pairs, asciiLanes, leads,
                                            _mm512_set1_epi32(static_cast<int>(kAsciiLength)));
      missing |= AnyMissing(entries[group], pairLanes);
    }
    if (missing) break;
    PackSixteen(entries[0], at);
    PackSixteen(entries[1], at);
    trailFirst = block.trailNext;
  }
  in += trailFirst;
}

#endif

}  // namespace

void ConvertUtf8Blocks(const Gb2312Tables& tables, const std::uint8_t*& in, const std::uint8_t* end,
                       std::uint8_t*& at, SimdLevel level) {
#ifdef MIRVANE_X86_LEVELS
  switch (level) {
    case SimdLevel::kAvx512:
      return ConvertWithAvx512(tables, in, end, at);
    case SimdLevel::kAvx2:
      return ConvertWithAvx2(tables, in, end, at);
    case SimdLevel::kSse2:
      return ConvertWithSse2(tables, in, end, at);
    case SimdLevel::kScalar:
      break;
  }
#else
  (void)tables, (void)in, (void)end, (void)at, (void)level;
#endif
}

}  // namespace mirvane
