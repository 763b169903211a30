// The placement tools' option-value readers on arbitrary text: each reads
// only decimal numbers, stores only finite values, reports a count within
// its range and never reads past the text's end.
#include <cmath>
#include <cstdint>
#include <string>

#include "tools/tlvalue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 12) return 0;
  // An option value is a NUL-terminated word; a NUL inside ends it early.
  const std::string text(reinterpret_cast<const char*>(data), size);
  float one = 0;
  const bool decimal = qtlReadDecimal(text.c_str(), &one);
  if (decimal && !std::isfinite(one)) __builtin_trap();
  float values[4] = {0, 0, 0, 0};
  for (int count : {1, 3, 4}) {
    const int read = qtlScanFloats(text.c_str(), values, count);
    if (read < 0 || read > count) __builtin_trap();
    for (int i = 0; i < read; ++i)
      if (!std::isfinite(values[i])) __builtin_trap();
    // Both readers take the same numbers; only the rounding path differs, so
    // one may overflow to infinity at the edge of the float range.
    if (count == 1 && read == 1 && !decimal && std::fabs(values[0]) < 3.0e38f) __builtin_trap();
  }
  float factor = 0;
  char side = 0;
  const int read = qtlScanFactorSide(text.c_str(), &factor, &side);
  if (read < 0 || read > 2) __builtin_trap();
  if (read >= 1 && !std::isfinite(factor)) __builtin_trap();
  if (read == 2 && side == '\0') __builtin_trap();
  return 0;
}
