// Version-1 text reader: a recursive descent over the tokens of the text
// tokenizer; "/*" words open comments that end after a word ending "*/".
#include "convert/pfv1read.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "convert/pfv1mat.h"
#include "pfile/pfmodel.h"
#include "pfile/pfparser.h"
#include "util/pgeneral.h"

namespace {

enum Keyword : int {
  kwObject = 258,
  kwPatch,
  kwPolystrip,
  kwTristrip,
  kwColour,
  kwBColour,
  kwKs,
  kwBKs,
  kwPower,
  kwBPower,
  kwNormals,
  kwCooked,
  kwTexture,
  kwOpacity,
};

const qppKeyword kKeywords[] = {
    {kwObject, "OBJECT", 0}, {kwPatch, "PATCH", 0},     {kwPolystrip, "POLYSTRIP", 0}, {kwTristrip, "TRISTRIP", 0},
    {kwColour, "COLOUR", 0}, {kwBColour, "B_COLOUR", 0}, {kwKs, "KS", 0},              {kwBKs, "B_KS", 0},
    {kwPower, "POWER", 0},   {kwBPower, "B_POWER", 0},   {kwNormals, "NORMALS", 0},     {kwCooked, "COOKED", 0},
    {kwTexture, "TEXTURE", 0}, {kwOpacity, "OPACITY", 0}, {0, "", 0},
};

constexpr const char kWhite[] = ", \t\n\r\x1a\f";
constexpr const char kWordStart[] = "/*abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr const char kWordEnd[] = ",{}()= \t\n\r\x1a\f";

void closeFileParser(qpfFile* file) {
  qppCloseFile(file->parser);
  file->parser = nullptr;
}

bool endsComment(const std::string& word, std::size_t from) {
  return word.size() >= from + 2 && word.compare(word.size() - 2, 2, "*/") == 0;
}

// The attributes a list fills: a surface and two materials.
struct Target {
  qpfSurface* surface;
  qpfMaterial* front;
  qpfMaterial* back;
};

class Reader {
 public:
  explicit Reader(qpfFile* file) : file_(file), p_(file->parser) {}

  int readBody() {
    qpfSetFileVersion(file_, 1, 0);
    file_->headerRead = 1;
    for (;;) {
      int t = next();
      if (t == kQppEof) return 0;
      if (t != kwObject) return fail("Expect OBJECT or EOF in file [%s] line %d\n");
      if (readObject() != 0) return -1;
    }
  }

 private:
  // The next token, comments skipped.
  int next() {
    for (;;) {
      int t = qppNextToken(p_);
      if (t != kQppWord || p_->lastWasQuoted || p_->token.compare(0, 2, "/*") != 0) return t;
      if (endsComment(p_->token, 2)) continue;  // the comment is this one word
      for (;;) {
        int c = qppNextToken(p_);
        if (c == kQppEof || c == kQppError) return c;
        if (c == kQppWord && !p_->lastWasQuoted && endsComment(p_->token, 0)) break;
      }
    }
  }

  int fail(const char* format) {
    return qpgFail(kErrFormat, format, qpfGetFileName(file_), static_cast<int>(p_->lineNumber));
  }

  int readObject() {
    qpfObject* object = qpfCreateObject();
    qpfLOD* lod = qpfCreateLOD();
    qpfAddLOD(object, lod);
    // note: the object is the file's at once, so that it is freed with the
    // record whatever happens below.
    qpfAddObject(file_, object);
    qpfResetSurface(object);
    qpfMaterial* front = qpfCreateMaterial();
    qpfMaterial* back = qpfCreateMaterial();
    qpfV1DefaultMaterials(front, back);
    int result = readAttributes(Target{object, front, back});
    if (result == 0) result = readPatches(object, lod, front, back);
    qpfFreeMaterial(front);
    qpfFreeMaterial(back);
    return result;
  }

  // "=" and a number into *value.
  int readNumber(float* value) {
    if (next() != '=' || next() != kQppNumber) return fail("Expect '= <num>' in file [%s] line %d\n");
    *value = p_->lastNumber;
    return 0;
  }

  // "=" "{" r g b "}" into ambient and diffuse (the diffuse a copy of all
  // four ambient components).
  int readColour(qpfMaterial* m) {
    float rgb[3];
    bool ok = next() == '=' && next() == '{';
    for (float& c : rgb) {
      if (!ok) break;
      ok = next() == kQppNumber;
      c = p_->lastNumber;
    }
    if (!ok || next() != '}') return fail("Expect '= { r, g, b }' in file [%s] line %d\n");
    qpfSetMaterialAmbient(m, rgb[0], rgb[1], rgb[2], m->ambient[3]);
    for (int i = 0; i < 4; ++i) m->diffuse[i] = m->ambient[i];
    return 0;
  }

  int readFlag(qpfSurface* s, int bit) {
    float value = 0;
    if (readNumber(&value) != 0) return -1;
    if (value > 0.5f) qpfSetSurfaceVertex(s, bit, 1);
    return 0;
  }

  int readAttributes(const Target& to) {
    int t = next();
    if (t == '(') {
      for (;;) {
        t = next();
        if (t == ')') break;
        float value = 0;
        int result = 0;
        switch (t) {
          case kwColour: result = readColour(to.front); break;
          case kwBColour: result = readColour(to.back); break;
          case kwKs:
          case kwBKs:
            result = readNumber(&value);
            if (result == 0) {
              qpfMaterial* m = t == kwKs ? to.front : to.back;
              qpfSetMaterialSpecular(m, value, value, value, m->specular[3]);
            }
            break;
          case kwPower:
          case kwBPower:
            result = readNumber(&value);
            if (result == 0) (t == kwPower ? to.front : to.back)->specular[3] = value;
            break;
          case kwOpacity:
            result = readNumber(&value);
            if (result == 0) qpfSetMaterialOpacity(to.front, value, value, value, to.front->opacity[3]);
            break;
          case kwNormals: result = readFlag(to.surface, kqpfVertexNormal); break;
          case kwCooked: result = readFlag(to.surface, kqpfVertexColour); break;
          case kwTexture: result = readFlag(to.surface, kqpfVertexTexture); break;
          case kQppEof: return fail("Unexpect EOF in file [%s] line %d\n");
          default:
            return qpgFail(kErrFormat, "Unexpect token [%s] in file [%s] line %d\n", qppTokenString(p_, t),
                           qpfGetFileName(file_), static_cast<int>(p_->lineNumber));
        }
        if (result != 0) return -1;
      }
      t = next();
    }
    if (t != '{') return fail("Expect '{' in file [%s] line %d\n");
    return 0;
  }

  int readPatches(qpfObject* object, qpfLOD* lod, const qpfMaterial* frontTemplate, const qpfMaterial* backTemplate) {
    for (;;) {
      int t = next();
      if (t == '}') return 0;
      if (t != kwPatch) return fail("Expected closing OBJECT '}' in file [%s] line %d\n");
      qpfPatch* patch = qpfCreatePatch();
      qpfAddPatch(lod, patch);
      qpfCopySurface(patch, object);
      qpfMaterial* front = qpfCreateMaterial();
      qpfMaterial* back = qpfCreateMaterial();
      qpfCpyMaterial(front, frontTemplate);
      qpfCpyMaterial(back, backTemplate);
      int result = readAttributes(Target{patch, front, back});
      if (result == 0) result = readPatchBody(patch);
      if (result != 0) {
        qpfFreeMaterial(front);
        qpfFreeMaterial(back);
        return -1;
      }
      if (qpfV1FinishPatch(file_, patch, front, back) != 0) return -1;
    }
  }

  // One number of a vertex; a missing one takes the last number read and
  // leaves the token in its place to be read again.
  float number() {
    int t = next();
    if (t != kQppNumber) {
      fail("Expected float in file [%s] line %d.\n");
      (void)qppPushBackToken(p_, t);
    }
    return p_->lastNumber;
  }

  int readPatchBody(qpfPatch* patch) {
    int32_t flags = qpfGetSurfaceVertex(patch);
    int32_t held = qpfV1CheckVertexFlags(file_, flags);
    if (held < 0) return -1;
    // note: values the layout does not hold are read and dropped; the
    // surface says only what its vertices carry.
    qpfSetSurfaceVertex(patch, 0xff, 0);
    qpfSetSurfaceVertex(patch, held, 1);
    if ((held & kqpfVertexNormal) != 0 && (held & kqpfVertexColour) != 0 && qpfV1SharedNormals() && !sharedWarned_) {
      sharedWarned_ = true;
      if (qpgWarningsOn())
        qpgWarning("Normals and cooked colours share storage: the normals of file [%s] are lost\n",
                   qpfGetFileName(file_));
    }
    for (;;) {
      int t = next();
      if (t == '}') return 0;
      if (t != kwPolystrip && t != kwTristrip) return fail("Expected closing PATCH '}' in file [%s] line %d\n");
      if (next() != '{') return fail("Expected opening STRIP '{' in file [%s] line %d\n");
      qpfGeometry* strip = t == kwTristrip ? qpfCreateTristrip() : qpfCreatePolystrip();
      qpfAddGeometry(patch, strip);
      if (readStrip(strip, flags, held) != 0) return -1;
    }
  }

  int readStrip(qpfGeometry* strip, int32_t flags, int32_t held) {
    const int count = 3 + ((flags & kqpfVertexNormal) != 0 ? 3 : 0) + ((flags & kqpfVertexColour) != 0 ? 3 : 0) +
                      ((flags & kqpfVertexTexture) != 0 ? 2 : 0);
    constexpr int kRun = 256;
    float run[kRun * 11];
    for (;;) {
      // note: the plain vertex groups of the window at once, each as the
      // tokens below would read it; the rest token by token.
      const int taken = qppReadBracedGroups(p_, count, kRun, run);
      for (int k = 0; k < taken; ++k) addVertex(strip, flags, held, run + static_cast<std::ptrdiff_t>(k) * count);
      if (taken > 0) continue;
      int t = next();
      if (t == '}') return 0;
      if (t != '{') return fail("Expected closing STRIP '}' in file [%s] line %d\n");
      float values[11];
      for (int i = 0; i < count; ++i) values[i] = number();
      if (next() != '}') return fail("Expected closing vertex '}' in file [%s] line %d\n");
      addVertex(strip, flags, held, values);
    }
  }

  // A vertex from its values in the file's order: the point, then the
  // normal, colour and texture the flags give.
  static void addVertex(qpfGeometry* strip, int32_t flags, int32_t held, const float* values) {
    const float* at = values + 3;
    float normal[3] = {0, 0, 0}, colour[4] = {0, 0, 0, 1}, uv[2] = {0, 0};
    if ((flags & kqpfVertexNormal) != 0) {
      for (float& c : normal) c = *at++;
    }
    if ((flags & kqpfVertexColour) != 0) {
      for (int i = 0; i < 3; ++i) colour[i] = *at++;
    }
    if ((flags & kqpfVertexTexture) != 0) {
      for (float& c : uv) c = *at++;
    }
    qpfVertex* v = qpfCreateVertex();
    qpfSetVertexPoint(v, values);
    if ((held & kqpfVertexNormal) != 0) qpfSetVertexNormal(v, normal);
    // note: the colour after the normal, so that with shared storage the
    // colour is what stays.
    if ((held & kqpfVertexColour) != 0) qpfSetVertexColour(v, colour);
    if ((held & kqpfVertexTexture) != 0) qpfSetVertexTexture(v, uv);
    qpfAddVERTEX(strip, v);
  }

  qpfFile* file_;
  qppParser* p_;
  bool sharedWarned_ = false;
};

}  // namespace

int qpfV1ReadFileBody(qpfFile* file) {
  if (file == nullptr) return qpgNullPointer("qpfV1ReadFileBody");
  if (file->parser == nullptr) {
    file->parser = qppOpenFile(qpfGetFileName(file), file->stream, 0, kWhite, kWordStart, kWordEnd, 0, kKeywords);
    if (file->parser == nullptr) {
      return qpgFail(kErrFormat, "Failed to initialise file [%s]\n", qpfGetFileName(file));
    }
    file->closeParser = closeFileParser;
  }
  // note: the stream is read ahead only while the body is read; it is the
  // record's again (and may be closed) once this returns.
  qppReadAhead(file->parser);
  Reader reader(file);
  const int result = reader.readBody();
  qppFinishReading(file->parser);
  return result;
}
