// Write-behind of a file handle: a ring of buffers the caller fills and a
// helper writes, in the order handed.
#include "pfile/pfwritebehind.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <exception>

#include "util/flfile.h"

namespace {

// The descriptor of a stream that is a regular file; -1 for any other.
int fileDescriptor(qflFile* stream) {
  FILE* const file = stream != nullptr && stream->backing == QflBacking::Stream ? stream->stream : nullptr;
  struct stat info {};
  return file != nullptr && fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode) ? fileno(file) : -1;
}

}  // namespace

// note: the other buffers are made with the helper, so that a small output
// costs one buffer, as a plain buffered writer's.
QpfWriteBehind::QpfWriteBehind(qflFile* stream, std::size_t bufferBytes)
    : stream_(stream), bufferBytes_(bufferBytes), hint_(stream) {
  slots_[0].bytes.reset(new char[bufferBytes]);
}

QpfWriteBehind::~QpfWriteBehind() { (void)finish(); }

void QpfDiskWriteHint::written() {
  if (descriptor_ == -2) descriptor_ = fileDescriptor(stream_);
  if (descriptor_ < 0) return;
  // note: the offset of the descriptor is what the system holds (bytes still
  // in the stream's own buffer come with a later write or the close).
  const off_t at = lseek(descriptor_, 0, SEEK_CUR);
  if (at > hinted_) {
    (void)sync_file_range(descriptor_, hinted_, at - hinted_, SYNC_FILE_RANGE_WRITE);
    hinted_ = at;
  }
}

QpfDiskWriteHintBehind::QpfDiskWriteHintBehind(qflFile* stream) : descriptor_(fileDescriptor(stream)) {}

void QpfDiskWriteHintBehind::written() {
  if (descriptor_ < 0) return;
  const off_t at = lseek(descriptor_, 0, SEEK_CUR);
  if (at < reached_ + kStepBytes) return;
  reached_ = at;
  if (!tried_) {
    tried_ = true;
    try {
      helper_ = std::thread([this] { helperLoop(); });
    } catch (const std::exception&) {
      // no thread: the commit's flush has it all to write
    }
  }
  if (!helper_.joinable()) return;
  {
    std::lock_guard<std::mutex> guard(lock_);
    asked_ = at;
  }
  wake_.notify_one();
}

void QpfDiskWriteHintBehind::stop() {
  if (!helper_.joinable()) return;
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  wake_.notify_one();
  helper_.join();
}

void QpfDiskWriteHintBehind::helperLoop() {
  long long hinted = 0;
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    wake_.wait(guard, [&] { return stopping_ || asked_ > hinted; });
    if (stopping_) return;
    const long long to = asked_;
    guard.unlock();
    (void)sync_file_range(descriptor_, hinted, to - hinted, SYNC_FILE_RANGE_WRITE);
    hinted = to;
    guard.lock();
  }
}

bool QpfWriteBehind::write(const char* bytes, std::size_t byteCount) {
  if (qflWriteRaw(stream_, bytes, byteCount) != byteCount) return false;
  hint_.written();
  return true;
}

void QpfWriteBehind::helperLoop() {
  (void)pthread_setname_np(pthread_self(), "kqt-writebehind");
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    toHelper_.wait(guard, [this] { return stopping_ || slots_[writeAt_].queued != 0; });
    Slot& slot = slots_[writeAt_];
    if (slot.queued == 0) return;  // stopping, and every piece is written
    const std::size_t byteCount = slot.queued;
    const bool skip = failed_;
    // note: a queued slot is the helper's alone until it is marked free.
    guard.unlock();
    const bool written = skip || write(slot.bytes.get(), byteCount);
    guard.lock();
    if (!written) failed_ = true;
    slot.queued = 0;
    writeAt_ = (writeAt_ + 1) % kSlots;
    toWriter_.notify_one();
  }
}

char* QpfWriteBehind::hand(std::size_t byteCount) {
  if (!tried_) {
    tried_ = true;
    if (stream_ != nullptr && stream_->backing == QflBacking::Stream && stream_->stream != nullptr) {
      try {
        for (Slot& s : slots_)
          if (s.bytes == nullptr) s.bytes.reset(new char[bufferBytes_]);
        helper_ = std::thread([this] { helperLoop(); });
      } catch (const std::exception&) {
        // no helper (no thread or no room for the buffers): every piece is
        // written here, from the first buffer
      }
    }
  }
  if (!helper_.joinable()) {
    if (byteCount != 0 && !failed_ && !write(buffer(), byteCount)) failed_ = true;
    return buffer();
  }
  if (byteCount == 0) return buffer();
  std::unique_lock<std::mutex> guard(lock_);
  slots_[current_].queued = byteCount;
  toHelper_.notify_one();
  const int next = (current_ + 1) % kSlots;
  toWriter_.wait(guard, [&] { return slots_[next].queued == 0; });
  current_ = next;
  return buffer();
}

bool QpfWriteBehind::finish(std::size_t byteCount) {
  if (!helper_.joinable()) {
    if (!stopping_ && byteCount != 0 && !failed_ && !write(buffer(), byteCount)) failed_ = true;
    stopping_ = true;
    return !failed_;
  }
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (byteCount != 0) slots_[current_].queued = byteCount;
    stopping_ = true;
  }
  toHelper_.notify_one();
  helper_.join();
  return !failed_;
}

bool QpfWriteBehind::seekAfterWrites(long long offset) {
  std::unique_lock<std::mutex> guard(lock_, std::defer_lock);
  if (helper_.joinable()) {
    guard.lock();
    toWriter_.wait(guard, [this] {
      for (const Slot& s : slots_)
        if (s.queued != 0) return false;
      return true;
    });
  }
  if (failed_) return false;
  FILE* const file = stream_ != nullptr && stream_->backing == QflBacking::Stream ? stream_->stream : nullptr;
  if (file == nullptr || std::fflush(file) != 0 || fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) {
    failed_ = true;
    return false;
  }
  return true;
}

bool QpfWriteBehind::failed() {
  if (!helper_.joinable()) return failed_;
  std::lock_guard<std::mutex> guard(lock_);
  return failed_;
}
