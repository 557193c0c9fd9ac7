// Both loops write a whole character (or a whole word of ASCII) at once and then move on by
// what it really takes, so that no branch depends on a character's length; the room their
// callers give covers the bytes stored past the last character.
#include "escape/gb2312_text.h"

#include <algorithm>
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

// Narrows the UTF-16LE units from `in` on to their low bytes at `out`, sixteen and then eight at
// a time while all are ASCII and none is zero, no further than `end`; gives how many bytes of
// units it took. Without vectors it narrows none, and the lookups take ASCII like any other.
std::int64_t NarrowAsciiRun(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* out) {
  const std::uint8_t* const start = in;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i notAsciiBits = _mm_set1_epi16(static_cast<short>(0xFF80));
  // All ones in each unit that is ASCII and not zero.
  const auto usual = [&](__m128i units) {
    return _mm_andnot_si128(_mm_cmpeq_epi16(units, zero),
                            _mm_cmpeq_epi16(_mm_and_si128(units, notAsciiBits), zero));
  };
  for (; end - in >= 32; in += 32, out += 16) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16));
    if (_mm_movemask_epi8(_mm_and_si128(usual(first), usual(second))) != 0xFFFF) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(first, second));
  }
  for (; end - in >= 16; in += 16, out += 8) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    if (_mm_movemask_epi8(usual(units)) != 0xFFFF) break;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(units, units));
  }
#else
  static_cast<void>(end);
  static_cast<void>(out);
#endif
  return in - start;
}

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
  // Gives whether every unit up to `limit` had a form.
  const auto oneByOne = [&](const std::uint8_t* limit) {
    for (; in < limit; in += 2) {
      const Gb2312Form form = tables.units[in[0] | in[1] << 8];
      if (!HasForm(form)) return false;
      std::memcpy(at, form.bytes, 2);
      at += FormLength(form);
    }
    return true;
  };
  const auto walked = [&] {
    return ConvertedRun{in - units, at - out, in == end ? Stop::kNone : Stop::kNotValid};
  };
  // A run between characters GB2312 lacks may be a unit or two, as between emoji, so the first
  // eight units go one by one, and only a run that goes on past them pays for blocks.
  if (!oneByOne(in + std::min<std::int64_t>(end - in, 16))) return walked();
  // Real text mixes short runs of Chinese and of ASCII, so a branch on each unit's kind would
  // be mispredicted at every change of run. Eight units are looked up at once instead, ASCII
  // like the rest, and written with no branch but one for the eight; only the eight that hold
  // the end of the run are walked one by one. ASCII at the start of the blocks, as in markup,
  // code or a text with no Chinese at all, goes sixteen units to a pair of vectors.
  const std::int64_t ascii = NarrowAsciiRun(in, end, at);
  in += ascii;
  at += ascii / 2;
  while (end - in >= 16) {
    Gb2312Form forms[8];
    bool allHaveForms = true;
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
      forms[k] = tables.units[in[2 * k] | in[2 * k + 1] << 8];
      allHaveForms &= HasForm(forms[k]);
    }
    if (!allHaveForms) break;
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
      std::memcpy(at, forms[k].bytes, 2);
      at += FormLength(forms[k]);
    }
    in += 16;
  }
  oneByOne(end);
  return walked();
}

}  // namespace mirvane
