// The reporting channel: prefixed messages, progress, fatal sequence, log
// stream choice and the allocation wrappers. Assumes one thread.
#include "util/pgeneral.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "util/edition.h"

// Turns message calls into prefixed text on one stream, steered by this shared record. The reports
// that take a code store it first, then test their level, and only then print through prefixed,
// which closes a half-written line. Fatal errors and failed allocations go through fatalV and
// endProcess instead and do not return.
QpgLogState qpgLogState;

namespace {

// Kept outside the record, so qpgResetLogState has to clear it separately.
QpgExitHook exitHook = nullptr;

// Runs before ordinary output so that a message does not continue a half-written file line; fatalV
// does without it because its text starts with a newline.
void endPendingLine() {
  if (qpgLogState.pendingLine != 0) {
    std::fputc('\n', qpgLogStream());
    qpgLogState.pendingLine = 0;
  }
}

// note: the newest converter build names "<unknown program>" until a name is set.
const char* programName() {
  if (qpgLogState.programName.empty() && kqt::qEdition().converter == kqt::ConverterBuild::Newest)
    return "<unknown program>";
  return qpgLogState.programName.c_str();
}

// The prefix is itself a format with one %s, filled with the program name.
int prefixed(const char* prefix, const char* format, va_list args) {
  endPendingLine();
  FILE* out = qpgLogStream();
  std::fprintf(out, prefix, programName());
  std::vfprintf(out, format, args);
  return -1;
}

[[noreturn]] void endProcess(int status) {
  if (exitHook != nullptr) exitHook(status);
  std::exit(status);
}

[[noreturn]] void fatalV(const char* format, va_list args) {
  FILE* out = qpgLogStream();
  va_list copy;
  // The first vfprintf uses up args, so the second printing to standard error needs a copy taken
  // beforehand.
  va_copy(copy, args);
  std::fprintf(out, "\n%s Fatal: ", programName());
  std::vfprintf(out, format, args);
  if (out != stderr) {
    std::fprintf(stderr, "\n%s Fatal: ", programName());
    std::vfprintf(stderr, format, copy);
  }
  va_end(copy);
  // Both streams are flushed before the hook runs, as a hook may leave by an exception or end the
  // process itself.
  std::fflush(out);
  std::fflush(stderr);
  endProcess(1);
}

[[noreturn]] void fatalText(const char* format, ...) KQT_PRINTF(1, 2);
void fatalText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  fatalV(format, args);
}

const char* callerName(const char* caller) {
  return caller != nullptr ? caller : "Undefined location";
}

[[noreturn]] void allocFailure(const char* plain, const char* sized, size_t byteCount, const char* caller) {
  // The two texts take different arguments: the sized one a count and then the caller, the plain
  // one the caller alone.
  if (kqt::qEdition().sizedAllocMessages) {
    // note: the message prints a 32-bit count; larger requests print clamped.
    int shown = byteCount > 0x7fffffffu ? 0x7fffffff : static_cast<int>(byteCount);
    fatalText(sized, shown, callerName(caller));
  }
  fatalText(plain, callerName(caller));
}

}  // namespace

// The body of every prefixed message operation: print with the prefix.
#define KQT_PREFIXED(prefix)        \
  do {                              \
    va_list args;                   \
    va_start(args, format);         \
    prefixed(prefix, format, args); \
    va_end(args);                   \
  } while (0)

FILE* qpgLogStream() {
  return qpgLogState.logStream != nullptr ? qpgLogState.logStream : stderr;
}

int qpgPrint(const char* format, ...) {
  endPendingLine();
  va_list args;
  va_start(args, format);
  int count = std::vfprintf(qpgLogStream(), format, args);
  va_end(args);
  return count;
}

void qpgProgress(int64_t done, int64_t total) {
  if (qpgLogStream() != stderr || total <= 0) return;
  // note: 64-bit product, so a count of millions of items times 100 cannot wrap.
  const bool wide = done > INT64_MAX / 100 || done < INT64_MIN / 100;
  // Normally multiplies first to keep the fraction: 2 of 3 gives 200 / 3 = 66. For counts beyond
  // INT64_MAX / 100 it divides first, which cannot overflow but yields only multiples of 100.
  int64_t percent = wide ? done / total * 100 : done * 100 / total;
  int32_t value =
      percent > INT32_MAX ? INT32_MAX : (percent < INT32_MIN ? INT32_MIN : static_cast<int32_t>(percent));
  // With a total of 1000, counts 10 to 19 all give 1 and print once.
  if (value == qpgLogState.lastProgress) return;
  // The four backspaces step over the three-character number and percent sign printed before.
  std::fprintf(stderr, "\b\b\b\b%3d%%", value);
  std::fflush(stderr);
  qpgLogState.lastProgress = value;
}

int qpgMonitor(const char* format, ...) {
  KQT_PREFIXED("%s MONITOR: ");
  return -1;
}

int qpgWarning(const char* format, ...) {
  KQT_PREFIXED("%s Warning: ");
  return -1;
}

int qpgError(const char* format, ...) {
  KQT_PREFIXED("%s Error: ");
  return -1;
}

void qpgFatal(const char* format, ...) {
  va_list args;
  va_start(args, format);
  fatalV(format, args);
}

int qpgSetLogFile(const char* name) {
  if (name == nullptr) return qpgNullPointer("qpgSetLogFile");
  if (std::strcmp(name, "stdout") == 0) {
    qpgLogState.logStream = stdout;
  } else if (std::strcmp(name, "stderr") == 0) {
    qpgLogState.logStream = stderr;
  } else {
    // Opening with "w+" empties an existing file of that name.
    FILE* file = std::fopen(name, "w+");
    if (file == nullptr) {
      // Set before the fatal call so that the message has a stream to go to and, that being
      // standard error, fatalV prints it just once.
      qpgLogState.logStream = stderr;
      qpgFatal("Failed to open log file [%s]\n", name);
    }
    qpgLogState.logStream = file;
  }
  return 0;
}

void qpgSetProgramName(const char* name) {
  if (name != nullptr) qpgLogState.programName = name;
}

void qpgSetLastError(int32_t code) { qpgLogState.lastError = code; }

int qpgNullPointer(const char* functionName) {
  // Stored before the level test, so callers can read the code even when errors are silenced.
  qpgLogState.lastError = kErrNullPointer;
  if (qpgLogState.errorLevel >= 0) qpgError("Null pointer given to %s\n", callerName(functionName));
  return -1;
}

int qpgFail(int32_t code, const char* format, ...) {
  qpgLogState.lastError = code;
  if (qpgLogState.errorLevel < 0) return -1;
  KQT_PREFIXED("%s Error: ");
  return -1;
}

int qpgWarn(int32_t code, const char* format, ...) {
  qpgLogState.lastError = code;
  if (qpgLogState.warningLevel < 0) return -1;
  KQT_PREFIXED("%s Warning: ");
  return -1;
}

int qpgNotice(int32_t code, const char* format, ...) {
  qpgLogState.lastError = code;
  // Needs a level of 3 or more, so notices stay quiet at the default of 1, though their code is
  // still stored.
  if (qpgLogState.warningLevel <= 2) return -1;
  KQT_PREFIXED("%s Warning: ");
  return -1;
}

int qpgTrace(uint32_t bit, const char* format, ...) {
  // Unlike the coded reports, a trace leaves lastError alone.
  if ((qpgLogState.monitorMask & bit) == 0) return -1;
  KQT_PREFIXED("%s MONITOR: ");
  return -1;
}

void* qpgMalloc(size_t byteCount, const char* caller) {
  // malloc may give null for zero bytes, which would look like a failure here; asking for one byte
  // keeps null meaning out of memory.
  void* block = std::malloc(byteCount == 0 ? 1 : byteCount);
  if (block == nullptr)
    allocFailure("Malloc failure in %s\n", "Malloc failure allocating %d bytes in %s - Enough memory?\n",
                 byteCount, caller);
  return block;
}

void* qpgRealloc(void* block, size_t byteCount, const char* caller) {
  // Shrinking to nothing frees the block and gives null without a fatal report; the old pointer
  // must not be used afterwards.
  if (byteCount == 0) {
    std::free(block);
    return nullptr;
  }
  void* grown = std::realloc(block, byteCount);
  if (grown == nullptr)
    allocFailure("Realloc failure in %s\n", "Realloc failure allocating %d bytes in %s - Enough memory?\n",
                 byteCount, caller);
  return grown;
}

void* qpgCalloc(size_t count, size_t size, const char* caller) {
  // A zero count or size is raised to 1 for the same reason as in qpgMalloc.
  void* block = std::calloc(count == 0 ? 1 : count, size == 0 ? 1 : size);
  if (block == nullptr)
    allocFailure("Calloc failure in %s\n", "Calloc failure allocating %d bytes in %s - Enough memory?\n",
                 size, caller);
  return block;
}

void qpgCallocFailure(size_t size, const char* caller) {
  allocFailure("Calloc failure in %s\n", "Calloc failure allocating %d bytes in %s - Enough memory?\n", size, caller);
}

char* qpgStrdup(const char* text, const char* caller) {
  if (text == nullptr) return nullptr;
  size_t length = std::strlen(text);
  // Calls malloc directly because the edition with sized messages has its own strdup text; the
  // caller releases the copy with free.
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (copy == nullptr) {
    if (kqt::qEdition().sizedAllocMessages) fatalText("strdup failure - Enough memory?\n");
    fatalText("Malloc failure in %s\n", callerName(caller));
  }
  std::memcpy(copy, text, length + 1);
  return copy;
}

void qpgSetExitHook(QpgExitHook hook) {
  exitHook = hook;
}

void qpgResetLogState() {
  // Only forgets a log file that was opened, without closing it. lastProgress returns to -1, so
  // the next counter prints even at 0 percent.
  qpgLogState = QpgLogState{};
  exitHook = nullptr;
}
