// Block format facts: length forms at their thresholds, tag word bits and the
// class tables of both tool lines.
#include "pfile/pfb2fmt.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(BinFormat, HeaderSizeSwitchesAtThresholds) {
  struct Case {
    int64_t length;
    int size;
    uint8_t word1;  // high byte of the tag word for tag 0x03
  };
  const Case cases[] = {{0, 3, 0x00},     {255, 3, 0x00},   {256, 4, 0x40},
                        {65535, 4, 0x40}, {65536, 6, 0x80}, {0x7FFFFFFF, 6, 0x80}};
  for (const Case& c : cases) {
    uint8_t out[6] = {};
    EXPECT_EQ(qpfBlockHeaderSize(c.length), c.size) << c.length;
    ASSERT_EQ(qpfEncodeBlockHeader(out, 0x03, c.length), c.size) << c.length;
    EXPECT_EQ(out[0], 0x03);
    EXPECT_EQ(out[1], c.word1);
    Kwl2BlockHeader h{};
    ASSERT_EQ(qpfDecodeBlockHeader(out, static_cast<size_t>(c.size), &h), 0);
    EXPECT_EQ(h.tag, 0x03u);
    EXPECT_EQ(h.bodyLength, c.length);
    EXPECT_EQ(h.headerSize, c.size);
    // Every shorter prefix of the header is incomplete.
    for (int n = 0; n < c.size; ++n) EXPECT_EQ(qpfDecodeBlockHeader(out, n, &h), 1) << n;
  }
}

TEST(BinFormat, AttributeTagsKeepBit13AndLengthBytesAreLittleEndian) {
  uint8_t out[6] = {};
  ASSERT_EQ(qpfEncodeBlockHeader(out, 0x2008, 0x1234), 4);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0x08, 0x60, 0x34, 0x12}));
  ASSERT_EQ(qpfEncodeBlockHeader(out, 0x80, 0x01020304), 6);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{0x80, 0x80, 0x04, 0x03, 0x02, 0x01}));
}

TEST(BinFormat, TagWordBitsDecode) {
  Kwl2BlockHeader h{};
  // Bit 12 is not part of the tag.
  const uint8_t bit12[] = {0x40, 0x10, 0x05};
  ASSERT_EQ(qpfDecodeBlockHeader(bit12, sizeof bit12, &h), 0);
  EXPECT_EQ(h.tag, 0x40u);
  EXPECT_EQ(h.word, 0x1040u);
  // Length code 3 is invalid.
  const uint8_t code3[] = {0x40, 0xC0, 0, 0, 0, 0};
  EXPECT_EQ(qpfDecodeBlockHeader(code3, sizeof code3, &h), 2);
  // The i32 form is signed.
  const uint8_t negative[] = {0x40, 0x80, 0xFF, 0xFF, 0xFF, 0xFF};
  ASSERT_EQ(qpfDecodeBlockHeader(negative, sizeof negative, &h), 0);
  EXPECT_EQ(h.bodyLength, -1);
}

TEST(BinFormat, ClassTables) {
  const kqt::Edition& hqm = kqt::kEditionHqm;
  const kqt::Edition& kwl = kqt::kEditionKwl;
  struct Case {
    unsigned word;
    Kwl2Class hqmClass;
    Kwl2Class kwlClass;
  };
  const Kwl2Class U = Kwl2Class::Unknown, L = Kwl2Class::Leaf, N = Kwl2Class::Nesting;
  const Case cases[] = {
      {0x03, N, N},   {0x05, L, L},   {0x06, U, U},   {0x22, L, L},   {0x29, U, U},   {0x40, N, N},
      {0x48, N, N},   {0x49, L, L},   {0x4E, N, U},   {0x50, N, U},   {0x80, L, L},   {0x83, U, U},
      {0x8B, U, U},   {0x8A, L, L},   {0x94, L, L},   {0x2000, L, L}, {0x200A, L, L}, {0x200B, U, U},
      {0x2038, U, U}, {0x2039, L, L}, {0x2049, L, U}, {0x2072, L, L}, {0x2073, U, U}, {0x0140, U, U},
      {0x2840, U, U}, {0x1040, N, N}, {0x5040, N, N},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qpfBlockClass(c.word, hqm), c.hqmClass) << std::hex << c.word;
    EXPECT_EQ(qpfBlockClass(c.word, kwl), c.kwlClass) << std::hex << c.word;
  }
}

// The range test of pmesh indices against the plain per-index compare it
// stands for: pools at the ends of the 32-bit range, and one bad index at
// every place of a list long enough to be taken many lanes at a time.
TEST(BinFormat, IndicesInPoolAgreesWithTheCompareOfEachIndex) {
  const int32_t pools[] = {INT32_MIN, -1, 0, 1, 2, 3, 1000, INT32_MAX - 1, INT32_MAX};
  const int32_t values[] = {INT32_MIN, INT32_MIN + 1, -2, -1, 0, 1, 2, 3, 999, 1000, 1001,
                            INT32_MAX - 2, INT32_MAX - 1, INT32_MAX};
  for (int32_t pool : pools) {
    EXPECT_TRUE(qpfIndicesInPool(nullptr, 0, pool)) << pool;
    for (int32_t value : values) {
      const bool expected = value >= 0 && value < pool;
      EXPECT_EQ(qpfIndicesInPool(&value, 1, pool), expected) << pool << " " << value;
      std::vector<int32_t> list(67, 0);
      for (size_t at = 0; at < list.size(); ++at) {
        list.assign(list.size(), pool > 0 ? pool - 1 : 0);
        list[at] = value;
        const bool rest = pool > 0;
        ASSERT_EQ(qpfIndicesInPool(list.data(), static_cast<int64_t>(list.size()), pool), expected && rest)
            << pool << " " << value << " at " << at;
      }
    }
  }
}

}  // namespace
