// The run's last model goes with the process (see tldrop.h).
#include "tools/tldrop.h"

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

bool leftToTheProcess() { return lastInput && !kFreeLastModel; }

}  // namespace

void qtlMarkLastInput(bool last) { lastInput = last; }

QtlDropAtExit::~QtlDropAtExit() {
  if (leftToTheProcess()) (void)file.release();
}

void qtlFreeUnlessLast(qpfFile* file) {
  if (!leftToTheProcess()) qpfFreeFile(file);
}
