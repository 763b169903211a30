// Polygon builder: merges the triangles of a pmesh group into convex,
// coplanar polygons of up to n vertices whose colours and texture
// co-ordinates interpolate linearly, and writes each as a face of the
// pmesh's connection list of its vertex count.
//
// note: the seed of each polygon is the first group triangle, replaced by a
// later one only when both its connection count and its squared cross length
// are strictly smaller. A plain walk of the group per polygon would cost
// O(T^2); a segment tree over the group's list positions finds the same
// triangle: each replacement lowers the connection count, and each step asks
// for the first later position with a smaller count and a smaller area. The
// tree is built bottom-up once. Its nodes hold lower bounds of the minima
// below them: a removal leaves them as they are, a lowered count is taken up
// the path at once, and a search tightens the nodes it visits in vain.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <unordered_map>
#include <vector>

#include "pfile/pfgeom.h"
#include "pfile/pfobject.h"
#include "pfile/pfplist.h"
#include "pfile/pfvertex.h"
#include "ptool/ptmindex.h"
#include "ptool/ptunload.h"
#include "ptool/ptver.h"
#include "util/edition.h"
#include "util/pgeneral.h"

bool qptPlainSeedScan = false;
bool qptSeedPositionsByList = false;
bool qptSeedAreasApart = false;

namespace {

// The limits are decimal values, compared as such: a float product or
// difference is widened to double before the comparison, so a value that
// rounds to the limit's float but lies beyond the limit itself is refused.
constexpr double kNormalLimit = 0.9999;    // coplanar: unit normals' dot product at least this
constexpr double kStraightLimit = 0.996;   // a corner nearly straight above this
constexpr double kKwlCornerLimit = 0.999;  // kwl line: raw edge vectors' dot product
constexpr double kInterpolationLimit = 0.001;
constexpr int kExactClasses = 4;           // connection counts 0..3 kept apart in the seed tree
// Positions by slot hold at most this many times the group's triangles,
// and so many more.
constexpr size_t kSlotSpan = 2;
constexpr size_t kSlotSlack = 64;

// --- Seed index -------------------------------------------------------------------

struct SeedNode {
  float minArea[kExactClasses];  // per connection count below kExactClasses
  float minHighArea;             // over counts kExactClasses and up
  int32_t minHighCount;
};

// note: the tree's bottom nodes each stand for kSeedBucket positions, whose
// connection counts and areas are kept flat beside it: a search scans the
// positions of a bottom node it reaches (a few hundred bytes in a row),
// and the tree takes less than a byte per position.
constexpr int32_t kSeedBucket = 64;

class SeedIndex {
 public:
  // Keeps the positions in the triangle records themselves (before the
  // first position is made): position p is the record of slot first + p
  // in the record space of `space`. Its area goes into the record's taker
  // word (the list is let go meanwhile), its connection count is read from
  // the record as it stands, and a bit says whether it is still full.
  void keepInRecords() { inRecords_ = true; }
  // Where position 0 lies, once the first triangle is known.
  void placeRecords(const void* space, size_t first) {
    space_ = space;
    first_ = first;
  }
  bool inRecords() const { return inRecords_; }

  void reserve(size_t count) {
    if (inRecords_) {
      fullBits_.reserve((count + 63) / 64);
      return;
    }
    counts_.reserve(count);
    areas_.reserve(count);
  }

  // Makes positions up to `size`, empty, without making any node; set()
  // fills them, and build() then makes every node at once, in one pass
  // instead of a path per position.
  void extend(size_t size) {
    if (size <= size_) return;
    if (inRecords_) {
      fullBits_.resize((size + 63) / 64, 0);
    } else {
      counts_.resize(size, kEmpty);
      areas_.resize(size, INFINITY);
    }
    size_ = size;
  }
  void set(size_t position, int32_t connections, float area) {
    if (inRecords_) {
      qptTriangleTakerWord(record(position)) = std::bit_cast<uint32_t>(area);
      fullBits_[position / 64] |= uint64_t{1} << (position % 64);
      return;
    }
    store(position, connections);
    areas_[position] = area;
  }
  size_t size() const { return size_; }
  void clear() {
    std::vector<uint8_t>().swap(counts_);
    std::vector<float>().swap(areas_);
    std::vector<uint64_t>().swap(fullBits_);
    many_.clear();
    size_ = 0;
    inRecords_ = false;
  }

  // A position's squared cross length as measured, and whether it is still full.
  float area(size_t position) const {
    if (inRecords_) return std::bit_cast<float>(qptTriangleTakerWord(record(position)));
    return areas_[position];
  }
  bool full(size_t position) const {
    if (inRecords_) return ((fullBits_[position / 64] >> (position % 64)) & 1u) != 0;
    return counts_[position] != kEmpty;
  }

  // Sets a position's connection count and takes it into the nodes above,
  // as far as it lowers them (the count it held may stay there as a bound).
  // note: an area is kept as measured; it never changes.
  void lower(int32_t position, int32_t connections) {
    const auto p = static_cast<size_t>(position);
    if (!inRecords_) store(p, connections);
    const int32_t bound = connections < kMany ? connections : kMany;
    const float a = area(p);
    // note: a node is never above its children's values, so once a node
    // keeps its values, every node above it does too.
    size_t i = static_cast<size_t>(leaves_) + p / kSeedBucket;
    while (i >= 1 && take(&nodes_[i], bound, a)) i /= 2;
  }

  void build() {
    count_ = static_cast<int32_t>(size_);
    const int32_t buckets = (count_ + kSeedBucket - 1) / kSeedBucket;
    while (leaves_ < buckets) leaves_ *= 2;
    nodes_.assign(static_cast<size_t>(2 * leaves_), emptyNode());
    for (int32_t b = 0; b < leaves_; ++b) makeBottom(static_cast<size_t>(leaves_ + b));
    for (size_t i = static_cast<size_t>(leaves_) - 1; i >= 1; --i) combine(i);
  }

  // Empties a position. note: the nodes above keep the values it gave them:
  // a bound that is too low costs a search a visit, never a seed. An empty
  // position's count is never below another, so its area stays as it was.
  void empty(int32_t position) {
    const auto p = static_cast<size_t>(position);
    if (inRecords_) {
      fullBits_[p / 64] &= ~(uint64_t{1} << (p % 64));
      return;
    }
    counts_[p] = kEmpty;
  }

  // The first position after `from` holding a triangle with fewer than
  // `connections` connections and an area below `area`, or -1.
  int32_t firstBelow(int32_t from, int32_t connections, float area) {
    return search(1, 0, leaves_, from, connections, area);
  }

 private:
  // note: a position's count is one byte: kMany stands for that many
  // connections or more (the count itself is in many_), kEmpty for none.
  static constexpr uint8_t kMany = 254;
  static constexpr uint8_t kEmpty = 255;

  qptTriangle* record(size_t position) const { return qptTriangleAtSlot(space_, first_ + position); }

  void store(size_t position, int32_t connections) {
    if (connections >= kMany) {
      counts_[position] = kMany;
      many_[position] = connections;
    } else {
      counts_[position] = static_cast<uint8_t>(connections);
    }
  }
  // Whether a full position holds fewer than `connections` connections.
  bool fewer(size_t position, int32_t connections) const {
    if (inRecords_) return qptTriangleConnectionCount(record(position)) < connections;
    const uint8_t c = counts_[position];
    if (c < kMany) return c < connections;
    if (c == kEmpty || connections <= kMany) return false;
    return many_.at(position) < connections;
  }
  // A full position's count as the nodes take it (kMany for that many or more).
  int32_t bound(size_t position) const {
    if (!inRecords_) return counts_[position];
    const int32_t c = qptTriangleConnectionCount(record(position));
    return c < kMany ? c : kMany;
  }

  static SeedNode emptyNode() {
    SeedNode n{};
    for (float& a : n.minArea) a = INFINITY;
    n.minHighArea = INFINITY;
    n.minHighCount = INT32_MAX;
    return n;
  }

  // A bottom node from its positions.
  void makeBottom(size_t i) {
    SeedNode n = emptyNode();
    const int32_t first = (static_cast<int32_t>(i) - leaves_) * kSeedBucket;
    const int32_t last = first + kSeedBucket < count_ ? first + kSeedBucket : count_;
    for (int32_t p = first; p < last; ++p) {
      const auto at = static_cast<size_t>(p);
      if (!full(at)) continue;
      take(&n, bound(at), area(at));
    }
    nodes_[i] = n;
  }

  // Lowers a node's minima by one position's values (a count of kMany
  // bounds the count from below); true when any fell.
  // note: an area that is not a number is never below a minimum, so it is
  // taken as infinity would be: it can never hide a smaller one.
  static bool take(SeedNode* n, int32_t c, float a) {
    bool fell = false;
    if (c < kExactClasses) {
      if (a < n->minArea[c]) n->minArea[c] = a, fell = true;
    } else if (c != kEmpty) {
      if (a < n->minHighArea) n->minHighArea = a, fell = true;
      if (c < n->minHighCount) n->minHighCount = c, fell = true;
    }
    return fell;
  }

  void combine(size_t i) {
    const SeedNode& l = nodes_[2 * i];
    const SeedNode& r = nodes_[2 * i + 1];
    SeedNode& n = nodes_[i];
    for (int k = 0; k < kExactClasses; ++k) n.minArea[k] = lesser(l.minArea[k], r.minArea[k]);
    n.minHighArea = lesser(l.minHighArea, r.minHighArea);
    n.minHighCount = l.minHighCount < r.minHighCount ? l.minHighCount : r.minHighCount;
  }

  static float lesser(float a, float b) { return b < a ? b : a; }

  static bool mayHold(const SeedNode& n, int32_t connections, float area) {
    for (int k = 0; k < kExactClasses && k < connections; ++k) {
      if (n.minArea[k] < area) return true;
    }
    // note: the two high minima may come from different triangles, so this
    // only prunes; the positions decide exactly.
    return connections > kExactClasses && n.minHighCount < connections && n.minHighArea < area;
  }

  // Bottom nodes lo .. hi - 1 under `node`. note: a node searched in vain
  // is made again from what lies below it (the bottom node from its
  // positions, an inner one from its children), so the bounds a removal
  // left too low cost one visit.
  int32_t search(size_t node, int32_t lo, int32_t hi, int32_t from, int32_t connections, float area) {
    const int64_t firstPosition = int64_t{lo} * kSeedBucket;
    if (int64_t{hi} * kSeedBucket <= int64_t{from} + 1 || firstPosition >= count_) return -1;
    if (!mayHold(nodes_[node], connections, area)) return -1;
    if (hi - lo == 1) {
      const int32_t start = from + 1 > lo * kSeedBucket ? from + 1 : lo * kSeedBucket;
      const int32_t end = (lo + 1) * kSeedBucket < count_ ? (lo + 1) * kSeedBucket : count_;
      for (int32_t p = start; p < end; ++p) {
        const auto at = static_cast<size_t>(p);
        // note: in the records, the area is one word of the record; the
        // count a walk of its connections.
        if (inRecords_) {
          if (full(at) && SeedIndex::area(at) < area && fewer(at, connections)) return p;
        } else if (fewer(at, connections) && areas_[at] < area) {
          return p;
        }
      }
      makeBottom(node);
      return -1;
    }
    const int32_t mid = lo + (hi - lo) / 2;
    const int32_t left = search(2 * node, lo, mid, from, connections, area);
    if (left >= 0) return left;
    const int32_t right = search(2 * node + 1, mid, hi, from, connections, area);
    if (right < 0) combine(node);
    return right;
  }

  int32_t count_ = 0;
  int32_t leaves_ = 1;           // bottom nodes (a power of two)
  size_t size_ = 0;              // positions
  std::vector<uint8_t> counts_;  // connection count by position (kMany: many_'s; kEmpty: empty)
  std::unordered_map<size_t, int32_t> many_;  // counts of kMany and more, by position
  std::vector<float> areas_;     // squared cross length by position (as measured)
  // In the records: whether each position is full, a bit each.
  bool inRecords_ = false;
  const void* space_ = nullptr;
  size_t first_ = 0;
  std::vector<uint64_t> fullBits_;
  std::vector<SeedNode> nodes_;
};

// --- Vectors -----------------------------------------------------------------------

struct Vec {
  float x, y, z;
};

Vec sub(const float* a, const float* b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
float dot(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float dot(const Vec& a, const float* b) { return a.x * b[0] + a.y * b[1] + a.z * b[2]; }
Vec cross(const Vec& a, const Vec& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec unit(const Vec& a) {
  const float length = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
  return {a.x / length, a.y / length, a.z / length};
}

// --- The builder ----------------------------------------------------------------------

class PolygonBuilder {
 public:
  PolygonBuilder(qptMesh* mesh, qpfGeometry* pmesh, qpfPatch* patch, int32_t key, int32_t n, bool makeNormals)
      : mesh_(mesh), pmesh_(pmesh), patch_(patch), key_(key), n_(n),
        kwl_(kqt::qEdition().toolLine == kqt::ToolLine::Kwl), makeNormals_(makeNormals) {
    qptMeshIndex& index = *mesh->index;
    const qpfVertexLayout* layout = qpfGetVertexLayout();
    attributes_ = static_cast<uint8_t>(patch->vertexFlags & layout->flags);
    colourIndex_ = layout->colourIndex;
    textureIndex_ = layout->textureIndex;
    // note: the pool's table is read for attributes only.
    if (qptPolygonsReadAttributes(patch)) {
      if (index.poolOwner == pmesh && static_cast<int64_t>(index.poolTable.size()) == qpfGetVertexCount(pmesh)) {
        points_.swap(index.poolTable);
        index.poolOwner = nullptr;
        borrowed_ = true;
      } else {
        qpfVertex** table = nullptr;
        const int32_t count = qpfCreateVertexTable(pmesh, &table);
        for (int32_t i = 0; i < count; ++i) points_.push_back(table[i]);
        std::free(table);
      }
    }
    seeds_ = std::make_unique<SeedIndex>();
    // note: while a group index is open it holds the group in sub-list
    // order, so a patch of many keys is not walked once per key.
    // note: the arrays get their room first: without a group index, room
    // for every triangle of the mesh, of which only what the group fills
    // is ever touched.
    const std::vector<qptTriangle*>* listed = qptGroupTriangles(mesh, patch, key);
    const size_t room = listed != nullptr ? listed->size() : static_cast<size_t>(std::max(0, mesh->triangleCount));
    // note: a group that is the whole triangle list, of one patch, keeps
    // its seed areas in its records' previous words, the list let go once
    // they are all in (else its back links put back as they were).
    if (listed == nullptr && !qptSeedAreasApart && mesh->sides.patchLinks == nullptr &&
        index.onlyPatch == patch && index.groupScopes == 0 && (mesh->sides.keySlots == 0 || index.deferRelease)) {
      seeds_->keepInRecords();
    }
    seeds_->reserve(kSlotSpan * room + kSlotSlack);
    if (qptSeedPositionsByList || !collect(listed, true)) {
      seeds_->clear();
      group_.reserve(room);
      (void)collect(listed, false);
    }
    seeds_->build();
    index_.resize(static_cast<size_t>(n));
    corner_.resize(static_cast<size_t>(n));
    owner_.resize(static_cast<size_t>(n));
    ownerNormal_.resize(static_cast<size_t>(n));
    mergedNormals_.resize(3 * static_cast<size_t>(n));
    merged_.resize(static_cast<size_t>(n));
  }

  // note: the builder adds no vertex, so a table it borrowed from the mesh
  // is still the pool's, in pool order: it goes back for the unload's
  // later steps, which would otherwise walk the pool's list for it.
  ~PolygonBuilder() {
    if (!borrowed_) return;
    qptMeshIndex& index = *mesh_->index;
    index.poolTable.swap(points_);
    index.poolOwner = pmesh_;
  }
  PolygonBuilder(const PolygonBuilder&) = delete;
  PolygonBuilder& operator=(const PolygonBuilder&) = delete;

  void run() {
    recordsAhead_ = 0;
    pointsAhead_ = 0;
    neighboursAhead_ = 0;
    for (qptTriangle* seed = nextSeed(); seed != nullptr; seed = nextSeed()) {
      lookAhead(firstAlive_);
      count_ = 3;
      mergedCount_ = 1;
      const float* normal = normalOf(seed, &mergedNormals_[0]);
      for (int k = 0; k < 3; ++k) {
        index_[static_cast<size_t>(k)] = seed->index[k];
        corner_[static_cast<size_t>(k)] = pointOf(seed, k);
        owner_[static_cast<size_t>(k)] = seed;
        ownerNormal_[static_cast<size_t>(k)] = normal;
      }
      merged_[0] = seed;
      grow();
      emit();
    }
  }

 private:
  // note: a triangle's points are read through its vertex slots: the mesh's
  // records lie about in the order the triangles came (the pool's are in
  // bucket order), and each holds the point its pool vertex has.
  static const float* pointOf(const qptTriangle* t, int k) { return t->vertex[k]->point; }
  qptTriangle* triangle(size_t position) const {
    return qptTriangleAtSlot(space_, bySlot_ ? firstSlot_ + position : group_[position]);
  }
  bool alive(size_t position) const { return seeds_->full(position); }
  // The position of a triangle of the mesh, or the group's size when none
  // holds it.
  size_t position(const qptTriangle* t) const {
    const size_t size = seeds_->size();
    if (bySlot_) {
      const size_t slot = qptTriangleSlotAt(t);
      return slot >= firstSlot_ && slot - firstSlot_ < size ? slot - firstSlot_ : size;
    }
    const int32_t at = qptTriangleScratch(t);
    const auto p = static_cast<size_t>(at);
    return at >= 0 && p < size && triangle(p) == t ? p : size;
  }

  // Takes the group's triangles into the seed index, in list order. By
  // slot, a triangle's position is its slot's distance from the first
  // one's (the slots between, of no group triangle, stay empty): false, and
  // nothing kept, once the slots do not rise along the list or leave too
  // many gaps. Else by list place, in group_, with each triangle's scratch
  // word holding it.
  // note: one pass over the group's records: a triangle's points are
  // asked for as it is taken, and its area and connection count are
  // worked out kMeasureBehind triangles later, while its record is still
  // in the cache and its points have come.
  bool collect(const std::vector<qptTriangle*>* listed, bool bySlot) {
    bySlot_ = bySlot;
    static constexpr size_t kMeasureBehind = 8;
    struct Taken {
      qptTriangle* t;
      size_t position;
    };
    Taken behind[kMeasureBehind];
    size_t taken = 0;
    size_t measured = 0;
    const auto measure = [&] {
      const Taken& m = behind[measured++ % kMeasureBehind];
      seeds_->set(m.position, qptTriangleConnectionCount(m.t), crossArea(m.t));
    };
    bool fits = true;
    const auto take = [&](qptTriangle* t) {
      if (taken == 0) space_ = t;
      const size_t slot = qptTriangleSlotAt(t);
      size_t p = taken;
      if (bySlot) {
        if (taken == 0) {
          firstSlot_ = slot;
          seeds_->placeRecords(space_, slot);
        }
        p = slot - firstSlot_;
        if (slot < firstSlot_ || (taken > 0 && p < seeds_->size()) || p >= kSlotSpan * taken + kSlotSlack) {
          fits = false;
          return false;
        }
      } else {
        qptSetTriangleScratch(t, static_cast<int32_t>(taken));
        group_.push_back(static_cast<uint32_t>(slot));
      }
      seeds_->extend(p + 1);
      if (taken >= kMeasureBehind) measure();
      behind[taken++ % kMeasureBehind] = {t, p};
      askPoints(t);
      return true;
    };
    if (listed != nullptr) {
      for (qptTriangle* t : *listed) {
        if (!take(t)) break;
      }
    } else {
      for (qptTriangle* t = qptMeshFirstPatchTriangle(mesh_, patch_); t != nullptr; t = qptMeshNextPatchTriangle(t)) {
        if (t->key == key_ && !take(t)) break;
      }
    }
    if (!fits) {
      if (seeds_->inRecords()) putListBack();
      return false;
    }
    while (measured < taken) measure();
    if (!seeds_->inRecords()) return true;
    // note: the walk went over the whole list; the previous words of the
    // triangles it had passed took their areas.
    if (static_cast<int64_t>(taken) == mesh_->triangleCount && qptMeshLetGoList(mesh_)) {
      listLetGo_ = true;
      return true;
    }
    putListBack();
    return false;
  }

  // Puts the triangle list's back links back where the seed areas took
  // their words: the positions full in the seed index are the triangles
  // measured, in list order from the list's first, with no entry listed.
  void putListBack() {
    qptTriangle* before = nullptr;
    for (size_t p = 0; p < seeds_->size(); ++p) {
      if (!seeds_->full(p)) continue;
      qptTriangle* t = triangle(p);
      t->prevBits = 0;
      qptSetTrianglePrev(t, before);
      before = t;
    }
  }

  // note: the pool's points lie in hash order, so a triangle's three are
  // scattered over the point array; the builder reaches triangles mostly
  // in group order, so the records of the live triangles a little ahead of
  // `from` are asked for, then, nearer, their points and the records of
  // their neighbours (which may lie a row of the model further on), and
  // nearer still the neighbours' points. Nothing is changed.
  void lookAhead(size_t from) {
    static constexpr size_t kNeighbourPoints = 8;
    static constexpr size_t kPoints = 16;
    static constexpr size_t kRecords = 32;
    const size_t size = seeds_->size();
    for (const size_t end = std::min(size, from + kRecords); recordsAhead_ < end; ++recordsAhead_) {
      if (alive(recordsAhead_)) __builtin_prefetch(triangle(recordsAhead_));
    }
    for (const size_t end = std::min(size, from + kPoints); pointsAhead_ < end; ++pointsAhead_) {
      if (!alive(pointsAhead_)) continue;
      const qptTriangle* t = triangle(pointsAhead_);
      askPoints(t);
      for (const qptConnection& c : t->link) {
        if (c.neighbourEdge != 0) __builtin_prefetch(qptConnectionNeighbour(&c));
      }
    }
    for (const size_t end = std::min(size, from + kNeighbourPoints); neighboursAhead_ < end; ++neighboursAhead_) {
      if (!alive(neighboursAhead_)) continue;
      for (const qptConnection& c : triangle(neighboursAhead_)->link) {
        if (c.neighbourEdge != 0) askPoints(qptConnectionNeighbour(&c));
      }
    }
  }
  static void askPoints(const qptTriangle* t) {
    for (int k = 0; k < 3; ++k) __builtin_prefetch(pointOf(t, k));
  }
  // The attribute words of the vertex at `index` (the layout's word i at [i - 3]).
  const float* attributes(int32_t index) const { return qpfVertexAttributes(points_[static_cast<size_t>(index)]); }

  float crossArea(const qptTriangle* t) const {
    float c[3];
    qptTriangleCross(c, pointOf(t, 0), pointOf(t, 1), pointOf(t, 2));
    return static_cast<float>(qptCrossLengthSquared(c));
  }

  bool member(const qptTriangle* t) const {
    const size_t p = position(t);
    return p < seeds_->size() && alive(p);
  }

  qptTriangle* nextSeed() {
    while (firstAlive_ < seeds_->size() && !alive(firstAlive_)) ++firstAlive_;
    if (firstAlive_ >= seeds_->size()) return nullptr;
    auto chosen = static_cast<int32_t>(firstAlive_);
    if (!kwl_ && qptPlainSeedScan) {
      for (size_t p = firstAlive_ + 1; p < seeds_->size(); ++p) {
        const auto c = static_cast<size_t>(chosen);
        if (alive(p) && qptTriangleConnectionCount(triangle(p)) < qptTriangleConnectionCount(triangle(c)) &&
            seeds_->area(p) < seeds_->area(c)) {
          chosen = static_cast<int32_t>(p);
        }
      }
    } else if (!kwl_) {
      for (;;) {
        const auto c = static_cast<size_t>(chosen);
        const int32_t better = seeds_->firstBelow(chosen, qptTriangleConnectionCount(triangle(c)), seeds_->area(c));
        if (better < 0) break;
        chosen = better;
      }
    }
    return triangle(static_cast<size_t>(chosen));
  }

  bool alreadyMerged(const qptTriangle* u) const {
    for (int32_t i = 0; i < mergedCount_; ++i) {
      if (merged_[static_cast<size_t>(i)] == u) return true;
    }
    return false;
  }

  // The vertex at a position taken round the polygon. note: the builder
  // asks only a step or two beyond either end, which one subtraction or
  // addition brings back; the remainder is for anything further.
  size_t wrap(int32_t position) const {
    int32_t p = position;
    if (p >= count_) {
      p -= count_;
    } else if (p < 0) {
      p += count_;
    }
    if (p < 0 || p >= count_) p = (position % count_ + count_) % count_;
    return static_cast<size_t>(p);
  }
  int32_t at(int32_t position) const { return index_[wrap(position)]; }
  // Its point.
  const float* corner(int32_t position) const { return corner_[wrap(position)]; }

  // Convexity and straightness of the corner between edges a and b.
  bool cornerRefused(const Vec& a, const Vec& b, const float* normal) const {
    if (kwl_) return dot(a, b) < kKwlCornerLimit && dot(cross(a, b), normal) < 0;
    const Vec ua = unit(a);
    const Vec ub = unit(b);
    return dot(ua, ub) > kStraightLimit || dot(cross(ua, ub), normal) < 0;
  }

  // The slot of t's vertex other than the indexes a and b.
  static int thirdOf(const qptTriangle* t, int32_t a, int32_t b) {
    for (int k = 0; k < 3; ++k) {
      if (t->index[k] != a && t->index[k] != b) return k;
    }
    return 2;
  }

  // X = alpha (E - O) + beta (N - O) + O in the two axes other than the
  // normal's dominant one; false when the system cannot be solved.
  static bool solve(const float* pe, const float* pn, const float* px, const float* po, const float* normal,
                    float* alpha, float* beta) {
    const float nx = std::fabs(normal[0]);
    const float ny = std::fabs(normal[1]);
    const float nz = std::fabs(normal[2]);
    const int dominant = (nx >= ny && nx >= nz) ? 0 : (nz > ny ? 2 : 1);
    const int i1 = (dominant + 2) % 3;
    const int i2 = 3 - dominant - i1;
    float a[3], b[3], d[3];
    for (int i = 0; i < 3; ++i) {
      a[i] = pe[i] - po[i];
      b[i] = pn[i] - po[i];
      d[i] = px[i] - po[i];
    }
    bool haveAlpha = false, haveBeta = false;
    int usedBeta = -1, usedAlpha = -1;
    for (int i : {i1, i2}) {
      if (!haveBeta && a[i] == 0) {
        if (b[i] == 0) return false;
        *beta = d[i] / b[i];
        haveBeta = true;
        usedBeta = i;
      }
    }
    for (int i : {i1, i2}) {
      if (!haveAlpha && b[i] == 0) {
        if (a[i] == 0) return false;
        *alpha = d[i] / a[i];
        haveAlpha = true;
        usedAlpha = i;
      }
    }
    int j = -1;
    if (!haveAlpha && !haveBeta) {
      const int p = std::fabs(a[i1]) >= std::fabs(a[i2]) ? i1 : i2;
      const int q = p == i1 ? i2 : i1;
      const float r = a[q] / a[p];
      const float denominator = b[q] - r * b[p];
      if (denominator == 0) return false;
      *beta = (d[q] - r * d[p]) / denominator;
      haveBeta = true;
      j = p;
    } else if (haveBeta && !haveAlpha) {
      j = usedBeta == i1 ? i2 : i1;
    } else if (haveAlpha && !haveBeta) {
      j = usedAlpha == i1 ? i2 : i1;
    }
    if (!haveAlpha) {
      if (a[j] == 0) return false;
      *alpha = (d[j] - *beta * b[j]) / a[j];
    } else if (!haveBeta) {
      if (b[j] == 0) return false;
      *beta = (d[j] - *alpha * a[j]) / b[j];
    }
    return true;
  }

  // The attributes of x interpolate those of e, n and o (the points pe ...).
  bool interpolates(int32_t e, int32_t nIndex, int32_t x, int32_t o, const float* pe, const float* pn,
                    const float* px, const float* po, const float* normal) const {
    float alpha = 0, beta = 0;
    if (!solve(pe, pn, px, po, normal, &alpha, &beta)) return false;
    auto within = [&](int index) {
      const int word = index - 3;
      const float ve = attributes(e)[word], vn = attributes(nIndex)[word], vx = attributes(x)[word],
                  vo = attributes(o)[word];
      return std::fabs(vx - (vo + alpha * (ve - vo) + beta * (vn - vo))) <= kInterpolationLimit;
    };
    if ((attributes_ & kqpfVertexTexture) != 0 && textureIndex_ != 0) {
      if (!within(textureIndex_) || !within(textureIndex_ + 1)) return false;
    }
    if ((attributes_ & kqpfVertexColour) != 0 && colourIndex_ != 0) {
      for (int c = 0; c < 3; ++c) {
        if (!within(colourIndex_ + c)) return false;
      }
    }
    return true;
  }

  // The unit normal of a group triangle: the mesh's, or made from its points
  // into `made` as the mesh makes it.
  const float* normalOf(const qptTriangle* t, float* made) const {
    if (!makeNormals_) return qptTriangleFaceNormal(t);
    (void)qptTriangleNormal(pointOf(t, 0), pointOf(t, 1), pointOf(t, 2), made);
    return made;
  }

  // `on` is o's normal; u's goes to *un (made, if at all, into `made`).
  bool canMerge(const qptTriangle* o, const float* on, const qptTriangle* u, int32_t e, float* made,
                const float** normal) const {
    const int32_t vE = at(e), vN = at(e + 1);
    const float *pE = corner(e), *pN = corner(e + 1), *pR = corner(e - 1), *pS = corner(e + 2);
    const int x = thirdOf(u, vE, vN);
    const float* pX = pointOf(u, x);
    const float* un = normalOf(u, made);
    *normal = un;
    if (on[0] * un[0] + on[1] * un[1] + on[2] * un[2] < kNormalLimit) return false;
    if (cornerRefused(sub(pE, pR), sub(pX, pE), on)) return false;
    if (cornerRefused(sub(pN, pX), sub(pS, pN), on)) return false;
    if ((attributes_ & (kqpfVertexColour | kqpfVertexTexture)) != 0) {
      const int third = thirdOf(o, vE, vN);
      return interpolates(vE, vN, u->index[x], o->index[third], pE, pN, pX, pointOf(o, third), on);
    }
    return true;
  }

  // The triangle to merge across edge e, and its normal (made, if at all,
  // into the room of the next merged triangle's).
  qptTriangle* findNeighbour(int32_t e, const float** normal) {
    const qptTriangle* o = owner_[static_cast<size_t>(e)];
    if (o == nullptr) qpgFatal("Major internal error, exiting now before core dumping\n");
    const int32_t vE = at(e);
    const int k = o->index[0] == vE ? 0 : (o->index[1] == vE ? 1 : 2);
    const float* on = ownerNormal_[static_cast<size_t>(e)];
    float* made = &mergedNormals_[3 * static_cast<size_t>(mergedCount_)];
    for (const qptConnection* c = qptFirstConnection(o); c != nullptr; c = qptConnectionNextIn(o, c)) {
      qptTriangle* u = qptConnectionNeighbour(c);
      if (qptConnectionEdge(c) != k || u->patch != patch_ || u->key != key_) continue;
      // note: a triangle already in this polygon is never merged twice (a
      // ring of faces round a vertex could otherwise come back to the seed).
      if (alreadyMerged(u)) continue;
      if (canMerge(o, on, u, e, made, normal)) return u;
    }
    return nullptr;
  }

  void grow() {
    while (count_ < n_) {
      bool inserted = false;
      for (int32_t e = 0; e < count_; ++e) {
        if (owner_[static_cast<size_t>(e)] == nullptr) continue;
        const float* normal = nullptr;
        qptTriangle* u = findNeighbour(e, &normal);
        owner_[static_cast<size_t>(e)] = u;
        if (u == nullptr) continue;
        const int x = thirdOf(u, at(e), at(e + 1));
        for (int32_t i = count_; i > e + 1; --i) {
          index_[static_cast<size_t>(i)] = index_[static_cast<size_t>(i - 1)];
          corner_[static_cast<size_t>(i)] = corner_[static_cast<size_t>(i - 1)];
          owner_[static_cast<size_t>(i)] = owner_[static_cast<size_t>(i - 1)];
          ownerNormal_[static_cast<size_t>(i)] = ownerNormal_[static_cast<size_t>(i - 1)];
        }
        index_[static_cast<size_t>(e + 1)] = u->index[x];
        corner_[static_cast<size_t>(e + 1)] = pointOf(u, x);
        owner_[static_cast<size_t>(e)] = u;
        owner_[static_cast<size_t>(e + 1)] = u;
        ownerNormal_[static_cast<size_t>(e)] = normal;
        ownerNormal_[static_cast<size_t>(e + 1)] = normal;
        ++count_;
        merged_[static_cast<size_t>(mergedCount_++)] = u;
        inserted = true;
        break;
      }
      if (!inserted) break;
    }
  }

  // The corner with the largest cross product starts the face.
  int32_t startVertex() const {
    if (kwl_) return 0;
    int32_t best = 0;
    float bestLength = -1;
    for (int32_t i = 0; i < count_; ++i) {
      const Vec c = cross(sub(corner(i - 1), corner(i - 2)), sub(corner(i), corner(i - 1)));
      const float length = dot(c, c);
      if (length > bestLength) {
        bestLength = length;
        best = i;
      }
    }
    return ((best - 2) % count_ + count_) % count_;
  }

  void emit() {
    qpfCList* list = qpfGetFrstCList(pmesh_);
    while (list != nullptr && list->pcount != count_) list = list->next;
    if (list == nullptr) {
      list = qpfCreateCList(count_, 0);
      qpfAddCList(pmesh_, list);
    }
    int32_t* face = qpfCreateCListFace(list);
    const int32_t start = startVertex();
    for (int32_t i = 0; i < count_; ++i) face[i] = at(start + i);

    for (int32_t i = 0; i < mergedCount_; ++i) {
      qptTriangle* t = merged_[static_cast<size_t>(i)];
      neighbours_.clear();
      for (const qptConnection* c = qptFirstConnection(t); c != nullptr; c = qptConnectionNextIn(t, c))
        neighbours_.push_back(qptConnectionNeighbour(c));
      seeds_->empty(static_cast<int32_t>(position(t)));
      if (listLetGo_) {
        qptFreeConnections(mesh_, t);
        qptMeshReleaseTriangle(mesh_, t);
      } else {
        qptMeshRemoveTriangle(mesh_, t);
      }
      for (qptTriangle* u : neighbours_) {
        if (member(u)) seeds_->lower(static_cast<int32_t>(position(u)), qptTriangleConnectionCount(u));
      }
    }
  }

  qptMesh* mesh_;
  qpfGeometry* pmesh_;
  qpfPatch* patch_;
  int32_t key_;
  int32_t n_;
  bool kwl_;
  bool makeNormals_;       // the mesh keeps no normals: they are made from the points
  bool borrowed_ = false;  // points_ is the mesh's pool table, given back at the end
  bool listLetGo_ = false;  // the group is the whole list, let go (the seed areas in its words)
  uint8_t attributes_ = 0;
  int colourIndex_ = 0;
  int textureIndex_ = 0;
  std::vector<qpfVertex*> points_;      // the pmesh's vertex table (read for attributes)
  // Positions (alive while the seed index holds them full): by slot from
  // firstSlot_ in the record space of `space_`, else the group in list
  // order by slot.
  bool bySlot_ = false;
  size_t firstSlot_ = 0;
  std::vector<uint32_t> group_;
  const qptTriangle* space_ = nullptr;
  size_t firstAlive_ = 0;
  size_t recordsAhead_ = 0;  // lookAhead's positions: records asked for up to here
  size_t pointsAhead_ = 0;   // and points
  size_t neighboursAhead_ = 0;  // and the neighbours' points
  std::unique_ptr<SeedIndex> seeds_;
  std::vector<qptTriangle*> neighbours_;
  // The polygon under construction.
  int32_t count_ = 0;
  int32_t mergedCount_ = 0;
  std::vector<int32_t> index_;          // vertex indexes
  std::vector<const float*> corner_;    // and their points
  std::vector<qptTriangle*> owner_;     // owner of edge e (from vertex e to e + 1), none once closed
  std::vector<const float*> ownerNormal_;  // and its normal
  std::vector<float> mergedNormals_;       // the normals made of the merged triangles, by merge
  std::vector<qptTriangle*> merged_;
};

}  // namespace

bool qptPolygonsReadAttributes(const qpfPatch* patch) {
  const qpfVertexLayout* layout = qpfGetVertexLayout();
  const auto attributes = static_cast<uint8_t>(patch->vertexFlags & layout->flags);
  return ((attributes & kqpfVertexTexture) != 0 && layout->textureIndex != 0) ||
         ((attributes & kqpfVertexColour) != 0 && layout->colourIndex != 0);
}

void qptMeshUnloadGeometryAsPolyPmesh(qptMesh* mesh, qpfGeometry* pmesh, qpfPatch* patch, int32_t key, int32_t n) {
  if (n < 3) n = 3;
  PolygonBuilder builder(mesh, pmesh, patch, key, n, false);
  builder.run();
}

void qptMeshUnloadPolyPmeshFromPoints(qptMesh* mesh, qpfGeometry* pmesh, qpfPatch* patch, int32_t key, int32_t n) {
  if (n < 3) n = 3;
  PolygonBuilder builder(mesh, pmesh, patch, key, n, true);
  builder.run();
}

void qptMeshDropDegenerateTriangles(qptMesh* mesh) {
  for (qptTriangle* t = mesh->firstTriangle; t != nullptr;) {
    qptTriangle* next = t->next;
    if (qptTriangleIsDegenerate(t->vertex[0]->point, t->vertex[1]->point, t->vertex[2]->point)) {
      qptMeshRemoveTriangle(mesh, t);
      ++mesh->droppedCount;
    }
    t = next;
  }
}
