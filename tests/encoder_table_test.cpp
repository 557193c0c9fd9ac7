// The encoder's rules, driven through Utf16ToUsc2 of the built shared library.
#include <gtest/gtest.h>

#include <string>

#include "host_support.h"
#include "mirvane.h"

namespace mirvane::testing {
namespace {

std::string Encode(const ByteList& utf16le) {
  return Utf16ToUsc2(utf16le.data(), static_cast<std::int32_t>(utf16le.size()));
}

struct Case {
  const char* utf16le;  // hexadecimal, in memory order
  std::string text;
};

TEST(EncoderTable, EveryKindOfCodeUnit) {
  for (const Case& c : {
           Case{"41 00 2D 4E", "A\xD6\xD0"},
           Case{"3D D8 00 DE", "\\uD83D\\uDE00"},
           Case{"AC 20", "\\u20AC"},
           Case{"00 E0", "\\uE000"},
           Case{"FF FE", "\\uFEFF"},  // a byte-order mark is an ordinary unit
           Case{"FE FF", "\\uFFFE"},
           Case{"01 FF", "\xA3\xA1"},
           Case{"FB 30 15 20 B7 00 14 20", "\xA1\xA4\xA1\xAA\\u00B7\\u2014"},
           Case{"41 00 00 00 42 00", "A"},
           Case{"00 00 41 00", ""},
           Case{"3D D8 00 00 42 00", "\\uD83D\\u0000B"},
           Case{"00 DC 41 00", "\\uDC00\\u0041"},
           Case{"3D D8 3D D8 00 DE 41 00", "\\uD83D\\uD83D\\uDE00\\u0041"},
           Case{"3D D8", "\\uD83D"},
           Case{"5C 00 75 00 34 00 31 00", "\\u41"},
           Case{"41 00 42", "A"},
           Case{"", ""},
           Case{"41", ""},
           Case{"AB 00 CD 00 EF 00", "\\u00AB\\u00CD\\u00EF"},  // uppercase digits
       }) {
    EXPECT_EQ(Encode(Hex(c.utf16le)), c.text) << c.utf16le;
  }
}

TEST(EncoderTable, AThousandEscapesFillTheOutputExactly) {
  ByteList euros;
  std::string escapes;
  for (int i = 0; i < 1000; ++i) {
    euros.insert(euros.end(), {0xAC, 0x20});
    escapes += "\\u20AC";
  }
  EXPECT_EQ(Encode(euros), escapes);
}

TEST(EncoderTable, WhatCannotBeReadIsNotRead) {
  EXPECT_STREQ(Utf16ToUsc2(nullptr, 0), "");
  EXPECT_STREQ(Utf16ToUsc2(nullptr, 64), "");
  const char16_t text[] = u"AB";
  EXPECT_STREQ(Utf16ToUsc2(text, -2), "");
  EXPECT_STREQ(Utf16ToUsc2(text, 1), "");
}

}  // namespace
}  // namespace mirvane::testing
