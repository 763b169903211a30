// Version banner: the -I output of every tool.
//
// Prints the banner line of the tool, then one line with the tool version,
// the file library's and the processing library's versions and the build
// date, and ends the program with status 0. The texts follow the edition's
// line (tool version, library versions, build date).
#pragma once

#include <string>

// Prints the banner and qtlVersionLine() to standard output, flushes it and
// ends the program with status 0. `toolName` is printed as given.
[[noreturn]] void qtlPrintVersion(const char* toolName, const char* versionSuffix, const char* buildDate);

// "\n%s v%s%s : %d:%s%d : %d:%s%d : %s\n\n": tool name, tool version, suffix,
// file library version, processing library version (minor numbers of 9 or
// less get a leading "0"), build date.
[[nodiscard]] std::string qtlVersionLine(const char* toolName, const char* versionSuffix, const char* buildDate);
