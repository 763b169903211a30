// Read-ahead and write-behind of file handles: the bytes and their order
// are those of reading or writing the handle directly, a stop part way
// loses nothing, a failed write stops the writes and is told.
#include "pfile/pfreadahead.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pfile/pfwritebehind.h"
#include "tests/support/scratch.h"
#include "util/flfile.h"

namespace {

// Bytes that differ from chunk to chunk, so that a lost, repeated or
// reordered chunk shows; not a whole number of chunks.
std::string patternBytes(std::size_t byteCount) {
  std::string bytes(byteCount, '\0');
  std::mt19937 random(5);
  for (char& b : bytes) b = static_cast<char>(random());
  return bytes;
}

// Everything next() gives; after `stopAfter` chunks the helper is stopped.
std::string readAll(qflFile* stream, int stopAfter) {
  QpfReadAhead ahead(stream);
  std::string got;
  const unsigned char* chunk = nullptr;
  for (int n = 0;; ++n) {
    if (n == stopAfter) ahead.finish();
    const std::size_t count = ahead.next(&chunk);
    if (count == 0) break;
    got.append(reinterpret_cast<const char*>(chunk), count);
  }
  return got;
}

TEST(ReadAhead, GivesTheStreamsBytesInOrderAndAfterAStop) {
  kqttest::ScratchDir dir;
  const std::string bytes = patternBytes(kQpfReadAheadBytes + 3 * QpfReadAhead::kChunkBytes / 2 + 17);
  dir.write("big", bytes);
  // Stopped never, before the first chunk, part way, at the end.
  for (const int stopAfter : {-1, 0, 3, 100}) {
    qflFile* stream = qflOpen(dir.at("big").c_str(), "rb", 0);
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(qpfReadAheadWorth(stream));
    EXPECT_EQ(readAll(stream, stopAfter), bytes) << stopAfter;
    EXPECT_EQ(qflClose(stream), 0);
  }
}

TEST(ReadAhead, IsNotWorthItForSmallFilesOrMemory) {
  kqttest::ScratchDir dir;
  const std::string bytes = patternBytes(kQpfReadAheadBytes - 1);
  dir.write("small", bytes);
  qflFile* small = qflOpen(dir.at("small").c_str(), "rb", 0);
  qflFile* memory = qflOpenMemory(bytes.data(), bytes.size(), "m");
  EXPECT_FALSE(qpfReadAheadWorth(small));
  EXPECT_FALSE(qpfReadAheadWorth(memory));
  EXPECT_FALSE(qpfReadAheadWorth(nullptr));
  // Still right when made anyway (the empty and the short end).
  EXPECT_EQ(readAll(small, -1), bytes);
  EXPECT_EQ(readAll(small, -1), "");
  (void)qflClose(small);
  (void)qflClose(memory);
}

// Pieces of every size up to a whole buffer, written through the helper.
TEST(WriteBehind, WritesThePiecesInOrder) {
  kqttest::ScratchDir dir;
  constexpr std::size_t kBuffer = 1 << 16;
  const std::string bytes = patternBytes(40 * kBuffer + 123);
  qflFile* out = qflOpen(dir.at("out").c_str(), "wb", 0);
  ASSERT_NE(out, nullptr);
  {
    QpfWriteBehind behind(out, kBuffer);
    std::mt19937 random(9);
    std::size_t at = 0;
    char* buffer = behind.buffer();
    while (bytes.size() - at > kBuffer) {
      const std::size_t n = random() % (kBuffer + 1);  // 0 too: nothing handed
      std::memcpy(buffer, bytes.data() + at, n);
      at += n;
      buffer = behind.hand(n);
    }
    std::memcpy(buffer, bytes.data() + at, bytes.size() - at);
    EXPECT_TRUE(behind.finish(bytes.size() - at));
    EXPECT_TRUE(behind.finish());  // once is enough; again changes nothing
  }
  EXPECT_EQ(qflClose(out), 0);
  EXPECT_EQ(kqttest::readFile(dir.at("out")), bytes);

  // A small output handed once at the end is one write on the caller's thread.
  std::vector<std::uint8_t> sink;
  qflFile* memory = qflOpenMemoryWrite(&sink, "m");
  {
    QpfWriteBehind behind(memory, kBuffer);
    std::memcpy(behind.buffer(), "abc", 3);
    EXPECT_TRUE(behind.finish(3));
  }
  EXPECT_EQ(std::string(sink.begin(), sink.end()), "abc");
  (void)qflClose(memory);
}

TEST(WriteBehind, StopsAtTheFirstFailedWriteAndTellsOfIt) {
  kqttest::ScratchDir dir;
  constexpr std::size_t kBuffer = 4096;
  for (const std::int64_t failing : {1, 2, 5}) {
    qflFile* out = qflOpen(dir.at("out").c_str(), "wb", 0);
    ASSERT_NE(out, nullptr);
    qflResetFaults();
    qflSetWriteFault(failing, 0);
    bool written = true;
    {
      QpfWriteBehind behind(out, kBuffer);
      for (int piece = 0; piece < 8; ++piece) {
        std::memset(behind.buffer(), 'a' + piece, kBuffer);
        (void)behind.hand(kBuffer);
      }
      written = behind.finish();
    }
    // note: counted before the reset; the writes after the failed one were
    // never asked for.
    const std::int64_t requests = qflWriteCount();
    qflResetFaults();
    (void)qflClose(out);
    EXPECT_FALSE(written) << failing;
    EXPECT_EQ(requests, failing) << failing;
    std::string want;
    for (int piece = 0; piece + 1 < failing; ++piece) want.append(kBuffer, static_cast<char>('a' + piece));
    EXPECT_EQ(kqttest::readFile(dir.at("out")), want) << failing;
  }
}

}  // namespace
