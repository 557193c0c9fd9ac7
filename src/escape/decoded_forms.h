// The two forms the escape decoder's walk writes, UTF-8 and UTF-16, as the walk uses them.
#pragma once

#include <cstdint>

#include "encoding/gb2312_tables.h"
#include "escape/code_units.h"
#include "escape/gb2312_text.h"
#include "escape/gb2312_utf16_run.h"

namespace mirvane {

// The two forms the walk writes: the room each needs for a run of text, the run converted,
// a decoded escape's code point written, and whether what a walk that does not stop at each
// pair wrote holds a pair that is no character.
struct Utf8Form {
  static constexpr std::int64_t RoomForText(std::int64_t length) { return Utf8RoomForText(length); }
  // The UTF-8 walk stops at each pair, as fast as it can.
  static ConvertedRun ConvertText(const Gb2312Tables& tables, const std::uint8_t* text,
                                  std::int64_t length, std::uint8_t* out, bool /*eachPair*/,
                                  AtBackslash atBackslash) {
    return Gb2312TextToUtf8(tables, text, length, out, ActiveSimdLevel(), atBackslash);
  }
  static bool NoCharacterIn(const std::uint8_t*, const std::uint8_t*) { return false; }
  static int WriteCodePoint(std::uint32_t codePoint, std::uint8_t* out) {
    return WriteUtf8(codePoint, out);
  }
};

struct Utf16Form {
  static constexpr std::int64_t RoomForText(std::int64_t length) {
    return Utf16RoomForText(length);
  }
  // The UTF-16 walk stops at every backslash.
  static ConvertedRun ConvertText(const Gb2312Tables& tables, const std::uint8_t* text,
                                  std::int64_t length, std::uint8_t* out, bool eachPair,
                                  AtBackslash /*atBackslash*/) {
    return Gb2312RunToUtf16(tables, text, length, out, eachPair);
  }
  static bool NoCharacterIn(const std::uint8_t* units, const std::uint8_t* end) {
    return mirvane::NoCharacterIn(units, end);
  }
  static int WriteCodePoint(std::uint32_t codePoint, std::uint8_t* out) {
    return WriteUtf16(codePoint, out);
  }
};

}  // namespace mirvane
