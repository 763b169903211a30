// Small-triangle stripping; see ptsmall.h.
#include "ptool/ptsmall.h"

#include <cmath>

#include "ptool/ptmesh.h"
#include "ptool/ptmload.h"
#include "ptool/ptredint.h"
#include "ptool/ptunload.h"
#include "ptool/ptver.h"
#include "util/pgeneral.h"

namespace {

// The classification of three vertices in slot order.
int classify(const qpfVertex* a, const qpfVertex* b, const qpfVertex* c, float cosine, int32_t* longestEdge) {
  // Corners are compared as vertex records, not by position, so two records at the same point pass
  // here and are caught by the tests below. *longestEdge is written only for result 2.
  if (a == b || b == c || a == c) return 1;
  const ptred::Vec e0 = ptred::sub(ptred::point(b), ptred::point(a));
  const ptred::Vec e1 = ptred::sub(ptred::point(c), ptred::point(b));
  const ptred::Vec e2 = ptred::sub(ptred::point(a), ptred::point(c));
  const float l0 = ptred::length(e0), l1 = ptred::length(e1), l2 = ptred::length(e2);
  const ptred::Vec d0 = ptred::unit(e0), d1 = ptred::unit(e1), d2 = ptred::unit(e2);
  // Only the return value of the normal call counts. The absolute cosines catch corners near 180
  // degrees as well as near 0: with a 5 degree tolerance the limit is about 0.996, and a 2 degree
  // corner gives about 0.999 and fails.
  float normal[3];
  // note: a zero-length edge gives NaN directions, which fail the tests.
  if (std::fabs(ptred::dot(d0, d1)) < cosine && std::fabs(ptred::dot(d1, d2)) < cosine &&
      std::fabs(ptred::dot(d2, d0)) < cosine && qptVertexTriangleNormal(a, b, c, normal) != 0) {
    return 0;
  }
  // Edge k runs from slot k to the slot after it, and ties go to the lower number: lengths 3, 5, 5
  // give edge 1.
  if (longestEdge != nullptr) *longestEdge = (l0 >= l1 && l0 >= l2) ? 0 : (l1 >= l2 ? 1 : 2);
  return 2;
}

}  // namespace

int qptClassifyTriangle(const qptTriangle* triangle, float cosine, int32_t* longestEdge) {
  return classify(triangle->vertex[0], triangle->vertex[1], triangle->vertex[2], cosine, longestEdge);
}

int qptRemoveSmallTriangle(qptMesh* mesh, qptTriangle* triangle, float cosine, int32_t* smallCount,
                           qptTriangle** next, int32_t* goodCount) {
  int32_t longest = 0;
  const int kind = qptClassifyTriangle(triangle, cosine, &longest);
  if (kind == 0) {
    ++*goodCount;
    *next = triangle->next;
    return 0;
  }
  ++*smallCount;
  if (kind == 2) {
    // The longest edge is a-b and p is the apex opposite it. For edge 2, a is slot 2, b is slot 0
    // and p is slot 1.
    qpfVertex* a = triangle->vertex[longest];
    qpfVertex* b = triangle->vertex[(longest + 1) % 3];
    qpfVertex* p = triangle->vertex[(longest + 2) % 3];
    for (qptConnection* c = qptFirstConnection(triangle); c != nullptr;) {
      qptConnection* following = qptConnectionNext(c);  // note: removing the neighbour frees c
      qptTriangle* n = qptConnectionNeighbour(c);
      if (qptConnectionEdge(c) == longest && qptClassifyTriangle(n, cosine, nullptr) == 0) {
        // f becomes the neighbour's corner off the shared edge. The triangles a, f, p and f, b, p
        // then cover both old ones and keep the sliver's winding a, b, p.
        qpfVertex* f = nullptr;
        for (qpfVertex* v : n->vertex) {
          if (v != a && v != b) f = v;
        }
        // The two triangles are judged before they are made; a pair that
        // would not be good leaves the neighbour as it is.
        if (f != nullptr && classify(a, f, p, cosine, nullptr) == 0 && classify(f, b, p, cosine, nullptr) == 0) {
          // The patch is read before the neighbour is removed, so both replacements stay in the
          // neighbour's patch.
          qpfPatch* patch = n->patch;
          qptMeshRemoveTriangle(mesh, n);
          (void)qptMeshAddTriangle(mesh, patch, a, f, p);
          (void)qptMeshAddTriangle(mesh, patch, f, b, p);
          break;  // note: a second neighbour replaced would cover the sliver twice
        }
      }
      c = following;
    }
  }
  *next = triangle->next;
  // The successor is read after any replacement, which may have removed the old one or appended
  // new triangles, and before this triangle goes.
  qptMeshRemoveTriangle(mesh, triangle);
  return 0;
}

int qptRemoveSmallMesh(qptMesh* mesh, float angleTolerance, int32_t verbose, int32_t* smallCount) {
  const float cosine = ptred::cosineOf(angleTolerance);
  // Counts visits for the progress display: a neighbour already counted good and then replaced
  // adds its two successors too.
  int32_t good = 0;
  qptTriangle* t = mesh->firstTriangle;
  while (t != nullptr) {
    if (verbose != 0) qpgProgress(good, mesh->triangleCount);
    qptTriangle* next = nullptr;
    (void)qptRemoveSmallTriangle(mesh, t, cosine, smallCount, &next, &good);
    t = next;
  }
  return 0;
}

int qptRemoveSmallTriangles(qpfPatch* patch, int32_t hashSize, float angleTolerance, uint32_t unloadMode,
                            int32_t* smallTotal, int32_t verbose) {
  if (patch == nullptr || smallTotal == nullptr) return qpgNullPointer("qptRemoveSmallTriangles");
  qptMesh* mesh = qptCreateMesh(hashSize, 0);
  (void)qptMeshLoadPatch(mesh, patch);
  // Triangles dropped while loading never reach the pass, so they are counted here.
  int32_t small = mesh->droppedCount;
  if (verbose != 0) qpgPrint("Checking Patch with %d triangles -     ", mesh->triangleCount + mesh->droppedCount);
  (void)qptRemoveSmallMesh(mesh, angleTolerance, verbose, &small);
  *smallTotal += small;
  if (verbose != 0) qpgPrint("\b\b\b\b%d small triangles found\n", small);
  (void)qptMeshUnloadPatch(patch, mesh, unloadMode);
  qptFreeMesh(mesh);
  return 0;
}
