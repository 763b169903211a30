// Side index tables: zero-filled, on a 64-byte boundary, wholly writable and
// given back, on either side of the size from which they are mapped on
// their own.
#include "pfile/pfrecpool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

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

}  // namespace
