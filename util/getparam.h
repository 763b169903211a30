// getparam: the option iterator of every geometry program, the converter and
// two image programs. A program describes its options in a static table of
// qgpOption entries (ended by an entry of kind 0) and calls qgpGetopt in a
// loop; each call gives the code of the next option with up to two string
// values, while every argument that is not an option is gathered, wildcards
// expanded, into the caller's qgpArgList. "@name" reads a response file whose
// words are parsed as if they stood on the command line; "--" ends the
// options (everything after it is a file name).
//
// Order of calls: for (;;) { int c = qgpGetopt(argc, argv, table, &files,
// &v1, &v2); if (c <= 0) break; ... } — stop at the first -1 (the error is
// already reported) and at 0 (arguments exhausted). A new argument vector
// (pointer compare) starts afresh: the program name becomes the base name of
// argv[0] and the file list is cleared.
//
// Ownership: option values are owned copies kept for the life of the process
// (they outlive the response file they came from); the file list owns its
// names. Limits: one vector is parsed at a time; the iterator state is
// process-wide (qgpResetIterator for tests). A response file may name further
// response files (up to 64 deep); after the inner one the outer one goes on,
// so no words are dropped. One that is already open in the chain (a file
// naming itself, directly or through others) is an error like a response file
// that cannot be opened: reported, -1, so nothing loops.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One option-table entry. Entries are tried in table order; the first whose
// name is a prefix of the argument wins, so "v" must stand after "ve".
struct qgpOption {
  char name[16];  // the option without its dash, at most 15 characters
  int32_t kind;   // 1-9, how it takes its values (below); 0 ends the table
  int32_t code;   // positive value returned when the option is found
};

// Argument kinds. "joined" is the text after the name in the same argument,
// "next" the following argument whatever it begins with.
inline constexpr int32_t kOptFlag = 1;             // no value; joined text is more flags (-Ih)
inline constexpr int32_t kOptJoinedOrNext = 2;     // joined, else next (required)
inline constexpr int32_t kOptJoined = 3;           // joined (required)
inline constexpr int32_t kOptNext = 4;             // next (required; joined not allowed)
inline constexpr int32_t kOptJoinedAndNext = 5;    // joined and next (both required)
inline constexpr int32_t kOptJoinedOrNextOpt = 6;  // joined, else next when present
inline constexpr int32_t kOptJoinedOpt = 7;        // joined when present
inline constexpr int32_t kOptNextOpt = 8;          // next when present; joined ignored
inline constexpr int32_t kOptJoinedNextOpt = 9;    // both optional (see getparam.cpp)

// The growing list of file names gathered by the iterator.
struct qgpArgList {
  std::vector<std::string> names;
  int32_t count() const { return static_cast<int32_t>(names.size()); }
  const char* operator[](size_t i) const { return names[i].c_str(); }
};

// Gives the code of the next option, 0 when the arguments are exhausted, or -1
// after an error (codes edition base + 0..3, reported when the error level is
// >= 0). *first and *second are set to null at every call, then as the kind
// says. files must not be null. argc bounds the scan, but the value of an
// option is looked for up to the vector's terminating null (as main's argv
// has), so an option at the end of a parsed prefix still takes the entry after
// it: argv must be null-terminated at or after argc. The vector is told apart
// by its address: call qgpResetIterator first when a vector may stand where an
// earlier one stood (a reused buffer).
[[nodiscard]] int qgpGetopt(int argc, const char* const* argv, const qgpOption* table, qgpArgList* files,
                            const char** first, const char** second);

// Adds one file argument, backslashes made slashes, wildcards (* and ?)
// expanded to the regular files that match, sorted by name, each keeping the
// directory part; a name that matches nothing (or exists literally) is added
// as it is. Monitor bit 0x2000 reports each name. Gives 0.
int qgpAddFile(const char* name, qgpArgList* files);

// Reads a response file into words (separated by blanks, tabs, CR, LF; a
// 0x1A byte also ends the first word). Gives the number of words plus one, or
// -1 when it cannot be opened ("Failed to open [%s]..."); *words holds the
// words only.
[[nodiscard]] int qgpReadResourceFile(const char* fileName, std::vector<std::string>* words);

// Splits text into words as a response file is split.
std::vector<std::string> qgpSplitWords(const std::string& text);

// Releases a file list (clears it).
void qgpFreeArgs(qgpArgList* files);

// First/next wildcard search over one module-wide record: regular files
// only, sorted by name. name receives the base name of the match. Each gives
// 0 when a name was found, -1 when there is none (more).
struct qgpFindRecord {
  std::string name;  // base name of the current match
};
[[nodiscard]] int qgpFindFirst(const char* pattern, qgpFindRecord* record);
[[nodiscard]] int qgpFindNext();

// Words parsed as options before the command line (the newest converter
// build, edition optionsFromEnvironment): the iterator calls the source on
// every new vector with the program's base name and treats the words as a
// response file standing before argv[1], where a word that is no option and
// an unrecognised option are ignored. The default source reads the edition's
// tools variable and MORVAINE_<PROGRAM> (upper case).
using QgpEnvWordSource = std::vector<std::string> (*)(const char* programName);
void qgpSetEnvWordSource(QgpEnvWordSource source);
std::vector<std::string> qgpDefaultEnvWords(const char* programName);

// Tests (and a caller that must parse one vector twice): forget the iterator
// state. Values handed out earlier stay valid.
void qgpResetIterator();
