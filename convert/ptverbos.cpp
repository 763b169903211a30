// ptverbos: console and front-end forms of the terminal callbacks.
#include "convert/ptverbos.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "util/platform.h"

namespace {

// Turns the processing library's reports and questions into text for a person at a console or for
// a controlling program. Callers go through the slots of qptTerm. Messages and status texts pass
// through format and emit, which share a remembered status length so that the next text first
// backs over the last status. Each progress form keeps its own last percentage and stays silent
// until it changes, and qptInstallTermCallbacks sets the slots and clears all this state.
std::size_t gStatusLength = 0;  // characters of the status text to erase
int gConsolePercent = -1;       // last percentage of the console progress
int gFrontEndPercent = -1;      // last percentage of the front-end progress

// note: the text grows as it needs, so no message is ever cut.
std::string format(const char* fmt, va_list args) {
  // vsnprintf uses up the list it is given, so the measuring pass works on a copy and leaves args
  // for the writing pass.
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string text;
  if (length <= 0) return text;
  // The extra character holds the null that vsnprintf writes; the last resize drops it again.
  text.resize(static_cast<std::size_t>(length) + 1);
  std::vsnprintf(text.data(), text.size(), fmt, args);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

// Erases the status text, writes `text`, flushes; gives the text's length.
std::size_t emit(const std::string& text) {
  FILE* log = qpgLogStream();
  // After the status "42%" the length is 3, so the output starts with three backspaces.
  std::string out(gStatusLength, '\b');
  out += text;
  std::fwrite(out.data(), 1, out.size(), log);
  std::fflush(log);
  gStatusLength = 0;
  return text.size();
}

// done * 100 / total, or -1 when nothing is to be printed.
int percentOf(std::int64_t done, std::int64_t total) {
  if (total <= 0 || done < 0) return -1;
  // The 128-bit product cannot overflow for any 64-bit count. The division rounds down: 2 of 3
  // gives 66.
  const auto product = static_cast<unsigned __int128>(done) * 100u;
  return static_cast<int>(product / static_cast<std::uint64_t>(total));
}

bool answered(int c, char letter) {
  // EOF is tested first, because the cast would turn it into an ordinary character value.
  return c != EOF && std::tolower(static_cast<unsigned char>(c)) == letter;
}

void marker(FILE* log, char letter) { std::fprintf(log, "\x01%c\n", letter); }

}  // namespace

qptTermCallbacks qptTerm = {qptVerbMessage, qptVerbStatus, qptVerbProgress, qptVerbQuit, qptVerbFlip};
std::uint32_t qptVerboseFlags = 0;

void qptInstallTermCallbacks(bool frontEnd) {
  qptTerm.message = qptVerbMessage;
  qptTerm.status = qptVerbStatus;
  qptTerm.progress = frontEnd ? qtlXProgress : qptVerbProgress;
  qptTerm.quit = frontEnd ? qtlXQuit : qptVerbQuit;
  qptTerm.flip = frontEnd ? qtlXFlip : qptVerbFlip;
  gStatusLength = 0;
  gConsolePercent = -1;
  gFrontEndPercent = -1;
}

void qptVerbMessage(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string text = format(fmt, args);
  va_end(args);
  (void)emit(text);
}

void qptVerbStatus(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string text = format(fmt, args);
  va_end(args);
  // This must follow emit, which sets the length to 0; a plain message leaves it there, so
  // messages are not erased.
  gStatusLength = emit(text);
}

void qptVerbProgress(std::int64_t done, std::int64_t total) {
  if (qpgLogStream() != stderr) return;
  const int percent = percentOf(done, total);
  if (percent < 0 || percent == gConsolePercent) return;
  qptTerm.status("%d%%", percent);
  gConsolePercent = percent;
}

int qptVerbQuit(const char* text) {
  if ((qptVerboseFlags & kqptPromptBit) == 0) return 0;
  std::printf("\n'q' to quit%s, Enter to continue : ", text != nullptr ? text : "");
  return answered(qsysReadChar(), 'q') ? 1 : 0;
}

int qptVerbFlip(std::int32_t unflipped, std::int32_t flipped) {
  // With the length forgotten, the newline below erases nothing and the last status stays visible
  // above the question.
  gStatusLength = 0;
  qptTerm.message("\n");
  std::printf("Section with %d triangles, %d flipped. Flip (y/n) ? ", static_cast<int>(unflipped + flipped),
              static_cast<int>(flipped));
  return answered(qsysReadChar(), 'y') ? 1 : 0;
}

void qtlXProgress(std::int64_t done, std::int64_t total) {
  const int percent = percentOf(done, total);
  if (percent < 0 || percent == gFrontEndPercent) return;
  FILE* log = qpgLogStream();
  // The number is padded to three places, so 7 is sent as the byte 0x01, "P", two blanks and "7".
  std::fprintf(log, "\x01P%3d\n", percent);
  std::fflush(log);
  gFrontEndPercent = percent;
}

int qtlXQuit(const char* text) {
  if ((qptVerboseFlags & kqptPromptBit) == 0) return 0;
  FILE* log = qpgLogStream();
  std::fprintf(log, "Quit%s ?", text != nullptr ? text : "");
  // The marker ends the question's line, and the flush sends both out before the read waits for an
  // answer.
  marker(log, 'Q');
  std::fflush(log);
  return answered(qsysReadChar(), 'q') ? 1 : 0;
}

int qtlXFlip(std::int32_t unflipped, std::int32_t flipped) {
  FILE* log = qpgLogStream();
  std::fprintf(log, "\nSection with %d triangles, %d flipped. Flip ? ", static_cast<int>(unflipped + flipped),
               static_cast<int>(flipped));
  marker(log, 'F');
  std::fflush(log);
  return answered(qsysReadChar(), 'y') ? 1 : 0;
}

void qtlXSetFrontEndStreams() {
  // note: setvbuf must come before any other operation on a stream; the
  // buffers live as long as the process.
  static char inBuffer[80], outBuffer[80], errBuffer[80];
  std::setvbuf(stdin, inBuffer, _IOLBF, sizeof inBuffer);
  std::setvbuf(stdout, outBuffer, _IOLBF, sizeof outBuffer);
  std::setvbuf(stderr, errBuffer, _IOLBF, sizeof errBuffer);
  (void)qpgSetLogFile("stdout");
}
