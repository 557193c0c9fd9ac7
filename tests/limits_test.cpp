// Results near the largest a block can hold are made, not refused: the decoder's room for what
// the text can give, the encoder's block sized from the text before its first zero unit. Each
// case takes gigabytes of memory and seconds, so this program runs in the ordinary builds only.
#include <gtest/gtest.h>
#include <mirvane/codec.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace mirvane {
namespace {

// Zero-filled memory the system gives page by page as it is touched, so that a view of
// gigabytes of zeros costs nothing.
struct ZeroPages {
  explicit ZeroPages(std::size_t size) : bytes(static_cast<char*>(std::calloc(size, 1))) {}
  ~ZeroPages() { std::free(bytes); }
  char* bytes;
};

TEST(LimitsTest, TheLongestDecoderInputConverts) {
  // Double-byte characters give one and a half times their bytes; the escape's tail after a
  // dropped backslash gives its bytes.
  const std::string tail = "\\abcdefghijk";
  const std::size_t pairs = (Codec::kMaxDecodeBytes - tail.size()) / 2;
  std::string text(2 * pairs, '\xA1');
  for (std::size_t k = 0; k < text.size(); k += 2) text[k] = '\xB0';
  text += tail;

  Codec codec;
  const Decoded decoded = codec.Decode(text);
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded.utf8.Size(), 3 * pairs + tail.size() - 1);
  EXPECT_EQ(decoded.utf8.View().substr(0, 3), "\xE5\x95\x8A");
  EXPECT_EQ(decoded.utf8.View().substr(3 * pairs), "abcdefghijk");
}

TEST(LimitsTest, AnEncoderResultOfMoreThanOneAndAHalfGigabytesConverts) {
  std::u16string units(720'000'000, u'\u554A');
  units.back() = u'\u20AC';
  Codec codec;
  const Text text = codec.Encode(units);
  ASSERT_EQ(text.Size(), 2 * (units.size() - 1) + 6);
  EXPECT_EQ(text.View().substr(0, 2), "\xB0\xA1");
  EXPECT_EQ(text.View().substr(text.Size() - 6), "\\u20AC");
}

TEST(LimitsTest, AViewOfManyUnitsEndsAtItsFirstZeroUnit) {
  const std::size_t units = std::size_t{1} << 30;
  const ZeroPages memory(2 * units);
  ASSERT_NE(memory.bytes, nullptr);
  memory.bytes[0] = 'A';
  Codec codec;
  const Text text =
      codec.Encode(std::u16string_view(reinterpret_cast<const char16_t*>(memory.bytes), units));
  EXPECT_EQ(text.View(), "A");
}

}  // namespace
}  // namespace mirvane
