// Vertex removal (the 180- and 360-degree methods of the reduction): a
// vertex whose triangles form flat fans, each closed (360) or bounded by a
// straight line through the vertex (180), is taken out and every fan is
// re-triangulated from an apex on its ring. See ptreduce.h.
//
// note: vertices never move or appear during a pass, so a vertex's place in
// bucket order is fixed (and read once for all the passes of a removal);
// the vertices to try again are kept in an ordered set of those places,
// which a sweep of all vertices would visit in the same order.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "pfile/pfvertex.h"
#include "ptool/ptmesh.h"
#include "ptool/ptredint.h"
#include "ptool/ptreduce.h"
#include "ptool/ptver.h"
#include "util/pgeneral.h"

using ptred::Vec;

namespace {

enum Mark : uint8_t { kNotTried = 0, kTryAgain = 1, kTried = 2 };

struct Member {
  qptTriangle* triangle;
  qpfVertex* end;  // the vertex that follows it around the fan
};

struct Group {
  qpfVertex* start = nullptr;
  std::vector<Member> members;
  Vec normal{0, 0, 0};
  size_t apex = 0;                  // index into the ring
  std::vector<qpfVertex*> ring;     // start, then every member's end
};

struct NewTriangle {
  qpfPatch* patch;
  qpfVertex* v[3];
};

int slotOf(const qptTriangle* t, const qpfVertex* v) {
  return t->vertex[0] == v ? 0 : (t->vertex[1] == v ? 1 : 2);
}
qpfVertex* following(const qptTriangle* t, const qpfVertex* v) { return t->vertex[(slotOf(t, v) + 1) % 3]; }
qpfVertex* preceding(const qptTriangle* t, const qpfVertex* v) { return t->vertex[(slotOf(t, v) + 2) % 3]; }

class VertexPass {
 public:
  VertexPass(qptMesh* mesh, ptred::VertexOrder* order, int mode, float normalTolerance, float shapeTolerance,
             float edgeTolerance, uint32_t verbose)
      : mesh_(mesh),
        order_(order->vertices),
        positions_(order->places),
        bare_(order->bare),
        mode_(mode),
        cn_(ptred::cosineOf(normalTolerance)),
        cs_(ptred::cosineOf(shapeTolerance)),
        ce_(ptred::cosineOf(edgeTolerance)),
        verbose_(verbose) {}

  void run() {
    serial_ = ptred::numberTriangles(mesh_);
    if (qptReducePlainWalks || order_.size() != static_cast<size_t>(mesh_->vertexCount)) {
      order_.clear();
      positions_.clear();
      for (int32_t b = 0; b < mesh_->hashSize; ++b) {
        for (qpfVertex* v = qptMeshBucketHead(mesh_, b); v != nullptr; v = qpfVertexNext(v)) {
          positions_.emplace_back(v, order_.size());
          order_.push_back(v);
        }
      }
      std::sort(positions_.begin(), positions_.end(), byVertex);
      bare_.assign(order_.size(), 0);
    }
    mark_.assign(order_.size(), kNotTried);
    const auto count = static_cast<int32_t>(order_.size());
    for (int32_t i = 0; i < count; ++i) {
      if (verbose_ != 0) qpgProgress(i, count);
      if (mark_[static_cast<size_t>(i)] != kNotTried) continue;
      if (bare_[static_cast<size_t>(i)] != 0 && !qptReducePlainWalks) continue;
      if (!reduceVertex(i)) continue;
      bool removed = true;
      while (removed) removed = sweepTryAgain();
    }
  }

 private:
  // One sweep over the vertices marked to be tried again, in bucket order;
  // true when it removed one.
  bool sweepTryAgain() {
    bool removed = false;
    if (qptReducePlainWalks) {
      for (size_t p = 0; p < order_.size(); ++p) {
        if (mark_[p] == kTryAgain && reduceVertex(static_cast<int32_t>(p))) removed = true;
      }
      return removed;
    }
    int32_t cursor = -1;
    for (;;) {
      const auto it = tryAgain_.upper_bound(cursor);
      if (it == tryAgain_.end()) break;
      cursor = *it;
      if (reduceVertex(cursor)) removed = true;
    }
    return removed;
  }

  void setMark(int32_t position, Mark mark) {
    auto& m = mark_[static_cast<size_t>(position)];
    if (m == kTryAgain) tryAgain_.erase(position);
    m = mark;
    if (mark == kTryAgain) tryAgain_.insert(position);
  }

  // The triangles of v in list order, in a buffer kept from vertex to vertex.
  std::vector<qptTriangle*>& trianglesOf(qpfVertex* v) {
    std::vector<qptTriangle*>& out = triangles_;
    out.clear();
    for (qptTriList* e = qptVertexTriList(mesh_, v); e != nullptr; e = qptTriListNext(e))
      out.push_back(qptTriListTriangle(e));
    return out;
  }

  // The cooked-colour rule: no colour component of the vertex's triangles
  // differs from the vertex's by more than the attribute tolerance.
  bool coloursAllow(qpfVertex* v, const std::vector<qptTriangle*>& triangles) const {
    if (!qptReduceRun.cookedColours || qpfGetVertexLayout()->colourIndex == 0) return true;
    float own[4], other[4];
    (void)qpfGetVertexColour(v, own);
    for (const qptTriangle* t : triangles) {
      for (const qpfVertex* w : t->vertex) {
        (void)qpfGetVertexColour(w, other);
        for (int c = 0; c < 3; ++c) {
          if (!(std::fabs(own[c] - other[c]) <= qptReduceRun.attributeTolerance)) return false;
        }
      }
    }
    return true;
  }

  bool reduceVertex(int32_t position) {
    qpfVertex* v = order_[static_cast<size_t>(position)];
    std::vector<qptTriangle*>& list = trianglesOf(v);
    if (list.empty()) {
      bare_[static_cast<size_t>(position)] = 1;
      return false;
    }
    bool removed = false;
    if (coloursAllow(v, list)) {
      // The fans are grown in triangle-list order.
      std::sort(list.begin(), list.end(),
                [](const qptTriangle* a, const qptTriangle* b) { return qptTriangleScratch(a) < qptTriangleScratch(b); });
      std::vector<Group> groups;
      if (list.size() > 1 && pairUpAll(v, list, &groups)) {
        std::vector<NewTriangle> fans;
        if (formFans(groups, &fans)) {
          markNeighbours(v, list);
          replace(groups, fans);
          removed = true;
        }
      }
    }
    setMark(position, kTried);
    return removed;
  }

  // Ring vertices paired with a number (a list entry, a position), sorted
  // by vertex and then number: a vertex's entries form a run in list order.
  // note: flat arrays kept from one vertex to the next, so trying a vertex
  // of few triangles allocates nothing.
  using ByVertex = std::vector<std::pair<const qpfVertex*, size_t>>;
  static bool byVertex(const std::pair<const qpfVertex*, size_t>& a, const std::pair<const qpfVertex*, size_t>& b) {
    return std::less<const qpfVertex*>{}(a.first, b.first) || (a.first == b.first && a.second < b.second);
  }
  static std::pair<ByVertex::const_iterator, ByVertex::const_iterator> runOf(const ByVertex& index,
                                                                            const qpfVertex* x) {
    const auto below = [](const std::pair<const qpfVertex*, size_t>& e, const qpfVertex* key) {
      return std::less<const qpfVertex*>{}(e.first, key);
    };
    const auto first = std::lower_bound(index.begin(), index.end(), x, below);
    auto last = first;
    while (last != index.end() && last->first == x) ++last;
    return {first, last};
  }
  // Whether two neighbouring entries name the same vertex.
  static bool hasRepeat(const ByVertex& index) {
    for (size_t k = 1; k < index.size(); ++k) {
      if (index[k].first == index[k - 1].first) return true;
    }
    return false;
  }

  // Groups every triangle of v into fans; false when one is left over.
  bool pairUpAll(qpfVertex* v, const std::vector<qptTriangle*>& list, std::vector<Group>* groups) {
    // note: the entries by the vertex that follows v in them, each run in
    // list order, so a fan grows without walking the whole list per member.
    byFollowing_.clear();
    byPreceding_.clear();
    for (size_t i = 0; i < list.size(); ++i) {
      byFollowing_.emplace_back(following(list[i], v), i);
      byPreceding_.emplace_back(preceding(list[i], v), i);
    }
    std::sort(byFollowing_.begin(), byFollowing_.end(), byVertex);
    std::sort(byPreceding_.begin(), byPreceding_.end(), byVertex);
    if (!qptReducePlainWalks && (!mayCoverAll(v, list) || !chainsMayBeCovered(v, list))) return false;
    std::vector<char> present(list.size(), 1);
    size_t taken = 0;
    const bool rings = !qptReducePlainWalks && (mode_ == 1 || ce_ > -0.5f) && findRings(v, list);
    for (size_t i = 0; i < list.size(); ++i) {
      if (present[i] == 0 || (rings && ringRefuses(i))) continue;
      taken += growGroup(v, list, i, &present, groups);
    }
    return taken == list.size();
  }

  // The closed rings of v's triangles in 360 mode, where no ring vertex
  // starts or ends more than one of them.
  // note: a fan grown from a triangle of such a ring follows the ring (one
  // triangle starts where the last one ends) and closes after all its m
  // triangles, whichever it starts from: the start turns the ring, R[0] =
  // R[m] being the start vertex. The apex walk from ring place q passes
  // both R[m] and R[0] (the step onto R[0] has a zero edge, whose NaN fails
  // it) unless q is 0 or 1 (for m of 3 or more; findApex takes only those),
  // and the walks from places 0 and 1 are the walks around the ring from
  // its start and from the vertex after it, the same for every start that
  // begins with them. So a start may pass only where the normal sum lies
  // flat and one of those two walks passes; both need every normal of a
  // member, and every fan normal on the walk, within the normal tolerance
  // of the normal sum, and so within twice that tolerance (a margin covers
  // the rounding of the unit vectors and of the dot products) of the
  // ring's first member normal. A ring with a member normal further from
  // it fails from every start; a walk with a fan normal further from it,
  // or failing one of its shape tests (which do not depend on the normal),
  // fails for every start it serves. Those starts are not grown (a fan
  // that fails leaves everything as it was): a ring that cannot go costs
  // the walks from its vertices until they fail, once each, not a fan as
  // long as the ring from every start.
  struct Box {
    double lo[3], hi[3];
  };
  struct Ring {
    std::vector<size_t> entries;        // list entries in ring order
    std::vector<int8_t> walk;           // by ring place: -1 not yet read, 0 fails, 1 may pass (180: 1 refused)
    bool flatFails = false;             // no start can lie flat
    Vec reference{0, 0, 0};             // the first member's normal
    // 180 mode.
    std::vector<Vec> points;            // the ring vertices by place
    std::vector<int32_t> reach;         // over the ring twice round, as a max tree: the place whose shape test
                                        // fails the walk from a place whose first step passes (0: it does
                                        // not pass; kFar: none found near)
    size_t reachLeaves = 0;
    std::vector<Box> tree;              // boxes of the directions from v, by blocks of places, as a binary tree
    size_t leaves = 0;                  // blocks, rounded up to a power of two
  };
  static constexpr size_t kRingFrom = 16;  // triangles of a ring read as one
  std::vector<Ring> rings_;
  std::vector<std::pair<size_t, size_t>> ringOf_;  // by list entry: ring (none: the size of rings_), place
  double ringCosine_ = -2;                         // the cosine of twice the tolerance and its margin

  bool findRings(qpfVertex* v, const std::vector<qptTriangle*>& list) {
    if (list.size() < kRingFrom || hasRepeat(byFollowing_) || hasRepeat(byPreceding_)) return false;
    rings_.clear();
    ringOf_.assign(list.size(), {SIZE_MAX, 0});
    const double alpha = std::acos(std::max(-1.0, static_cast<double>(cn_) - 1e-5));
    const double twice = 2 * alpha + 1e-6;
    ringCosine_ = twice >= 3.141592653589793 ? -2 : std::cos(twice);
    bool any = false;
    for (size_t first = 0; first < list.size(); ++first) {
      if (ringOf_[first].first != SIZE_MAX) continue;
      Ring ring;
      bool closed = false;
      for (size_t i = first;;) {
        ring.entries.push_back(i);
        ringOf_[i] = {rings_.size(), ring.entries.size() - 1};
        const auto next = runOf(byFollowing_, preceding(list[i], v));
        if (next.first == next.second) break;
        i = next.first->second;
        if (i == first) {
          closed = true;
          break;
        }
        if (ringOf_[i].first != SIZE_MAX) break;
      }
      if (!closed || ring.entries.size() < kRingFrom) {
        for (const size_t i : ring.entries) ringOf_[i] = {SIZE_MAX - 1, 0};  // grown as it is
        continue;
      }
      ring.walk.assign(ring.entries.size(), -1);
      if (mode_ == 1) {
        ring.reference = ptred::normalOf(list[ring.entries[0]]);
        for (const size_t i : ring.entries) {
          if (!withinTwice(ptred::normalOf(list[i]), ring.reference)) ring.flatFails = true;
        }
      } else {
        prepareStraight(v, list, &ring);
      }
      rings_.push_back(std::move(ring));
      any = true;
    }
    ringList_ = &list;
    ringVertex_ = v;
    return any;
  }

  // Whether the angle between a and b may be at most twice the normal
  // tolerance (with its margin); NaN components give false.
  bool withinTwice(Vec a, Vec b) const {
    const double ab = static_cast<double>(a.x) * b.x + static_cast<double>(a.y) * b.y + static_cast<double>(a.z) * b.z;
    const double aa = static_cast<double>(a.x) * a.x + static_cast<double>(a.y) * a.y + static_cast<double>(a.z) * a.z;
    const double bb = static_cast<double>(b.x) * b.x + static_cast<double>(b.y) * b.y + static_cast<double>(b.z) * b.z;
    const double c = ab / std::sqrt(aa * bb);
    if (std::isnan(c)) return false;
    return c >= ringCosine_;
  }

  // True when the fan grown from list entry i is sure to fail.
  bool ringRefuses(size_t i) {
    const auto [r, place] = ringOf_[i];
    if (r >= rings_.size()) return false;
    Ring& ring = rings_[r];
    if (mode_ == 0) {
      int8_t& known = ring.walk[place];
      if (known < 0) known = straightFanFails(ring, place) ? 1 : 0;
      return known != 0;
    }
    if (ring.flatFails) return true;
    const size_t m = ring.entries.size();
    return !walkMayPass(&ring, place) && !walkMayPass(&ring, (place + 1) % m);
  }

  // The apex walk around a ring from place q, with the fan normals held
  // against the ring's first member normal in place of the normal sum.
  bool walkMayPass(Ring* ring, size_t q) {
    int8_t& known = ring->walk[q];
    if (known >= 0) return known != 0;
    const std::vector<qptTriangle*>& list = *ringList_;
    const size_t m = ring->entries.size();
    const auto at = [&](size_t k) { return ptred::point(following(list[ring->entries[(q + k) % m]], ringVertex_)); };
    const Vec origin = at(0);
    Vec d = ptred::unit(ptred::sub(at(1), origin));
    known = 1;
    for (size_t step = 2; step < m; ++step) {
      const ApexStep s = apexStep(origin, d, at(step), at(step - 1));
      if (!s.shapePasses || !withinTwice(s.normal, ring->reference)) {
        known = 0;
        break;
      }
      d = s.direction;
    }
    return known != 0;
  }
  const std::vector<qptTriangle*>* ringList_ = nullptr;
  qpfVertex* ringVertex_ = nullptr;

  // The closed rings in 180 mode.
  // note: a fan grown from ring place j (start P[j], axis v - P[j]) takes
  // the ring's triangles in turn and closes at the first end P[j + k], k of
  // 2 or more, whose straightness cosine is not below the edge cosine (a
  // NaN there, a triangle already taken before it, or none before the ring
  // comes round to P[j], whose cosine is -1, and it fails). Its ring is
  // P[j .. j + k]: the first step of the apex walk from place q < k - 1 is
  // the ring's own step from P[j + q] over the next two vertices; the walks
  // from places k - 1 and k step over P[j]. When every walk from a place
  // before k - 1 fails a shape test (not depending on the normal) by P[j + k]
  // (a walk the ring's own first step fails, or one found failing on a walk
  // along the ring read once per place), and those two walks fail one, the
  // fan fails from j whatever is present. A cosine not below the edge cosine (rounding
  // covered by a margin) puts the direction from v within a chord of the
  // axis's: the first such end is found by a search of a tree of boxes
  // around the directions by blocks of places, each block within the chord
  // read place by place, so the search costs the blocks near the axis, not
  // the walk of the ring from every start.
  static constexpr size_t kBlock = 16;  // places a leaf box holds

  static void direction(Vec from, Vec to, double out[3]) {
    out[0] = static_cast<double>(to.x) - from.x;
    out[1] = static_cast<double>(to.y) - from.y;
    out[2] = static_cast<double>(to.z) - from.z;
    const double l = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
    for (int k = 0; k < 3; ++k) out[k] /= l;
  }
  double straightChord() const {
    return std::sqrt(std::max(0.0, 2 - 2 * (static_cast<double>(ce_) - 1e-5))) + 1e-9;
  }

  bool firstStepPasses(Vec origin, Vec next, Vec after) const {
    const Vec d = ptred::unit(ptred::sub(next, origin));
    return apexStep(origin, d, after, next).shapePasses;
  }

  void prepareStraight(qpfVertex* v, const std::vector<qptTriangle*>& list, Ring* ring) {
    const size_t m = ring->entries.size();
    ring->points.clear();
    for (const size_t i : ring->entries) ring->points.push_back(ptred::point(following(list[i], v)));
    ring->reachLeaves = 1;
    while (ring->reachLeaves < 2 * m) ring->reachLeaves *= 2;
    ring->reach.assign(2 * ring->reachLeaves, 0);
    for (size_t t = 0; t < m; ++t) {
      if (!firstStepPasses(ring->points[t], ring->points[(t + 1) % m], ring->points[(t + 2) % m])) continue;
      const int32_t u = shapeFailure(*ring, t);
      ring->reach[ring->reachLeaves + t] = u;
      ring->reach[ring->reachLeaves + t + m] = u == kFar ? kFar : u + static_cast<int32_t>(m);
    }
    for (size_t n = ring->reachLeaves - 1; n >= 1; --n) ring->reach[n] = std::max(ring->reach[2 * n], ring->reach[2 * n + 1]);
    const size_t blocks = (m + kBlock - 1) / kBlock;
    ring->leaves = 1;
    while (ring->leaves < blocks) ring->leaves *= 2;
    const double inf = std::numeric_limits<double>::infinity();
    ring->tree.assign(2 * ring->leaves, Box{{inf, inf, inf}, {-inf, -inf, -inf}});
    const Vec centre = ptred::point(v);
    for (size_t i = 0; i < m; ++i) {
      double u[3];
      direction(centre, ring->points[i], u);
      Box& box = ring->tree[ring->leaves + i / kBlock];
      for (int k = 0; k < 3; ++k) {
        // note: a NaN direction makes the box NaN, which is never left out.
        box.lo[k] = std::isnan(u[k]) || std::isnan(box.lo[k]) ? u[k] + box.lo[k] : std::min(box.lo[k], u[k]);
        box.hi[k] = std::isnan(u[k]) || std::isnan(box.hi[k]) ? u[k] + box.hi[k] : std::max(box.hi[k], u[k]);
      }
    }
    for (size_t n = ring->leaves - 1; n >= 1; --n) {
      const Box& a = ring->tree[2 * n];
      const Box& b = ring->tree[2 * n + 1];
      Box& box = ring->tree[n];
      for (int k = 0; k < 3; ++k) {
        box.lo[k] = std::isnan(a.lo[k]) || std::isnan(b.lo[k]) ? a.lo[k] + b.lo[k] : std::min(a.lo[k], b.lo[k]);
        box.hi[k] = std::isnan(a.hi[k]) || std::isnan(b.hi[k]) ? a.hi[k] + b.hi[k] : std::max(a.hi[k], b.hi[k]);
      }
    }
  }

  // The walk from ring place t along the ring (not coming round), with its
  // shape tests alone: the first place whose test fails it, or kFar when
  // none does within kReachSteps steps.
  // note: a fan whose ring runs on past that place (unturned) tries the
  // same steps from t, the same points in the same order, so its walk from
  // t fails there or before (the normal test can only fail it sooner).
  static constexpr int32_t kFar = std::numeric_limits<int32_t>::max();
  static constexpr size_t kReachSteps = 64;
  int32_t shapeFailure(const Ring& ring, size_t t) const {
    const size_t m = ring.points.size();
    const Vec origin = ring.points[t];
    Vec d = ptred::unit(ptred::sub(ring.points[(t + 1) % m], origin));
    for (size_t u = t + 2; u < t + m && u < t + 2 + kReachSteps; ++u) {
      const ApexStep s = apexStep(origin, d, ring.points[u % m], ring.points[(u - 1) % m]);
      if (!s.shapePasses) return static_cast<int32_t>(u);
      d = s.direction;
    }
    return kFar;
  }

  // The largest reach of the places in [lo, hi].
  static int32_t maxReach(const Ring& ring, size_t lo, size_t hi) {
    int32_t best = 0;
    for (size_t a = lo + ring.reachLeaves, b = hi + ring.reachLeaves + 1; a < b; a /= 2, b /= 2) {
      if (a % 2 == 1) best = std::max(best, ring.reach[a++]);
      if (b % 2 == 1) best = std::max(best, ring.reach[--b]);
    }
    return best;
  }

  // Whether a box may hold a direction within `chord` of `a` (NaN: yes).
  static bool boxNear(const Box& box, const double a[3], double chord) {
    double sum = 0;
    for (int k = 0; k < 3; ++k) {
      const double below = box.lo[k] - a[k], above = a[k] - box.hi[k];
      const double gap = below > 0 ? below : (above > 0 ? above : 0);
      if (std::isnan(below) || std::isnan(above)) return true;
      sum += gap * gap;
    }
    return !(sum > chord * chord);
  }

  // The first block in [from, to] of node n (covering [lo, hi]) whose box
  // is near `a`, or SIZE_MAX.
  size_t nearBlock(const Ring& ring, size_t n, size_t lo, size_t hi, size_t from, size_t to, const double a[3],
                   double chord) const {
    if (hi < from || lo > to || !boxNear(ring.tree[n], a, chord)) return SIZE_MAX;
    if (n >= ring.leaves) return n - ring.leaves;
    const size_t mid = lo + (hi - lo) / 2;
    const size_t left = nearBlock(ring, 2 * n, lo, mid, from, to, a, chord);
    return left != SIZE_MAX ? left : nearBlock(ring, 2 * n + 1, mid + 1, hi, from, to, a, chord);
  }

  // True when the fan grown from place j is sure to fail.
  bool straightFanFails(const Ring& ring, size_t j) const {
    const size_t m = ring.points.size();
    const Vec centre = ptred::point(ringVertex_);
    const Vec axis = ptred::sub(centre, ring.points[j]);
    const float axisLength = ptred::length(axis);
    double a[3];
    direction(ring.points[j], centre, a);
    const double chord = straightChord();
    // The places after j + 1 in ring order, as one or two runs of places.
    size_t runs[2][2];
    int count = 0;
    if (j + 2 < m) {
      runs[count][0] = j + 2;
      runs[count++][1] = m - 1;
      if (j > 0) {
        runs[count][0] = 0;
        runs[count++][1] = j - 1;
      }
    } else {
      runs[count][0] = j + 2 - m;
      runs[count++][1] = j - 1;
    }
    size_t k = 0;
    float cosine = 0;
    for (int r = 0; r < count && k == 0; ++r) {
      for (size_t from = runs[r][0]; from <= runs[r][1] && k == 0;) {
        const size_t block =
            nearBlock(ring, 1, 0, ring.leaves - 1, from / kBlock, runs[r][1] / kBlock, a, chord);
        if (block == SIZE_MAX) break;
        const size_t first = std::max(from, block * kBlock);
        const size_t last = std::min(runs[r][1], block * kBlock + kBlock - 1);
        for (size_t i = first; i <= last; ++i) {
          const Vec out = ptred::sub(ring.points[i], centre);
          const float c = ptred::dot(out, axis) / (ptred::length(out) * axisLength);
          if (!(c < ce_)) {
            k = (i + m - j) % m;
            cosine = c;
            break;
          }
        }
        from = last + 1;
      }
    }
    if (k == 0 || std::isnan(cosine)) return true;
    // note: a walk from a place before j + k - 1 whose shape test fails
    // at j + k or before fails in this fan too. One that passes them up to
    // P[j + k] starts within kReachSteps + 2 places of it (or was not read
    // to its end: kFar, and the fan is grown); those are walked in this fan,
    // with k steps in all (the cost of growing it) before it is grown.
    const auto end = static_cast<int32_t>(j + k);
    const size_t near = k - 2 > kReachSteps + 2 ? j + k - 2 - kReachSteps - 2 : j;
    if (near > j && maxReach(ring, j, near - 1) > end) return false;
    size_t budget = k;
    for (size_t t = near; t <= j + k - 2; ++t) {
      if (ring.reach[ring.reachLeaves + t] > end && shapesMayPass(ring, j, k, t - j, &budget)) return false;
    }
    return !shapesMayPass(ring, j, k, k - 1) && !shapesMayPass(ring, j, k, k);
  }

  // The apex walk from place q of the fan ring P[j .. j + k] with its shape
  // tests alone: false when one fails (the walk fails whatever the normal).
  // With a budget of steps, true once it is spent.
  bool shapesMayPass(const Ring& ring, size_t j, size_t k, size_t q, size_t* budget = nullptr) const {
    const size_t m = ring.points.size(), size = k + 1;
    const auto at = [&](size_t place) { return ring.points[(j + place) % m]; };
    const Vec origin = at(q);
    Vec d = ptred::unit(ptred::sub(at((q + 1) % size), origin));
    for (size_t step = 2; step < size; ++step) {
      if (budget != nullptr && (*budget)-- == 0) return true;
      const size_t w = (q + step) % size;
      const ApexStep s = apexStep(origin, d, at(w), at((w + size - 1) % size));
      if (!s.shapePasses) return false;
      d = s.direction;
    }
    return true;
  }

  // A test, in one walk of the list, that the fans can take every triangle.
  // note: a fan passes through a ring vertex as often as it leaves it, but
  // for its start and end; where a ring vertex starts more triangles than end
  // there (the border of an open fan), some fan must start there and close:
  // in 360 mode none can (it ends where it starts), in 180 mode only when a
  // ring vertex lies straight on beyond v. Without that no growth can take
  // every triangle, and the growths, each as long as the fan, are not tried
  // (the result is the same: the vertex stays), so a vertex shared by many
  // triangles (a large polygon's first vertex) costs no quadratic walk.
  bool mayCoverAll(qpfVertex* v, const std::vector<qptTriangle*>& list) {
    for (auto run = byFollowing_.cbegin(); run != byFollowing_.cend();) {
      const qpfVertex* start = run->first;
      const auto leaving = runOf(byFollowing_, start);
      const auto arriving = runOf(byPreceding_, start);
      run = leaving.second;
      if (leaving.second - leaving.first <= arriving.second - arriving.first) continue;
      if (mode_ == 1) return false;
      const Vec axis = ptred::sub(ptred::point(v), ptred::point(start));
      const float axisLength = ptred::length(axis);
      bool straight = false;
      for (const qptTriangle* t : list) {
        const Vec out = ptred::sub(ptred::point(preceding(t, v)), ptred::point(v));
        const float c = ptred::dot(out, axis) / (ptred::length(out) * axisLength);
        if (c >= ce_) {
          straight = true;
          break;
        }
      }
      if (!straight) return false;
    }
    return true;
  }

  // A test, in one walk of each chain, that the fans can take every
  // triangle of a chain.
  // note: where no ring vertex starts or ends more than one of v's
  // triangles, a fan grows along a single path of them: from a triangle to
  // the one starting where it ends. A path's first triangle (none ends where
  // it starts) can be taken only by its own fan, and that fan, when it
  // closes, holds the triangles up to the first straight end with all of
  // them present: the fan grown from it here, which passes or fails as it
  // does in the walk (the same members in the same order). Then the next
  // triangle of the path can be taken only by its own fan, and so on. So
  // when one of these fans fails, some triangle is left that no fan in the
  // walk can take, and the walk, which grows a fan from every entry (each
  // as long as the path: a large polygon's first vertex would cost a
  // quadratic walk), is not tried: the vertex stays, as it would after it.
  bool chainsMayBeCovered(qpfVertex* v, const std::vector<qptTriangle*>& list) {
    if (hasRepeat(byFollowing_) || hasRepeat(byPreceding_)) return true;
    std::vector<char> present(list.size(), 1);
    std::vector<Group> grown;
    for (size_t first = 0; first < list.size(); ++first) {
      const auto arriving = runOf(byPreceding_, following(list[first], v));
      if (arriving.first != arriving.second) continue;  // inside a path or a ring
      for (size_t i = first; present[i] != 0;) {
        if (growGroup(v, list, i, &present, &grown) == 0) return false;
        const auto next = runOf(byFollowing_, grown.back().members.back().end);
        grown.clear();
        if (next.first == next.second) break;
        i = next.first->second;
      }
    }
    return true;
  }

  // Grows one fan from list entry i; the number of triangles it took, or 0
  // (entries as they were).
  size_t growGroup(qpfVertex* v, const std::vector<qptTriangle*>& list, size_t i, std::vector<char>* present,
                   std::vector<Group>* groups) {
    Group g;
    qptTriangle* first = list[i];
    g.start = following(first, v);
    const Vec axis = ptred::sub(ptred::point(v), ptred::point(g.start));
    const float axisLength = ptred::length(axis);
    g.members.push_back({first, preceding(first, v)});
    Vec sum = ptred::normalOf(first);
    std::vector<size_t> cleared{i};
    (*present)[i] = 0;
    bool closed = false;
    for (;;) {
      qpfVertex* end = g.members.back().end;
      const auto run = runOf(byFollowing_, end);
      size_t k = list.size();
      for (auto e = run.first; e != run.second; ++e) {
        if ((*present)[e->second] != 0) {
          k = e->second;
          break;
        }
      }
      if (k == list.size()) break;
      (*present)[k] = 0;
      cleared.push_back(k);
      g.members.push_back({list[k], preceding(list[k], v)});
      const Vec n = ptred::normalOf(list[k]);
      sum = {sum.x + n.x, sum.y + n.y, sum.z + n.z};
      qpfVertex* t = g.members.back().end;
      if (mode_ == 0) {
        const Vec out = ptred::sub(ptred::point(t), ptred::point(v));
        const float c = ptred::dot(out, axis) / (ptred::length(out) * axisLength);
        if (c < ce_) continue;
        closed = !std::isnan(c);  // note: a zero-length direction is no straight line
        break;
      }
      if (t == g.start) {
        closed = true;
        break;
      }
    }
    if (closed) {
      g.ring.push_back(g.start);
      for (const Member& m : g.members) g.ring.push_back(m.end);
      closed = isFlat(&g, sum) && findApex(&g);
    }
    if (!closed) {
      for (size_t c : cleared) (*present)[c] = 1;
      return 0;
    }
    const size_t count = g.members.size();
    groups->push_back(std::move(g));
    return count;
  }

  bool isFlat(Group* g, Vec sum) const {
    g->normal = ptred::unit(sum);
    for (const Member& m : g->members) {
      if (!(ptred::dot(ptred::normalOf(m.triangle), g->normal) >= cn_)) return false;
    }
    return true;
  }

  // One step of an apex walk from `origin` (d: the direction to the ring
  // vertex before w): the direction to w, the fan triangle's unit normal,
  // and whether the two shape tests pass.
  // note: every comparison is written so that NaN fails it.
  struct ApexStep {
    Vec direction;
    Vec normal;
    bool shapePasses;
  };
  ApexStep apexStep(Vec origin, Vec d, Vec wp, Vec before) const {
    const Vec d2 = ptred::unit(ptred::sub(wp, origin));
    const Vec edge = ptred::unit(ptred::sub(wp, before));
    const Vec n = ptred::unit(ptred::cross(d, d2));
    return {d2, n, std::fabs(ptred::dot(d, d2)) <= cs_ && std::fabs(ptred::dot(edge, d)) <= cs_};
  }

  bool findApex(Group* g) const {
    const std::vector<qpfVertex*>& ring = g->ring;
    const size_t size = ring.size();
    // note: in 360 mode no walk but those from places 0 and 1 can pass when
    // the ring has 3 members or more (see findRings); the others are not
    // walked, the answer is the same.
    const size_t candidates = mode_ == 1 && size >= 4 && !qptReducePlainWalks ? 2 : size;
    for (size_t q = 0; q < candidates; ++q) {
      const Vec origin = ptred::point(ring[q]);
      Vec d = ptred::unit(ptred::sub(ptred::point(ring[(q + 1) % size]), origin));
      bool ok = true;
      // note: the ring vertex before q closes the last fan triangle of a 180
      // ring, so it is tested there too (else that triangle could fold over
      // the others); in 360 it is q's own point again.
      const size_t end = mode_ == 0 ? size : size - 1;
      for (size_t step = 2; ok && step < end; ++step) {
        const size_t w = (q + step) % size;
        const ApexStep s = apexStep(origin, d, ptred::point(ring[w]), ptred::point(ring[(w + size - 1) % size]));
        if (!s.shapePasses || !(ptred::dot(s.normal, g->normal) > cn_)) ok = false;
        d = s.direction;
      }
      if (ok) {
        g->apex = q;
        return true;
      }
    }
    return false;
  }

  // Forms every fan triangle before anything changes; false (reported) when
  // one cannot be formed.
  bool formFans(const std::vector<Group>& groups, std::vector<NewTriangle>* fans) const {
    for (const Group& g : groups) {
      const size_t size = g.ring.size();
      const size_t last = mode_ == 1 ? size - 2 : size - 1;  // 360: the triangle back onto the apex is not made
      qpfVertex* q = g.ring[g.apex];
      for (size_t k = 1; k < last; ++k) {
        qpfVertex* p = g.ring[(g.apex + k) % size];
        qpfVertex* w = g.ring[(g.apex + k + 1) % size];
        float normal[3];
        if (p == q || w == q || p == w || qptVertexTriangleNormal(q, p, w, normal) == 0) {
          report(q, p, w);
          return false;
        }
        fans->push_back({g.members.front().triangle->patch, {q, p, w}});
      }
    }
    return true;
  }

  void report(const qpfVertex* q, const qpfVertex* p, const qpfVertex* w) const {
    (void)qpgFail(0x8006, "Reduce Problems %d!\n", mode_);
    if (!qpgErrorsOn()) return;
    for (const qpfVertex* v : {q, p, w}) {
      const auto found = runOf(positions_, v);
      qpgPrint("Vert %d %6.2f %6.2f %6.2f ", found.first != found.second ? static_cast<int>(found.first->second) : -1,
               static_cast<double>(v->point[0]), static_cast<double>(v->point[1]),
               static_cast<double>(v->point[2]));
    }
    qpgPrint("\n");
  }

  // Marks the straight continuation of each neighbour q of v: the vertex r
  // beyond q whose direction from q is closest to v -> q, when within the
  // normal tolerance.
  void markNeighbours(qpfVertex* v, const std::vector<qptTriangle*>& list) {
    // note: a neighbour shared by two triangles of v gives the same mark
    // twice; it is looked at once.
    std::unordered_set<const qpfVertex*> seen;
    for (const qptTriangle* t : list) {
      for (qpfVertex* q : t->vertex) {
        if (q == v || !seen.insert(q).second) continue;
        const Vec in = ptred::unit(ptred::sub(ptred::point(q), ptred::point(v)));
        qpfVertex* best = nullptr;
        if (!continuationByDirection(v, q, in, &best)) best = continuationByWalk(v, q, in);
        if (best != nullptr) setMark(static_cast<int32_t>(runOf(positions_, best).first->second), kTryAgain);
      }
    }
  }

  // The continuation from a walk of q's triangles: the first vertex of the
  // largest cosine, or none when that is not above the normal cosine.
  qpfVertex* continuationByWalk(const qpfVertex* v, qpfVertex* q, Vec in) {
    qpfVertex* best = nullptr;
    float bestCos = 0;
    for (qptTriList* e = qptVertexTriList(mesh_, q); e != nullptr; e = qptTriListNext(e)) {
      for (qpfVertex* r : qptTriListTriangle(e)->vertex) {
        if (r == v || r == q) continue;
        const float c = ptred::dot(in, directionOf(q, r));
        if (best == nullptr ? !std::isnan(c) : c > bestCos) {
          best = r;
          bestCos = c;
        }
      }
    }
    return best != nullptr && bestCos > cn_ ? best : nullptr;
  }

  static Vec directionOf(const qpfVertex* q, const qpfVertex* r) {
    return ptred::unit(ptred::sub(ptred::point(r), ptred::point(q)));
  }

  // note: the neighbours of a vertex of many triangles are also kept by
  // their direction from it, in the cells of a grid over directions as wide
  // as the chord of the normal tolerance (with room for rounding), so every
  // neighbour within the tolerance lies in the 27 cells around the query's
  // own. A single best one is the walk's answer; where two distinct ones tie
  // the walk's order decides, so the walk is taken.
  // note: equal best cosines go to the neighbour the walk meets first: the
  // one in the triangle nearest the head of q's list (then by slot). Every
  // triangle made in a pass enters the head of its vertices' lists, and the
  // pass tells the index of each triangle it makes or takes out, so a place
  // counter kept from the walk that made the index orders q's list as the
  // walk does.
  // note: a cell is flat arrays of its neighbours and their directions
  // from q, taken when they enter (points never move during a pass, so it
  // is the direction a query would take); a neighbour leaves by a swap
  // with the last. The answer never depends on the order within a cell: a
  // single best is the best, and tied ones go to the walk's order.
  struct Cell {
    std::vector<qpfVertex*> vertex;
    std::vector<float> x, y, z;  // directionOf(q, vertex)
    size_t size() const { return vertex.size(); }
    void push(qpfVertex* r, Vec d) {
      vertex.push_back(r);
      x.push_back(d.x);
      y.push_back(d.y);
      z.push_back(d.z);
    }
    // Moves the last to `at` and drops the last.
    void moveLastTo(size_t at) {
      vertex[at] = vertex.back();
      x[at] = x.back();
      y[at] = y.back();
      z[at] = z.back();
      vertex.pop_back();
      x.pop_back();
      y.pop_back();
      z.pop_back();
    }
  };
  struct Use {
    int32_t slots = 0;  // its slots in q's triangles
    uint32_t at = 0;    // its place in its cell
    uint32_t fineAt = 0;  // and in its fine cell
  };
  struct DirectionIndex {
    std::unordered_map<const qpfVertex*, Use> uses;  // neighbours of q
    std::unordered_map<uint32_t, Cell> cells;
    std::unordered_map<const qptTriangle*, int64_t> places;  // q's triangles: smaller is nearer the head
    int64_t head = 0;                                        // the place of the list's head
    std::unordered_map<uint64_t, Cell> fine;  // cells kFine times narrower
  };
  static constexpr int32_t kFine = 8;
  static constexpr int32_t kIndexedFrom = 32;  // triangles of a vertex

  bool cellOf(Vec d, int32_t cell[3]) const {
    const float c[3] = {d.x, d.y, d.z};
    for (int k = 0; k < 3; ++k) {
      if (!std::isfinite(c[k])) return false;
      cell[k] = static_cast<int32_t>(std::floor(static_cast<double>(c[k]) / cellWidth_));
    }
    return true;
  }
  static uint32_t keyOf(int32_t x, int32_t y, int32_t z) {
    return (static_cast<uint32_t>(x + 512) << 20) | (static_cast<uint32_t>(y + 512) << 10) |
           static_cast<uint32_t>(z + 512);
  }
  bool fineCellOf(Vec d, int32_t cell[3]) const {
    const float c[3] = {d.x, d.y, d.z};
    for (int k = 0; k < 3; ++k) {
      if (!std::isfinite(c[k])) return false;
      cell[k] = static_cast<int32_t>(std::floor(static_cast<double>(c[k]) * kFine / cellWidth_));
    }
    return true;
  }
  static uint64_t fineKeyOf(int32_t x, int32_t y, int32_t z) {
    return (static_cast<uint64_t>(x + 32768) << 32) | (static_cast<uint64_t>(y + 32768) << 16) |
           static_cast<uint64_t>(z + 32768);
  }

  void indexNeighbour(DirectionIndex* index, const qpfVertex* q, qpfVertex* r, int32_t change) {
    const auto use = index->uses.try_emplace(r).first;
    const bool was = use->second.slots > 0;
    use->second.slots += change;
    const bool is = use->second.slots > 0;
    if (was == is) {
      if (!is) index->uses.erase(use);
      return;
    }
    int32_t cell[3];
    const Vec d = directionOf(q, r);
    if (!cellOf(d, cell)) {  // no cosine to compare
      if (!is) index->uses.erase(use);
      return;
    }
    const uint32_t key = keyOf(cell[0], cell[1], cell[2]);
    int32_t fine[3];
    (void)fineCellOf(d, fine);
    const uint64_t fineKey = fineKeyOf(fine[0], fine[1], fine[2]);
    if (change > 0) {
      Cell& c = index->cells[key];
      use->second.at = static_cast<uint32_t>(c.size());
      c.push(r, d);
      Cell& f = index->fine[fineKey];
      use->second.fineAt = static_cast<uint32_t>(f.size());
      f.push(r, d);
      return;
    }
    const Use gone = use->second;
    index->uses.erase(use);
    leaveCell(index, &index->cells, key, gone.at, &Use::at);
    leaveCell(index, &index->fine, fineKey, gone.fineAt, &Use::fineAt);
  }

  // Takes the candidate at `at` out of its cell, the cell's last taking
  // its place.
  template <class Key>
  static void leaveCell(DirectionIndex* index, std::unordered_map<Key, Cell>* cells, Key key, uint32_t at,
                        uint32_t Use::*place) {
    const auto it = cells->find(key);
    Cell& cell = it->second;
    if (at + 1 < cell.size()) index->uses.find(cell.vertex.back())->second.*place = at;
    cell.moveLastTo(at);
    if (cell.size() == 0) cells->erase(it);
  }

  // Keeps the indexes up to date with a triangle added (+1) or taken out (-1).
  void indexTriangle(const qptTriangle* t, int32_t change) {
    for (int i = 0; i < 3; ++i) {
      const qpfVertex* q = t->vertex[i];
      if ((i > 0 && t->vertex[0] == q) || (i > 1 && t->vertex[1] == q)) continue;
      const auto it = directions_.find(q);
      if (it == directions_.end()) continue;
      for (qpfVertex* r : t->vertex) {
        if (r != q) indexNeighbour(&it->second, q, r, change);
      }
      if (change > 0) {
        it->second.places[t] = --it->second.head;
      } else {
        (void)it->second.places.erase(t);
      }
    }
  }

  // The continuation by the direction index; false when the walk must
  // answer (a vertex of few triangles, a wide tolerance).
  bool continuationByDirection(const qpfVertex* v, qpfVertex* q, Vec in, qpfVertex** best) {
    if (qptReducePlainWalks || !(cn_ > 0.5f)) return false;
    auto it = directions_.find(q);
    if (it == directions_.end()) {
      int32_t count = 0;
      for (qptTriList* e = qptVertexTriList(mesh_, q); e != nullptr && count < kIndexedFrom;
           e = qptTriListNext(e))
        ++count;
      if (count < kIndexedFrom) return false;
      cellWidth_ = std::sqrt(2.0 - 2.0 * static_cast<double>(cn_) + 1e-4);
      it = directions_.emplace(q, DirectionIndex{}).first;
      int64_t place = 0;
      for (qptTriList* e = qptVertexTriList(mesh_, q); e != nullptr; e = qptTriListNext(e)) {
        for (qpfVertex* r : qptTriListTriangle(e)->vertex) {
          if (r != q) indexNeighbour(&it->second, q, r, 1);
        }
        it->second.places[qptTriListTriangle(e)] = place++;
      }
    }
    *best = nullptr;
    int32_t cell[3];
    if (!cellOf(in, cell)) return true;  // every cosine is NaN
    float bestCos = cn_;
    tied_.clear();
    const auto consider = [&](const Cell& members) {
      // note: the cosines first, in one run over the arrays (each as
      // ptred::dot forms it), then their largest, then the ones equal to
      // it in the cell's order: what a scan keeping the best and its ties
      // would give, without a branch per neighbour.
      const size_t n = members.size();
      cosines_.resize(n);
      float* c = cosines_.data();
      const float* x = members.x.data();
      const float* y = members.y.data();
      const float* z = members.z.data();
      qpfVertex* const* r = members.vertex.data();
      for (size_t i = 0; i < n; ++i) c[i] = in.x * x[i] + in.y * y[i] + in.z * z[i];
      float top = -std::numeric_limits<float>::infinity();
      for (size_t i = 0; i < n; ++i) {
        const float ci = r[i] == v ? -std::numeric_limits<float>::infinity() : c[i];
        top = ci > top ? ci : top;  // note: a cosine that is not a number never wins
      }
      if (top > bestCos) {
        size_t i = 0;
        while (!(c[i] == top && r[i] != v)) ++i;
        *best = r[i];
        bestCos = top;
        tied_.clear();
        for (++i; i < n; ++i)
          if (c[i] == top && r[i] != v && r[i] != *best) tied_.push_back(r[i]);
      } else if (top == bestCos && *best != nullptr) {
        for (size_t i = 0; i < n; ++i)
          if (c[i] == top && r[i] != v && r[i] != *best) tied_.push_back(r[i]);
      }
    };
    // note: first the 27 narrow cells around the query's. A neighbour
    // outside them lies further than a narrow cell's width w from it, so its
    // cosine is below 1 - w * w / 2 with the rounding of unit vectors and
    // dot products (under 12 units in the last place, held by a margin);
    // a best one above that leaves none outside that could beat or tie it.
    int32_t fine[3];
    (void)fineCellOf(in, fine);
    for (int32_t x = fine[0] - 1; x <= fine[0] + 1; ++x)
      for (int32_t y = fine[1] - 1; y <= fine[1] + 1; ++y)
        for (int32_t z = fine[2] - 1; z <= fine[2] + 1; ++z) {
          const auto found = it->second.fine.find(fineKeyOf(x, y, z));
          if (found != it->second.fine.end()) consider(found->second);
        }
    const double width = cellWidth_ / kFine;
    if (*best == nullptr || !(static_cast<double>(bestCos) > 1 - width * width / 2 + 2e-6)) {
      *best = nullptr;
      bestCos = cn_;
      tied_.clear();
      for (int32_t x = cell[0] - 1; x <= cell[0] + 1; ++x) {
        for (int32_t y = cell[1] - 1; y <= cell[1] + 1; ++y) {
          for (int32_t z = cell[2] - 1; z <= cell[2] + 1; ++z) {
            const auto found = it->second.cells.find(keyOf(x, y, z));
            if (found != it->second.cells.end()) consider(found->second);
          }
        }
      }
    }
    if (tied_.empty()) return true;
    tied_.push_back(*best);
    return firstInWalk(q, it->second, best);
  }

  // Of the tied neighbours, the one the walk of q's list meets first; false
  // (the walk answers) when a triangle has no place.
  bool firstInWalk(qpfVertex* q, const DirectionIndex& index, qpfVertex** best) {
    std::pair<int64_t, int> first{INT64_MAX, 3};
    for (qpfVertex* r : tied_) {
      for (qptTriList* e = qptVertexTriList(mesh_, r); e != nullptr; e = qptTriListNext(e)) {
        const qptTriangle* t = qptTriListTriangle(e);
        int at = 3;
        bool holdsQ = false;
        for (int k = 0; k < 3; ++k) {
          if (t->vertex[k] == q) holdsQ = true;
          if (t->vertex[k] == r && at == 3) at = k;
        }
        if (!holdsQ) continue;
        const auto place = index.places.find(t);
        if (place == index.places.end()) return false;
        const std::pair<int64_t, int> here{place->second, at};
        if (here < first) {
          first = here;
          *best = r;
        }
      }
    }
    return true;
  }
  std::vector<qpfVertex*> tied_;
  std::vector<float> cosines_;  // of the cell being scanned

  // Takes out every group's members and adds its fan, group after group.
  void replace(const std::vector<Group>& groups, const std::vector<NewTriangle>& fans) {
    size_t next = 0;
    for (const Group& g : groups) {
      for (const Member& m : g.members) {
        indexTriangle(m.triangle, -1);
        qptMeshRemoveTriangle(mesh_, m.triangle);
      }
      const size_t made = g.ring.size() - (mode_ == 1 ? 3 : 2);
      for (size_t k = 0; k < made; ++k, ++next) {
        const NewTriangle& f = fans[next];
        qptTriangle* t = qptMeshAddTriangle(mesh_, f.patch, f.v[0], f.v[1], f.v[2]);
        if (t == nullptr) continue;
        qptSetTriangleScratch(t, serial_++);
        indexTriangle(t, 1);
      }
    }
  }

  qptMesh* mesh_;
  std::vector<qpfVertex*>& order_;  // the vertices in bucket order
  ByVertex& positions_;             // every vertex with its place in bucket order
  std::vector<uint8_t>& bare_;      // 1: a vertex without triangles
  int mode_;
  float cn_, cs_, ce_;
  uint32_t verbose_;
  std::vector<uint8_t> mark_;
  std::set<int32_t> tryAgain_;
  std::vector<qptTriangle*> triangles_;  // of the vertex being tried
  ByVertex byFollowing_;  // the vertex being tried: its list entries by the vertex following it
  ByVertex byPreceding_;  // and by the vertex before it
  int32_t serial_ = 0;  // the number of the next new triangle
  std::unordered_map<const qpfVertex*, DirectionIndex> directions_;  // of the vertices of many triangles
  double cellWidth_ = 1;
};

}  // namespace

int PTRreduceMesh(qptMesh* mesh, int mode, float normalTolerance, float shapeTolerance, float edgeTolerance,
                  uint32_t verbose) {
  ptred::VertexOrder order;
  ptred::reduceMesh(mesh, &order, mode, normalTolerance, shapeTolerance, edgeTolerance, verbose);
  return 0;
}

void ptred::reduceMesh(qptMesh* mesh, VertexOrder* order, int mode, float normalTolerance, float shapeTolerance,
                       float edgeTolerance, uint32_t verbose) {
  VertexPass pass(mesh, order, mode, normalTolerance, shapeTolerance, edgeTolerance, verbose);
  pass.run();
}
