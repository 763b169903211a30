// The processing library's prompt hook: where a question is printed and how
// its answer is read.
//
// The library asks the user only between steps of a long operation (the
// reduction's pause). It never talks to the console itself: the tools
// install their prompt stream and console reader once (qptSetPromptHook),
// before the first operation; until then questions go to standard output and
// answers come from qsysReadChar. The hook is process-wide; the functions it
// holds stay the installer's. readChar gives EOF at the end of input, which
// every caller takes as its "no" or "continue", so a question never loops.
#pragma once

#include <cstdio>

struct QptPromptHook {
  std::FILE* (*stream)();  // where questions go (null: standard output)
  int (*readChar)();       // one character of the answer; EOF at the end of input (null: qsysReadChar)
};

// Installs the hook (tools install qtlPromptStream and qsysReadChar).
void qptSetPromptHook(QptPromptHook hook);
// The stream questions go to: the hook's, by default standard output.
[[nodiscard]] std::FILE* qptPromptStream();
// One character of an answer: the hook's reader, by default qsysReadChar().
[[nodiscard]] int qptPromptReadChar();
