// Text tokenizer: class table, keyword lookup, numbers, quoted strings with
// escapes, and a one-token push-back over a refilled byte window.
#include "pfile/pfparser.h"

#include <charconv>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_map>

#include "util/flfile.h"
#include "util/pgeneral.h"

struct qppParser::Index {
  std::unordered_map<std::string_view, std::size_t> exact;     // name -> first table position
  std::unordered_map<std::string, std::size_t> folded;         // lower-cased name -> first position (mode 1)
  std::unordered_map<int, const char*> names;                  // id -> name of its first entry
};

qppParser::~qppParser() {
  if (ownsStream && stream != nullptr) (void)qflClose(stream);
  delete index;
}

namespace {

constexpr const char kDefaultWhite[] = " \t\n\r\x1a\f";
constexpr const char kDefaultWordStart[] =
    "/\\abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr const char kDefaultWordEnd[] = ",{}()= \t\n\r\x1a\f";
constexpr std::size_t kWindowBytes = 1 << 16;
constexpr int kEndOfInput = -1;  // byte value standing for the end of the input

// note: a set is searched as a C string, so byte 0 is a member of every set.
bool inSet(const char* set, int c) {
  return c == 0 || std::strchr(set, c) != nullptr;
}

void buildClasses(qppParser& p, const char* white, const char* start, const char* end) {
  for (int c = 0; c < 256; ++c) {
    unsigned char bits = std::isupper(c) ? kQppUpper : 0;
    if (inSet(white, c)) bits |= kQppSpace;
    if (inSet(start, c)) bits |= kQppWordStart;
    if (inSet(end, c)) bits |= kQppWordEnd;
    p.classes[c] = bits;
  }
}

std::string lowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

void buildIndex(qppParser& p) {
  p.index = new qppParser::Index;
  for (std::size_t i = 0; p.keywords[i].name != nullptr && p.keywords[i].name[0] != '\0'; ++i) {
    const qppKeyword& k = p.keywords[i];
    if (k.compareMode == 1)
      p.index->folded.emplace(lowerCase(k.name), i);
    else
      p.index->exact.emplace(std::string_view(k.name), i);
    p.index->names.emplace(k.tokenId, k.name);
  }
}

// Refills the window; false at the end of the input.
bool refill(qppParser& p) {
  if (p.stream == nullptr || p.streamDone) return false;
  if (p.buffer.size() < kWindowBytes) p.buffer.resize(kWindowBytes);
  std::size_t got = qflReadRaw(p.stream, p.buffer.data(), p.buffer.size());
  if (got == 0) {
    p.streamDone = true;
    return false;
  }
  p.cursor = p.buffer.data();
  p.limit = p.cursor + got;
  return true;
}

int getByte(qppParser& p) {
  if (!p.pending.empty()) {
    int c = static_cast<unsigned char>(p.pending.back());
    p.pending.pop_back();
    p.lastFromWindow = false;
    return c;
  }
  if (p.cursor == p.limit && !refill(p)) {
    p.lastFromWindow = false;
    return kEndOfInput;
  }
  p.lastFromWindow = true;
  return *p.cursor++;
}

// Holds back a byte just read; bytes come back last in, first out.
void ungetByte(qppParser& p, int c) {
  if (c != kEndOfInput) p.pending.push_back(static_cast<char>(c));
}

int peekByte(qppParser& p) {
  int c = getByte(p);
  ungetByte(p, c);
  return c;
}

bool isSpace(const qppParser& p, int c) { return c >= 0 && (p.classes[c] & kQppSpace); }

void skipRestOfLine(qppParser& p) {
  for (int c = getByte(p); c != kEndOfInput; c = getByte(p)) {
    if (c == '\n') {
      ++p.lineNumber;
      return;
    }
  }
}

// Next byte that is neither white space nor inside a comment.
int nextSignificant(qppParser& p) {
  for (;;) {
    // Fast path: white space inside the window, without a call per byte.
    if (p.pending.empty()) {
      while (p.cursor != p.limit && *p.cursor != p.commentChar && isSpace(p, *p.cursor)) {
        if (*p.cursor == '\n') ++p.lineNumber;
        ++p.cursor;
      }
    }
    int c = getByte(p);
    if (c == kEndOfInput) return c;
    if (c == p.commentChar) {
      skipRestOfLine(p);
      continue;
    }
    if (isSpace(p, c)) {
      if (c == '\n') ++p.lineNumber;
      continue;
    }
    return c;
  }
}

bool isDigit(int c) { return c >= '0' && c <= '9'; }

// Powers of ten that a double holds exactly.
constexpr double kExactTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The value of a numeral of the tokenizer's form, without a library call,
// where that is exact: at most 15 significant digits (below 2^53) and a
// power of ten a double holds, so one multiply or divide rounds the double
// correctly; the float is that double rounded again, which is the direct
// rounding unless the double lies on a midpoint between two floats. False
// for the rest (the library converts those).
bool quickDecimal(const char* c, const char* last, float* single, double* exact) {
  const bool negative = c != last && *c == '-';
  if (negative) ++c;
  std::uint64_t mantissa = 0;
  int significant = 0;  // digits taken into the mantissa, leading zeros not counted
  int scale = 0;        // power of ten of the mantissa's last digit
  for (; c != last && isDigit(*c); ++c) {
    if (mantissa == 0 && *c == '0') continue;
    mantissa = mantissa * 10 + static_cast<unsigned>(*c - '0');
    ++significant;
  }
  if (c != last && *c == '.') {
    for (++c; c != last && isDigit(*c); ++c) {
      --scale;
      if (mantissa == 0 && *c == '0') continue;
      mantissa = mantissa * 10 + static_cast<unsigned>(*c - '0');
      ++significant;
    }
  }
  if (significant > 15) return false;
  if (c != last) {  // the exponent: 'e' or 'E', a sign, digits
    ++c;
    bool minus = false;
    if (c != last && (*c == '+' || *c == '-')) minus = *c++ == '-';
    int power = 0;
    for (; c != last; ++c) {
      if (!isDigit(*c) || power > 1000) return false;
      power = power * 10 + (*c - '0');
    }
    scale += minus ? -power : power;
  }
  double value = static_cast<double>(mantissa);
  if (mantissa != 0) {
    if (scale < -22 || scale > 22) return false;
    value = scale < 0 ? value / kExactTens[-scale] : value * kExactTens[scale];
    if (value > 3.0e38 || value < 1.2e-38) return false;  // inside the float's normal range only
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    if ((bits & 0x1fffffffu) == 0x10000000u) return false;  // on a float midpoint
  }
  if (negative) value = -value;
  *single = static_cast<float>(value);
  *exact = value;
  return true;
}

// Converts the numeral in p.numberText; the double value waits for
// qppNumberExact. note: the float is converted directly from the digits, as
// "%f" would, never through a double (which could round twice).
int convertNumber(qppParser& p, bool digits) {
  p.exactKnown = true;
  p.lastNumber = 0.0f;
  p.lastNumberExact = 0.0;
  if (!digits) return kQppNumber;
  const char* first = p.numberText.data();
  const char* last = first + p.numberText.size();
  // Short integers (vertex indexes, counts): exact in a float's conversion
  // from an integer, which rounds as the decimal conversion does.
  const auto integral = [&] {
    for (const char c : p.numberText) {
      if (c == '.' || c == 'e' || c == 'E') return false;
    }
    return true;
  };
  if (quickDecimal(first, last, &p.lastNumber, &p.lastNumberExact)) return kQppNumber;
  if (p.numberText.size() <= 10 && integral()) {
    std::int64_t whole = 0;
    // note: "-0" keeps its sign through the float path below.
    if (std::from_chars(first, last, whole).ec == std::errc() && !(whole == 0 && first[0] == '-')) {
      p.lastNumber = static_cast<float>(whole);
      p.lastNumberExact = static_cast<double>(whole);
      return kQppNumber;
    }
  }
  float single = 0.0f;
  auto rs = std::from_chars(first, last, single);
  if (rs.ec == std::errc::result_out_of_range) {
    // Underflow rounds to zero; overflow would be an infinity, which no
    // field of the model may hold.
    double exact = 0.0;
    auto rd = std::from_chars(first, last, exact);
    bool underflow = (rd.ec == std::errc() && std::fabs(exact) < 1.0) ||
                     (rd.ec == std::errc::result_out_of_range && p.numberText.find("e-") != std::string::npos);
    if (!underflow) return kQppError;
    single = rd.ec == std::errc() ? static_cast<float>(exact) : 0.0f;
    p.lastNumber = single;
    p.lastNumberExact = single;
    return kQppNumber;
  }
  p.lastNumber = single;
  p.exactKnown = false;
  return kQppNumber;
}

// Reads one plain decimal number starting at the cursor. The text forms
// [-]digits[.digits][(e|E)[+|-]digits]; an exponent is taken only when a
// digit follows it. A '-' or '.' that starts no digits gives the value 0.
int readNumber(qppParser& p) {
  std::string& text = p.numberText;
  text.clear();
  // Fast path: the whole numeral lies inside the window.
  if (p.pending.empty()) {
    const unsigned char* c = p.cursor;
    const unsigned char* end = p.limit;
    const unsigned char* start = c;
    bool digits = false;
    if (c != end && *c == '-') ++c;
    while (c != end && isDigit(*c)) ++c, digits = true;
    if (c != end && *c == '.') {
      ++c;
      while (c != end && isDigit(*c)) ++c, digits = true;
    }
    const unsigned char* mantissaEnd = c;
    if (digits && c != end && (*c == 'e' || *c == 'E')) {
      const unsigned char* e = c + 1;
      if (e != end && (*e == '+' || *e == '-')) ++e;
      if (e != end && isDigit(*e)) {
        while (e != end && isDigit(*e)) ++e;
        c = e;
        mantissaEnd = c;
      }
    }
    // note: a numeral that may run on past the window takes the slow path.
    if (c != end && (end - c) > 2) {
      text.assign(reinterpret_cast<const char*>(start), static_cast<std::size_t>(mantissaEnd - start));
      p.cursor = mantissaEnd;
      return convertNumber(p, digits);
    }
  }
  int c = getByte(p);
  if (c == '-') {
    text.push_back('-');
    c = getByte(p);
  }
  bool digits = false;
  while (isDigit(c)) {
    text.push_back(static_cast<char>(c));
    digits = true;
    c = getByte(p);
  }
  if (c == '.') {
    text.push_back('.');
    c = getByte(p);
    while (isDigit(c)) {
      text.push_back(static_cast<char>(c));
      digits = true;
      c = getByte(p);
    }
  }
  if (digits && (c == 'e' || c == 'E')) {
    int sign = getByte(p);
    int first = sign;
    if (sign == '+' || sign == '-') first = getByte(p);
    if (isDigit(first)) {
      text.push_back('e');
      if (sign == '+' || sign == '-') text.push_back(static_cast<char>(sign));
      while (isDigit(first)) {
        text.push_back(static_cast<char>(first));
        first = getByte(p);
      }
      c = first;
    } else {
      // No exponent digits: the 'e' (and any sign) start the next token.
      ungetByte(p, first);
      if (sign == '+' || sign == '-') ungetByte(p, sign);
    }
  }
  ungetByte(p, c);
  return convertNumber(p, digits);
}

int lookUpWord(const qppParser& p, const std::string& word) {
  std::size_t best = std::numeric_limits<std::size_t>::max();
  auto e = p.index->exact.find(std::string_view(word));
  if (e != p.index->exact.end()) best = e->second;
  if (!p.index->folded.empty()) {
    auto f = p.index->folded.find(lowerCase(word));
    if (f != p.index->folded.end() && f->second < best) best = f->second;
  }
  if (best == std::numeric_limits<std::size_t>::max()) return kQppWord;
  return p.keywords[best].tokenId;
}

void escapeMessage(const char* text) {
  qpgLogState.lastError = 0;
  if (qpgLogState.errorLevel > 0x20000) qpgError("%s", text);
}

int hexValue(int c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool isOctal(int c) { return c >= '0' && c <= '7'; }

// One escape after a backslash; appends what it stands for. False at the end
// of the input.
bool readEscape(qppParser& p) {
  int c = getByte(p);
  switch (c) {
    case kEndOfInput: return false;
    case '\n': ++p.lineNumber; return true;  // line continuation
    case '\r':
      // note: a continuation in a file with CR LF line ends.
      if (peekByte(p) == '\n') {
        getByte(p);
        ++p.lineNumber;
        return true;
      }
      p.token.push_back('\r');
      escapeMessage("Unknown \\ directive.\n");
      return true;
    case 'n': p.token.push_back('\n'); return true;
    case 't': p.token.push_back('\t'); return true;
    case 'b': p.token.push_back('\b'); return true;
    case 'r': p.token.push_back('\r'); return true;
    case '\\':
    case '"': p.token.push_back(static_cast<char>(c)); return true;
    default: break;
  }
  if (isDigit(c)) {
    int second = getByte(p);
    if (second == 'x') {
      int h = getByte(p);
      if (h == kEndOfInput) return false;
      int l = getByte(p);
      if (l == kEndOfInput) return false;
      int hv = hexValue(h);
      int lv = hexValue(l);
      int byte = 0;
      if (hv < 0) {
        escapeMessage("Error in hex string.\n");
        byte = 0x3f;
      } else {
        byte = 16 * hv;
      }
      if (lv < 0)
        escapeMessage("Error in hex string.");
      else
        byte += lv;
      p.token.push_back(static_cast<char>(byte & 0xff));
      return true;
    }
    if (!isOctal(c)) {
      ungetByte(p, second);
      p.token.push_back(static_cast<char>(c));
      escapeMessage("Error in octal string.\n");
      return second != kEndOfInput;
    }
    if (!isOctal(second)) {
      ungetByte(p, second);
      p.token.push_back(static_cast<char>(c));
      escapeMessage("Error in octal string.");
      return second != kEndOfInput;
    }
    int third = getByte(p);
    if (!isOctal(third)) {
      ungetByte(p, third);
      p.token.push_back(static_cast<char>(c));
      escapeMessage("Error in octal string");
      return third != kEndOfInput;
    }
    int value = 64 * (c - '0') + 8 * (second - '0') + (third - '0');
    p.token.push_back(static_cast<char>(value & 0xff));
    return true;
  }
  p.token.push_back(static_cast<char>(c));
  escapeMessage("Unknown \\ directive.\n");
  return true;
}

// Reads string bytes up to the closing quote; false at the end of the input.
bool readQuotedBody(qppParser& p) {
  for (;;) {
    int c = getByte(p);
    if (c == kEndOfInput) return false;
    if (c == '"') return true;
    if (c == '\\') {
      if (!readEscape(p)) return false;
      continue;
    }
    // note: line feeds inside strings are counted too, so that messages name
    // the right line after a string that spans lines.
    if (c == '\n') ++p.lineNumber;
    p.token.push_back(static_cast<char>(c));
  }
}

qppParser* openCommon(const char* name, unsigned char flags, const char* white, const char* start,
                      const char* end, unsigned char comment, const qppKeyword* keywords) {
  auto* p = new qppParser;
  p->name = name;
  p->flags = flags;
  p->commentChar = comment;
  p->keywords = keywords;
  buildClasses(*p, white != nullptr ? white : kDefaultWhite,
               start != nullptr ? start : kDefaultWordStart, end != nullptr ? end : kDefaultWordEnd);
  buildIndex(*p);
  p->token.reserve(256);
  return p;
}

}  // namespace

qppParser* qppOpenFile(const char* name, qflFile* stream, unsigned char flags, const char* whiteSpace,
                       const char* wordStart, const char* wordEnd, unsigned char comment,
                       const qppKeyword* keywords) {
  if (name == nullptr || keywords == nullptr) return nullptr;
  bool owns = false;
  if (stream == nullptr) {
    stream = qflOpen(name, "r", 0);
    if (stream == nullptr) return nullptr;
    owns = true;
  }
  qppParser* p = openCommon(name, flags, whiteSpace, wordStart, wordEnd, comment, keywords);
  p->stream = stream;
  p->ownsStream = owns;
  return p;
}

qppParser* qppOpenMemory(const char* name, const void* data, std::size_t byteCount,
                         unsigned char flags, const char* whiteSpace, const char* wordStart,
                         const char* wordEnd, unsigned char comment, const qppKeyword* keywords) {
  if (name == nullptr || keywords == nullptr) return nullptr;
  qppParser* p = openCommon(name, flags, whiteSpace, wordStart, wordEnd, comment, keywords);
  p->cursor = static_cast<const unsigned char*>(data);
  p->limit = p->cursor + (data != nullptr ? byteCount : 0);
  p->streamDone = true;
  return p;
}

void qppCloseFile(qppParser* parser) { delete parser; }

int qppNextToken(qppParser* parser) {
  if (parser == nullptr) return qpgNullPointer("qppNextToken");
  qppParser& p = *parser;
  if (p.pushedBack != -1) {
    int t = p.pushedBack;
    p.pushedBack = -1;
    return t;
  }
  p.lastWasQuoted = false;
  int c = nextSignificant(p);
  if (c == kEndOfInput) return kQppEof;
  if (c == '"') {
    p.token.clear();
    int t = (p.flags & kQppEscapes) ? qppReadQuotedString(parser) : qppReadToNextChar(parser, '"');
    p.lastWasQuoted = true;
    return t;
  }
  if (c == '-' || c == '.' || isDigit(c)) {
    // note: a byte just taken from the window is still there, one before
    // the cursor; stepping back keeps the number inside the window.
    if (p.lastFromWindow && p.pending.empty())
      --p.cursor;
    else
      ungetByte(p, c);
    return readNumber(p);
  }
  if (!(p.classes[c] & kQppWordStart)) return c;
  p.token.clear();
  p.token.push_back(static_cast<char>(c));
  while (!p.pending.empty()) {
    int d = getByte(p);
    if (p.classes[d] & kQppWordEnd) {
      ungetByte(p, d);
      return lookUpWord(p, p.token);
    }
    p.token.push_back(static_cast<char>(d));
  }
  for (;;) {
    // Fast path: take the run of word bytes inside the window at once.
    const unsigned char* run = p.cursor;
    while (run != p.limit && !(p.classes[*run] & kQppWordEnd)) ++run;
    p.token.append(reinterpret_cast<const char*>(p.cursor), static_cast<std::size_t>(run - p.cursor));
    p.cursor = run;
    if (run != p.limit) break;
    if (!refill(p)) break;
  }
  return lookUpWord(p, p.token);
}

int qppPushBackToken(qppParser* parser, int token) {
  if (parser == nullptr) return qpgNullPointer("qppPushBackToken");
  if (parser->pushedBack != -1) return -1;
  parser->pushedBack = token;
  return 0;
}

const char* qppTokenString(qppParser* parser, int token) {
  if (parser == nullptr) return nullptr;
  switch (token) {
    case kQppWord: return parser->token.c_str();
    case kQppEof: return "PARSER_EOF";
    case kQppError: return "PARSER_ERROR";
    case kQppNumber: {
      char text[64];
      std::snprintf(text, sizeof text, "%g", static_cast<double>(parser->lastNumber));
      parser->scratch = text;
      return parser->scratch.c_str();
    }
    default: break;
  }
  if (token >= 0 && token <= 255) {
    parser->scratch.assign(1, static_cast<char>(token));
    return parser->scratch.c_str();
  }
  auto n = parser->index->names.find(token);
  if (n != parser->index->names.end()) return n->second;
  parser->scratch.clear();
  return parser->scratch.c_str();
}

int qppNextString(qppParser* parser) {
  if (parser == nullptr) return qpgNullPointer("qppNextString");
  int t = qppNextToken(parser);
  if (t == kQppError || t == kQppEof) return -1;
  if (t != kQppWord) {
    std::string text = qppTokenString(parser, t);
    parser->token = text;
  }
  return 0;
}

double qppNumberExact(qppParser* parser) {
  if (parser == nullptr) return 0.0;
  if (!parser->exactKnown) {
    const char* first = parser->numberText.data();
    double exact = parser->lastNumber;
    if (std::from_chars(first, first + parser->numberText.size(), exact).ec != std::errc()) exact = parser->lastNumber;
    parser->lastNumberExact = exact;
    parser->exactKnown = true;
  }
  return parser->lastNumberExact;
}

int qppNextInteger(qppParser* parser, std::int32_t* value) {
  if (parser == nullptr || value == nullptr) return qpgNullPointer("qppNextInteger");
  if (qppNextToken(parser) != kQppNumber) return -1;
  double v = qppNumberExact(parser);
  double whole = std::trunc(v);
  if (whole > 2147483647.0) whole = 2147483647.0;
  if (whole < -2147483648.0) whole = -2147483648.0;
  *value = static_cast<std::int32_t>(whole);
  return v == whole ? 0 : -1;
}

int qppNextFloat(qppParser* parser, float* value) {
  if (parser == nullptr || value == nullptr) return qpgNullPointer("qppNextFloat");
  if (qppNextToken(parser) != kQppNumber) return -1;
  *value = parser->lastNumber;
  return 0;
}

int qppExpectChar(qppParser* parser, int c) {
  if (parser == nullptr) return qpgNullPointer("qppExpectChar");
  return qppNextToken(parser) == c ? 0 : -1;
}

void qppSkipLine(qppParser* parser) {
  if (parser == nullptr) {
    qpgNullPointer("qppSkipLine");
    return;
  }
  parser->pushedBack = -1;
  skipRestOfLine(*parser);
}

int qppReadToNextChar(qppParser* parser, int terminator) {
  if (parser == nullptr) return qpgNullPointer("qppReadToNextChar");
  qppParser& p = *parser;
  p.token.clear();
  for (;;) {
    int c = getByte(p);
    if (c == kEndOfInput) return kQppError;
    if (c == terminator) return kQppWord;
    if (c == '\r') continue;
    if (c == '\n') ++p.lineNumber;
    p.token.push_back(static_cast<char>(c));
  }
}

int qppReadQuotedString(qppParser* parser) {
  if (parser == nullptr) return qpgNullPointer("qppReadQuotedString");
  qppParser& p = *parser;
  for (;;) {
    if (!readQuotedBody(p)) return kQppError;
    int c = nextSignificant(p);
    if (c == '"' && (p.flags & kQppJoinStrings)) continue;
    ungetByte(p, c);
    return kQppWord;
  }
}
