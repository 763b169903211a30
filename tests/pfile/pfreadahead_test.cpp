// Read-ahead and write-behind of file handles: the bytes and their order
// are those of reading or writing the handle directly (with one helper or
// two that index the chunks), a stop part way loses nothing, a failed write
// stops the writes and is told.
#include "pfile/pfreadahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <thread>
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

// A toy index: every zero byte of the chunk and the byte after it.
void zeroBytes(const void* /*context*/, const unsigned char* bytes, std::size_t count, QpfChunkIndex* out) {
  std::vector<QpfAheadNumeral>& numerals = out->numerals;
  for (std::size_t i = 0; i + 1 < count && numerals.size() < numerals.capacity(); ++i)
    if (bytes[i] == 0)
      numerals.push_back({static_cast<std::uint32_t>(i) << 8, static_cast<float>(bytes[i + 1])});
}

// Everything next() gives; after `stopAfter` chunks the helpers are
// stopped. With the indexer, each chunk's index must be the indexer's over
// that chunk or none (the helpers skip chunks where indexing would hold the
// reader up, as it would here, whose reader only copies), and a chunk read
// on the caller's thread must come with none. `unused` tells the
// read-ahead after each chunk that its index was of no use, and counts the
// chunks that then came without one.
std::string readAll(qflFile* stream, int stopAfter, QpfChunkIndexer indexer = nullptr, int* unused = nullptr) {
  QpfReadAhead ahead(stream, indexer);
  std::string got;
  int indexed = 0;
  const unsigned char* chunk = nullptr;
  bool stopped = false;
  for (int n = 0;; ++n) {
    if (n == stopAfter) {
      ahead.finish();
      stopped = true;
    }
    const QpfChunkIndex* chunkIndex = nullptr;
    const std::size_t count = ahead.next(&chunk, &chunkIndex);
    const std::vector<QpfAheadNumeral>* index = chunkIndex != nullptr ? &chunkIndex->numerals : nullptr;
    if (count == 0) break;
    got.append(reinterpret_cast<const char*>(chunk), count);
    // note: a reader that takes a while over a chunk, as a parser does, so
    // that the helpers index the chunks after the first.
    if (indexer != nullptr && unused == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(3));
    EXPECT_NE(index, nullptr);
    if (indexer == nullptr || index == nullptr) continue;
    QpfChunkIndex wantIndex;
    wantIndex.numerals.reserve(QpfReadAhead::kIndexRoom);
    indexer(nullptr, chunk, count, &wantIndex);
    const std::vector<QpfAheadNumeral>& want = wantIndex.numerals;
    if (unused != nullptr) ahead.indexUsed(false);
    // note: after a stop the chunks read before it keep their indexes.
    if (index->empty() && stopped) continue;
    if (index->empty() && unused != nullptr) {
      ++*unused;
      continue;
    }
    if (index->empty()) continue;
    ++indexed;
    EXPECT_EQ(index->size(), want.size()) << n;
    bool same = index->size() == want.size();
    for (std::size_t i = 0; same && i < want.size(); ++i)
      same = (*index)[i].place == want[i].place && (*index)[i].value == want[i].value;
    EXPECT_TRUE(same) << n;
  }
  // note: the second chunk is taken by a helper before the reader is done
  // with the first, so it is indexed.
  if (indexer != nullptr && unused == nullptr && stopAfter < 0) {
    EXPECT_GE(indexed, 1);
  }
  return got;
}

TEST(ReadAhead, GivesTheStreamsBytesInOrderAndAfterAStop) {
  kqttest::ScratchDir dir;
  const std::string bytes = patternBytes(kQpfReadAheadBytes + 3 * QpfReadAhead::kChunkBytes / 2 + 17);
  dir.write("big", bytes);
  // Stopped never, before the first chunk, part way, at the end; by one
  // helper, and by two that index the chunks and read them in turn.
  for (const QpfChunkIndexer indexer : {static_cast<QpfChunkIndexer>(nullptr), &zeroBytes}) {
    for (const int stopAfter : {-1, 0, 3, 100}) {
      qflFile* stream = qflOpen(dir.at("big").c_str(), "rb", 0);
      ASSERT_NE(stream, nullptr);
      EXPECT_TRUE(qpfReadAheadWorth(stream));
      EXPECT_EQ(readAll(stream, stopAfter, indexer), bytes) << stopAfter << (indexer != nullptr ? " indexed" : "");
      EXPECT_EQ(qflClose(stream), 0);
    }
  }
}

// Indexes the reader has no use for are made for every eighth chunk only;
// the bytes and the indexes made are as ever.
TEST(ReadAhead, UnusedIndexesAreMadeForAFewChunksOnly) {
  kqttest::ScratchDir dir;
  const std::string bytes = patternBytes(32 * QpfReadAhead::kChunkBytes + 5);
  dir.write("big", bytes);
  qflFile* stream = qflOpen(dir.at("big").c_str(), "rb", 0);
  ASSERT_NE(stream, nullptr);
  int unused = 0;
  EXPECT_EQ(readAll(stream, -1, &zeroBytes, &unused), bytes);
  // note: the chunks read before the first word stay indexed, and every
  // eighth after it.
  EXPECT_GE(unused, 20);
  EXPECT_EQ(qflClose(stream), 0);
}

// A file of a whole number of chunks ends on an empty read, which the
// helpers taking turns must pass on as the end once.
TEST(ReadAhead, AWholeNumberOfChunksEndsOnce) {
  kqttest::ScratchDir dir;
  const std::string bytes = patternBytes(6 * QpfReadAhead::kChunkBytes);
  dir.write("whole", bytes);
  qflFile* stream = qflOpen(dir.at("whole").c_str(), "rb", 0);
  ASSERT_NE(stream, nullptr);
  {
    QpfReadAhead ahead(stream, &zeroBytes);
    std::string got;
    const unsigned char* chunk = nullptr;
    while (const std::size_t count = ahead.next(&chunk)) got.append(reinterpret_cast<const char*>(chunk), count);
    EXPECT_EQ(got, bytes);
    EXPECT_EQ(ahead.next(&chunk), 0u);  // and stays ended
  }
  EXPECT_EQ(qflClose(stream), 0);
}

// The toy index published after its first 64 KiB, the rest made only
// once the reader has left the chunk (then cut short) or after 200 ms: a
// reader that takes the chunks early meets every index still being made.
void heldZeroBytes(const void* /*context*/, const unsigned char* bytes, std::size_t count, QpfChunkIndex* out) {
  std::vector<QpfAheadNumeral>& numerals = out->numerals;
  for (std::size_t i = 0; i + 1 < count && numerals.size() < numerals.capacity(); ++i) {
    if (bytes[i] == 0) numerals.push_back({static_cast<std::uint32_t>(i) << 8, static_cast<float>(bytes[i + 1])});
    if (i == 65535) {
      out->ready(numerals.size(), 0, i);
      for (int wait = 0; wait < 200 && !out->left(); ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (out->left()) return;
    }
  }
}

// Chunks taken early come with the part of their index made so far, which
// is the indexer's own (the whole of it once made); a chunk left while its
// index is made stops its helper; and the bytes are the stream's in order
// throughout, with a stop part way too.
TEST(ReadAhead, EarlyChunksComeWithTheIndexMadeSoFar) {
  kqttest::ScratchDir dir;
  const std::string bytes = patternBytes(kQpfReadAheadBytes + 7 * QpfReadAhead::kChunkBytes / 2 + 29);
  dir.write("big", bytes);
  for (const int stopAfter : {-1, 4}) {
    qflFile* stream = qflOpen(dir.at("big").c_str(), "rb", 0);
    ASSERT_NE(stream, nullptr);
    std::string got;
    int partial = 0;
    {
      QpfReadAhead ahead(stream, &heldZeroBytes);
      for (int n = 0;; ++n) {
        if (n == stopAfter) ahead.finish();
        const unsigned char* chunk = nullptr;
        const QpfChunkIndex* index = nullptr;
        const std::size_t count = ahead.nextEarly(&chunk, &index);
        if (count == 0) break;
        got.append(reinterpret_cast<const char*>(chunk), count);
        ASSERT_NE(index, nullptr);
        QpfChunkIndex want;
        want.numerals.reserve(QpfReadAhead::kIndexRoom);
        zeroBytes(nullptr, chunk, count, &want);
        const bool whole = index->whole.load(std::memory_order_acquire);
        const std::size_t ready = index->numeralsReady.load(std::memory_order_acquire);
        if (!whole) ++partial;
        ASSERT_LE(ready, want.numerals.size()) << n;
        if (whole && ready != 0) {
          EXPECT_EQ(ready, want.numerals.size()) << n;
        }
        const QpfAheadNumeral* const entries = index->numerals.data();
        bool same = true;
        for (std::size_t i = 0; same && i < ready; ++i)
          same = entries[i].place == want.numerals[i].place && entries[i].value == want.numerals[i].value;
        EXPECT_TRUE(same) << n;
        // note: the first chunk comes unindexed, and the reader's time over
        // it is what the helpers' indexing must beat.
        if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    EXPECT_EQ(got, bytes) << stopAfter;
    if (stopAfter < 0) {
      EXPECT_GE(partial, 3);
    }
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

// The disk hints made on their own thread, while the writing thread goes on
// writing pieces, out of order too (as the text written ahead leaves a gap it
// fills later): the file holds every byte; a stream that is not a file takes
// no hint; stop() twice, or before any write, is harmless.
TEST(WriteBehind, DiskHintsOnAThreadLeaveTheBytesAsWritten) {
  kqttest::ScratchDir dir;
  const std::string bytes = patternBytes((std::size_t{13} << 20) + 321);
  constexpr std::size_t kGap = 1000;
  constexpr std::size_t kPiece = 700000;
  qflFile* out = qflOpen(dir.at("out").c_str(), "w+", 0);
  ASSERT_NE(out, nullptr);
  qflWriteUnbuffered(out);
  {
    QpfDiskWriteHintBehind hint(out);
    hint.stop();  // before any write: nothing to end
    QpfDiskWriteHintBehind again(out);
    ASSERT_EQ(fseeko(out->stream, kGap, SEEK_SET), 0);
    for (std::size_t at = kGap; at < bytes.size(); at += kPiece) {
      const std::size_t n = std::min(kPiece, bytes.size() - at);
      ASSERT_EQ(qflWriteRaw(out, bytes.data() + at, n), n);
      again.written();
    }
    ASSERT_EQ(fseeko(out->stream, 0, SEEK_SET), 0);
    ASSERT_EQ(qflWriteRaw(out, bytes.data(), kGap), kGap);
    again.written();
    again.stop();
    again.stop();
  }
  EXPECT_EQ(qflClose(out), 0);
  EXPECT_TRUE(kqttest::readFile(dir.at("out")) == bytes);

  std::vector<std::uint8_t> sink;
  qflFile* memory = qflOpenMemoryWrite(&sink, "m");
  {
    QpfDiskWriteHintBehind hint(memory);
    ASSERT_EQ(qflWriteRaw(memory, bytes.data(), bytes.size()), bytes.size());
    hint.written();
  }
  EXPECT_TRUE(std::string(sink.begin(), sink.end()) == bytes);
  (void)qflClose(memory);
}

}  // namespace
