// flfile: the qflFile handle through which every binary file of the suite is
// read and written: a byte source or sink with a copy of its name (used in
// messages), a byte-swap flag and its own byte position. A handle is backed
// by a named file, by standard input or output (opened without a name), by
// any stream (pipes work: nothing here seeks a stream), by a memory span for
// reading, or by a growable byte vector for writing, so readers and writers
// are tested and fuzzed without files.
//
// Order of calls: qflOpen / qflOpenMemory / qflOpenMemoryWrite / qflOpenStream;
// value I/O through flread.h and flwrite.h (or the raw calls below); qflClose.
// qflClose releases the handle; it never closes standard input or output nor
// a stream it was given.
//
// Ownership: the handle owns its name; a memory source must outlive the
// handle; the write vector is the caller's and receives every byte written.
// Limits: single-threaded. Write and step fault injection (qflSetWriteFault,
// qflSetStepFault) is process-wide and meant for tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "util/pgeneral.h"

enum class QflBacking { Stream, MemoryRead, MemoryWrite };

struct qflFile {
  std::string name;  // as given to qflOpen, or "stdin" / "stdout"
  int32_t swap = 0;  // reverse the bytes of every 2-, 4- and 8-byte value
  QflBacking backing = QflBacking::Stream;
  FILE* stream = nullptr;                // the stream, for Stream backing
  bool ownsStream = false;               // closed by qflClose (a named file)
  bool writing = false;                  // opened for writing
  const uint8_t* memData = nullptr;      // MemoryRead source
  size_t memSize = 0;                    // bytes in the source
  std::vector<uint8_t>* sink = nullptr;  // MemoryWrite destination (caller's)
  int64_t position = 0;                  // bytes read or written through this handle (own count)
  int64_t fileSize = -1;                 // size recorded at open when known (regular file or memory), else -1
  bool failed = false;                   // a read hit the end or a write/flush failed
  int writeError = 0;                    // errno of the first failed write or flush (0: none known)
  // Read buffer of the kwl line's handle (edition bufferedReadHandle).
  std::vector<uint8_t> readBuffer;
  size_t bufferPos = 0;
  size_t bufferLen = 0;
};

// Opens name with a stream mode ("rb", "wb", "wb+", "w+", ...). A null name
// binds standard output for a mode containing "w", else standard input. When
// the open of a "w" mode fails and the edition creates paths, the missing
// directories are offered (qflCreatePath with asking) and the open tried
// again. Gives the handle, or null with no report (the caller reports).
[[nodiscard]] qflFile* qflOpen(const char* name, const char* mode, int swap);

// A read handle over size bytes at data (not copied). name is for messages.
[[nodiscard]] qflFile* qflOpenMemory(const void* data, size_t size, const char* name = "memory");
// A write handle appending to *sink (must not be null).
[[nodiscard]] qflFile* qflOpenMemoryWrite(std::vector<uint8_t>* sink, const char* name = "memory");
// A handle over an open stream (a pipe, a tmpfile); not closed by qflClose.
[[nodiscard]] qflFile* qflOpenStream(FILE* stream, bool forWriting, const char* name);

// Closes and releases. Gives the stream close result for a named file (0 on
// success; -1 when a write or the flush failed, with errno set to the
// system's reason), 0 otherwise; -1 and a null-pointer report for a null
// handle.
int qflClose(qflFile* file);

// swap := 1 for any non-zero flag, else 0.
void qflSetSwap(qflFile* file, int flag);

// Raw byte I/O (no swapping, no report). qflReadRaw gives the bytes read
// (fewer at the end); qflWriteRaw gives the bytes written (fewer after a
// failure, including an injected one).
size_t qflReadRaw(qflFile* file, void* data, size_t byteCount);
size_t qflWriteRaw(qflFile* file, const void* data, size_t byteCount);

// One byte, or EOF at the end.
int qflGetc(qflFile* file);

// Formatted text to a write handle (the text writers). Gives the character
// count, or -1 when the write failed (not reported here).
int qflPrintf(qflFile* file, const char* format, ...) KQT_PRINTF(2, 3);

// Flushes a stream handle; 0 or -1.
int qflFlush(qflFile* file);

// Lets a named file's handle, opened for writing and not written yet, hand
// every write to the system as it comes instead of through the stream's own
// buffer: for a writer that gathers large pieces itself (one system call a
// piece, not a small one and a large one). Nothing for other handles.
void qflWriteUnbuffered(qflFile* file);

// Bytes read or written so far (the handle's own count).
int64_t qflTell(const qflFile* file);

// Bytes left to read when the size is known (memory, regular files), else -1.
// Readers check claimed lengths against it before allocating.
int64_t qflBytesLeft(const qflFile* file);

// Skips byteCount bytes by reading them (works on pipes). 0, or -1 at the end.
int qflSkip(qflFile* file, uint64_t byteCount);

// Write fault injection for tests: the failWrite-th write request from now on
// (1 = the next) fails having written nothing, and every one after it until
// reset; failClose likewise makes the failClose-th close of a written handle
// give -1. 0 switches a fault off.
void qflSetWriteFault(int64_t failWrite, int64_t failClose);
void qflResetFaults();
// Write requests and closes counted since the last reset (to size a fault loop).
int64_t qflWriteCount();
int64_t qflCloseCount();

// Step fault injection for tests, one hook for every step of writing and
// replacing a file: the nth occurrence of a step from now on (1 = the next)
// fails with errno set to err, or, with kill set, ends the process at once by
// SIGKILL (for tests that run the step in a child process). Each step has
// its own setting; qflResetFaults clears them all and the counts.
enum class QflStep : int {
  Write,    // a write request through a handle
  Close,    // the close of a written handle
  Fsync,    // flushing a file's bytes to the disk
  Link,     // a hard link made for a backup
  Copy,     // a copy made for a backup (fires after the first chunk is written)
  Rename,   // a rename in a commit
  DirSync,  // flushing a folder's entries to the disk
};
inline constexpr int kQflStepCount = 7;
void qflSetStepFault(QflStep step, int64_t nth, int err, bool kill = false);
// Counts the step and tells whether its fault fires now (errno set); kills
// the process when the fault says so. Used by the file layer itself.
[[nodiscard]] bool qflStepFaultFires(QflStep step);
// Occurrences of a step since the last reset.
int64_t qflStepCount(QflStep step);
