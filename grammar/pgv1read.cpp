// Hand-written version-1 text reader: the tokenizer, attribute lists with
// their clamps, and the strips with their recovery.
#include "grammar/pgv1read.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "convert/pfv1mat.h"
#include "pfile/pfmodel.h"
#include "util/flfile.h"
#include "util/pgeneral.h"

namespace {

// Both limits accept at most 254 characters: the word test below is n >= 255, the number test is n
// > 254.
constexpr std::size_t kMaxWord = 255;    // a word this long is an error
constexpr std::size_t kMaxNumber = 254;  // a number longer is an error

struct Keyword {
  const char* text;
  int code;
};
// A word has to match an entry whole and in upper case: "Ks" or "KSX" is reported as unknown and
// skipped.
constexpr Keyword kKeywords[] = {
    {"OBJECT", kV1Object}, {"PATCH", kV1Patch},     {"POLYSTRIP", kV1Polystrip}, {"TRISTRIP", kV1Tristrip},
    {"COLOUR", kV1Colour}, {"B_COLOUR", kV1BColour}, {"KS", kV1Ks},               {"B_KS", kV1BKs},
    {"POWER", kV1Power},   {"B_POWER", kV1BPower},   {"NORMALS", kV1Normals},     {"COOKED", kV1Cooked},
    {"TEXTURE", kV1Texture}, {"OPACITY", kV1Opacity},
};

const char* nameOf(const qgrV1Lexer* l) { return l->file != nullptr ? qpfGetFileName(l->file) : ""; }

// Gives the byte as 0 to 255, or -1 past the end. Without the unsigned cast a byte above 127 could
// be negative, be taken for the end of the text and be an invalid argument to isspace and isalpha.
int peekAt(const qgrV1Lexer* l, std::size_t at) {
  return l->pos + at < l->text.size() ? static_cast<unsigned char>(l->text[l->pos + at]) : -1;
}

bool isDigit(int c) { return c >= '0' && c <= '9'; }

// The tokenizer returns through here on each path, which keeps l->token equal to the value
// returned; Reader::token() relies on that.
int traced(qgrV1Lexer* l, int token) {
  l->token = token;
  if (qpgMonitorOn(0x100000)) qpgPrint("NextToken %d\n", token);
  return token;
}

// The length of the number at the lexer's place (0 when it is none).
std::size_t numberLength(const qgrV1Lexer* l) {
  // Counts sign, digits, point and exponent without moving the lexer. Digits may stand on either
  // side of the point, so "5." and ".5" both have length 2.
  std::size_t n = 0;
  if (peekAt(l, 0) == '-' || peekAt(l, 0) == '+') ++n;
  std::size_t digits = 0;
  while (isDigit(peekAt(l, n))) ++n, ++digits;
  if (peekAt(l, n) == '.') {
    ++n;
    while (isDigit(peekAt(l, n))) ++n, ++digits;
  }
  // note: a lone sign or point is no number: it is an illegal character.
  if (digits == 0) return 0;
  // The exponent counts only when a digit follows it. "1e+" has length 1, and the "e" and "+" are
  // then read as a word and a character of their own.
  if (peekAt(l, n) == 'e' || peekAt(l, n) == 'E') {
    std::size_t e = n + 1;
    if (peekAt(l, e) == '-' || peekAt(l, e) == '+') ++e;
    if (isDigit(peekAt(l, e))) {
      while (isDigit(peekAt(l, e))) ++e;
      n = e;
    }
  }
  return n;
}

}  // namespace

// Reads one token and moves past it. An unknown word or an illegal character is reported and
// skipped, so the caller never sees it; an unclosed comment or an overlong word or number comes
// back as kV1Error. At the end of the text repeated calls keep giving kV1Eof.
int qpfV1Token(qgrV1Lexer* l) {
  for (;;) {
    int c = peekAt(l, 0);
    if (c >= 0 && std::isspace(c)) {
      if (c == '\n') ++l->line;
      ++l->pos;
      continue;
    }
    if (c == '/' && peekAt(l, 1) == '*') {
      const std::size_t end = l->text.find("*/", l->pos + 2);
      const std::size_t stop = end == std::string_view::npos ? l->text.size() : end + 2;
      for (std::size_t i = l->pos; i < stop; ++i)
        if (l->text[i] == '\n') ++l->line;
      l->pos = stop;
      if (end == std::string_view::npos) {
        qpgFail(kErrFormat, "Error - %s line %d : Missing close comment.\n", nameOf(l), static_cast<int>(l->line));
        return traced(l, kV1Error);
      }
      continue;
    }
    if (c < 0) return traced(l, kV1Eof);
    // A word starts with a letter, though underscores may follow: "_KS" is an illegal character
    // and then the keyword KS.
    if (std::isalpha(c)) {
      std::size_t n = 0;
      while (std::isalpha(peekAt(l, n)) || peekAt(l, n) == '_') ++n;
      std::string_view word = l->text.substr(l->pos, n);
      l->pos += n;
      if (n >= kMaxWord) {
        qpgFail(kErrFormat, "Error - %s line %d : String ID to long.\n", nameOf(l), static_cast<int>(l->line));
        return traced(l, kV1Error);
      }
      for (const Keyword& k : kKeywords)
        if (word == k.text) return traced(l, k.code);
      qpgFail(kErrFormat, "Error - %s line %d : Unknown keyword.\n", nameOf(l), static_cast<int>(l->line));
      continue;
    }
    if (std::size_t n = numberLength(l); n > 0) {
      // strtod needs a terminating NUL, which a slice of the text does not have, hence the copy.
      std::string text(l->text.substr(l->pos, n));
      l->pos += n;
      if (n > kMaxNumber) {
        qpgFail(kErrFormat, "Error: Number too long in %s, line %d", nameOf(l), static_cast<int>(l->line));
        return traced(l, kV1Error);
      }
      l->value = std::strtod(text.c_str(), nullptr);
      if (qpgMonitorOn(0x100000)) qpgPrint("got GetNum %s -> %g\n", text.c_str(), l->value);
      // The spelling decides the kind, not the value: "3." and "1e2" are reals, "100" is an
      // integer.
      if (text.find_first_of(".eE") != std::string::npos) return traced(l, kV1Real);
      const double v = l->value;
      // Converting a double outside the int32 range is undefined, so the value is limited first.
      // "3000000000" gives integer 2147483647 while l->value stays 3e9.
      l->integer = v > 2147483647.0 ? 2147483647 : v < -2147483648.0 ? INT32_MIN : static_cast<std::int32_t>(v);
      return traced(l, kV1Integer);
    }
    ++l->pos;
    switch (c) {
      case '(': return traced(l, kV1Open);
      case ')': return traced(l, kV1Close);
      case '{': return traced(l, kV1BraceOpen);
      case '}': return traced(l, kV1BraceClose);
      case ',': return traced(l, kV1Comma);
      case '=': return traced(l, kV1Equals);
      default:
        qpgFail(kErrFormat, "Error - %s line %d : Illegal character %d.\n", nameOf(l), static_cast<int>(l->line), c);
        continue;
    }
  }
}

namespace {

// The attributes a list fills: a surface and two materials.
struct Target {
  qpfSurface* surface;
  qpfMaterial* front;
  qpfMaterial* back;
};

// Recursive descent with one token of look-ahead. A method is entered with its first token already
// in lex_ and leaves the first token it did not consume for its caller. A broken brace structure
// of an object or patch returns non-zero and ends the read; faults in attributes and strips are
// reported, then the value is defaulted or the strip dropped, and the read goes on.
class Reader {
 public:
  Reader(qpfFile* file, std::string_view text) : file_(file) {
    lex_.file = file;
    lex_.text = text;
  }

  int read() {
    qpfSetFileVersion(file_, 1, 0);
    file_->headerRead = 1;
    // Loads the first token, which the checks below look at. An empty text therefore fails here,
    // because it has no OBJECT.
    next();
    if (token() != kV1Object) return fail("Expect OBJECT token in file [%s] line %d\n");
    while (token() == kV1Object) {
      if (object() != 0) return -1;
    }
    // note: what follows the last object must be the end of the file.
    if (token() != kV1Eof) return fail("Expect OBJECT token in file [%s] line %d\n");
    return 0;
  }

 private:
  int token() const { return lex_.token; }
  int next() { return qpfV1Token(&lex_); }
  // The format must take a string and then an int, as the file name and line are supplied here.
  // The line is where the current token ended, which can be later than the item complained of.
  int fail(const char* format) { return qpgFail(kErrFormat, format, qpfGetFileName(file_), static_cast<int>(lex_.line)); }
  void report(const char* format) { (void)fail(format); }

  // Clamps with the notice of the text readers (above warning level 2).
  float clamp(float value, float maximum, float minimum, const char* label) {
    if (!(value > maximum) && !(value < minimum)) return value;
    const bool above = value > maximum;
    if (qpgLogState.warningLevel > 2)
      qpgWarning(above ? "File [%s] line %d: %s value %f greater than max %f.\n"
                       : "File [%s] line %d: %s value %f less than min %f.\n",
                 qpfGetFileName(file_), static_cast<int>(lex_.line), label, static_cast<double>(value),
                 static_cast<double>(above ? maximum : minimum));
    return above ? maximum : minimum;
  }
  float colour(float v) { return clamp(v, 1.0f, 0.0f, "colour"); }

  // A number item: the number, or 0 after "Expected float" (not consumed).
  float number() {
    // The wrong token stays in place, so a "}" or "," standing where a number was due still serves
    // the caller's next check.
    if (token() != kV1Real && token() != kV1Integer) {
      report("Expected float in file [%s] line %d.\n");
      return 0.0f;
    }
    const auto v = static_cast<float>(lex_.value);
    next();
    return v;
  }
  // The attribute readers ignore the result: "KS 0.5" is reported and still sets 0.5.
  bool equals() {
    if (token() == kV1Equals) {
      next();
      return true;
    }
    report("Expected '=' in file [%s] line %d.\n");
    return false;
  }
  // A comma between values: a missing one is reported and the value read on.
  void comma() {
    if (token() == kV1Comma)
      next();
    else
      report("Expected ',' in file [%s] line %d.\n");
  }

  // Reads "= {r, g, b}", each part limited to 0..1: {2, 0.5, -1} is stored as 1, 0.5, 0. A missing
  // brace, comma or number is reported without ending the item.
  void colourItem(qpfMaterial* m) {
    next();
    equals();
    float rgb[3] = {0, 0, 0};
    if (token() == kV1BraceOpen)
      next();
    else
      report("Expected '{' in file [%s] line %d.\n");
    for (int i = 0; i < 3; ++i) {
      if (i > 0) comma();
      rgb[i] = colour(number());
    }
    if (token() == kV1BraceClose)
      next();
    else
      report("Expected '}' in file [%s] line %d.\n");
    // The colour has no fourth value in the text, so the material's own is kept. Diffuse is copied
    // afterwards, all four parts, and thus follows the ambient just set.
    qpfSetMaterialAmbient(m, rgb[0], rgb[1], rgb[2], m->ambient[3]);
    for (int i = 0; i < 4; ++i) m->diffuse[i] = m->ambient[i];
  }

  // A non-zero value sets the bit, but zero does not clear it. As a patch starts from a copy of
  // its object's surface, NORMALS = 0 on the patch leaves the object's NORMALS = 1 in force.
  void flagItem(qpfSurface* s, int bit) {
    next();
    equals();
    std::int32_t value = 0;
    if (token() == kV1Integer) {
      value = lex_.integer;
      next();
    } else if (token() == kV1Real) {
      report("Expected int, found float in file [%s] line %d.\n");
      const double v = lex_.value;
      // The fraction is cut off, so 0.5 counts as 0 and 1.7 as 1. Out of range gives 1, since the
      // conversion would be undefined and only zero or non-zero matters below.
      value = v > 2147483647.0 || v < -2147483648.0 ? 1 : static_cast<std::int32_t>(v);
      next();
    } else {
      report("Expected int in file [%s] line %d.\n");
    }
    if (value != 0) qpfSetSurfaceVertex(s, bit, 1);
  }

  // The list is optional: without "(" nothing is consumed. Items apply in the order written, so a
  // later one overrides an earlier one. Each pass consumes at least one token, which is what makes
  // the loop end on malformed text.
  void attributes(const Target& to) {
    if (token() != kV1Open) return;
    next();
    while (token() != kV1Close && token() != kV1Eof) {
      const int t = token();
      switch (t) {
        case kV1Colour: colourItem(to.front); break;
        case kV1BColour: colourItem(to.back); break;
        case kV1Ks:
        case kV1BKs: {
          next();
          equals();
          const float v = colour(number());
          qpfMaterial* m = t == kV1Ks ? to.front : to.back;
          qpfSetMaterialSpecular(m, v, v, v, m->specular[3]);
          break;
        }
        case kV1Power:
        case kV1BPower: {
          next();
          equals();
          const float raw = number();
          qpfMaterial* m = t == kV1Power ? to.front : to.back;
          // Zero would otherwise be clamped to 1 and leave a highlight; instead the specular
          // colour is cleared. Order matters: "KS = 0.5, POWER = 0" ends with colour 0, while the
          // reverse order ends with 0.5 and power 1.
          if (raw == 0.0f) {
            m->specular[3] = 1.0f;
            qpfSetMaterialSpecular(m, 0, 0, 0, m->specular[3]);
          } else {
            m->specular[3] = clamp(raw, 32.0f, 1.0f, "power");
          }
          break;
        }
        case kV1Opacity: {
          next();
          equals();
          const float v = clamp(number(), 1.0f, 0.0f, "opacity");
          // One value serves both sides: there is no separate back keyword, so the front's four
          // parts are copied to the back.
          qpfSetMaterialOpacity(to.front, v, v, v, to.front->opacity[3]);
          std::memcpy(to.back->opacity, to.front->opacity, sizeof to.back->opacity);
          break;
        }
        case kV1Normals: flagItem(to.surface, kqpfVertexNormal); break;
        case kV1Cooked: flagItem(to.surface, kqpfVertexColour); break;
        case kV1Texture: flagItem(to.surface, kqpfVertexTexture); break;
        default:
          (void)qpgFail(kErrFormat, "Unexpected token %d in file [%s] line %d.\n", t, qpfGetFileName(file_),
                        static_cast<int>(lex_.line));
          next();
          // Goes round without asking for a comma, so unexpected tokens are dropped one at a time
          // until an attribute, ")" or the end turns up.
          continue;
      }
      // Tested before the comma is required, so the last item needs none; a trailing comma before
      // ")" is accepted as well.
      if (token() == kV1Close || token() == kV1Eof) break;
      comma();
    }
    if (token() == kV1Close) {
      // Having both is reported but neither flag is removed, so vertices are still expected to
      // carry both sets of values.
      const std::int32_t flags = qpfGetSurfaceVertex(to.surface);
      if ((flags & kqpfVertexNormal) != 0 && (flags & kqpfVertexColour) != 0)
        report("Patch with both COOKED and NORMALS in file [%s] line %d.\n");
      next();
    }
  }

  int object() {
    qpfObject* o = qpfCreateObject();
    // note: the object is the file's at once, so that it is freed with the
    // record whatever happens below.
    qpfAddObject(file_, o);
    qpfResetSurface(o);
    // These two are templates: the object's attributes fill them and each patch copies them before
    // applying its own. They stay owned by this method, so failures below set result rather than
    // return, to reach the frees at the end.
    qpfMaterial* front = qpfCreateMaterial();
    qpfMaterial* back = qpfCreateMaterial();
    qpfV1DefaultMaterials(front, back);
    next();
    attributes(Target{o, front, back});
    int result = 0;
    if (token() != kV1BraceOpen) {
      result = fail("Expected '{' in file [%s] line %d.\n");
    } else {
      next();
      qpfLOD* lod = qpfCreateLOD();
      qpfAddLOD(o, lod);
      while (result == 0 && token() == kV1Patch) result = patch(o, lod, front, back);
      if (result == 0 && token() != kV1BraceClose) result = fail("Expected '}' in file [%s] line %d.\n");
      if (result == 0) {
        // Also true when patches were present but all were dropped for lack of geometry. The
        // result stays 0, so the read goes on with the next object.
        if (lod->firstPatch == nullptr) {
          report("Object found with no patches in file [%s] line %d.\n");
          qpfFreeObject(o);
        }
        next();
      }
    }
    qpfFreeMaterial(front);
    qpfFreeMaterial(back);
    return result;
  }

  int patch(qpfObject* o, qpfLOD* lod, const qpfMaterial* frontTemplate, const qpfMaterial* backTemplate) {
    qpfPatch* p = qpfCreatePatch();
    // Copied before the patch's own list is read, so that the list adds to what the object gave.
    qpfCopySurface(p, o);
    qpfMaterial* front = qpfCreateMaterial();
    qpfMaterial* back = qpfCreateMaterial();
    qpfCpyMaterial(front, frontTemplate);
    qpfCpyMaterial(back, backTemplate);
    next();
    attributes(Target{p, front, back});
    int result = 0;
    if (token() != kV1BraceOpen) {
      result = fail("Expected '{' in file [%s] line %d.\n");
    } else {
      next();
      while (token() == kV1Polystrip || token() == kV1Tristrip) strip(p);
      if (token() != kV1BraceClose) {
        result = fail("Expected '}' in file [%s] line %d.\n");
      } else {
        if (p->firstGeometry == nullptr) report("Patch found with no geometries in file [%s] line %d.\n");
        next();
      }
    }
    // A patch without geometry is dropped with result 0, which lets the object continue. Until
    // qpfAddPatch below, nothing else holds the patch or its materials, so each early return has
    // to free all three.
    if (result != 0 || p->firstGeometry == nullptr) {
      qpfFreePatch(p);
      qpfFreeMaterial(front);
      qpfFreeMaterial(back);
      return result;
    }
    // By the vertex layout: a format it lacks fails the file.
    if (qpfV1CheckVertexFlags(file_, qpfGetSurfaceVertex(p)) < 0) {
      qpfFreePatch(p);
      qpfFreeMaterial(front);
      qpfFreeMaterial(back);
      return -1;
    }
    qpfAddPatch(lod, p);
    return qpfV1FinishPatch(file_, p, front, back);
  }

  // One vertex at its "{"; false when it fails (the tokens stay where the
  // failure was found).
  bool vertex(std::int32_t flags, float* point, float* normal, float* cooked, float* uv) {
    // The patch's flags fix the layout: point, then normal, colour and texture co-ordinates where
    // set. NORMALS with TEXTURE makes 3 + 3 + 2 = 8 numbers.
    next();
    auto values = [&](float* into, int count, bool first) {
      for (int i = 0; i < count; ++i) {
        if (i > 0 || !first) comma();
        // A missing comma is merely reported, but a missing number fails the vertex, because the
        // later values would shift into the wrong places.
        if (token() != kV1Real && token() != kV1Integer) return false;
        into[i] = static_cast<float>(lex_.value);
        next();
      }
      return true;
    };
    if (!values(point, 3, true)) return false;
    if ((flags & kqpfVertexNormal) != 0 && !values(normal, 3, false)) return false;
    if ((flags & kqpfVertexColour) != 0) {
      if (!values(cooked, 3, false)) return false;
      for (int i = 0; i < 3; ++i) cooked[i] = colour(cooked[i]);
      cooked[3] = 1.0f;
    }
    if ((flags & kqpfVertexTexture) != 0 && !values(uv, 2, false)) return false;
    if (token() != kV1BraceClose) return false;
    next();
    return true;
  }

  // A strip; a bad vertex or a short strip drops it and the read goes on
  // after the strip's own "}".
  void strip(qpfPatch* p) {
    // The kind must be taken before next() replaces the token.
    qpfGeometry* g = token() == kV1Tristrip ? qpfCreateTristrip() : qpfCreatePolystrip();
    next();
    const std::int32_t flags = qpfGetSurfaceVertex(p);
    const qpfVertexLayout* layout = qpfGetVertexLayout();
    if (token() != kV1BraceOpen) {
      report("Expected '{' in file [%s] line %d.\n");
      qpfFreeGeometry(g);
      // No brace was opened, so a "}" met while skipping is the patch's and must be left for it.
      skipStrip(0, false);
      return;
    }
    next();
    bool bad = false;
    std::int32_t count = 0;
    while (!bad && token() == kV1BraceOpen) {
      float point[3], normal[3] = {0, 0, 0}, cooked[4] = {0, 0, 0, 1}, uv[2] = {0, 0};
      if (!vertex(flags, point, normal, cooked, uv)) {
        report("Invalid vertex found in file [%s] line %d.\n");
        bad = true;
        break;
      }
      qpfVertex* v = qpfCreateVertex();
      qpfSetVertexPoint(v, point);
      // The text is parsed by the patch's flags, but a value is stored only if the vertex layout
      // has room for it too.
      if ((flags & layout->flags & kqpfVertexNormal) != 0) qpfSetVertexNormal(v, normal);
      if ((flags & layout->flags & kqpfVertexColour) != 0) qpfSetVertexColour(v, cooked);
      if ((flags & layout->flags & kqpfVertexTexture) != 0) qpfSetVertexTexture(v, uv);
      qpfAddVERTEX(g, v);
      ++count;
    }
    if (!bad && token() == kV1BraceClose) {
      next();
      if (count >= 3) {
        qpfAddGeometry(p, g);
        return;
      }
      // The strip's "}" is already consumed here, so there is nothing to skip.
      report("Strip found with less than 3 vertices in file [%s] line %d.\n");
      qpfFreeGeometry(g);
      return;
    }
    // Vertices follow each other directly, so anything but "{" or "}" between them, even a comma,
    // drops the whole strip.
    if (!bad) report("Invalid vertex found in file [%s] line %d.\n");
    qpfFreeGeometry(g);
    // A failed vertex leaves its own "{" open.
    skipStrip(bad ? 1 : 0, true);
  }

  // Skips the rest of a dropped strip: with `inside`, up to and past the
  // strip's own "}" (`depth` further levels open), else up to an unmatched
  // "}" (left for the patch); always stopping before PATCH, POLYSTRIP,
  // TRISTRIP or at the end of the file.
  void skipStrip(int depth, bool inside) {
    // Example: in "{ {1,2} {3,4,5} }" the first vertex fails at its own "}" with depth 1. That
    // brace brings depth to 0, the second vertex takes it to 1 and back, and the last "}" at depth
    // 0 is the strip's and is passed.
    for (;;) {
      const int t = token();
      // These words cannot occur inside a strip, so they end the skip at any depth; a lost "}"
      // then does not swallow the strips that follow.
      if (t == kV1Eof || t == kV1Patch || t == kV1Polystrip || t == kV1Tristrip) return;
      if (t == kV1BraceOpen) ++depth;
      if (t == kV1BraceClose) {
        if (depth == 0) {
          if (inside) next();
          return;
        }
        --depth;
      }
      next();
    }
  }

  qpfFile* file_;
  qgrV1Lexer lex_;
};

}  // namespace

int qpfV1ParseText(qpfFile* file, std::string_view text) {
  if (file == nullptr) return qpgNullPointer("qpfV1ParseFileBody");
  Reader reader(file, text);
  return reader.read();
}

int qpfV1ParseFileBody(qpfFile* file) {
  if (file == nullptr || file->stream == nullptr) return qpgNullPointer("qpfV1ParseFileBody");
  std::string text;
  char chunk[65536];
  for (;;) {
    std::size_t n = qflReadRaw(file->stream, chunk, sizeof chunk);
    text.append(chunk, n);
    // A short read marks the end. A file of exactly 65536 bytes takes a second read, which adds
    // nothing.
    if (n < sizeof chunk) break;
  }
  return qpfV1ParseText(file, text);
}
