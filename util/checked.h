// Checked arithmetic: add, multiply and narrow with an overflow verdict, and
// the guarded float-to-integer conversion. Every reader uses these before it
// trusts a length, count or size taken from a file.
//
// Each function gives true and stores the result when it is exact; it gives
// false and leaves *out untouched on overflow. No state, no allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace kqt {

// a + b without overflow of T.
template <class T>
[[nodiscard]] constexpr bool checkedAdd(T a, T b, T* out) {
  static_assert(std::is_integral_v<T>);
  T r{};
  if (__builtin_add_overflow(a, b, &r)) return false;
  *out = r;
  return true;
}

// a * b without overflow of T.
template <class T>
[[nodiscard]] constexpr bool checkedMul(T a, T b, T* out) {
  static_assert(std::is_integral_v<T>);
  T r{};
  if (__builtin_mul_overflow(a, b, &r)) return false;
  *out = r;
  return true;
}

// value converted to To when it is representable there (any integral types).
template <class To, class From>
[[nodiscard]] constexpr bool checkedNarrow(From value, To* out) {
  static_assert(std::is_integral_v<To> && std::is_integral_v<From>);
  To r{};
  if (__builtin_add_overflow(value, From{0}, &r)) return false;
  *out = r;
  return true;
}

// value as a signed 32-bit integer when it fits.
template <class From>
[[nodiscard]] constexpr bool checkedNarrow32(From value, int32_t* out) {
  return checkedNarrow<int32_t>(value, out);
}

// True when count items of itemBytes each fit in bytesLeft; the product is
// never formed when it could overflow. Use before allocating for a count
// read from a file.
[[nodiscard]] constexpr bool fitsInBytes(uint64_t count, uint64_t itemBytes, uint64_t bytesLeft) {
  if (itemBytes == 0) return true;
  return count <= bytesLeft / itemBytes;
}

// Float to int32_t with truncation toward zero, as a C cast does, but only
// when the value is finite and inside the range (a C++ cast of anything else
// is undefined). Gives false for NaN, infinities and out-of-range values.
[[nodiscard]] constexpr bool checkedFloatToInt32(double value, int32_t* out) {
  // note: the range test is on the truncated value; -2147483648.9 truncates
  // to -2147483648 and is fine, 2147483648.0 is not.
  if (!(value > -2147483649.0 && value < 2147483648.0)) return false;  // also rejects NaN
  *out = static_cast<int32_t>(value);
  return true;
}

// Float to int32_t, clamped into range, NaN giving 0: for places where the
// system needs a number whatever the input (a saturating DOS-era cast).
[[nodiscard]] constexpr int32_t clampFloatToInt32(double value) {
  if (value != value) return 0;
  if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

}  // namespace kqt
