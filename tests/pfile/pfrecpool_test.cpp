// Side index tables: zero-filled, on a 64-byte boundary, wholly writable and
// given back, on either side of the size from which they are mapped on
// their own; index chunks: aligned, wholly writable, apart while held.
#include "pfile/pfrecpool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

TEST(RecordPool, TablesOfEverySizeComeZeroedAndGoBack) {
  constexpr size_t kHuge = size_t{2} << 20;
  for (size_t bytes : {size_t{0}, size_t{1}, size_t{64}, kHuge - 1, kHuge, kHuge + 1, 5 * kHuge + 3}) {
    // Twice, so a table taken after one given back is zero-filled too.
    for (int round = 0; round < 2; ++round) {
      auto* table = static_cast<unsigned char*>(qpfTakeTable(bytes));
      ASSERT_NE(table, nullptr) << bytes;
      EXPECT_EQ(reinterpret_cast<uintptr_t>(table) % 64, 0u) << bytes;
      size_t nonzero = 0;
      for (size_t i = 0; i < bytes; ++i) nonzero += table[i] != 0;
      EXPECT_EQ(nonzero, 0u) << bytes << " round " << round;
      if (bytes > 0) std::memset(table, 0xa5, bytes);
      qpfGiveTable(table, bytes);
    }
  }
  qpfGiveTable(nullptr, 0);
  qpfGiveTable(nullptr, kHuge);
}

// Tables of neighbouring sizes share a kept block's size class; one taken
// after a larger or smaller one of its class went back still comes zeroed
// over its whole size.
TEST(RecordPool, TablesTakenAgainAcrossOneSizeClassComeZeroed) {
  for (size_t first : {size_t{65}, size_t{128}, size_t{1000}, size_t{1} << 20}) {
    auto* table = static_cast<unsigned char*>(qpfTakeTable(first));
    ASSERT_NE(table, nullptr);
    std::memset(table, 0x5a, first);
    qpfGiveTable(table, first);
    for (size_t again : {first - 1, first}) {
      auto* next = static_cast<unsigned char*>(qpfTakeTable(again));
      ASSERT_NE(next, nullptr);
      size_t nonzero = 0;
      for (size_t i = 0; i < again; ++i) nonzero += next[i] != 0;
      EXPECT_EQ(nonzero, 0u) << first << " then " << again;
      std::memset(next, 0x5a, again);
      qpfGiveTable(next, again);
    }
  }
}

TEST(RecordPool, IndexChunksAreAlignedWritableAndApart) {
  for (int round = 0; round < 2; ++round) {
    std::vector<unsigned char*> held;
    for (int i = 0; i < 5; ++i) {
      auto* chunk = static_cast<unsigned char*>(qpfTakeIndexChunk());
      ASSERT_NE(chunk, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(chunk) % 64, 0u);
      std::memset(chunk, i + 1, kQpfIndexChunkBytes);
      held.push_back(chunk);
    }
    for (size_t i = 0; i < held.size(); ++i) {
      EXPECT_EQ(held[i][0], i + 1) << round;
      EXPECT_EQ(held[i][kQpfIndexChunkBytes - 1], i + 1) << round;
    }
    for (unsigned char* chunk : held) qpfGiveIndexChunk(chunk);
  }
  qpfGiveIndexChunk(nullptr);
}

}  // namespace
