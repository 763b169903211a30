// platform: the operating-system services the suite takes from its host: file
// status, access test, rename with a copy-and-delete fallback, remove,
// directory creation and removal, environment variables, local time, whether
// standard input is a terminal, a wildcard search, and a one-character console
// read for yes/no prompts.
//
// Order of calls: any. Ownership: names and results are std::string values.
// Limits: POSIX only. Wildcards are * and ? alone, over the regular files of
// one directory; results come sorted by name. The console input stream and a
// rename fault are replaceable for tests (qsysSetConsoleInput,
// qsysSetRenameFault).
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

struct QsysStat {
  bool isDirectory = false;
  bool ownerWrite = false;  // the owner may write it
  bool isRegular = false;
  int64_t size = 0;
};

// Status of name; false when it cannot be inspected (missing).
[[nodiscard]] bool qsysStat(const char* name, QsysStat* status);
// True when name exists (access test for existence).
[[nodiscard]] bool qsysExists(const char* name);
// True when both names exist and are the same file (device and inode), however
// they are spelt ("dir/./f", a link).
[[nodiscard]] bool qsysSameFile(const char* a, const char* b);
// Renames from -> to (to replaced when it exists); 0 or -1.
[[nodiscard]] int qsysRename(const char* from, const char* to);
// Renames, else moves by copying the bytes and deleting the source; 0 or -1.
// A failed copy leaves the source and removes the partial copy.
[[nodiscard]] int qsysMove(const char* from, const char* to);
[[nodiscard]] int qsysRemove(const char* name);
// Directory with mode 0777; 0 or -1.
[[nodiscard]] int qsysMkdir(const char* name);
[[nodiscard]] int qsysRmdir(const char* name);
// The variable's value, or none when it is not set.
[[nodiscard]] std::optional<std::string> qsysGetenv(const char* name);
// Local time of now.
std::tm qsysLocalTime();
[[nodiscard]] bool qsysStdinIsTerminal();

// True when pattern holds a * or ?.
[[nodiscard]] bool qsysHasWildcard(const char* pattern);
// True when text matches pattern (* any run, ? any one character).
[[nodiscard]] bool qsysMatchWild(const char* pattern, const char* text);
// Base names of the regular files matching pattern's last component in its
// directory, sorted by name. A pattern without wildcards gives its own base
// name when it names a regular file.
std::vector<std::string> qsysFindFiles(const char* pattern);

// Reads one character for a prompt: flushes standard output, discards pending
// input only when the console is a terminal, reads one character. Gives the
// character, or EOF at the end of input (callers take it as "no" or quit).
int qsysReadChar();
// Tests: read prompts from in (null restores standard input).
void qsysSetConsoleInput(FILE* in);

// Tests: console input back to standard input and no rename fault.
void qsysResetForTests();

// Tests: the failRename-th rename or move from now on (1 = the next) fails,
// the copy fallback with it; later ones work again. 0 switches it off.
void qsysSetRenameFault(int64_t failRename);
