// The run's last model goes with the process (see tldrop.h).
#include "tools/tldrop.h"

#include "util/qu.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kFreeLastModel = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kFreeLastModel = true;
#else
constexpr bool kFreeLastModel = false;
#endif
#else
constexpr bool kFreeLastModel = false;
#endif

bool lastInput = false;  // the file being processed is the run's last

bool lastWrite = false;  // the output being written is the last model's last use

bool leftToTheProcess() { return lastInput && !kFreeLastModel; }

}  // namespace

void qtlMarkLastInput(bool last) { lastInput = last; }

void qtlMarkLastWrite(bool last) { lastWrite = last && leftToTheProcess(); }

void qtlOutputWritten() {
  if (!lastWrite) return;
  lastWrite = false;
  // note: records live in the near range's spans; after this write none is
  // read again (the earlier inputs were freed before it).
  (void)quLeaveNearRange();
}

QtlDropAtExit::~QtlDropAtExit() {
  if (leftToTheProcess()) (void)file.release();
}

void qtlFreeUnlessLast(qpfFile* file) {
  if (!leftToTheProcess()) qpfFreeFile(file);
}
