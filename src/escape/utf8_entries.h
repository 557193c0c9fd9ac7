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

// The packing index of each group of four entries, given the entries' low and high length bits.
constexpr int PackingIndex(std::uint32_t lowBits, std::uint32_t highBits, int group) {
  return static_cast<int>((lowBits >> (4 * group) & 15) | (highBits >> (4 * group) & 15) << 4);
}

// Packs the bytes of the eight entries of `entries` onto `at`.
MIRVANE_TARGET_AVX2 inline void PackEight(__m256i entries, std::uint8_t*& at) {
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

// Packs the bytes of the entries of `groups` groups of eight (at most four) at `entries`, 32-byte
// aligned, onto `at`, which has room for 16 bytes past them; false, with nothing packed, where
// one is a pair's of length 0 (kNoEntry's are packed as the nothing they are).
MIRVANE_TARGET_AVX2 inline bool PackEntries(const std::uint32_t* entries, int groups,
                                            std::uint8_t*& at) {
  __m256i missing = _mm256_setzero_si256();
  for (int group = 0; group < groups; ++group) {
    missing = _mm256_or_si256(
        missing, _mm256_cmpgt_epi32(
                     _mm256_set1_epi32(kAsciiLength),
                     _mm256_load_si256(reinterpret_cast<const __m256i*>(entries + 8 * group))));
  }
  if (!_mm256_testz_si256(missing, missing)) return false;
  for (int group = 0; group < groups; ++group) {
    PackEight(_mm256_load_si256(reinterpret_cast<const __m256i*>(entries + 8 * group)), at);
  }
  return true;
}

#endif

}  // namespace mirvane
