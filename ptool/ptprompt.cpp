// The processing library's prompt hook; see ptprompt.h.
#include "ptool/ptprompt.h"

#include "util/platform.h"

namespace {

QptPromptHook hook = {nullptr, nullptr};

}  // namespace

void qptSetPromptHook(QptPromptHook installed) { hook = installed; }

std::FILE* qptPromptStream() { return hook.stream != nullptr ? hook.stream() : stdout; }

int qptPromptReadChar() { return hook.readChar != nullptr ? hook.readChar() : qsysReadChar(); }
