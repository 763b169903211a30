// Scanner of the grammar-driven version-2 text reader.
#include "grammar/pgv2scan.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "util/pgeneral.h"

// Splits text into tokens for a parser. Each call of next passes blanks and comments, measures the
// rules that could match at pos_ without moving, and then consumes the longest. Quoted strings
// take their own path, where escape turns backslash sequences into bytes. skipBraces and
// skipToParen start just behind what next has read, so a parser can drop raw text between tokens.
// They share pos_ and line_, so the order of calls decides what each one sees.
const char* const kQgrKeywords[] = {
    "2D_TEXTURE", "ADD", "ALPHA", "AMBIENT", "AUTO", "BACKFACE", "BBOX", "BICUBIC", "BILINEAR", "BITMAP",
    "BITSLICE", "BLEND", "BLEND_CUT", "BOUNDARY", "B_MATERIAL", "CLAMP", "COMMENT", "CONNECTION_LIST", "CUT",
    "DATA", "DATE", "DECAL", "DEFAULT", "DETAIL", "DICE_U", "DICE_V", "DIFFUSE", "DISTANCE", "DOTTED", "DOUBLE",
    "DRAWMODE", "EMISSIVE", "FACETED", "FILETYPE", "FILLED", "FONT", "FRONTFACE", "F_MATERIAL", "GEOMETRY",
    "GLOBAL", "HEADER", "INCH", "LINE", "LOCAL", "LOD", "LOCK", "MAGNIFY", "MAP", "MATERIAL", "MINIFY",
    "MIP_MAP_BILINEAR", "MIP_MAP_LINEAR", "MIP_MAP_POINT_SAMPLED", "MIP_MAP_QUADLINEAR", "MIP_MAP_TRILINEAR", "MM",
    "MODULATE", "NAME", "NONE", "NORMAL", "NORMALS", "OBJECT", "OFF", "ON", "OPACITY", "ORIENTATION", "OVERLAY",
    "PATCH", "PCOUNT", "PLANE", "PMESH", "POINTLIST", "POINT_SAMPLED", "POLYGON", "POLYGONAL_2D", "POLYGONAL_3D",
    "POLYSTRIP", "PRECISION", "QUICK", "RAMP", "REFERENCE", "REPEAT", "RGB", "SCALE", "SCOPE", "SELECT", "SHARPEN",
    "SINGLE", "SIZE", "SNAP", "SPECIAL", "SPECULAR", "SPHERE", "SPHERELIST", "STRING", "STRIP_LIST", "TEXT",
    "TEXTURE", "THICKNESS", "TIME", "TRANSITION", "TRILINEAR", "TRISTRIP", "TWOFACED", "UNDERLAY", "UNIT", "VECTOR",
    "VERSION", "VERTEX", "VERTEX_POOL", "WIREFRAME", "WRAP", "WRAP_U", "WRAP_V",
};
const int kQgrKeywordCount = static_cast<int>(sizeof kQgrKeywords / sizeof kQgrKeywords[0]);
// Only the counts are compared here. A token is kQgrKeywordBase plus the table index, so "ADD" at
// index 1 must be kgrAdd, 257; two swapped entries would still build and give wrong tokens.
static_assert(sizeof kQgrKeywords / sizeof kQgrKeywords[0] == static_cast<int>(kgrKeywordEnd) - static_cast<int>(kQgrKeywordBase));

namespace {

bool isDigit(int c) { return c >= '0' && c <= '9'; }
bool isLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isNameStart(int c) { return isLetter(c) || c == '_' || c == '.' || c == '/'; }
// A comment marker counts only where a token starts: inside a name the slash is a plain name
// character, so a//b is one name.
bool isNameChar(int c) { return isNameStart(c) || isDigit(c) || c == '-'; }
bool isIgnored(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == 0x1a || c == ','; }
bool isOctal(int c) { return c >= '0' && c <= '7'; }

int hexValue(int c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Escape errors are notices of the deepest levels only.
void escapeNotice(const char* text) {
  qpgSetLastError(0);
  if (qpgLogState.errorLevel > 32773) qpgError("%s", text);
}

// The keyword of exactly `word`, or 0.
int keywordOf(std::string_view word) {
  if (word == "m") return kgrMetre;
  if (word == "GEOGROUP") return kgrPatch;
  for (int i = 0; i < kQgrKeywordCount; ++i)
    if (word == kQgrKeywords[i]) return kQgrKeywordBase + i;
  return 0;
}

}  // namespace

bool qgrV2Scanner::skipIgnored() {
  for (;;) {
    int c = peek();
    if (c < 0) return false;
    if (isIgnored(c)) {
      if (c == '\n') ++line_;
      ++pos_;
      continue;
    }
    if (c == '/' && peek(1) == '*') {
      pos_ += 2;
      for (;;) {
        int d = get();
        if (d < 0) return false;
        if (d == '\n') ++line_;
        if (d == '*' && peek() == '/') {
          ++pos_;
          break;
        }
      }
      continue;
    }
    if (c == '/' && peek(1) == '/') {
      while (peek() >= 0 && peek() != '\n') ++pos_;
      continue;
    }
    return true;
  }
}

// Entered with the backslash already read. Appends one byte at most, and a notice never stops the
// string.
void qgrV2Scanner::escape(std::string* bytes) {
  int c = get();
  switch (c) {
    case -1: return;
    case '\n': ++line_; return;  // line continuation
    case 'n': bytes->push_back('\n'); return;
    case 't': bytes->push_back('\t'); return;
    case 'b': bytes->push_back('\b'); return;
    case 'r': bytes->push_back('\r'); return;
    case '\\':
    case '"': bytes->push_back(static_cast<char>(c)); return;
    default: break;
  }
  if (c == '\r' && peek() == '\n') {
    ++pos_;
    ++line_;
    return;
  }
  if (!isDigit(c)) {
    bytes->push_back(static_cast<char>(c));
    escapeNotice("Unknown \\ directive.\n");
    return;
  }
  // The form is a digit, x and two hex digits: "\0x41" gives 16 * 4 + 1 = 65, an "A". The digit
  // before the x is not examined.
  if (peek() == 'x') {
    ++pos_;
    int h = get();
    int l = get();
    if (h < 0 || l < 0) return;
    int hv = hexValue(h), lv = hexValue(l), byte = 0;
    if (hv < 0) {
      escapeNotice("Error in hex string.\n");
      byte = 0x3f;
    } else {
      byte = 16 * hv;
    }
    if (lv < 0)
      escapeNotice("Error in hex string.");
    else
      byte += lv;
    bytes->push_back(static_cast<char>(byte & 0xff));
    return;
  }
  if (!isOctal(c)) {
    bytes->push_back(static_cast<char>(c));
    escapeNotice("Error in octal string.\n");
    return;
  }
  // Octal needs three digits. With fewer, the first digit stands for itself and the rest is read
  // as plain text: "\12" gives the characters 1 and 2, not a line feed.
  if (!isOctal(peek())) {
    bytes->push_back(static_cast<char>(c));
    escapeNotice("Error in octal string.");
    return;
  }
  if (!isOctal(peek(1))) {
    bytes->push_back(static_cast<char>(c));
    escapeNotice("Error in octal string");
    return;
  }
  // Two statements keep the reads in order, since C++ does not fix which of two get calls in one
  // sum runs first. "\101" gives 64 + 0 + 1 = 65; "\777" is 511, of which the mask keeps 255.
  int value = 64 * (c - '0') + 8 * (get() - '0');
  value += get() - '0';
  bytes->push_back(static_cast<char>(value & 0xff));
}

// The body of a quoted string after its opening quote; the text grows
// geometrically (std::string), so long data reads in linear time.
void qgrV2Scanner::quoted(std::string* bytes) {
  for (;;) {
    int c = get();
    if (c < 0 || c == '"') return;
    if (c == '\\') {
      escape(bytes);
      continue;
    }
    if (c == '\n') ++line_;
    bytes->push_back(static_cast<char>(c));
  }
}

std::size_t qgrV2Scanner::nameLength() const {
  if (!isNameStart(peek())) return 0;
  std::size_t n = 1;
  while (isNameChar(peek(n))) ++n;
  return n;
}

// [+-]? ( digits* '.' digits+ | digits+ '.' digits* exponent? | digits+ exponent )
std::size_t qgrV2Scanner::realLength() const {
  std::size_t at = 0;
  if (peek() == '+' || peek() == '-') ++at;
  std::size_t digits = 0;
  while (isDigit(peek(at + digits))) ++digits;
  // Length of an exponent at `from`, or 0 when it has no digit: "1e+" is therefore the integer 1,
  // the name e and the character +.
  auto exponent = [&](std::size_t from) -> std::size_t {
    int e = peek(from);
    if (e != 'e' && e != 'E') return 0;
    std::size_t n = 1;
    if (peek(from + n) == '+' || peek(from + n) == '-') ++n;
    std::size_t d = 0;
    while (isDigit(peek(from + n + d))) ++d;
    return d > 0 ? n + d : 0;
  };
  std::size_t best = 0;
  if (peek(at + digits) == '.') {
    std::size_t fraction = 0;
    while (isDigit(peek(at + digits + 1 + fraction))) ++fraction;
    if (fraction > 0) best = at + digits + 1 + fraction;
    // The exponent is tried only with digits before the point: "5." and "5.e3" are reals of 2 and
    // 4 characters, but "-.5e3" splits into -.5 and the name e3.
    if (digits > 0) {
      std::size_t end = at + digits + 1 + fraction;
      std::size_t withExp = end + exponent(end);
      if (withExp > best) best = withExp;
    }
  }
  if (digits > 0) {
    std::size_t e = exponent(at + digits);
    if (e > 0 && at + digits + e > best) best = at + digits + e;
  }
  return best;
}

std::size_t qgrV2Scanner::integerLength() const {
  std::size_t at = 0;
  if (peek() == '+' || peek() == '-') ++at;
  std::size_t digits = 0;
  while (isDigit(peek(at + digits))) ++digits;
  return digits > 0 ? at + digits : 0;
}

int qgrV2Scanner::next(qgrToken* token) {
  token->text.clear();
  token->value = 0;
  if (!skipIgnored()) {
    token->line = line_;
    return token->kind = kQgrEof;
  }
  token->line = line_;
  int c = peek();
  if (c == '"') {
    // Strings in a row join into one.
    do {
      ++pos_;
      quoted(&token->text);
    } while (skipIgnored() && peek() == '"');
    return token->kind = kQgrQuoted;
  }
  // The longest of the keyword, name, real and integer rules; on a tie the
  // earlier rule (keyword, then name, then real, then integer).
  std::size_t name = nameLength();
  std::size_t keyword = 0;
  int keywordKind = 0;
  if (name > 0) {
    keywordKind = keywordOf(text_.substr(pos_, name));
    if (keywordKind != 0) keyword = name;
  } else if (text_.compare(pos_, 10, "2D_TEXTURE") == 0) {
    keyword = 10;
    keywordKind = kgr2DTexture;
  }
  std::size_t real = realLength();
  std::size_t integer = integerLength();
  std::size_t length = keyword;
  int kind = keywordKind;
  // Each later rule must be strictly longer to win. For "1.5" the name rule gives 0, the real rule
  // 3 and the integer rule 1, so it is a real.
  if (name > length) length = name, kind = kQgrName;
  if (real > length) length = real, kind = kQgrFloat;
  if (integer > length) length = integer, kind = kQgrInt;
  if (length == 0) {
    ++pos_;
    token->text.assign(1, static_cast<char>(c));
    return token->kind = c;
  }
  token->text.assign(text_.substr(pos_, length));
  pos_ += length;
  if (length > static_cast<std::size_t>(kQgrMaxTokenText)) {
    std::printf("Input string too long, limit %d\n", kQgrMaxTokenText);
    std::fflush(stdout);
    return token->kind = kQgrTooLong;
  }
  // Integers become doubles too, exact up to 2 to the 53rd. strtod works on the token's own copy
  // because the view has no closing NUL.
  if (kind == kQgrFloat || kind == kQgrInt) token->value = std::strtod(token->text.c_str(), nullptr);
  return token->kind = kind;
}

// Keeps no bytes and decodes nothing: passing the character behind a backslash is enough to stop
// an escaped quote from ending the string.
void qgrV2Scanner::skipQuoted() {
  for (;;) {
    int c = get();
    if (c < 0 || c == '"') return;
    if (c == '\n') ++line_;
    if (c == '\\' && peek() >= 0) {
      if (peek() == '\n') ++line_;
      ++pos_;
    }
  }
}

// `depth` counts braces whose "{" has already been read; with 0 nothing is consumed. On success
// pos_ is just behind the last closing brace.
bool qgrV2Scanner::skipBraces(int depth) {
  while (depth > 0) {
    int c = get();
    if (c < 0) return false;
    if (c == '\n') ++line_;
    else if (c == '"') skipQuoted();
    else if (c == '{') ++depth;
    else if (c == '}') --depth;
  }
  return true;
}

// Parentheses do not nest here: the first ")" outside a quoted string ends the skip and is
// consumed.
bool qgrV2Scanner::skipToParen() {
  for (;;) {
    int c = get();
    if (c < 0) return false;
    if (c == '\n') ++line_;
    else if (c == '"') skipQuoted();
    else if (c == ')') return true;
  }
}
