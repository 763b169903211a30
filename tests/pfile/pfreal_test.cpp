// Real readers and writer of a file record: the two precisions, the reader
// pairs, and short reads that leave zeros.
#include "pfile/pfreal.h"

#include <gtest/gtest.h>

#include <vector>

#include "pfile/pffile.h"
#include "util/flfile.h"
#include "util/flwrite.h"
#include "util/pgeneral.h"

namespace {

// A record over a memory handle (the record owns and closes the handle).
qpfFile* recordOver(qflFile* handle, int32_t precision) {
  // Handing the handle to the record's stream leaves qpfFreeFile as the single release a test
  // needs; a separate qflClose on it would close it twice.
  qpfFile* file = qpfNewFile("mem");
  file->stream = handle;
  qpfSetFilePrecision(file, precision);
  return file;
}

// The values 0.5, -2.25 and 3 are exact in both widths, so plain equality holds after the trip.
// Three reals make 3 * 4 = 12 bytes at precision 0 and 3 * 8 = 24 at precision 1; the size is
// checked after the record is freed. Reading one and then two shows that both readers advance the
// same stream.
TEST(RealValues, WrittenInTheFilesPrecisionAndReadBackByItsPair) {
  for (int32_t precision : {0, 1}) {
    std::vector<uint8_t> bytes;
    qpfFile* out = recordOver(qflOpenMemoryWrite(&bytes), precision);
    EXPECT_EQ(qpfWriteReal(out, 0.5f), precision == 0 ? 4 : 8);
    EXPECT_EQ(qpfWriteReal(out, -2.25f), precision == 0 ? 4 : 8);
    EXPECT_EQ(qpfWriteReal(out, 3.0f), precision == 0 ? 4 : 8);
    qpfFreeFile(out);
    ASSERT_EQ(bytes.size(), precision == 0 ? 12u : 24u);
    qpfFile* in = recordOver(qflOpenMemory(bytes.data(), bytes.size()), precision);
    const qpfRealReaders& readers = qpfRealReadersFor(precision);
    float one = 0;
    float two[2] = {0, 0};
    ASSERT_EQ(readers.readOne(in, &one), 0);
    ASSERT_EQ(readers.readArray(in, 2, two), 0);
    EXPECT_EQ(one, 0.5f);
    EXPECT_EQ(two[0], -2.25f);
    EXPECT_EQ(two[1], 3.0f);
    qpfFreeFile(in);
  }
}

TEST(RealValues, WideningAndNarrowingReaders) {
  std::vector<uint8_t> bytes;
  // The buffer holds 4 + 4 + 8 + 8 = 24 bytes, and the reads below must follow that order. Each
  // reader named here fixes its own width, so doubles are read although the record is set to
  // precision 0.
  qflFile* w = qflOpenMemoryWrite(&bytes);
  qflWriteFloat(w, 1.5f);
  qflWriteFloat(w, 2.5f);
  qflWrite64(w, 0.1);
  qflWrite64(w, 0.2);
  qflClose(w);
  qpfFile* in = recordOver(qflOpenMemory(bytes.data(), bytes.size()), 0);
  double wide[2];
  ASSERT_EQ(qpfReadFloatToDoubleArray(in, 2, wide), 0);
  EXPECT_EQ(wide[1], 2.5);
  double exact = 0;
  ASSERT_EQ(qpfReadDouble(in, &exact), 0);
  // 0.1 has no exact float, so equality with the double shows that the value did not pass through
  // one.
  EXPECT_EQ(exact, 0.1);
  float narrow = 0;
  ASSERT_EQ(qpfReadDoubleToFloat(in, &narrow), 0);
  EXPECT_EQ(narrow, 0.2f);
  qpfFreeFile(in);
}

TEST(RealValues, ShortReadLeavesZerosAndFails) {
  qpgResetLogState();
  qpgLogState.errorLevel = -1;
  const uint8_t three[] = {1, 2, 3};
  qpfFile* in = recordOver(qflOpenMemory(three, sizeof three), 1);
  // Starting from 7 shows that the zero checked below was stored by the failed read, which found 3
  // of the 8 bytes it needed.
  float value = 7;
  EXPECT_EQ(qpfReadDoubleToFloat(in, &value), -1);
  EXPECT_EQ(value, 0.0f);
  EXPECT_EQ(qpgLogState.lastError, 0x2001);
  qpfFreeFile(in);
  EXPECT_EQ(qpfReadFloat(nullptr, &value), -1);
  EXPECT_EQ(qpgLogState.lastError, 0x1001);
  // The log state is global, so it is reset again to keep the changed level and error code out of
  // later tests.
  qpgResetLogState();
}

}  // namespace
