// Fuzz target of the option iterator and the response-file reader. The input
// is split at NUL bytes into: the command-line words (one per line), the text
// of response file "1", of response file "2", and the environment words of the
// newest converter build. Words "@1" and "@2" name those files, so nesting
// and self-naming are reachable. The first byte picks the edition and the
// monitor bits.
#include "util/getparam.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "util/edition.h"
#include "util/pgeneral.h"

namespace {

constexpr size_t kMaxInput = 4096;
constexpr int kMaxCalls = 100000;  // far above any real parse of kMaxInput bytes

const qgpOption kTable[] = {
    {"ve", kOptJoinedOrNext, 1},
    {"v", kOptFlag, 2},
    {"o", kOptJoinedOrNext, 3},
    {"j", kOptJoined, 4},
    {"n", kOptNext, 5},
    {"bad", 77, 6},
    {"b", kOptJoinedAndNext, 7},
    {"p", kOptJoinedOrNextOpt, 8},
    {"q", kOptJoinedOpt, 9},
    {"r", kOptNextOpt, 10},
    {"x", kOptJoinedNextOpt, 11},
    {"a", kOptFlag, 12},
    {"", 0, 0},
};

std::vector<std::string> envWords;
std::vector<std::string> envSource(const char*) {
  return envWords;
}

std::string scratch;  // the directory holding the two response files

void removeScratch() {
  std::remove((scratch + "/1").c_str());
  std::remove((scratch + "/2").c_str());
  ::rmdir(scratch.c_str());
}

bool setUp() {
  static char dirTemplate[] = "/tmp/kqt-fuzz-getparam-XXXXXX";
  if (::mkdtemp(dirTemplate) == nullptr) std::abort();
  scratch = dirTemplate;
  std::atexit(removeScratch);
  qpgSetLogFile("/dev/null");
  qgpSetEnvWordSource(&envSource);
  return true;
}

// "@1" and "@2" become the response files' full names.
std::string placeFiles(std::string text) {
  for (size_t at = text.find("@1"); at != std::string::npos; at = text.find("@1", at + 1))
    text.replace(at, 2, "@" + scratch + "/1");
  for (size_t at = text.find("@2"); at != std::string::npos; at = text.find("@2", at + 1))
    text.replace(at, 2, "@" + scratch + "/2");
  return text;
}

void writeFile(const char* name, const std::string& text) {
  FILE* f = std::fopen((scratch + "/" + name).c_str(), "wb");
  if (f == nullptr) return;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

std::vector<std::string> splitAt(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = setUp();
  (void)ready;
  if (size < 1 || size > kMaxInput) return 0;
  const uint8_t control = data[0];
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::string> chunks = splitAt(text, '\0');
  chunks.resize(4);
  for (int i = 0; i < 3; ++i) chunks[i] = placeFiles(chunks[i]);
  writeFile("1", chunks[1]);
  writeFile("2", chunks[2]);
  envWords = qgpSplitWords(chunks[3]);

  kqt::qSetEdition((control & 1) != 0 ? kqt::kEditionConverterNewest : kqt::kEditionHqm);
  qpgLogState.monitorMask = (control & 2) != 0 ? 0x3000u : 0u;
  qpgLogState.errorLevel = (control & 4) != 0 ? -1 : 1;

  std::vector<std::string> words = splitAt(chunks[0], '\n');
  words.insert(words.begin(), "fuzzprog");
  std::vector<const char*> argv;
  for (const std::string& w : words) argv.push_back(w.c_str());
  argv.push_back(nullptr);
  // Sometimes parse only a prefix, as the tool driver does.
  int argc = static_cast<int>(words.size());
  if ((control & 8) != 0 && argc > 1) argc = 1 + (control >> 4) % argc;

  qgpResetIterator();
  qgpArgList files;
  size_t touched = 0;
  for (int calls = 0;; ++calls) {
    if (calls == kMaxCalls) std::abort();  // the iterator must always finish
    const char* first = nullptr;
    const char* second = nullptr;
    int code = qgpGetopt(argc, argv.data(), kTable, &files, &first, &second);
    // Once the arguments are exhausted they stay exhausted.
    if (code == 0 && qgpGetopt(argc, argv.data(), kTable, &files, &first, &second) != 0) std::abort();
    if (code <= 0) break;
    if (first != nullptr) touched += std::strlen(first);
    if (second != nullptr) touched += std::strlen(second);
  }
  for (const std::string& name : files.names) touched += name.size();
  kqt::qSetEdition(kqt::kEditionHqm);
  return touched == SIZE_MAX ? 1 : 0;
}
