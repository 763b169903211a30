// Read-ahead of a file handle: a ring of chunks filled by helper threads in
// stream order and handed to the reader in the same order.
#include "pfile/pfreadahead.h"

#include <pthread.h>

#include <chrono>
#include <cstdint>
#include <new>
#include <system_error>

#include "util/flfile.h"

bool qpfReadAheadWorth(const qflFile* stream) {
  if (stream == nullptr || stream->backing != QflBacking::Stream || stream->writing) return false;
  const std::int64_t left = qflBytesLeft(stream);
  return left >= static_cast<std::int64_t>(kQpfReadAheadBytes);
}

QpfReadAhead::QpfReadAhead(qflFile* stream, QpfChunkIndexer indexer, const void* context)
    : stream_(stream), indexer_(indexer), context_(context) {
  for (Slot& s : slots_) s.bytes.reset(new unsigned char[kChunkBytes]);
  try {
    // note: the room is made here, so that the helpers never allocate; no
    // room leaves the chunks unindexed.
    if (indexer_ != nullptr)
      for (Slot& s : slots_) {
        s.index.numerals.reserve(kIndexRoom);
        s.index.groups.reserve(kGroupRoom);
      }
  } catch (const std::bad_alloc&) {
    indexer_ = nullptr;
    for (Slot& s : slots_) {
      s.index.numerals = {};
      s.index.groups = {};
    }
  }
  const int helpers = indexer_ != nullptr ? kMostHelpers : 1;
  try {
    for (int i = 0; i < helpers; ++i) {
      helpers_[i] = std::thread([this] { helperLoop(); });
      ++helperCount_;
    }
  } catch (const std::system_error&) {
    // fewer helpers; with none next() reads on the caller's thread
  }
  if (!helpers_[0].joinable()) stopping_ = true;
}

QpfReadAhead::~QpfReadAhead() { finish(); }

// note: a short read is the end of a file (or a failure, which ends the
// input as the direct reads do).
void QpfReadAhead::readInto(Slot& slot) {
  slot.index.clear();
  slot.index.seal();
  slot.indexed = false;
  slot.count = qflReadRaw(stream_, slot.bytes.get(), kChunkBytes);
  slot.state = slot.count != 0 ? State::full : State::free;
  if (slot.count < kChunkBytes) ended_ = true;
}

void QpfReadAhead::helperLoop() {
  (void)pthread_setname_np(pthread_self(), "kqt-readahead");
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    toHelper_.wait(guard, [this] { return stopping_ || ended_ || slots_[fillAt_].state == State::free; });
    if (stopping_ || ended_) return;
    Slot& slot = slots_[fillAt_];
    slot.state = State::filling;
    fillAt_ = (fillAt_ + 1) % kSlots;
    // note: the reads go in the order the slots were taken, so the chunks
    // follow the stream; a slot taken is read even when a stop comes
    // meanwhile (the slots after it may hold later bytes already).
    const std::uint64_t ticket = picked_++;
    // note: a chunk is indexed while the indexes serve the reader and the
    // helpers index faster than the reader goes through chunks without
    // them; else only every eighth chunk, to see whether that changed. The
    // first chunk goes to the reader unindexed, at once, and its time is
    // the first measure.
    // A reader that takes chunks early never waits for an index, so an
    // index made only in part still saves it work.
    const bool keepsUp = early_ || readerNanos_ == 0 || indexNanos_ <= readerNanos_ * helperCount_;
    const bool indexing =
        indexer_ != nullptr && ticket != 0 && ((!indexIdle_ && keepsUp) || ticket % 8 == 0);
    turn_.wait(guard, [&] { return readTurn_ == ticket; });
    std::size_t got = 0;
    if (!ended_) {
      // note: a filling slot is its helper's alone; the reader waits for it.
      guard.unlock();
      got = qflReadRaw(stream_, slot.bytes.get(), kChunkBytes);
      guard.lock();
      if (got < kChunkBytes) ended_ = true;
    }
    ++readTurn_;
    turn_.notify_all();
    // note: the bytes go to the reader at once; a reader that takes chunks
    // early (nextEarly) reads the index as it is made.
    const bool indexes = indexing && got != 0;
    slot.index.clear();
    if (!indexes) slot.index.seal();
    slot.indexed = indexes;
    slot.busy = indexes;
    slot.count = got;
    slot.state = got != 0 ? State::full : State::free;
    toReader_.notify_one();
    if (ended_) toHelper_.notify_all();
    if (!indexes) continue;
    guard.unlock();
    const auto start = std::chrono::steady_clock::now();
    indexer_(context_, slot.bytes.get(), got, &slot.index);
    const std::int64_t nanos =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    slot.index.seal();
    guard.lock();
    // note: an index cut short by the reader tells nothing of the time.
    if (!slot.index.left()) indexNanos_ = nanos;
    slot.busy = false;
    if (slot.state == State::leaving) {
      slot.state = State::free;
      toHelper_.notify_all();
    }
    toReader_.notify_one();
  }
}

std::size_t QpfReadAhead::next(const unsigned char** data, const QpfChunkIndex** index) {
  return take(data, index, false);
}

std::size_t QpfReadAhead::nextEarly(const unsigned char** data, const QpfChunkIndex** index) {
  return take(data, index, true);
}

std::size_t QpfReadAhead::take(const unsigned char** data, const QpfChunkIndex** index, bool early) {
  const auto now = std::chrono::steady_clock::now();
  std::unique_lock<std::mutex> guard(lock_);
  early_ = early;
  // note: the time the reader took over a chunk read without an index is
  // what an index must beat.
  if (inUse_ >= 0 && !slots_[inUse_].indexed)
    readerNanos_ = std::chrono::duration_cast<std::chrono::nanoseconds>(now - handedAt_).count();
  if (inUse_ >= 0) {
    Slot& left = slots_[inUse_];
    if (left.busy) {
      // note: its helper stops indexing and frees it.
      left.index.passed.store(true, std::memory_order_relaxed);
      left.state = State::leaving;
    } else {
      left.state = State::free;
      toHelper_.notify_all();
    }
    inUse_ = -1;
  }
  Slot& slot = slots_[takeAt_];
  const auto handable = [&] { return slot.state == State::full && (early || !slot.busy); };
  if (!handable()) {
    if (!stopping_) {
      toReader_.wait(guard, [&] { return handable() || (slot.state == State::free && ended_); });
    } else if (!ended_ && slot.state == State::free) {
      // note: the helpers are gone and every chunk they read was taken, so
      // the stream stands just after them.
      readInto(slot);
    }
    if (!handable()) return 0;
  }
  slot.state = State::inUse;
  handedAt_ = std::chrono::steady_clock::now();
  inUse_ = takeAt_;
  takeAt_ = (takeAt_ + 1) % kSlots;
  *data = slot.bytes.get();
  if (index != nullptr) *index = &slot.index;
  return slot.count;
}

void QpfReadAhead::indexUsed(bool used) {
  std::lock_guard<std::mutex> guard(lock_);
  indexIdle_ = !used;
}

void QpfReadAhead::finish() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  toHelper_.notify_all();
  for (std::thread& helper : helpers_)
    if (helper.joinable()) helper.join();
}
