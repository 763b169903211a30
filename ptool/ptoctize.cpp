// Spatial splitting (see ptoctize.h).
#include "ptool/ptoctize.h"

#include <cmath>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "pfile/pfgeom.h"
#include "pfile/pfnodes.h"
#include "pfile/pfobject.h"
#include "pfile/pfvertex.h"
#include "ptool/ptunload.h"
#include "util/edition.h"
#include "util/pgeneral.h"

namespace {

// Passed to qpgFail by qptOctizeMesh when an axis has a cell count it cannot use.
constexpr int32_t kErrDimension = 0x8004;
// The key gives each axis eight bits. With at most 255 cells an index is at most 254, so it never
// spills into the next axis.
constexpr int32_t kMaxCells = 255;

// The standard library has no hash for a pair. The key is multiplied before the exclusive or so
// that small neighbouring keys spread over the whole word instead of changing only the pointer's
// low bits.
struct PairHash {
  size_t operator()(const std::pair<const qpfPatch*, int32_t>& p) const {
    return std::hash<const void*>()(p.first) ^ (std::hash<int32_t>()(p.second) * 0x9e3779b97f4a7c15ULL);
  }
};
using PairSet = std::unordered_set<std::pair<const qpfPatch*, int32_t>, PairHash>;

// Puts `added` into the set-aside list right after `after`.
void keepAfter(qptMesh* mesh, qpfGeometry* after, qpfGeometry* added) {
  // `after` must already be in the list and not be null. The new entry therefore always has a
  // predecessor, and the head of the list never needs changing; only the tail may.
  added->prev = after;
  added->next = after->next;
  if (after->next != nullptr) {
    after->next->prev = added;
  } else {
    mesh->lastKept = added;
  }
  after->next = added;
}

// One geometry per cell from the nodes of `geometry`. `Nodes` knows the
// node kind: first node, next node, its point, moving it, a new geometry.
template <class Nodes>
qpfGeometry* cut(qpfGeometry* geometry, qptMesh* mesh, const float origin[3], const float cellSize[3],
                 const int32_t counts[3], const Nodes& nodes) {
  // Read before any piece is linked in behind `geometry`. Returning it lets the walk in
  // qptOctizeMesh step over the new pieces, which have their keys already.
  qpfGeometry* follower = geometry->next;
  auto* node = nodes.first(geometry);
  if (node == nullptr) return follower;
  // The original geometry stays in use for the cell of its first node, so nodes of that cell are
  // never moved. Nodes in cells A, B, A, C, B leave the original with the first and third, and
  // make one new geometry for B (second and fifth) and one for C (fourth).
  const int32_t firstKey = qptOctizeKey(nodes.point(node), origin, cellSize, counts);
  geometry->scratch = firstKey;
  std::unordered_map<int32_t, qpfGeometry*> made{{firstKey, geometry}};
  qpfGeometry* last = geometry;
  for (node = nodes.next(node); node != nullptr;) {
    // Fetched before the move, because moving the node to another geometry relinks it.
    auto* next = nodes.next(node);
    const int32_t key = qptOctizeKey(nodes.point(node), origin, cellSize, counts);
    if (key != firstKey) {
      auto [it, fresh] = made.try_emplace(key, nullptr);
      if (fresh) {
        qpfGeometry* g = nodes.make(geometry);
        // A piece keeps the source's patch, which qptOctizeUnloadAll pairs with the key to decide
        // where it belongs.
        g->patch = geometry->patch;
        g->scratch = key;
        // Linking behind the last piece, not behind the original, keeps the pieces in the order in
        // which their cells were first met.
        keepAfter(mesh, last, g);
        last = g;
        it->second = g;
      }
      nodes.move(it->second, node);
    }
    node = next;
  }
  return follower;
}

// The node kinds passed to cut() hold no state. Their make() copies the settings that belong to
// the whole list, here the dice counts, since moving nodes does not bring those along.
struct SphereNodes {
  static qpfSphereNode* first(qpfGeometry* g) { return qpfGetFrstSphere(g); }
  static qpfSphereNode* next(qpfSphereNode* n) { return n->next; }
  static const float* point(const qpfSphereNode* n) { return n->centre; }
  static void move(qpfGeometry* g, qpfSphereNode* n) { qpfAddSphere(g, n); }
  static qpfGeometry* make(qpfGeometry* from) {
    qpfGeometry* g = qpfCreateSphere();
    qpfGeometrySphereList(g)->diceU = qpfGeometrySphereList(from)->diceU;
    qpfGeometrySphereList(g)->diceV = qpfGeometrySphereList(from)->diceV;
    return g;
  }
};

struct PointNodes {
  static qpfVertex* first(qpfGeometry* g) { return qpfGetFrstVERTEX(g); }
  static qpfVertex* next(qpfVertex* v) { return qpfVertexNext(v); }
  static const float* point(const qpfVertex* v) { return v->point; }
  static void move(qpfGeometry* g, qpfVertex* v) { qpfAddVERTEX(g, v); }
  static qpfGeometry* make(qpfGeometry* from) {
    qpfGeometry* g = qpfCreatePoint();
    qpfGeometryVertexList(g)->pointSize = qpfGeometryVertexList(from)->pointSize;
    return g;
  }
};

// Font, scale and orientation are held once per text geometry and only the position per node, so
// each piece needs its own copy of the three.
struct TextNodes {
  static qpfTextNode* first(qpfGeometry* g) { return qpfGetFrstText(g); }
  static qpfTextNode* next(qpfTextNode* n) { return n->next; }
  static const float* point(const qpfTextNode* n) { return n->position; }
  static void move(qpfGeometry* g, qpfTextNode* n) { qpfAddText(g, n); }
  static qpfGeometry* make(qpfGeometry* from) {
    qpfGeometry* g = qpfCreateText();
    const qpfText* a = qpfGeometryText(from);
    qpfText* b = qpfGeometryText(g);
    b->font = a->font;
    std::memcpy(b->scale, a->scale, sizeof b->scale);
    std::memcpy(b->orientation, a->orientation, sizeof b->orientation);
    return g;
  }
};

// Needed where a line is cut: both pieces need the vertex at the cut, but one vertex can be linked
// into only one list.
qpfVertex* copyVertex(const qpfVertex* v) {
  qpfVertex* c = qpfCreateVertex();
  std::memcpy(c->point, v->point, sizeof c->point);
  qpfCopyVertexAttributes(c, v);
  return c;
}

int32_t midpointKey(const qpfVertex* a, const qpfVertex* b, const float origin[3], const float cellSize[3],
                    const int32_t counts[3]) {
  // A segment goes whole to the cell of its midpoint; it is not clipped where it crosses a cell
  // boundary.
  const float m[3] = {(a->point[0] + b->point[0]) / 2.0f, (a->point[1] + b->point[1]) / 2.0f,
                      (a->point[2] + b->point[2]) / 2.0f};
  return qptOctizeKey(m, origin, cellSize, counts);
}

// The patch of `patch`'s LOD that takes over what `patch` holds, so that
// `patch` can take the next group.
void moveAside(qpfPatch* patch) {
  // An empty patch can take the next group as it is, so no patch without content is added to the
  // LOD.
  if (patch->firstGeometry == nullptr) return;
  qpfPatch* aside = qpfCreatePatch();
  qpfCopySurface(aside, patch);
  // The new patch joins the same LOD with the same surface. The loop below ends because adding a
  // geometry to `aside` takes it off the front of `patch`.
  qpfAddPatch(patch->lod, aside);
  while (qpfGeometry* g = patch->firstGeometry) qpfAddGeometry(aside, g);
}

void unloadGroupOfPatch(qptMesh* mesh, qpfPatch* patch, int32_t key, uint32_t mode) {
  // The cursor lives across the calls, so each search can go on from the last one. The loop relies
  // on each unload taking the triangle it was given out of the mesh.
  QptGroupCursor cursor{patch, key};
  while (qptTriangle* t = qptGroupFirstFree(mesh, &cursor)) qptMeshUnloadGroup(t, mesh, patch, mode);
}

}  // namespace

int32_t qptOctizeKey(const float point[3], const float origin[3], const float cellSize[3], const int32_t counts[3]) {
  int32_t key = 0;
  for (int k = 0; k < 3; ++k) {
    const float q = (point[k] - origin[k]) / cellSize[k];
    int32_t i = 0;
    // Written as a negation so that a NaN quotient, for which every comparison is false, lands
    // here together with the negative ones.
    if (!(q >= 0.0f)) {
      i = 0;
    } else if (q >= static_cast<float>(counts[k])) {
      // Compared as float before the conversion, because converting a float outside the integer's
      // range is undefined. With 4 cells, a quotient of exactly 4.0 gives index 3.
      i = counts[k] - 1;
    } else {
      i = static_cast<int32_t>(q);
      if (i > counts[k] - 1) i = counts[k] - 1;
    }
    // The first axis ends up highest: indexes 2, 1, 3 give 2 << 16 | 1 << 8 | 3 = 131331.
    key = key << 8 | i;
  }
  return key;
}

int qptOctizeMesh(qptMesh* mesh, int32_t counts[3], float origin[3], float extent[3]) {
  const bool trace = qpgMonitorOn(kMonitorProcess);
  if (trace) qpgMonitor("OCTIZING\n");
  for (int k = 0; k < 3; ++k) {
    // A flat box would give cells of size zero and a division by zero in the key. The axis gets a
    // single cell whatever count was passed, so this comes before the range check.
    if (extent[k] == 0.0f) {
      counts[k] = 1;
      extent[k] = 1.0f;
      continue;
    }
    // note: a count below 1 would make cells of no size and negative indexes.
    if (counts[k] > kMaxCells || counts[k] < 1) {
      // Axes before `k` have already been converted in place when this fails, so the caller's
      // arrays must be filled again before another try.
      return qpgFail(kErrDimension, "Dimension %d passed in to qptOctizeMesh is to large (%d)\n", k,
                     static_cast<int>(counts[k]));
    }
    // Must come before the extent is widened, as both use the original size. Origin 0, extent 100
    // and 4 cells give origin -0.005 and cell size 100.01 / 4 = 25.0025; a point at 100 then has
    // quotient 3.9998 and falls inside cell 3 without clamping.
    origin[k] = origin[k] - extent[k] / 20000.0f;
    extent[k] = extent[k] + extent[k] / 10000.0f;
    extent[k] = extent[k] / static_cast<float>(counts[k]);
  }
  if (trace) qpgMonitor("OCTIZING tris\n");
  for (qptTriangle* t = mesh->firstTriangle; t != nullptr; t = t->next) {
    float c[3];
    for (int k = 0; k < 3; ++k) c[k] = (t->vertex[0]->point[k] + t->vertex[1]->point[k] + t->vertex[2]->point[k]) / 3.0f;
    // By now `extent` holds cell sizes, no longer the size of the box.
    t->key = qptOctizeKey(c, origin, extent, counts);
  }
  if (trace) qpgMonitor("OCTIZING geoms\n");
  // On the Kwl tool line point lists are passed over uncut.
  const bool pointLists = kqt::qEdition().toolLine != kqt::ToolLine::Kwl;
  for (qpfGeometry* g = mesh->firstKept; g != nullptr;) {
    switch (g->kind) {
      case kqpfLine:
        g = qptOctizeLine(g, mesh, origin, extent, counts);
        break;
      case kqpfText:
        g = qptOctizeText(g, mesh, origin, extent, counts);
        break;
      case kqpfSphereList:
        g = qptOctizeSphere(g, mesh, origin, extent, counts);
        break;
      case kqpfPointList:
        g = pointLists ? qptOctizePoint(g, mesh, origin, extent, counts) : g->next;
        break;
      default:
        g = g->next;
        break;
    }
  }
  return 0;
}

qpfGeometry* qptOctizeSphere(qpfGeometry* geometry, qptMesh* mesh, const float origin[3], const float cellSize[3],
                             const int32_t counts[3]) {
  return cut(geometry, mesh, origin, cellSize, counts, SphereNodes{});
}

qpfGeometry* qptOctizePoint(qpfGeometry* geometry, qptMesh* mesh, const float origin[3], const float cellSize[3],
                            const int32_t counts[3]) {
  return cut(geometry, mesh, origin, cellSize, counts, PointNodes{});
}

qpfGeometry* qptOctizeText(qpfGeometry* geometry, qptMesh* mesh, const float origin[3], const float cellSize[3],
                           const int32_t counts[3]) {
  return cut(geometry, mesh, origin, cellSize, counts, TextNodes{});
}

qpfGeometry* qptOctizeLine(qpfGeometry* geometry, qptMesh* mesh, const float origin[3], const float cellSize[3],
                           const int32_t counts[3]) {
  qpfGeometry* follower = geometry->next;
  // The vertices are gathered first because the loop below moves them to other geometries, which
  // would break a walk along the list.
  std::vector<qpfVertex*> vertices;
  for (qpfVertex* v = qpfGetFrstVERTEX(geometry); v != nullptr; v = qpfVertexNext(v)) vertices.push_back(v);
  // note: a line of fewer than two vertices has no first segment: it takes
  // the cell of its vertex (the first cell when it has none).
  if (vertices.size() < 2) {
    // The origin itself has quotient 0 on each axis, so a line without vertices gets key 0.
    const float zero[3] = {origin[0], origin[1], origin[2]};
    geometry->scratch = qptOctizeKey(vertices.empty() ? zero : vertices[0]->point, origin, cellSize, counts);
    return follower;
  }
  int32_t key = midpointKey(vertices[0], vertices[1], origin, cellSize, counts);
  geometry->scratch = key;
  qpfGeometry* line = geometry;
  const uint8_t thickness = qpfGeometryVertexList(geometry)->thickness;
  for (size_t i = 1; i + 1 < vertices.size(); ++i) {
    const int32_t k = midpointKey(vertices[i], vertices[i + 1], origin, cellSize, counts);
    // Only the previous segment's cell is compared, so a line that comes back to an earlier cell
    // starts another geometry there; merging the two runs, as cut() does, would join points that
    // are not connected. Segment keys 7, 7, 9, 7 over v0 to v4 give v0 v1 v2, then v2' v3, then
    // v3' v4, the primed ones being copies.
    if (k != key) {
      qpfGeometry* g = qpfCreateLine();
      qpfGeometryVertexList(g)->thickness = thickness;
      g->patch = geometry->patch;
      g->scratch = k;
      keepAfter(mesh, line, g);
      qpfAddVERTEX(g, copyVertex(vertices[i]));
      line = g;
      key = k;
    }
    // The first run's vertices are already in the original geometry; only later runs take theirs
    // over.
    if (line != geometry) qpfAddVERTEX(line, vertices[i + 1]);
  }
  return follower;
}

int qptMeshNumberSections(qptMesh* mesh) {
  int32_t count = 0;
  std::deque<qptTriangle*> queue;
  for (qptTriangle* start = mesh->firstTriangle; start != nullptr; start = start->next) {
    // -1 marks a triangle not yet numbered. Triangles that arrive with any other key are skipped
    // and do not pass a section on, so the keys must be -1 before the call.
    if (start->key != -1) continue;
    ++count;
    start->key = count;
    queue.push_back(start);
    while (!queue.empty()) {
      qptTriangle* t = queue.front();
      queue.pop_front();
      for (qpfVertex* v : t->vertex) {
        // One shared vertex is enough to join two triangles; they need no common edge.
        for (qptTriList* e = qptVertexTriList(mesh, v); e != nullptr; e = qptTriListNext(e)) {
          if (qptTriListTriangle(e)->key == -1) {
            // Numbered when queued, not when taken out, so no triangle enters the queue twice.
            qptTriListTriangle(e)->key = count;
            queue.push_back(qptTriListTriangle(e));
          }
        }
      }
    }
  }
  mesh->sectionCount = count;
  return 0;
}

QptOctizeGroups qptOctizeGroups(const qptMesh* mesh) {
  QptOctizeGroups groups;
  PairSet seen;
  for (const qptTriangle* t = mesh->firstTriangle; t != nullptr; t = t->next) {
    // The set answers whether a patch is already listed for the key without searching the group's
    // vector for each triangle. Triangles without a patch are recorded as a null entry, which the
    // unload skips.
    if (seen.insert({t->patch, t->key}).second) groups[t->key].patches.push_back(t->patch);
  }
  for (qpfGeometry* g = mesh->firstKept; g != nullptr; g = g->next) groups[g->scratch].kept.push_back(g);
  return groups;
}

int qptOctizeUnloadGroup(qptMesh* mesh, QptOctizeGroups& groups, int32_t key, uint32_t mode, int32_t* triangles) {
  // The number unloaded is the drop in the mesh's own count, so a key with no group reports 0.
  const int32_t before = mesh->triangleCount;
  // Kept open over all the patches of the group, so that the searches below can use the group
  // index instead of walking a patch once per key.
  const QptGroupIndexScope groupIndex(mesh);
  auto it = groups.find(key);
  if (it != groups.end()) {
    for (qpfPatch* p : it->second.patches) {
      if (p != nullptr) unloadGroupOfPatch(mesh, p, key, mode);
    }
    for (qpfGeometry* g : it->second.kept) qptMeshReturnGeometry(mesh, g);
    // The pointers in the group are used up once its content has left the mesh. Erasing it makes a
    // second call with the same key do nothing.
    groups.erase(it);
  }
  if (triangles != nullptr) *triangles = before - mesh->triangleCount;
  return 0;
}

int qptOctizeUnloadKey(qptMesh* mesh, int32_t key, uint32_t mode, int32_t* triangles) {
  // Walks the whole mesh on each call. To unload many keys, build the index once and call
  // qptOctizeUnloadGroup.
  QptOctizeGroups groups = qptOctizeGroups(mesh);
  return qptOctizeUnloadGroup(mesh, groups, key, mode, triangles);
}

int qptOctizeUnloadCell(qptMesh* mesh, const int32_t cell[3], uint32_t mode, int32_t* triangles) {
  // The indexes are packed as given, without clamping, so they must lie within the grid. Cell 1,
  // 0, 2 is key 65538.
  return qptOctizeUnloadKey(mesh, cell[0] << 16 | cell[1] << 8 | cell[2], mode, triangles);
}

int qptOctizeUnloadAll(qptMesh* mesh, uint32_t mode) {
  const QptGroupIndexScope groupIndex(mesh);
  using Pair = std::pair<qpfPatch*, int32_t>;
  // The pairs are listed before anything is unloaded, since unloading takes triangles out of the
  // list being walked.
  std::vector<Pair> order;
  PairSet seen;
  for (const qptTriangle* t = mesh->firstTriangle; t != nullptr; t = t->next) {
    if (t->patch != nullptr && seen.insert({t->patch, t->key}).second) order.emplace_back(t->patch, t->key);
  }
  std::unordered_map<std::pair<const qpfPatch*, int32_t>, std::vector<qpfGeometry*>, PairHash> kept;
  for (qpfGeometry* g = mesh->firstKept; g != nullptr; g = g->next) {
    auto& list = kept[{g->patch, g->scratch}];
    // `seen` is shared with the triangle walk, so a pair that has both triangles and set-aside
    // geometries gets one entry, at its triangles' place. The test for an empty list saves the
    // lookup for all but the pair's first geometry.
    if (list.empty() && seen.insert({g->patch, g->scratch}).second) order.emplace_back(g->patch, g->scratch);
    list.push_back(g);
  }
  for (const auto& [patch, key] : order) {
    if (patch == nullptr) continue;
    // Clears the patch of what it held before or got from the previous pair, so each pair ends up
    // alone. With keys 3 and 5 in an empty patch, key 3 is unloaded into it, moved to a new patch,
    // and key 5 stays in the original.
    moveAside(patch);
    unloadGroupOfPatch(mesh, patch, key, mode);
    auto it = kept.find({patch, key});
    if (it != kept.end()) {
      // Runs over the collected vector, not the mesh's list, which changes as geometries are given
      // back.
      for (qpfGeometry* g : it->second) qptMeshReturnGeometry(mesh, g);
    }
  }
  // Anything without a patch cannot be placed: it leaves the mesh as the
  // whole-mesh unload leaves it.
  return qptMeshUnloadMesh(mesh, mode);
}
