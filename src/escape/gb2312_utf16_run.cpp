// WebAssembly has no gather, and each lookup of a pair's unit is a scalar load: the blocks
// here load each unit straight into its lane of a vector (v128.load16_lane), sixteen places a
// block, and keep the units of the places that start characters by one swizzle a half, where
// a walk place by place would store every unit on its own.
#include "escape/gb2312_utf16_run.h"

#include "escape/gb2312_text.h"

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>

#include <array>
#include <bit>
#include <cstring>
#include <utility>
#endif

namespace mirvane {

#if defined(__wasm_simd128__)
namespace {

constexpr std::uint8_t kBackslash = '\\';

// For each set of the eight places of a half block that start characters (bit k for place
// k), the swizzle that moves their units, two bytes each, to the front in order; the bytes
// after them are zero.
constexpr auto kKeptUnits = [] {
  std::array<std::array<std::uint8_t, 16>, 256> swizzles{};
  for (std::size_t starts = 0; starts < 256; ++starts) {
    std::size_t at = 0;
    for (std::size_t k = 0; k < 8; ++k) {
      if ((starts >> k & 1) == 0) continue;
      swizzles[starts][at++] = static_cast<std::uint8_t>(2 * k);
      swizzles[starts][at++] = static_cast<std::uint8_t>(2 * k + 1);
    }
    for (; at < 16; ++at) swizzles[starts][at] = 0x80;
  }
  return swizzles;
}();

// The units of the characters that the two bytes at each of eight places start, a place
// `step` bytes after the one before: two bytes read as a little-endian word index the table.
template <int step>
v128_t EightUnits(const std::uint16_t* units, const std::uint8_t* in) {
  v128_t eight = wasm_i16x8_splat(0);
  const auto lane = [&]<int k>() {
    std::uint16_t index;
    std::memcpy(&index, in + step * k, sizeof index);
    eight = wasm_v128_load16_lane(units + index, eight, k);
  };
  [&]<int... k>(std::integer_sequence<int, k...>) { (lane.template operator()<k>(), ...); }
  (std::make_integer_sequence<int, 8>{});
  return eight;
}

// Converts blocks of 16 bytes from `in` on while 17 bytes remain, up to the first backslash,
// as Gb2312TextToUtf16's blocks do: place 0 is the byte before the block, the lead of a pair
// whose trail starts the block; a block of pairs only, or of ASCII only, goes its own faster
// way; a block with a lead before a byte below 0x80 among the places kept ends the blocks,
// for the walk character by character to decide on; units of pairs that are no character are
// written as kNoUnit, for the caller to find.
void ConvertBlocks(const Gb2312Tables& tables, const std::uint8_t*& in, const std::uint8_t* end,
                   std::uint8_t*& at) {
  const std::uint16_t* const units = tables.characterUnits;
  std::uint32_t trailFirst = 0;
  for (; end - in >= 17; in += 16) {
    const v128_t bytes = wasm_v128_load(in);
    const std::uint32_t high = wasm_i8x16_bitmask(bytes) << 1 | trailFirst;
    if (high >> 1 == 0xFFFF) {  // eight pairs, the block's start kept
      wasm_v128_store(at, EightUnits<2>(units, in + trailFirst));
      at += 16;
      continue;
    }
    const std::uint32_t backslashes =
        wasm_i8x16_bitmask(wasm_i8x16_eq(bytes, wasm_i8x16_splat(kBackslash)));
    if ((high | backslashes) == 0) {
      wasm_v128_store(at, wasm_u16x8_extend_low_u8x16(bytes));
      wasm_v128_store(at + 16, wasm_u16x8_extend_high_u8x16(bytes));
      at += 32;
      continue;
    }
    const int kept = backslashes == 0 ? 16 : std::countr_zero(backslashes);  // bytes before it
    const auto starts = static_cast<std::uint32_t>(CharacterStarts(high, 17));
    if ((high & starts & ~(high >> 1) & 0xFFFF & ((2u << kept) - 1)) != 0) break;
    const std::uint32_t low = starts >> 1 & 0xFF, upper = starts >> 9 & 0xFF;
    const int lowBytes = 2 * std::popcount(low);
    wasm_v128_store(
        at, wasm_i8x16_swizzle(EightUnits<1>(units, in), wasm_v128_load(kKeptUnits[low].data())));
    wasm_v128_store(at + lowBytes, wasm_i8x16_swizzle(EightUnits<1>(units, in + 8),
                                                      wasm_v128_load(kKeptUnits[upper].data())));
    if (kept < 16) {
      at += 2 * std::popcount(starts >> 1 & ((1u << kept) - 1));
      in += kept;
      return;
    }
    at += lowBytes + 2 * std::popcount(upper);
    trailFirst = high & starts & 0x10000 ? 1 : 0;
  }
  in += trailFirst;
}

}  // namespace
#endif

ConvertedRun Gb2312RunToUtf16(const Gb2312Tables& tables, const std::uint8_t* text,
                              std::int64_t length, std::uint8_t* out, bool eachPair) {
#if defined(__wasm_simd128__)
  if (!eachPair) {
    const std::uint8_t* in = text;
    std::uint8_t* at = out;
    ConvertBlocks(tables, in, text + length, at);
    // The rest character by character, as Gb2312TextToUtf16 walks it after its own blocks.
    const ConvertedRun rest = Gb2312TextToUtf16(tables, in, text + length - in, at, true);
    return {in - text + rest.consumed, at - out + rest.written, rest.stop};
  }
#endif
  return Gb2312TextToUtf16(tables, text, length, out, eachPair);
}

}  // namespace mirvane
