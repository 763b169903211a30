// Fuzz target of img2pxw's option iterator: the bytes split at NULs into an
// argument vector, parsed against img2pxw-like table entries of every kind.
// Its messages go to standard error.
#include <cstdint>
#include <string>
#include <vector>

#include "image/pxwopt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const PxwOption table[] = {{"I", 1, 1},  {"f", 7, 2}, {"o", 2, 3}, {"j", 3, 4}, {"n", 4, 5},
                                    {"m", 5, 6},  {"q", 6, 7}, {"w", 8, 8}, {"z", 9, 9}, {"x", 42, 10},
                                    {"", 0, 0}};
  std::vector<std::string> words{"prog"};
  std::string word;
  for (size_t i = 0; i < size && words.size() < 64; ++i) {
    if (data[i] == 0) {
      words.push_back(word);
      word.clear();
    } else {
      word.push_back(static_cast<char>(data[i]));
    }
  }
  words.push_back(word);
  std::vector<const char*> argv;
  for (const std::string& w : words)
    if (w.find_first_of("*?") == std::string::npos) argv.push_back(w.c_str());  // no wildcard searches
  argv.push_back(nullptr);
  pxwResetParams();
  qgpArgList files;
  for (int guard = 0; guard < 1000; ++guard) {
    const char* a = nullptr;
    const char* b = nullptr;
    if (pxwGetParam(static_cast<int>(argv.size()) - 1, argv.data(), table, &files, &a, &b) <= 0) break;
  }
  return 0;
}
