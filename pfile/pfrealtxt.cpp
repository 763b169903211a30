// Shortest round-trip "%g" text of a float, 6 to 9 significant digits:
// the float's shortest digits laid out as "%g" lays them out.
#include "pfile/pfrealtxt.h"

#include <bit>
#include <cassert>
#include <charconv>
#include <cstdint>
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

// Decimal digits of a value and the exponent of the first one.
struct Digits {
  char digit[24] = {};  // no leading zero; trailing zeros removed (room for the fixed-size copies)
  int count = 0;
  int exponent = 0;  // the value is d1.d2d3... * 10^exponent
};

// The shortest digits that read back to the float.
Digits shortestOf(float magnitude) {
  char text[kQpfRealTextBytes];
  auto result = std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific);
  Digits d;
  const char* c = text;
  for (; c < result.ptr && *c != 'e'; ++c)
    if (*c != '.') d.digit[d.count++] = *c;
  int exponent = 0;
  std::from_chars(c + 1 + (c[1] == '+' ? 1 : 0), result.ptr, exponent);
  d.exponent = exponent;
  while (d.count > 1 && d.digit[d.count - 1] == '0') --d.count;
  return d;
}

// Two-digit texts "00" to "99".
constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// "%.<precision>g" of a value with these digits (already rounded to it).
// note: digits are copied in fixed-size pieces (at most nine digits, so a
// piece of 8 or 16 bytes covers them); the bytes past the text stay inside
// the kQpfRealTextBytes the caller gives.
std::size_t writeG(const Digits& d, bool negative, int precision, char* buffer) {
  char* out = buffer;
  if (negative) *out++ = '-';
  const int x = d.exponent;
  if (x < -4 || x >= precision) {
    *out++ = d.digit[0];
    if (d.count > 1) {
      *out++ = '.';
      std::memcpy(out, d.digit + 1, 8);
      out += d.count - 1;
    }
    *out++ = 'e';
    *out++ = x < 0 ? '-' : '+';
    const int magnitude = x < 0 ? -x : x;
    if (magnitude >= 100) *out++ = static_cast<char>('0' + magnitude / 100);
    std::memcpy(out, kPairs + 2 * (magnitude % 100), 2);
    out += 2;
  } else if (x >= 0) {
    for (int i = 0; i <= x; ++i) *out++ = i < d.count ? d.digit[i] : '0';
    if (d.count > x + 1) {
      *out++ = '.';
      std::memcpy(out, d.digit + x + 1, 8);
      out += d.count - x - 1;
    }
  } else {
    *out++ = '0';
    *out++ = '.';
    for (int i = 0; i < -x - 1; ++i) *out++ = '0';
    std::memcpy(out, d.digit, 16);
    out += d.count;
  }
  return static_cast<std::size_t>(out - buffer);
}

// Through the library's printf-style conversion, each precision read back.
std::size_t slowFormat(float value, char* buffer) {
  const double wide = static_cast<double>(value);
  for (int digits = kLeastDigits;; ++digits) {
    auto result = std::to_chars(buffer, buffer + kQpfRealTextBytes, wide, std::chars_format::general, digits);
    assert(result.ec == std::errc());
    if (digits >= kMostDigits || readsBackAs(buffer, result.ptr, value))
      return static_cast<std::size_t>(result.ptr - buffer);
  }
}

// The eight decimal digits of v (below 10^8), the first in the lowest byte,
// each byte 0 to 9: the halves, quarters and digits split off in each lane
// of the word at once by multiplies that divide exactly in their ranges.
std::uint64_t eightDigits(std::uint32_t v) {
  const std::uint64_t halves = v / 10000 | static_cast<std::uint64_t>(v % 10000) << 32;
  const std::uint64_t hundreds = (halves * 5243 >> 19) & 0x0000007f0000007full;  // y / 100 for y < 10^4
  const std::uint64_t pairs = hundreds | (halves - hundreds * 100) << 16;
  const std::uint64_t tens = (pairs * 103 >> 10) & 0x000f000f000f000full;  // z / 10 for z < 100
  return tens | (pairs - tens * 10) << 8;
}

// The digits of whole, which has exactly `precision` (6 to 9) of them, the
// first at the exponent e, without their trailing zeros.
Digits digitsOf(std::uint32_t whole, int precision, int e) {
  const std::uint64_t last = eightDigits(whole % 100000000);
  // note: the last digit is the highest byte, so the trailing zeros are the
  // word's leading zero bytes; the first digit is never zero.
  const int zeros = last == 0 ? 8 : std::countl_zero(last) / 8;
  Digits d;
  char* at = d.digit;
  std::uint64_t ascii = last + 0x3030303030303030ull;
  if (precision == 9)
    *at++ = static_cast<char>('0' + whole / 100000000);
  else
    ascii >>= 8 * (8 - precision);  // the bytes past the digits become zeros
  for (int i = 0; i < 8; ++i) at[i] = static_cast<char>(ascii >> (8 * i));  // one store where the low byte comes first
  d.count = precision - zeros < 1 ? 1 : precision - zeros;
  d.exponent = e;
  return d;
}

// Powers of ten that a double holds exactly.
constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12};
constexpr int kMostExactPower = 12;  // a float's 24 bits times 5^12 still fit a double's 53

// "%.<precision>g" of a normal float from its exact decimal scaling, without
// a library call: a * 10^k is exact in a double for 0 <= k <= 12, so the
// rounded digits and the distance to the float's neighbours' midpoints are
// exact too. False where that does not hold or a case is close enough to a
// tie to need the library (the caller then takes the slow path).
bool fastFormat(float value, std::uint32_t exponentBits, std::uint32_t mantissaBits, bool negative,
                char* buffer, std::size_t* length) {
  const double a = negative ? -static_cast<double>(value) : static_cast<double>(value);
  const int binaryExponent = static_cast<int>(exponentBits) - 127;  // a in [2^b, 2^(b+1))
  // note: floor(b * log10(2)), exact over the float's exponents; the
  // decimal exponent is that or one more, told by one exact compare.
  const int low = (binaryExponent * 78913) >> 18;
  const int lowScale = kLeastDigits - 1 - low;
  if (lowScale < 0 || lowScale > kMostExactPower) return false;
  const int e = low + (a * kPowersOfTen[lowScale] >= 1e6 ? 1 : 0);
  // Half the distance to the next float above, and below (half as far below
  // a power of two).
  const std::uint64_t halfBits = static_cast<std::uint64_t>(binaryExponent - 24 + 1023) << 52;
  double halfAbove;
  std::memcpy(&halfAbove, &halfBits, sizeof halfAbove);
  const double halfBelow = mantissaBits == 0 && exponentBits > 1 ? halfAbove / 2 : halfAbove;
  for (int precision = kLeastDigits; precision <= kMostDigits; ++precision) {
    const int k = precision - 1 - e;
    if (k < 0 || k > kMostExactPower) return false;
    const double s = a * kPowersOfTen[k];
    // note: s lies below 10^9, so adding and taking off 2^52 leaves the
    // nearest integer (ties to even), exactly, without a conversion to
    // an integer and back.
    const double rounded = (s + 0x1p52) - 0x1p52;
    const double difference = rounded - s;  // exact: both lie within one of each other
    if (difference == 0.5 || difference == -0.5) return false;
    if (rounded >= kPowersOfTen[precision]) return false;
    const double limitAbove = halfAbove * kPowersOfTen[k];
    const double limitBelow = halfBelow * kPowersOfTen[k];
    if (difference == limitAbove || -difference == limitBelow) return false;
    if (difference > limitAbove || -difference > limitBelow) continue;
    *length = writeG(digitsOf(static_cast<std::uint32_t>(rounded), precision, e), negative, precision, buffer);
    return true;
  }
  return false;
}

}  // namespace

std::size_t qpfFormatReal(float value, char* buffer) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const std::uint32_t exponentBits = bits >> 23 & 0xffu;
  const std::uint32_t mantissaBits = bits & 0x7fffffu;
  const bool negative = (bits >> 31) != 0;
  if (exponentBits == 0 && mantissaBits == 0) {
    std::size_t length = 0;
    if (negative) buffer[length++] = '-';
    buffer[length++] = '0';
    return length;
  }
  // Subnormals, infinities and NaNs take the slow path.
  if (exponentBits == 0 || exponentBits == 0xffu) return slowFormat(value, buffer);
  std::size_t length = 0;
  if (fastFormat(value, exponentBits, mantissaBits, negative, buffer, &length)) return length;
  // note: the shortest digits d (n of them) of a normal float lie within half
  // an ulp of it, at most 2^-24 of the value, far inside half a unit of the
  // sixth digit: with n < 6, "%.6g" is d itself. With n >= 6 no shorter text
  // reads back, and where the ulp below equals the ulp above (every float but
  // a power of two) the correctly rounded n digits lie inside the same
  // interval and are the closest there, so they are d, ties rounded to even
  // by both; "%.ng" is d. A power of two with six digits or more is checked.
  const Digits d = shortestOf(negative ? -value : value);
  if (d.count >= kLeastDigits && mantissaBits == 0) return slowFormat(value, buffer);
  const int precision = d.count < kLeastDigits ? kLeastDigits : d.count;
  return writeG(d, negative, precision, buffer);
}
