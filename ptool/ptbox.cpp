// Box blasting: a thin closed box found by walking round its four long
// sides from one triangle is replaced by a quadrilateral through its middle.
#include <algorithm>
#include <cmath>
#include <vector>

#include "pfile/pfvertex.h"
#include "ptool/ptblast.h"
#include "ptool/ptmesh.h"
#include "ptool/ptvec3.h"
#include "util/pgeneral.h"

using qptv::V3;

namespace {

V3 pointOf(const qpfVertex* v) { return qptv::load(v->point); }
float edgeLength(const qptTriangle* t, int a, int b) { return qptv::length(pointOf(t->vertex[a]) - pointOf(t->vertex[b])); }

// Removing `t`: the triangle to visit next moves past it.
void removeWithCare(qptMesh* mesh, qptTriangle* t, qptTriangle** next) {
  // The successor is read while `t` is still linked. One step is enough even if that successor is
  // due for removal too, since its own removal moves the pointer again.
  if (next != nullptr && *next == t) *next = t->next;
  qptMeshRemoveTriangle(mesh, t);
}

template <typename T>
bool allDistinct(const T* items, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    for (size_t j = i + 1; j < count; ++j) {
      if (items[i] == items[j]) return false;
    }
  }
  return true;
}

// Both directions must run the same way within the edge tolerance; antiparallel ones give a
// negative cosine and fail for tolerances below 90 degrees.
bool opposite(V3 a, V3 b, float cosE) { return qptv::dot(qptv::unit(a), qptv::unit(b)) >= cosE; }

// The four points go round one end of the box, so each side is compared with the one facing it,
// with the subtraction reversed to make both run alike.
bool parallelEnds(const qpfVertex* const x[4], float cosE) {
  const V3 p0 = pointOf(x[0]), p1 = pointOf(x[1]), p2 = pointOf(x[2]), p3 = pointOf(x[3]);
  return opposite(p0 - p1, p3 - p2, cosE) && opposite(p1 - p2, p0 - p3, cosE);
}

}  // namespace

int qptBoxCrossEdge(const qptTriangle* t, int edge, int perpendicular, float cosN, float sinN, qptTriangle** out,
                    int* turning) {
  const qptConnection* c = qptFirstConnection(t);
  while (c != nullptr && qptConnectionEdge(c) != edge) c = qptConnectionNext(c);
  if (c == nullptr) return -1;
  qptTriangle* u = qptConnectionNeighbour(c);
  *out = u;
  const float cosine = qptv::dot(qptv::load(qptTriangleFaceNormal(u)), qptv::load(qptTriangleFaceNormal(t)));
  // The perpendicular test has no upper limit: with a tolerance of 10 degrees, normals 80 degrees
  // or more apart pass. The negated comparisons also reject a NaN cosine.
  if (perpendicular != 0 ? !(cosine <= sinN) : !(cosine >= cosN)) return -1;
  const qptConnection* back = qptFirstConnection(u);
  while (back != nullptr && qptConnectionNeighbour(back) != t) back = qptConnectionNext(back);
  if (back == nullptr) return -1;
  // Edge i runs from vertex i to vertex (i + 1) % 3, so g1 and g2 are the edges after the one just
  // crossed.
  const int g = qptConnectionEdge(back), g1 = (g + 1) % 3, g2 = (g + 2) % 3;
  if (perpendicular != 0) {
    // Having entered by a long side, the walk leaves by the longer remaining edge, which in a
    // rectangular panel is the diagonal.
    if (edgeLength(u, g2, g) > edgeLength(u, g1, g2)) {
      *turning = 1;
      return g2;
    }
    *turning = 0;
    return g1;
  }
  // The panel's second triangle mirrors the first through the diagonal's middle. If the diagonal
  // was g2 there, the long side followed it, so here the long side is g1, and the other way round.
  return *turning == 0 ? g2 : g1;
}

int qptBlastRemoveCaps(qptMesh* mesh, int32_t vertexCount, qpfVertex* const* vertices, int32_t triangleCount,
                       qptTriangle* const* triangles, qptTriangle** next) {
  if (vertexCount < 3) return 0;
  auto among = [&](const qpfVertex* v) { return std::find(vertices, vertices + vertexCount, v) != vertices + vertexCount; };
  // note: two given triangles may share a cap, and one cap may touch a given
  // triangle by two edges; the caps are collected first and removed once each.
  std::vector<qptTriangle*> caps;
  for (int32_t i = 0; i < triangleCount; ++i) {
    for (const qptConnection* c = qptFirstConnection(triangles[i]); c != nullptr; c = qptConnectionNext(c)) {
      qptTriangle* u = qptConnectionNeighbour(c);
      // Side triangles neighbour each other and are removed separately by the caller, so they must
      // not be taken as caps.
      if (std::find(triangles, triangles + triangleCount, u) != triangles + triangleCount) continue;
      if (!among(u->vertex[0]) || !among(u->vertex[1]) || !among(u->vertex[2])) continue;
      if (std::find(caps.begin(), caps.end(), u) == caps.end()) caps.push_back(u);
    }
  }
  for (qptTriangle* u : caps) removeWithCare(mesh, u, next);
  return caps.empty() ? 0 : 1;
}

void qptBlastRemoveTriangles(qptMesh* mesh, int32_t triangleCount, qptTriangle* const* triangles, qptTriangle** next) {
  for (int32_t i = 0; i < triangleCount; ++i) removeWithCare(mesh, triangles[i], next);
}

int qptBoxBlastTriangle(qptMesh* mesh, qpfPatch* boxPatch, qptTriangle* start, float maxSide, float ratio, float cosE,
                        float cosN, float sinN, qptTriangle** next) {
  *next = start->next;
  const float l0 = edgeLength(start, 0, 1), l1 = edgeLength(start, 1, 2), l2 = edgeLength(start, 2, 0);
  const float lengths[3] = {l0, l1, l2};
  float shortest = 0.0f;
  int e = 0;
  // `e` becomes the middle-length edge, the long side to cross first, while the longest is taken
  // as the diagonal. Lengths 1, 10 and 10.05 give shortest 1 and e = 1; a ratio of 5 then passes,
  // as 5 <= 10.
  if (l0 <= l1 && l0 <= l2) {
    shortest = l0;
    e = l2 <= l1 ? 2 : 1;
  } else if (l0 <= l1) {
    shortest = l2;
    e = l1 > l0 ? 0 : 1;
  } else if (l2 < l1) {
    shortest = l2;
    e = 1;
  } else {
    shortest = l1;
    e = l2 > l0 ? 0 : 2;
  }
  if (!(shortest <= maxSide) || !(shortest * ratio <= lengths[e])) return 1;

  qptTriangle* t[9] = {start};
  qpfVertex* a[4] = {};
  qpfVertex* b[4] = {};
  int turning = 0;  // the perpendicular step's choice, read by the coplanar step
  // Each round crosses a long side onto the next panel, then that panel's diagonal. Four rounds
  // must end at the start, and a[i] and b[i] are the ends of the long side by which panel i is
  // left.
  for (int i = 0; i < 4; ++i) {
    const int across = qptBoxCrossEdge(t[2 * i], e, 1, cosN, sinN, &t[2 * i + 1], &turning);
    if (across < 0) return 1;
    e = qptBoxCrossEdge(t[2 * i + 1], across, 0, cosN, sinN, &t[2 * i + 2], &turning);
    if (e < 0) return 1;
    a[i] = t[2 * i + 2]->vertex[e];
    b[i] = t[2 * i + 2]->vertex[(e + 1) % 3];
  }
  if (t[8] != start) return 1;
  // note: nothing in the walk keeps the eight side triangles or the eight
  // corners apart (a two-sided panel connects front to back): a repeat is no box.
  qpfVertex* corners[8] = {a[0], a[1], a[2], a[3], b[0], b[1], b[2], b[3]};
  if (!allDistinct(t, 8) || !allDistinct(corners, 8)) return 1;
  // The start lies on the narrow panel between corners 2 and 3, so corners 1 and 2 span a wide
  // one. With shortest 1 and ratio 5 it must measure at least 5.
  if (!(qptv::length(pointOf(a[1]) - pointOf(a[2])) >= shortest * ratio)) return 1;
  if (!parallelEnds(a, cosE) || !parallelEnds(b, cosE)) return 1;

  (void)qptBlastRemoveCaps(mesh, 4, a, 8, t, next);
  (void)qptBlastRemoveCaps(mesh, 4, b, 8, t, next);
  // Corners 0-1 and 2-3 bound the two narrow panels, so their midpoints lie on the box's middle
  // plane. They are computed before the side triangles go, while the corners are still in use. The
  // caps had to go earlier still, being found through the side triangles' connections.
  const V3 ma0 = 0.5f * (pointOf(a[0]) + pointOf(a[1])), ma1 = 0.5f * (pointOf(a[2]) + pointOf(a[3]));
  const V3 mb0 = 0.5f * (pointOf(b[0]) + pointOf(b[1])), mb1 = 0.5f * (pointOf(b[2]) + pointOf(b[3]));
  qptBlastRemoveTriangles(mesh, 8, t, next);
  float p[4][3];
  qptv::store(ma0, p[0]);
  qptv::store(ma1, p[1]);
  qptv::store(mb0, p[2]);
  qptv::store(mb1, p[3]);
  // The two triangles below run along their shared edge vmb0-vma1 in opposite directions, so they
  // face the same way.
  qpfVertex* vma0 = qptMeshAddPoint(mesh, boxPatch, p[0], nullptr, nullptr, nullptr);
  qpfVertex* vma1 = qptMeshAddPoint(mesh, boxPatch, p[1], nullptr, nullptr, nullptr);
  qpfVertex* vmb0 = qptMeshAddPoint(mesh, boxPatch, p[2], nullptr, nullptr, nullptr);
  qpfVertex* vmb1 = qptMeshAddPoint(mesh, boxPatch, p[3], nullptr, nullptr, nullptr);
  (void)qptMeshAddTriangle(mesh, boxPatch, vma0, vmb0, vma1);
  (void)qptMeshAddTriangle(mesh, boxPatch, vmb1, vma1, vmb0);
  return 8;
}

int qptBoxBlastMesh(qptMesh* mesh, qpfPatch* patch, qpfPatch* boxPatch, float maxSide, float ratio,
                    float edgeTolerance, float normalTolerance, int32_t verbose) {
  const float cosE = std::cos(edgeTolerance * 0.017453293f);
  const float cosN = std::cos(normalTolerance * 0.017453293f);
  // This is the sine of the tolerance, written as a cosine: 10 degrees gives about 0.174, against
  // 0.985 for cosN.
  const float sinN = std::cos((90.0f - normalTolerance) * 0.017453293f);
  const int32_t total = mesh->triangleCount;
  int64_t done = 0;
  qptTriangle* t = mesh->firstTriangle;
  // The walk stops at the first triangle of another patch, so the patch's triangles must stand
  // together at the head of the list.
  while (t != nullptr && t->patch == patch) {
    if (verbose != 0) qpgProgress(done, total);
    qptTriangle* next = nullptr;
    // `done` only feeds the progress display and is approximate: a replaced box adds 8 whatever
    // caps went with it.
    done += qptBoxBlastTriangle(mesh, boxPatch, t, maxSide, ratio, cosE, cosN, sinN, &next);
    t = next;
  }
  return 0;
}
