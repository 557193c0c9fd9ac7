#include "values/numbers.h"

#include <gtest/gtest.h>

namespace mirvane {
namespace {

TEST(NumbersTest, RealsBecomeIntegersTowardZeroOrDown) {
  EXPECT_EQ(TruncateToInt(2.9), 2);
  EXPECT_EQ(TruncateToInt(-2.9), -2);
  EXPECT_EQ(FloorToInt(3.0), 3);
  EXPECT_EQ(FloorToInt(-2.5), -3);
  EXPECT_EQ(IntegerDivide(7, 2), 3);
  EXPECT_EQ(IntegerDivide(0, 4), 0);
  EXPECT_EQ(IntegerDivide(-7, 2), -3);
}

TEST(NumbersTest, BitOperationsOnSigned32BitIntegers) {
  EXPECT_EQ(ShiftRight(0xA7, 4), 0x0A);
  EXPECT_EQ(ShiftRight(0xA7, 36), 0x0A);  // the count is taken mod 32
  EXPECT_EQ(ShiftRight(-16, 2), -4);      // the sign bit is copied in
  EXPECT_EQ(BitAnd(0xA7, 15), 7);
  EXPECT_EQ(BitOr(7, 48), 0x37);
}

}  // namespace
}  // namespace mirvane
