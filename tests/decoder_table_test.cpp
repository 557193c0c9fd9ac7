// The decoder's rules, driven through Usc2ToUtf8 of the built shared library.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "host_support.h"
#include "mirvane.h"

namespace mirvane::testing {
namespace {

struct Case {
  std::string input;
  const char* utf8;  // hexadecimal, before the four zero bytes
};

TEST(DecoderTable, EveryFormAtTheReadOffset) {
  for (const Case& c : {
           Case{"abc", "61 62 63"},
           Case{"\\u4E2D", "E4 B8 AD"},
           Case{"\\u4e2d and \\u4e2D", "E4 B8 AD 20 61 6E 64 20 E4 B8 AD"},
           Case{"\xD6\xD0\\u6587", "E4 B8 AD E6 96 87"},
           Case{"\\u0041", "41"},
           Case{"\\u00e9", "C3 A9"},
           Case{"\\uFFFF", "EF BF BF"},
           Case{"\\uE000", "EE 80 80"},
           Case{"\\uD83D\\uDE00", "F0 9F 98 80"},
           Case{"\\uD83D\\uDE00xyz", "F0 9F 98 80 78 79 7A"},
           Case{"\\uD800\\uDC00", "F0 90 80 80"},
           Case{"\\uDBFF\\uDFFF", "F4 8F BF BF"},
           Case{"ab\\u12", "61 62 5C 75 31 32"},
           Case{"\\u4E2", "5C 75 34 45 32"},
           Case{"x\\u", "78 5C 75"},
           Case{"\\uZZZZ", "5A 5A 5A 5A"},
           Case{"\\u\\u4E2D", "E4 B8 AD"},
           Case{"\\U4E2D", "55 34 45 32 44"},
           Case{"a\\nb", "61 6E 62"},
           Case{"\\\\u0041", "5C 75 30 30 34 31"},
           Case{"ab\\", "61 62 5C"},
           Case{"ab\\x", "61 62 5C 78"},
           Case{"\\", "5C"},
           Case{"\\\\", "5C 5C"},
           Case{"\\\\x", "5C 78"},
           Case{"\\u0000", "30 30 30 30"},
           Case{"\\u005Cu0041", "5C 75 30 30 34 31"},
           Case{"\\uD800", "5C 75 44 38 30 30"},
           Case{"\\uD800x", "5C 75 44 38 30 30 78"},
           Case{"\\uD800abc", "61 62 63"},
           Case{"\\uD800\\u0041", "41"},
           Case{"\\uD800\\uZZZZ", "5A 5A 5A 5A"},
           Case{"\\uD800\\u00", "5C 75 44 38 30 30 5C 75 30 30"},
           Case{"\\uDC00\\uDC00", ""},
           Case{"\\uDC00\\uD800", "5C 75 44 38 30 30"},
           Case{"", ""},
           Case{"\x80", ""},
           Case{"abc\x81\x40", ""},  // a GBK-only pair anywhere: nothing at all
           Case{"\\u4E2D\xD6", ""},  // a lead byte at the very end
           Case{"\\u12\xD6\xD0", "5C 75 31 32 E4 B8 AD"},  // GB2312 text in a cut-short escape
           Case{"\\u\xD6\xD0\\u0041x", "E4 B8 AD 41 78"},  // a hanzi is no hexadecimal digit
       }) {
    const char* result = Usc2ToUtf8(c.input.c_str());
    const ByteList expected = Hex(c.utf8);
    EXPECT_EQ(DecodedBytes(result), expected) << c.input;
    EXPECT_EQ(ByteList(result + expected.size(), result + expected.size() + 4), ByteList(4, 0))
        << c.input;
  }
}

TEST(DecoderTable, TheLengthAndDimensionCountStandBeforeTheResult) {
  const char* result = Usc2ToUtf8("abc");
  std::int32_t header[2];
  std::memcpy(header, result - 8, sizeof header);
  EXPECT_EQ(header[0], 1);
  EXPECT_EQ(header[1], 7);  // three bytes of UTF-8 and the four zero bytes
  EXPECT_STREQ(result, "abc");
}

TEST(DecoderTable, TheNullTextIsTheEmptyText) {
  const char* result = Usc2ToUtf8(nullptr);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result[0], '\0');
  EXPECT_EQ(DecodedLength(result), 4);
}

}  // namespace
}  // namespace mirvane::testing
