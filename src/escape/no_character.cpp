// The look for pairs that are no character among the units a fast UTF-16 walk wrote.
#include <cstring>

#include "escape/gb2312_text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

#include "shell/simd.h"

namespace mirvane {
namespace {

#ifdef MIRVANE_X86_LEVELS
// Whether any of the units from `units` to `end` is kNoUnit, 32 at a time. Almost no walk
// writes one, so the exact look, which reads the unit after each as well, is only taken where
// this finds one.
MIRVANE_TARGET_AVX512_BW bool AnyNoUnitWithAvx512(const std::uint8_t* units,
                                                  const std::uint8_t* end) {
  const __m512i noUnit = _mm512_set1_epi16(static_cast<short>(kNoUnit));
  __mmask32 found = 0;
  for (; end - units >= 64; units += 64) {
    found |= _mm512_cmpeq_epi16_mask(_mm512_loadu_si512(units), noUnit);
  }
  const auto rest = static_cast<__mmask32>((std::uint64_t{1} << ((end - units) / 2)) - 1);
  found |= _mm512_cmpeq_epi16_mask(_mm512_maskz_loadu_epi16(rest, units), noUnit);
  return found != 0;
}
#endif

}  // namespace

bool NoCharacterIn(const std::uint8_t* units, const std::uint8_t* end) {
#ifdef MIRVANE_X86_LEVELS
  if (ActiveSimdLevel() == SimdLevel::kAvx512 && !AnyNoUnitWithAvx512(units, end)) return false;
#endif
  const auto loneAt = [](const std::uint8_t* at, const std::uint8_t* stop) {
    std::uint16_t unit, next = 0;
    std::memcpy(&unit, at, sizeof unit);
    if (at + 2 < stop) std::memcpy(&next, at + 2, sizeof next);
    return unit == kNoUnit && (next & 0xFC00) != 0xDC00;
  };
  const std::uint8_t* at = units;
#if defined(__SSE2__)
  // Eight units at a time, each beside the unit after it.
  const __m128i noUnit = _mm_set1_epi16(static_cast<short>(kNoUnit));
  const __m128i lowBits = _mm_set1_epi16(static_cast<short>(0xFC00));
  const __m128i low = _mm_set1_epi16(static_cast<short>(0xDC00));
  __m128i lone = _mm_setzero_si128();
  for (; end - at >= 18; at += 16) {
    const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 2));
    const __m128i lowAfter = _mm_cmpeq_epi16(_mm_and_si128(after, lowBits), low);
    lone = _mm_or_si128(lone, _mm_andnot_si128(lowAfter, _mm_cmpeq_epi16(eight, noUnit)));
  }
  if (_mm_movemask_epi8(lone) != 0) return true;
#elif defined(__wasm_simd128__)
  // The same with WebAssembly's SIMD128.
  v128_t lone = wasm_i16x8_splat(0);
  for (; end - at >= 18; at += 16) {
    const v128_t eight = wasm_v128_load(at);
    const v128_t after = wasm_v128_load(at + 2);
    const v128_t lowAfter =
        wasm_i16x8_eq(wasm_v128_and(after, wasm_u16x8_splat(0xFC00)), wasm_u16x8_splat(0xDC00));
    lone = wasm_v128_or(
        lone, wasm_v128_andnot(wasm_i16x8_eq(eight, wasm_u16x8_splat(kNoUnit)), lowAfter));
  }
  if (wasm_v128_any_true(lone)) return true;
#endif
  for (; at < end; at += 2) {
    if (loneAt(at, end)) return true;
  }
  return false;
}

}  // namespace mirvane
