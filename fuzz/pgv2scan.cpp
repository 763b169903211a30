// Fuzz target of the grammar reader's scanner: every token of the bytes up
// to the end; the scan must end (comments and strings that run to the end
// stop there) and every token's text must lie within the input's limits.
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string_view>

#include "grammar/pgv2scan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool ready = [] {
    // The length report goes to standard output: keep the run quiet.
    (void)std::freopen("/dev/null", "w", stdout);
    return true;
  }();
  (void)ready;
  qgrV2Scanner scanner(std::string_view(reinterpret_cast<const char*>(data), size));
  qgrToken t;
  std::size_t tokens = 0;
  while (scanner.next(&t) != kQgrEof) {
    if (++tokens > size) std::abort();  // every token takes at least one byte
    if (t.kind != kQgrQuoted && t.text.size() > size) std::abort();
  }
  return 0;
}
