// The duplicate search of the triangle mesh: another triangle on the same
// three vertices.
#include "ptool/ptmesh.h"

namespace {

bool hasVertex(const qptTriangle* u, const qpfVertex* v) {
  return u->vertex[0] == v || u->vertex[1] == v || u->vertex[2] == v;
}

}  // namespace

qptTriangle* qptFindDuplicateTriangle(qptMesh* mesh, qptTriangle* triangle) {
  // note: a connected triangle is in the list of every vertex it holds, so
  // being in a vertex's list and holding the vertex are one test.
  const qpfVertex* second = triangle->vertex[1];
  const qpfVertex* third = triangle->vertex[2];
  for (const qptTriList* e = qptVertexTriList(mesh, triangle->vertex[0]); e != nullptr;
       e = qptTriListNext(e)) {
    qptTriangle* u = qptTriListTriangle(e);
    if (u != triangle && hasVertex(u, second) && hasVertex(u, third)) return u;
  }
  return nullptr;
}
