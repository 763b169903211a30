// The qflFile handle over named files, standard streams, given streams and
// memory; its own byte position; write fault injection for tests.
#include "util/flfile.h"

#include <sys/stat.h>

#include <csignal>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <new>

#include "util/edition.h"
#include "util/flname.h"

namespace {

// Implements one byte-level handle over streams, a memory span or a growing vector, chosen by the
// handle's backing when it is opened. Formatted text, single bytes and stream skips all pass
// through qflReadRaw and qflWriteRaw, which advance the handle's own position and mark it failed
// on a short transfer. A failed mark stays, and the first write error's reason is kept, so a
// writer may check only at qflClose, which returns both. Process-wide fault counters are consulted
// at each raw write on a handle and each close of a written one, so tests can make a chosen one
// fail.
constexpr size_t kReadBufferBytes = 8192;  // the kwl line's own read buffer

// note: the fault counters are atomic, as writes may come from helper
// threads (a write-behind, the text made ahead) at the same time.
std::atomic<int64_t> writeFaultAt{0};  // 0 off; counts down to the failing write
// Set once the counted write fault has fired; from then on every write request fails until the
// fault is set anew or reset.
std::atomic<bool> writeFaultActive{false};
std::atomic<int64_t> closeFaultAt{0};
std::atomic<int64_t> writeRequests{0};
std::atomic<int64_t> closeRequests{0};

// The setting and the count of one step. The table below is indexed by the value of QflStep, so
// kQflStepCount must match the number of its enumerators.
struct StepFault {
  std::atomic<int64_t> at{0};  // 0 off; counts down to the failing occurrence
  int err = 0;
  bool kill = false;
  std::atomic<int64_t> count{0};
};
StepFault stepFaults[kQflStepCount];

// Counts `left` down unless it is 0 (off); true for the count that takes it
// to 0.
bool countDown(std::atomic<int64_t>& left) {
  int64_t at = left.load(std::memory_order_relaxed);
  // A failed exchange reloads the current value into at, so two threads can never both take the
  // same count. Starting from 2, one caller sees 2 and gets false, the next sees 1 and gets true,
  // and later ones see 0 and leave it alone.
  while (at != 0 && !left.compare_exchange_weak(at, at - 1, std::memory_order_relaxed)) {
  }
  return at == 1;
}

// Asks the step hook first, then the older write counter. A request stopped by the step hook
// returns before writeRequests is raised, so it is missing from qflWriteCount.
bool writeFaultFires() {
  if (qflStepFaultFires(QflStep::Write)) return true;
  writeRequests.fetch_add(1, std::memory_order_relaxed);
  if (writeFaultActive.load(std::memory_order_relaxed)) {
    errno = ENOSPC;
    return true;
  }
  if (countDown(writeFaultAt)) {
    writeFaultActive.store(true, std::memory_order_relaxed);  // a full disk stays full
    errno = ENOSPC;
    return true;
  }
  return false;
}

bool closeFaultFires() {
  if (qflStepFaultFires(QflStep::Close)) return true;
  closeRequests.fetch_add(1, std::memory_order_relaxed);
  if (!countDown(closeFaultAt)) return false;
  errno = EIO;
  return true;
}

// Gives null when memory runs out, for the handle or for its name, so no exception leaves here and
// the callers test only for null.
qflFile* newHandle(const char* name) {
  auto* file = new (std::nothrow) qflFile;
  if (file == nullptr) return nullptr;
  try {
    file->name = name != nullptr ? name : "";
  } catch (...) {
    delete file;
    return nullptr;
  }
  return file;
}

// Gives -1 for a pipe, a device or a failed fstat, which qflBytesLeft passes on as size unknown.
int64_t regularFileSize(FILE* stream) {
  struct stat st;
  if (::fstat(::fileno(stream), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool isStandardStream(FILE* stream) {
  return stream == stdin || stream == stdout || stream == stderr;
}

// Serves small reads from the handle's buffer, if it has one. With 100 bytes left in the buffer
// and 9000 asked for, the 100 are copied first; the remaining 8900 are no less than the 8192 of
// the buffer and are read straight into the caller's memory.
size_t readStream(qflFile* file, unsigned char* out, size_t byteCount) {
  if (file->readBuffer.empty()) return std::fread(out, 1, byteCount, file->stream);
  size_t done = 0;
  while (done < byteCount) {
    if (file->bufferPos == file->bufferLen) {
      if (byteCount - done >= file->readBuffer.size()) {
        size_t got = std::fread(out + done, 1, byteCount - done, file->stream);
        done += got;
        // fread gives fewer bytes than asked only at the end or on an error, so there is nothing
        // to gain from another round.
        break;
      }
      file->bufferLen = std::fread(file->readBuffer.data(), 1, file->readBuffer.size(), file->stream);
      file->bufferPos = 0;
      if (file->bufferLen == 0) break;
    }
    size_t take = std::min(byteCount - done, file->bufferLen - file->bufferPos);
    std::memcpy(out + done, file->readBuffer.data() + file->bufferPos, take);
    file->bufferPos += take;
    done += take;
  }
  return done;
}

}  // namespace

qflFile* qflOpen(const char* name, const char* mode, int swap) {
  if (mode == nullptr) return nullptr;
  bool forWriting = std::strchr(mode, 'w') != nullptr || std::strchr(mode, 'a') != nullptr;
  qflFile* file = nullptr;
  if (name == nullptr) {
    file = newHandle(forWriting ? "stdout" : "stdin");
    if (file == nullptr) return nullptr;
    file->stream = forWriting ? stdout : stdin;
    file->ownsStream = false;
  } else {
    file = newHandle(name);
    if (file == nullptr) return nullptr;
    file->stream = std::fopen(name, mode);
    // Only a "w" mode tries to create the path; a failed open for reading or appending gives null
    // at once.
    if (file->stream == nullptr && std::strchr(mode, 'w') != nullptr && kqt::qEdition().createsMissingPaths) {
      if (qflCreatePath(name, 1) > 0) file->stream = std::fopen(name, mode);
    }
    if (file->stream == nullptr) {
      delete file;
      return nullptr;
    }
    file->ownsStream = true;
  }
  file->writing = forWriting;
  file->swap = swap != 0 ? 1 : 0;
  if (!forWriting) {
    // Taken once, here; a file that grows later keeps the size it had at open.
    file->fileSize = regularFileSize(file->stream);
    if (kqt::qEdition().bufferedReadHandle) file->readBuffer.resize(kReadBufferBytes);
  }
  return file;
}

qflFile* qflOpenMemory(const void* data, size_t size, const char* name) {
  qflFile* file = newHandle(name);
  if (file == nullptr) return nullptr;
  file->backing = QflBacking::MemoryRead;
  file->memData = static_cast<const uint8_t*>(data);
  // Null data counts as an empty source whatever size says, so the first read meets the end
  // instead of the null pointer.
  file->memSize = data != nullptr ? size : 0;
  file->fileSize = static_cast<int64_t>(file->memSize);
  return file;
}

qflFile* qflOpenMemoryWrite(std::vector<uint8_t>* sink, const char* name) {
  if (sink == nullptr) return nullptr;
  qflFile* file = newHandle(name);
  if (file == nullptr) return nullptr;
  file->backing = QflBacking::MemoryWrite;
  file->sink = sink;
  file->writing = true;
  return file;
}

qflFile* qflOpenStream(FILE* stream, bool forWriting, const char* name) {
  if (stream == nullptr) return nullptr;
  qflFile* file = newHandle(name);
  if (file == nullptr) return nullptr;
  file->stream = stream;
  file->ownsStream = false;
  file->writing = forWriting;
  if (!forWriting) file->fileSize = regularFileSize(stream);
  return file;
}

// Goes through every stage even after a failure, so the stream is closed and the handle freed in
// all cases, and the handle must not be used again whatever the result. A read handle that hit its
// end still closes with 0, as failed is looked at only for writing.
int qflClose(qflFile* file) {
  if (file == nullptr) return qpgNullPointer("qflClose");
  int result = 0;
  int reason = file->writeError;  // the first failure's reason is the one given back
  // Must run directly after the failing call, while errno still holds that call's reason. A reason
  // already known is kept.
  auto fail = [&]() {
    result = -1;
    if (reason == 0) reason = errno != 0 ? errno : EIO;
  };
  if (file->writing) {
    if (file->failed) fail();
    if (closeFaultFires()) fail();
    // Cleared so that a flush failing without setting errno is given EIO and not a stale value.
    errno = 0;
    if (file->backing == QflBacking::Stream && std::fflush(file->stream) != 0) fail();
  }
  if (file->backing == QflBacking::Stream && file->ownsStream && !isStandardStream(file->stream)) {
    errno = 0;
    if (std::fclose(file->stream) != 0) fail();
  }
  delete file;
  // Set last, because freeing the handle may change errno.
  if (result != 0) errno = reason;
  return result;
}

void qflSetSwap(qflFile* file, int flag) {
  if (file == nullptr) return;
  file->swap = flag != 0 ? 1 : 0;
}

size_t qflReadRaw(qflFile* file, void* data, size_t byteCount) {
  if (file == nullptr || byteCount == 0) return 0;
  size_t got = 0;
  if (file->backing == QflBacking::MemoryRead) {
    // Position never passes memSize in a memory source, so this subtraction cannot wrap.
    size_t left = file->memSize - static_cast<size_t>(file->position);
    got = byteCount < left ? byteCount : left;
    if (got > 0) std::memcpy(data, file->memData + file->position, got);
  } else if (file->backing == QflBacking::Stream) {
    got = readStream(file, static_cast<unsigned char*>(data), byteCount);
  }
  // Counts bytes handed to the caller, not those fetched ahead into the read buffer, so qflTell
  // and qflBytesLeft stay exact with buffering.
  file->position += static_cast<int64_t>(got);
  if (got < byteCount) file->failed = true;
  return got;
}

size_t qflWriteRaw(qflFile* file, const void* data, size_t byteCount) {
  if (file == nullptr) return 0;
  // Asked before the test for zero bytes, so an empty write also counts as a request and can be
  // the one that fails.
  if (writeFaultFires()) {
    file->failed = true;
    if (file->writeError == 0) file->writeError = errno;
    return 0;
  }
  if (byteCount == 0) return 0;
  size_t put = 0;
  if (file->backing == QflBacking::MemoryWrite) {
    try {
      const auto* bytes = static_cast<const uint8_t*>(data);
      file->sink->insert(file->sink->end(), bytes, bytes + byteCount);
      put = byteCount;
    } catch (...) {
      put = 0;
    }
  } else if (file->backing == QflBacking::Stream) {
    errno = 0;
    put = std::fwrite(data, 1, byteCount, file->stream);
  }
  file->position += static_cast<int64_t>(put);
  if (put < byteCount) {
    file->failed = true;
    if (file->writeError == 0) file->writeError = errno != 0 ? errno : EIO;
  }
  return put;
}

int qflGetc(qflFile* file) {
  unsigned char byte = 0;
  return qflReadRaw(file, &byte, 1) == 1 ? byte : EOF;
}

int qflPrintf(qflFile* file, const char* format, ...) {
  if (file == nullptr) return -1;
  va_list args;
  va_start(args, format);
  va_list copy;
  // The first vsnprintf uses up args, so a second pass over a long text needs this copy.
  va_copy(copy, args);
  char small[512];
  int length = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (length < 0) {
    va_end(copy);
    return -1;
  }
  std::string text;
  const char* bytes = small;
  // A length of 511 fits with its terminator; 512 does not and is formatted again into a string of
  // 513 bytes. The terminator itself is never written.
  if (static_cast<size_t>(length) >= sizeof small) {
    text.resize(static_cast<size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, copy);
    bytes = text.data();
  }
  va_end(copy);
  return qflWriteRaw(file, bytes, static_cast<size_t>(length)) == static_cast<size_t>(length) ? length : -1;
}

int qflFlush(qflFile* file) {
  if (file == nullptr) return -1;
  errno = 0;
  if (file->backing == QflBacking::Stream && file->writing && std::fflush(file->stream) != 0) {
    file->failed = true;
    if (file->writeError == 0) file->writeError = errno != 0 ? errno : EIO;
    return -1;
  }
  // An earlier failed write makes this -1 even when the flush itself went well.
  return file->failed && file->writing ? -1 : 0;
}

void qflWriteUnbuffered(qflFile* file) {
  if (file == nullptr || file->backing != QflBacking::Stream || !file->writing || !file->ownsStream) return;
  // note: a stream's buffering may change only before its first write.
  if (file->position != 0 || isStandardStream(file->stream)) return;
  (void)std::setvbuf(file->stream, nullptr, _IONBF, 0);
}

int64_t qflTell(const qflFile* file) {
  return file != nullptr ? file->position : 0;
}

int64_t qflBytesLeft(const qflFile* file) {
  if (file == nullptr || file->fileSize < 0) return -1;
  // A file that grew after the open can be read past its recorded size; with size 100 and position
  // 120 this gives 0, not -20.
  return file->fileSize > file->position ? file->fileSize - file->position : 0;
}

// A stream is read in pieces: 10000 bytes go as 4096, 4096 and 1808. A skip past the end leaves
// the position at the end and the handle failed.
int qflSkip(qflFile* file, uint64_t byteCount) {
  unsigned char scratch[4096];
  while (byteCount > 0) {
    size_t chunk = byteCount < sizeof scratch ? static_cast<size_t>(byteCount) : sizeof scratch;
    if (file != nullptr && file->backing == QflBacking::MemoryRead) {
      // Memory needs no copy: advance within the span.
      size_t left = file->memSize - static_cast<size_t>(file->position);
      if (byteCount > left) {
        file->position = static_cast<int64_t>(file->memSize);
        file->failed = true;
        return -1;
      }
      file->position += static_cast<int64_t>(byteCount);
      return 0;
    }
    if (qflReadRaw(file, scratch, chunk) != chunk) return -1;
    byteCount -= chunk;
  }
  return 0;
}

// With failWrite 3, two requests pass and the third and all later ones fail. Both faults are set
// by each call, so a 0 for one switches that one off.
void qflSetWriteFault(int64_t failWrite, int64_t failClose) {
  writeFaultAt = failWrite < 0 ? 0 : failWrite;
  writeFaultActive = false;
  closeFaultAt = failClose < 0 ? 0 : failClose;
}

void qflSetStepFault(QflStep step, int64_t nth, int err, bool kill) {
  StepFault& fault = stepFaults[static_cast<int>(step)];
  fault.at = nth < 0 ? 0 : nth;
  fault.err = err;
  fault.kill = kill;
}

// Fires once for each setting, since the counter then rests at 0; later occurrences pass. The
// count is raised before the kill or failure, so it includes the occurrence that fires.
bool qflStepFaultFires(QflStep step) {
  StepFault& fault = stepFaults[static_cast<int>(step)];
  fault.count.fetch_add(1, std::memory_order_relaxed);
  if (!countDown(fault.at)) return false;
  if (fault.kill) std::raise(SIGKILL);
  errno = fault.err;
  return true;
}

int64_t qflStepCount(QflStep step) {
  return stepFaults[static_cast<int>(step)].count;
}

void qflResetFaults() {
  for (StepFault& fault : stepFaults) {
    fault.at = 0;
    fault.err = 0;
    fault.kill = false;
    fault.count = 0;
  }
  writeFaultAt = 0;
  writeFaultActive = false;
  closeFaultAt = 0;
  writeRequests = 0;
  closeRequests = 0;
}

int64_t qflWriteCount() {
  return writeRequests;
}
int64_t qflCloseCount() {
  return closeRequests;
}
