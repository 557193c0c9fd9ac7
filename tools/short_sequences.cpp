#include "short_sequences.h"

#include <cstdint>

#include "shell/simd.h"

namespace mirvane::tool {

#ifdef MIRVANE_X86_LEVELS
namespace {

// Each step classifies 64 bytes but converts only the sequences that start in the first 32,
// which end by byte 34, so that one vector of 32 units holds them all.
constexpr std::size_t kClassified = 64;
constexpr std::uint64_t kStarts = 0xFFFFFFFFu;
constexpr std::uint64_t kChecked = (std::uint64_t{1} << 34) - 1;

// Whether the bytes under `checked`, one bit each by class, are whole sequences: each a lead,
// with its continuations, and only those, right after it.
template <class Mask>
bool WholeSequences(Mask ascii, Mask lead2, Mask lead3, Mask continuation, Mask checked) {
  const Mask expected = (lead2 | lead3) << 1 | lead3 << 2;
  return ((ascii | lead2 | lead3 | continuation) & checked) == checked &&
         ((continuation ^ expected) & checked) == 0;
}

// The bytes up to the end of the sequence that starts at byte `last`.
template <class Mask>
std::size_t ThroughSequenceAt(unsigned last, Mask lead2, Mask lead3) {
  return last + 1 + static_cast<std::size_t>((lead2 >> last & 1) + 2 * (lead3 >> last & 1));
}

// The 32 bytes at `p` as 16-bit lanes.
MIRVANE_TARGET_AVX512_VBMI2 __m512i Widened(const unsigned char* p) {
  return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}

// Sequences are told apart by their first byte and checked by where their continuations
// (10xxxxxx) stand: one after each two-byte lead, two after each three-byte lead, none
// elsewhere. The lead ranges leave out the overlong C0 and C1 and the four-byte leads; the
// three-byte values leave out the overlong (below U+0800) and the surrogates. Each unit is
// worked out at every byte as if a sequence began there, and only those at leads are kept.
MIRVANE_TARGET_AVX512_VBMI2 ShortSequenceRun ReadWithAvx512(const unsigned char* p, std::size_t n,
                                                            char16_t* out) {
  ShortSequenceRun run;
  while (n - run.bytes >= kClassified) {
    const unsigned char* at = p + run.bytes;
    const __m512i bytes = _mm512_loadu_si512(at);
    const std::uint64_t ascii =
        _mm512_cmplt_epu8_mask(_mm512_sub_epi8(bytes, _mm512_set1_epi8(1)), _mm512_set1_epi8(0x7F));
    const std::uint64_t lead2 = _mm512_cmplt_epu8_mask(
        _mm512_sub_epi8(bytes, _mm512_set1_epi8(static_cast<char>(0xC2))), _mm512_set1_epi8(0x1E));
    const std::uint64_t lead3 =
        _mm512_cmpeq_epi8_mask(_mm512_and_si512(bytes, _mm512_set1_epi8(static_cast<char>(0xF0))),
                               _mm512_set1_epi8(static_cast<char>(0xE0)));
    const std::uint64_t continuation =
        _mm512_cmpeq_epi8_mask(_mm512_and_si512(bytes, _mm512_set1_epi8(static_cast<char>(0xC0))),
                               _mm512_set1_epi8(static_cast<char>(0x80)));
    if (!WholeSequences(ascii, lead2, lead3, continuation, kChecked)) break;
    const std::uint64_t leads = ascii | lead2 | lead3;
    const __m512i b0 = Widened(at), b1 = Widened(at + 1), b2 = Widened(at + 2);
    const __m512i sixBits = _mm512_set1_epi16(0x3F);
    const __m512i low1 = _mm512_and_si512(b1, sixBits);
    const __m512i two =
        _mm512_or_si512(_mm512_slli_epi16(_mm512_and_si512(b0, _mm512_set1_epi16(0x1F)), 6), low1);
    // Shifted by twelve, a 16-bit lane keeps only the lead's low four bits.
    const __m512i three =
        _mm512_or_si512(_mm512_or_si512(_mm512_slli_epi16(b0, 12), _mm512_slli_epi16(low1, 6)),
                        _mm512_and_si512(b2, sixBits));
    const auto threes = static_cast<__mmask32>(lead3);
    const __mmask32 outOfRange =
        _mm512_mask_cmplt_epu16_mask(threes, three, _mm512_set1_epi16(0x800)) |
        _mm512_mask_cmpeq_epi16_mask(
            threes, _mm512_and_si512(three, _mm512_set1_epi16(static_cast<short>(0xF800))),
            _mm512_set1_epi16(static_cast<short>(0xD800)));
    if (outOfRange != 0) break;
    __m512i units = _mm512_mask_mov_epi16(b0, static_cast<__mmask32>(lead2), two);
    units = _mm512_mask_mov_epi16(units, threes, three);
    const auto starts = static_cast<__mmask32>(leads & kStarts);
    const unsigned count = static_cast<unsigned>(__builtin_popcount(starts));
    _mm512_mask_storeu_epi16(out + run.units,
                             static_cast<__mmask32>((std::uint64_t{1} << count) - 1),
                             _mm512_maskz_compress_epi16(starts, units));
    run.units += count;
    const unsigned last = 31u - static_cast<unsigned>(__builtin_clz(starts));
    run.bytes += ThroughSequenceAt(last, lead2, lead3);
  }
  return run;
}

// With AVX2 the same, a half as wide: 32 bytes classified, the sequences that start in the
// first 16 converted, and the units at leads packed eight lanes at a time by a shuffle.
constexpr std::size_t kClassifiedAvx2 = 32;
constexpr std::uint32_t kStartsAvx2 = 0xFFFFu;
constexpr std::uint32_t kCheckedAvx2 = (std::uint32_t{1} << 18) - 1;

// For each set of lanes of eight 16-bit lanes, the byte indexes that gather them to the front.
struct LanePacking {
  alignas(16) std::uint8_t bytes[256][16];
};
constexpr LanePacking MakeLanePacking() {
  LanePacking packing{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    unsigned at = 0;
    for (unsigned lane = 0; lane < 8; ++lane) {
      if ((mask >> lane & 1) == 0) continue;
      packing.bytes[mask][at++] = static_cast<std::uint8_t>(2 * lane);
      packing.bytes[mask][at++] = static_cast<std::uint8_t>(2 * lane + 1);
    }
    while (at < 16) packing.bytes[mask][at++] = 0x80;
  }
  return packing;
}
constexpr LanePacking kLanePacking = MakeLanePacking();

// The bytes of `bytes` that are `low` to `high`, one bit each.
MIRVANE_TARGET_AVX2 std::uint32_t InRange(__m256i bytes, char low, char high) {
  const __m256i offset = _mm256_sub_epi8(bytes, _mm256_set1_epi8(low));
  const __m256i limit = _mm256_set1_epi8(static_cast<char>(high - low));
  return static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(offset, limit), offset)));
}

// The 16 bytes at `p` as 16-bit lanes.
MIRVANE_TARGET_AVX2 __m256i Widened16(const unsigned char* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// All ones in each 16-bit lane whose bits under `mask` are `value`.
MIRVANE_TARGET_AVX2 __m256i LanesWith(__m256i lanes, short mask, short value) {
  return _mm256_cmpeq_epi16(_mm256_and_si256(lanes, _mm256_set1_epi16(mask)),
                            _mm256_set1_epi16(value));
}

MIRVANE_TARGET_AVX2 ShortSequenceRun ReadWithAvx2(const unsigned char* p, std::size_t n,
                                                  char16_t* out) {
  ShortSequenceRun run;
  while (n - run.bytes >= kClassifiedAvx2) {
    const unsigned char* at = p + run.bytes;
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const std::uint32_t ascii = InRange(bytes, 1, 0x7F);
    const std::uint32_t lead2 = InRange(bytes, static_cast<char>(0xC2), static_cast<char>(0xDF));
    const std::uint32_t lead3 = InRange(bytes, static_cast<char>(0xE0), static_cast<char>(0xEF));
    const std::uint32_t continuation =
        InRange(bytes, static_cast<char>(0x80), static_cast<char>(0xBF));
    if (!WholeSequences(ascii, lead2, lead3, continuation, kCheckedAvx2)) break;
    const std::uint32_t leads = ascii | lead2 | lead3;
    const __m256i b0 = Widened16(at), b1 = Widened16(at + 1), b2 = Widened16(at + 2);
    const __m256i sixBits = _mm256_set1_epi16(0x3F);
    const __m256i low1 = _mm256_and_si256(b1, sixBits);
    const __m256i two =
        _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(b0, _mm256_set1_epi16(0x1F)), 6), low1);
    const __m256i three =
        _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(b0, 12), _mm256_slli_epi16(low1, 6)),
                        _mm256_and_si256(b2, sixBits));
    const __m256i threes = LanesWith(b0, 0xF0, 0xE0);
    const __m256i overlong =
        _mm256_cmpeq_epi16(_mm256_min_epu16(three, _mm256_set1_epi16(0x7FF)), three);
    const __m256i surrogate =
        LanesWith(three, static_cast<short>(0xF800), static_cast<short>(0xD800));
    if (!_mm256_testz_si256(threes, _mm256_or_si256(overlong, surrogate))) break;
    __m256i units = _mm256_blendv_epi8(b0, two, LanesWith(b0, 0xE0, 0xC0));
    units = _mm256_blendv_epi8(units, three, threes);
    const std::uint32_t starts = leads & kStartsAvx2;
    for (int half = 0; half < 2; ++half) {
      const unsigned mask = starts >> 8 * half & 0xFF;
      const __m128i lanes =
          half == 0 ? _mm256_castsi256_si128(units) : _mm256_extracti128_si256(units, 1);
      const __m128i packed = _mm_shuffle_epi8(
          lanes, _mm_load_si128(reinterpret_cast<const __m128i*>(kLanePacking.bytes[mask])));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + run.units), packed);
      run.units += static_cast<unsigned>(__builtin_popcount(mask));
    }
    const unsigned last = 31u - static_cast<unsigned>(__builtin_clz(starts));
    run.bytes += ThroughSequenceAt(last, lead2, lead3);
  }
  return run;
}

}  // namespace

ShortSequenceRun ReadShortSequenceRun(const unsigned char* p, std::size_t n, char16_t* out) {
  if (ActiveAvx512Vbmi2()) return ReadWithAvx512(p, n, out);
  if (ActiveSimdLevel() >= SimdLevel::kAvx2) return ReadWithAvx2(p, n, out);
  return {};
}

#else

ShortSequenceRun ReadShortSequenceRun(const unsigned char*, std::size_t, char16_t*) { return {}; }

#endif

}  // namespace mirvane::tool
