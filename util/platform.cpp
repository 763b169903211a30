// POSIX services behind the suite: status, rename with a copy fallback,
// directories, environment, time, wildcard search and the prompt read.
#include "util/platform.h"

#include <dirent.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

FILE* consoleInput = nullptr;
int64_t renameFaultAt = 0;  // 0: off; n: the n-th rename from now fails

bool renameFaultFires() {
  if (renameFaultAt == 0) return false;
  if (--renameFaultAt == 0) {
    errno = EIO;  // one rename fails; the next ones work
    return true;
  }
  return false;
}

int copyFile(const char* from, const char* to) {
  FILE* in = std::fopen(from, "rb");
  if (in == nullptr) return -1;
  FILE* out = std::fopen(to, "wb");
  if (out == nullptr) {
    std::fclose(in);
    return -1;
  }
  bool ok = true;
  char buffer[65536];
  for (;;) {
    size_t got = std::fread(buffer, 1, sizeof buffer, in);
    if (got > 0 && std::fwrite(buffer, 1, got, out) != got) {
      ok = false;
      break;
    }
    if (got < sizeof buffer) {
      if (std::ferror(in)) ok = false;
      break;
    }
  }
  std::fclose(in);
  if (std::fclose(out) != 0) ok = false;
  if (!ok) {
    std::remove(to);
    return -1;
  }
  return 0;
}

// Splits a pattern into its directory (with the trailing "/", may be empty)
// and its last component.
void splitPattern(const char* pattern, std::string* directory, std::string* last) {
  const char* slash = std::strrchr(pattern, '/');
  if (slash == nullptr) {
    directory->clear();
    *last = pattern;
  } else {
    directory->assign(pattern, static_cast<size_t>(slash - pattern + 1));
    *last = slash + 1;
  }
}

}  // namespace

bool qsysStat(const char* name, QsysStat* status) {
  struct stat st;
  if (name == nullptr || ::stat(name, &st) != 0) return false;
  status->isDirectory = S_ISDIR(st.st_mode);
  status->isRegular = S_ISREG(st.st_mode);
  status->ownerWrite = (st.st_mode & S_IWUSR) != 0;
  status->size = static_cast<int64_t>(st.st_size);
  return true;
}

bool qsysExists(const char* name) {
  return name != nullptr && ::access(name, F_OK) == 0;
}

bool qsysSameFile(const char* a, const char* b) {
  struct stat first;
  struct stat second;
  if (a == nullptr || b == nullptr || ::stat(a, &first) != 0 || ::stat(b, &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

int qsysRename(const char* from, const char* to) {
  if (renameFaultFires()) return -1;
  return std::rename(from, to) == 0 ? 0 : -1;
}

int qsysMove(const char* from, const char* to) {
  if (renameFaultFires()) return -1;
  if (std::rename(from, to) == 0) return 0;
  if (copyFile(from, to) != 0) return -1;
  if (std::remove(from) != 0) {
    std::remove(to);
    return -1;
  }
  return 0;
}

int qsysRemove(const char* name) {
  return std::remove(name) == 0 ? 0 : -1;
}
int qsysMkdir(const char* name) {
  return ::mkdir(name, 0777) == 0 ? 0 : -1;
}
int qsysRmdir(const char* name) {
  return ::rmdir(name) == 0 ? 0 : -1;
}

std::optional<std::string> qsysGetenv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::tm qsysLocalTime() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

bool qsysStdinIsTerminal() {
  return ::isatty(STDIN_FILENO) != 0;
}

bool qsysHasWildcard(const char* pattern) {
  return std::strpbrk(pattern, "*?") != nullptr;
}

bool qsysMatchWild(const char* pattern, const char* text) {
  // note: iterative matcher with one backtrack point, linear in practice and
  // never exponential on hostile patterns such as "*a*a*a*b".
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*text != '\0') {
    if (*pattern == '*') {
      star = pattern++;
      resume = text;
    } else if (*pattern == '?' || *pattern == *text) {
      ++pattern;
      ++text;
    } else if (star != nullptr) {
      pattern = star + 1;
      text = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

std::vector<std::string> qsysFindFiles(const char* pattern) {
  std::vector<std::string> names;
  if (pattern == nullptr || *pattern == '\0') return names;
  std::string directory;
  std::string last;
  splitPattern(pattern, &directory, &last);
  QsysStat status;
  // An existing literal name is taken as it is, wildcard characters and all.
  if (qsysStat(pattern, &status)) {
    if (status.isRegular) names.push_back(last);
    return names;
  }
  if (!qsysHasWildcard(last.c_str())) return names;
  DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (name[0] == '.' && last[0] != '.') continue;  // hidden names match only a dotted pattern
    if (!qsysMatchWild(last.c_str(), name)) continue;
    std::string full = directory + name;
    if (qsysStat(full.c_str(), &status) && status.isRegular) names.emplace_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

int qsysReadChar() {
  std::fflush(stdout);
  FILE* in = consoleInput != nullptr ? consoleInput : stdin;
  // note: pending input is discarded only on a terminal; on a pipe or file it
  // is the answer.
  if (in == stdin && ::isatty(STDIN_FILENO)) ::tcflush(STDIN_FILENO, TCIFLUSH);
  return std::fgetc(in);
}

void qsysSetConsoleInput(FILE* in) {
  consoleInput = in;
}

void qsysSetRenameFault(int64_t failRename) {
  renameFaultAt = failRename < 0 ? 0 : failRename;
}

void qsysResetForTests() {
  consoleInput = nullptr;
  renameFaultAt = 0;
}
