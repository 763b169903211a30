// The older build's statuses and texts of the image library.
#include "image/nqrolder.h"

#include <cstdarg>
#include <cstdio>

#include "image/nqrmsg.h"
#include "util/edition.h"

bool NQRolderTexts() { return kqt::qEdition().imageOlderTexts; }

const char* NQRprogram() { return qpgLogState.programName.c_str(); }

namespace {

void printOlder(const char* format, va_list args) KQT_PRINTF(1, 0);
void printOlder(const char* format, va_list args) {
  std::FILE* stream = qpgLogStream();
  std::vfprintf(stream, format, args);
  // Flushed at once, so the text is out before a crash or a later write to another stream.
  std::fflush(stream);
}

}  // namespace

void NQRolderTrace(uint32_t bit, const char* format, ...) {
  if (!qpgMonitorOn(bit)) return;
  va_list args;
  va_start(args, format);
  printOlder(format, args);
  va_end(args);
}

int NQRolderFail(int32_t code, const char* format, ...) {
  // Stored before the level test, so a muted report still leaves its code behind.
  qpgSetLastError(code);
  if (qpgLogState.errorLevel < 0) return -1;
  va_list args;
  va_start(args, format);
  printOlder(format, args);
  va_end(args);
  return -1;
}

int NQRnullRecord(const char* function) {
  if (!NQRolderTexts()) {
    qpgNullPointer(function);
  } else {
    NQRolderFail(kErrNullPointer, "%s Error on %s! NULL pointer given\n", qpgLogState.programName.c_str(), function);
  }
  // The status comes from the edition; the -1 that NQRolderFail gives is dropped.
  return kqt::qEdition().imageNullStatus;
}

int NQRunknownFormat(const char* text) {
  if (NQRolderTexts()) {
    // Passing the text through "%s" keeps a percent sign in it from being read as a conversion.
    NQRolderFail(kNqrErrBadData, "%s", text);
  } else {
    qpgFail(kNqrErrBadData, "%s", text);
  }
  return kqt::qEdition().imageUnknownFormatStatus;
}
