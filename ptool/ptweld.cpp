// Welding: joining vertices, the local and the global search.
#include "ptool/ptweld.h"

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <unordered_map>
#include <vector>

#include "pfile/pfmodel.h"
#include "ptool/ptmesh.h"
#include "ptool/ptmindex.h"
#include "ptool/ptmload.h"
#include "ptool/ptunload.h"
#include "ptool/ptver.h"
#include "util/pgeneral.h"

namespace {

float dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The unit direction from `from` to `to` (not a number when they meet).
void direction(const float from[3], const float to[3], float out[3]) {
  for (int k = 0; k < 3; ++k) out[k] = to[k] - from[k];
  const float length = std::sqrt(dot(out, out));
  for (int k = 0; k < 3; ++k) out[k] /= length;
}

float distance(const float a[3], const float b[3]) {
  const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return std::sqrt(dot(d, d));
}

float squaredDistance(const float a[3], const float b[3]) {
  const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return dot(d, d);
}

bool holds(const qptTriangle* t, const qpfVertex* v) {
  return t->vertex[0] == v || t->vertex[1] == v || t->vertex[2] == v;
}

int slotOf(const qptTriangle* t, const qpfVertex* v) {
  for (int k = 0; k < 3; ++k)
    if (t->vertex[k] == v) return k;
  return -1;
}

// True when some triangle of `v` holds `p`.
bool sharesTriangle(qptMesh* mesh, qpfVertex* v, const qpfVertex* p) {
  for (const qptTriList* e = qptVertexTriList(mesh, v); e != nullptr; e = qptTriListNext(e))
    if (holds(qptTriListTriangle(e), p)) return true;
  return false;
}

// Every triangle of the vertex keeps its facing with the points as they are.
bool facingsKept(qptMesh* mesh, qpfVertex* v) {
  for (const qptTriList* e = qptVertexTriList(mesh, v); e != nullptr; e = qptTriListNext(e)) {
    const qptTriangle* t = qptTriListTriangle(e);
    float n[3];
    if (qptVertexTriangleNormal(t->vertex[0], t->vertex[1], t->vertex[2], n) == 0) return false;
    if (dot(n, qptTriangleFaceNormal(t)) < kQptJoinNormalTest) return false;
  }
  return true;
}

// facingsKept as it would be with a and b moved to `mid`, read without
// moving them.
bool facingsKeptAt(qptMesh* mesh, qpfVertex* v, const qpfVertex* a, const qpfVertex* b, const float mid[3]) {
  for (const qptTriList* e = qptVertexTriList(mesh, v); e != nullptr; e = qptTriListNext(e)) {
    const qptTriangle* t = qptTriListTriangle(e);
    const float* p[3];
    for (int k = 0; k < 3; ++k) p[k] = t->vertex[k] == a || t->vertex[k] == b ? mid : t->vertex[k]->point;
    float n[3];
    if (qptTriangleNormal(p[0], p[1], p[2], n) == 0) return false;
    if (dot(n, qptTriangleFaceNormal(t)) < kQptJoinNormalTest) return false;
  }
  return true;
}

// What moving v away and back leaves in its bucket chain: v first among
// the vertices equal to it (a move files a vertex before the first entry
// that compares at or below it). Only a vertex behind an equal one moves.
void refileInPlace(qptMesh* mesh, qpfVertex* v) {
  if (qpfVertexPrev(v) == nullptr || qptMeshCmpVertex(qpfVertexPrev(v), v) != 0) return;
  float here[3];
  std::memcpy(here, v->point, sizeof here);
  qptMeshMoveVertex(mesh, v, here);
}

float cosineOf(float angle) { return static_cast<float>(std::cos(static_cast<double>(angle * 0.017453293f))); }

void bestCandidate(qptMesh* mesh, qptTriangle* t, int j, float tolerance, float cosine, qpfVertex** best) {
  qpfVertex* r = t->vertex[j];
  qpfVertex* w = t->vertex[(j + 1) % 3];
  float bestDistance = 0;
  float toW[3];
  direction(r->point, w->point, toW);
  for (const qptTriList* e = qptVertexTriList(mesh, r); e != nullptr; e = qptTriListNext(e)) {
    const qptTriangle* u = qptTriListTriangle(e);
    if (u == t) continue;
    const int s = slotOf(u, r);
    // The vertex before r, then the one after it, with the edge between.
    const int candidates[2][2] = {{(s + 2) % 3, (s + 2) % 3}, {(s + 1) % 3, s}};
    for (const auto& [slot, edge] : candidates) {
      qpfVertex* p = u->vertex[slot];
      if (p == w || qptTriHasConnection(u, edge) != 0 || sharesTriangle(mesh, w, p)) continue;
      float toP[3];
      direction(r->point, p->point, toP);
      const float d = distance(p->point, w->point);
      if (!(dot(toW, toP) > cosine) || !(d <= tolerance)) continue;
      if (*best == nullptr || d < bestDistance) {
        *best = p;
        bestDistance = d;
      }
    }
  }
}

// True when a stands before b in bucket and chain order.
bool walksFirst(qptMesh* mesh, qpfVertex* a, qpfVertex* b) {
  const uint32_t ba = qptMeshHashBucket(mesh, a->point), bb = qptMeshHashBucket(mesh, b->point);
  if (ba != bb) return ba < bb;
  for (const qpfVertex* v = a; v != nullptr; v = qpfVertexNext(v))
    if (v == b) return true;
  return false;
}

// The vertex with triangles nearest to v over the whole mesh (first of equal
// ones in bucket order), by the walk of every chain.
qpfVertex* nearestByWalk(qptMesh* mesh, const qpfVertex* v, float* squared) {
  qpfVertex* nearest = nullptr;
  for (std::int32_t b = 0; b < mesh->hashSize; ++b) {
    for (qpfVertex* r = qptMeshBucketHead(mesh, b); r != nullptr; r = qpfVertexNext(r)) {
      if (r == v || qptVertexTriList(mesh, r) == nullptr) continue;
      const float d = squaredDistance(v->point, r->point);
      if (nearest == nullptr || d < *squared) {
        nearest = r;
        *squared = d;
      }
    }
  }
  return nearest;
}

// The cell of a grid of cells `width` wide that holds a point; false when
// the point has none (not finite, or too far out).
struct Key {
  std::int64_t x, y, z;
  bool operator==(const Key&) const = default;
};
bool cellOf(const float p[3], double width, Key* key) {
  double c[3];
  for (int k = 0; k < 3; ++k) {
    c[k] = std::floor(static_cast<double>(p[k]) / width);
    if (!(std::fabs(c[k]) < 1e15)) return false;
  }
  *key = Key{static_cast<std::int64_t>(c[0]), static_cast<std::int64_t>(c[1]), static_cast<std::int64_t>(c[2])};
  return true;
}

// The cells to read for the points within `reach` of p on each axis, in
// cells `width` wide (twice the reach): on each axis the one or two cells
// the span around p's coordinate touches. Far from the origin, where the
// double sums could round by more than the margin, the three cells around
// p's own (centre) are read.
void cellSpan(const float p[3], const Key& centre, double reach, double width, std::int64_t lo[3],
              std::int64_t hi[3]) {
  const std::int64_t at[3] = {centre.x, centre.y, centre.z};
  for (int k = 0; k < 3; ++k) {
    const double c = static_cast<double>(p[k]);
    if (std::fabs(c) <= reach * 1e10) {
      lo[k] = static_cast<std::int64_t>(std::floor((c - reach) / width));
      hi[k] = static_cast<std::int64_t>(std::floor((c + reach) / width));
    } else {
      lo[k] = at[k] - 1;
      hi[k] = at[k] + 1;
    }
  }
}

// Closes the gap a removal leaves at slot i of a linear-probing table of
// mask + 1 slots: a later slot of the run moves back into the gap unless its
// home lies cyclically after the gap and up to it. Gives the slot left free.
template <class Slot, class Used, class Home>
size_t closeGap(std::vector<Slot>& slots, size_t mask, size_t i, Used used, Home home) {
  for (size_t j = (i + 1) & mask; used(slots[j]); j = (j + 1) & mask) {
    const size_t h = home(slots[j]);
    if (i < j ? (h > i && h <= j) : (h > i || h <= j)) continue;
    slots[i] = slots[j];
    i = j;
  }
  return i;
}

// Lists by cell in one flat table (open addressing, linear probing, a
// removal closing its gap by moving later slots back), the lists and their
// cells kept apart and reused: a cell's list keeps its order as a map's
// would. A slot holds only the hash and the list (8 bytes), and cells one
// apart on z hash to neighbouring slots, so the cells read around a point
// share cache lines.
template <class T>
class CellTable {
 public:
  // The list of cell k, or none.
  std::vector<T>* find(const Key& k) {
    const size_t at = slotOf(k, hashOf(k));
    return at == kNone ? nullptr : &lists_[slots_[at].list];
  }
  // Asks the processor for the slot where a search for cell k starts.
  void prefetch(const Key& k) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[hashOf(k) & mask_]);
  }
  // The list of cell k, made empty when absent.
  std::vector<T>& operator[](const Key& k) {
    if (2 * (used_ + 1) > slots_.size()) grow();
    const std::uint32_t h = hashOf(k);
    size_t i = h & mask_;
    for (; slots_[i].list != kFree; i = (i + 1) & mask_)
      if (slots_[i].hash == h && keys_[slots_[i].list] == k) return lists_[slots_[i].list];
    std::uint32_t list = 0;
    if (spare_.empty()) {
      list = static_cast<std::uint32_t>(lists_.size());
      lists_.emplace_back();
      keys_.push_back(k);
    } else {
      list = spare_.back();
      spare_.pop_back();
      keys_[list] = k;
    }
    slots_[i] = Slot{h, list};
    ++used_;
    return lists_[list];
  }
  // Forgets cell k, whose list is empty.
  void erase(const Key& k) {
    size_t i = slotOf(k, hashOf(k));
    if (i == kNone) return;
    spare_.push_back(slots_[i].list);
    i = closeGap(
        slots_, mask_, i, [](const Slot& s) { return s.list != kFree; },
        [this](const Slot& s) { return s.hash & mask_; });
    slots_[i].list = kFree;
    --used_;
  }

 private:
  static constexpr std::uint32_t kFree = 0xffffffffu;
  static constexpr size_t kNone = ~size_t{0};
  struct Slot {
    std::uint32_t hash;
    std::uint32_t list;
  };
  static std::uint32_t hashOf(const Key& k) {
    std::uint64_t h = (static_cast<std::uint64_t>(k.x) * 0x9e3779b97f4a7c15ull) ^
                      (static_cast<std::uint64_t>(k.y) * 0xc2b2ae3d27d4eb4full);
    h ^= h >> 29;
    h *= 0xbf58476d1ce4e5b9ull;
    return static_cast<std::uint32_t>(h >> 32) + static_cast<std::uint32_t>(static_cast<std::uint64_t>(k.z));
  }
  size_t slotOf(const Key& k, std::uint32_t h) const {
    if (slots_.empty()) return kNone;
    for (size_t i = h & mask_; slots_[i].list != kFree; i = (i + 1) & mask_)
      if (slots_[i].hash == h && keys_[slots_[i].list] == k) return i;
    return kNone;
  }
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 16 : 2 * old.size(), Slot{0, kFree});
    mask_ = slots_.size() - 1;
    for (const Slot& s : old) {
      if (s.list == kFree) continue;
      size_t i = s.hash & mask_;
      while (slots_[i].list != kFree) i = (i + 1) & mask_;
      slots_[i] = s;
    }
  }
  std::vector<Slot> slots_;
  size_t mask_ = 0;
  size_t used_ = 0;
  std::vector<std::vector<T>> lists_;
  std::vector<Key> keys_;  // the cell of each list
  std::vector<std::uint32_t> spare_;  // lists of forgotten cells, empty
};

// Asks for the slots of the cells from lo to hi. note: the slots of cells
// apart on x or y lie anywhere in the table (those apart on z are
// neighbours): they are all asked for before the first is read.
template <class T>
void prefetchSpan(const CellTable<T>& cells, const std::int64_t lo[3], const std::int64_t hi[3]) {
  for (std::int64_t x = lo[0]; x <= hi[0]; ++x)
    for (std::int64_t y = lo[1]; y <= hi[1]; ++y) cells.prefetch(Key{x, y, lo[2]});
}

// The cell each vertex was filed in, in one flat table as CellTable's.
class CellOfVertex {
 public:
  // The cell of v, or none.
  const Key* find(const qpfVertex* v) const {
    const size_t at = slotOf(v);
    return at == kNone ? nullptr : &slots_[at].key;
  }
  void set(const qpfVertex* v, const Key& k) {
    if (2 * (used_ + 1) > slots_.size()) grow();
    size_t i = homeOf(v);
    for (; slots_[i].vertex != nullptr; i = (i + 1) & mask_)
      if (slots_[i].vertex == v) break;
    if (slots_[i].vertex == nullptr) ++used_;
    slots_[i] = Slot{v, k};
  }
  void erase(const qpfVertex* v) {
    size_t i = slotOf(v);
    if (i == kNone) return;
    i = closeGap(
        slots_, mask_, i, [](const Slot& s) { return s.vertex != nullptr; },
        [this](const Slot& s) { return homeOf(s.vertex); });
    slots_[i].vertex = nullptr;
    --used_;
  }

 private:
  static constexpr size_t kNone = ~size_t{0};
  struct Slot {
    const qpfVertex* vertex;  // none: a free slot
    Key key;
  };
  size_t homeOf(const qpfVertex* v) const {
    const auto h = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(v)) * 0x9e3779b97f4a7c15ull;
    return static_cast<size_t>(h >> 32) & mask_;
  }
  size_t slotOf(const qpfVertex* v) const {
    if (slots_.empty()) return kNone;
    for (size_t i = homeOf(v); slots_[i].vertex != nullptr; i = (i + 1) & mask_)
      if (slots_[i].vertex == v) return i;
    return kNone;
  }
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 16 : 2 * old.size(), Slot{nullptr, Key{}});
    mask_ = slots_.size() - 1;
    for (const Slot& s : old) {
      if (s.vertex == nullptr) continue;
      size_t i = homeOf(s.vertex);
      while (slots_[i].vertex != nullptr) i = (i + 1) & mask_;
      slots_[i] = s;
    }
  }
  std::vector<Slot> slots_;
  size_t mask_ = 0;
  size_t used_ = 0;
};

// A grid of cells twice as wide as the distance tolerance (with a margin)
// over the vertices with triangles: every vertex within the tolerance of a
// point lies in the (at most) 8 cells its reach spans, so the nearest one,
// when within the tolerance, is found there; ties go by bucket and chain
// order as in the walk, whatever order the cells are read in.
class WeldGrid {
 public:
  WeldGrid(qptMesh* mesh, float tolerance)
      : mesh_(mesh), reach_(static_cast<double>(tolerance) * (1 + 1e-5)), cell_(2 * reach_) {
    usable_ = cell_ > 0 && std::isfinite(cell_);
    for (std::int32_t b = 0; b < mesh->hashSize && usable_; ++b)
      for (qpfVertex* v = qptMeshBucketHead(mesh, b); v != nullptr && usable_; v = qpfVertexNext(v))
        if (qptVertexTriList(mesh, v) != nullptr) insert(v);
  }
  bool usable() const { return usable_; }
  void remove(qpfVertex* v) {
    const Key* at = where_.find(v);
    if (at == nullptr) return;
    std::vector<qpfVertex*>& list = cells_[*at];
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i] == v) {
        list[i] = list.back();
        list.pop_back();
        break;
      }
    where_.erase(v);
  }
  void insert(qpfVertex* v) {
    Key key{};
    if (!keyOf(v->point, &key)) {
      usable_ = false;
      return;
    }
    cells_[key].push_back(v);
    where_.set(v, key);
  }
  // The nearest vertex with triangles within the tolerance, or none.
  qpfVertex* nearest(const qpfVertex* v, float squaredTolerance, float* squared) {
    Key centre{};
    if (!keyOf(v->point, &centre)) return nullptr;
    qpfVertex* best = nullptr;
    // note: a vertex within the tolerance (its squared distance, rounded,
    // at most the rounded square) lies on each axis within reach_ of v (the
    // margin covers the rounding), so in the cells cellSpan gives.
    std::int64_t lo[3], hi[3];
    cellSpan(v->point, centre, reach_, cell_, lo, hi);
    prefetchSpan(cells_, lo, hi);
    for (std::int64_t x = lo[0]; x <= hi[0]; ++x)
      for (std::int64_t y = lo[1]; y <= hi[1]; ++y)
        for (std::int64_t z = lo[2]; z <= hi[2]; ++z) {
          const std::vector<qpfVertex*>* found = cells_.find(Key{x, y, z});
          if (found == nullptr) continue;
          for (qpfVertex* r : *found) {
            if (r == v || qptVertexTriList(mesh_, r) == nullptr) continue;
            const float d = squaredDistance(v->point, r->point);
            if (d > squaredTolerance) continue;
            if (best == nullptr || d < *squared || (d == *squared && walksFirst(mesh_, r, best))) {
              best = r;
              *squared = d;
            }
          }
        }
    return best;
  }

 private:
  bool keyOf(const float p[3], Key* key) const { return cellOf(p, cell_, key); }
  qptMesh* mesh_;
  double reach_;  // the tolerance with a margin for rounding
  double cell_;   // the cells' width: twice the reach
  bool usable_ = true;
  CellTable<qpfVertex*> cells_;
  CellOfVertex where_;
};

// One attempt of the global search from v; true when a join was made.
bool joinOnce(qptMesh* mesh, qpfVertex* v, float squaredTolerance, float cosine, qpfVertex** next,
              std::int32_t* joined, WeldGrid* grid) {
  if (qptVertexTriList(mesh, v) == nullptr) return false;
  float squared = 0;
  qpfVertex* r = grid != nullptr && grid->usable() ? grid->nearest(v, squaredTolerance, &squared) : nearestByWalk(mesh, v, &squared);
  if (r == nullptr || squared > squaredTolerance) return false;
  if (sharesTriangle(mesh, v, r)) return false;
  for (const qptTriList* e = qptVertexTriList(mesh, v); e != nullptr; e = qptTriListNext(e)) {
    for (const qpfVertex* q : qptTriListTriangle(e)->vertex) {
      if (q == v) continue;
      float d1[3], qr[3];
      direction(q->point, v->point, d1);
      direction(q->point, r->point, qr);
      for (const qptTriList* f = qptVertexTriList(mesh, r); f != nullptr; f = qptTriListNext(f)) {
        for (const qpfVertex* t : qptTriListTriangle(f)->vertex) {
          if (t == r) continue;
          float d2[3];
          direction(t->point, r->point, d2);
          if (!(dot(d1, d2) >= cosine) || !(dot(d1, qr) >= cosine)) continue;
          while (*next != nullptr && (*next == v || *next == r)) *next = qpfVertexNext(*next);
          if (qptJoinVertices(mesh, v, r, joined) != 1) return false;
          if (grid != nullptr) {
            grid->remove(v);
            grid->remove(r);
            grid->insert(v);
          }
          return true;
        }
      }
    }
  }
  return false;
}

template <class Join>
int joinPatch(qpfPatch* patch, std::int32_t hashSize, std::uint32_t unloadMode, std::int32_t* joinedTotal,
              std::int32_t verbose, const char* head, const char* tail, Join join) {
  if (patch == nullptr) return qpgNullPointer("qptJoinPatch");
  qptMesh* mesh = qptCreateMesh(hashSize, 1);
  qpfSetSurfaceVertex(patch, kqpfVertexNormal, 0);
  if (qptMeshLoadPatch(mesh, patch) != 0) {
    qptFreeMesh(mesh);
    return -1;
  }
  if (verbose != 0)
    qpgPrint(head, static_cast<int>(mesh->triangleCount + mesh->droppedCount), static_cast<int>(mesh->droppedCount),
             static_cast<int>(mesh->vertexCount));
  std::int32_t joined = 0;
  (void)join(mesh, &joined);
  const int unloaded = qptMeshUnloadPatch(patch, mesh, unloadMode);
  qptFreeMesh(mesh);
  if (unloaded != 0) return -1;
  if (verbose != 0) qpgPrint(tail, static_cast<int>(joined));
  *joinedTotal += joined;
  return 0;
}

}  // namespace

int qptTriHasConnection(const qptTriangle* triangle, std::int32_t edge) {
  for (const qptConnection* c = qptFirstConnection(triangle); c != nullptr; c = qptConnectionNext(c))
    if (qptConnectionEdge(c) == edge) return 1;
  return 0;
}

int qptJoinVertices(qptMesh* mesh, qpfVertex* a, qpfVertex* b, std::int32_t* joined) {
  // note: a record standing for another vertex format would lose its
  // attributes (a zero normal, no texture): such pairs stay apart.
  if (qptVertexFlags(a) != qptVertexFlags(b)) return 0;
  float oldA[3], oldB[3], mid[3];
  std::memcpy(oldA, a->point, sizeof oldA);
  std::memcpy(oldB, b->point, sizeof oldB);
  for (int k = 0; k < 3; ++k) mid[k] = oldA[k] + (oldB[k] - oldA[k]) * 0.5f;
  if (qptPlainJoinMoves) {
    qptMeshMoveVertex(mesh, a, mid);
    qptMeshMoveVertex(mesh, b, mid);
    if (!facingsKept(mesh, a) || !facingsKept(mesh, b)) {
      qptMeshMoveVertex(mesh, a, oldA);
      qptMeshMoveVertex(mesh, b, oldB);
      return 0;
    }
  } else {
    // note: the facings are read with both points at the midpoint before
    // anything moves (the same normals from the same points), so a refused
    // join moves nothing. Moving a and b there and back would leave every
    // other vertex where it was and a, then b, first among the vertices
    // equal to it: b's old place, a's and the midpoint's hold no lasting
    // trace. refileInPlace leaves the chains the same way.
    if (!facingsKeptAt(mesh, a, a, b, mid) || !facingsKeptAt(mesh, b, a, b, mid)) {
      refileInPlace(mesh, a);
      refileInPlace(mesh, b);
      return 0;
    }
    qptMeshMoveVertexPair(mesh, a, b, mid);
  }
  const qptTriList* e = qptVertexTriList(mesh, b);
  while (e != nullptr) {
    const qptTriList* following = qptTriListNext(e);
    qptTriangle* t = qptTriListTriangle(e);
    qptMeshDetachTriangle(mesh, t);
    for (qptVertexRef& slot : t->vertex)
      if (slot == b) slot = a;
    qptMeshConnectTriangle(mesh, t);
    e = following;
  }
  ++*joined;
  return 1;
}

bool qptPlainLocalPasses = false;
bool qptPlainJoinMoves = false;

namespace {

// The candidates of the local search around the vertices of many triangles.
// note: around r, each triangle U other than T offers the vertex before r
// and the one after it; a candidate is taken only within the distance
// tolerance of w, so with every candidate filed in a grid cell by its
// point, those that can be taken lie in the cells within the tolerance of
// w (8 in all, the cells being twice as wide as the tolerance). Each
// candidate is ranked as the walk of r's triangle list meets it (list
// place, then before ahead of after): the best is the nearest, the first
// in that order of equal ones, as the walk finds.
// r's list changes only by a join: the joined vertex's triangles, taken
// in its list order, are entered again at the head of their vertices'
// lists, and the points of the two vertices move; both touch only the
// triangles of the kept vertex, whose entries are filed again.
class CandidateIndex {
 public:
  explicit CandidateIndex(qptMesh* mesh, float tolerance)
      : mesh_(mesh), reach_(static_cast<double>(tolerance) * (1 + 1e-5)), cell_(2 * reach_) {}

  // The best candidate for edge j of t (r = slot j, w = slot j + 1), or
  // none; false when r has few triangles or w's cell cannot be formed (the
  // walk answers).
  bool best(qptTriangle* t, int j, float tolerance, float cosine, qpfVertex** best) {
    if (!(cell_ > 0) || !std::isfinite(cell_)) return false;
    qpfVertex* r = t->vertex[j];
    qpfVertex* w = t->vertex[(j + 1) % 3];
    Key centre{};
    if (!keyOf(w->point, &centre)) return false;
    Around* around = aroundOf(r);
    if (around == nullptr) return false;
    float toW[3];
    direction(r->point, w->point, toW);
    float bestDistance = 0;
    std::int64_t bestRank = 0;
    // note: a candidate taken lies within the tolerance of w, so on each
    // axis within reach_ of it (the margin covers the rounding of the
    // distance): in the cells cellSpan gives.
    std::int64_t lo[3], hi[3];
    cellSpan(w->point, centre, reach_, cell_, lo, hi);
    prefetchSpan(around->cells, lo, hi);
    for (std::int64_t x = lo[0]; x <= hi[0]; ++x)
      for (std::int64_t y = lo[1]; y <= hi[1]; ++y)
        for (std::int64_t z = lo[2]; z <= hi[2]; ++z) {
          const std::vector<Filed>* found = around->cells.find(Key{x, y, z});
          if (found == nullptr) continue;
          for (const Filed& f : *found) {
            // The filed copy of the point is the point (a join files again
            // every candidate whose point it moves), so most candidates are
            // turned away without reading their triangles.
            const float d = distance(f.point, w->point);
            if (!(d <= tolerance) || f.u == t) continue;
            const int s = slotOf(f.u, r);
            const int slot = f.after != 0 ? (s + 1) % 3 : (s + 2) % 3;
            const int edge = f.after != 0 ? s : (s + 2) % 3;
            qpfVertex* p = f.u->vertex[slot];
            if (p == w || qptTriHasConnection(f.u, edge) != 0) continue;
            float toP[3];
            direction(r->point, p->point, toP);
            if (!(dot(toW, toP) > cosine)) continue;
            const std::int64_t rank = 2 * around->entries.at(f.u).rank + f.after;
            if (*best != nullptr && !(d < bestDistance || (d == bestDistance && rank < bestRank))) continue;
            if (sharesTriangle(mesh_, w, p)) continue;
            *best = p;
            bestDistance = d;
            bestRank = rank;
          }
        }
    return true;
  }

  // Files again the triangles a join of b into a touched; `moved` holds b's
  // triangles in b's list order before the join.
  void joined(qpfVertex* a, qpfVertex* b, const std::vector<qptTriangle*>& moved) {
    (void)around_.erase(b);
    if (around_.empty()) return;
    for (qptTriangle* u : moved) {
      for (qpfVertex* r : u->vertex) {
        const auto it = around_.find(r);
        if (it == around_.end()) continue;
        unfile(&it->second, u, r);
        it->second.entries[u].rank = --it->second.head;
      }
    }
    for (const qptTriList* e = qptVertexTriList(mesh_, a); e != nullptr; e = qptTriListNext(e)) {
      qptTriangle* u = qptTriListTriangle(e);
      for (qpfVertex* r : u->vertex) {
        const auto it = around_.find(r);
        if (it == around_.end()) continue;
        unfile(&it->second, u, r);
        if (it->second.entries.count(u) == 0) it->second.entries[u].rank = --it->second.head;
        file(&it->second, u, r);
      }
    }
  }

 private:
  struct Entry {
    std::int64_t rank = 0;  // place in r's list: smaller is nearer the head
    Key cells[2]{};         // where the candidates before and after r are filed
    bool filed[2]{};
  };
  struct Filed {
    qptTriangle* u;
    float point[3];  // the candidate's point when filed
    int after;       // 0 the vertex before r, 1 the one after
  };
  struct Around {
    std::unordered_map<qptTriangle*, Entry> entries;
    CellTable<Filed> cells;
    std::int64_t head = 0;  // the rank of the list's head
  };
  static constexpr int kIndexedFrom = 32;  // triangles of a vertex

  bool keyOf(const float p[3], Key* key) const { return cellOf(p, cell_, key); }

  Around* aroundOf(qpfVertex* r) {
    const auto it = around_.find(r);
    if (it != around_.end()) return &it->second;
    int count = 0;
    for (const qptTriList* e = qptVertexTriList(mesh_, r); e != nullptr && count < kIndexedFrom;
         e = qptTriListNext(e))
      ++count;
    if (count < kIndexedFrom) return nullptr;
    Around& around = around_[r];
    std::int64_t rank = 0;
    for (const qptTriList* e = qptVertexTriList(mesh_, r); e != nullptr; e = qptTriListNext(e)) {
      around.entries[qptTriListTriangle(e)].rank = rank++;
      file(&around, qptTriListTriangle(e), r);
    }
    return &around;
  }

  // Files u's two candidates by their points (a point without a cell is
  // never within the tolerance).
  void file(Around* around, qptTriangle* u, const qpfVertex* r) {
    Entry& entry = around->entries[u];
    const int s = slotOf(u, r);
    const qpfVertex* p[2] = {u->vertex[(s + 2) % 3], u->vertex[(s + 1) % 3]};
    // note: both cells' slots are asked for before the first is read.
    for (int after = 0; after < 2; ++after) {
      entry.filed[after] = keyOf(p[after]->point, &entry.cells[after]);
      if (entry.filed[after]) around->cells.prefetch(entry.cells[after]);
    }
    for (int after = 0; after < 2; ++after) {
      const float* q = p[after]->point;
      if (entry.filed[after]) around->cells[entry.cells[after]].push_back({u, {q[0], q[1], q[2]}, after});
    }
  }
  void unfile(Around* around, qptTriangle* u, const qpfVertex* r) {
    (void)r;
    const auto it = around->entries.find(u);
    if (it == around->entries.end()) return;
    for (int after = 0; after < 2; ++after) {
      if (!it->second.filed[after]) continue;
      it->second.filed[after] = false;
      std::vector<Filed>& list = *around->cells.find(it->second.cells[after]);
      for (size_t i = 0; i < list.size(); ++i)
        if (list[i].u == u && list[i].after == after) {
          list[i] = list.back();
          list.pop_back();
          break;
        }
      if (list.empty()) around->cells.erase(it->second.cells[after]);
    }
  }

  qptMesh* mesh_;
  double reach_;  // the tolerance with a margin for rounding
  double cell_;
  std::unordered_map<const qpfVertex*, Around> around_;
};

// Tries the three edges of one triangle; true when a join was made, and then
// `kept` is the vertex that stayed.
bool localTriangle(qptMesh* mesh, qptTriangle* t, float tolerance, float cosine, std::int32_t* joined,
                   std::vector<qpfVertex*>* kept, CandidateIndex* index) {
  bool any = false;
  std::vector<qptTriangle*> moved;
  for (int j = 0; j < 3; ++j) {
    const qptTriList* list = qptVertexTriList(mesh, t->vertex[j]);
    const bool alone = list != nullptr && qptTriListNext(list) == nullptr;
    if (alone || qptTriHasConnection(t, j) != 0) continue;
    qpfVertex* best = nullptr;
    if (index == nullptr || !index->best(t, j, tolerance, cosine, &best)) bestCandidate(mesh, t, j, tolerance, cosine, &best);
    if (best == nullptr) continue;
    moved.clear();
    if (index != nullptr)
      for (const qptTriList* e = qptVertexTriList(mesh, best); e != nullptr; e = qptTriListNext(e))
        moved.push_back(qptTriListTriangle(e));
    qpfVertex* w = t->vertex[(j + 1) % 3];
    if (qptJoinVertices(mesh, w, best, joined) == 1) {
      if (index != nullptr) index->joined(w, best, moved);
      kept->push_back(w);
      any = true;
    }
  }
  return any;
}

}  // namespace

constexpr int kHubFrom = 32;  // triangles of a vertex whose triangles are touched together

int qptJoinMeshLocal(qptMesh* mesh, float tolerance, float angle, std::int32_t* joined, std::int32_t verbose) {
  const float cosine = cosineOf(angle);
  CandidateIndex index(mesh, tolerance);
  // Later passes visit, in list order, only the triangles whose outcome a
  // join may have changed since their last visit: those on a vertex of a
  // triangle of the kept vertex. The others would find what they found
  // before, which was no join. Positions are list positions (the list keeps
  // its order while welding).
  std::vector<qptTriangle*> order;
  for (qptTriangle* t = mesh->firstTriangle; t != nullptr; t = t->next) {
    qptSetTriangleScratch(t, static_cast<std::int32_t>(order.size()));
    order.push_back(t);
  }
  std::vector<char> queued(order.size(), 1);
  std::vector<std::int32_t> current(order.size()), following;
  for (size_t i = 0; i < order.size(); ++i) current[i] = static_cast<std::int32_t>(order.size() - 1 - i);
  std::vector<qpfVertex*> kept;
  // note: the triangles of a vertex of many triangles are touched together
  // (walking its list at every join beside it would cost a walk as long as
  // the list): the vertex is filed once with the positions of its
  // triangles, and a touch at position `at` asks for a visit of each of
  // them after `at` in this pass (one at a time, the next one found when
  // the last one is visited) and of those up to the last touch in the
  // next pass. A vertex gains triangles only as the kept one of a join; a
  // joined one keeps positions it lost, whose extra visits find what they
  // found before. Within a pass positions are visited in increasing order,
  // so one asked for twice is visited once.
  struct Hub {
    std::set<std::int32_t> positions;
    std::int32_t touchedAt = -1;  // the last touch in this pass
    std::int32_t pending = -1;    // the position asked for next in this pass
  };
  std::vector<Hub> hubs;
  std::unordered_map<const qpfVertex*, size_t> hubOf;
  using HubVisit = std::pair<std::int32_t, size_t>;  // position, hub
  std::vector<HubVisit> hubLater;                    // a min-heap
  const auto hubFor = [&](qpfVertex* v) -> Hub* {
    const auto found = hubOf.find(v);
    if (found != hubOf.end()) return &hubs[found->second];
    int count = 0;
    for (const qptTriList* e = qptVertexTriList(mesh, v); e != nullptr && count < kHubFrom;
         e = qptTriListNext(e))
      ++count;
    if (count < kHubFrom) return nullptr;
    hubOf.emplace(v, hubs.size());
    Hub& hub = hubs.emplace_back();
    for (const qptTriList* e = qptVertexTriList(mesh, v); e != nullptr; e = qptTriListNext(e))
      hub.positions.insert(qptTriangleScratch(qptTriListTriangle(e)));
    return &hub;
  };
  const auto askNext = [&](Hub* hub, std::int32_t after) {
    const auto it = hub->positions.upper_bound(after);
    if (it == hub->positions.end() || (hub->pending >= 0 && hub->pending <= *it)) return;
    hub->pending = *it;
    hubLater.emplace_back(*it, static_cast<size_t>(hub - hubs.data()));
    std::push_heap(hubLater.begin(), hubLater.end(), std::greater<>());
  };
  for (int pass = 1;; ++pass) {
    if (verbose != 0) qpgPrint("\b\b\b\b\b\b\b\b\b%2d -     ", pass);
    const std::int32_t before = *joined;
    // `current` is a stack with the smallest position on top.
    std::int32_t at = -1;
    std::vector<std::int32_t> later;  // touched ahead of the walk in this pass (a min-heap)
    for (;;) {
      std::int32_t next = -1;
      int source = 0;
      if (!current.empty()) {
        next = current.back();
        source = 1;
      }
      if (!later.empty() && (next < 0 || later.front() < next)) {
        next = later.front();
        source = 2;
      }
      if (!hubLater.empty() && (next < 0 || hubLater.front().first < next)) {
        next = hubLater.front().first;
        source = 3;
      }
      if (next < 0) break;
      if (source == 1) {
        current.pop_back();
      } else if (source == 2) {
        std::pop_heap(later.begin(), later.end(), std::greater<>());
        later.pop_back();
      } else {
        std::pop_heap(hubLater.begin(), hubLater.end(), std::greater<>());
        Hub* hub = &hubs[hubLater.back().second];
        hubLater.pop_back();
        if (hub->pending != next) continue;  // asked for again nearer
        hub->pending = -1;
        askNext(hub, next);
      }
      if (next <= at) continue;
      at = next;
      queued[static_cast<size_t>(at)] = 0;
      qptTriangle* t = order[static_cast<size_t>(at)];
      if (verbose != 0) qpgProgress(at + 1, mesh->triangleCount);
      kept.clear();
      if (!localTriangle(mesh, t, tolerance, cosine, joined, &kept, qptPlainLocalPasses ? nullptr : &index) ||
          qptPlainLocalPasses)
        continue;
      for (qpfVertex* a : kept) {
        const auto gained = hubOf.find(a);
        if (gained != hubOf.end())
          for (const qptTriList* e = qptVertexTriList(mesh, a); e != nullptr; e = qptTriListNext(e))
            hubs[gained->second].positions.insert(qptTriangleScratch(qptTriListTriangle(e)));
      }
      for (qpfVertex* a : kept)
        for (const qptTriList* e = qptVertexTriList(mesh, a); e != nullptr; e = qptTriListNext(e))
          for (qpfVertex* v : qptTriListTriangle(e)->vertex) {
            if (Hub* hub = hubFor(v); hub != nullptr) {
              hub->touchedAt = at;
              askNext(hub, at);
              continue;
            }
            for (const qptTriList* f = qptVertexTriList(mesh, v); f != nullptr; f = qptTriListNext(f)) {
              const std::int32_t pos = qptTriangleScratch(qptTriListTriangle(f));
              if (queued[static_cast<size_t>(pos)] != 0) continue;
              queued[static_cast<size_t>(pos)] = 1;
              if (pos > at) {
                later.push_back(pos);
                std::push_heap(later.begin(), later.end(), std::greater<>());
              } else {
                following.push_back(pos);
              }
            }
          }
    }
    for (Hub& hub : hubs) {
      if (hub.touchedAt < 0) continue;
      for (const std::int32_t pos : hub.positions) {
        if (pos > hub.touchedAt) break;
        if (queued[static_cast<size_t>(pos)] != 0) continue;
        queued[static_cast<size_t>(pos)] = 1;
        following.push_back(pos);
      }
      hub.touchedAt = -1;
    }
    if (*joined == before) return 0;
    if (qptPlainLocalPasses) {
      following.clear();
      for (size_t i = 0; i < order.size(); ++i) following.push_back(static_cast<std::int32_t>(order.size() - 1 - i));
      std::fill(queued.begin(), queued.end(), 1);
    } else {
      std::sort(following.begin(), following.end(), std::greater<>());
    }
    current.swap(following);
    following.clear();
  }
}

void qptJoinVertexGlobal(qptMesh* mesh, qpfVertex* vertex, float squaredTolerance, float cosine, qpfVertex** next,
                         std::int32_t* joined) {
  // note: a successful join tries the vertex again, as a loop.
  while (joinOnce(mesh, vertex, squaredTolerance, cosine, next, joined, nullptr)) {
  }
}

int qptJoinMeshGlobal(qptMesh* mesh, float tolerance, float angle, std::int32_t* joined, std::int32_t verbose) {
  const float cosine = cosineOf(angle);
  const float squared = tolerance * tolerance;
  std::int64_t index = 0;
  WeldGrid grid(mesh, tolerance);
  WeldGrid* fast = grid.usable() ? &grid : nullptr;
  for (std::int32_t b = 0; b < mesh->hashSize; ++b) {
    qpfVertex* v = qptMeshBucketHead(mesh, b);
    while (v != nullptr) {
      qpfVertex* next = qpfVertexNext(v);
      if (verbose != 0) qpgProgress(++index, mesh->vertexCount);
      while (joinOnce(mesh, v, squared, cosine, &next, joined, fast)) {
      }
      v = next;
    }
  }
  return 0;
}

int qptJoinPatchLocal(qpfPatch* patch, std::int32_t hashSize, std::uint32_t unloadMode, float distance, float angle,
                      std::int32_t* joinedTotal, std::int32_t verbose) {
  return joinPatch(patch, hashSize, unloadMode, joinedTotal, verbose, "%d triangles, %d small, %d vertices, -          ",
                   "\b\b\b\b\b\b\b\b\b%d vertices joined\n", [&](qptMesh* mesh, std::int32_t* joined) {
                     return qptJoinMeshLocal(mesh, distance, angle, joined, verbose);
                   });
}

int qptJoinPatchGlobal(qpfPatch* patch, std::int32_t hashSize, std::uint32_t unloadMode, float distance, float angle,
                       std::int32_t* joinedTotal, std::int32_t verbose) {
  return joinPatch(patch, hashSize, unloadMode, joinedTotal, verbose, "%d triangles, %d small, %d vertices, -     ",
                   "\b\b\b\b%d vertices joined\n", [&](qptMesh* mesh, std::int32_t* joined) {
                     return qptJoinMeshGlobal(mesh, distance, angle, joined, verbose);
                   });
}
