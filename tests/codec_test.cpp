// What the C++ core adds to the conversions: results that belong to the caller, and codecs
// that move.
#include <gtest/gtest.h>
#include <mirvane/codec.h>

#include <string>
#include <utility>
#include <vector>

namespace mirvane {
namespace {

TEST(CodecTest, ResultsBelongToTheCallerAndOutliveTheCodec) {
  std::vector<Text> kept;
  {
    Codec codec;
    for (const char* text : {"\\u4E2D", "abc", "\xD6\xD0"}) kept.push_back(codec.Decode(text).utf8);
    kept.push_back(codec.Encode(u"\u20AC\u4E2D"));
  }
  EXPECT_EQ(kept[0].View(), "\xE4\xB8\xAD");
  EXPECT_EQ(kept[1].View(), "abc");
  EXPECT_EQ(kept[2].View(), "\xE4\xB8\xAD");
  EXPECT_EQ(kept[3].View(), "\\u20AC\xD6\xD0");

  Text moved = std::move(kept[1]);
  EXPECT_EQ(moved.View(), "abc");
  EXPECT_TRUE(kept[1].Empty());
  EXPECT_STREQ(kept[1].Data(), "");
  moved = std::move(kept[0]);  // gives back what it held
  EXPECT_EQ(moved.View(), "\xE4\xB8\xAD");
}

TEST(CodecTest, AMovedCodecKeepsConvertingAndSoDoesTheOneMovedFrom) {
  Codec first;
  EXPECT_EQ(first.Decode("\\u0041").utf8.View(), "A");
  Codec second = std::move(first);
  EXPECT_EQ(second.Decode("\\u0042").utf8.View(), "B");
  EXPECT_EQ(first.Encode(u"\u554A").View(), "\xB0\xA1");
  first = std::move(second);
  EXPECT_EQ(first.Encode(u"x").View(), "x");
}

}  // namespace
}  // namespace mirvane
