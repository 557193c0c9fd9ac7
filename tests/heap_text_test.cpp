#include "values/heap_text.h"

#include <gtest/gtest.h>

#include "shell/constant_pool.h"
#include "support.h"

namespace mirvane::testing {
namespace {

using HeapTextTest = Balanced;

TEST_F(HeapTextTest, EveryEmptyFormIsTheEmptyText) {
  std::vector<OwnedText> keep;
  for (char* empty : EmptyTexts(keep)) {
    EXPECT_EQ(TextLength(empty), 0);
    EXPECT_EQ(TextToBytes(empty).Get(), nullptr);
    EXPECT_EQ(RemoveSpaces(empty).Get(), nullptr);
    EXPECT_EQ(ReplaceText(empty, "a", "b").Get(), nullptr);  // absent, not an empty block
    EXPECT_EQ(Characters(ReplaceText("abc", empty, "x")), "abc");
    EXPECT_EQ(Characters(ReplaceText("abc", "b", empty)), "ac");
    EXPECT_EQ(CompareText(empty, nullptr), 0);
    EXPECT_EQ(CompareText(empty, ""), 0);
    EXPECT_GT(CompareText("a", empty), 0);
    EXPECT_EQ(CopyText(empty).Get() == nullptr, empty == nullptr);
    char room[2] = {'x', 'x'};
    WriteToMemory(empty, room);
    EXPECT_EQ(room[0], '\0');
    EXPECT_EQ(room[1], 'x');
  }
}

TEST_F(HeapTextTest, BlankTextIsSpacesAndTheZero) {
  const OwnedText blank = BlankText(3);
  EXPECT_EQ(std::string(blank.Get(), 4), std::string("   \0", 4));
  EXPECT_EQ(BlankText(0).Get(), nullptr);
  EXPECT_EQ(BlankText(-1).Get(), nullptr);
}

TEST_F(HeapTextTest, BytesAndTextConvertAtTheFirstZero) {
  EXPECT_EQ(Characters(BytesToText(Buffer(Hex("41 42 00 43")))), "AB");
  EXPECT_EQ(Characters(BytesToText(Buffer(Hex("41 42")))), "AB");
  EXPECT_EQ(BytesToText(Buffer(Hex("00 41"))).Get(), nullptr);
  EXPECT_EQ(Contents(TextToBytes("AB")), Hex("41 42"));
}

TEST_F(HeapTextTest, WriteToMemoryWritesTheZeroByteToo) {
  char room[4] = {'x', 'x', 'x', 'x'};
  WriteToMemory("AB", room);
  EXPECT_EQ(std::string(room, 4), std::string("AB\0x", 4));
}

TEST_F(HeapTextTest, CompareTextComparesUnsignedBytes) {
  EXPECT_EQ(CompareText("GB2312", Gb2312Name()), 0);
  EXPECT_LT(CompareText("a", "\xB0"), 0);
  EXPECT_LT(CompareText("ab", "abc"), 0);
}

TEST_F(HeapTextTest, RemoveSpacesDropsOnlyTheTwoSpaces) {
  struct Case {
    const char* text;
    const char* kept;
  };
  for (const Case& c : {Case{"\x20\x31\xA1\xA1\x32\x20", "12"}, Case{"1\t2\r\n", "1\t2\r\n"},
                        Case{"\xB0\x20", "\xB0\x20"},  // a trail byte 20 is no space
                        Case{"\x31\xB0", "1"},         // a lead byte before the end
                        Case{"\xA1\xA2\xA1\xA1", "\xA1\xA2"},
                        Case{"\xB0\xA1\xA1\xA1", "\xB0\xA1"},  // A1 A1 only on a boundary
                        Case{"\xA1\xB0\xA1\xA1", "\xA1\xB0"}}) {
    EXPECT_EQ(Characters(RemoveSpaces(c.text)), c.kept) << c.text;
  }
  EXPECT_EQ(RemoveSpaces("  \xA1\xA1 ").Get(), nullptr);
}

TEST_F(HeapTextTest, ReplaceTextReplacesLeftToRightOnCharacterBoundaries) {
  struct Case {
    const char* text;
    const char* find;
    const char* replacement;
    const char* result;
  };
  for (const Case& c : {
           Case{"12\r\n34", "\r\n", "", "1234"}, Case{"1\r2\n3", "\r\n", "", "1\r2\n3"},
           Case{"\r\r\n", "\r\n", "", "\r"},
           Case{"aaa", "aa", "b", "ba"},  // matches do not overlap
           Case{"ab", "b", "bb", "abb"},  // the replacement is not searched again
           Case{"\xB0\xA1\xA1", "\xA1\xA1", "x", "\xB0\xA1\xA1"},  // no match inside a character
           Case{"\xA1\xA1\xB0\xA1", "\xA1\xA1", "", "\xB0\xA1"},
           Case{"xy\xB0", "\r\n", "", "xy\xB0"},  // the rest is appended as it stands
           Case{"x\xB0", "q", "z", "x"},          // a lead byte before the end is dropped
           Case{"AbA", "a", "c", "AbA"},          // case matters
       }) {
    EXPECT_EQ(Characters(ReplaceText(c.text, c.find, c.replacement)), c.result)
        << c.text << " / " << c.find;
  }
  EXPECT_EQ(ReplaceText("\r\n", "\r\n", "").Get(), nullptr);
}

// Each result is one block of the exact size, filled in one pass: a long replacement for a
// pattern that never occurs costs a copy of the text, not room for a replacement per byte.
TEST_F(HeapTextTest, EachBuildingOperationTakesOneBlockOfTheResultsSize) {
  const std::string text(1 << 20, 'a');
  const std::string replacement(5000, 'r');
  std::int64_t before = AllocatedBlockCount();
  const OwnedText replaced = ReplaceText(text.c_str(), "ab", replacement.c_str());
  EXPECT_EQ(AllocatedBlockCount() - before, 1);
  EXPECT_EQ(Characters(replaced), text);

  before = AllocatedBlockCount();
  const OwnedText kept = RemoveSpaces(
      " a\xA1\xA1"
      "b ");
  EXPECT_EQ(AllocatedBlockCount() - before, 1);
  EXPECT_EQ(Characters(kept), "ab");
}

}  // namespace
}  // namespace mirvane::testing
