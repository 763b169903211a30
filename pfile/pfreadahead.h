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
// Ownership: the object owns its chunks (a few MiB) and its helper; the
// stream stays the caller's, and only the helper reads it until finish().
// A chunk handed out by next() stays valid until the next call of next() or
// the object's end. Limits: one reader; a failed read ends the input, as
// the end of the stream does; without a thread (none could be made) every
// chunk is read on the caller's thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>

struct qflFile;

// Whether reading ahead pays for `stream`: a file of known size with at
// least kQpfReadAheadBytes still to read.
bool qpfReadAheadWorth(const qflFile* stream);
inline constexpr std::size_t kQpfReadAheadBytes = std::size_t{4} << 20;

class QpfReadAhead {
 public:
  static constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

  explicit QpfReadAhead(qflFile* stream);
  ~QpfReadAhead();
  QpfReadAhead(const QpfReadAhead&) = delete;
  QpfReadAhead& operator=(const QpfReadAhead&) = delete;

  // The next chunk of the stream at *data; gives its byte count, 0 at the
  // end of the input. The chunk given before is given back.
  std::size_t next(const unsigned char** data);

  // Stops the helper, waiting for the chunk it is reading.
  void finish();

 private:
  static constexpr int kSlots = 4;
  struct Slot {
    std::unique_ptr<unsigned char[]> bytes;
    std::size_t count = 0;
    bool full = false;  // read, not yet given back
  };

  void helperLoop();
  void filled(Slot& slot, std::size_t got);  // under the lock

  qflFile* stream_;
  Slot slots_[kSlots];
  int fillAt_ = 0;   // the helper's next slot
  int takeAt_ = 0;   // the reader's next slot
  int inUse_ = -1;   // the slot last handed out
  bool ended_ = false;     // the stream gave its last byte
  bool stopping_ = false;  // finish() was called
  std::mutex lock_;
  std::condition_variable toHelper_;  // a slot was given back, or stop
  std::condition_variable toReader_;  // a slot was filled, or the end
  std::thread helper_;
};
