// The encoder's lookups 32 units at a time, where the processor has AVX-512 VBMI2: the units'
// forms gathered from the table at once and packed into GB2312 with one compress.
#include "escape/gb2312_text.h"

// Only on x86-64 outside Windows: there GCC cannot align the stack for the vectors it spills.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
#define MIRVANE_UNIT_BLOCK_VECTORS 1
#include <immintrin.h>
// GCC 12's AVX-512 intrinsics leave operands undefined by initialising them with themselves,
// which this warning takes for a use before a value, wherever they are inlined.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace mirvane {
namespace {

#ifdef MIRVANE_UNIT_BLOCK_VECTORS
#define MIRVANE_VECTOR_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi2,bmi,popcnt")))

// The forms of 16 units, two bytes each. Each is gathered as the four bytes that end with it,
// so that no lane reads past the table's end, and shifted down.
MIRVANE_VECTOR_TARGET __m256i FormsOf(const Gb2312Form* forms, __m256i units) {
  const __m512i gathered = _mm512_i32gather_epi32(_mm512_cvtepu16_epi32(units),
                                                  reinterpret_cast<const char*>(forms) - 2, 2);
  return _mm512_cvtepi32_epi16(_mm512_srli_epi32(gathered, 16));
}

// A form's first byte is never zero, and its second byte counts where the first is 0x80 or
// more; a unit with no form, all zero, ends the blocks, after the forms of the units before it.
MIRVANE_VECTOR_TARGET UnitBlocks ConvertWithAvx512(const Gb2312Form* forms, const std::uint8_t* in,
                                                   const std::uint8_t* end, std::uint8_t* out) {
  constexpr std::uint64_t kFirstBytes = 0x5555555555555555u;
  UnitBlocks blocks;
  while (end - in - blocks.taken >= 64) {
    const __m512i units = _mm512_loadu_si512(in + blocks.taken);
    const __m512i packed =
        _mm512_inserti64x4(_mm512_zextsi256_si512(FormsOf(forms, _mm512_castsi512_si256(units))),
                           FormsOf(forms, _mm512_extracti64x4_epi64(units, 1)), 1);
    // The units before the first that has no form, all 32 when each has one.
    const std::uint64_t formless = ~_mm512_test_epi8_mask(packed, packed) & kFirstBytes;
    const std::uint64_t before =
        formless == 0 ? ~std::uint64_t{0} : (std::uint64_t{1} << __builtin_ctzll(formless)) - 1;
    const std::uint64_t kept =
        (kFirstBytes | (_mm512_movepi8_mask(packed) & kFirstBytes) << 1) & before;
    const auto count = static_cast<unsigned>(__builtin_popcountll(kept));
    const std::uint64_t room = count == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
    _mm512_mask_storeu_epi8(out + blocks.written, room, _mm512_maskz_compress_epi8(kept, packed));
    blocks.written += count;
    if (formless != 0) {
      blocks.taken += __builtin_ctzll(formless);
      break;
    }
    blocks.taken += 64;
  }
  return blocks;
}

bool HasVectors() {
  __builtin_cpu_init();  // may run before the constructors that would otherwise do it
  return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi2");
}
#endif

}  // namespace

UnitBlocks ConvertUnitBlocks(const Gb2312Form* forms, const std::uint8_t* in,
                             const std::uint8_t* end, std::uint8_t* out) {
#ifdef MIRVANE_UNIT_BLOCK_VECTORS
  static const bool hasVectors = HasVectors();
  if (hasVectors) return ConvertWithAvx512(forms, in, end, out);
#endif
  static_cast<void>(forms), static_cast<void>(in), static_cast<void>(end), static_cast<void>(out);
  return {};
}

}  // namespace mirvane
