// Read-ahead of a file handle: a ring of chunks filled by a helper thread in
// stream order and handed to the reader in the same order.
#include "pfile/pfreadahead.h"

#include <pthread.h>

#include <cstdint>
#include <system_error>

#include "util/flfile.h"

bool qpfReadAheadWorth(const qflFile* stream) {
  if (stream == nullptr || stream->backing != QflBacking::Stream || stream->writing) return false;
  const std::int64_t left = qflBytesLeft(stream);
  return left >= static_cast<std::int64_t>(kQpfReadAheadBytes);
}

QpfReadAhead::QpfReadAhead(qflFile* stream) : stream_(stream) {
  for (Slot& s : slots_) s.bytes.reset(new unsigned char[kChunkBytes]);
  try {
    helper_ = std::thread([this] { helperLoop(); });
  } catch (const std::system_error&) {
    stopping_ = true;  // no helper: next() reads on the caller's thread
  }
}

QpfReadAhead::~QpfReadAhead() { finish(); }

void QpfReadAhead::filled(Slot& slot, std::size_t got) {
  slot.count = got;
  slot.full = got != 0;
  // note: a short read is the end of a file (or a failure, which ends the
  // input as the direct reads do).
  if (got < kChunkBytes) ended_ = true;
}

void QpfReadAhead::helperLoop() {
  (void)pthread_setname_np(pthread_self(), "kqt-readahead");
  std::unique_lock<std::mutex> guard(lock_);
  while (!ended_) {
    toHelper_.wait(guard, [this] { return stopping_ || !slots_[fillAt_].full; });
    if (stopping_) return;
    Slot& slot = slots_[fillAt_];
    // note: the slot is neither full nor handed out, so the reader leaves it
    // alone while the lock is let go.
    guard.unlock();
    const std::size_t got = qflReadRaw(stream_, slot.bytes.get(), kChunkBytes);
    guard.lock();
    filled(slot, got);
    if (slot.full) fillAt_ = (fillAt_ + 1) % kSlots;
    toReader_.notify_one();
  }
}

std::size_t QpfReadAhead::next(const unsigned char** data) {
  std::unique_lock<std::mutex> guard(lock_);
  if (inUse_ >= 0) {
    slots_[inUse_].full = false;
    inUse_ = -1;
    toHelper_.notify_one();
  }
  Slot& slot = slots_[takeAt_];
  if (!slot.full) {
    if (helper_.joinable() && !stopping_) {
      toReader_.wait(guard, [&] { return slot.full || ended_; });
    } else if (!ended_) {
      // note: the helper is gone and every chunk it read was taken, so
      // the stream stands just after them.
      filled(slot, qflReadRaw(stream_, slot.bytes.get(), kChunkBytes));
    }
    if (!slot.full) return 0;
  }
  inUse_ = takeAt_;
  takeAt_ = (takeAt_ + 1) % kSlots;
  *data = slot.bytes.get();
  return slot.count;
}

void QpfReadAhead::finish() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  toHelper_.notify_one();
  if (helper_.joinable()) helper_.join();
}
