// Text tokenizer: class table, keyword lookup, numbers, quoted strings with
// escapes, and a one-token push-back over a refilled byte window.
#include "pfile/pfparser.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "pfile/pfreadahead.h"
#include "util/flfile.h"
#include "util/pgeneral.h"

// A flat open-addressed table of the keyword names: one hash of the word
// and, on a hash match, one compare, where a general map would hash and
// compare through its own calls.
struct qppParser::Index {
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t length = 0;
    std::size_t position = kNone;  // first table position of the name
  };
  static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  std::vector<Slot> exact;                             // names as written
  std::vector<Slot> folded;                            // lower-cased names (mode 1)
  std::vector<std::string> foldedNames;                // by table position, for the folded compare
  std::size_t mask = 0;
  bool anyFolded = false;
  std::unordered_map<int, const char*> names;          // id -> name of its first entry
  QpfChunkIndex window;                                // qppIndexWindow's index of a memory span
  // The white space of the parser for the read-ahead's helpers, on cache
  // lines of its own: the parser's own lines change with every token.
  struct Spaces {
    unsigned char classes[256];
    unsigned char commentChar;
    bool blankIsSpace;
    bool commaBlankSpace;
  };
  alignas(64) Spaces spaces{};
  char spacesEnd[64] = {};  // keeps the lines after it apart too
};

qppParser::~qppParser() {
  delete readAhead;  // stops its helper before the stream may close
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

unsigned char lowerByte(unsigned char c) { return static_cast<unsigned char>(std::tolower(c)); }

// The hash of a word, its bytes lower-cased when `fold`.
// note: the length and three bytes (first, middle, last) make the hash,
// with no chain of multiplies over the word; names that share them only
// share a probe sequence, told apart by the compare.
std::uint32_t wordHash(const unsigned char* c, std::size_t n, bool fold) {
  if (n == 0) return 0;
  const auto at = [&](std::size_t i) -> std::uint32_t { return fold ? lowerByte(c[i]) : c[i]; };
  std::uint32_t h = static_cast<std::uint32_t>(n) * 0x9E3779B1u ^ at(0) * 0x85EBCA6Bu ^ at(n / 2) * 0xC2B2AE35u ^
                    at(n - 1) * 0x27D4EB2Fu;
  h ^= h >> 15;  // the table takes the low bits: fold the high ones down
  return h ^ (h >> 7);
}

// Puts table position i under its name unless an earlier entry holds it.
void insertName(std::vector<qppParser::Index::Slot>& slots, std::size_t mask, const qppKeyword* keywords,
                std::size_t i, const unsigned char* name, std::size_t length, bool fold,
                const std::vector<std::string>& foldedNames) {
  const std::uint32_t h = wordHash(name, length, fold);
  for (std::size_t at = h & mask;; at = (at + 1) & mask) {
    qppParser::Index::Slot& s = slots[at];
    if (s.position == qppParser::Index::kNone) {
      s.hash = h;
      s.length = static_cast<std::uint32_t>(length);
      s.position = i;
      return;
    }
    if (s.hash != h || s.length != length) continue;
    const char* held = fold ? foldedNames[s.position].data() : keywords[s.position].name;
    if (std::memcmp(held, name, length) == 0) return;
  }
}

void buildIndex(qppParser& p) {
  p.index = new qppParser::Index;
  qppParser::Index& x = *p.index;
  std::size_t count = 0;
  while (p.keywords[count].name != nullptr && p.keywords[count].name[0] != '\0') ++count;
  std::size_t slots = 16;
  while (slots < 8 * count) slots *= 2;
  x.mask = slots - 1;
  x.exact.resize(slots);
  x.foldedNames.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const qppKeyword& k = p.keywords[i];
    const auto* name = reinterpret_cast<const unsigned char*>(k.name);
    const std::size_t length = std::strlen(k.name);
    if (k.compareMode == 1) {
      if (!x.anyFolded) x.folded.resize(slots);
      x.anyFolded = true;
      std::string& lower = x.foldedNames[i];
      for (std::size_t j = 0; j < length; ++j) lower.push_back(static_cast<char>(lowerByte(name[j])));
      insertName(x.folded, x.mask, p.keywords, i, reinterpret_cast<const unsigned char*>(lower.data()), length,
                 true, x.foldedNames);
    } else {
      insertName(x.exact, x.mask, p.keywords, i, name, length, false, x.foldedNames);
    }
    x.names.emplace(k.tokenId, k.name);
  }
}

// Has the walks take the numerals and groups of `index`, made over the
// window starting at `base`.
// note: the ends are the entries published so far (the index may still be
// made on a helper), taken again by catchUpIndex, which also tells the
// helper where the reader stands when it has gone past them.
constexpr std::size_t kToldBytes = 16384;
void catchUpIndex(qppParser& p) {
  const QpfChunkIndex* const live = p.aheadLive;
  if (live == nullptr) return;
  // note: whole first: once it is seen, the counts read after it are final.
  const bool whole = live->whole.load(std::memory_order_acquire);
  p.aheadGroupEnd = p.aheadGroupBegin + live->groupsReady.load(std::memory_order_acquire);
  p.aheadEnd = p.aheadBegin + live->numeralsReady.load(std::memory_order_acquire);
  if (whole) {
    p.aheadLive = nullptr;
    return;
  }
  // note: told at most every kToldBytes, so that the reader and the helper
  // seldom write the same cache line.
  const auto at = static_cast<std::size_t>(p.cursor - p.aheadBase);
  if (at > live->bytesReady.load(std::memory_order_relaxed) && at >= live->readerPast() + kToldBytes)
    live->readerAt.store(at, std::memory_order_relaxed);
}

void useIndex(qppParser& p, const unsigned char* base, const QpfChunkIndex& index) {
  p.aheadBase = base;
  p.aheadBegin = p.aheadAt = p.aheadEnd = index.numerals.data();
  p.aheadGroupBegin = p.aheadGroupAt = p.aheadGroupEnd = index.groups.data();
  p.aheadLive = &index;
  catchUpIndex(p);
}

// Whether a handed index holds (or will hold) entries: not one made whole
// empty (a chunk left unindexed).
bool indexComing(const QpfChunkIndex& index) {
  return !index.whole.load(std::memory_order_acquire) || index.numeralsReady.load(std::memory_order_acquire) != 0;
}

// Refills the window; false at the end of the input.
bool refill(qppParser& p) {
  if (p.stream == nullptr || p.streamDone) return false;
  if (p.readAhead != nullptr && p.aheadBegin != nullptr) {
    // note: most of the index serves a run of vertex lines, almost none of
    // it a list of indexes.
    p.readAhead->indexUsed(2 * p.aheadHits >= static_cast<std::size_t>(p.aheadEnd - p.aheadBegin));
  }
  p.aheadBegin = p.aheadAt = p.aheadEnd = nullptr;
  p.aheadGroupBegin = p.aheadGroupAt = p.aheadGroupEnd = nullptr;
  p.aheadLive = nullptr;
  p.aheadHits = 0;
  if (p.readAhead != nullptr) {
    const unsigned char* chunk = nullptr;
    const QpfChunkIndex* index = nullptr;
    // note: the chunk is taken as soon as it is read; where its index is
    // not whole yet, the walks take what is published and convert the rest.
    const std::size_t got = p.readAhead->nextEarly(&chunk, &index);
    if (got == 0) {
      p.streamDone = true;
      return false;
    }
    p.cursor = chunk;
    p.limit = chunk + got;
    if (index != nullptr && indexComing(*index)) useIndex(p, chunk, *index);
    return true;
  }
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

// Powers of ten that a float holds exactly.
constexpr float kExactTensSingle[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};

// The doubles nearest 10^-k.
constexpr double kInverseTens[] = {1e0, 1e-1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7, 1e-8, 1e-9, 1e-10};

// The value of mantissa * 10^scale (at most 15 significant digits) where
// that is exact without a library call (see quickDecimal); `exact`, when
// given, receives the double.
bool quickWideParts(bool negative, std::uint64_t mantissa, int scale, float* single, double* exact);

inline bool quickParts(bool negative, std::uint64_t mantissa, int scale, float* single, double* exact) {
  if (mantissa == 0) {  // zero keeps its sign
    *single = negative ? -0.0f : 0.0f;
    if (exact != nullptr) *exact = negative ? -0.0 : 0.0;
    return true;
  }
  if (mantissa <= (1u << 24) && scale >= -10 && scale <= 10) {
    if (exact == nullptr && scale <= 0) {
      // note: an integer up to 2^24 is a float as it is. A multiply by the
      // double nearest 10^-k lies within two units of the double's last
      // place of the exact quotient, so it rounds to the same float unless
      // it lies within four units of a midpoint between two floats; only
      // those divide. A division's latency is most of a short numeral's
      // time.
      float f = static_cast<float>(mantissa);
      if (scale != 0) {
        const double near = static_cast<double>(mantissa) * kInverseTens[-scale];
        std::uint64_t bits;
        std::memcpy(&bits, &near, sizeof bits);
        f = ((bits & 0x1fffffffu) - (0x10000000u - 4)) > 8 ? static_cast<float>(near)
                                                             : f / kExactTensSingle[-scale];
      }
      *single = negative ? -f : f;
      return true;
    }
    // Both operands are exact floats, so one operation rounds the exact
    // value once, correctly; the double likewise. note: a numeral without
    // an exponent divides, by one when it has no fraction (exact too).
    const float f = scale <= 0 ? static_cast<float>(mantissa) / kExactTensSingle[-scale]
                               : static_cast<float>(mantissa) * kExactTensSingle[scale];
    *single = negative ? -f : f;
    if (exact != nullptr) {
      const double value = static_cast<double>(mantissa);
      const double d = scale <= 0 ? value / kExactTens[-scale] : value * kExactTens[scale];
      *exact = negative ? -d : d;
    }
    return true;
  }
  return quickWideParts(negative, mantissa, scale, single, exact);
}

// The rest of quickParts: zero, and mantissas or scales past a float's.
bool quickWideParts(bool negative, std::uint64_t mantissa, int scale, float* single, double* exact) {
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
  if (exact != nullptr) *exact = value;
  return true;
}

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
  return quickParts(negative, mantissa, scale, single, exact);
}

// Converts the numeral [first, last) (p.numberText or bytes of the window);
// the double value waits for qppNumberExact. note: the float is converted
// directly from the digits, as "%f" would, never through a double (which
// could round twice).
int convertNumber(qppParser& p, const char* first, const char* last, bool digits) {
  p.exactKnown = true;
  p.lastNumber = 0.0f;
  p.lastNumberExact = 0.0;
  if (!digits) return kQppNumber;
  if (quickDecimal(first, last, &p.lastNumber, &p.lastNumberExact)) return kQppNumber;
  // The rest convert from the text kept, which qppNumberExact reads later.
  if (first != p.numberText.data()) p.numberText.assign(first, static_cast<std::size_t>(last - first));
  first = p.numberText.data();
  last = first + p.numberText.size();
  // Short integers (vertex indexes, counts): exact in a float's conversion
  // from an integer, which rounds as the decimal conversion does.
  const auto integral = [&] {
    for (const char c : p.numberText) {
      if (c == '.' || c == 'e' || c == 'E') return false;
    }
    return true;
  };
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
      p.cursor = mantissaEnd;
      return convertNumber(p, reinterpret_cast<const char*>(start), reinterpret_cast<const char*>(mantissaEnd),
                           digits);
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
  return convertNumber(p, text.data(), text.data() + text.size(), digits);
}

// The keyword of a word: the earliest table entry that matches it, exactly
// or, for entries of mode 1, with letter case ignored; else -3.
int lookUpWord(const qppParser& p, const std::string& word) {
  const qppParser::Index& x = *p.index;
  const auto* w = reinterpret_cast<const unsigned char*>(word.data());
  const std::size_t n = word.size();
  std::size_t best = qppParser::Index::kNone;
  const std::uint32_t h = wordHash(w, n, false);
  for (std::size_t at = h & x.mask;; at = (at + 1) & x.mask) {
    const qppParser::Index::Slot& s = x.exact[at];
    if (s.position == qppParser::Index::kNone) break;
    if (s.hash == h && s.length == n && std::memcmp(p.keywords[s.position].name, w, n) == 0) {
      best = s.position;
      break;
    }
  }
  if (x.anyFolded) {
    const std::uint32_t f = wordHash(w, n, true);
    for (std::size_t at = f & x.mask;; at = (at + 1) & x.mask) {
      const qppParser::Index::Slot& s = x.folded[at];
      if (s.position == qppParser::Index::kNone) break;
      if (s.hash != f || s.length != n) continue;
      const std::string& held = x.foldedNames[s.position];
      std::size_t j = 0;
      while (j < n && static_cast<unsigned char>(held[j]) == lowerByte(w[j])) ++j;
      if (j == n) {
        if (s.position < best) best = s.position;
        break;
      }
    }
  }
  if (best == qppParser::Index::kNone) return kQppWord;
  return p.keywords[best].tokenId;
}

void escapeMessage(const char* text) {
  qpgSetLastError(0);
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

// Skips white space at c, counting line feeds into *lines; a run of
// blanks (indentation) goes eight at a time.
template <class Set>  // qppParser, or its Index::Spaces
const unsigned char* skipSpace(const Set& p, const unsigned char* c, const unsigned char* end,
                               std::int32_t* lines) {
  const unsigned char comment = p.commentChar;
  while (c != end) {
    const unsigned char b = *c;
    if (b == ' ' && p.blankIsSpace && end - c >= 8) {
      std::uint64_t word;
      std::memcpy(&word, c, sizeof word);
      const std::uint64_t other = word ^ 0x2020202020202020ull;
      // note: on a little-endian machine the lowest byte comes first, so the
      // blanks before the first other byte are its trailing zero bytes.
      if constexpr (std::endian::native == std::endian::little)
        c += other == 0 ? 8 : std::countr_zero(other) / 8;
      else
        ++c;
      continue;
    }
    if (b == comment || !(p.classes[b] & kQppSpace)) return c;
    *lines += b == '\n';
    ++c;
  }
  return c;
}

// The plain numeral at c, read in one pass: its end when it ends inside the
// window and converts without the library (the float stored, and the double
// when `exact` is given); none for anything else (no digits, an 'e' that
// starts no exponent, too many digits), which the general way reads.
[[gnu::always_inline]] inline const unsigned char* quickNumeral(const unsigned char* c, const unsigned char* end, float* single,
                                                                double* exact) {
  const bool negative = c != end && *c == '-';
  if (negative) ++c;
  const unsigned char* const first = c;
  std::uint64_t mantissa = 0;
  int scale = 0;
  for (; c != end && isDigit(*c); ++c) mantissa = mantissa * 10 + static_cast<unsigned>(*c - '0');
  const unsigned char* const point = c;
  if (c != end && *c == '.') {
    for (++c; c != end && isDigit(*c); ++c) mantissa = mantissa * 10 + static_cast<unsigned>(*c - '0');
    scale = -static_cast<int>(c - point - 1);
  }
  const std::ptrdiff_t digits = (c - first) - (point != c ? 1 : 0);
  if (digits == 0 || c == end) return nullptr;
  if (digits > 15) {
    // Leading zeros do not count; past 15 significant digits the mantissa
    // may have wrapped, and the general way converts.
    int significant = 0;
    bool leading = true;
    for (const unsigned char* d = first; d != c; ++d) {
      if (*d == '.' || (leading && *d == '0')) continue;
      leading = false;
      ++significant;
    }
    if (significant > 15) return nullptr;
  }
  if (*c == 'e' || *c == 'E') {
    const unsigned char* e = c + 1;
    bool minus = false;
    if (e != end && (*e == '+' || *e == '-')) minus = *e++ == '-';
    if (e == end || !isDigit(*e)) return nullptr;
    int power = 0;
    for (; e != end && isDigit(*e); ++e) {
      if (power > 1000) return nullptr;
      power = power * 10 + (*e - '0');
    }
    if (e == end) return nullptr;
    scale += minus ? -power : power;
    c = e;
  }
  return quickParts(negative, mantissa, scale, single, exact) ? c : nullptr;
}

// A walk's place in the window's index of numerals (the read-ahead's).
struct AheadCursor {
  explicit AheadCursor(const qppParser& p) : at(p.aheadAt), end(p.aheadEnd), base(p.aheadBase) {}
  // Past the entries of numerals before c.
  void passTo(const unsigned char* c) {
    if (at == end) return;
    const auto offset = static_cast<std::uint32_t>(c - base);
    while (at != end && (at->place >> 8) < offset) ++at;
  }
  const QpfAheadNumeral* at;
  const QpfAheadNumeral* end;
  const unsigned char* base;
  std::size_t hits = 0;  // entries taken
};

// The numeral at c as quickNumeral(c, end) reads it: from the window's
// index where it holds the numeral at c, else converted here.
// note: the index was made by quickNumeral over the same window (the same
// bytes and the same end), so its entries are what the call would give;
// the walk's numerals come in the window's order, so the cursor only moves on.
inline const unsigned char* aheadNumeral(AheadCursor& a, const unsigned char* c, const unsigned char* end,
                                         float* single) {
  if (a.at != a.end) {
    const auto offset = static_cast<std::uint32_t>(c - a.base);
    while (a.at != a.end && (a.at->place >> 8) < offset) ++a.at;
    if (a.at != a.end && (a.at->place >> 8) == offset) {
      *single = a.at->value;
      const unsigned char* const after = c + (a.at->place & 0xffu);
      ++a.at;
      ++a.hits;
      return after;
    }
  }
  return quickNumeral(c, end, single, nullptr);
}

// Bytes after which the walks read a numeral: white space, '{' and ','.
constexpr bool beforeNumeral(unsigned char b) {
  return b == ' ' || b == '\n' || b == '\t' || b == '\r' || b == '{' || b == ',';
}

constexpr std::ptrdiff_t kPublishBytes = 4096;
constexpr std::size_t kLeadBytes = 32768;

// The index of a chunk read ahead (pfile/pfreadahead.h): every numeral
// quickNumeral takes from the chunk (its end the chunk's end) that starts
// after a byte of beforeNumeral, as long as the room lasts; and every group
// of such numerals as the group walk reads it ("{", numerals and white
// space, "}"), with the white space after it, as long as its room lasts.
// note: one pass over the bytes. A group is left out where the walk would
// not take it from the index alone (a numeral the index lacks, any other
// byte, the chunk's end, more numerals, line feeds or white space than an
// entry holds); the walk reads those itself. White space is the parser's
// (`spaces`), as skipSpace takes it. The entries are published
// (QpfChunkIndex::ready) every kPublishBytes or so; there a reader that has
// left the chunk stops the indexing, and one that has gone past the index
// has it go on kLeadBytes ahead of it.
void indexChunkBytes(const qppParser::Index::Spaces& spaces, const unsigned char* bytes, std::size_t count,
                     QpfChunkIndex* index) {
  std::vector<QpfAheadNumeral>* const out = &index->numerals;
  std::vector<QpfAheadGroup>* const groups = &index->groups;
  const unsigned char* const end = bytes + count;
  const std::size_t room = out->capacity();
  const std::size_t groupRoom = groups->capacity();
  const auto space = [&](unsigned char b) {
    return b != spaces.commentChar && (spaces.classes[b] & kQppSpace);
  };
  unsigned char before = ' ';
  const unsigned char* open = nullptr;     // the "{" of the group being read, none outside one
  int numerals = 0;                        // its numerals so far
  std::int32_t lines = 0;                  // its line feeds so far
  const unsigned char* gapFrom = nullptr;  // just after the last group's "}" while its gap is measured
  std::int32_t gapLines = 0;
  // The gap ends at c: the last group is kept where its entry holds it.
  const auto endGap = [&](const unsigned char* c) {
    if (c - gapFrom > 255 || gapLines > 15)
      groups->pop_back();
    else {
      groups->back().gap = static_cast<std::uint8_t>(c - gapFrom);
      groups->back().lines = static_cast<std::uint8_t>(groups->back().lines | gapLines << 4);
    }
    gapFrom = nullptr;
  };
  const unsigned char* publishedAt = bytes;  // where the entries were last published
  for (const unsigned char* c = bytes; c != end && out->size() < room;) {
    const unsigned char b = *c;
    if (gapFrom != nullptr && !space(b)) {
      endGap(c);
      // note: every entry made is final here (no group waits for its gap).
      if (c - publishedAt >= kPublishBytes) {
        index->ready(out->size(), groups->size(), static_cast<std::size_t>(c - bytes));
        publishedAt = c;
        if (index->left()) return;
        const std::size_t readerAt = index->readerPast();
        if (readerAt > static_cast<std::size_t>(c - bytes)) {
          // note: the reader has gone past the index, so the entries up to
          // it are of no use: the index goes on a little way ahead of it,
          // from the start of a line. No numeral and no step of this scan
          // spans a line feed, so the scan there is as it is having read
          // every byte before, but for a group open across the line feed,
          // which is left out.
          const unsigned char* to = bytes + std::min(count, readerAt + kLeadBytes);
          to = static_cast<const unsigned char*>(std::memchr(to, '\n', static_cast<std::size_t>(end - to)));
          if (to == nullptr) return;
          c = to + 1;
          before = '\n';
          open = nullptr;
          continue;
        }
      }
    }
    if ((isDigit(b) || b == '-' || b == '.') && beforeNumeral(before)) {
      float value = 0.0f;
      const unsigned char* const after = quickNumeral(c, end, &value, nullptr);
      if (after != nullptr && after - c < 256) {
        out->push_back({static_cast<std::uint32_t>(c - bytes) << 8 | static_cast<std::uint32_t>(after - c), value});
        before = after[-1];
        c = after;
        ++numerals;
        // note: the ", " the writers put between numerals, stepped over as
        // two bytes of white space (a numeral ends before the chunk's end).
        if (spaces.commaBlankSpace && end - c >= 2 && c[0] == ',' && c[1] == ' ') {
          c += 2;
          before = ' ';
        }
        continue;
      }
    }
    if (b == ' ' && spaces.blankIsSpace && end - c >= 8) {
      // A run of blanks (indentation), eight at a time: white space without
      // line feeds.
      std::uint64_t word;
      std::memcpy(&word, c, sizeof word);
      const std::uint64_t other = word ^ 0x2020202020202020ull;
      if constexpr (std::endian::native == std::endian::little) {
        c += other == 0 ? 8 : std::countr_zero(other) / 8;
        before = ' ';
        continue;
      }
    }
    if (b == '{') {
      open = c;
      numerals = 0;
      lines = 0;
    } else if (space(b)) {
      lines += b == '\n';
      gapLines += b == '\n';
    } else {
      if (b == '}' && open != nullptr && numerals > 0 && numerals < 256 && c + 1 - open < 256 && lines < 16 &&
          groups->size() < groupRoom) {
        groups->push_back({static_cast<std::uint32_t>(open - bytes), static_cast<std::uint8_t>(c + 1 - open),
                           static_cast<std::uint8_t>(numerals), 0, static_cast<std::uint8_t>(lines)});
        gapFrom = c + 1;
        gapLines = 0;
      }
      open = nullptr;
    }
    before = b;
    ++c;
  }
  // note: a group whose gap the room's end cut short is dropped (the walk
  // measures it itself); one at the chunk's end keeps its gap to the end.
  if (gapFrom != nullptr) {
    if (out->size() < room)
      endGap(end);
    else
      groups->pop_back();
  }
}

// The read-ahead's indexer.
void indexChunk(const void* context, const unsigned char* bytes, std::size_t count, QpfChunkIndex* out) {
  indexChunkBytes(*static_cast<const qppParser::Index::Spaces*>(context), bytes, count, out);
}

// Reads "{", count items and "}" from the window, `item(c, i, &single,
// &exact)` taking each numeral at c and giving its end (none: not taken
// here); the parser's state, the last number's values included, changes
// only when the whole group is read.
// Whether the group readers may take bytes straight from the window (plain
// braces and numerals, nothing held back).
bool windowReadable(const qppParser& p) { return p.bracedPlain && p.pushedBack == -1 && p.pending.empty(); }

// The parser's state after a group reader took the window's bytes up to
// `cursor`, the last number read being single (exact).
void tookFromWindow(qppParser& p, const unsigned char* cursor, std::int32_t lines, float single, double exact) {
  p.cursor = cursor;
  p.lineNumber += lines;
  p.lastFromWindow = true;
  p.lastWasQuoted = false;
  p.lastNumber = single;
  p.lastNumberExact = exact;
  p.exactKnown = true;
}

template <class Item>
int readBraced(qppParser& p, int count, Item item) {
  if (!windowReadable(p) || count < 1) return 0;
  const unsigned char* const end = p.limit;
  std::int32_t lines = 0;
  const unsigned char* c = skipSpace(p, p.cursor, end, &lines);
  if (c == end || *c != '{') return 0;
  ++c;
  float single = 0.0f;
  double exact = 0.0;
  for (int i = 0; i < count; ++i) {
    // note: ", " between the numbers, as the writers put it, is stepped
    // over without the general skip.
    if (p.commaBlankSpace && end - c >= 2 && c[0] == ',' && c[1] == ' ' && i > 0)
      c += 2;
    c = skipSpace(p, c, end, &lines);
    c = item(c, i, &single, &exact);
    if (c == nullptr) return 0;
  }
  if (c == end || *c != '}') c = skipSpace(p, c, end, &lines);
  if (c == end || *c != '}') return 0;
  tookFromWindow(p, c + 1, lines, single, exact);
  return 1;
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
  const auto plainByte = [p](unsigned char c) { return c != p->commentChar; };
  const auto classOf = [p](char c) { return p->classes[static_cast<unsigned char>(c)]; };
  bool plain = !(classOf('{') & (kQppSpace | kQppWordStart)) && !(classOf('}') & (kQppSpace | kQppWordStart));
  for (const char* c = "{}0123456789+-.eE"; *c != '\0'; ++c) plain = plain && plainByte(static_cast<unsigned char>(*c));
  for (const char* c = "0123456789-."; *c != '\0'; ++c) plain = plain && !(classOf(*c) & kQppSpace);
  p->bracedPlain = plain;
  p->blankIsSpace = (classOf(' ') & kQppSpace) && plainByte(' ');
  p->commaBlankSpace = p->blankIsSpace && (classOf(',') & kQppSpace) && plainByte(',');
  std::memcpy(p->index->spaces.classes, p->classes, sizeof p->classes);
  p->index->spaces.commentChar = p->commentChar;
  p->index->spaces.blankIsSpace = p->blankIsSpace;
  p->index->spaces.commaBlankSpace = p->commaBlankSpace;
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

void qppReadAhead(qppParser* parser) {
  if (parser == nullptr || parser->readAhead != nullptr || parser->streamDone || !qpfReadAheadWorth(parser->stream))
    return;
  parser->readAhead =
      new QpfReadAhead(parser->stream, parser->bracedPlain ? &indexChunk : nullptr, &parser->index->spaces);
}

void qppIndexWindow(qppParser* parser) { qppIndexWindowPast(parser, 0); }

void qppIndexWindowPast(qppParser* parser, std::size_t readerAt) {
  if (parser == nullptr || parser->stream != nullptr || !parser->bracedPlain || parser->cursor == nullptr) return;
  qppParser& p = *parser;
  const auto count = static_cast<std::size_t>(p.limit - p.cursor);
  if (count >= kQppIndexedWindowBytes) return;
  QpfChunkIndex& index = p.index->window;
  index.clear();
  index.numerals.reserve(count / 2 + 1);  // room for every numeral (each takes a byte and one before it)
  index.groups.reserve(count / 3 + 1);    // and every group (at least "{0}")
  index.readerAt.store(readerAt, std::memory_order_relaxed);
  indexChunk(&p.index->spaces, p.cursor, count, &index);
  index.seal();
  useIndex(p, p.cursor, index);
}

void qppFinishReading(qppParser* parser) {
  if (parser != nullptr && parser->readAhead != nullptr) parser->readAhead->finish();
}

int qppNextToken(qppParser* parser) {
  if (parser == nullptr) return qpgNullPointer("qppNextToken");
  qppParser& p = *parser;
  if (p.pushedBack != -1) {
    int t = p.pushedBack;
    p.pushedBack = -1;
    return t;
  }
  p.lastWasQuoted = false;
  // Fast path: white space, then a number, a character or a word that ends
  // inside the window, taken with pointer loops. The rest (an empty
  // window, held-back bytes, a comment byte, a quoted string, a token
  // running on past the window) goes the general way below.
  if (p.pending.empty()) {
    const unsigned char* c = p.cursor;
    const unsigned char* const end = p.limit;
    const unsigned char comment = p.commentChar;
    std::int32_t lines = 0;
    c = skipSpace(p, c, end, &lines);
    p.lineNumber += lines;
    p.cursor = c;
    if (c != end && *c != comment && *c != '"') {
      const unsigned char b = *c;
      if (b == '-' || b == '.' || isDigit(b)) return readNumber(p);
      if (!(p.classes[b] & kQppWordStart)) {
        p.cursor = c + 1;
        p.lastFromWindow = true;
        return b;
      }
      const unsigned char* run = c + 1;
      while (run != end && !(p.classes[*run] & kQppWordEnd)) ++run;
      if (run != end) {
        const auto length = static_cast<std::size_t>(run - c);
        p.token.assign(reinterpret_cast<const char*>(c), length);
        p.cursor = run;
        p.lastFromWindow = true;
        // note: the word to token mapping never changes, so the word looked
        // up last, when it comes again, gives the same token at once.
        if (length <= 8 && end - c >= 8 && std::endian::native == std::endian::little) {
          std::uint64_t word;
          std::memcpy(&word, c, sizeof word);
          if (length < 8) word &= (std::uint64_t{1} << (8 * length)) - 1;
          if (length == p.recentLength && word == p.recentWord) return p.recentToken;
          p.recentToken = lookUpWord(p, p.token);
          p.recentWord = word;
          p.recentLength = length;
          return p.recentToken;
        }
        return lookUpWord(p, p.token);
      }
    }
  }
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

int qppReadBracedNumbers(qppParser* parser, int count, float* values) {
  return qppReadBracedGroups(parser, count, 1, values);
}

namespace {

// Where a walk over a run of plain groups ended.
struct GroupRun {
  int groups = 0;                          // groups taken
  const unsigned char* taken = nullptr;    // just after the last group taken (or the start)
  std::int32_t lines = 0;                  // line feeds up to `taken`, from the walk's start
  const unsigned char* lastNumeral = nullptr;  // where the last group's last number starts
  const unsigned char* lastNumeralEnd = nullptr;  // and where it ends
  float lastValue = 0.0f;                      // its value
  const unsigned char* stop = nullptr;  // where the walk met no "{", past white space (none: it stopped otherwise)
  std::int32_t stopLines = 0;           // line feeds up to `stop`
  const QpfAheadNumeral* aheadStart = nullptr;  // the window's index at the walk's start
  const QpfAheadNumeral* aheadTaken = nullptr;  // and past the groups taken
  std::size_t aheadHits = 0;                    // entries the walk took
  const QpfAheadGroup* groupTaken = nullptr;    // the group index past the groups taken
};

// Takes up to maxGroups plain groups of `count` numbers from `from` on (the
// window's end at p.limit), white space between them; `lines` are the line
// feeds before `from` that the caller counted.
// note: readBraced's walk, written out for the reals, the vertex lines'
// reader (through readBraced's item it measured a tenth slower): the
// white-space skip is taken only where no numeral starts (a numeral's first
// byte is never white space in a plain parser).
GroupRun walkGroups(const qppParser& p, const unsigned char* from, std::int32_t lines, int count, int maxGroups,
                    float* values) {
  const unsigned char* const end = p.limit;
  const bool commaBlank = p.commaBlankSpace;
  // note: the walk's state in locals, the result made once at the end.
  const unsigned char* taken = from;
  std::int32_t takenLines = lines;
  const unsigned char* lastNumeral = nullptr;
  const unsigned char* lastNumeralEnd = nullptr;
  float lastValue = 0.0f;
  int groups = 0;
  float single = 0.0f;
  const unsigned char* stop = nullptr;
  std::int32_t stopLines = 0;
  AheadCursor ahead(p);
  ahead.passTo(from);
  const QpfAheadNumeral* const aheadStart = ahead.at;
  const QpfAheadNumeral* aheadTaken = aheadStart;
  const QpfAheadGroup* found = p.aheadGroupAt;
  const QpfAheadGroup* const groupEnd = p.aheadGroupEnd;
  const unsigned char* c = skipSpace(p, taken, end, &lines);
  while (groups < maxGroups) {
    if (c == end || *c != '{') {
      stop = c;
      stopLines = lines;
      break;
    }
    if (found != groupEnd) {
      // A group the helper found whole: its numerals are the index's next
      // entries, and the white space after it is measured.
      const auto offset = static_cast<std::uint32_t>(c - ahead.base);
      while (found != groupEnd && found->place < offset) ++found;
      if (found != groupEnd && found->place == offset && found->count == count) {
        ahead.passTo(c);
        // note: the group's numerals lie between its braces (as the
        // indexer made them; checked, so that no other entries are taken).
        if (ahead.end - ahead.at >= count && (ahead.at->place >> 8) > offset &&
            (ahead.at[count - 1].place >> 8) < offset + found->close) {
          float* const out = values + static_cast<std::ptrdiff_t>(groups) * count;
          for (int i = 0; i < count; ++i) out[i] = ahead.at[i].value;
          const QpfAheadNumeral& lastEntry = ahead.at[count - 1];
          lastNumeral = ahead.base + (lastEntry.place >> 8);
          lastNumeralEnd = lastNumeral + (lastEntry.place & 0xffu);
          lastValue = lastEntry.value;
          ahead.at += count;
          ahead.hits += static_cast<std::size_t>(count);
          aheadTaken = ahead.at;
          taken = c + found->close;
          lines += found->linesInside();
          takenLines = lines;
          ++groups;
          c = taken + found->gap;
          lines += found->linesAfter();
          ++found;
          continue;
        }
      }
    }
    ++c;
    float* const group = values + static_cast<std::ptrdiff_t>(groups) * count;
    const unsigned char* numeral = c;
    for (int i = 0;;) {
      if (c != end && !isDigit(*c) && *c != '-' && *c != '.') c = skipSpace(p, c, end, &lines);
      numeral = c;
      c = aheadNumeral(ahead, c, end, &single);
      if (c == nullptr) break;
      group[i] = single;
      if (++i == count) break;
      if (commaBlank && end - c >= 2 && c[0] == ',' && c[1] == ' ') c += 2;
    }
    if (c == nullptr) break;
    const unsigned char* const numeralEnd = c;
    if (c == end || *c != '}') c = skipSpace(p, c, end, &lines);
    if (c == end || *c != '}') break;
    taken = c + 1;
    takenLines = lines;
    lastNumeral = numeral;
    lastNumeralEnd = numeralEnd;
    lastValue = single;
    aheadTaken = ahead.at;
    ++groups;
    c = skipSpace(p, taken, end, &lines);
  }
  GroupRun run;
  run.aheadStart = aheadStart;
  run.aheadTaken = aheadTaken;
  run.groupTaken = found;
  run.aheadHits = ahead.hits;
  run.groups = groups;
  run.taken = taken;
  run.lines = takenLines;
  run.lastNumeral = lastNumeral;
  run.lastNumeralEnd = lastNumeralEnd;
  run.lastValue = lastValue;
  run.stop = stop;
  run.stopLines = stopLines;
  return run;
}

// The parser's state after a run of groups whose walk ended at `cursor`.
// note: only the last number's double is kept (the parser's state), and it
// waits for qppNumberExact, which converts the numeral's text kept here:
// the correctly rounded double, as quickNumeral's own is.
void tookGroups(qppParser& p, const GroupRun& run, const unsigned char* cursor, std::int32_t lines) {
  tookFromWindow(p, cursor, lines, run.lastValue, 0.0);
  p.aheadAt = run.aheadTaken;
  p.aheadGroupAt = run.groupTaken;
  p.numberText.assign(reinterpret_cast<const char*>(run.lastNumeral),
                      static_cast<std::size_t>(run.lastNumeralEnd - run.lastNumeral));
  p.exactKnown = false;
}

}  // namespace

int qppReadBracedGroups(qppParser* parser, int count, int maxGroups, float* values) {
  if (parser == nullptr || values == nullptr) return 0;
  qppParser& p = *parser;
  if (!windowReadable(p) || count < 1 || maxGroups < 1) return 0;
  catchUpIndex(p);
  const GroupRun run = walkGroups(p, p.cursor, 0, count, maxGroups, values);
  // note: the index's cursor keeps up with the parser even where nothing is
  // taken, so that no walk passes the same entries twice.
  p.aheadAt = run.aheadStart;
  p.aheadHits += run.aheadHits;
  if (run.groups == 0) return 0;
  tookGroups(p, run, run.taken, run.lines);
  return run.groups;
}

int qppReadBracedList(qppParser* parser, int count, int maxGroups, float* values) {
  if (parser == nullptr || values == nullptr) return 0;
  qppParser& p = *parser;
  if (!windowReadable(p) || count < 1 || maxGroups < 1) return 0;
  const unsigned char* const end = p.limit;
  std::int32_t lines = 0;
  const unsigned char* c = skipSpace(p, p.cursor, end, &lines);
  if (c == end || *c != '{') return 0;
  catchUpIndex(p);
  const GroupRun run = walkGroups(p, c + 1, lines, count, maxGroups, values);
  p.aheadAt = run.aheadStart;
  p.aheadHits += run.aheadHits;
  if (run.groups == 0) return 0;
  if (run.stop != nullptr) {  // the walk has looked past the white space already
    c = run.stop;
    lines = run.stopLines;
  } else {
    lines = run.lines;
    c = skipSpace(p, run.taken, end, &lines);
  }
  if (c == end || *c != '}') return 0;  // more groups, or anything else: not whole here
  tookGroups(p, run, c + 1, lines);
  return run.groups;
}

namespace {

// The vertex index at c: a plain decimal integer (digits only, at most ten)
// below `limit`, ending inside the window; gives its end, or none (a sign,
// a fraction or an exponent, the window's end: the general way's).
const unsigned char* plainIndex(const unsigned char* c, const unsigned char* end, std::int32_t limit,
                                std::int32_t* index) {
  std::int64_t v = 0;
  const unsigned char* first = c;
  for (; c != end && isDigit(*c); ++c) {
    if (c - first == 10) return nullptr;
    v = v * 10 + (*c - '0');
  }
  if (c == first || c == end || *c == '.' || *c == 'e' || *c == 'E' || v >= limit) return nullptr;
  *index = static_cast<std::int32_t>(v);
  return c;
}

}  // namespace

int qppReadBracedIndexes(qppParser* parser, int count, std::int32_t* indexes, std::int32_t limit) {
  if (parser == nullptr || indexes == nullptr) return 0;
  const unsigned char* const end = parser->limit;
  return readBraced(*parser, count, [=](const unsigned char* c, int i, float* single, double* exact) {
    c = plainIndex(c, end, limit, &indexes[i]);
    *single = static_cast<float>(indexes[i]);
    *exact = static_cast<double>(indexes[i]);
    return c;
  });
}

int qppReadBracedIndexGroups(qppParser* parser, int count, int maxGroups, std::int32_t* indexes, std::int32_t limit) {
  if (parser == nullptr || indexes == nullptr) return 0;
  qppParser& p = *parser;
  if (!windowReadable(p) || count < 1 || maxGroups < 1) return 0;
  // note: readBraced's walk for indexes, group after group: the white-space
  // skip is taken only where no digit is (a digit is never white space in a
  // plain parser, so the skip would stop there at once).
  const unsigned char* const end = p.limit;
  const bool commaBlank = p.commaBlankSpace;
  const unsigned char* taken = p.cursor;  // just after the last group taken
  std::int32_t lines = 0;                 // line feeds up to where the walk is
  std::int32_t takenLines = 0;            // line feeds up to `taken`
  std::int32_t lastIndex = 0;
  int groups = 0;
  while (groups < maxGroups) {
    const unsigned char* c = skipSpace(p, taken, end, &lines);
    if (c == end || *c != '{') break;
    ++c;
    std::int32_t* const group = indexes + static_cast<std::ptrdiff_t>(groups) * count;
    for (int i = 0;;) {
      if (c != end && !isDigit(*c)) c = skipSpace(p, c, end, &lines);
      c = plainIndex(c, end, limit, &group[i]);
      if (c == nullptr) break;
      if (++i == count) break;
      // note: an index plainIndex took ends before the window's end.
      if (*c == ',' && commaBlank && end - c >= 2 && c[1] == ' ') c += 2;
    }
    if (c == nullptr) break;
    if (c == end || *c != '}') c = skipSpace(p, c, end, &lines);
    if (c == end || *c != '}') break;
    taken = c + 1;
    takenLines = lines;
    lastIndex = group[count - 1];
    ++groups;
  }
  if (groups == 0) return 0;
  tookFromWindow(p, taken, takenLines, static_cast<float>(lastIndex), static_cast<double>(lastIndex));
  return groups;
}

std::size_t qppReadIndexRun(qppParser* parser, std::int32_t limit, std::vector<std::int32_t>* out) {
  if (parser == nullptr || out == nullptr) return 0;
  qppParser& p = *parser;
  if (!windowReadable(p)) return 0;
  const unsigned char* const end = p.limit;
  const unsigned char* taken = p.cursor;  // the end of the last index taken
  std::int32_t lines = 0;                 // line feeds before it
  std::int32_t seen = 0;                  // line feeds up to c
  std::size_t count = 0;
  std::int32_t index = 0;
  for (const unsigned char* c = p.cursor;;) {
    c = skipSpace(p, c, end, &seen);
    c = plainIndex(c, end, limit, &index);
    if (c == nullptr) break;
    out->push_back(index);
    ++count;
    taken = c;
    lines = seen;
  }
  if (count == 0) return 0;
  tookFromWindow(p, taken, lines, static_cast<float>(index), static_cast<double>(index));
  return count;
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
