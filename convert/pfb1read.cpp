// Version-1 binary reader: patch records with their colours and vertex
// words, strip records of vertices, one object for the whole file.
#include "convert/pfb1read.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "convert/pfv1mat.h"
#include "pfile/pfmodel.h"
#include "util/flfile.h"
#include "util/flread.h"
#include "util/pgeneral.h"

namespace {

constexpr std::uint32_t kTraceTags = 0x100000;

class Reader {
 public:
  explicit Reader(qpfFile* file) : file_(file), in_(file->stream) {}

  int readBody() {
    qpfSetFilePrecision(file_, 0);
    qpfSetFileVersion(file_, 1, 0);
    file_->headerRead = 1;
    if (nextTag() != 0) return -1;
    qpfObject* object = qpfCreateObject();
    qpfLOD* lod = qpfCreateLOD();
    qpfAddLOD(object, lod);
    // note: the object joins the file first, so that it is freed with the
    // record on every failure; an empty one is taken out again.
    qpfAddObject(file_, object);
    while (tag_ != kqpfB1TagEnd) {
      if (readPatch(lod) != 0) return -1;
    }
    if (qpfGetFrstPatch(lod) == nullptr) {
      warn("Empty Object found in file [%s] point %d\n");
      qpfFreeObject(object);
    }
    return 0;
  }

 private:
  int position() const { return static_cast<int>(qflTell(in_)); }

  void warn(const char* format) {
    if (qpgLogState.warningLevel > 1) qpgWarning(format, qpfGetFileName(file_), position());
  }

  int nextTag() {
    if (qflRead32(in_, &tag_) != 0) return -1;
    if (qpgMonitorOn(kTraceTags))
      qpgTrace(kTraceTags, "%s - Got KWL tag %d, position %d\n", qpfGetFileName(file_), static_cast<int>(tag_),
               position());
    return 0;
  }

  // Colour, strength and power of one side into a material.
  int readSide(qpfMaterial* m) {
    float values[5];
    if (qflReadFloatArray(in_, 5, values) != 0) return -1;
    qpfSetMaterialDiffuse(m, values[0], values[1], values[2], m->diffuse[3]);
    qpfSetMaterialAmbient(m, values[0], values[1], values[2], m->ambient[3]);
    // note: a power of 0 makes the specular black; the power is judged as
    // the material keeps it (whole numbers), so that a power below 1, kept
    // as 0, does not read back differently once written.
    const float strength = std::floor(values[4]) == 0.0f ? 0.0f : values[3];
    qpfSetMaterialSpecular(m, strength, strength, strength, values[4]);
    return 0;
  }

  int readPatch(qpfLOD* lod) {
    if (tag_ != kqpfB1TagPatch)
      return qpgFail(kErrFormat, "Attempt to get patch with tag of %d in file %s byte %d\nExiting file\n",
                     static_cast<int>(tag_), qpfGetFileName(file_), position());
    qpfPatch* patch = qpfCreatePatch();
    qpfAddPatch(lod, patch);
    qpfMaterial* front = qpfCreateMaterial();
    qpfMaterial* back = qpfCreateMaterial();
    std::int32_t words[3] = {0, 0, 0};  // cooked, normals, texture
    bool ok = readSide(front) == 0 && readSide(back) == 0 && qflRead32Array(in_, 3, words) == 0;
    if (!ok) {
      qpfFreeMaterial(front);
      qpfFreeMaterial(back);
      return -1;
    }
    std::int32_t flags = 0;
    if ((words[0] & 1) != 0) flags |= kqpfVertexColour;
    if ((words[1] & 1) != 0) flags |= kqpfVertexNormal;
    if ((words[2] & 1) != 0) flags |= kqpfVertexTexture;
    qpfSetSurfaceVertex(patch, flags, 1);
    if ((words[2] & 2) != 0) {
      for (qpfMaterial* m : {front, back}) qpfSetMaterialOpacity(m, 0.5f, 0.5f, 0.5f, m->opacity[3]);
    }
    if (qpfV1FinishPatch(file_, patch, front, back) != 0) return -1;

    floatsPerVertex_ = 3 + ((flags & kqpfVertexNormal) ? 3 : 0) + ((flags & kqpfVertexColour) ? 3 : 0) +
                       ((flags & kqpfVertexTexture) ? 2 : 0);
    std::int32_t declared = 0;
    if (qflRead32(in_, &declared) != 0) return -1;
    if (declared != floatsPerVertex_) warn("Patch found with wrong No. floats per vertex in file [%s] point %d\n");
    if (nextTag() != 0) return -1;
    while (tag_ == kqpfB1TagStrip) {
      if (readStrip(patch, flags) != 0) return -1;
    }
    if (qpfGetFrstGeometry(patch) == nullptr) {
      warn("Empty Patch found in file [%s] point %d\n");
      qpfFreePatch(patch);
      return 0;
    }
    std::int32_t held = qpfV1CheckVertexFlags(file_, flags);
    if (held < 0) return -1;
    qpfSetSurfaceVertex(patch, 0xff, 0);
    qpfSetSurfaceVertex(patch, held, 1);
    return 0;
  }

  int readStrip(qpfPatch* patch, std::int32_t flags) {
    std::int32_t header[3] = {0, 0, 0};  // type, vertex count, floats per vertex
    if (qflRead32(in_, &header[0]) != 0) return -1;
    if (header[0] != 0 && header[0] != 1)
      return qpgFail(kErrFormat, "Strip type was not 1 or 0 in file %s point %d\n", qpfGetFileName(file_), position());
    if (qflRead32Array(in_, 2, &header[1]) != 0) return -1;
    if (header[2] != floatsPerVertex_)
      warn("Found strip with wrong No. of floats per vertex in file [%s] point %d\n");
    const std::int32_t count = header[1];
    // note: the count is checked before any vertex exists: each vertex takes
    // 4 * floatsPerVertex_ bytes, so a count above bytesLeft / that cannot be
    // met. An unknown size (a pipe) reads on until the first short read.
    const std::int64_t left = qflBytesLeft(in_);
    const std::int64_t vertexBytes = 4 * static_cast<std::int64_t>(floatsPerVertex_);
    if (count < 0 || (left >= 0 && count > left / vertexBytes))
      return qpgFail(kErrFormat, "Strip with a vertex count of %d in file %s point %d\n", static_cast<int>(count),
                     qpfGetFileName(file_), position());
    qpfGeometry* strip = header[0] == 1 ? qpfCreatePolystrip() : qpfCreateTristrip();
    qpfAddGeometry(patch, strip);
    const qpfVertexLayout* layout = qpfGetVertexLayout();
    const bool sharedBoth = (flags & kqpfVertexNormal) != 0 && (flags & kqpfVertexColour) != 0 &&
                            (layout->flags & kqpfVertexNormal) != 0 && qpfV1SharedNormals();
    if (sharedBoth && !sharedWarned_) {
      sharedWarned_ = true;
      if (qpgWarningsOn())
        qpgWarning("Normals and cooked colours share storage: the normals of file [%s] are lost\n",
                   qpfGetFileName(file_));
    }
    // note: the vertices are read in runs, and made from each run's whole
    // vertices; after a short read the next read, at the end of the input,
    // gives the report a vertex's own read would have given there.
    constexpr std::int32_t kRun = 256;
    float run[kRun * 11];
    const auto fpv = static_cast<std::size_t>(floatsPerVertex_);
    for (std::int32_t i = 0; i < count;) {
      const std::int32_t wanted = count - i < kRun ? count - i : kRun;
      const std::size_t got = qflReadRaw(in_, run, static_cast<std::size_t>(wanted) * fpv * 4);
      const auto whole = static_cast<std::int32_t>(got / (fpv * 4));
      if (in_->swap != 0) swapWords(run, static_cast<std::size_t>(whole) * fpv);
      for (std::int32_t k = 0; k < whole; ++k) addVertex(strip, flags, layout, run + static_cast<std::size_t>(k) * fpv);
      i += whole;
      if (whole < wanted) {
        float values[11];
        (void)qflReadFloatArray(in_, fpv, values);
        return -1;
      }
    }
    if (nextTag() != 0) return -1;
    if (count < 3) {
      warn("Strip found with less than 3 vertices in file [%s] point %d\n");
      qpfFreeGeometry(strip);
    }
    return 0;
  }

  // Reverses the bytes of each of n 4-byte values.
  static void swapWords(float* values, std::size_t n) {
    auto* bytes = reinterpret_cast<unsigned char*>(values);
    for (std::size_t i = 0; i < n; ++i, bytes += 4) {
      std::swap(bytes[0], bytes[3]);
      std::swap(bytes[1], bytes[2]);
    }
  }

  // One vertex of a strip from its values in the file's order.
  static void addVertex(qpfGeometry* strip, std::int32_t flags, const qpfVertexLayout* layout, const float* values) {
    qpfVertex* v = qpfCreateVertex();
    qpfAddVERTEX(strip, v);
    const float* at = values;
    qpfSetVertexPoint(v, at);
    at += 3;
    if ((flags & kqpfVertexNormal) != 0) {
      if ((layout->flags & kqpfVertexNormal) != 0) qpfSetVertexNormal(v, at);
      at += 3;
    }
    if ((flags & kqpfVertexColour) != 0) {
      const float rgba[4] = {at[0], at[1], at[2], 1.0f};
      if ((layout->flags & kqpfVertexColour) != 0) qpfSetVertexColour(v, rgba);
      at += 3;
    }
    if ((flags & kqpfVertexTexture) != 0 && (layout->flags & kqpfVertexTexture) != 0) qpfSetVertexTexture(v, at);
  }

  qpfFile* file_;
  qflFile* in_;
  std::int32_t tag_ = 0;
  std::int32_t floatsPerVertex_ = 3;
  bool sharedWarned_ = false;
};

}  // namespace

int qpfB1ReadFileBody(qpfFile* file) {
  if (file == nullptr || file->stream == nullptr) return qpgNullPointer("qpfB1ReadFileBody");
  Reader reader(file);
  return reader.readBody();
}
