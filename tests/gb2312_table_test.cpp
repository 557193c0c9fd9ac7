// The GB2312 table itself, so that an iconv with another table (a CP936 or GBK one, say) fails
// here rather than in a host's output.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "support.h"

namespace mirvane::testing {
namespace {

// Unicode value of each convertible two-byte GB2312 pair, keyed by lead * 256 + trail.
std::map<int, int> DecodableTable() {
  std::map<int, int> table;
  for (int lead = 0x80; lead <= 0xFF; ++lead) {
    for (int trail = 0x00; trail <= 0xFF; ++trail) {
      const Outcome unit = Convert("GB2312", "UTF-16BE", {std::uint8_t(lead), std::uint8_t(trail)});
      if (!unit.succeeded) continue;
      EXPECT_EQ(unit.bytes.size(), 2u) << lead << " " << trail;
      table[lead * 256 + trail] = unit.bytes[0] * 256 + unit.bytes[1];
    }
  }
  return table;
}

class Gb2312TableTest : public Balanced {
 protected:
  static void SetUpTestSuite() { table_ = new std::map<int, int>(DecodableTable()); }
  static void TearDownTestSuite() { delete table_; }
  static const std::map<int, int>& Table() { return *table_; }

 private:
  static std::map<int, int>* table_;
};
std::map<int, int>* Gb2312TableTest::table_ = nullptr;

TEST_F(Gb2312TableTest, HoldsExactly7445CharactersInTheRowsOfTheStandard) {
  EXPECT_EQ(Table().size(), 7445u);
  std::map<int, int> perRow;
  for (auto [pair, unit] : Table()) {
    const int lead = pair >> 8;
    const int trail = pair & 0xFF;
    ASSERT_TRUE(lead >= 0xA1 && lead <= 0xFE && trail >= 0xA1 && trail <= 0xFE) << pair;
    ++perRow[lead - 0xA0];
  }
  // Rows 1 to 9 hold 682 symbols; rows 16 to 55 the 3755 hanzi of level 1, 89 in the last
  // row; rows 56 to 87 the 3008 of level 2, 94 a row; the rest is empty.
  const std::map<int, int> symbols = {{1, 94}, {2, 72}, {3, 94}, {4, 83}, {5, 86},
                                      {6, 48}, {7, 66}, {8, 63}, {9, 76}};
  for (int row = 1; row <= 94; ++row) {
    int expected = 0;
    if (symbols.count(row)) expected = symbols.at(row);
    if (row >= 16 && row <= 54) expected = 94;
    if (row == 55) expected = 89;
    if (row >= 56 && row <= 87) expected = 94;
    EXPECT_EQ(perRow[row], expected) << "row " << row;
  }
}

TEST_F(Gb2312TableTest, MapsOneToOneIntoTheBasicMultilingualPlaneAndBack) {
  std::set<int> units;
  for (auto [pair, unit] : Table()) {
    EXPECT_TRUE(unit < 0xD800 || unit >= 0xE000) << pair;
    units.insert(unit);
    const ByteList gb2312 = {std::uint8_t(pair >> 8), std::uint8_t(pair)};
    EXPECT_EQ(Convert("UTF-16BE", "GB2312", {std::uint8_t(unit >> 8), std::uint8_t(unit)}).bytes,
              gb2312)
        << std::hex << unit;
    // The decoder's table holds iconv's UTF-8 of each pair.
    EXPECT_EQ(Convert("GB2312", "UTF-8", gb2312).bytes,
              Convert("UTF-16BE", "UTF-8", {std::uint8_t(unit >> 8), std::uint8_t(unit)}).bytes)
        << std::hex << unit;
  }
  EXPECT_EQ(units.size(), Table().size());
}

TEST_F(Gb2312TableTest, RowsFollowTheUnicodeMapping) {
  EXPECT_EQ(Table().at(0xA1A1), 0x3000);
  EXPECT_EQ(Table().at(0xA1A4), 0x30FB);  // not U+00B7
  EXPECT_EQ(Table().at(0xA1AA), 0x2015);  // not U+2014
  EXPECT_EQ(Table().at(0xB0A1), 0x554A);
  EXPECT_EQ(Table().at(0xD6D0), 0x4E2D);
  EXPECT_EQ(Table().at(0xA3A4), 0xFFE5);
  EXPECT_EQ(Table().at(0xA3FE), 0xFFE3);
  for (int cell = 1; cell <= 94; ++cell) {
    if (cell != 4 && cell != 94) {
      EXPECT_EQ(Table().at(0xA3A0 + cell), 0xFF00 + cell) << cell;
    }
  }
  for (int cell = 1; cell <= 83; ++cell) EXPECT_EQ(Table().at(0xA4A0 + cell), 0x3040 + cell);
  for (int cell = 1; cell <= 86; ++cell) EXPECT_EQ(Table().at(0xA5A0 + cell), 0x30A0 + cell);
}

// The decoder and the encoder pass ASCII runs on without iconv, which is only right because
// every byte 00 to 7F is the code unit and the UTF-8 byte of the same value, both ways.
TEST_F(Gb2312TableTest, AsciiIsItselfInEveryConversion) {
  for (int byte = 0x00; byte <= 0x7F; ++byte) {
    const std::uint8_t b = static_cast<std::uint8_t>(byte);
    EXPECT_EQ(Convert("GB2312", "UTF-16BE", {b}).bytes, (ByteList{0, b})) << byte;
    EXPECT_EQ(Convert("UTF-16BE", "UTF-8", {0, b}).bytes, ByteList{b}) << byte;
    EXPECT_EQ(Convert("UTF-16BE", "GB2312", {0, b}).bytes, ByteList{b}) << byte;
  }
}

TEST_F(Gb2312TableTest, CharactersOutsideTheTableHaveNoForm) {
  for (int unit : {0x00B7, 0x2014, 0x20AC, 0xFF5F, 0x4E02, 0xFEFF}) {
    const Outcome outcome =
        Convert("UTF-16BE", "GB2312", {std::uint8_t(unit >> 8), std::uint8_t(unit)});
    EXPECT_FALSE(outcome.succeeded) << std::hex << unit;
    EXPECT_TRUE(outcome.bytes.empty());
  }
}

}  // namespace
}  // namespace mirvane::testing
