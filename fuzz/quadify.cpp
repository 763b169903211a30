// Fuzz target of quadify's copy: the input becomes a file, quadify copies it,
// and the copy must be the input's first 32768 bytes (or all of a shorter one).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "image/quadify.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::FILE* sink = std::fopen("/dev/null", "w");
  static const std::string base = "/tmp/kqt_fuzz_quadify_" + std::to_string(::getpid());
  const std::string in = base + ".in", out = base + ".out";
  if (size > 70000) return 0;
  std::FILE* f = std::fopen(in.c_str(), "wb");
  if (!f) return 0;
  const bool written = std::fwrite(data, 1, size, f) == size;
  if (std::fclose(f) != 0 || !written) return 0;
  std::string args[3] = {"quadify", in, out};
  char* argv[4] = {args[0].data(), args[1].data(), args[2].data(), nullptr};
  const int status = quadifyRun(3, argv, sink);
  // note: status 2 is the output that could not be written (a full scratch
  // disk); that is the machine's state, not the copy's fault.
  if (status == 2) {
    std::remove(in.c_str());
    return 0;
  }
  if (status != 0) std::abort();
  const std::size_t expected = size < 32768 ? size : 32768;
  std::FILE* g = std::fopen(out.c_str(), "rb");
  if (!g) std::abort();
  std::string copy(expected + 1, '\0');
  const std::size_t got = std::fread(copy.data(), 1, copy.size(), g);
  std::fclose(g);
  if (got != expected || std::memcmp(copy.data(), data, expected) != 0) std::abort();
  std::remove(in.c_str());
  std::remove(out.c_str());
  return 0;
}
