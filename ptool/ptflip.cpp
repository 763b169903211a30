// Reversing faces: one geometry and the walkers over the model hierarchy.
#include "ptool/ptflip.h"

#include <cstdlib>
#include <utility>

#include "pfile/pfmodel.h"
#include "util/pgeneral.h"

namespace {

// Re-appends the vertices of a vertex list from `keep` on in reverse order
// (keep 0: the whole list; 1: the first vertex stays first).
void reverseVertexList(qpfGeometry* g, std::int32_t keep) {
  qpfVertex** table = nullptr;
  const std::int32_t n = qpfCreateVertexTable(g, &table);
  if (n > 2) {
    for (std::int32_t i = keep; i < n; ++i) qpfUnlinkVertex(table[i]);
    for (std::int32_t i = n - 1; i >= keep; --i) qpfAddVERTEX(g, table[i]);
  }
  std::free(table);
}

qpfVertex* firstVertex(qpfGeometry* g) {
  if (g->kind == kqpfPmesh) return qpfGeometryPmesh(g)->first;
  const qpfVertexList* body = qpfGeometryVertexList(g);
  return body != nullptr ? body->first : nullptr;
}

void reversePmesh(qpfGeometry* g) {
  // note: strip lists are turned over too (an odd one reversed, an even one
  // made into triangles first), so that every face of the pmesh turns.
  bool evenStrip = false;
  for (qpfSList* s = qpfGetFrstSList(g); s != nullptr; s = qpfGetNextSList(s)) evenStrip |= s->vertexCount % 2 == 0;
  if (evenStrip) (void)qpfMakePmesh(g);
  for (qpfSList* s = qpfGetFrstSList(g); s != nullptr; s = qpfGetNextSList(s))
    for (std::int32_t i = 0, j = s->vertexCount - 1; i < j; ++i, --j) std::swap(s->indices[i], s->indices[j]);
  for (qpfCList* c = qpfGetFrstCList(g); c != nullptr; c = qpfGetNextCList(c)) {
    std::int32_t* idx = qpfGetCListIndices(c);
    const std::int32_t n = c->pcount;
    for (std::int32_t f = 0; f < c->faceCount && idx != nullptr; ++f) {
      std::int32_t* face = idx + static_cast<std::ptrdiff_t>(f) * n;
      for (std::int32_t j = 1; j <= (n - 1) / 2; ++j) std::swap(face[j], face[n - j]);
    }
  }
}

void negateNormals(qpfGeometry* g) {
  const qpfPatch* patch = qpfGetGeometryParent(g);
  if (patch == nullptr || !(patch->vertexFlags & kqpfVertexNormal)) return;
  // note: without a normal in the vertex layout the accessors would write
  // over the point.
  if (!(qpfGetVertexLayout()->flags & kqpfVertexNormal)) return;
  for (qpfVertex* v = firstVertex(g); v != nullptr; v = qpfVertexNext(v)) {
    float n[3];
    qpfGetVertexNormal(v, n);
    for (float& x : n) x = -x;
    qpfSetVertexNormal(v, n);
  }
}

}  // namespace

int qptFlipGeometry(qpfGeometry* geometry, std::int32_t negate) {
  std::int32_t kind = geometry->kind;
  if (kind == kqpfTristrip && qpfGetVertexCount(geometry) % 2 == 0) {
    (void)qpfMakePmesh(geometry);
    kind = geometry->kind;
  }
  if (kind == kqpfPolygon || kind == kqpfPolystrip || kind == kqpfTristrip) {
    // Two vertices or fewer have no winding: nothing changes, normals included.
    if (qpfGetVertexCount(geometry) <= 2) return 0;
    // note: a polystrip is a fan from its first vertex; reversing all of it
    // would make another surface. Its first vertex stays, as in a pmesh face.
    reverseVertexList(geometry, kind == kqpfPolystrip ? 1 : 0);
  } else if (kind == kqpfPmesh) {
    reversePmesh(geometry);
  } else {
    return 0;
  }
  if (negate != 0) negateNormals(geometry);
  return 0;
}

int qptFlipAllPatch(qpfPatch* patch, std::int32_t negate) {
  if (patch == nullptr) return qpgNullPointer("qptFlipAllPatch");
  for (qpfGeometry* g = qpfGetFrstGeometry(patch); g != nullptr; g = qpfGetNextGeometry(g))
    if (qptFlipGeometry(g, negate) != 0) return -1;
  return 0;
}

int qptFlipAllLOD(qpfLOD* lod, std::int32_t negate) {
  if (lod == nullptr) return qpgNullPointer("qptFlipAllObject");
  for (qpfPatch* p = qpfGetFrstPatch(lod); p != nullptr; p = qpfGetNextPatch(p))
    if (qptFlipAllPatch(p, negate) != 0) return -1;
  return 0;
}

int qptFlipAllObject(qpfObject* object, std::int32_t negate) {
  if (object == nullptr) return qpgNullPointer("qptFlipAllObject");
  for (qpfLOD* l = qpfGetFrstLOD(object); l != nullptr; l = qpfGetNextLOD(l))
    if (qptFlipAllLOD(l, negate) != 0) return -1;
  return 0;
}

int qptFlipAllFile(qpfFile* file, std::int32_t negate) {
  if (file == nullptr) return qpgNullPointer("qptFlipAllFile");
  for (qpfObject* o = qpfGetFrstObject(file); o != nullptr; o = qpfGetNextObject(o))
    if (qptFlipAllObject(o, negate) != 0) return -1;
  return 0;
}
