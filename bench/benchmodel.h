// Models the benchmarks build for themselves: tristrips of 100 triangles with
// normals, 100 a patch, in one object and LOD, written to memory by the
// binary writer. Header-only: each benchmark program includes it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "pfile/pfbody.h"
#include "pfile/pffile.h"
#include "pfile/pfgeom.h"
#include "pfile/pfobject.h"
#include "pfile/pfsurface.h"
#include "pfile/pfvertex.h"
#include "util/flfile.h"

namespace kqtbench {

inline constexpr int kStripVertices = 102;  // 100 triangles a strip
inline constexpr int kStripsPerPatch = 100;

// The bytes of a model of about `triangles` triangles (whole strips), every
// vertex with `normal`.
inline std::vector<std::uint8_t> buildStripModelBytes(int triangles, const float normal[3]) {
  const int strips = triangles / (kStripVertices - 2);
  qpfFile* file = qpfNewFile("bench");
  qpfObject* object = qpfCreateObject();
  qpfAddObject(file, object);
  qpfLOD* lod = qpfCreateLOD();
  qpfAddLOD(object, lod);
  qpfPatch* patch = nullptr;
  for (int s = 0; s < strips; ++s) {
    if (s % kStripsPerPatch == 0) {
      patch = qpfCreatePatch();
      qpfAddPatch(lod, patch);
      qpfSetSurfaceVertex(qpfGetPatchSurface(patch), 0xff, 0);
      qpfSetSurfaceVertex(qpfGetPatchSurface(patch), kqpfVertexNormal, 1);
    }
    qpfGeometry* strip = qpfCreateTristrip();
    for (int v = 0; v < kStripVertices; ++v) {
      qpfVertex* vertex = qpfCreateVertex();
      float point[3] = {0.5f * static_cast<float>(v / 2), static_cast<float>(s) + static_cast<float>(v % 2),
                        0.001f * static_cast<float>(s % 7)};
      qpfSetVertexPoint(vertex, point);
      qpfSetVertexNormal(vertex, normal);
      qpfAddVERTEX(strip, vertex);
    }
    qpfAddGeometry(patch, strip);
  }
  std::vector<std::uint8_t> bytes;
  qpfFile* out = qpfCreateFileHandle(qflOpenMemoryWrite(&bytes, "bench"), "bench", 0, 0);
  if (out == nullptr || qpfPutFileBody(out, file) != 0) std::fprintf(stderr, "bench: model not written\n");
  qpfFreeFile(out);
  qpfFreeFile(file);
  return bytes;
}

}  // namespace kqtbench
