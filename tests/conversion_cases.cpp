#include "conversion_cases.h"

namespace mirvane::testing {

const std::vector<DecoderCase>& DecoderCases() {
  static const std::vector<DecoderCase> cases = {
      {"abc", Hex("61 62 63")},
      {"\\u4E2D", Hex("E4 B8 AD")},
      {"\\u4e2d and \\u4e2D", Hex("E4 B8 AD 20 61 6E 64 20 E4 B8 AD")},
      {"\xD6\xD0\\u6587", Hex("E4 B8 AD E6 96 87")},
      {"\\u0041", Hex("41")},
      {"\\u00e9", Hex("C3 A9")},
      {"\\uFFFF", Hex("EF BF BF")},
      {"\\uE000", Hex("EE 80 80")},
      {"\\uD83D\\uDE00", Hex("F0 9F 98 80")},
      {"\\uD83D\\uDE00xyz", Hex("F0 9F 98 80 78 79 7A")},
      {"\\uD800\\uDC00", Hex("F0 90 80 80")},
      {"\\uDBFF\\uDFFF", Hex("F4 8F BF BF")},
      {"ab\\u12", Hex("61 62 5C 75 31 32")},
      {"\\u4E2", Hex("5C 75 34 45 32")},
      {"x\\u", Hex("78 5C 75")},
      {"\\uZZZZ", Hex("5A 5A 5A 5A")},
      {"\\u\\u4E2D", Hex("E4 B8 AD")},
      {"\\U4E2D", Hex("55 34 45 32 44")},
      {"a\\nb", Hex("61 6E 62")},
      {"\\\\u0041", Hex("5C 75 30 30 34 31")},
      {"ab\\", Hex("61 62 5C")},
      {"ab\\x", Hex("61 62 5C 78")},
      {"\\", Hex("5C")},
      {"\\\\", Hex("5C 5C")},
      {"\\\\x", Hex("5C 78")},
      {"\\u0000", Hex("30 30 30 30")},
      {"\\u005Cu0041", Hex("5C 75 30 30 34 31")},
      {"\\uD800", Hex("5C 75 44 38 30 30")},
      {"\\uD800x", Hex("5C 75 44 38 30 30 78")},
      {"\\uD800abc", Hex("61 62 63")},
      {"\\uD800\\u0041", Hex("41")},
      {"\\uD800\\uZZZZ", Hex("5A 5A 5A 5A")},
      {"\\uD800\\u00", Hex("5C 75 44 38 30 30 5C 75 30 30")},
      {"\\uDC00\\uDC00", {}},
      {"\\uDC00\\uD800", Hex("5C 75 44 38 30 30")},
      {"", {}},
      {"\\u12\xD6\xD0", Hex("5C 75 31 32 E4 B8 AD")},  // GB2312 text in a cut-short escape
      {"\\u\xD6\xD0\\u0041x", Hex("E4 B8 AD 41 78")},  // a hanzi is no hexadecimal digit
      // Not GB2312 throughout: nothing at all, whatever stands before the fault.
      {"\x80", {}, 0},
      {"abc\x81\x40", {}, 3},       // a GBK-only pair
      {"\\u4E2D\xD6", {}, 6},       // a lead byte at the very end
      {"\xB0\xA1\xB0\x41", {}, 2},  // a trail byte outside A1 to FE
      {"x\\u0041\xFF", {}, 7},
  };
  return cases;
}

const std::vector<EncoderCase>& EncoderCases() {
  static const std::vector<EncoderCase> cases = {
      {Hex("41 00 2D 4E"), "A\xD6\xD0"},
      {Hex("3D D8 00 DE"), "\\uD83D\\uDE00"},
      {Hex("AC 20"), "\\u20AC"},
      {Hex("00 E0"), "\\uE000"},
      {Hex("FF FE"), "\\uFEFF"},  // a byte-order mark is an ordinary unit
      {Hex("FE FF"), "\\uFFFE"},
      {Hex("01 FF"), "\xA3\xA1"},
      {Hex("FB 30 15 20 B7 00 14 20"), "\xA1\xA4\xA1\xAA\\u00B7\\u2014"},
      {Hex("41 00 00 00 42 00"), "A"},
      {Hex("00 00 41 00"), ""},
      {Hex("3D D8 00 00 42 00"), "\\uD83D\\u0000B"},
      {Hex("00 DC 41 00"), "\\uDC00\\u0041"},
      {Hex("3D D8 3D D8 00 DE 41 00"), "\\uD83D\\uD83D\\uDE00\\u0041"},
      {Hex("3D D8"), "\\uD83D"},
      {Hex("5C 00 75 00 34 00 31 00"), "\\u41"},
      {Hex("41 00 42"), "A"},  // an odd last byte is no unit
      {Hex(""), ""},
      {Hex("41"), ""},
      {Hex("AB 00 CD 00 EF 00"), "\\u00AB\\u00CD\\u00EF"},  // uppercase digits
  };
  return cases;
}

}  // namespace mirvane::testing
