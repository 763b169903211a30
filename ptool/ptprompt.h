// The processing library's prompt hook: where its interactive questions are
// printed and how their one-character answers are read.
//
// The library itself knows no tool settings; a tool runtime installs its own
// prompt stream (which moves aside while a model goes to standard output) and
// its console reader once, before the first question. Without a hook the
// questions go to standard output and the answers come from qsysReadChar.
//
// Ownership: the hook holds plain function pointers; nothing is allocated.
// Limits: process-wide, single-threaded.
#pragma once

#include <cstdio>

struct QptPromptHook {
  std::FILE* (*stream)();  // where questions are printed (null: standard output)
  int (*readChar)();       // one answer character; EOF at end of input (null: qsysReadChar)
};

// Installs the hook (a field left null keeps the default for that field).
void qptSetPromptHook(QptPromptHook hook);
// The stream questions are printed on: the hook's, else standard output.
[[nodiscard]] std::FILE* qptPromptStream();
// One answer character through the hook, else qsysReadChar().
[[nodiscard]] int qptPromptReadChar();
