// What the converter benchmarks share: a strip model built in memory, and a
// file record written to, or read from, bytes in any encoding. Header-only:
// each benchmark program includes it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "convert/pfalfile.h"
#include "pfile/pfmodel.h"
#include "util/flfile.h"

namespace kqtbench {

inline constexpr int kStripColumns = 501;  // 1000 triangles per strip

// rows tristrips of 2 * kStripColumns vertices with normals (1000 * rows
// triangles) in one patch whose front material is `materialRef`; with
// `materialName` the file also holds a material of that name.
inline qpfFile* makeConvertStrips(int rows, const char* materialRef, const char* materialName) {
  qpfFile* f = qpfNewFile("strips");
  if (materialName != nullptr) {
    qpfMaterial* m = qpfCreateMaterial();
    qpfSetMaterialName(m, qpfDupName(materialName));
    qpfAddMaterial(f, m);
  }
  qpfObject* o = qpfCreateObject();
  qpfAddObject(f, o);
  qpfLOD* lod = qpfCreateLOD();
  qpfAddLOD(o, lod);
  qpfPatch* p = qpfCreatePatch();
  qpfSetSurfaceVertex(p, kqpfVertexNormal, 1);
  qpfSetSurfaceF_Material(p, kqpfMaterialNamed, qpfDupName(materialRef));
  qpfAddPatch(lod, p);
  for (int y = 0; y < rows; ++y) {
    qpfGeometry* g = qpfCreateTristrip();
    for (int x = 0; x < kStripColumns; ++x) {
      for (int side = 0; side < 2; ++side) {
        qpfVertex* v = qpfCreateVertex();
        const float pt[3] = {x * 0.125f, (y + side) * 0.25f, static_cast<float>((x * 7 + y * 3) % 11) * 0.5f};
        const float nm[3] = {0, 0.6f, 0.8f};
        qpfSetVertexPoint(v, pt);
        qpfSetVertexNormal(v, nm);
        qpfAddVERTEX(g, v);
      }
    }
    qpfAddGeometry(p, g);
  }
  return f;
}

// The record's bytes in encoding `type` into `sink`, emptied first; aborts
// when the write fails. note: a timed loop keeps one sink, whose room stays
// from pass to pass, so it times the writer and not the C library mapping
// and unmapping a fresh output of tens of megabytes on every pass.
inline void writeAnyInto(qpfFile* f, std::int32_t type, std::vector<std::uint8_t>* sink) {
  sink->clear();
  f->type = type;
  if (qpfWriteAnyHandle(qflOpenMemoryWrite(sink, "out"), "out", f, nullptr) != 0) std::abort();
}

// The record's bytes in encoding `type`; aborts when the write fails.
inline std::string writeAnyBytes(qpfFile* f, std::int32_t type) {
  std::vector<std::uint8_t> bytes;
  writeAnyInto(f, type, &bytes);
  return std::string(bytes.begin(), bytes.end());
}

// A record read from bytes of any encoding; aborts when the read fails.
inline qpfFile* readAnyBytes(const std::string& bytes) {
  qpfFile* f = qpfOpenAnyHandle(qflOpenMemory(bytes.data(), bytes.size(), "in"), "in", 0, 0);
  if (f == nullptr || qpfGetFileBody(f, nullptr) != 0) std::abort();
  (void)qpfCloseFile(f);
  return f;
}

}  // namespace kqtbench
