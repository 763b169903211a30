// pfreadahead: a large file read ahead of its reader on a helper thread, a
// chunk at a time, so that the system copies the next bytes while the reader
// works on the ones before (the text readers spend about a fifth of their
// time in the system's read otherwise).
//
// Order of calls: qpfReadAheadWorth(stream) to decide; make a QpfReadAhead
// on the stream; next() for chunk after chunk until it gives 0; finish()
// before the stream is closed or read by anyone else (the destructor calls
// it too). After finish() the chunks already read are still handed out, and
// the rest is read on the caller's thread, so the bytes and their order are
// those of reading the stream directly.
//
// A reader may also have the helper index each chunk it reads (an
// indexer and its context given at the start): the helper runs it on the
// chunk's bytes, and next() hands the entries with the chunk; a chunk read
// on the caller's thread comes with none. nextEarly() hands the chunk as
// soon as it is read instead, its index filling while the reader works
// (the indexer publishes its entries as it goes: QpfChunkIndex::ready), so
// the reader never waits for an index. The indexer must not throw, and
// gets vectors of fixed room (kIndexRoom numerals, kGroupRoom groups) that
// it must not grow; it may read its context on the helpers' threads, so
// the context must not change while the read-ahead runs.
//
// Ownership: the object owns its chunks (a few MiB, their indexes a few
// more) and its helper; the stream stays the caller's, and only the helper
// reads it until finish(). A chunk handed out by next() or nextEarly()
// stays valid until the next call of either or the object's end, its index
// too. Limits: one
// reader; a failed read ends the input, as the end of the stream does;
// without a thread (none could be made) every chunk is read on the caller's
// thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct qflFile;

// An entry of a chunk's index: a numeral the chunk holds, where it starts
// (the offset, below 2^24), its length (below 256), and its value
// (pfile/pfparser.cpp makes them).
struct QpfAheadNumeral {
  std::uint32_t place;  // offset << 8 | length
  float value;
};
// An entry of a chunk's index of braced groups of numerals: where the "{"
// is (the offset), the group's numerals (the next `count` entries of the
// numeral index), and the white space after its "}" up to the next byte
// that is not white space (pfile/pfparser.cpp makes them).
struct QpfAheadGroup {
  std::uint32_t place;  // offset of the "{"
  std::uint8_t close;   // bytes from the "{" to just after the "}"
  std::uint8_t count;   // numerals in the group
  std::uint8_t gap;     // bytes of the white space after the "}"
  std::uint8_t lines;   // line feeds inside the group (low four bits) and after it (high four)
  int linesInside() const { return lines & 15; }
  int linesAfter() const { return lines >> 4; }
};

// What the indexer makes of a chunk.
// note: an indexer publishes the entries it has made as it goes (ready()),
// so that a reader handed the chunk early (QpfReadAhead::nextEarly) takes
// those while the rest is made; past them the reader converts for itself.
// An entry is final once published, and the vectors never grow past their
// room, so their storage stays where it is.
// The counts lie on a cache line of their own (the vectors' ends change
// with every entry).
struct alignas(64) QpfChunkIndex {
  std::vector<QpfAheadNumeral> numerals;
  std::vector<QpfAheadGroup> groups;
  alignas(64) std::atomic<std::size_t> numeralsReady{0};  // numerals[0, n) are final
  std::atomic<std::size_t> groupsReady{0};    // groups[0, n) are final, their gaps too
  std::atomic<std::size_t> bytesReady{0};     // the chunk's bytes the published entries cover
  std::atomic<bool> whole{false};             // every entry is made and published
  std::atomic<bool> passed{false};            // the reader has left the chunk: the rest is of no use
  // Where the reader stands, told when it has gone past bytesReady: the
  // entries up to it are of no use either.
  mutable std::atomic<std::size_t> readerAt{0};
  void clear() {
    numerals.clear();
    groups.clear();
    numeralsReady.store(0, std::memory_order_relaxed);
    groupsReady.store(0, std::memory_order_relaxed);
    bytesReady.store(0, std::memory_order_relaxed);
    readerAt.store(0, std::memory_order_relaxed);
    whole.store(false, std::memory_order_relaxed);
    passed.store(false, std::memory_order_relaxed);
  }
  bool empty() const { return numerals.empty(); }
  // Publishes the first `numeralCount` numerals and `groupCount` groups,
  // every entry of the chunk's first `byteCount` bytes (on the indexer's
  // thread).
  void ready(std::size_t numeralCount, std::size_t groupCount, std::size_t byteCount) {
    bytesReady.store(byteCount, std::memory_order_relaxed);
    numeralsReady.store(numeralCount, std::memory_order_release);
    groupsReady.store(groupCount, std::memory_order_release);
  }
  // Publishes every entry: the index is whole.
  void seal() {
    ready(numerals.size(), groups.size(), bytesReady.load(std::memory_order_relaxed));
    whole.store(true, std::memory_order_release);
  }
  // Whether the reader has left the chunk (the indexer may stop).
  bool left() const { return passed.load(std::memory_order_relaxed); }
  // Where the reader stands, when it is past the bytes covered (else 0).
  std::size_t readerPast() const { return readerAt.load(std::memory_order_relaxed); }
};
using QpfChunkIndexer = void (*)(const void* context, const unsigned char* bytes, std::size_t count,
                                 QpfChunkIndex* out);

// Whether reading ahead pays for `stream`: a file of known size with at
// least kQpfReadAheadBytes still to read.
bool qpfReadAheadWorth(const qflFile* stream);
inline constexpr std::size_t kQpfReadAheadBytes = std::size_t{4} << 20;

class QpfReadAhead {
 public:
  static constexpr std::size_t kChunkBytes = std::size_t{1} << 20;
  static_assert(kChunkBytes < (std::size_t{1} << 24), "an index entry keeps a chunk offset in 24 bits");

  // note: about one entry in six bytes, as many as the vertex lines of a
  // model of short numerals hold; a chunk with more has the rest left out
  // of its index. Pages of the room that are not written take no memory.
  static constexpr std::size_t kIndexRoom = kChunkBytes / 6;
  // note: a group takes at least four bytes ("{0}" and one after it) as
  // written; text of groups packed closer has the rest left out.
  static constexpr std::size_t kGroupRoom = kChunkBytes / 4;
  static_assert(sizeof(QpfAheadGroup) == 8, "a group entry is eight bytes");

  explicit QpfReadAhead(qflFile* stream, QpfChunkIndexer indexer = nullptr, const void* context = nullptr);
  ~QpfReadAhead();
  QpfReadAhead(const QpfReadAhead&) = delete;
  QpfReadAhead& operator=(const QpfReadAhead&) = delete;

  // The next chunk of the stream at *data; gives its byte count, 0 at the
  // end of the input. The chunk given before is given back.
  // The chunk's index, when asked for, at *index (none without an indexer
  // or for a chunk read on the caller's thread: an empty one).
  std::size_t next(const unsigned char** data, const QpfChunkIndex** index = nullptr);

  // The same, without waiting for the chunk's index: the chunk is handed
  // once its bytes are read, and its index (when one is made) fills while
  // the reader works on it; only its published entries may be read (see
  // QpfChunkIndex), and whole tells when it is done. Leaving the chunk (the
  // next call) tells its helper that the rest of the index is of no use.
  std::size_t nextEarly(const unsigned char** data, const QpfChunkIndex** index);

  // Tells whether the index of a chunk handed out was of use to the reader
  // (most of its entries taken). While the indexes are not, the helpers
  // index only every eighth chunk (to see whether they are again), so that
  // text of other numbers (a pmesh's connection lists) is read ahead as
  // fast as without an indexer.
  void indexUsed(bool used);

  // Stops the helpers, waiting for the chunks they are reading.
  void finish();

 private:
  // note: with an indexer two helpers read and index chunks in turn (the
  // reads in stream order, the indexing side by side): indexing a chunk
  // takes several times its read. Six slots were no faster than four.
  static constexpr int kSlots = 4;
  static constexpr int kMostHelpers = 2;
  // note: a slot is full once its bytes are read; its helper may still be
  // making its index (busy), and a slot the reader leaves while busy waits
  // for the helper before it is free again.
  enum class State : unsigned char { free, filling, full, inUse, leaving };
  struct Slot {
    std::unique_ptr<unsigned char[]> bytes;
    std::size_t count = 0;
    State state = State::free;
    bool busy = false;     // its helper is making its index
    bool indexed = false;  // the index was made (it may be empty)
    QpfChunkIndex index;   // kIndexRoom and kGroupRoom reserved when there is an indexer
  };

  std::size_t take(const unsigned char** data, const QpfChunkIndex** index, bool early);
  void helperLoop();
  void readInto(Slot& slot);  // on the caller's thread, under the lock

  qflFile* stream_;
  QpfChunkIndexer indexer_;
  const void* context_;
  Slot slots_[kSlots];
  int fillAt_ = 0;   // the next slot a helper takes
  int takeAt_ = 0;   // the reader's next slot
  int inUse_ = -1;   // the slot last handed out
  std::uint64_t picked_ = 0;    // slots taken by the helpers so far
  std::uint64_t readTurn_ = 0;  // the taken slot whose read comes next
  bool ended_ = false;     // the stream gave its last byte
  bool stopping_ = false;  // finish() was called
  bool indexIdle_ = false; // the last index the reader told of was not used
  bool early_ = false;     // the reader takes chunks early (nextEarly)
  int helperCount_ = 0;
  // The time the last index took to make, and the time the reader last
  // took over a chunk without one (0: not seen yet).
  std::int64_t indexNanos_ = 0;
  std::int64_t readerNanos_ = 0;
  std::chrono::steady_clock::time_point handedAt_;
  std::mutex lock_;
  std::condition_variable toHelper_;  // a slot was given back, or stop
  std::condition_variable toReader_;  // a slot was filled, or the end
  std::condition_variable turn_;      // a read was done
  std::thread helpers_[kMostHelpers];
};
