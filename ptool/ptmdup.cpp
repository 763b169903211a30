// Finding a triangle on the same three vertices as another; see ptmesh.h.
// note: a triangle is in a vertex's list exactly when one of its slots holds
// that vertex, so the slots answer the list look-ups of the second and third
// vertices without walking them.
#include "ptool/ptmesh.h"

namespace {

bool usesVertex(const qptTriangle* t, const qpfVertex* v) {
  return t->vertex[0] == v || t->vertex[1] == v || t->vertex[2] == v;
}

}  // namespace

qptTriangle* qptFindDuplicateTriangle(qptMesh* mesh, qptTriangle* triangle) {
  if (mesh == nullptr || triangle == nullptr) return nullptr;
  for (qptTriList* e = qptVertexTriList(mesh, triangle->vertex[0]); e != nullptr; e = e->next) {
    qptTriangle* other = e->triangle;
    if (other == triangle) continue;
    if (usesVertex(other, triangle->vertex[1]) && usesVertex(other, triangle->vertex[2])) return other;
  }
  return nullptr;
}
