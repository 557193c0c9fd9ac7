// The encoder's character work: runs of UTF-16LE units to GB2312 from the units' table, ASCII
// sixteen units at a time and, at the AVX2 and AVX-512 levels, the forms of whole vectors of
// units gathered from the table at once and packed together: with one compress where the
// processor has AVX-512 VBMI2, four forms to a shuffle elsewhere.
#include <algorithm>
#include <array>
#include <cstring>

#include "escape/gb2312_text.h"
#include "shell/simd.h"

#ifdef MIRVANE_X86_LEVELS
// GCC 12's AVX-512 intrinsics leave operands undefined by initialising them with themselves,
// which this warning takes for a use before a value, wherever they are inlined.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace mirvane {
namespace {

using Stop = ConvertedRun::Stop;

// What ConvertUnitBlocks took and wrote, in bytes.
struct UnitBlocks {
  std::int64_t taken = 0;
  std::int64_t written = 0;
};

#ifdef MIRVANE_X86_LEVELS
// The forms of 16 units, two bytes each. Each is gathered as the four bytes that end with it,
// so that no lane reads past the table's end, and shifted down.
MIRVANE_TARGET_AVX512_VBMI2 __m256i FormsOf(const Gb2312Form* forms, __m256i units) {
  const __m512i gathered = _mm512_i32gather_epi32(_mm512_cvtepu16_epi32(units),
                                                  reinterpret_cast<const char*>(forms) - 2, 2);
  return _mm512_cvtepi32_epi16(_mm512_srli_epi32(gathered, 16));
}

// A form's first byte is never zero, and its second byte counts where the first is 0x80 or
// more; a unit with no form, all zero, ends the blocks, after the forms of the units before it.
MIRVANE_TARGET_AVX512_VBMI2 UnitBlocks ConvertWithAvx512(const Gb2312Form* forms,
                                                         const std::uint8_t* in,
                                                         const std::uint8_t* end,
                                                         std::uint8_t* out) {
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

// The byte indexes that pack four forms of two bytes into their bytes: entry k keeps form j's
// second byte where bit j of k is set, as for a form whose first byte is 0x80 or more.
constexpr std::array<std::uint64_t, 16> PackingShuffles() {
  std::array<std::uint64_t, 16> shuffles{};
  for (unsigned k = 0; k < 16; ++k) {
    unsigned at = 0;
    for (unsigned j = 0; j < 4; ++j) {
      shuffles[k] |= std::uint64_t{2 * j} << 8 * at++;
      if (k >> j & 1) shuffles[k] |= std::uint64_t{2 * j + 1} << 8 * at++;
    }
  }
  return shuffles;
}
constexpr std::array<std::uint64_t, 16> kPackingShuffles = PackingShuffles();

// Sixteen units at a time, their forms looked up one by one into a vector (where AVX2's
// gathers are slower) and packed four by four, each four with the shuffle its long forms pick. The
// eight bytes stored for four forms never pass the room of their four units, so a block with a unit
// that has no form is stored whole, and only the forms before that unit are counted.
MIRVANE_TARGET_AVX2 UnitBlocks ConvertWithAvx2(const Gb2312Form* forms, const std::uint8_t* in,
                                               const std::uint8_t* end, std::uint8_t* out) {
  UnitBlocks blocks;
  for (; end - in - blocks.taken >= 32; blocks.taken += 32) {
    const std::uint8_t* at = in + blocks.taken;
    const auto form = [&](int k) {
      std::uint16_t f;
      std::memcpy(&f, &forms[at[2 * k] | at[2 * k + 1] << 8], 2);
      return static_cast<short>(f);
    };
    const __m256i packed = _mm256_setr_epi16(form(0), form(1), form(2), form(3), form(4), form(5),
                                             form(6), form(7), form(8), form(9), form(10), form(11),
                                             form(12), form(13), form(14), form(15));
    const auto firstBytes = [](std::uint32_t mask) { return mask & 0x55555555u; };
    const std::uint32_t formless = firstBytes(static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(packed, _mm256_setzero_si256()))));
    const std::uint32_t firstLong =
        firstBytes(static_cast<std::uint32_t>(_mm256_movemask_epi8(packed)));
    const std::int64_t written = blocks.written;
    // Four bits to a byte, one a form, set for a long one.
    std::uint32_t longForms = firstLong;
    longForms = (longForms | longForms >> 1) & 0x33333333u;
    longForms = (longForms | longForms >> 2) & 0x0F0F0F0Fu;
    for (int half = 0; half < 2; ++half) {
      const __m128i eight =
          half == 0 ? _mm256_castsi256_si128(packed) : _mm256_extracti128_si256(packed, 1);
      const unsigned low = longForms >> 16 * half & 0xF, high = longForms >> (16 * half + 8) & 0xF;
      const __m128i shuffle =
          _mm_set_epi64x(static_cast<long long>(kPackingShuffles[high] + 0x0808080808080808u),
                         static_cast<long long>(kPackingShuffles[low]));
      const __m128i bytes = _mm_shuffle_epi8(eight, shuffle);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + blocks.written), bytes);
      blocks.written += 4 + __builtin_popcount(low);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + blocks.written),
                       _mm_unpackhi_epi64(bytes, bytes));
      blocks.written += 4 + __builtin_popcount(high);
    }
    // All sixteen are stored, but only the forms before the first unit with none count.
    if (formless != 0) {
      const int before = __builtin_ctz(formless);
      blocks.taken += before;
      blocks.written = written + before / 2 + __builtin_popcount(firstLong & ((1u << before) - 1));
      break;
    }
  }
  return blocks;
}

#endif

// Converts the UTF-16LE units from `in` on, a vector at a time while a vector is left before
// `end`, into their GB2312 `forms` at `out`, up to the first unit with no form or near it.
// Below the AVX2 level it converts none.
UnitBlocks ConvertUnitBlocks(const Gb2312Form* forms, const std::uint8_t* in,
                             const std::uint8_t* end, std::uint8_t* out) {
#ifdef MIRVANE_X86_LEVELS
  if (ActiveAvx512Vbmi2()) return ConvertWithAvx512(forms, in, end, out);
  if (ActiveSimdLevel() >= SimdLevel::kAvx2) return ConvertWithAvx2(forms, in, end, out);
#endif
  static_cast<void>(forms), static_cast<void>(in), static_cast<void>(end), static_cast<void>(out);
  return {};
}

#ifdef MIRVANE_X86_LEVELS
// All ones in each unit that is ASCII and not zero.
MIRVANE_TARGET_SSE2 inline __m128i UsualUnits(__m128i units) {
  const __m128i zero = _mm_setzero_si128();
  return _mm_andnot_si128(
      _mm_cmpeq_epi16(units, zero),
      _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xFF80))), zero));
}

// Narrows the UTF-16LE units from `in` on to their low bytes at `out`, sixteen and then eight at
// a time while all are ASCII and none is zero, no further than `end`; gives how many bytes of
// units it took.
MIRVANE_TARGET_SSE2 std::int64_t NarrowWithSse2(const std::uint8_t* in, const std::uint8_t* end,
                                                std::uint8_t* out) {
  const std::uint8_t* const start = in;
  for (; end - in >= 32; in += 32, out += 16) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16));
    if (_mm_movemask_epi8(_mm_and_si128(UsualUnits(first), UsualUnits(second))) != 0xFFFF) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(first, second));
  }
  for (; end - in >= 16; in += 16, out += 8) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    if (_mm_movemask_epi8(UsualUnits(units)) != 0xFFFF) break;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(units, units));
  }
  return in - start;
}
#endif

// NarrowWithSse2 where the level has SSE2. Without vectors it narrows none, and the lookups
// take ASCII like any other.
std::int64_t NarrowAsciiRun(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* out) {
#ifdef MIRVANE_X86_LEVELS
  if (ActiveSimdLevel() >= SimdLevel::kSse2) return NarrowWithSse2(in, end, out);
#endif
  static_cast<void>(in), static_cast<void>(end), static_cast<void>(out);
  return 0;
}

}  // namespace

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
  // be mispredicted at every change of run. Eight units are looked up at once instead (16 with
  // AVX2, 32 with AVX-512), ASCII like the rest, and written with no branch but one for the eight;
  // only the eight that hold the end of the run are walked one by one. ASCII at the start of the
  // blocks, as in markup, code or a text with no Chinese at all, goes sixteen units to a pair of
  // vectors.
  const std::int64_t ascii = NarrowAsciiRun(in, end, at);
  in += ascii;
  at += ascii / 2;
  if (end - in >= 64) {
    const UnitBlocks blocks = ConvertUnitBlocks(tables.units, in, end, at);
    in += blocks.taken;
    at += blocks.written;
  }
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
