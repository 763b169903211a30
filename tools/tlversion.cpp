// The version banner of every tool.
#include "tools/tlversion.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "ptool/ptver.h"
#include "tools/tloption.h"
#include "tools/tlsettings.h"
#include "util/edition.h"

namespace {

// Composes the version text, prints it after the banner and ends the process. The line is built as
// a string separately from the printing, so it can be had without ending the program; its numbers
// come from the edition and from the processing library, and the formatter sizes the string to fit
// them.
std::string formatText(const char* format, ...) KQT_PRINTF(1, 2);

std::string formatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // The measuring pass uses up args, so the copy for the writing pass has to be taken before it.
  va_copy(again, args);
  int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  // A negative length signals a formatting error and gives an empty string.
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  // The extra byte is for the terminator, which lands on the string's own closing null.
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

}  // namespace

std::string qtlVersionLine(const char* toolName, const char* versionSuffix, const char* buildDate) {
  // The file library's version is the one its binary writer stamps.
  int fileMajor = kqt::qEdition().writeVersionMajor;
  int fileMinor = kqt::qEdition().writeVersionMinor;
  std::uint8_t procMajor = 0;
  std::uint8_t procMinor = 0;
  qptGetVersion(&procMajor, &procMinor);
  const char* name = toolName != nullptr ? toolName : "";
  const char* suffix = versionSuffix != nullptr ? versionSuffix : "";
  const char* date = buildDate != nullptr ? buildDate : "";
  // The minor number is padded by a separate "0" string: 2 and 6 print as "2:06", 2 and 12 as
  // "2:12".
  return formatText("\n%s v%s%s : %d:%s%d : %d:%s%d : %s\n\n", name, qtlToolVersion(), suffix, fileMajor,
                    fileMinor <= 9 ? "0" : "", fileMinor, int{procMajor}, procMinor <= 9 ? "0" : "", int{procMinor}, date);
}

void qtlPrintVersion(const char* toolName, const char* versionSuffix, const char* buildDate) {
  qtlPrintBanner(toolName, versionSuffix);
  std::fputs(qtlVersionLine(toolName, versionSuffix, buildDate).c_str(), stdout);
  std::fflush(stdout);
  std::exit(0);
}
