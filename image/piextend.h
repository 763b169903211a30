// Extended-precision helpers of the resampling and the box filter, which do
// their arithmetic in long double and truncate the results toward zero.
//
// note: on x86 a plain long double to integer conversion switches the x87
// rounding mode twice per value, which costs more than the arithmetic; the
// SSE3 fisttp instruction truncates without it and gives the same values, so
// the hot loops are compiled for SSE3 there (every x86-64 processor since
// 2005 has it). Elsewhere the attribute is empty.
#pragma once

#include <cmath>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#define KQT_TRUNCATING_LOOP __attribute__((target("sse3")))
#else
#define KQT_TRUNCATING_LOOP
#endif

// The low 8 bits of value truncated toward zero, for any magnitude (the
// two's-complement low byte of the integer); NaN and infinities give 0.
KQT_TRUNCATING_LOOP inline uint8_t piLowByte(long double value) {
  constexpr long double kFits = 4611686018427387904.0L;  // 2^62
  if (value > -kFits && value < kFits) return static_cast<uint8_t>(static_cast<int64_t>(value) & 0xff);
  if (!std::isfinite(value)) return 0;
  // note: fmod is exact, so the remainder is the integer's own low byte.
  long double r = std::fmod(std::trunc(value), 256.0L);
  if (r < 0) r += 256.0L;
  return static_cast<uint8_t>(static_cast<int>(r));
}
