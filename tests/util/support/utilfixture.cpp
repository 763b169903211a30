// Scratch directories, scoped environment, log capture and fatal hook.
#include "util/support/utilfixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "util/pgeneral.h"
#include "util/platform.h"

namespace kqttest {

namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
  std::string pattern = (fs::temp_directory_path() / "kqt-util-XXXXXX").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  char* made = ::mkdtemp(buffer.data());
  path_ = made != nullptr ? made : "";
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  if (!path_.empty()) {
    // Restore write permission where a test removed it, so everything goes.
    for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
  }
}

std::string ScratchDir::at(const std::string& relative) const {
  return path_ + "/" + relative;
}

void ScratchDir::write(const std::string& relative, const std::string& bytes) const {
  fs::path full = at(relative);
  fs::create_directories(full.parent_path());
  std::ofstream out(full, std::ios::binary);
  out << bytes;
}

ScopedCwd::ScopedCwd(const std::string& directory) : old_(fs::current_path().string()) {
  fs::current_path(directory);
}

ScopedCwd::~ScopedCwd() {
  std::error_code ignored;
  fs::current_path(old_, ignored);
}

std::optional<std::string> readFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool exists(const std::string& name) {
  std::error_code ignored;
  return fs::exists(name, ignored);
}

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
  if (const char* old = std::getenv(name)) old_ = old;
  if (value)
    ::setenv(name, value->c_str(), 1);
  else
    ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (old_)
    ::setenv(name_.c_str(), old_->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

LogCapture::LogCapture() : file_(std::tmpfile()) {
  qpgResetLogState();
  qpgLogState.programName = "prog";
  qpgLogState.logStream = file_;
}

LogCapture::~LogCapture() {
  qpgResetLogState();
  if (file_ != nullptr) std::fclose(file_);
}

std::string LogCapture::text() const {
  std::fflush(file_);
  long end = std::ftell(file_);
  std::string bytes(static_cast<size_t>(end < 0 ? 0 : end), '\0');
  std::rewind(file_);
  size_t got = std::fread(bytes.data(), 1, bytes.size(), file_);
  bytes.resize(got);
  std::fseek(file_, 0, SEEK_END);
  return bytes;
}

namespace {
void throwFatal(int status) {
  throw FatalExit{status};
}
}  // namespace

void installFatalThrow() {
  qpgSetExitHook(&throwFatal);
}

ConsoleInput::ConsoleInput(const std::string& text) : file_(std::tmpfile()) {
  std::fwrite(text.data(), 1, text.size(), file_);
  std::rewind(file_);
  qsysSetConsoleInput(file_);
}

ConsoleInput::~ConsoleInput() {
  qsysSetConsoleInput(nullptr);
  std::fclose(file_);
}

}  // namespace kqttest
