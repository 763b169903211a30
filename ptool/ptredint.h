// Small vector helpers and triangle numbering shared by the reduction
// modules (private to the processing library).
#pragma once

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "pfile/pfvertex.h"
#include "ptool/ptmesh.h"

namespace ptred {

struct Vec {
  float x, y, z;
};

inline Vec point(const qpfVertex* v) { return {v->point[0], v->point[1], v->point[2]}; }
inline Vec sub(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline float dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline float length(Vec a) { return std::sqrt(dot(a, a)); }
// The unit vector; a zero vector gives NaN components, which fail every test.
inline Vec unit(Vec a) {
  const float l = length(a);
  return {a.x / l, a.y / l, a.z / l};
}
inline Vec normalOf(const qptTriangle* t) { const float* n = qptTriangleFaceNormal(t);
  return {n[0], n[1], n[2]}; }

// The cosine of a tolerance in degrees.
inline float cosineOf(float degrees) { return std::cos(degrees * 0.017453293f); }

// Numbers the live triangles in list order (their scratch words), so a
// number compares as the list position does; gives the next free number.
inline int32_t numberTriangles(qptMesh* mesh) {
  int32_t serial = 0;
  for (qptTriangle* t = mesh->firstTriangle; t != nullptr; t = t->next) qptSetTriangleScratch(t, serial++);
  return serial;
}

// The vertices of a mesh in bucket order, kept over the passes of one
// vertex removal.
// note: vertices never move, appear or go while vertices are removed, and
// one without triangles never gains one (a new triangle's corners had
// triangles before), so the order holds and such a vertex need not be read
// again. Build it on the mesh as it is when removal starts.
struct VertexOrder {
  std::vector<qpfVertex*> vertices;                            // bucket and chain order
  std::vector<std::pair<const qpfVertex*, size_t>> places;     // by vertex: its index in `vertices`
  std::vector<uint8_t> bare;                                   // 1: had no triangles when last tried
};

// One pass of vertex removal (PTRreduceMesh) over a kept order.
void reduceMesh(qptMesh* mesh, VertexOrder* order, int mode, float normalTolerance, float shapeTolerance,
                float edgeTolerance, uint32_t verbose);

}  // namespace ptred

