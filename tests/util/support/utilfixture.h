// Shared helpers of the utility tests: a scratch directory per test, an
// environment variable set for one scope, the log stream captured in memory
// and a fatal exit that throws instead of ending the test program.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace kqttest {

// A fresh directory under the system's temporary area, removed with its
// contents on destruction.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  // path/relative
  std::string at(const std::string& relative) const;
  // Writes bytes to path/relative (parent directories made).
  void write(const std::string& relative, const std::string& bytes) const;

 private:
  std::string path_;
};

// Changes the working directory for one scope.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::string& directory);
  ~ScopedCwd();
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;

 private:
  std::string old_;
};

// Reads a whole file; none when it cannot be opened.
std::optional<std::string> readFile(const std::string& name);
bool exists(const std::string& name);

// Sets (or unsets, with none) an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Makes the log stream a temporary file for one scope; text() gives what was
// written so far. Resets the reporting record before and after.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  std::string text() const;

 private:
  FILE* file_;
};

// Thrown by the fatal exit hook that installFatalThrow installs.
struct FatalExit {
  int status;
};
void installFatalThrow();

// Feeds text to the console prompt reader for one scope.
class ConsoleInput {
 public:
  explicit ConsoleInput(const std::string& text);
  ~ConsoleInput();
  ConsoleInput(const ConsoleInput&) = delete;
  ConsoleInput& operator=(const ConsoleInput&) = delete;

 private:
  FILE* file_;
};

}  // namespace kqttest
