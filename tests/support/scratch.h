// Scratch files of the tests: a fresh directory per test, a working
// directory changed for one scope, and whole files read, written and listed.
// A ScratchDir owns its directory and removes it, contents and all, when it
// dies; the file helpers report failure by an empty or missing result, never
// by an exception.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kqttest {

// A fresh directory under the system's temporary area, removed with its
// contents on destruction (write permission is given back first, so a test
// may take it away).
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  // path/relative
  std::string at(const std::string& relative) const;
  std::string operator/(const std::string& relative) const { return at(relative); }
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

// A whole file; empty when it cannot be opened.
std::string readFile(const std::string& name);
// A whole file as bytes; empty when it cannot be opened.
std::vector<uint8_t> readBytes(const std::string& name);
// Replaces a file's content.
void writeFile(const std::string& name, const std::string& bytes);
void writeFile(const std::string& name, const std::vector<uint8_t>& bytes);
bool exists(const std::string& name);
// Names in a directory, sorted (files and directories).
std::vector<std::string> listDir(const std::string& path);

}  // namespace kqttest
