// The older build's statuses and texts of the image library.
#include "image/nqrolder.h"

#include <cstdarg>
#include <cstdio>

#include "image/nqrmsg.h"
#include "util/edition.h"

bool NQRolderTexts() { return kqt::qEdition().imageOlderTexts; }

int NQRolderFail(int32_t code, const char* format, ...) {
  qpgLogState.lastError = code;
  if (qpgLogState.errorLevel < 0) return -1;
  std::FILE* stream = qpgLogStream();
  va_list args;
  va_start(args, format);
  std::vfprintf(stream, format, args);
  va_end(args);
  std::fflush(stream);
  return -1;
}

int NQRnullRecord(const char* function) {
  if (!NQRolderTexts()) {
    qpgNullPointer(function);
  } else {
    NQRolderFail(kErrNullPointer, "%s Error on %s! NULL pointer given\n", qpgLogState.programName.c_str(), function);
  }
  return kqt::qEdition().imageNullStatus;
}

int NQRunknownFormat(const char* text) {
  if (NQRolderTexts()) {
    NQRolderFail(kNqrErrBadData, "%s", text);
  } else {
    qpgFail(kNqrErrBadData, "%s", text);
  }
  return kqt::qEdition().imageUnknownFormatStatus;
}
