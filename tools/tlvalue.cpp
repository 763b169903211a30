// Decimal readers of option values. The syntax is checked here and only the
// checked characters are converted, so the C library's wider forms (inf,
// nan, hexadecimal) never reach a tool.
#include "tools/tlvalue.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {

bool digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Reads one decimal number at *text; moves *text past it when it is finite.
// `viaDouble` converts as atof does (to double, then rounded to float);
// otherwise straight to float, as scanf's %f does.
bool readNumber(const char** text, float* value, bool viaDouble) {
  const char* p = *text;
  while (std::isspace(static_cast<unsigned char>(*p)) != 0) ++p;
  const char* start = p;
  if (*p == '+' || *p == '-') ++p;
  const char* mantissa = p;
  while (digit(*p)) ++p;
  bool digits = p != mantissa;
  if (*p == '.') {
    ++p;
    const char* fraction = p;
    while (digit(*p)) ++p;
    digits = digits || p != fraction;
  }
  if (!digits) return false;
  if (*p == 'e' || *p == 'E') {
    const char* e = p + 1;
    if (*e == '+' || *e == '-') ++e;
    if (digit(*e)) {
      while (digit(*e)) ++e;
      p = e;
    }
  }
  const std::string number(start, p);
  const float v = viaDouble ? static_cast<float>(std::strtod(number.c_str(), nullptr))
                            : std::strtof(number.c_str(), nullptr);
  if (!std::isfinite(v)) return false;
  *value = v;
  *text = p;
  return true;
}

}  // namespace

bool qtlReadDecimal(const char* text, float* value) { return readNumber(&text, value, true); }

int qtlScanFloats(const char* text, float* values, int count) {
  int read = 0;
  while (read < count) {
    if (read > 0) {
      if (*text != ',') break;
      ++text;
    }
    if (!readNumber(&text, &values[read], false)) break;
    ++read;
  }
  return read;
}

int qtlScanFactorSide(const char* text, float* value, char* side) {
  if (!readNumber(&text, value, false)) return 0;
  if (text[0] != ',' || text[1] == '\0') return 1;
  *side = text[1];
  return 2;
}
