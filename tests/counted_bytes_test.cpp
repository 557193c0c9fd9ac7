/*
 * Exercises buffers that carry their own byte count: building, copying, slicing, joining,
 * comparing, and access by position. Positions start at 1. A null pointer and a buffer of no bytes
 * count as equal, and operations with nothing to return mostly give null. Reading an integer past
 * the end gives zeros, whereas BytesItem outside the buffer ends the process.
 */
#include "values/counted_bytes.h"

#include <gtest/gtest.h>

#include "shell/constant_pool.h"
#include "support.h"

namespace mirvane::testing {
namespace {

using CountedBytesTest = Balanced;

TEST_F(CountedBytesTest, EveryEmptyFormIsTheEmptyBuffer) {
  std::vector<OwnedBytes> keep;
  const OwnedBytes one = Buffer(Hex("01"));
  for (CountedBytes* empty : EmptyBuffers(keep)) {
    EXPECT_EQ(BytesLength(empty), 0);
    EXPECT_EQ(LeftBytes(empty, 3).Get(), nullptr);
    // Copying is the exception to null for empty: only a null argument gives null, while a buffer
    // of length zero still gets a block.
    EXPECT_EQ(CopyBytes(empty).Get() == nullptr, empty == nullptr);
    EXPECT_TRUE(BytesEqual(empty, nullptr));
    EXPECT_TRUE(BytesEqual(empty, EmptyBytes()));
    EXPECT_FALSE(BytesEqual(empty, one));
    EXPECT_EQ(ReadInt16(empty, 1), 0);
    EXPECT_EQ(ConcatBytes({empty, empty}).Get(), nullptr);
    EXPECT_EQ(BytesToText(empty).Get(), nullptr);
    WriteToMemory(empty, nullptr);  // writes nothing, so it never touches the address
  }
}

TEST_F(CountedBytesTest, BuildersGiveTheAbsentValueForNothing) {
  EXPECT_EQ(Contents(BlankBytes(3)), Hex("00 00 00"));
  EXPECT_EQ(BlankBytes(0).Get(), nullptr);
  EXPECT_EQ(BlankBytes(-5).Get(), nullptr);
  EXPECT_EQ(BytesFromMemory(nullptr, 0).Get(), nullptr);  // reads nothing
  EXPECT_EQ(Contents(ByteToBytes(0xA7)), Hex("A7"));
}

TEST_F(CountedBytesTest, BlocksHaveTheFixedHeader) {
  const OwnedBytes bytes = Buffer(Hex("41 42 43"));
  const auto* raw = reinterpret_cast<const std::int32_t*>(bytes.Get());
  // The first word is 1, the second the byte count, and the data follows at offset 8. Code that
  // finds the bytes by offset depends on this layout.
  EXPECT_EQ(raw[0], 1);
  EXPECT_EQ(raw[1], 3);
  EXPECT_EQ(BytesData(bytes.Get()), reinterpret_cast<std::uint8_t*>(bytes.Get()) + 8);
}

TEST_F(CountedBytesTest, LeftBytesClampsItsCount) {
  const OwnedBytes bytes = Buffer(Hex("01 02 03"));
  EXPECT_EQ(Contents(LeftBytes(bytes, 2)), Hex("01 02"));
  // A count past the end takes the whole buffer, yet still as a separate block, so changing the
  // result leaves the source alone.
  const OwnedBytes all = LeftBytes(bytes, 5);
  EXPECT_EQ(Contents(all), Hex("01 02 03"));
  EXPECT_NE(all.Get(), bytes.Get());
  EXPECT_EQ(LeftBytes(bytes, 0).Get(), nullptr);
  EXPECT_EQ(LeftBytes(bytes, -1).Get(), nullptr);
}

TEST_F(CountedBytesTest, ConcatBytesSkipsEmptyParts) {
  const OwnedBytes a = Buffer(Hex("01"));
  const OwnedBytes b = Buffer(Hex("02 03"));
  EXPECT_EQ(ConcatBytes({nullptr, EmptyBytes()}).Get(), nullptr);
  EXPECT_EQ(Contents(ConcatBytes({a, nullptr, b})), Hex("01 02 03"));
  EXPECT_EQ(Contents(ConcatBytes({b, EmptyBytes(), a, a})), Hex("02 03 01 01"));
}

TEST_F(CountedBytesTest, CopyBytesMakesANewBlockEvenOfAConstant) {
  // The source holds the UTF-16BE units of a backslash and a u. Its copy must lie outside the
  // constant pool.
  const OwnedBytes copy = CopyBytes(EscapeMarkUnits());
  EXPECT_FALSE(IsInConstantPool(copy.Get()));
  EXPECT_EQ(Contents(copy), Hex("00 5C 00 75"));
}

TEST_F(CountedBytesTest, BytesEqualComparesLengthThenBytes) {
  const OwnedBytes zero = Buffer(Hex("00"));
  // One zero byte is not emptiness: the lengths 1 and 0 already differ.
  EXPECT_FALSE(BytesEqual(zero, nullptr));
  EXPECT_FALSE(BytesEqual(Buffer(Hex("01 02")), Buffer(Hex("01"))));
  EXPECT_FALSE(BytesEqual(Buffer(Hex("01 02")), Buffer(Hex("01 03"))));
  EXPECT_TRUE(BytesEqual(Buffer(Hex("00 5C")), BackslashUnit()));
}

TEST_F(CountedBytesTest, BytesItemReadsAndWritesInPlace) {
  OwnedBytes bytes = Buffer(Hex("01 02 03"));
  EXPECT_EQ(BytesItem(bytes, 1), 0x01);
  EXPECT_EQ(BytesItem(bytes, 3), 0x03);
  // BytesItem gives a reference, so the assignment changes the buffer itself; position 2 is the
  // middle byte.
  BytesItem(bytes, 2) = 0xFF;
  EXPECT_EQ(Contents(bytes), Hex("01 FF 03"));
}

TEST_F(CountedBytesTest, ReadInt16ReadsLittleEndianAndPadsWithZeros) {
  struct Case {
    const char* bytes;
    std::int32_t position;
    std::int16_t value;
  };
  // At position 2 of 01 02 03 the bytes 02 03 give 0x0302, or 770; at position 3 the absent high
  // byte counts as zero, giving 3. FE FF is 0xFFFE, which is -2 when signed. Positions below 1
  // give 0.
  for (const Case& c :
       {Case{"FE FF", 1, -2}, Case{"41", 1, 65}, Case{"", 1, 0}, Case{"01 02 03", 2, 770},
        Case{"01 02 03", 3, 3}, Case{"01 02", 3, 0}, Case{"01 02", 0, 0}, Case{"01 02", -7, 0}}) {
    EXPECT_EQ(ReadInt16(Buffer(Hex(c.bytes)), c.position), c.value)
        << c.bytes << " at " << c.position;
  }
}

TEST_F(CountedBytesTest, WriteToMemoryCopiesOnlyTheBytes) {
  // The EE filler shows how far the write reaches: two bytes change, so neither the header nor a
  // terminator is copied.
  std::uint8_t room[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  WriteToMemory(Buffer(Hex("41 42")), room);
  EXPECT_EQ(ByteList(room, room + 4), Hex("41 42 EE EE"));
}

TEST(CountedBytesDeathTest, BytesItemOutsideItsBufferIsFatal) {
  const OwnedBytes bytes = Buffer(Hex("01 02 03"));
  // EXPECT_EXIT runs the statement in a child process, so the fatal exit does not end the test
  // run; the pattern is matched against what the child wrote to standard error.
  EXPECT_EXIT(BytesItem(bytes, 4), ::testing::ExitedWithCode(kFatalExitCode),
              "fatal error.*\nError number: 9\n.*Position 4 .* 3 bytes");
  EXPECT_EXIT(BytesItem(bytes, 0), ::testing::ExitedWithCode(kFatalExitCode), "Position 0 ");
  // A null buffer counts as 0 bytes, so even position 1 is outside it and reported like any other.
  EXPECT_EXIT(BytesItem(nullptr, 1), ::testing::ExitedWithCode(kFatalExitCode),
              "Position 1 .* 0 bytes");
}

}  // namespace
}  // namespace mirvane::testing
