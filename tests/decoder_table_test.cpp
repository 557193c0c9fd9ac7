// The decoder's rules, driven through Usc2ToUtf8 of the built shared library and through the
// C++ core's Codec::Decode.
#include <gtest/gtest.h>
#include <mirvane.h>
#include <mirvane/codec.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "conversion_cases.h"

namespace mirvane::testing {
namespace {

TEST(DecoderTable, EveryFormThroughTheExportedFunction) {
  for (const DecoderCase& c : DecoderCases()) {
    const char* result = Usc2ToUtf8(c.input.c_str());
    EXPECT_EQ(DecodedBytes(result), c.utf8) << c.input;
    EXPECT_EQ(ByteList(result + c.utf8.size(), result + c.utf8.size() + 4), ByteList(4, 0))
        << c.input;
  }
}

TEST(DecoderTable, EveryFormThroughTheCodec) {
  Codec codec;
  for (const DecoderCase& c : DecoderCases()) {
    const Decoded decoded = codec.Decode(c.input);
    EXPECT_EQ(ByteList(decoded.utf8.View().begin(), decoded.utf8.View().end()), c.utf8) << c.input;
    EXPECT_EQ(decoded.utf8.Data()[decoded.utf8.Size()], '\0') << c.input;
    EXPECT_EQ(decoded.invalidAt, c.invalidAt) << c.input;
    EXPECT_EQ(static_cast<bool>(decoded), !c.invalidAt.has_value()) << c.input;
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

// A string view carries its length, so the codec reads a zero byte as the character U+0000,
// where the exported function's text ends.
TEST(DecoderTable, TheCodecReadsAZeroByteAsACharacter) {
  Codec codec;
  const std::string text("a\0\\u0041", 8);
  EXPECT_EQ(codec.Decode(text).utf8.View(), std::string_view("a\0A", 3));
  EXPECT_STREQ(Usc2ToUtf8(text.c_str()), "a");
}

}  // namespace
}  // namespace mirvane::testing
