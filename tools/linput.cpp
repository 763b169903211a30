// Console line input and the value prompts, on standard input and output.
// Assumes a byte stream: escape (27), backspace (8) and line feed (10) are
// the only control characters with a meaning; carriage returns are stored.
#include "tools/linput.h"

#include "tools/tlsettings.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

std::FILE* inStream = nullptr;   // null: standard input
std::FILE* outStream = nullptr;  // null: standard output
std::string lineBuffer;

std::FILE* in() { return inStream != nullptr ? inStream : stdin; }
std::FILE* out() { return outStream != nullptr ? outStream : qtlPromptStream(); }

// Pending input is discarded only on a terminal: a script or pipe feeding
// the answers must keep every later line.
void discardPendingInput() {
  int fd = fileno(in());
  if (fd >= 0 && isatty(fd)) tcflush(fd, TCIFLUSH);
}

// Reads one number at `*text` as strtof does (leading blanks skipped); moves
// `*text` past it. Gives false when no number starts there.
bool scanFloat(const char** text, float* value) {
  char* end = nullptr;
  errno = 0;
  float v = std::strtof(*text, &end);
  if (end == *text) return false;
  *value = v;
  *text = end;
  return true;
}

// Scans "%f,%f,%f" as the C scanner does: each number may follow blanks, each
// comma must follow its number at once. Gives how many numbers were read.
int scanTriple(const char* text, float v[3]) {
  int count = 0;
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (*text != ',') break;
      ++text;
    }
    if (!scanFloat(&text, &v[i])) break;
    ++count;
  }
  return count;
}

// One value prompt: read lines until `parse` accepts one. `parse` gives the
// message for an invalid line, or null once it has stored the value.
template <typename Parse>
int promptValue(Parse parse) {
  for (;;) {
    std::fflush(out());
    int length = qtlReadLine();
    if (length < 0) return 0;
    if (length == 0) return 1;
    const char* message = parse(lineBuffer.c_str());
    if (message == nullptr) return 1;
    std::fputs(message, out());
  }
}

}  // namespace

void qtlSetConsoleStreams(std::FILE* inS, std::FILE* outS) {
  inStream = inS;
  outStream = outS;
}

const std::string& qtlLastLine() { return lineBuffer; }

std::FILE* qtlConsoleOut() { return out(); }

bool qtlConsoleInputEnded() { return std::feof(in()) != 0; }

int qtlReadLine() {
  lineBuffer.clear();
  std::FILE* stream = in();
  for (;;) {
    int c = std::fgetc(stream);
    if (c == EOF) {
      // note: a closed input aborts only a line not yet begun; a last line
      // without its line feed still counts.
      if (lineBuffer.empty()) return -1;
      break;
    }
    if (c == 27) {
      discardPendingInput();
      lineBuffer.clear();
      return -1;
    }
    if (c == '\n') break;
    if (c == 8) {
      if (!lineBuffer.empty()) lineBuffer.pop_back();
      continue;
    }
    lineBuffer.push_back(static_cast<char>(c));
    if (static_cast<int>(lineBuffer.size()) == kQtlLineMax) break;
  }
  return static_cast<int>(lineBuffer.size());
}

int qtlPromptOption(const char* prompt, const char* valid, int defaultChar) {
  std::fprintf(out(), prompt, defaultChar);
  for (;;) {
    std::fflush(out());
    int length = qtlReadLine();
    if (length < 0) return 0;
    if (length == 0 && defaultChar != 0) return defaultChar;
    int typed = length > 0 ? static_cast<unsigned char>(lineBuffer[0]) : 0;
    int folded = (typed >= 'A' && typed <= 'Z') ? typed - 'A' + 'a' : typed;
    if (folded != 0) {
      for (const char* v = valid; *v != '\0'; ++v) {
        if (static_cast<unsigned char>(*v) == folded) return folded;
      }
    }
    std::fprintf(out(), "Invalid option %c, valid options are [%s] ? ", typed, valid);
  }
}

std::optional<std::string> qtlPromptString() {
  std::fflush(out());
  if (qtlReadLine() <= 0) return std::nullopt;
  return lineBuffer;
}

int qtlPromptInteger(std::int32_t* value) {
  return promptValue([value](const char* text) -> const char* {
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(text, &end, 10);
    // A number beyond 32 bits is no valid answer for a 32-bit field.
    if (end == text || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) {
      return "Invalid entry, (integer) : ";
    }
    *value = static_cast<std::int32_t>(v);
    return nullptr;
  });
}

int qtlPromptFloat(float* value) {
  return promptValue([value](const char* text) -> const char* {
    float v;
    if (!scanFloat(&text, &v)) return "Invalid entry, (float) : ";
    *value = v;
    return nullptr;
  });
}

int qtlPromptVector(float xyz[3]) {
  return promptValue([xyz](const char* text) -> const char* {
    float v[3];
    if (scanTriple(text, v) != 3) return "Invalid entry, (x,y,z) : ";
    for (int i = 0; i < 3; ++i) xyz[i] = v[i];
    return nullptr;
  });
}

int qtlPromptScaleVector(float xyz[3]) {
  return promptValue([xyz](const char* text) -> const char* {
    float v[3];
    int count = scanTriple(text, v);
    if (count == 1) {
      xyz[0] = xyz[1] = xyz[2] = v[0];
    } else if (count == 3) {
      for (int i = 0; i < 3; ++i) xyz[i] = v[i];
    } else {
      return "Invalid entry, (S)|(x,y,z) : ";
    }
    return nullptr;
  });
}

int qtlPromptColour(float rgba[4]) {
  return promptValue([rgba](const char* text) -> const char* {
    float v[3];
    if (scanTriple(text, v) != 3) return "Invalid entry, (r,g,b) : ";
    // A value equal to itself clamped to 0..1 lies in the range; NaN does not.
    for (float c : v) {
      if (!(c >= 0.0f && c <= 1.0f)) return "Invalid colour range, (0 - 1), (r,g,b) : ";
    }
    for (int i = 0; i < 3; ++i) rgba[i] = v[i];
    return nullptr;
  });
}

int qtlPromptPower(float* value) {
  return promptValue([value](const char* text) -> const char* {
    float v;
    if (!scanFloat(&text, &v)) return "Invalid entry, (P) : ";
    if (!(v >= 1.0f && v <= 128.0f)) return "Invalid power range, (1 - 128), (P) : ";
    *value = v;
    return nullptr;
  });
}
