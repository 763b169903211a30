// Checked arithmetic at and past its limits.
#include "util/checked.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(Checked, AddMultiplyNarrowAtTheLimits) {
  int32_t i = 0;
  EXPECT_TRUE(kqt::checkedAdd<int32_t>(INT32_MAX - 1, 1, &i));
  EXPECT_EQ(i, INT32_MAX);
  EXPECT_FALSE(kqt::checkedAdd<int32_t>(INT32_MAX, 1, &i));
  EXPECT_EQ(i, INT32_MAX);  // untouched on overflow
  uint64_t u = 0;
  // 2^31 times 2^32 is 2^63, which fits in 64 bits; 2^32 times 2^32 is 2^64, one past the largest
  // value.
  EXPECT_TRUE(kqt::checkedMul<uint64_t>(1ull << 31, 1ull << 32, &u));
  EXPECT_FALSE(kqt::checkedMul<uint64_t>(1ull << 32, 1ull << 32, &u));
  EXPECT_TRUE(kqt::checkedNarrow32(int64_t{-2147483648LL}, &i));
  EXPECT_EQ(i, INT32_MIN);
  EXPECT_FALSE(kqt::checkedNarrow32(int64_t{2147483648LL}, &i));
  // Narrowing goes by value, not by bits: 0x80000000 has the bits of INT32_MIN but means
  // 2147483648.
  EXPECT_FALSE(kqt::checkedNarrow32(uint32_t{0x80000000u}, &i));
  uint16_t h = 0;
  EXPECT_FALSE(kqt::checkedNarrow<uint16_t>(-1, &h));
  EXPECT_TRUE(kqt::checkedNarrow<uint16_t>(65535, &h));
}

TEST(Checked, FitsInBytesNeverOverflows) {
  EXPECT_TRUE(kqt::fitsInBytes(5, 4, 20));
  EXPECT_FALSE(kqt::fitsInBytes(6, 4, 20));
  EXPECT_FALSE(kqt::fitsInBytes(UINT64_MAX, 16, 100));
  // Elements of size 0 need no bytes, so any count fits, even in 0 bytes.
  EXPECT_TRUE(kqt::fitsInBytes(UINT64_MAX, 0, 0));
}

// The range applies after truncation toward zero, so -2147483648.9 passes as INT32_MIN while
// -2147483649.0 is refused. Clamping gives the nearer limit instead, and 0 for NaN.
TEST(Checked, FloatToIntRejectsWhatACastCannotDo) {
  struct Case {
    double value;
    bool ok;
    int32_t result;
    int32_t clamped;
  } cases[] = {
      {1.9, true, 1, 1},
      {-1.9, true, -1, -1},
      {2147483647.0, true, INT32_MAX, INT32_MAX},
      {2147483648.0, false, 0, INT32_MAX},
      {-2147483648.9, true, INT32_MIN, INT32_MIN},
      {-2147483649.0, false, 0, INT32_MIN},
      {NAN, false, 0, 0},
      {INFINITY, false, 0, INT32_MAX},
      {-INFINITY, false, 0, INT32_MIN},
  };
  for (const Case& c : cases) {
    int32_t out = 0;
    EXPECT_EQ(kqt::checkedFloatToInt32(c.value, &out), c.ok) << c.value;
    // The result column means nothing in rows that are refused.
    if (c.ok) {
      EXPECT_EQ(out, c.result) << c.value;
    }
    EXPECT_EQ(kqt::clampFloatToInt32(c.value), c.clamped) << c.value;
  }
}

}  // namespace
