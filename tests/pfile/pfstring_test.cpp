// Names and counted byte blocks: comparison rules, duplication with embedded
// zero bytes, and the ownership of data handed to a block.
#include "pfile/pfstring.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "pfile/support/modelfixture.h"
#include "util/pgeneral.h"

namespace {

uint8_t* heapBytes(std::initializer_list<uint8_t> bytes) {
  auto* data = static_cast<uint8_t*>(std::malloc(bytes.size()));
  std::memcpy(data, bytes.begin(), bytes.size());
  return data;
}

qpfString* blockOf(std::initializer_list<uint8_t> bytes) {
  qpfString* s = qpfCreateString();
  EXPECT_EQ(qpfSetString(s, static_cast<int32_t>(bytes.size()), heapBytes(bytes)), 0);
  return s;
}

TEST(Names, CompareTreatsNoneAsItsOwnValue) {
  char same[] = "red";
  struct Case {
    const char* a;
    const char* b;
    int sign;  // -1, 0, 1 of the result
  } cases[] = {
      {nullptr, nullptr, 0}, {nullptr, "", 1}, {"", nullptr, 1}, {"red", "red", 0},
      {same, same, 0},       {"a", "b", -1},   {"b", "a", 1},
  };
  for (const Case& c : cases) {
    int r = qpfCmpName(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << (c.a ? c.a : "(none)") << " vs " << (c.b ? c.b : "(none)");
  }
}

TEST(Names, DuplicatesAreIndependentCopies) {
  char* copy = qpfDupName("Std In");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "Std In");
  char* file = qpfDupFileName(copy);
  copy[0] = 'X';
  EXPECT_STREQ(file, "Std In");
  EXPECT_EQ(qpfDupName(nullptr), nullptr);
  qpfFreeName(copy);
  qpfFreeName(file);
  qpfFreeName(nullptr);
}

TEST(Blocks, CompareByLengthThenBytes) {
  qpfString* a = blockOf({0, 0, 1});
  qpfString* b = blockOf({0, 0, 2});
  qpfString* c = blockOf({0, 0});
  qpfString* d = blockOf({0, 0, 1});
  EXPECT_NE(qpfCmpString(a, b), 0);
  EXPECT_NE(qpfCmpString(a, c), 0);
  EXPECT_EQ(qpfCmpString(a, d), 0);
  EXPECT_EQ(qpfCmpString(nullptr, nullptr), 0);
  EXPECT_EQ(qpfCmpString(a, nullptr), 1);
  EXPECT_EQ(qpfCmpString(nullptr, a), 1);
  for (qpfString* s : {a, b, c, d}) qpfFreeString(s);
}

TEST(Blocks, EmbeddedZerosSurviveDuplication) {
  qpfString* a = blockOf({'a', 0, 0, 'b', 0});
  qpfString* copy = qpfDupString(a);
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(qpfGetStringLength(copy), 5);
  EXPECT_NE(qpfGetStringData(copy), qpfGetStringData(a));
  EXPECT_EQ(std::memcmp(qpfGetStringData(copy), "a\0\0b\0", 5), 0);
  qpfFreeString(a);
  qpfFreeString(copy);
}

TEST(Blocks, EmptyBlocksHoldNoData) {
  qpfString* s = qpfCreateString();
  EXPECT_EQ(qpfGetStringLength(s), 0);
  EXPECT_EQ(qpfGetStringData(s), nullptr);
  // Length 0 with some data stores no data (the data is released).
  EXPECT_EQ(qpfSetString(s, 0, heapBytes({1, 2})), 0);
  EXPECT_EQ(qpfGetStringData(s), nullptr);
  qpfString* copy = qpfDupString(s);
  EXPECT_EQ(qpfGetStringLength(copy), 0);
  EXPECT_EQ(qpfGetStringData(copy), nullptr);
  EXPECT_EQ(qpfGetStringLength(nullptr), 0);
  EXPECT_EQ(qpfGetStringData(nullptr), nullptr);
  qpfFreeString(s);
  qpfFreeString(copy);
  qpfFreeString(nullptr);
}

TEST(Blocks, SettingAgainReleasesTheOldData) {
  // Run under the leak checker: the first data block must not be lost.
  qpfString* s = blockOf({1, 2, 3});
  EXPECT_EQ(qpfSetString(s, 2, heapBytes({4, 5})), 0);
  EXPECT_EQ(qpfGetStringLength(s), 2);
  EXPECT_EQ(qpfGetStringData(s)[1], 5);
  uint8_t* same = qpfGetStringData(s);
  EXPECT_EQ(qpfSetString(s, 2, same), 0);  // handing the same data back keeps it
  EXPECT_EQ(qpfGetStringData(s), same);
  qpfFreeString(s);
}

TEST(Blocks, NullBlockIsReported) {
  kqtmodel::Log log;
  EXPECT_EQ(qpfSetString(nullptr, 1, nullptr), -1);
  EXPECT_EQ(qpgLogState.lastError, kErrNullPointer);
  EXPECT_EQ(log.text(), "prog Error: Null pointer given to qpfSetString\n");
}

}  // namespace
