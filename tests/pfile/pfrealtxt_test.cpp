// The text of a real: "%g" with the fewest digits (6 to 9) that read back to
// the same float; checked against printf and strtof as an independent oracle
// over random float bits and the values at the edges of the format.
#include "pfile/pfrealtxt.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

std::string format(float value) {
  char buffer[kQpfRealTextBytes];
  return std::string(buffer, qpfFormatReal(value, buffer));
}

// What the rule says, through the C library: the first "%.Ng" for N = 6..9
// that strtof reads back to the same bits.
std::string oracle(float value) {
  char text[64];
  for (int digits = 6; digits <= 9; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
    float back = std::strtof(text, nullptr);
    if (std::memcmp(&back, &value, sizeof value) == 0) break;
  }
  return text;
}

float fromBits(std::uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(RealText, RandomFloatBitsMatchTheRuleAndReadBackTheSame) {
  std::mt19937 random(12);
  for (int i = 0; i < 200000; ++i) {
    const float value = fromBits(static_cast<std::uint32_t>(random()));
    if (!std::isfinite(value)) continue;
    const std::string text = format(value);
    ASSERT_EQ(text, oracle(value)) << i;
    float back = 0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), back);
    // Values below the normal range are read through a double by the readers.
    if (result.ec == std::errc::result_out_of_range) back = static_cast<float>(std::strtod(text.c_str(), nullptr));
    ASSERT_TRUE(sameBits(back, value)) << text;
  }
}

// The values models hold: decimals of one to nine digits at every scale
// from 1e-6 to 1e9, where the formatter's exact decimal scaling works, in
// every layout "%g" chooses (fixed, leading zeros, exponent).
TEST(RealText, RandomDecimalsMatchTheRule) {
  std::mt19937_64 random(21);
  for (int i = 0; i < 150000; ++i) {
    const int digits = 1 + static_cast<int>(random() % 9);
    std::uint64_t mantissa = random() % 1000000000ull;
    for (int d = digits; d < 9; ++d) mantissa /= 10;
    char text[48];
    std::snprintf(text, sizeof text, "%s%llue%d", random() % 3 == 0 ? "-" : "",
                  static_cast<unsigned long long>(mantissa), static_cast<int>(random() % 16) - 6 - digits);
    const float value = std::strtof(text, nullptr);
    ASSERT_EQ(format(value), oracle(value)) << text;
  }
}

TEST(RealText, SixExactDigitsAreTheTextOfPercentG) {
  struct Case {
    float value;
    const char* text;
  };
  const Case cases[] = {
      {0.0f, "0"},          {-0.0f, "-0"},          {1.0f, "1"},           {0.1f, "0.1"},
      {7.0f, "7"},          {100000.0f, "100000"},  {1000000.0f, "1e+06"}, {1e-5f, "1e-05"},
      {0.000123456f, "0.000123456"}, {-2.5e-7f, "-2.5e-07"}, {65536.5f, "65536.5"},
      // More digits only where the float needs them.
      {2.805125f, "2.805125"}, {16777216.0f, "16777216"}, {123456789.0f, "1.2345679e+08"},
      {3.4028235e38f, "3.4028235e+38"}, {1.17549435e-38f, "1.1754944e-38"}, {1e-45f, "1.4013e-45"},
      {0.3f, "0.3"}, {1.0f / 3.0f, "0.33333334"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format(c.value), c.text) << c.text;
    EXPECT_EQ(format(c.value), oracle(c.value)) << c.text;
  }
}

TEST(RealText, NoTextIsLongerThanTheBuffer) {
  for (float value : {-3.4028235e38f, -1.17549435e-38f, -1.4e-45f, -1.23456789e-10f, -HUGE_VALF}) {
    char buffer[kQpfRealTextBytes];
    EXPECT_LE(qpfFormatReal(value, buffer), 15u);
  }
}

// The cache of recent texts gives qpfFormatReal's text on every hit and
// miss: values drawn from a small set repeat (hits), share slots with other
// bits (the set is larger than the table), and include both zeros and the
// longest texts.
TEST(RealText, TheCacheOfRecentTextsGivesTheFormattersText) {
  std::mt19937 random(5);
  std::vector<float> set = {0.0f, -0.0f, -3.4028235e38f, -1.17549435e-38f, -1.4e-45f, 1.0f / 3.0f};
  while (set.size() < 20000) set.push_back(fromBits(static_cast<std::uint32_t>(random())));
  QpfRealTexts texts;
  for (int i = 0; i < 300000; ++i) {
    const float value = set[random() % (i < 100000 ? 64 : set.size())];
    char buffer[kQpfRealTextBytes];
    const std::string got(buffer, static_cast<std::size_t>(texts.put(buffer, value) - buffer));
    ASSERT_EQ(got, format(value)) << i;
  }
}

}  // namespace
