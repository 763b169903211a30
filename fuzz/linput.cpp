// Console line input under arbitrary typed bytes: every prompt reads from the
// fuzzer's bytes until it accepts an answer or the input ends, so each must
// end, store only valid values and never read past its line.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "tools/linput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  if (bytes.empty()) bytes.push_back('\n');
  std::FILE* in = fmemopen(bytes.data(), bytes.size(), "r");
  std::FILE* out = std::fopen("/dev/null", "w");
  if (in == nullptr || out == nullptr) {
    if (in != nullptr) std::fclose(in);
    if (out != nullptr) std::fclose(out);
    return 0;
  }
  qtlSetConsoleStreams(in, out);
  std::int32_t n = 0;
  float f = 0;
  float v[3] = {0, 0, 0};
  float c[4] = {0, 0, 0, 1};
  float p = 1;
  (void)qtlPromptOption("Enter option ? ", "abcq10", 0);
  (void)qtlPromptOption("Again (%c) ? ", "yn", 'y');
  (void)qtlPromptString();
  (void)qtlPromptInteger(&n);
  (void)qtlPromptFloat(&f);
  (void)qtlPromptVector(v);
  (void)qtlPromptScaleVector(v);
  if (qtlPromptColour(c) == 1) {
    for (int i = 0; i < 3; ++i) {
      if (!(c[i] >= 0.0f && c[i] <= 1.0f)) __builtin_trap();
    }
  }
  if (qtlPromptPower(&p) == 1 && !(p >= 1.0f && p <= 128.0f)) __builtin_trap();
  while (qtlReadLine() >= 0) {
    if (qtlLastLine().size() > static_cast<size_t>(kQtlLineMax)) __builtin_trap();
  }
  qtlSetConsoleStreams(nullptr, nullptr);
  std::fclose(in);
  std::fclose(out);
  return 0;
}
