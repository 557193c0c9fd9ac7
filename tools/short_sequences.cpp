#include "short_sequences.h"

// Only on x86-64 outside Windows: there GCC cannot align the stack for the vectors it spills.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
#define MIRVANE_SHORT_SEQUENCE_VECTORS 1
#include <immintrin.h>

#include <cstdint>
#endif

namespace mirvane::tool {

#ifdef MIRVANE_SHORT_SEQUENCE_VECTORS
namespace {

// Each step classifies 64 bytes but converts only the sequences that start in the first 32,
// which end by byte 34, so that one vector of 32 units holds them all.
constexpr std::size_t kClassified = 64;
constexpr std::uint64_t kStarts = 0xFFFFFFFFu;
constexpr std::uint64_t kChecked = (std::uint64_t{1} << 34) - 1;

#define MIRVANE_VECTOR_TARGET \
  __attribute__((target("avx512f,avx512bw,avx512vbmi2,bmi,lzcnt,popcnt")))

// The 32 bytes at `p` as 16-bit lanes.
MIRVANE_VECTOR_TARGET __m512i Widened(const unsigned char* p) {
  return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}

// Sequences are told apart by their first byte and checked by where their continuations
// (10xxxxxx) stand: one after each two-byte lead, two after each three-byte lead, none
// elsewhere. The lead ranges leave out the overlong C0 and C1 and the four-byte leads; the
// three-byte values leave out the overlong (below U+0800) and the surrogates. Each unit is
// worked out at every byte as if a sequence began there, and only those at leads are kept.
MIRVANE_VECTOR_TARGET ShortSequenceRun ReadWithAvx512(const unsigned char* p, std::size_t n,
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
    const std::uint64_t leads = ascii | lead2 | lead3;
    const std::uint64_t expected = (lead2 | lead3) << 1 | lead3 << 2;
    if (((leads | continuation) & kChecked) != kChecked ||
        ((continuation ^ expected) & kChecked) != 0) {
      break;
    }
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
    run.bytes += last + 1 + (lead2 >> last & 1) + 2 * (lead3 >> last & 1);
  }
  return run;
}

bool HasVectors() {
  __builtin_cpu_init();  // may run before the constructors that would otherwise do it
  return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi2");
}

}  // namespace

ShortSequenceRun ReadShortSequenceRun(const unsigned char* p, std::size_t n, char16_t* out) {
  static const bool hasVectors = HasVectors();
  return hasVectors ? ReadWithAvx512(p, n, out) : ShortSequenceRun{};
}

#else

ShortSequenceRun ReadShortSequenceRun(const unsigned char*, std::size_t, char16_t*) { return {}; }

#endif

}  // namespace mirvane::tool
