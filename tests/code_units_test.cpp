/*
 * Checks in-place byte reversal and word swaps, the reading of a big-endian code unit, and
 * conversions between GB2312 text, UTF-16BE and UTF-8. Expected bytes are mostly spelled in
 * hexadecimal, so their order shows directly. A refused conversion and an empty input both give a
 * null result here.
 */
#include "escape/code_units.h"

#include <gtest/gtest.h>

#include <numeric>

#include "support.h"

namespace mirvane::testing {
namespace {

using CodeUnitsTest = Balanced;

TEST_F(CodeUnitsTest, ReverseBytesReversesEveryLength) {
  for (int n = 0; n <= 32; ++n) {
    ByteList bytes(static_cast<std::size_t>(n));
    // Values 1 to n are distinct, so a misplaced byte shows; only the middle one of an odd length
    // stays put.
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{1});
    OwnedBytes buffer = Buffer(bytes);
    ReverseBytes(buffer);
    EXPECT_EQ(Contents(buffer), ByteList(bytes.rbegin(), bytes.rend())) << n << " bytes";
  }
  std::vector<OwnedBytes> keep;
  for (CountedBytes* empty : EmptyBuffers(keep)) ReverseBytes(empty);
}

TEST_F(CodeUnitsTest, WordPrimitivesNeedNoAlignment) {
  std::uint8_t bytes[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  SwapWords(bytes + 1, bytes + 5);
  EXPECT_EQ(ByteList(bytes, bytes + 9), Hex("00 05 06 07 08 01 02 03 04"));
  // Turns 07 08 01 02 at offsets 3 to 6 into 02 01 08 07. Offsets 1 and 3 differ by two, so at
  // least one of these calls gets a misaligned word wherever the array lies.
  EXPECT_EQ(ByteSwapWord(bytes + 3), 0);
  EXPECT_EQ(ByteList(bytes, bytes + 9), Hex("00 05 06 02 01 08 07 03 04"));
}

TEST_F(CodeUnitsTest, CodeUnitValueReadsBigEndianUnsigned) {
  struct Case {
    const char* bytes;
    std::int32_t value;
  };
  // The last two bytes count: 01 02 03 gives 0x0203, and a lone 41 gives 65. FF FF must be 65535,
  // not -1.
  for (const Case& c :
       {Case{"4E 2D", 0x4E2D}, Case{"D8 3D", 0xD83D}, Case{"FF FF", 65535}, Case{"FF FE", 65534},
        Case{"00 00", 0}, Case{"41", 65}, Case{"", 0}, Case{"01 02 03", 0x0203}}) {
    const OwnedBytes bytes = Buffer(Hex(c.bytes));
    EXPECT_EQ(CodeUnitValue(bytes), c.value) << c.bytes;
    EXPECT_EQ(Contents(bytes), Hex(c.bytes)) << "the argument must not change";
  }
  std::vector<OwnedBytes> keep;
  for (CountedBytes* empty : EmptyBuffers(keep)) EXPECT_EQ(CodeUnitValue(empty), 0);
}

TEST_F(CodeUnitsTest, ConversionsOfShortPieces) {
  EXPECT_EQ(Contents(TextToUtf16Be("A")), Hex("00 41"));
  // The literal is split because a hexadecimal escape would otherwise take the A as a further
  // digit.
  EXPECT_EQ(Contents(TextToUtf16Be("\xD6\xD0"
                                   "A")),
            Hex("4E 2D 00 41"));
  EXPECT_EQ(TextToUtf16Be("A\x80").Get(), nullptr);  // nothing of the part before the fault
  EXPECT_EQ(TextToUtf16Be("A\xD6").Get(), nullptr);
  EXPECT_EQ(Contents(Utf16BeToUtf8(Buffer(Hex("D8 3D DE 00")))), Hex("F0 9F 98 80"));
  EXPECT_EQ(Utf16BeToUtf8(Buffer(Hex("D8 3D"))).Get(), nullptr);
  EXPECT_EQ(Characters(Utf16BeToText(Buffer(Hex("00 41")))), "A");
  EXPECT_EQ(Characters(Utf16BeToText(Buffer(Hex("4E 2D")))), "\xD6\xD0");
  EXPECT_EQ(Characters(Utf16BeToText(Buffer(Hex("00 41 00 00 00 42")))), "A");  // to the zero
  EXPECT_EQ(Utf16BeToText(Buffer(Hex("20 AC"))).Get(), nullptr);
  EXPECT_EQ(Utf16BeToText(Buffer(Hex("00 41 20 AC"))).Get(), nullptr);
}

TEST_F(CodeUnitsTest, ConversionsAcceptEveryEmptyForm) {
  std::vector<OwnedBytes> keepBytes;
  for (CountedBytes* empty : EmptyBuffers(keepBytes)) {
    EXPECT_EQ(Utf16BeToUtf8(empty).Get(), nullptr);
    EXPECT_EQ(Utf16BeToText(empty).Get(), nullptr);
  }
  std::vector<OwnedText> keepTexts;
  for (char* empty : EmptyTexts(keepTexts)) EXPECT_EQ(TextToUtf16Be(empty).Get(), nullptr);
}

}  // namespace
}  // namespace mirvane::testing
