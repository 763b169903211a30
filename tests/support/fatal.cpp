// Fatal exit hook that throws.
#include "support/fatal.h"

#include "util/pgeneral.h"

namespace kqttest {

namespace {
void throwFatal(int status) {
  throw FatalExit{status};
}
}  // namespace

void installFatalThrow() {
  qpgSetExitHook(&throwFatal);
}

FatalThrowScope::FatalThrowScope() {
  installFatalThrow();
}

FatalThrowScope::~FatalThrowScope() {
  qpgSetExitHook(nullptr);
}

}  // namespace kqttest
