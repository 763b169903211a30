// pfwritebehind: a writer's buffers handed to a file handle on a helper
// thread, so that the system takes in one buffer (and, for a file, starts
// putting it on the disk) while the writer fills the next. QpfDiskWriteHint,
// the disk part alone, serves a writer that writes on its own thread.
//
// Order of calls: make a QpfWriteBehind on an open stream; fill buffer()
// (bufferBytes long), hand(n) it and fill the buffer hand() gives back, again
// and again; finish() once at the end (the destructor calls it too); or call
// a QpfDiskWriteHint's written() after each write of one's own. The bytes
// reach the stream in the order they were handed, in pieces of the sizes
// handed. The helper starts with the first hand() of a stream that is a
// file or a pipe (a memory sink is written on the caller's thread), so a
// small output, handed once at finish, is written as it was before.
//
// Ownership: the object owns its buffers and its helper; the stream stays
// the caller's, and only the helper writes it until finish(). Limits: after a
// failed write nothing more is written (as a writer that stops at its first
// failure); finish() tells of it. Without a thread (none could be made) every
// buffer is written on the caller's thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>

struct qflFile;

// After each write to a file, asks the system to start putting the bytes
// written so far on the disk, so that the flush of a commit has less left to
// wait for; a hint only (the commit's flush still makes the file durable).
// Nothing for a pipe, a terminal or memory. One writer's own.
class QpfDiskWriteHint {
 public:
  explicit QpfDiskWriteHint(qflFile* stream) : stream_(stream) {}
  void written();  // after a successful write to the stream

 private:
  qflFile* stream_;
  int descriptor_ = -2;     // -2: not looked at yet; -1: not a file
  long long hinted_ = 0;    // bytes of the file asked for so far
};

// QpfDiskWriteHint's requests made on a thread of its own, a few MiB at a
// time, so that the thread that writes only copies bytes (asking the system
// to start a write costs about as much as the copy). stop(), or the
// destructor, ends the thread: call it before the stream closes. The bytes
// of the last few MiB are left to the commit's flush.
class QpfDiskWriteHintBehind {
 public:
  explicit QpfDiskWriteHintBehind(qflFile* stream);
  ~QpfDiskWriteHintBehind() { stop(); }
  QpfDiskWriteHintBehind(const QpfDiskWriteHintBehind&) = delete;
  QpfDiskWriteHintBehind& operator=(const QpfDiskWriteHintBehind&) = delete;
  void written();  // after a successful write to the stream
  void stop();

 private:
  static constexpr long long kStepBytes = 4LL << 20;
  void helperLoop();

  int descriptor_ = -1;  // -1: not a file
  long long reached_ = 0;  // bytes of the file written (the writer's)
  long long asked_ = 0;    // bytes handed to the thread (under lock_)
  bool stopping_ = false;
  bool tried_ = false;
  std::mutex lock_;
  std::condition_variable wake_;
  std::thread helper_;
};

class QpfWriteBehind {
 public:
  explicit QpfWriteBehind(qflFile* stream, std::size_t bufferBytes);
  ~QpfWriteBehind();
  QpfWriteBehind(const QpfWriteBehind&) = delete;
  QpfWriteBehind& operator=(const QpfWriteBehind&) = delete;

  // The buffer to fill now (bufferBytes long).
  char* buffer() { return slots_[current_].bytes.get(); }

  // Has the first `byteCount` bytes of the current buffer written after
  // those handed before; gives the buffer to fill next.
  char* hand(std::size_t byteCount);

  // Hands `byteCount` bytes of the current buffer as the last piece and waits
  // until every piece is written; true when all were.
  bool finish(std::size_t byteCount = 0);

  // Waits until every piece handed is written, then sets the stream's
  // position at `offset` bytes from its start (a file's only): the next
  // piece goes there. False when a write failed or the stream could not be
  // set there.
  bool seekAfterWrites(long long offset);

  // Whether a write has failed so far (a piece still queued may fail later;
  // finish() tells of every one). The stream's error state may be read once
  // this gave true.
  bool failed();

 private:
  static constexpr int kSlots = 3;
  struct Slot {
    std::unique_ptr<char[]> bytes;
    std::size_t queued = 0;  // bytes waiting to be written; 0: free
  };

  void helperLoop();
  bool write(const char* bytes, std::size_t byteCount);  // the lock not held

  qflFile* stream_;
  std::size_t bufferBytes_;
  Slot slots_[kSlots];
  int current_ = 0;  // the slot the caller fills
  int writeAt_ = 0;  // the helper's next slot
  bool failed_ = false;
  bool stopping_ = false;
  bool tried_ = false;  // a helper was asked for
  QpfDiskWriteHint hint_;
  std::mutex lock_;
  std::condition_variable toHelper_;  // a slot was handed, or stop
  std::condition_variable toWriter_;  // a slot was written
  std::thread helper_;
};
