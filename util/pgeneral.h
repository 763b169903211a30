// pgeneral: the one reporting channel of the suite and its process-wide error
// record. Plain lines, the percentage counter, monitor (trace) messages,
// warnings, errors and fatal errors all go to one log stream (standard error
// unless -vl chose another); allocation wrappers end the program when memory
// runs out.
//
// Order of calls: a program sets its name (qgpGetopt does it from argv[0], or
// qpgSetProgramName) and may choose the log stream (qpgSetLogFile); library
// code then reports through the operations below. The usual error path of a
// library function is one call: `return qpgFail(code, "text %s\n", name);`,
// which stores the code, tests the error level and prints only when it is 0
// or more, and gives -1 either way. The raw operations (qpgError, qpgWarning,
// qpgMonitor) test nothing: their callers test the level or monitor bit.
//
// Ownership: the record is static and lives for the process; the program
// name is an owned copy. A log file opened here is never closed explicitly.
// Limits: single-threaded; write errors on the log stream are ignored.
// Fatal ends the process with status 1 through a replaceable exit hook (tests
// install one that does not return normally, e.g. throws).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#if defined(__GNUC__)
#define KQT_PRINTF(fmt, first) __attribute__((format(printf, fmt, first)))
#else
#define KQT_PRINTF(fmt, first)
#endif

// Monitor mask bits (-vm, hexadecimal). Each group tests its own bit.
inline constexpr uint32_t kMonitorOptimise = 0x1;       // optimisation steps and timings, img2nqr steps
inline constexpr uint32_t kMonitorWqkCatalogue = 0x2;   // the wqk catalogue
inline constexpr uint32_t kMonitorOptions = 0x1000;     // every option recognised
inline constexpr uint32_t kMonitorFiles = 0x2000;       // every file name gathered
inline constexpr uint32_t kMonitorImage = 0x10000;      // image library trace
inline constexpr uint32_t kMonitorDumps = 0x20000;      // PALETTE and PICTURE dumps
inline constexpr uint32_t kMonitorBinRead = 0x100000;   // binary reader traces
inline constexpr uint32_t kMonitorBinWrite = 0x200000;  // binary writer traces
inline constexpr uint32_t kMonitorProcess = 0x1000000;  // processing traces

// Error codes of the utility libraries (the other families belong to their
// libraries; listed here where several libraries share them).
inline constexpr int32_t kErrToolFailed = 0x1;
inline constexpr int32_t kErrNullPointer = 0x1001;
inline constexpr int32_t kErrShortRead = 0x2001;
inline constexpr int32_t kErrShortWrite = 0x2002;
inline constexpr int32_t kErrCreatePath = 0x2003;
inline constexpr int32_t kErrNoName = 0x2004;
inline constexpr int32_t kErrBackupFile = 0x2005;
inline constexpr int32_t kErrBackupIsDir = 0x2006;
inline constexpr int32_t kErrRemoveBackup = 0x2007;
inline constexpr int32_t kErrRemoveBackupDir = 0x2008;
inline constexpr int32_t kErrBackupDirCount = 0x2009;
// Option errors are relative to the edition's optionCodeBase (0x3001, or
// 0x1011 in the newest converter build): base + 0 .. base + 3.
inline constexpr int32_t kErrOptStringOffset = 0;    // string argument missing or misplaced
inline constexpr int32_t kErrOptUnknownOffset = 1;   // unrecognised option
inline constexpr int32_t kErrOptKindOffset = 2;      // table entry of an invalid kind
inline constexpr int32_t kErrOptResponseOffset = 3;  // response file cannot be opened
inline constexpr int32_t kErrNotImplemented = 0x8001;
inline constexpr int32_t kErrBadArgument = 0x8004;
inline constexpr int32_t kErrClose = 0x8005;
inline constexpr int32_t kErrFormat = 0x8006;
inline constexpr int32_t kErrWriter = 0x8007;
inline constexpr int32_t kErrWrongState = 0x8008;
inline constexpr int32_t kErrNullName = 0x8009;
inline constexpr int32_t kErrNoMaterial = 0x800a;
inline constexpr int32_t kErrEmptyFile = 0x800b;

// The process-wide reporting record.
struct QpgLogState {
  int32_t pendingLine = 0;    // non-zero while a "%s : [%s] " file line waits to be ended
  int32_t lastError = 0;      // code of the last reported condition
  int32_t errorLevel = 1;     // errors print when >= 0 (-ve)
  int32_t warningLevel = 1;   // warnings print when >= 0; quiet notices when > 2 (-vw)
  uint32_t monitorMask = 0;   // monitor groups (-vm)
  FILE* logStream = nullptr;  // where messages go; nullptr means standard error
  int32_t lastProgress = -1;  // last percentage printed by qpgProgress
  std::string programName;    // the name in every prefix
};
extern QpgLogState qpgLogState;

// The log stream in force (standard error while none was chosen).
FILE* qpgLogStream();

// Ends a pending line, then writes the formatted text to the log stream.
// Gives the character count of the formatted text.
int qpgPrint(const char* format, ...) KQT_PRINTF(1, 2);

// Percentage counter: when the log stream is standard error and done*100/total
// differs from the last value printed, writes "\b\b\b\b%3d%%" to standard
// error and flushes it. total must be > 0 (a total <= 0 prints nothing). The
// product is formed in 64 bits, so large counts do not overflow.
void qpgProgress(int64_t done, int64_t total);

// Prefixed messages: end a pending line, write "%s MONITOR: ", "%s Warning: "
// or "%s Error: " with the program name, then the text. They test no level;
// each gives -1.
int qpgMonitor(const char* format, ...) KQT_PRINTF(1, 2);
int qpgWarning(const char* format, ...) KQT_PRINTF(1, 2);
int qpgError(const char* format, ...) KQT_PRINTF(1, 2);

// Fatal sequence: "\n%s Fatal: " and the text to the log stream, the same to
// standard error when the log stream is another, then the exit hook with
// status 1. For programmer and allocation errors and the fatal usage errors
// of the program entries; bad input is never fatal.
[[noreturn]] void qpgFatal(const char* format, ...) KQT_PRINTF(1, 2);

// Chooses the log stream: "stdout", "stderr", or a file name opened "w+".
// A file that cannot be opened makes the log stream standard error and is
// fatal ("Failed to open log file [%s]\n"). Gives 0.
int qpgSetLogFile(const char* name);

// Sets the program name of the prefixes when a name is given (a copy is kept).
void qpgSetProgramName(const char* name);

// Stores `code` as the last error without a message (a condition reported
// or to be reported otherwise, or 0 to clear it). Every store of the code
// outside the report calls goes through here.
void qpgSetLastError(int32_t code);

// Null-pointer report: stores 0x1001; when the error level is >= 0 reports
// "Null pointer given to %s\n" with functionName; gives -1.
int qpgNullPointer(const char* functionName);

// The usual error path in one call: stores code as the last error; when the
// error level is >= 0 prints the error; gives -1 in every case.
int qpgFail(int32_t code, const char* format, ...) KQT_PRINTF(2, 3);
// The same for a warning (warning level >= 0). Gives -1.
int qpgWarn(int32_t code, const char* format, ...) KQT_PRINTF(2, 3);
// A quiet warning notice (printed only when the warning level is > 2). Gives -1.
int qpgNotice(int32_t code, const char* format, ...) KQT_PRINTF(2, 3);
// A monitor message of group bit, printed only when that bit is set. Gives -1.
int qpgTrace(uint32_t bit, const char* format, ...) KQT_PRINTF(2, 3);

// True when errors, warnings or a monitor group print.
inline bool qpgErrorsOn() {
  return qpgLogState.errorLevel >= 0;
}
inline bool qpgWarningsOn() {
  return qpgLogState.warningLevel >= 0;
}
inline bool qpgMonitorOn(uint32_t bit) {
  return (qpgLogState.monitorMask & bit) != 0;
}

// Allocation that ends the program on failure, naming the caller. The
// wrappers never return null for a non-zero request; qpgRealloc to 0 bytes may
// give null. The messages follow the edition (sizedAllocMessages).
void* qpgMalloc(size_t byteCount, const char* caller);
void* qpgRealloc(void* block, size_t byteCount, const char* caller);
void* qpgCalloc(size_t count, size_t size, const char* caller);
// The failure report of qpgCalloc, for allocators of their own that stand in
// for it (a record pool).
[[noreturn]] void qpgCallocFailure(size_t size, const char* caller);
// A copy of text under the same rule (null gives null).
char* qpgStrdup(const char* text, const char* caller = nullptr);

// Exit hook for the fatal sequence; the default ends the process. A hook that
// returns is followed by std::exit(status).
using QpgExitHook = void (*)(int status);
void qpgSetExitHook(QpgExitHook hook);

// Tests: back to the load-time state (levels, mask, stream, name, exit hook).
void qpgResetLogState();
