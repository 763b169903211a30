// ptverbos: the terminal callbacks through which the processing library
// reports and asks: a message, a status line, a progress percentage, a quit
// prompt and a flip prompt. The console set erases the status line with
// backspaces and prompts on standard output; the front-end set (-_X) marks
// progress lines and prompts with the byte 0x01 and a letter so that a
// controlling program reading the log through a pipe can recognise them.
//
// Order of calls: qptInstallTermCallbacks once, after the input files are
// known (the converter's input check); then any of the slots of qptTerm.
//
// Ownership: no memory is kept; texts are formatted into growing strings.
//
// Limits: the quit prompts answer only while the prompt bit (2) of
// qptVerboseFlags is set; end of input answers "no" (0).
#pragma once

#include <cstdint>

#include "util/pgeneral.h"

struct qptTermCallbacks {
  void (*message)(const char* format, ...) KQT_PRINTF(1, 2);
  void (*status)(const char* format, ...) KQT_PRINTF(1, 2);
  void (*progress)(std::int64_t done, std::int64_t total);
  int (*quit)(const char* text);
  int (*flip)(std::int32_t unflipped, std::int32_t flipped);
};

// The installed set (the console set until qptInstallTermCallbacks).
extern qptTermCallbacks qptTerm;
// The processing library's verbose flags; bit 2 enables the quit prompts.
extern std::uint32_t qptVerboseFlags;
inline constexpr std::uint32_t kqptPromptBit = 2;

// Message and status slots always get the console forms; the other three
// the front-end forms when frontEnd is set. The remembered status length
// and percentages start again.
void qptInstallTermCallbacks(bool frontEnd);

// Console set.
void qptVerbMessage(const char* format, ...) KQT_PRINTF(1, 2);
void qptVerbStatus(const char* format, ...) KQT_PRINTF(1, 2);
// Only when the log stream is standard error; a total of 0 or less, or a
// negative count, prints nothing; done * 100 is formed in 64 bits.
void qptVerbProgress(std::int64_t done, std::int64_t total);
[[nodiscard]] int qptVerbQuit(const char* text);
[[nodiscard]] int qptVerbFlip(std::int32_t unflipped, std::int32_t flipped);

// Front-end set.
void qtlXProgress(std::int64_t done, std::int64_t total);
[[nodiscard]] int qtlXQuit(const char* text);
[[nodiscard]] int qtlXFlip(std::int32_t unflipped, std::int32_t flipped);

// Front-end mode of a program: the log goes to standard output and the
// three standard streams get 80-byte line buffers. Call before any I/O on
// them.
void qtlXSetFrontEndStreams();
