// Version-1 writers: one walk over objects, first LODs, patches and
// geometry that emits text or binary records as the mode says.
#include "convert/pfb1writ.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "convert/pfb1read.h"
#include "convert/pfv1mat.h"
#include "pfile/pfrealtxt.h"
#include "pfile/pfwritebehind.h"
#include "pfile/pfmodel.h"
#include "util/flfile.h"
#include "util/flwrite.h"
#include "util/pgeneral.h"

namespace {

constexpr std::size_t kFlushBytes = 1 << 20;
constexpr std::size_t kSlackBytes = 1 << 12;  // room past kFlushBytes for one piece (a vertex line)
constexpr float kMaxPower = 32.0f;

// Colours of one side as version 1 keeps them.
struct Side {
  float colour[3];
  float strength;
  float power;
};

Side sideOf(const qpfMaterial* m) {
  Side s{};
  for (int i = 0; i < 3; ++i)
    s.colour[i] = static_cast<float>((static_cast<double>(m->ambient[i]) + m->diffuse[i]) / 2.0);
  s.strength = static_cast<float>(
      (static_cast<double>(m->specular[0]) + m->specular[1] + m->specular[2]) / 3.0);
  s.power = std::min(m->specular[3], kMaxPower);
  return s;
}

class Writer {
 public:
  Writer(bool text, qpfFile* output, qpfFile* source, qpfFile* library)
      : text_(text),
        out_(output->stream),
        source_(source),
        library_(library),
        behind_(output->stream, kFlushBytes + kSlackBytes),
        store_(behind_.buffer()) {
    front_ = qpfCreateMaterial();
    back_ = qpfCreateMaterial();
    qpfV1DefaultMaterials(front_, back_);
  }
  ~Writer() {
    qpfFreeMaterial(front_);
    qpfFreeMaterial(back_);
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  int writeFile() {
    if (text_) {
      put("/* rwl v1.0 Morvaine kQT geometry */\n");
    } else {
      // note: the banner's write is checked like every other.
      append(kqpfV1Banner, sizeof kqpfV1Banner);
    }
    for (qpfObject* o = qpfGetFrstObject(source_); o != nullptr; o = qpfGetNextObject(o)) {
      if (writeObject(o) != 0) return -1;
    }
    if (!text_) put32(kqpfB1TagEnd);
    return flush();
  }

 private:
  // Room for n bytes at the end of the store (n at most the slack); done()
  // takes the end of what was written there.
  char* room(std::size_t n) {
    if (size_ + n > kFlushBytes + kSlackBytes) flushStore();
    return store_ + size_;
  }
  void done(char* end) { size_ = static_cast<std::size_t>(end - store_); }
  void append(const char* bytes, std::size_t n) {
    while (n > 0) {  // a long piece: in parts the slack holds
      const std::size_t step = std::min(n, kSlackBytes);
      char* o = room(step);
      std::memcpy(o, bytes, step);
      done(o + step);
      bytes += step;
      n -= step;
    }
  }
  void put(std::string_view text) { append(text.data(), text.size()); }
  template <std::size_t N>
  void put(const char (&text)[N]) {  // a literal: its length known here
    append(text, N - 1);
  }
  void real(float value) { done(reals_.put(room(kQpfRealTextBytes), value)); }
  static char* put32At(char* o, std::int32_t value) {
    const auto u = static_cast<std::uint32_t>(value);
    o[0] = static_cast<char>(u & 0xff);
    o[1] = static_cast<char>((u >> 8) & 0xff);
    o[2] = static_cast<char>((u >> 16) & 0xff);
    o[3] = static_cast<char>((u >> 24) & 0xff);
    return o + 4;
  }
  static char* putRealAt(char* o, float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    return put32At(o, static_cast<std::int32_t>(bits));
  }
  void put32(std::int32_t value) { done(put32At(room(4), value)); }
  void putReal(float value) { done(putRealAt(room(4), value)); }
  // Reals of the text form, each after ", " but the first.
  void reals(const float* values, int count, const char* before) {
    for (int i = 0; i < count; ++i) {
      put(i == 0 ? before : ", ");
      real(values[i]);
    }
  }

  // Hands the store to the stream (written behind, on the helper); a failed
  // write, once seen, is reported and stops the writer.
  void flushStore() {
    if (size_ != 0 && !failed_) store_ = behind_.hand(size_);
    size_ = 0;
    if (!failed_ && behind_.failed()) shortWrite();
  }
  int flush() {
    const bool written = behind_.finish(failed_ ? 0 : size_);
    size_ = 0;
    if (!written && !failed_) shortWrite();
    return failed_ ? -1 : 0;
  }
  // note: the short write is reported once, when it is first seen, as the
  // stream's own writer reports it; nothing more is written after it.
  void shortWrite() {
    failed_ = true;
    (void)qflReportShortWrite(out_);
  }
  int maybeFlush() {
    if (size_ >= kFlushBytes) flushStore();
    return failed_ ? -1 : 0;
  }

  int writeObject(qpfObject* object) {
    if (text_) put("OBJECT {\n");
    if (qpfLOD* lod = qpfGetFrstLOD(object)) {
      for (qpfPatch* p = qpfGetFrstPatch(lod); p != nullptr; p = qpfGetNextPatch(p)) {
        if (writePatch(p) != 0) return -1;
      }
    }
    if (text_) put("}\n");
    return maybeFlush();
  }

  const qpfMaterial* find(const char* name, const qpfMaterial* fallback) {
    const qpfMaterial* m = qpfFindMaterial(source_, name);
    if (m == nullptr && library_ != nullptr) m = qpfFindMaterial(library_, name);
    if (m != nullptr) return m;
    qpgFail(kErrNoMaterial,
            "Material %s not found for file %s.\nCan't convert this to kwl v1.0. Patch will have default colours.\n",
            name, qpfGetFileName(source_));
    return fallback;
  }

  int writePatch(qpfPatch* patch) {
    char* frontName = nullptr;
    char* backName = nullptr;
    const qpfMaterial* front = front_;
    switch (qpfGetSurfaceF_Material(patch, &frontName)) {
      case kqpfMaterialNamed: front = find(frontName, front_); break;
      case kqpfMaterialNone:
        qpgFail(kErrNoMaterial,
                "Patch found with no front Material in file %s.\nCan't convert this to kwl v1.0. Patch will have "
                "default colours.\n",
                qpfGetFileName(source_));
        break;
      default: break;
    }
    const qpfMaterial* back = back_;
    switch (qpfGetSurfaceB_Material(patch, &backName)) {
      case kqpfMaterialNamed: back = find(backName, back_); break;
      case kqpfMaterialSameAsFront: back = front; break;
      default: break;
    }
    const Side f = sideOf(front);
    const Side b = sideOf(back);
    const float opacity = static_cast<float>((static_cast<double>(front->opacity[0]) + front->opacity[1] +
                                              front->opacity[2] + back->opacity[0] + back->opacity[1] +
                                              back->opacity[2]) /
                                             6.0);
    // note: the switches are what the surface says and the layout holds, so
    // no attribute is read from a vertex that does not carry it.
    switches_ = qpfGetSurfaceVertex(patch) & qpfGetVertexLayout()->flags;
    const int normals = (switches_ & kqpfVertexNormal) != 0 ? 1 : 0;
    const int cooked = (switches_ & kqpfVertexColour) != 0 ? 1 : 0;
    const int texture = (switches_ & kqpfVertexTexture) != 0 ? 1 : 0;
    floatsPerVertex_ = 3 + 3 * normals + 3 * cooked + 2 * texture;
    // The words of a vertex record written, in order: the point, then the
    // normal, the colour's first three and u, v, as the switches say (a
    // switch is on only where the layout gives its words a place).
    const qpfVertexLayout* layout = qpfGetVertexLayout();
    int n = 0;
    auto words = [&](int first, int count) {
      for (int i = 0; i < count; ++i) wordIndex_[n++] = static_cast<std::uint8_t>(first + i);
    };
    words(0, 3);
    if (normals != 0) words(layout->normalIndex, 3);
    if (cooked != 0) words(layout->colourIndex, 3);
    if (texture != 0) words(layout->textureIndex, 2);
    if (normals != 0 && cooked != 0 && qpfV1SharedNormals() && !sharedWarned_) {
      sharedWarned_ = true;
      if (qpgWarningsOn())
        qpgWarning("Normals and cooked colours share storage: the normals written for file [%s] are the colours\n",
                   qpfGetFileName(source_));
    }
    if (text_) {
      put("  PATCH ( COOKED = " + std::to_string(cooked) + ", NORMALS = " + std::to_string(normals) +
          ", TEXTURE = " + std::to_string(texture) + ",");
      if (opacity < 1.0f) {
        put(" OPACITY = ");
        real(opacity);
        put(",");
      }
      reals(f.colour, 3, "\n            COLOUR = { ");
      reals(&f.power, 1, " },   POWER = ");
      reals(&f.strength, 1, ",   KS = ");
      reals(b.colour, 3, ",\n          B_COLOUR = { ");
      reals(&b.power, 1, " }, B_POWER = ");
      reals(&b.strength, 1, ", B_KS = ");
      put(")\n  {\n");
    } else {
      put32(kqpfB1TagPatch);
      for (const Side* s : {&f, &b}) {
        for (float c : s->colour) putReal(c);
        putReal(s->strength);
        putReal(s->power);
      }
      put32(cooked);
      put32(normals);
      put32(texture + (opacity <= 0.5f ? 2 : 0));
      put32(floatsPerVertex_);
    }
    for (qpfGeometry* g = qpfGetFrstGeometry(patch); g != nullptr; g = qpfGetNextGeometry(g)) {
      if (writeGeometry(g) != 0) return -1;
    }
    if (text_) put("  }\n");
    return 0;
  }

  int writeGeometry(qpfGeometry* g) {
    switch (qpfGetGeometryType(g)) {
      case kqpfPolygon:
      case kqpfTristrip:
      case kqpfPolystrip: return writeStrip(g);
      case kqpfPmesh: return writePmesh(g);
      default:
        if (qpgLogState.warningLevel > 2)
          qpgWarning("qpfPutB1Geometry ignoring geometry type [%d]\n", static_cast<int>(qpfGetGeometryType(g)));
        return 0;
    }
  }

  void stripHeader(bool tristrip, std::int32_t vertexCount) {
    if (text_) {
      if (tristrip)
        put("    TRISTRIP {\n");
      else
        put("    POLYSTRIP {\n");
    } else {
      put32(kqpfB1TagStrip);
      put32(tristrip ? 0 : 1);
      put32(vertexCount);
      put32(floatsPerVertex_);
    }
  }
  int stripEnd() {
    if (text_) put("    }\n");
    return maybeFlush();
  }

  void vertex(const qpfVertex* v) {
    const int n = floatsPerVertex_;
    // note: the values in order, the point's words first.
    float values[11];
    std::memcpy(values, v->point, sizeof v->point);
    const float* attributes = qpfVertexAttributes(v);
    for (int i = 3; i < n; ++i) values[i] = attributes[wordIndex_[i] - 3];
    // note: a line of 11 reals and its punctuation is far below the slack.
    char* o = room(static_cast<std::size_t>(n) * (kQpfRealTextBytes + 2) + 16);
    if (text_) {
      std::memcpy(o, "      { ", 8);
      o += 8;
      for (int i = 0; i < n; ++i) {
        if (i > 0) {
          *o++ = ',';
          *o++ = ' ';
        }
        o = reals_.put(o, values[i]);
      }
      std::memcpy(o, " }\n", 3);
      o += 3;
    } else {
      for (int i = 0; i < n; ++i) o = putRealAt(o, values[i]);
    }
    done(o);
  }

  int writeStrip(qpfGeometry* g) {
    const std::int32_t kind = qpfGetGeometryType(g);
    if (kind != kqpfPolygon && kind != kqpfTristrip && kind != kqpfPolystrip)
      return qpgFail(kErrWrongState, "Attempt to qpfPutB1Strip a Geometry of type %d\n", static_cast<int>(kind));
    stripHeader(kind == kqpfTristrip, qpfGetVertexCount(g));
    for (const qpfVertex* v = qpfGetFrstVERTEX(g); v != nullptr; v = qpfVertexNext(v)) vertex(v);
    return stripEnd();
  }

  int badIndex() {
    return qpgFail(kErrWrongState, "Attempt to reference more vertices than given in a Pmesh.\n");
  }

  int writePmesh(qpfGeometry* g) {
    pool_.clear();
    for (qpfVertex* v = qpfGetFrstVERTEX(g); v != nullptr; v = qpfVertexNext(v)) pool_.push_back(v);
    const auto poolSize = static_cast<std::int64_t>(pool_.size());
    // note: a negative index is outside the pool as much as one past it.
    auto inPool = [poolSize](std::int32_t index) { return index >= 0 && index < poolSize; };
    for (qpfSList* s = qpfGetFrstSList(g); s != nullptr; s = qpfGetNextSList(s)) {
      if (!std::all_of(s->indices, s->indices + s->vertexCount, inPool)) return badIndex();
      stripHeader(true, s->vertexCount);
      for (std::int32_t i = 0; i < s->vertexCount; ++i) vertex(pool_[static_cast<std::size_t>(s->indices[i])]);
      if (stripEnd() != 0) return -1;
    }
    for (qpfCList* c = qpfGetFrstCList(g); c != nullptr; c = qpfGetNextCList(c)) {
      for (std::int32_t f = 0; f < c->faceCount; ++f) {
        const std::int32_t* face = qpfGetCListFace(c, f);
        if (face == nullptr || !std::all_of(face, face + c->pcount, inPool)) return badIndex();
        stripHeader(false, c->pcount);
        for (std::int32_t i = 0; i < c->pcount; ++i) vertex(pool_[static_cast<std::size_t>(face[i])]);
        if (stripEnd() != 0) return -1;
      }
    }
    return 0;
  }

  bool text_;
  qflFile* out_;
  qpfFile* source_;
  qpfFile* library_;
  qpfMaterial* front_;  // the version-1 defaults
  qpfMaterial* back_;
  QpfRealTexts reals_;
  QpfWriteBehind behind_;  // the buffers, written on a helper (a file's bytes sent on to the disk as they go)
  char* store_;            // behind_'s buffer being filled: kFlushBytes and slack for one piece past it
  std::size_t size_ = 0;
  bool failed_ = false;
  std::vector<qpfVertex*> pool_;
  std::int32_t switches_ = 0;
  std::int32_t floatsPerVertex_ = 3;
  std::uint8_t wordIndex_[11] = {0, 1, 2};  // word of each value of a vertex, from the point's first
  bool sharedWarned_ = false;
};

int putBody(bool text, qpfFile* output, qpfFile* source, qpfFile* library) {
  if (output == nullptr || source == nullptr || output->stream == nullptr) return qpgNullPointer("qpfPutB1FileBody");
  Writer writer(text, output, source, library);
  return writer.writeFile();
}

}  // namespace

int qpfPutV1FileBody(qpfFile* output, qpfFile* source, qpfFile* library) {
  return putBody(true, output, source, library);
}

int qpfPutB1FileBody(qpfFile* output, qpfFile* source, qpfFile* library) {
  return putBody(false, output, source, library);
}
