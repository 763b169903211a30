// The option iterator: option tables, flag groups, response files (nested,
// each read once in a chain), "--", wildcard file gathering, and the
// environment words of the newest converter build.
#include "util/getparam.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <deque>

#include "util/edition.h"
#include "util/flname.h"
#include "util/pgeneral.h"
#include "util/platform.h"

namespace {

constexpr size_t kMaxResponseDepth = 64;

// One vector of words being parsed other than the command line.
struct WordSource {
  std::vector<std::string> words;
  size_t index = 0;              // the word being looked at, 1-based position past the start
  bool started = false;          // index is valid (the first advance sets it to 0)
  bool fromEnvironment = false;  // environment words: non-options and unknown options ignored
  dev_t device = 0;              // identity of the response file, to refuse a cycle
  ino_t inode = 0;
  std::string name;
};

struct IteratorState {
  const char* const* argv = nullptr;  // the vector of the last call
  int index = 0;                      // current command-line argument
  std::vector<WordSource> stack;      // active response files (innermost last)
  std::string group;                  // rest of a flag group still to parse
  bool groupPending = false;
  bool groupFromEnvironment = false;
};

IteratorState state;
// note: values are owned copies kept for the process, so a value taken from a
// response file stays valid after that file's words are released.
std::deque<std::string> keptValues;
QgpEnvWordSource envWordSource = &qgpDefaultEnvWords;

// The module-wide search record of qgpFindFirst / qgpFindNext.
struct FindState {
  std::vector<std::string> names;
  size_t next = 0;
  qgpFindRecord* record = nullptr;
} findState;

int codeBase() {
  return kqt::qEdition().optionCodeBase;
}

const char* keep(const char* text) {
  if (text == nullptr) return nullptr;
  keptValues.emplace_back(text);
  return keptValues.back().c_str();
}

std::string baseOfProgram(const char* path) {
  std::string name = path != nullptr ? path : "";
  size_t slash = name.rfind('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  size_t backslash = name.rfind('\\');
  if (backslash != std::string::npos) name.erase(0, backslash + 1);
  return name;
}

bool isSeparator(unsigned char c, bool firstWord) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || (firstWord && c == 0x1a);
}

// The current word of a source, and the word after it (null at the end).
const char* currentWord(int argc, const char* const* argv) {
  if (!state.stack.empty()) {
    WordSource& top = state.stack.back();
    return top.index < top.words.size() ? top.words[top.index].c_str() : nullptr;
  }
  return state.index < argc ? argv[state.index] : nullptr;
}

// note: on the command line the next value is bounded only by the vector's
// terminating null, not by argc (a caller may parse a prefix of argv and an
// option at its end still takes its value).
const char* peekNext(const char* const* argv) {
  if (!state.stack.empty()) {
    WordSource& top = state.stack.back();
    return top.index + 1 < top.words.size() ? top.words[top.index + 1].c_str() : nullptr;
  }
  return argv[state.index] != nullptr ? argv[state.index + 1] : nullptr;
}

void consumeNext() {
  if (!state.stack.empty())
    ++state.stack.back().index;
  else
    ++state.index;
}

// Advances to the next word; pops exhausted response files. False at the end
// of the command line.
bool advance(int argc, const char* const* argv) {
  for (;;) {
    if (!state.stack.empty()) {
      WordSource& top = state.stack.back();
      if (!top.started)
        top.started = true;
      else
        ++top.index;
      if (top.index < top.words.size()) return true;
      state.stack.pop_back();  // release its words; the parent goes on after the @ word
      continue;
    }
    // note: once the end was met the index stays there, so a call after the
    // 0 never reads past the vector's terminating null.
    if (state.index >= argc || argv[state.index] == nullptr) return false;
    ++state.index;
    return state.index < argc && argv[state.index] != nullptr;
  }
}

bool inEnvironment() {
  return !state.stack.empty() && state.stack.back().fromEnvironment;
}

int openResponseFile(const char* fileName) {
  struct stat st {};
  bool known = ::stat(fileName, &st) == 0;
  if (known) {
    for (const WordSource& open : state.stack) {
      if (!open.fromEnvironment && open.device == st.st_dev && open.inode == st.st_ino)
        return qpgFail(codeBase() + kErrOptResponseOffset, "Response file [%s] names itself\n", fileName);
    }
  }
  if (state.stack.size() >= kMaxResponseDepth)
    return qpgFail(codeBase() + kErrOptResponseOffset, "Response files nested too deeply at [%s]\n",
                   fileName);
  WordSource source;
  if (qgpReadResourceFile(fileName, &source.words) < 0) return -1;
  source.name = fileName;
  if (known) {
    source.device = st.st_dev;
    source.inode = st.st_ino;
  }
  state.stack.push_back(std::move(source));
  return 0;
}

void startAfresh(const char* const* argv, qgpArgList* files) {
  state = IteratorState{};
  state.argv = argv;
  std::string program = baseOfProgram(argv != nullptr ? argv[0] : nullptr);
  qpgSetProgramName(program.c_str());
  files->names.clear();
  if (kqt::qEdition().optionsFromEnvironment && envWordSource != nullptr) {
    std::vector<std::string> words = envWordSource(program.c_str());
    if (!words.empty()) {
      WordSource env;
      env.words = std::move(words);
      env.fromEnvironment = true;
      env.name = "environment";
      state.stack.push_back(std::move(env));
    }
  }
}

// Matches text against the table and applies the entry's kind.
int parseOption(const char* text, const qgpOption* table, const char* const* argv, const char** first,
                const char** second) {
  const qgpOption* entry = nullptr;
  size_t nameLength = 0;
  for (const qgpOption* o = table; o->kind != 0; ++o) {
    size_t length = strnlen(o->name, sizeof o->name);
    if (std::strncmp(text, o->name, length) == 0) {
      entry = o;
      nameLength = length;
      break;
    }
  }
  const bool fromEnvironment = state.groupPending ? state.groupFromEnvironment : inEnvironment();
  state.groupPending = false;
  if (entry == nullptr) {
    if (fromEnvironment) return 0;  // ignored without an error
    return qpgFail(codeBase() + kErrOptUnknownOffset, "unrecognised parameter %s\n", text);
  }
  std::string name(entry->name, nameLength);
  const char* joinedText = text + nameLength;
  const char* joined = *joinedText != '\0' ? joinedText : nullptr;
  const char* next = peekNext(argv);
  const int stringError = codeBase() + kErrOptStringOffset;
  switch (entry->kind) {
    case kOptFlag:
      if (joined != nullptr) {
        state.group = joined;
        state.groupPending = true;
        state.groupFromEnvironment = fromEnvironment;
      }
      break;
    case kOptJoinedOrNext:
      if (joined != nullptr) {
        *first = keep(joined);
      } else if (next != nullptr) {
        *first = keep(next);
        consumeNext();
      } else {
        return qpgFail(stringError, "String expected joining or after option %s\n", name.c_str());
      }
      break;
    case kOptJoined:
      if (joined == nullptr) return qpgFail(stringError, "String expected joining option %s\n", name.c_str());
      *first = keep(joined);
      break;
    case kOptNext:
      if (joined != nullptr || next == nullptr)
        return qpgFail(stringError, "String expected after option %s\n", name.c_str());
      *first = keep(next);
      consumeNext();
      break;
    case kOptJoinedAndNext:
      if (joined == nullptr || next == nullptr)
        return qpgFail(stringError, "String expected joining and after option %s\n", name.c_str());
      *first = keep(joined);
      *second = keep(next);
      consumeNext();
      break;
    case kOptJoinedOrNextOpt:
      if (joined != nullptr) {
        *first = keep(joined);
      } else if (next != nullptr) {
        *first = keep(next);
        consumeNext();
      }
      break;
    case kOptJoinedOpt:
      if (joined != nullptr) *first = keep(joined);
      break;
    case kOptNextOpt:
      if (next != nullptr) {
        *first = keep(next);
        consumeNext();
      }
      break;
    case kOptJoinedNextOpt:
      if (next != nullptr) {
        if (joined != nullptr) {
          *first = keep(joined);
          *second = keep(next);
        } else {
          *first = keep(next);
        }
        consumeNext();
      } else if (joined != nullptr) {
        *first = keep(joined);
      }
      break;
    default:
      return qpgFail(codeBase() + kErrOptKindOffset, "Option %s is an invalid type [%d]\n", name.c_str(),
                     entry->kind);
  }
  if (qpgMonitorOn(kMonitorOptions))
    qpgMonitor("Got option %s, Arguments: %s %s\n", name.c_str(), *first != nullptr ? *first : "",
               *second != nullptr ? *second : "");
  return entry->code;
}

}  // namespace

int qgpGetopt(int argc, const char* const* argv, const qgpOption* table, qgpArgList* files,
              const char** first, const char** second) {
  if (first != nullptr) *first = nullptr;
  if (second != nullptr) *second = nullptr;
  if (argv == nullptr || table == nullptr || files == nullptr || first == nullptr || second == nullptr)
    return qpgNullPointer("qgpGetopt");
  if (argv != state.argv) startAfresh(argv, files);

  for (;;) {
    if (state.groupPending) {
      std::string rest = state.group;
      int code = parseOption(rest.c_str(), table, argv, first, second);
      if (code != 0) return code;
      continue;  // an ignored environment option
    }
    if (!advance(argc, argv)) return 0;
    const char* word = currentWord(argc, argv);
    const bool fromEnvironment = inEnvironment();
    if (word[0] == '-') {
      if (word[1] == '-') {
        if (fromEnvironment) continue;
        // Options end: everything left (the rest of the response files, then
        // the command line) is a file name.
        while (advance(argc, argv)) {
          if (inEnvironment()) continue;
          if (qgpAddFile(currentWord(argc, argv), files) != 0) return -1;
        }
        return 0;
      }
      int code = parseOption(word + 1, table, argv, first, second);
      if (code != 0) return code;
      continue;
    }
    if (fromEnvironment) continue;  // file names among the environment words are ignored
    if (word[0] == '@') {
      if (openResponseFile(word + 1) != 0) return -1;
      continue;
    }
    if (qgpAddFile(word, files) != 0) return -1;
  }
}

int qgpAddFile(const char* name, qgpArgList* files) {
  if (name == nullptr || files == nullptr) return qpgNullPointer("qgpAddFile");
  std::string slashed = name;
  qflSlashName(&slashed);
  auto append = [files](std::string text) {
    files->names.push_back(std::move(text));
    if (qpgMonitorOn(kMonitorFiles)) qpgMonitor("Got file [%s]\n", files->names.back().c_str());
  };
  std::vector<std::string> matches = qsysFindFiles(slashed.c_str());
  if (matches.empty()) {
    append(slashed);
    return 0;
  }
  size_t slash = slashed.rfind('/');
  std::string directory = slash == std::string::npos ? std::string() : slashed.substr(0, slash + 1);
  for (const std::string& match : matches) append(directory + match);
  return 0;
}

std::vector<std::string> qgpSplitWords(const std::string& text) {
  std::vector<std::string> words;
  size_t end = text.find('\0');
  if (end == std::string::npos) end = text.size();  // the text ends at a NUL byte
  size_t i = 0;
  while (i < end) {
    const bool firstWord = words.empty();
    if (isSeparator(static_cast<unsigned char>(text[i]), firstWord)) {
      ++i;
      continue;
    }
    size_t start = i;
    while (i < end && !isSeparator(static_cast<unsigned char>(text[i]), firstWord)) ++i;
    words.emplace_back(text, start, i - start);
    if (firstWord && i < end) ++i;  // the separator that ended the first word is used up
  }
  return words;
}

int qgpReadResourceFile(const char* fileName, std::vector<std::string>* words) {
  if (fileName == nullptr || words == nullptr) return qpgNullPointer("qgpReadResourceFile");
  words->clear();
  // note: a directory opens as a stream on this platform but is no file of words.
  QsysStat status;
  FILE* in = qsysStat(fileName, &status) && status.isDirectory ? nullptr : std::fopen(fileName, "rb");
  if (in == nullptr)
    return qpgFail(codeBase() + kErrOptResponseOffset, "Failed to open [%s] for reading\n", fileName);
  // note: read to the end rather than trusting a size from seeking, so a
  // pipe or a file that changes while read still gives what was read.
  std::string text;
  char buffer[8192];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, got);
  std::fclose(in);
  *words = qgpSplitWords(text);
  return static_cast<int>(words->size()) + 1;
}

void qgpFreeArgs(qgpArgList* files) {
  if (files != nullptr) files->names.clear();
}

int qgpFindFirst(const char* pattern, qgpFindRecord* record) {
  findState = FindState{};
  if (pattern == nullptr || record == nullptr) return qpgNullPointer("qgpFindFirst");
  std::string slashed = pattern;
  qflSlashName(&slashed);
  findState.names = qsysFindFiles(slashed.c_str());
  findState.record = record;
  return qgpFindNext();
}

int qgpFindNext() {
  if (findState.record == nullptr || findState.next >= findState.names.size()) return -1;
  findState.record->name = findState.names[findState.next++];
  return 0;
}

void qgpSetEnvWordSource(QgpEnvWordSource source) {
  envWordSource = source;
}

std::vector<std::string> qgpDefaultEnvWords(const char* programName) {
  std::vector<std::string> words;
  const char* shared = kqt::qEdition().toolsEnvVar;
  if (shared != nullptr) {
    if (std::optional<std::string> value = qsysGetenv(shared)) words = qgpSplitWords(*value);
  }
  std::string own = "MORVAINE_";
  for (const char* c = programName != nullptr ? programName : ""; *c != '\0'; ++c)
    own += (*c >= 'a' && *c <= 'z') ? static_cast<char>(*c - 'a' + 'A') : *c;
  if (std::optional<std::string> value = qsysGetenv(own.c_str())) {
    std::vector<std::string> more = qgpSplitWords(*value);
    words.insert(words.end(), more.begin(), more.end());
  }
  return words;
}

void qgpResetIterator() {
  state = IteratorState{};
  findState = FindState{};
}
