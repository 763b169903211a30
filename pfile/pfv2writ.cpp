// Version-2 text writer: one pass over the source record, text gathered in a
// buffer and handed to the output stream in large writes.
#include "pfile/pfv2writ.h"

#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <bit>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pfile/pfb2read.h"
#include "pfile/pfmodel.h"
#include "pfile/pfrealtxt.h"
#include "pfile/pfwritebehind.h"
#include "util/edition.h"
#include "util/flfile.h"
#include "util/pgeneral.h"

namespace {

constexpr std::size_t kFlushBytes = 1 << 20;
constexpr std::size_t kSlackBytes = 1 << 16;  // room past kFlushBytes for one piece
// note: bytes past the slack that the fixed-size stores below (an
// integer's 20, an indentation's 32) may write beyond the text they keep.
constexpr std::size_t kGuardBytes = 64;
constexpr char kBlanks[] = "                                ";  // 32 blanks

// Words of the coded values, by code.
constexpr const char* kMinifyWords[] = {"DEFAULT", "POINT_SAMPLED", "BILINEAR", "TRILINEAR",
                                        "MIP_MAP_LINEAR", "MIP_MAP_BILINEAR", "MIP_MAP_TRILINEAR",
                                        "MIP_MAP_QUADLINEAR", "MIP_MAP_POINT_SAMPLED"};
constexpr const char* kMagnifyWords[] = {"DEFAULT", "POINT_SAMPLED", "BILINEAR", "TRILINEAR", "BICUBIC", "SHARPEN"};
constexpr const char* kFontWords[] = {"QUICK", "BITMAP", "VECTOR", "POLYGONAL_2D", "POLYGONAL_3D", "TEXTURE"};
constexpr const char* kPlaneWords[] = {"NORMAL", "UNDERLAY", "OVERLAY"};
constexpr const char* kFacetWords[] = {"NONE", "BACKFACE", "FRONTFACE", "TWOFACED"};

// note: the readers know the facet item as FACETED; writing the same word
// keeps a written facet through a read.
constexpr const char kFacetItem[] = "FACETED=";

// Characters of a data string written as they are.
bool plainDataByte(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view(" _-$#~.%:<>/?;'[]{}|+=)(*&!`").find(static_cast<char>(c)) != std::string_view::npos;
}

// Two-digit texts "00" to "99", for integers two digits a step.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Powers of ten from 10^0 to 10^19, the largest an unsigned 64-bit word holds.
constexpr std::array<std::uint64_t, 20> kPowersOfTen = [] {
  std::array<std::uint64_t, 20> p{};
  p[0] = 1;
  for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
  return p;
}();

// Writes a decimal integer at `out`, which has room for 20 bytes (the
// longest text), all of which may be written; gives the end.
// note: the digit count comes first, so the digits are stored in their
// places at once: text made in a scratch buffer and copied out whole
// waits for its own stores to reach the load (a tenth of a pmesh's
// writing went into that wait).
char* putInteger(char* out, std::int64_t v) {
  std::uint64_t m = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  if (v < 0) *out++ = '-';
  if (m < 10) {
    *out = static_cast<char>('0' + m);
    return out + 1;
  }
  // note: 1233 / 4096 is just above log10(2), so this is the count or one
  // less, which the compare mends.
  const int bits = 64 - std::countl_zero(m);
  int digits = (bits * 1233) >> 12;
  digits += m >= kPowersOfTen[static_cast<std::size_t>(digits)] ? 1 : 0;
  char* const end = out + digits;
  char* at = end;
  for (; m >= 100; m /= 100) {
    at -= 2;
    std::memcpy(at, kDigitPairs + 2 * (m % 100), 2);
  }
  if (m >= 10) {
    at -= 2;
    std::memcpy(at, kDigitPairs + 2 * m, 2);
  } else {
    *--at = static_cast<char>('0' + m);
  }
  return end;
}

class GeometryRuns;
}  // namespace
class RWLTextAhead;
namespace {

class Writer {
 public:
  explicit Writer(qflFile* out) : behind_(out, kFlushBytes + kSlackBytes + kGuardBytes), store_(behind_.buffer()) {}

  // Text at the current position; the first text of a line gets the indentation.
  void text(std::string_view s) {
    while (s.size() > kSlackBytes / 2) {  // a long piece: in parts the slack holds
      text(s.substr(0, kSlackBytes / 2));
      s.remove_prefix(kSlackBytes / 2);
    }
    char* o = room(s.size());
    std::memcpy(o, s.data(), s.size());
    done(o + s.size());
  }
  void endLine() {
    push_back('\n');
    lineBegun_ = false;
  }
  void open(char c) {
    text(std::string_view(&c, 1));
    indent_ += 2;
  }
  void close(char c) {
    indent_ -= 2;
    text(std::string_view(&c, 1));
  }
  // note: "%g" with as many digits as the float needs (6 to 9) to read
  // back the same, so a written model reads back bit for bit.
  void real(float v) {
    char* o = room(kQpfRealTextBytes);
    done(reals_.put(o, v));
  }
  void integer(std::int64_t v) {
    char* o = room(24);
    done(putInteger(o, v));
  }
  // "{r, r, ...}" and a line end: the vertex line, written in one piece.
  void realLine(const float* v, int n) {
    char* o = room(static_cast<std::size_t>(n) * (kQpfRealTextBytes + 2) + 3);
    *o++ = '{';
    for (int i = 0; i < n; ++i) {
      if (i > 0) {
        *o++ = ',';
        *o++ = ' ';
      }
      o = reals_.put(o, v[i]);
    }
    *o++ = '}';
    *o++ = '\n';
    lineBegun_ = false;
    done(o);
  }
  // "{i, i, ...}" and a line end.
  void integerLine(const std::int32_t* v, std::size_t n) {
    if (n > (kSlackBytes / 2 - 3) / 13) {  // a line longer than the buffer's slack: piece by piece
      text("{");
      for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) text(", ");
        integer(v[i]);
      }
      text("}");
      endLine();
      return;
    }
    char* o = room(n * 13 + 3);
    *o++ = '{';
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0) {
        *o++ = ',';
        *o++ = ' ';
      }
      o = putInteger(o, v[i]);
    }
    *o++ = '}';
    *o++ = '\n';
    lineBegun_ = false;
    done(o);
  }
  void keyword(std::string_view k) {
    if (k.size() > 64) {
      text(k);
      text(" ");
      return;
    }
    char* o = room(k.size() + 1);
    std::memcpy(o, k.data(), k.size());
    o[k.size()] = ' ';
    done(o + k.size() + 1);
  }
  // "{" and a line end, one level in; and one level out, "}" and a line end.
  void openLine() {
    char* o = room(2);
    o[0] = '{';
    o[1] = '\n';
    indent_ += 2;
    lineBegun_ = false;
    done(o + 2);
  }
  void closeLine() {
    indent_ -= 2;
    char* o = room(2);
    o[0] = '}';
    o[1] = '\n';
    lineBegun_ = false;
    done(o + 2);
  }
  // "{%g, %g, %g} " and the four-component form.
  void vector(const float* v, int n) {
    text("{");
    for (int i = 0; i < n; ++i) {
      if (i > 0) text(", ");
      real(v[i]);
    }
    text("} ");
  }
  // A name between quotes; backslashes and quotes inside are escaped.
  void name(const char* n) {
    text("\"");
    if (n != nullptr) {
      for (const char* c = n; *c != '\0'; ++c) {
        if (*c == '\\' || *c == '"') text("\\");
        text(std::string_view(c, 1));
      }
    }
    text("\"");
  }
  // A counted byte block as one quoted string with escapes and backslash
  // line breaks; the continuation lines start in column 0.
  void data(const qpfString* block) {
    text("\"");
    std::int32_t length = qpfGetStringLength(block);
    const std::uint8_t* bytes = qpfGetStringData(block);
    int column = indent_ + 9;
    for (std::int32_t i = 0; i < length && bytes != nullptr; ++i) {
      unsigned char c = bytes[i];
      char escaped[8];
      if (c == '"' || c == '\\') {
        escaped[0] = '\\';
        escaped[1] = static_cast<char>(c);
        append(escaped, 2);
        column += 2;
      } else if (c == '\n' || c == '\t' || c == '\b' || c == '\r') {
        escaped[0] = '\\';
        escaped[1] = c == '\n' ? 'n' : c == '\t' ? 't' : c == '\b' ? 'b' : 'r';
        append(escaped, 2);
        column += 2;
      } else if (plainDataByte(c)) {
        push_back(static_cast<char>(c));
        column += 1;
      } else {
        std::snprintf(escaped, sizeof escaped, "\\0x%02x", c);
        append(escaped, 5);
        column += 4;
      }
      if (column > 75 || (column > 60 && c == ' ')) {
        append("\\\n", 2);
        column = 0;
      }
    }
    text("\"");
  }

  int indent() const { return indent_; }
  // A writer that goes on where another stands: at a line's start, this
  // far in.
  void continueAt(int indent) {
    indent_ = indent;
    lineBegun_ = false;
  }
  // Bytes another writer made from a line's start to a line's end, as
  // they are (their indentation is in them).
  void raw(const std::uint8_t* bytes, std::size_t n) {
    while (n > 0) {
      const std::size_t step = n < kSlackBytes ? n : kSlackBytes;
      if (size_ + step > kFlushBytes + kSlackBytes) flush();
      std::memcpy(store_ + size_, bytes, step);
      size_ += step;
      if (size_ >= kFlushBytes) flush();
      bytes += step;
      n -= step;
    }
  }
  // Whether a write of the stream has failed so far.
  bool failed() { return behind_.failed(); }
  // Text that could not be made: the write fails at its finish.
  void textLost() { textLost_ = true; }
  // The helpers of long patches, made on first use (writeGeometries).
  GeometryRuns* runs();
  // The text made ahead for the file being written, or none.
  RWLTextAhead* ahead() const { return ahead_; }
  void setAhead(RWLTextAhead* ahead) { ahead_ = ahead; }

  // Hands the buffer to the stream (behind_), taking the next to fill.
  void flush() {
    handed_ += size_;
    store_ = behind_.hand(size_);
    size_ = 0;
  }
  // Hands the rest and waits for every write; false when one failed.
  bool finish() {
    handed_ += size_;
    const bool written = behind_.finish(size_);
    size_ = 0;
    return written && !textLost_;
  }
  // Where the next byte goes in the output: the bytes made so far, and
  // those passed over (pass).
  std::uint64_t offset() const { return handed_ + size_; }
  // Goes on `byteCount` bytes further in the output, leaving the bytes
  // there as the stream holds them (text written before, by another
  // writer); false when the stream could not be set there.
  bool pass(std::uint64_t byteCount) {
    flush();
    handed_ += byteCount;
    return behind_.seekAfterWrites(static_cast<long long>(handed_));
  }

 private:
  // Room for n bytes at the current position (n at most the slack), after
  // the indentation when the line begins here; done() takes the end.
  char* room(std::size_t n) {
    const std::size_t pad = lineBegun_ || indent_ <= 0 ? 0 : static_cast<std::size_t>(indent_);
    if (size_ + pad + n > kFlushBytes + kSlackBytes) flush();
    char* o = store_ + size_;
    if (pad > kSlackBytes / 2) {  // deep nesting: indentation piece by piece
      for (std::size_t left = pad; left > 0;) {
        const std::size_t step = left < kSlackBytes / 2 ? left : kSlackBytes / 2;
        if (size_ + step + n > kFlushBytes + kSlackBytes) flush();
        std::memset(store_ + size_, ' ', step);
        size_ += step;
        left -= step;
      }
      o = store_ + size_;
    } else if (pad != 0) {
      if (pad <= sizeof kBlanks - 1)
        std::memcpy(o, kBlanks, sizeof kBlanks - 1);
      else
        std::memset(o, ' ', pad);
      o += pad;
    }
    lineBegun_ = true;
    return o;
  }
  void done(char* end) {
    size_ = static_cast<std::size_t>(end - store_);
    if (size_ >= kFlushBytes) flush();
  }
  void push_back(char c) {
    if (size_ + 1 > kFlushBytes + kSlackBytes) flush();
    store_[size_++] = c;
    if (size_ >= kFlushBytes) flush();
  }
  void append(const char* s, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) push_back(s[i]);
  }

  QpfWriteBehind behind_;  // the buffers and their writes
  std::unique_ptr<GeometryRuns> runs_;
  RWLTextAhead* ahead_ = nullptr;
  bool textLost_ = false;
  QpfRealTexts reals_;
  char* store_;  // behind_'s buffer being filled: kFlushBytes, slack for one piece past it, and the guard
  std::size_t size_ = 0;
  std::uint64_t handed_ = 0;  // bytes handed to behind_ or passed over
  int indent_ = 0;
  bool lineBegun_ = false;
};

int writerError(const char* format, int value) {
  qpgSetLastError(kErrWriter);
  if (qpgErrorsOn()) qpgError(format, value);
  return -1;
}

// The attribute list of a texture, ramp or material.
void writeRecordAttributes(Writer& w, const char* name, const qpfString* special) {
  if (name == nullptr && special == nullptr) return;
  w.open('(');
  if (name != nullptr) {
    w.text("NAME=");
    w.name(name);
    if (special != nullptr) w.text(";");
  }
  if (special != nullptr) {
    w.text("SPECIAL=");
    w.data(special);
  }
  w.close(')');
}

// The magic line and the header, with the version the write stamps.
void writeHeader(Writer& w, const qpfFile* f, std::int32_t major, std::int32_t minor) {
  w.text("MRV-RWL2 ");
  w.endLine();
  w.text("HEADER");
  w.endLine();
  w.open('(');
  w.endLine();
  std::int32_t day = 0, month = 0, year = 0, hour = 0, minute = 0;
  (void)qpfGetFileDate(f, &day, &month, &year);
  (void)qpfGetFileTime(f, &hour, &minute);
  w.text("VERSION=");
  w.integer(major);
  w.text(":");
  if (minor <= 9) w.text("0");
  w.integer(minor);
  w.text(";");
  w.endLine();
  w.text("DATE=");
  w.integer(day);
  w.text(":");
  w.integer(month);
  w.text(":");
  w.integer(year);
  w.text(";");
  w.endLine();
  w.text("TIME=");
  w.integer(hour);
  w.text(":");
  w.integer(minute);
  auto item = [&w]() {
    w.text(";");
    w.endLine();
  };
  if (qpfGetFileUnits(f) == 1) {
    item();
    w.text("UNIT=m");
  }
  if (qpfGetFileScale(f) != 1.0f) {
    item();
    w.text("SCALE=");
    w.real(qpfGetFileScale(f));
  }
  if (qpfGetFilePrecision(f) == 1) {
    item();
    w.text("PRECISION=DOUBLE");
  }
  if (qpfGetFileFormat(f) == 1) {
    item();
    w.text("FILETYPE=MATERIAL");
  }
  if (qpfGetFileSpecial(f) != nullptr) {
    item();
    w.text("SPECIAL=");
    w.data(qpfGetFileSpecial(f));
  }
  w.endLine();
  w.close(')');
  w.endLine();
  w.open('{');
  w.endLine();
  if (qpfGetFileComment(f) != nullptr) {
    w.text("COMMENT {");
    w.data(qpfGetFileComment(f));
    w.text("}");
    w.endLine();
  }
  w.close('}');
  w.endLine();
  w.endLine();
}

void writeTexture(Writer& w, const qpfTexture* t) {
  w.text("TEXTURE");
  writeRecordAttributes(w, t->name, t->special);
  w.endLine();
  w.open('{');
  w.endLine();
  if (t->map != nullptr) {
    w.text("MAP {");
    w.name(t->map);
    w.text("}");
    w.endLine();
  }
  auto coded = [&w](const char* item, int code, const char* const* words, int count, const char* unknown) {
    if (code == 0) return;
    w.text(item);
    if (code > 0 && code < count)
      w.text(words[code]);
    else if (unknown != nullptr)
      writerError(unknown, code);
    w.text("}");
    w.endLine();
  };
  coded("MINIFY {", t->minify, kMinifyWords, 9, "Unknown minify type (%d)\n");
  coded("MAGNIFY {", t->magnify, kMagnifyWords, 6, "Unknown magnify type (%d)\n");
  constexpr const char* kAlphaWords[] = {"BLEND", "CUT", "BLEND_CUT"};
  coded("ALPHA {", t->alpha, kAlphaWords, 3, "Unknown alpha type (%d)\n");
  constexpr const char* kWrapWords[] = {"REPEAT", "CLAMP", "SELECT"};
  coded("WRAP_U {", t->wrapU, kWrapWords, 3, nullptr);
  coded("WRAP_V {", t->wrapV, kWrapWords, 3, nullptr);
  if (t->detailName != nullptr) {
    w.text("DETAIL {");
    w.text(t->detailKind == 1 ? "ADD, " : "MODULATE, ");
    w.name(t->detailName);
    w.text("}");
    w.endLine();
  }
  if (t->bitslice != 0) {
    w.text("BITSLICE { ");
    w.integer(t->bitslice);
    w.text(" }");
    w.endLine();
  }
  w.close('}');
  w.endLine();
  w.endLine();
}

void writeRamp(Writer& w, const qpfRamp* r) {
  w.text("RAMP");
  writeRecordAttributes(w, r->name, r->special);
  w.endLine();
  w.open('{');
  w.endLine();
  w.text("DATA {");
  const float values[6] = {r->first[0], r->first[1], r->first[2], r->second[0], r->second[1], r->second[2]};
  for (int i = 0; i < 6; ++i) {
    if (i > 0) w.text(", ");
    w.real(values[i]);
  }
  w.text("} ");
  w.endLine();
  w.close('}');
  w.endLine();
  w.endLine();
}

bool allEqual(const float* v, float x) { return v[0] == x && v[1] == x && v[2] == x; }

void writeMaterial(Writer& w, const qpfMaterial* m, bool environment) {
  w.text("MATERIAL");
  writeRecordAttributes(w, m->name, m->special);
  w.endLine();
  w.open('{');
  w.endLine();
  if (m->textureKind == 1) {
    w.text("TEXTURE {DEFAULT}");
    w.endLine();
  } else if (m->textureName != nullptr) {
    w.text("TEXTURE {");
    w.name(m->textureName);
    w.text("}");
    w.endLine();
  }
  if (environment && m->environmentKind != 0) {
    w.text("ENVIRONMENT {STANDARD, ");
    w.name(m->environmentName);
    w.text("}");
    w.endLine();
  }
  auto colour = [&w](const char* item, const float* v, int n) {
    w.keyword(item);
    w.vector(v, n);
    w.endLine();
  };
  if (!allEqual(m->ambient, 1.0f)) colour("AMBIENT", m->ambient, 3);
  if (!allEqual(m->diffuse, 1.0f)) colour("DIFFUSE", m->diffuse, 3);
  if (!allEqual(m->specular, 0.0f)) colour("SPECULAR", m->specular, 4);
  if (!allEqual(m->emissive, 0.0f)) colour("EMISSIVE", m->emissive, 3);
  if (!allEqual(m->opacity, 1.0f)) colour("OPACITY", m->opacity, 3);
  if (m->rampName != nullptr) {
    w.text("RAMP {");
    w.name(m->rampName);
    w.text("}");
    w.endLine();
  }
  w.close('}');
  w.endLine();
  w.endLine();
}

// The vertex lines of a list, with the attributes of `format`; an
// attribute the vertex layout does not carry is written as zeros so that
// the line keeps its count. Where each value of a line comes from is worked
// out once for the list.
void writeVertexLines(Writer& w, const qpfVertex* first, unsigned format) {
  const qpfVertexLayout* layout = qpfGetVertexLayout();
  constexpr int kZero = -1;  // a value written as zero
  int from[12];              // attribute word of each value after the point
  int n = 0;
  auto add = [&](unsigned bit, int index, int count) {
    if (!(format & bit)) return;
    const bool carried = (layout->flags & bit) && index != 0;
    for (int i = 0; i < count; ++i) from[n++] = carried ? index - 3 + i : kZero;
  };
  add(kqpfVertexNormal, layout->normalIndex, 3);
  add(kqpfVertexColour, layout->colourIndex, 4);
  add(kqpfVertexTexture, layout->textureIndex, 2);
  if (n == 0) {
    for (const qpfVertex* v = first; v != nullptr; v = qpfVertexNext(v)) w.realLine(v->point, 3);
    return;
  }
  float values[15];
  for (const qpfVertex* v = first; v != nullptr; v = qpfVertexNext(v)) {
    values[0] = v->point[0];
    values[1] = v->point[1];
    values[2] = v->point[2];
    const float* words = qpfVertexAttributes(v);
    for (int i = 0; i < n; ++i) values[3 + i] = from[i] == kZero ? 0.0f : words[from[i]];
    w.realLine(values, 3 + n);
  }
}

void writeVertexList(Writer& w, const qpfVertexList* body, unsigned format) {
  w.openLine();
  writeVertexLines(w, body->first, format);
  w.closeLine();
}

void writePcount(Writer& w, std::int32_t pcount) {
  if (pcount == 3) return;
  w.text("(PCOUNT=");
  w.integer(pcount);
  w.text(")");
}

void writePmesh(Writer& w, qpfGeometry* g, unsigned format) {
  const qpfPmesh* body = qpfGeometryPmesh(g);
  w.keyword("PMESH");
  w.open('{');
  w.endLine();
  w.keyword("VERTEX_POOL");
  w.open('{');
  w.endLine();
  writeVertexLines(w, body->first, format);
  w.close('}');
  w.endLine();
  bool stripLists = kqt::qEdition().hasStripLists;
  for (qpfSList* s = qpfGetFrstSList(g); s != nullptr && stripLists; s = qpfGetNextSList(s)) {
    w.keyword("STRIP_LIST");
    writePcount(w, s->pcount);
    w.open('{');
    w.endLine();
    for (std::int32_t i = 0; i < s->vertexCount; ++i) {
      if (i > 0) w.text(", ");
      w.integer(s->indices[i]);
    }
    w.endLine();
    w.close('}');
    w.endLine();
  }
  for (qpfCList* c = qpfGetFrstCList(g); c != nullptr; c = qpfGetNextCList(c)) {
    w.keyword("CONNECTION_LIST");
    writePcount(w, c->pcount);
    w.open('{');
    w.endLine();
    const std::int32_t* indices = qpfGetCListIndices(c);
    for (std::int32_t f = 0; f < c->faceCount && indices != nullptr; ++f) {
      w.integerLine(indices + static_cast<std::size_t>(f) * static_cast<std::size_t>(c->pcount),
                    c->pcount > 0 ? static_cast<std::size_t>(c->pcount) : 0);
    }
    w.close('}');
    w.endLine();
  }
  w.close('}');
  w.endLine();
}

void writeSphereList(Writer& w, qpfGeometry* g) {
  const qpfSphereList* body = qpfGeometrySphereList(g);
  w.keyword("SPHERELIST");
  bool any = false;
  if (body->diceU != 0) {
    w.text("(DICE_U=");
    w.integer(body->diceU);
    any = true;
  }
  if (body->diceV != 0) {
    w.text(any ? "; " : "(");
    w.text("DICE_V=");
    w.integer(body->diceV);
    any = true;
  }
  if (any) w.text(") ");
  w.open('{');
  w.endLine();
  for (const qpfSphereNode* s = qpfGetFrstSphere(g); s != nullptr; s = qpfGetNextSphere(s)) {
    const float v[4] = {s->centre[0], s->centre[1], s->centre[2], s->radius};
    w.text("{");
    for (int i = 0; i < 4; ++i) {
      if (i > 0) w.text(", ");
      w.real(v[i]);
    }
    w.text("}");
    w.endLine();
  }
  w.close('}');
  w.endLine();
}

void writeText(Writer& w, qpfGeometry* g) {
  const qpfText* body = qpfGeometryText(g);
  w.keyword("TEXT");
  bool any = false;
  if (body->font >= 1 && body->font <= 5) {
    w.text("(FONT=");
    w.text(kFontWords[body->font]);
    any = true;
  } else if (body->font != 0) {
    writerError("Unknown font type (%d)\n", body->font);
  }
  auto triple = [&](const char* item, const float* v) {
    w.text(any ? "; " : "(");
    w.text(item);
    w.real(v[0]);
    w.text(", ");
    w.real(v[1]);
    w.text(", ");
    w.real(v[2]);
    any = true;
  };
  if (!(body->scale[0] == 1.0f && body->scale[1] == 1.0f && body->scale[2] == 1.0f)) triple("SCALE=", body->scale);
  if (!(body->orientation[0] == 0.0f && body->orientation[1] == 0.0f && body->orientation[2] == 0.0f))
    triple("ORIENTATION=", body->orientation);
  if (any) w.text(") ");
  w.open('{');
  w.endLine();
  for (const qpfTextNode* t = qpfGetFrstText(g); t != nullptr; t = qpfGetNextText(t)) {
    w.keyword("STRING");
    w.text("{");
    w.real(t->position[0]);
    w.text(", ");
    w.real(t->position[1]);
    w.text(", ");
    w.real(t->position[2]);
    w.text(",");
    w.name(t->string);
    w.text("}");
    w.endLine();
  }
  w.close('}');
  w.endLine();
}

void writeGeometry(Writer& w, qpfGeometry* g, unsigned format) {
  switch (g->kind) {
    case kqpfPolygon: w.keyword("POLYGON"); writeVertexList(w, qpfGeometryVertexList(g), format); return;
    case kqpfTristrip: w.keyword("TRISTRIP"); writeVertexList(w, qpfGeometryVertexList(g), format); return;
    case kqpfPolystrip: w.keyword("POLYSTRIP"); writeVertexList(w, qpfGeometryVertexList(g), format); return;
    case kqpfPmesh: writePmesh(w, g, format); return;
    case kqpfSphereList: writeSphereList(w, g); return;
    case kqpfLine: {
      const qpfVertexList* body = qpfGeometryVertexList(g);
      w.keyword("LINE");
      if (body->thickness != 1) {
        w.text("(THICKNESS=");
        w.integer(body->thickness);
        w.text(") ");
      }
      writeVertexList(w, body, format);
      return;
    }
    case kqpfText: writeText(w, g); return;
    case kqpfPointList: {
      if (!kqt::qEdition().hasPointLists) break;
      const qpfVertexList* body = qpfGeometryVertexList(g);
      w.keyword("POINTLIST");
      if (body->pointSize != 1.0f) {
        w.text("(SIZE=");
        w.real(body->pointSize);
        w.text(") ");
      }
      writeVertexList(w, body, format);
      return;
    }
    default: break;
  }
  writerError("Unknown geometry type (%d).\n", g->kind);
}

std::atomic<int> gMostHelpers{2};  // RWLsetWriterHelpers

// Whether a geometry's text is made without a report (on any thread): the
// kinds whose writers give no message.
bool writtenQuietly(const qpfGeometry* g) {
  switch (g->kind) {
    case kqpfPolygon:
    case kqpfTristrip:
    case kqpfPolystrip:
    case kqpfPmesh:
    case kqpfSphereList:
    case kqpfLine: return true;
    case kqpfPointList: return kqt::qEdition().hasPointLists;
    default: return false;
  }
}

// About how many values a geometry's text holds (its lines' numbers).
std::int64_t valuesOf(qpfGeometry* g) {
  if (const qpfVertexList* list = qpfGeometryVertexList(g)) return list->vertexCount;
  if (const qpfSphereList* spheres = qpfGeometrySphereList(g)) return spheres->nodeCount;
  if (const qpfPmesh* pmesh = qpfGeometryPmesh(g)) {
    std::int64_t n = pmesh->vertexCount;
    for (const qpfCList* c = pmesh->firstCList; c != nullptr; c = c->next)
      n += static_cast<std::int64_t>(c->faceCount) * (c->pcount > 0 ? c->pcount : 0) / 3;
    for (const qpfSList* l = pmesh->firstSList; l != nullptr; l = l->next) n += l->vertexCount / 3;
    return n;
  }
  return 1;
}

// A helper's writer into memory, kept from run to run: a run's bytes are
// taken out of its sink (runBytes), so the writer's buffers keep their room.
struct MemoryWriter {
  std::vector<std::uint8_t> sink;
  qflFile* memory = nullptr;
  std::unique_ptr<Writer> writer;  // into memory
  std::thread thread;
  MemoryWriter() = default;
  MemoryWriter(const MemoryWriter&) = delete;
  MemoryWriter& operator=(const MemoryWriter&) = delete;
  ~MemoryWriter() {
    if (thread.joinable()) thread.join();
    if (writer != nullptr) (void)writer->finish();
    writer.reset();
    if (memory != nullptr) (void)qflClose(memory);
  }
  // A writer into memory (none when its stream could not be made).
  static std::unique_ptr<MemoryWriter> make() {
    auto m = std::make_unique<MemoryWriter>();
    m->memory = qflOpenMemoryWrite(&m->sink, "geometry run");
    if (m->memory == nullptr) return nullptr;
    m->writer = std::make_unique<Writer>(m->memory);
    return m;
  }
  // The text of `count` geometries from `first` on at `indent`, into
  // *bytes (its old content dropped, its room given to the sink); false
  // when it could not be made.
  bool runBytes(qpfGeometry* first, int count, unsigned format, int indent, std::vector<std::uint8_t>* bytes) {
    Writer& part = *writer;
    part.continueAt(indent);
    qpfGeometry* g = first;
    for (int i = 0; i < count; ++i, g = qpfGetNextGeometry(g)) writeGeometry(part, g, format);
    part.flush();
    bytes->clear();
    std::swap(*bytes, sink);
    return !part.failed();
  }
};

// How many helper threads a pool of formatting helpers takes.
int formattingHelpers() {
  // note: the default of two helpers (RWLsetWriterHelpers) gives most of
  // the gain; a third, beside the write-behind and the model pools'
  // helpers, mostly competes with them on a busy machine.
  const unsigned cores = std::thread::hardware_concurrency();
  const int helpers = cores >= 4 ? 3 : cores >= 2 ? static_cast<int>(cores) - 1 : 0;
  return helpers < gMostHelpers.load() ? helpers : gMostHelpers.load();
}

// The oldest of the runs handed out and not yet written (`written` up to
// `queued`, in a ring of slots) that waits for a helper; none if none does.
template <class Slot, std::size_t N>
Slot* oldestQueued(Slot (&slots)[N], std::uint64_t written, std::uint64_t queued) {
  using State = decltype(Slot::state);
  for (std::uint64_t i = written; i < queued; ++i)
    if (slots[i % N].state == State::queued) return &slots[i % N];
  return nullptr;
}

// The geometries of a long patch, formatted on helper threads in runs of
// consecutive quiet geometries, each run by a writer of its own into memory
// at the patch's indentation, the runs' bytes then written in list order;
// a geometry that may report is written in its place by the patch's writer,
// after every run before it. The bytes are those of one writer writing
// them all: a geometry's text depends on the geometry and the indentation
// only, and each begins and ends a line.
class GeometryRuns {
 public:
  static constexpr int kRunGeometries = 2048;
  // note: a run holds about this many lines' values at most (a few MiB of
  // text), so the runs in flight stay small; a geometry larger than that is
  // written by the caller in its place, through its buffers, as any other
  // writer would.
  static constexpr std::int64_t kRunValues = 1 << 16;
  static constexpr std::size_t kWorthGeometries = 4 * kRunGeometries;

  // A pool for patches of at least kWorthGeometries geometries; none where
  // no thread can be made (every geometry is then written by the caller).
  GeometryRuns() {
    const int helpers = formattingHelpers();
    // note: each helper's writer into memory is made here, so that a
    // helper that runs can always make its runs' text.
    try {
      for (int i = 0; i < helpers; ++i) {
        auto helper = MemoryWriter::make();
        if (helper == nullptr) break;
        MemoryWriter* h = helper.get();
        helper->thread = std::thread([this, h] { helperLoop(*h); });
        helpers_.push_back(std::move(helper));
      }
    } catch (const std::exception&) {
      // fewer helpers (none: the caller writes everything)
    }
  }
  ~GeometryRuns() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      stopping_ = true;
    }
    toHelpers_.notify_all();
    for (auto& h : helpers_) h->thread.join();
  }
  GeometryRuns(const GeometryRuns&) = delete;
  GeometryRuns& operator=(const GeometryRuns&) = delete;

  bool usable() const { return !helpers_.empty(); }

  // Writes the geometries from `first` on into w, as writeGeometry one by one
  // would; false when a run's text could not be made (no memory).
  bool write(Writer& w, qpfGeometry* first, unsigned format) {
    const int indent = w.indent();
    qpfGeometry* g = first;
    bool made = true;
    while (g != nullptr) {
      std::int64_t values = valuesOf(g);
      if (!writtenQuietly(g) || values > kRunValues) {
        made = drain(w) && made;
        writeGeometry(w, g, format);
        g = qpfGetNextGeometry(g);
        continue;
      }
      if (queued_ - written_ == kSlots) made = writeOldest(w) && made;
      Slot& slot = slots_[queued_ % kSlots];
      qpfGeometry* runFirst = g;
      int count = 0;
      std::int64_t runValues = 0;
      while (g != nullptr && count < kRunGeometries && writtenQuietly(g) && runValues + values <= kRunValues) {
        runValues += values;
        ++count;
        g = qpfGetNextGeometry(g);
        if (g != nullptr) values = valuesOf(g);
      }
      {
        std::lock_guard<std::mutex> guard(lock_);
        slot.first = runFirst;
        slot.count = count;
        slot.format = format;
        slot.indent = indent;
        slot.state = State::queued;
        ++queued_;
      }
      toHelpers_.notify_one();
    }
    return drain(w) && made;
  }

 private:
  static constexpr int kSlots = 8;
  enum class State { free, queued, running, done };
  struct Slot {
    qpfGeometry* first = nullptr;
    int count = 0;
    unsigned format = 0;
    int indent = 0;
    State state = State::free;
    bool made = false;
    std::vector<std::uint8_t> bytes;
  };

  bool drain(Writer& w) {
    bool made = true;
    while (written_ != queued_) made = writeOldest(w) && made;
    return made;
  }
  // Waits for the oldest run and writes its bytes.
  bool writeOldest(Writer& w) {
    Slot& slot = slots_[written_ % kSlots];
    {
      std::unique_lock<std::mutex> guard(lock_);
      toCaller_.wait(guard, [&] { return slot.state == State::done; });
    }
    w.raw(slot.bytes.data(), slot.bytes.size());
    const bool made = slot.made;
    {
      std::lock_guard<std::mutex> guard(lock_);
      slot.state = State::free;
      ++written_;
    }
    return made;
  }

  void helperLoop(MemoryWriter& h) {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
      Slot* next = nullptr;
      toHelpers_.wait(guard, [&] {
        next = oldestQueued(slots_, written_, queued_);
        return stopping_ || next != nullptr;
      });
      if (next == nullptr) return;  // stopping
      next->state = State::running;
      guard.unlock();
      const bool made = h.runBytes(next->first, next->count, next->format, next->indent, &next->bytes);
      guard.lock();
      next->made = made;
      next->state = State::done;
      toCaller_.notify_one();
    }
  }

  std::vector<std::unique_ptr<MemoryWriter>> helpers_;
  Slot slots_[kSlots];
  std::uint64_t queued_ = 0;   // runs handed out
  std::uint64_t written_ = 0;  // runs written, in order
  bool stopping_ = false;
  std::mutex lock_;
  std::condition_variable toHelpers_;  // a run was queued, or stop
  std::condition_variable toCaller_;   // a run was made
};

GeometryRuns* Writer::runs() {
  if (runs_ == nullptr) runs_ = std::make_unique<GeometryRuns>();
  return runs_.get();
}

void writeBound(Writer& w, const qpfBound* b);

// RWLsetTextAheadSteps: geometries of the patch before its text goes ahead,
// and geometries of a run.
std::atomic<std::uint64_t> gAheadAfter{GeometryRuns::kWorthGeometries};
std::atomic<int> gAheadRun{GeometryRuns::kRunGeometries};

void writeObjectOpening(Writer& w, const qpfObject* o);
void writePatchOpening(Writer& w, const qpfPatch* patch, const qpfObject* object);
void writeLODOpening(Writer& w, const qpfLOD* lod);
bool plainLOD(const qpfLOD* lod);

}  // namespace

// The geometry text of a file, made and written while its binary read goes
// on. The reader's hook hands each geometry it links. The first patch of
// the file, in an object of one implicit level of detail, is written as it
// arrives (and so are the patches after it in that level, and those of
// the objects after it made the same way): its consecutive quiet geometries gather in runs as GeometryRuns
// makes them, helper threads format the runs, and a thread of its own
// writes them in order to the output file from where the text before that
// patch would end, as the model read so far (the root bound as stored)
// gives it. The write after the read makes the whole text again and takes
// each run in its place without making it when the run starts exactly
// where the write stands; anything else it writes over, and it cuts the
// file at its end, so the file holds the write's bytes in every case.
// note: a run stands for its geometries only after a read that kept every
// geometry in its place (the hook's settle with kept); the threads read
// the model only until the read settles.
class RWLTextAhead {
 public:
  static constexpr int kIndent = 4;  // a patch's geometries under an implicit level of detail
  static constexpr int kLODIndent = kIndent + 2;  // and under one written out
  static constexpr int kSlots = 32;  // runs made and not yet written, at most
  // note: a helper is woken once this many runs wait for one (and for the
  // last runs at the end): each wake of a sleeping thread costs the reader
  // about as much as reading a few hundred polygons.
  static constexpr int kWakeAfter = 4;

  RWLTextAhead(qpfFile* source, RWLAheadOpener open, void* context)
      : source_(source), open_(open), openContext_(context) {
    hook_.geometryRead = [](void* self, qpfObject* object, qpfLOD* lod, qpfPatch* patch, qpfGeometry* g) {
      static_cast<RWLTextAhead*>(self)->geometryRead(object, lod, patch, g);
    };
    hook_.settle = [](void* self, bool kept) { static_cast<RWLTextAhead*>(self)->settle(kept); };
    hook_.context = this;
  }
  ~RWLTextAhead() {
    settle(false);
    if (out_ != nullptr) (void)qflClose(out_);
  }
  RWLTextAhead(const RWLTextAhead&) = delete;
  RWLTextAhead& operator=(const RWLTextAhead&) = delete;

  const qpfGeometryReadHook* hook() const { return &hook_; }
  bool opened() const { return out_ != nullptr; }
  std::uint64_t passed() const { return passed_; }
  // The output file, handed over (none after the first call).
  qflFile* takeFile() {
    settle(false);
    qflFile* out = out_;
    out_ = nullptr;
    return out;
  }

  // Passes over the runs written ahead from `g` on while each starts where
  // w stands (at the indentation and vertex format it was made for); gives
  // the first geometry left for the usual write (none: all passed over).
  qpfGeometry* write(Writer& w, qpfGeometry* g, unsigned format) {
    if (byFirst_.empty()) return g;
    while (g != nullptr) {
      const auto found = byFirst_.find(g);
      if (found == byFirst_.end()) return g;
      const Placed& run = placed_[found->second];
      if (run.format != format || w.indent() != run.indent || w.offset() != run.offset) return g;
      if (!w.pass(run.byteCount)) {
        w.textLost();
        return nullptr;
      }
      passed_ += run.byteCount;
      g = qpfGetNextGeometry(run.last);
    }
    return nullptr;
  }

 private:
  enum class State { free, queued, running, done };
  struct Slot {
    qpfGeometry* first = nullptr;
    qpfGeometry* last = nullptr;
    int count = 0;
    unsigned format = 0;
    std::uint64_t gap = 0;  // bytes before the run that the write fills
    int indent = kIndent;
    State state = State::free;
    bool made = false;
    std::vector<std::uint8_t> bytes;
  };
  struct Placed {  // a run written, where it lies
    qpfGeometry* first;
    qpfGeometry* last;
    unsigned format;
    int indent;
    std::uint64_t offset;
    std::uint64_t byteCount;
  };

  // The reader's thread.
  void geometryRead(qpfObject* object, qpfLOD* lod, qpfPatch* patch, qpfGeometry* g) {
    if (stopped_) return;
    if (patch_ == nullptr && !beginAt(object, lod, patch)) {
      stopped_ = true;
      return;
    }
    if (patch != patch_ && !nextPatch(object, lod, patch)) {
      stop();
      return;
    }
    const std::int64_t values = valuesOf(g);
    if (!writtenQuietly(g) || values > GeometryRuns::kRunValues || patch->vertexFlags != format_) {
      stop();
      return;
    }
    if (count_ >= gAheadRun.load(std::memory_order_relaxed) || values_ + values > GeometryRuns::kRunValues) {
      if (!queueRun()) {
        stop();
        return;
      }
    }
    if (count_ == 0) {
      first_ = g;
      values_ = 0;
    }
    last_ = g;
    ++count_;
    values_ += values;
    ++told_;
  }

  // At the file's first geometry: whether its text can be written ahead,
  // with the length of the text before it.
  bool beginAt(qpfObject* object, qpfLOD* lod, qpfPatch* patch) {
    const qpfFile* f = source_;
    // note: what comes before the patch's text must be what the model read
    // so far shows: a stored root bound, the first object and its first
    // level of detail, the patch its first.
    if (f->format != kqpfFormatGeometry || f->keepVersion != 0 || f->bound == nullptr ||
        f->firstObject != nullptr || object == nullptr || lod == nullptr || object->firstLOD != nullptr ||
        lod->firstPatch != nullptr)
      return false;
    std::vector<std::uint8_t> text;
    qflFile* memory = qflOpenMemoryWrite(&text, "text before");
    if (memory == nullptr) return false;
    {
      Writer w(memory);
      const kqt::Edition& edition = kqt::qEdition();
      writeHeader(w, f, edition.writeVersionMajor, edition.writeVersionMinor);
      writeBound(w, f->bound);
      writeObjectOpening(w, object);
      openLOD(w, lod);
      const bool made = writtenPatchOpening(w, patch, object);
      (void)qflClose(memory);
      if (!made) return false;
    }
    start_ = text.size();
    patch_ = patch;
    object_ = object;
    lod_ = lod;
    format_ = patch->vertexFlags;
    return true;
  }

  // The text that begins a level of detail as its first geometry finds it:
  // none for a plain one, taken as its object's only one (written
  // implicitly), else its section's opening (a guess the write checks).
  void openLOD(Writer& w, const qpfLOD* lod) {
    explicit_ = !plainLOD(lod);
    indent_ = explicit_ ? kLODIndent : kIndent;
    if (explicit_) writeLODOpening(w, lod);
  }

  // A patch's opening, and whether the text so far ends at the indentation
  // its geometries take.
  bool writtenPatchOpening(Writer& w, const qpfPatch* patch, const qpfObject* object) {
    writePatchOpening(w, patch, object);
    return w.finish() && w.indent() == indent_;
  }

  // At the first geometry of a patch after the one written ahead, in the
  // same level of detail, in the next one of an object whose levels are
  // written out, or as the first of the next object: whether the patch goes
  // ahead too, after the text that ends what came before and begins it (a
  // gap the write fills).
  bool nextPatch(qpfObject* object, qpfLOD* lod, qpfPatch* patch) {
    const bool sameLOD = object == object_ && lod == lod_ && lod->lastPatch == patch_;
    // note: a level of detail is linked to its object once whole, and an
    // object to the file.
    const bool lodDone = lod_->lastPatch == patch_ && lod->firstPatch == nullptr;
    const bool nextLOD = explicit_ && object == object_ && lod != lod_ && object_->lastLOD == lod_ && lodDone;
    const bool nextObject = object != object_ && source_->lastObject == object_ && object_->lastLOD == lod_ &&
                            (explicit_ || object_->firstLOD == lod_) && lodDone && object->firstLOD == nullptr;
    if (!(sameLOD || nextLOD || nextObject) || !queueRun()) return false;
    std::vector<std::uint8_t> text;
    qflFile* memory = qflOpenMemoryWrite(&text, "text between");
    if (memory == nullptr) return false;
    Writer w(memory);
    w.continueAt(indent_);
    w.close('}');
    w.endLine();
    if (!sameLOD && explicit_) {
      w.close('}');
      w.endLine();
    }
    if (nextObject) {
      w.close('}');
      w.endLine();
      writeObjectOpening(w, object);
    }
    if (!sameLOD) openLOD(w, lod);
    const bool made = writtenPatchOpening(w, patch, object);
    (void)qflClose(memory);
    if (!made) return false;
    gap_ += text.size();
    patch_ = patch;
    object_ = object;
    lod_ = lod;
    format_ = patch->vertexFlags;
    return true;
  }

  // The run gathered goes to the helpers, once a slot is free (the read
  // waits for the text's threads there); false when none will be.
  bool queueRun() {
    if (count_ == 0) return true;
    // note: threads and the file come once the patch has shown a long
    // patch's worth of geometries, so a small file makes neither.
    if (!started_ && told_ >= gAheadAfter.load(std::memory_order_relaxed) && !startThreads()) return false;
    Slot& slot = slots_[queued_ % kSlots];
    bool wake = false;
    {
      std::unique_lock<std::mutex> guard(lock_);
      if (slot.state != State::free && !writer_.joinable()) return false;
      toReader_.wait(guard, [&] { return slot.state == State::free || writerGone_; });
      if (slot.state != State::free) return false;
      slot.first = first_;
      slot.last = last_;
      slot.count = count_;
      slot.format = format_;
      slot.gap = gap_;
      slot.indent = indent_;
      slot.state = State::queued;
      ++queued_;
      wake = ++waiting_ >= kWakeAfter;
    }
    count_ = 0;
    gap_ = 0;
    if (wake) toHelpers_.notify_one();
    return true;
  }

  bool startThreads() {
    started_ = true;
    out_ = open_(openContext_, source_);
    if (out_ != nullptr && (out_->backing != QflBacking::Stream || out_->stream == nullptr)) {
      (void)qflClose(out_);
      out_ = nullptr;
    }
    if (out_ == nullptr) return false;
    try {
      hint_ = std::make_unique<QpfDiskWriteHintBehind>(out_);
    } catch (const std::exception&) {
      // no hints: the commit's flush writes it all
    }
    try {
      for (int i = formattingHelpers(); i > 0; --i) {
        auto helper = MemoryWriter::make();
        if (helper == nullptr) break;
        MemoryWriter* h = helper.get();
        helpers_.push_back(std::move(helper));
        h->thread = std::thread([this, h] { helperLoop(*h); });
      }
      if (!helpers_.empty()) writer_ = std::thread([this] { writerLoop(); });
    } catch (const std::exception&) {
      // fewer helpers, or no writer: nothing is written ahead
    }
    return writer_.joinable();
  }

  void helperLoop(MemoryWriter& h) {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
      Slot* next = nullptr;
      toHelpers_.wait(guard, [&] {
        next = oldestQueued(slots_, written_, queued_);
        return stopping_ || next != nullptr;
      });
      if (next == nullptr || cancelled_) return;
      next->state = State::running;
      --waiting_;
      guard.unlock();
      const bool made = h.runBytes(next->first, next->count, next->format, next->indent, &next->bytes);
      guard.lock();
      next->made = made;
      next->state = State::done;
      toWriter_.notify_one();
    }
  }

  // Writes the runs in order from the end of the text before the patch.
  void writerLoop() {
    struct Gone {  // the reader waits for a free slot no more
      RWLTextAhead* self;
      ~Gone() {
        std::lock_guard<std::mutex> guard(self->lock_);
        self->writerGone_ = true;
        self->toReader_.notify_one();
      }
    } gone{this};
    std::uint64_t at = start_;
    bool going = fseeko(out_->stream, static_cast<off_t>(at), SEEK_SET) == 0;
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
      Slot& slot = slots_[written_ % kSlots];
      toWriter_.wait(guard, [&] { return cancelled_ || slot.state == State::done || (stopping_ && written_ == queued_); });
      if (cancelled_ || slot.state != State::done) return;
      guard.unlock();
      if (slot.gap != 0) {
        at += slot.gap;
        going = going && fseeko(out_->stream, static_cast<off_t>(at), SEEK_SET) == 0;
      }
      going = going && slot.made && qflWriteRaw(out_, slot.bytes.data(), slot.bytes.size()) == slot.bytes.size();
      if (going) {
        placed_.push_back(Placed{slot.first, slot.last, slot.format, slot.indent, at, slot.bytes.size()});
        at += slot.bytes.size();
        if (hint_ != nullptr) hint_->written();
      }
      guard.lock();
      slot.state = State::free;
      ++written_;
      toReader_.notify_one();
    }
  }

  // No more runs are gathered; those queued are still written.
  void stop() {
    stopped_ = true;
    count_ = 0;
  }

  // Ends the threads' work: with `kept`, after every run gathered is
  // written; without, at once, and nothing written is taken. Later calls
  // change nothing.
  void settle(bool kept) {
    if (settled_) return;
    settled_ = true;
    if (kept && !stopped_ && !queueRun()) count_ = 0;
    stopped_ = true;
    {
      std::lock_guard<std::mutex> guard(lock_);
      stopping_ = true;
      if (!kept) cancelled_ = true;
    }
    toHelpers_.notify_all();
    toWriter_.notify_all();
    for (auto& h : helpers_) h->thread.join();
    if (writer_.joinable()) writer_.join();
    helpers_.clear();
    if (hint_ != nullptr) hint_->stop();
    if (!kept) {
      placed_.clear();
      return;
    }
    for (std::size_t i = 0; i < placed_.size(); ++i) byFirst_.emplace(placed_[i].first, i);
  }

  qpfFile* source_;
  RWLAheadOpener open_;
  void* openContext_;
  qpfGeometryReadHook hook_{};
  qflFile* out_ = nullptr;  // the output file, once opened
  std::unique_ptr<QpfDiskWriteHintBehind> hint_;  // on out_ once opened
  // The reader's thread: the patch written ahead and the run gathered.
  qpfPatch* patch_ = nullptr;
  qpfObject* object_ = nullptr;
  qpfLOD* lod_ = nullptr;
  unsigned format_ = 0;
  int indent_ = kIndent;   // of the patch's geometries
  bool explicit_ = false;  // the object's levels of detail written out
  std::uint64_t gap_ = 0;  // text between the runs' patches, before the next run
  std::uint64_t start_ = 0;  // bytes of the text before the patch
  qpfGeometry* first_ = nullptr;
  qpfGeometry* last_ = nullptr;
  int count_ = 0;
  std::int64_t values_ = 0;
  std::uint64_t told_ = 0;
  bool started_ = false;
  bool stopped_ = false;
  bool settled_ = false;
  // Shared under lock_.
  Slot slots_[kSlots];
  std::uint64_t queued_ = 0;
  std::uint64_t written_ = 0;
  int waiting_ = 0;  // runs queued that no helper has taken yet
  bool stopping_ = false;
  bool cancelled_ = false;
  std::mutex lock_;
  std::condition_variable toHelpers_;
  std::condition_variable toWriter_;
  std::condition_variable toReader_;  // a slot was freed, or the writer is gone
  bool writerGone_ = false;
  std::vector<std::unique_ptr<MemoryWriter>> helpers_;
  std::thread writer_;
  // The writer thread's, then (after settle) the write's.
  std::vector<Placed> placed_;
  std::unordered_map<const qpfGeometry*, std::size_t> byFirst_;
  std::uint64_t passed_ = 0;  // bytes the write passed over
};

namespace {


// The geometries of a patch from `first` on, as writeGeometry one by one
// writes them; a long list through the helpers (GeometryRuns).
void writeGeometries(Writer& w, qpfGeometry* first, unsigned format) {
  if (RWLTextAhead* ahead = w.ahead()) {
    first = ahead->write(w, first, format);
    if (first == nullptr) return;
  }
  std::size_t n = 0;
  for (qpfGeometry* g = first; g != nullptr && n < GeometryRuns::kWorthGeometries; g = qpfGetNextGeometry(g)) ++n;
  if (n >= GeometryRuns::kWorthGeometries) {
    GeometryRuns* runs = w.runs();
    if (runs->usable()) {
      if (!runs->write(w, first, format)) w.textLost();
      return;
    }
  }
  for (qpfGeometry* g = first; g != nullptr; g = qpfGetNextGeometry(g)) writeGeometry(w, g, format);
}

void writeBound(Writer& w, const qpfBound* b) {
  for (; b != nullptr; b = b->next) {
    w.text("BOUNDARY");
    if (b->automatic != 1 || b->lodName != nullptr || b->objectName != nullptr || b->special != nullptr) {
      w.open('(');
      if (b->automatic != 1) w.text("AUTO=OFF;");
      if (b->lodName != nullptr) {
        w.text("LOD=");
        w.name(b->lodName);
        w.text(";");
      }
      if (b->objectName != nullptr) {
        w.text("OBJECT=");
        w.name(b->objectName);
        w.text(";");
      }
      if (b->special != nullptr) {
        w.text("SPECIAL=");
        w.data(b->special);
        w.text(";");
      }
      w.close(')');
    }
    w.endLine();
    w.open('{');
    w.endLine();
    auto numbers = [&w](const float* v, int n) {
      for (int i = 0; i < n; ++i) {
        if (i > 0) w.text(",");
        w.real(v[i]);
      }
    };
    if (b->boxValid) {
      w.text("BBOX {");
      numbers(b->minimum, 3);
      w.text(",");
      numbers(b->maximum, 3);
      w.text(",");
      numbers(b->orientation, 3);
      w.text("}");
      w.endLine();
    }
    if (b->sphereValid) {
      w.text("SPHERE {");
      numbers(b->centre, 3);
      w.text(",");
      numbers(&b->radius, 1);
      w.text("}");
      w.endLine();
    }
    if (b->pmesh != nullptr && b->pmesh->kind == kqpfPmesh) writePmesh(w, b->pmesh, 0);
    writeBound(w, b->firstChild);
    w.close('}');
    w.endLine();
  }
}

// Surface items shared by the object and difference writers.
void frontItem(Writer& w, std::int32_t kind, const char* name, bool difference) {
  switch (kind) {
    case 0:
      if (difference) {
        w.text("F_MATERIAL=NONE;");
        w.endLine();
      }
      return;
    case 1:
      if (name == nullptr) return;
      w.text("F_MATERIAL=");
      w.name(name);
      w.text(";");
      w.endLine();
      return;
    case 2: w.text("F_MATERIAL=DEFAULT;"); w.endLine(); return;
    default: writerError("Unknown front material type (%d)\n", kind); return;
  }
}

void backItem(Writer& w, std::int32_t kind, const char* name, bool difference) {
  switch (kind) {
    case 0:
      if (difference) {
        w.text("B_MATERIAL=NONE;");
        w.endLine();
      }
      return;
    case 1:
      if (name == nullptr) return;
      w.text("B_MATERIAL=");
      w.name(name);
      w.text(";");
      w.endLine();
      return;
    case 2: w.text("B_MATERIAL=DEFAULT;"); w.endLine(); return;
    case 3: w.text("B_MATERIAL=F_MATERIAL;"); w.endLine(); return;
    default: writerError("Unknown back material type (%d)\n", kind); return;
  }
}

void nameItem(Writer& w, const char* name) {
  if (name == nullptr) return;
  w.text("NAME=");
  w.name(name);
  w.text(";");
  w.endLine();
}

void vertexItem(Writer& w, unsigned flags) {
  w.text("VERTEX=");
  if (flags & kqpfVertexNormal) w.text("NORMALS ");
  if (flags & kqpfVertexColour) w.text("RGB ");
  if (flags & kqpfVertexTexture) w.text("2D_TEXTURE ");
  w.text(";");
  w.endLine();
}

void specialItem(Writer& w, const qpfString* special) {
  w.text("SPECIAL=");
  w.data(special);
  w.text(";");
  w.endLine();
}

void writeSurface(Writer& w, const qpfSurface* s) {
  nameItem(w, s->name);
  frontItem(w, s->frontKind, s->frontName, false);
  backItem(w, s->backKind, s->backName, false);
  if (s->plane == 1 || s->plane == 2) {
    w.text(s->plane == 1 ? "PLANE=UNDERLAY;" : "PLANE=OVERLAY;");
    w.endLine();
  } else if (s->plane != 0) {
    writerError("Unknown plane type (%d)\n", s->plane);
  }
  if (s->facet >= 1 && s->facet <= 3) {
    w.text(kFacetItem);
    w.text(kFacetWords[s->facet]);
    w.text(";");
    w.endLine();
  } else if (s->facet != 0) {
    writerError("Unknown facet type (%d)\n", s->facet);
  }
  if (s->decal != 0) {
    // note: the decal is an integer; written in decimal it keeps every digit
    // where "%g" would round values of seven digits and more.
    w.text("DECAL=");
    w.integer(s->decal);
    w.text(";");
    w.endLine();
  }
  if (s->drawMode == 1 || s->drawMode == 2) {
    w.text(s->drawMode == 1 ? "DRAWMODE=WIREFRAME" : "DRAWMODE=DOTTED");
    if (s->lineWidth != 1) {
      w.text(",");
      w.integer(s->lineWidth);
    }
    w.text(";");
    w.endLine();
  } else if (s->drawMode != 0) {
    writerError("Unknown draw mode type (%d).\n", s->drawMode);
  }
  if (s->lock != 0) {
    w.text("LOCK=ON;");
    w.endLine();
  }
  if (s->vertexFlags != 0) vertexItem(w, s->vertexFlags);
  if (s->special != nullptr) specialItem(w, s->special);
}

void writeDifferences(Writer& w, const qpfSurface* p, const qpfSurface* o) {
  if (p == o) return;
  nameItem(w, p->name);
  // note: a named material is written also when only its name differs, so
  // that a patch keeps its own material through a read.
  if (p->frontKind != o->frontKind || (p->frontKind == 1 && qpfCmpName(p->frontName, o->frontName) != 0))
    frontItem(w, p->frontKind, p->frontName, true);
  if (p->backKind != o->backKind || (p->backKind == 1 && qpfCmpName(p->backName, o->backName) != 0))
    backItem(w, p->backKind, p->backName, true);
  if (p->plane != o->plane) {
    if (p->plane >= 0 && p->plane <= 2) {
      w.text("PLANE=");
      w.text(kPlaneWords[p->plane]);
      w.text(";");
      w.endLine();
    } else {
      writerError("Unknown plane type (%d)\n", p->plane);
    }
  }
  if (p->facet != o->facet) {
    if (p->facet >= 0 && p->facet <= 3) {
      w.text(kFacetItem);
      w.text(kFacetWords[p->facet]);
      w.text(";");
      w.endLine();
    } else {
      writerError("Unknown facet type (%d)\n", p->facet);
    }
  }
  if (p->decal != o->decal) {
    w.text("DECAL=");
    w.integer(p->decal);
    w.text(";");
    w.endLine();
  }
  if (p->drawMode != o->drawMode || (p->drawMode != 0 && p->lineWidth != o->lineWidth)) {
    if (p->drawMode == 0) {
      w.text("DRAWMODE=FILLED;");
      w.endLine();
    } else if (p->drawMode == 1 || p->drawMode == 2) {
      w.text(p->drawMode == 1 ? "DRAWMODE=WIREFRAME," : "DRAWMODE=DOTTED,");
      w.integer(p->lineWidth);
      w.text(";");
      w.endLine();
    } else {
      writerError("Unknown draw mode type (%d).\n", p->drawMode);
    }
  }
  if (p->lock != o->lock) {
    w.text(p->lock != 0 ? "LOCK=ON;" : "LOCK=OFF;");
    w.endLine();
  }
  if (p->vertexFlags != o->vertexFlags) vertexItem(w, p->vertexFlags);
  if (qpfCmpString(p->special, o->special) != 0) specialItem(w, p->special);
}

// A patch writes a list when its surface differs from its object's, or when
// it carries a name of its own (names are not part of the surface compare).
bool patchDiffers(const qpfSurface* p, const qpfSurface* o) {
  if (qpfCmpSurface(p, o) != 0) return true;
  if (p->lock != o->lock) return true;
  return p->name != nullptr && qpfCmpName(p->name, o->name) != 0;
}

// A patch's text up to its first geometry.
void writePatchOpening(Writer& w, const qpfPatch* patch, const qpfObject* object) {
  w.keyword("GEOGROUP");
  if (patchDiffers(patch, object)) {
    w.endLine();
    w.open('(');
    w.endLine();
    writeDifferences(w, patch, object);
    w.close(')');
    w.endLine();
    w.open('{');
  } else {
    w.open('{');
  }
  w.endLine();
}

void writePatch(Writer& w, qpfPatch* patch, const qpfObject* object) {
  writePatchOpening(w, patch, object);
  writeGeometries(w, qpfGetFrstGeometry(patch), patch->vertexFlags);
  w.close('}');
  w.endLine();
}

// An object's text up to its first level of detail.
void writeObjectOpening(Writer& w, const qpfObject* o) {
  w.text("OBJECT");
  w.endLine();
  w.open('(');
  w.endLine();
  writeSurface(w, o);
  w.close(')');
  w.endLine();
  w.open('{');
  w.endLine();
}

// Whether an LOD holds nothing of its own: as an object's only one it is
// written implicitly.
// note: an LOD written implicitly reads back as snap without a reference
// point; an LOD with either asks for a section of its own.
bool plainLOD(const qpfLOD* lod) {
  return lod->inDistance < 0.0f && lod->name == nullptr && lod->special == nullptr && lod->transition == 0 &&
         lod->referenceFlag == 0;
}

// A level of detail's section up to its first patch.
void writeLODOpening(Writer& w, const qpfLOD* lod) {
  w.text("LOD ");
  w.open('(');
  w.text("DISTANCE= ");
  w.real(lod->inDistance);
  w.text(", ");
  w.real(lod->outDistance);
  if (lod->name != nullptr) {
    w.text("; NAME=");
    w.name(lod->name);
  }
  if (lod->transition == 1) w.text("; TRANSITION=BLEND");
  if (lod->referenceFlag != 0) {
    w.text("; REFERENCE=");
    w.real(lod->reference[0]);
    w.text(", ");
    w.real(lod->reference[1]);
    w.text(", ");
    w.real(lod->reference[2]);
  }
  if (lod->special != nullptr) {
    w.text("; SPECIAL=");
    w.data(lod->special);
  }
  w.close(')');
  w.text(" ");
  w.endLine();
  w.open('{');
  w.endLine();
}

void writeObject(Writer& w, qpfObject* o) {
  writeObjectOpening(w, o);
  qpfLOD* first = qpfGetFrstLOD(o);
  bool implicit = first != nullptr && first->next == nullptr && plainLOD(first);
  for (qpfLOD* lod = first; lod != nullptr; lod = lod->next) {
    if (!implicit) writeLODOpening(w, lod);
    for (qpfPatch* p = qpfGetFrstPatch(lod); p != nullptr; p = qpfGetNextPatch(p)) writePatch(w, p, o);
    if (!implicit) {
      w.close('}');
      w.endLine();
    }
  }
  w.close('}');
  w.endLine();
}

}  // namespace

namespace {

// The whole text of `source` to `stream`, taking what `ahead` (or none)
// wrote in its place; *byteCount the text's length. 0, or -1.
int writeFile(qflFile* stream, qpfFile* source, RWLTextAhead* ahead, std::uint64_t* byteCount) {
  const kqt::Edition& edition = kqt::qEdition();
  qpfSetFileVersion(source, edition.writeVersionMajor, edition.writeVersionMinor);
  Writer w(stream);
  w.setAhead(ahead);
  std::int32_t major = 0, minor = 0;
  (void)qpfGetFileVersion(source, &major, &minor);
  writeHeader(w, source, major, minor);
  if (qpfGetFileFormat(source) == 1) {
    for (const qpfTexture* t = qpfGetFrstTexture(source); t != nullptr; t = t->next) writeTexture(w, t);
    for (const qpfRamp* r = qpfGetFrstRamp(source); r != nullptr; r = r->next) writeRamp(w, r);
    bool environment = edition.materialEnvironment;
    for (const qpfMaterial* m = qpfGetFrstMaterial(source); m != nullptr; m = m->next)
      writeMaterial(w, m, environment);
  } else {
    writeBound(w, qpfGetFileBound(source));
    for (qpfObject* o = qpfGetFrstObject(source); o != nullptr; o = o->next) writeObject(w, o);
  }
  const bool written = w.finish();
  *byteCount = w.offset();
  return written ? 0 : -1;
}

}  // namespace

int RWLfileWrite(qpfFile* output, qpfFile* source) {
  if (output == nullptr || source == nullptr) return qpgNullPointer("RWLfileWrite");
  std::uint64_t byteCount = 0;
  return writeFile(output->stream, source, nullptr, &byteCount);
}

RWLTextAhead* RWLbeginTextAhead(qpfFile* source, RWLAheadOpener open, void* context) {
  if (source == nullptr || open == nullptr) return nullptr;
  RWLTextAhead* ahead = nullptr;
  try {
    ahead = new RWLTextAhead(source, open, context);
  } catch (const std::exception&) {
    return nullptr;  // the write makes everything
  }
  qpfSetGeometryReadHook(ahead->hook());
  return ahead;
}

bool RWLtextAheadOpened(const RWLTextAhead* ahead) { return ahead != nullptr && ahead->opened(); }

void RWLsetTextAheadSteps(std::uint64_t after, int run) {
  gAheadAfter.store(after);
  gAheadRun.store(run < 1 ? 1 : run);
}

std::uint64_t RWLtextAheadBytesPassed(const RWLTextAhead* ahead) { return ahead != nullptr ? ahead->passed() : 0; }

int RWLwriteTextAhead(RWLTextAhead* ahead, qpfFile* source) {
  if (ahead == nullptr || source == nullptr) return qpgNullPointer("RWLwriteTextAhead");
  qflFile* out = ahead->takeFile();
  if (out == nullptr) return -1;
  std::uint64_t byteCount = 0;
  // note: the text is written from the start, over what was written ahead
  // wherever it is not passed over, and the file cut at its end.
  int result = fseeko(out->stream, 0, SEEK_SET) == 0 ? writeFile(out, source, ahead, &byteCount) : -1;
  if (result == 0 && (std::fflush(out->stream) != 0 ||
                      ftruncate(fileno(out->stream), static_cast<off_t>(byteCount)) != 0))
    result = -1;
  if (qflClose(out) != 0) result = -1;
  return result;
}

void RWLendTextAhead(RWLTextAhead* ahead) {
  if (ahead == nullptr) return;
  qpfSetGeometryReadHook(nullptr);
  delete ahead;
}


void RWLsetWriterHelpers(int most) { gMostHelpers.store(most < 0 ? 0 : most > 3 ? 3 : most); }

int RWLsurfaceVariablesWrite(qpfFile* output, const qpfSurface* surface) {
  if (output == nullptr || surface == nullptr) return qpgNullPointer("RWLsurfaceVariablesWrite");
  Writer w(output->stream);
  writeSurface(w, surface);
  return w.finish() ? 0 : -1;
}

int RWLsurfaceVariablesDifferencesWrite(qpfFile* output, const qpfSurface* patch, const qpfSurface* object) {
  if (output == nullptr || patch == nullptr || object == nullptr)
    return qpgNullPointer("RWLsurfaceVariablesDifferencesWrite");
  Writer w(output->stream);
  writeDifferences(w, patch, object);
  return w.finish() ? 0 : -1;
}
