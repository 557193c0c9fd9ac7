// The four-byte entries the UTF-8 walk's vector blocks make of characters, each as the table of
// iconv's answers holds a pair's (Utf8Character: the UTF-8 bytes, then how many), and their
// packing together into UTF-8 by their lengths: those of four entries index a table, made when
// the library is built, of the byte shuffle that packs them and of how many bytes they give.
// Included by the blocks alone, whose loop they are the inner part of.
#pragma once

#include <cstdint>

#include "shell/simd.h"

namespace mirvane {

// The entry of an ASCII byte: the byte, then its length of 1.
constexpr std::uint32_t kAsciiLength = 1u << 24;

// The entry of a place that starts no character: length 0, and a bit set that no entry in the
// table has, so that among a block's entries those of length 0 without it are pairs iconv
// takes for no character.
constexpr std::uint32_t kNoEntry = 1u << 26;

#ifdef MIRVANE_X86_LEVELS

// For four entries whose lengths are given as two 4-bit masks, of their low and their high
// bits (index: low | high << 4), the shuffle that packs their bytes together, and how many.
struct Packing {
  alignas(16) std::uint8_t shuffle[256][16];
  std::uint8_t count[256];
};

inline constexpr Packing kPackings = [] {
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

// The packing indexes of two groups of eight entries, a byte each: of the first group's lanes
// 0-3, the second's 0-3, the first's 4-7 and the second's 4-7. Each entry's two length bits are
// shifted to signs, which packing with saturation keeps, so that one byte mask gives all four.
MIRVANE_TARGET_AVX2 inline std::uint32_t PackingIndexes(__m256i first, __m256i second) {
  const __m256i firstBits =
      _mm256_packs_epi32(_mm256_slli_epi32(first, 7), _mm256_slli_epi32(first, 6));
  const __m256i secondBits =
      _mm256_packs_epi32(_mm256_slli_epi32(second, 7), _mm256_slli_epi32(second, 6));
  return static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_packs_epi16(firstBits, secondBits)));
}

// Packs the bytes of four entries, whose packing index is `index`, onto `at`.
MIRVANE_TARGET_AVX2 inline void PackFour(__m128i entries, std::uint32_t index, std::uint8_t*& at) {
  const __m128i shuffle =
      _mm_load_si128(reinterpret_cast<const __m128i*>(kPackings.shuffle[index]));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_shuffle_epi8(entries, shuffle));
  at += kPackings.count[index];
}

// Packs the bytes of the eight entries of `entries` onto `at`, given the packing indexes of
// their lanes 0-3 and 4-7.
MIRVANE_TARGET_AVX2 inline void PackEight(__m256i entries, std::uint32_t low, std::uint32_t high,
                                          std::uint8_t*& at) {
  PackFour(_mm256_castsi256_si128(entries), low, at);
  PackFour(_mm256_extracti128_si256(entries, 1), high, at);
}

// Packs the bytes of the entries of `kGroups` groups of eight (at most four) at `entries`, 32-byte
// aligned, onto `at`, which has room for 16 bytes past them; false, with nothing packed, where
// one is a pair's of length 0 (kNoEntry's are packed as the nothing they are).
template <int kGroups>
MIRVANE_TARGET_AVX2 inline bool PackEntries(const std::uint32_t* entries, std::uint8_t*& at) {
  __m256i missing = _mm256_setzero_si256();
#pragma GCC unroll 4
  for (int group = 0; group < kGroups; ++group) {
    missing = _mm256_or_si256(
        missing, _mm256_cmpgt_epi32(
                     _mm256_set1_epi32(kAsciiLength),
                     _mm256_load_si256(reinterpret_cast<const __m256i*>(entries + 8 * group))));
  }
  if (!_mm256_testz_si256(missing, missing)) return false;
#pragma GCC unroll 2
  for (int group = 0; group < kGroups; group += 2) {
    const __m256i first = _mm256_load_si256(reinterpret_cast<const __m256i*>(entries + 8 * group));
    // An odd last group is paired with itself, and packed once.
    const __m256i second =
        group + 1 < kGroups
            ? _mm256_load_si256(reinterpret_cast<const __m256i*>(entries + 8 * group + 8))
            : first;
    const std::uint32_t indexes = PackingIndexes(first, second);
    PackEight(first, indexes & 0xFF, indexes >> 16 & 0xFF, at);
    if (group + 1 < kGroups) PackEight(second, indexes >> 8 & 0xFF, indexes >> 24, at);
  }
  return true;
}

#endif

}  // namespace mirvane
