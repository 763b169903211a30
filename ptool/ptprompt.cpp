// The processing library's prompt hook.
#include "ptool/ptprompt.h"

#include "util/platform.h"

namespace {
QptPromptHook hookInForce{nullptr, nullptr};
}  // namespace

// Replaces both fields together, so a field left null goes back to its default even if an earlier
// hook had set it.
void qptSetPromptHook(QptPromptHook hook) { hookInForce = hook; }

std::FILE* qptPromptStream() {
  if (hookInForce.stream != nullptr) return hookInForce.stream();
  return stdout;
}

int qptPromptReadChar() {
  if (hookInForce.readChar != nullptr) return hookInForce.readChar();
  return qsysReadChar();
}
