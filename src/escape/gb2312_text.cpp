// Both loops write a whole character (or a whole word of ASCII) at once and then move on by
// what it really takes, so that no branch depends on a character's length; the room their
// callers give covers the bytes stored past the last character.
#include "escape/gb2312_text.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mirvane {
namespace {

using Stop = ConvertedRun::Stop;

constexpr std::uint64_t kHighBits = 0x8080808080808080u;

std::uint64_t LoadWord(const std::uint8_t* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

void StoreWord(std::uint8_t* at, std::uint64_t word) { std::memcpy(at, &word, sizeof word); }

// How many bytes of a word lie before its first byte of 0x80 or more, given the high bits of
// its bytes (not all clear).
int AsciiBytesBefore(std::uint64_t highBits) {
  if constexpr (std::endian::native == std::endian::little) {
    return std::countr_zero(highBits) / 8;
  } else {
    return std::countl_zero(highBits) / 8;
  }
}

#if defined(__SSE2__)
// Narrows the eight UTF-16LE units at `in` to their low bytes at `out` when all are ASCII and
// none is zero; gives whether they were.
bool NarrowEightAscii(const std::uint8_t* in, std::uint8_t* out) {
  const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  const __m128i zero = _mm_setzero_si128();
  const __m128i notAscii = _mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xFF80)));
  const __m128i unusual =
      _mm_or_si128(_mm_cmpeq_epi16(units, zero),
                   _mm_xor_si128(_mm_cmpeq_epi16(notAscii, zero), _mm_cmpeq_epi16(zero, zero)));
  if (_mm_movemask_epi8(unusual) != 0) return false;
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(units, units));
  return true;
}
#endif

}  // namespace

ConvertedRun Gb2312TextToUtf8(const Gb2312Tables& tables, const std::uint8_t* text,
                              std::int64_t length, std::uint8_t* out) {
  const std::uint8_t* in = text;
  const std::uint8_t* const end = text + length;
  std::uint8_t* at = out;
  Stop stop = Stop::kNone;
  while (in < end) {
    if (in[0] < 0x80) {
      while (end - in >= 8) {
        const std::uint64_t word = LoadWord(in);
        StoreWord(at, word);
        const std::uint64_t highBits = word & kHighBits;
        const int ascii = highBits == 0 ? 8 : AsciiBytesBefore(highBits);
        in += ascii;
        at += ascii;
        if (ascii < 8) break;
      }
      while (in < end && in[0] < 0x80) *at++ = *in++;
      continue;
    }
    if (end - in == 1) {
      stop = tables.leads[in[0] - 0x80] ? Stop::kIncomplete : Stop::kNotValid;
      break;
    }
    const Utf8Character character = tables.pairs[(in[0] - 0x80) * 256 + in[1]];
    if (character.length == 0) {
      stop = Stop::kNotValid;
      break;
    }
    std::memcpy(at, &character, sizeof character);
    at += character.length;
    in += 2;
  }
  return {in - text, at - out, stop};
}

ConvertedRun UnitsToGb2312(const Gb2312Tables& tables, const std::uint8_t* units,
                           std::int64_t count, std::uint8_t* out) {
  const std::uint8_t* in = units;
  const std::uint8_t* const end = units + 2 * count;
  std::uint8_t* at = out;
  while (in < end) {
    const auto unit = static_cast<std::uint16_t>(in[0] | in[1] << 8);
#if defined(__SSE2__)
    if (unit < 0x80 && end - in >= 16 && NarrowEightAscii(in, at)) {
      in += 16;
      at += 8;
      continue;
    }
#endif
    const std::uint16_t form = tables.units[unit];
    // A zero unit has a form, the byte 0, but ends the text instead.
    if (form == 0 || unit == 0) break;
    at[0] = FormLeadByte(form);
    at[1] = static_cast<std::uint8_t>(form);
    at += FormLength(form);
    in += 2;
  }
  return {in - units, at - out, in == end ? Stop::kNone : Stop::kNotValid};
}

}  // namespace mirvane
