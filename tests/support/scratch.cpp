// Scratch directories and whole-file helpers.
#include "support/scratch.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace kqttest {

namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
  // note: the name holds only lower-case letters, digits and '_', so no
  // program under test reads a drive, an extension or a wildcard into it.
  static std::atomic<int> counter{0};
  const fs::path base = fs::temp_directory_path();
  // A bounded search: an unusable temporary area leaves the path empty and
  // lets the test's own checks fail instead of looping for ever.
  for (int tries = 0; tries < 100000; ++tries) {
    // The process id keeps test programs running side by side apart, the counter the directories
    // within one: process 4242 tries kqt_test_4242_0, then kqt_test_4242_1.
    const fs::path candidate =
        base / ("kqt_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter.fetch_add(1)));
    std::error_code error;
    // create_directory gives false for a directory that already exists, so one left by an earlier
    // process with the same id is passed over and never shared.
    if (fs::create_directory(candidate, error)) {
      path_ = candidate.string();
      return;
    }
  }
}

ScratchDir::~ScratchDir() {
  // Empty when the constructor found no usable name; there is nothing to remove then.
  if (path_.empty()) return;
  std::error_code ignored;
  // Rights are added to an entry before increment steps into it, so a subdirectory the test has
  // closed to itself can still be walked and emptied.
  for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored))
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

std::string ScratchDir::at(const std::string& relative) const {
  return path_ + "/" + relative;
}

void ScratchDir::write(const std::string& relative, const std::string& bytes) const {
  const fs::path full = at(relative);
  std::error_code ignored;
  // An error here is not reported; it shows as a missing file when the test looks for it.
  fs::create_directories(full.parent_path(), ignored);
  writeFile(full.string(), bytes);
}

// The old directory is taken before the change. If the new one cannot be entered, current_path
// throws, the working directory stays, and no destructor runs.
ScopedCwd::ScopedCwd(const std::string& directory) : old_(fs::current_path().string()) {
  fs::current_path(directory);
}

ScopedCwd::~ScopedCwd() {
  std::error_code ignored;
  // The error_code form is needed because an exception leaving a destructor would end the test
  // program.
  fs::current_path(old_, ignored);
}

std::string readFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> readBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void writeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool exists(const std::string& name) {
  std::error_code ignored;
  // A path that cannot be examined counts as not existing.
  return fs::exists(name, ignored);
}

std::vector<std::string> listDir(const std::string& path) {
  std::vector<std::string> names;
  std::error_code error;
  // A directory that cannot be opened gives the end iterator, so the list comes back empty.
  for (const fs::directory_entry& entry : fs::directory_iterator(path, error))
    names.push_back(entry.path().filename().string());
  // The iteration order is unspecified; sorting lets tests compare the list directly.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace kqttest
