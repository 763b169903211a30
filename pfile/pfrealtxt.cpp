// Shortest round-trip "%g" text of a float, 6 to 9 significant digits.
#include "pfile/pfrealtxt.h"

#include <cassert>
#include <charconv>
#include <cstring>
#include <system_error>

namespace {

constexpr int kLeastDigits = 6;  // "%g"'s own precision
constexpr int kMostDigits = 9;   // enough for every float

// The float the text readers make of text: directly from the digits, or,
// for a value below the normal range, through a double as they do.
bool readsBackAs(const char* first, const char* last, float value) {
  float single = 0.0f;
  auto result = std::from_chars(first, last, single);
  if (result.ec == std::errc::result_out_of_range) {
    double wide = 0.0;
    if (std::from_chars(first, last, wide).ec != std::errc()) return false;
    single = static_cast<float>(wide);
  } else if (result.ec != std::errc() || result.ptr != last) {
    return false;
  }
  return std::memcmp(&single, &value, sizeof value) == 0;
}

// Significant digits of the shortest text that reads back to value.
int shortestDigits(float value) {
  char text[kQpfRealTextBytes];
  auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
  int digits = 0;
  for (const char* c = text; c < result.ptr && *c != 'e'; ++c)
    if (*c >= '0' && *c <= '9') ++digits;
  return digits;
}

}  // namespace

std::size_t qpfFormatReal(float value, char* buffer) {
  // note: the shortest digit count is where the search starts; the
  // "%g"-style text of that precision is checked by reading it back, since
  // the shortest digits and the correctly rounded ones can differ at a power
  // of two.
  int digits = shortestDigits(value);
  if (digits < kLeastDigits) digits = kLeastDigits;
  const double wide = static_cast<double>(value);
  for (;; ++digits) {
    auto result = std::to_chars(buffer, buffer + kQpfRealTextBytes, wide, std::chars_format::general, digits);
    assert(result.ec == std::errc());
    if (digits >= kMostDigits || readsBackAs(buffer, result.ptr, value))
      return static_cast<std::size_t>(result.ptr - buffer);
  }
}
