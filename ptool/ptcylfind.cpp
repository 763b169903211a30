// Cylinder detection: rings of vertices round an axis grown edge by edge
// from a seed vertex, and the bands of triangles beside a ring turned into
// cylinder records. Works on a mesh that keeps unit normals.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "pfile/pfvertex.h"
#include "ptool/ptcyl.h"
#include "ptool/ptcylangle.h"
#include "ptool/ptmesh.h"
#include "ptool/ptvec3.h"

using qptv::V3;

namespace {

// About 10 degrees. qptCylSideCode also compares it with a sine, to decide when a seed face lies
// nearly across the axis.
constexpr float kFaceAngleTolerance = 0.175f;  // radians: faces of one ring
constexpr float kBandAngleTolerance = 0.78f;   // radians: triangles of one band

// One edge of a ring under construction.
struct qptCylEdge {
  V3 direction;        // unit, start to end
  V3 radial;           // unit radial direction of the end vertex from the centre
  qpfVertex* start;
  qpfVertex* end;
};

// A validated ring: its edges form a closed cycle in vector order.
struct qptCylRing {
  int32_t edgeCount;
  V3 centre;
  V3 axis;
  float meanRadius;
  float a1;  // seed face angle
  std::vector<qptCylEdge> edges;
};

// The plane and radius a ring is grown against.
struct RingGuess {
  V3 centre;
  float radius;
  float offset;  // plane offset h = V . axis
  float a1;
  V3 axis;
};

// A set of vertices emptied in O(1): open addressing on the address, each
// slot stamped with the generation that filled it.
class VertexSet {
 public:
  // Raising the generation makes every filled slot stale at once. When the counter wraps to 0 the
  // stamps are wiped and counting resumes at 1, because an old stamp could otherwise match again
  // and 0 marks a slot never filled.
  void clear() {
    count_ = 0;
    if (++generation_ != 0) return;
    for (Slot& slot : slots_) slot.stamp = 0;
    generation_ = 1;
  }
  bool contains(const qpfVertex* v) const {
    // This also covers the table before its first growth, when there is no slot to probe.
    if (count_ == 0) return false;
    for (size_t i = home(v);; i = (i + 1) & (slots_.size() - 1)) {
      // A stale slot ends the probe. That holds because vertices are never removed singly, so no
      // gap can open in the middle of a run.
      if (slots_[i].stamp != generation_) return false;
      if (slots_[i].vertex == v) return true;
    }
  }
  // Adds v; false when it was there.
  bool insert(const qpfVertex* v) {
    // The table stays at most half full, so a probe always reaches a free slot. With 64 slots the
    // 33rd vertex doubles it, and sizes stay powers of two as the index mask needs.
    if (2 * (count_ + 1) > slots_.size()) grow();
    for (size_t i = home(v);; i = (i + 1) & (slots_.size() - 1)) {
      Slot& slot = slots_[i];
      if (slot.stamp != generation_) {
        slot = Slot{v, generation_};
        ++count_;
        return true;
      }
      if (slot.vertex == v) return false;
    }
  }

 private:
  struct Slot {
    const qpfVertex* vertex = nullptr;
    uint32_t stamp = 0;
  };
  // The index comes from the high bits of the product, which the multiplication mixes better than
  // the low ones.
  size_t home(const qpfVertex* v) const {
    const uint64_t h = (reinterpret_cast<uintptr_t>(v) >> 4) * 0x9e3779b97f4a7c15ull;
    return static_cast<size_t>(h >> 40) & (slots_.size() - 1);
  }
  // Only slots of the live generation move over. They fill at most a quarter of the doubled table,
  // so the insert calls here cannot start another growth.
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 64 : 2 * old.size(), Slot{});
    const uint32_t live = generation_;
    generation_ = 1;
    count_ = 0;
    for (const Slot& slot : old)
      if (slot.stamp == live) (void)insert(slot.vertex);
  }
  std::vector<Slot> slots_;
  size_t count_ = 0;
  uint32_t generation_ = 1;
};

}  // namespace

// What a ring's growth keeps from edge to edge.
struct qptCylGrowth {
  VertexSet afterHead;  // ring vertices after the first, never taken again
  VertexSet seen;       // vertices tried for the edge being found
  std::vector<qptCylEdge> chain;
};

void qptCylGrowthDeleter::operator()(qptCylGrowth* growth) const { delete growth; }

namespace {
using Growth = qptCylGrowth;

V3 pointOf(const qpfVertex* v) { return qptv::load(v->point); }
V3 normalOf(const qptTriangle* t) { return qptv::load(qptTriangleFaceNormal(t)); }

bool hasVertex(const qptTriangle* t, const qpfVertex* v) {
  return t->vertex[0] == v || t->vertex[1] == v || t->vertex[2] == v;
}

// In radians: near 0 or pi for a face lying across the axis, pi/2 for the side of a straight tube.
float faceAngle(const qptTriangle* t, V3 axis) { return qptSafeAcos(qptv::dot(normalOf(t), axis)); }

// A ring's shared data while its bands are examined: work arrays that grow.
struct BandWork {
  // The ring's vertices, in ring order, and their set are filled once by qptCylFromRing; the other
  // members are cleared by each qptCylBand call.
  std::vector<qpfVertex*> ringVertices;
  std::unordered_set<const qpfVertex*> ringSet;
  std::vector<qptTriangle*> band;
  std::unordered_set<const qptTriangle*> bandSet;
  // Kept in the order met along the band, which lets qptCylTubeRecord pick spread points by index.
  std::vector<qpfVertex*> far;
  std::unordered_set<const qpfVertex*> farSet;
  std::vector<qptTriangle*> complementary;
  std::unordered_set<const qptTriangle*> complementarySet;
};

// Next edge of a ring from s0 after edge p; false when none.
bool qptCylNextEdge(qptMesh* mesh, qpfVertex* s0, const qptCylEdge& p, const RingGuess& g,
                    const QptCylAngleTest& face, Growth& growth, qptCylEdge* out) {
  const V3 p0 = pointOf(s0);
  bool found = false;
  float best = 0.0f;
  growth.seen.clear();
  for (qptTriList* e = qptVertexTriList(mesh, s0); e != nullptr; e = qptTriListNext(e)) {
    const qptTriangle* t = qptTriListTriangle(e);
    if (!face.passes(qptv::dot(normalOf(t), g.axis))) continue;
    for (qpfVertex* s : t->vertex) {
      if (s == s0 || growth.afterHead.contains(s)) continue;
      // note: every test below depends on s alone, and a vertex met again
      // through another triangle would give what it gave (a length that
      // passed is no longer below the best), so each is tried once.
      if (!growth.seen.insert(s)) continue;
      const V3 ps = pointOf(s);
      // The vertex may leave the ring's plane by a quarter of the radius. Written as a negated
      // test, so a NaN is refused too.
      if (!(std::fabs(g.offset - qptv::dot(ps, g.axis)) <= g.radius / 4.0f)) continue;
      const V3 fromCentre = ps - g.centre;
      const float distance = qptv::length(fromCentre);
      // The distance may differ from the radius by a factor of 1.5 either way: radius 2 admits
      // about 1.33 to 3. A vertex on the centre gives an infinite ratio and is refused before its
      // radial direction is needed.
      const float ratio = std::fmax(distance / g.radius, g.radius / distance);
      if (!(ratio <= 1.5f)) continue;
      const V3 r = qptv::unit(fromCentre, distance);
      // The new radial direction must lie ahead of the last one about the axis, by a quarter turn
      // at most, so growth keeps going round one way.
      if (qptv::dot(r, p.radial) < 0.0f || qptv::dot(qptv::cross(p.radial, r), g.axis) < 0.0f) continue;
      const V3 step = ps - p0;
      const float len = qptv::length(step);
      const V3 d = qptv::unit(step, len);
      const float u = qptv::dot(d, p.direction);
      if (u < 0.0f) continue;
      // Bends under about 26 degrees (cosine 0.9) may go either way, which tolerates uneven rings;
      // sharper ones must turn forwards about the axis.
      if (u < 0.9f && qptv::dot(qptv::cross(p.direction, d), g.axis) < 0.0f) continue;
      // The shortest step wins, so growth does not skip over a nearer ring vertex; on equal
      // lengths the first one met stays.
      if (!found || len < best) {
        found = true;
        best = len;
        *out = qptCylEdge{d, r, s0, s};
      }
    }
  }
  return found;
}

// Validates a closed chain; false when it is no ring.
bool qptCylMakeRing(V3 axis, std::vector<qptCylEdge>& chain, float a1, qptCylRing* ring) {
  const size_t n = chain.size();
  float turn = 0.0f;
  // The bends of a simple convex loop add up to 2 pi. The slack of 1.02 radians admits uneven
  // rings but refuses a path that winds twice, whose sum is near 12.57.
  for (size_t i = 0; i < n; ++i) turn += qptSafeAcos(qptv::dot(chain[i].direction, chain[(i + 1) % n].direction));
  if (!(std::fabs(turn - 6.283185f) <= 1.02f)) return false;
  V3 centre;
  // The chain is closed, so its start vertices are the whole ring, each counted once; their mean
  // replaces the centre guessed from three points.
  for (const qptCylEdge& e : chain) centre = centre + pointOf(e.start);
  centre = centre / static_cast<float>(n);
  float mean = 0.0f;
  for (const qptCylEdge& e : chain) mean += qptv::length(pointOf(e.start) - centre);
  mean /= static_cast<float>(n);
  for (const qptCylEdge& e : chain) {
    const float d = qptv::length(pointOf(e.start) - centre);
    if (!(std::fmax(d / mean, mean / d) <= 4.0f)) return false;
  }
  ring->edgeCount = static_cast<int32_t>(n);
  ring->centre = centre;
  ring->axis = axis;
  ring->meanRadius = mean;
  ring->a1 = a1;
  // This empties the caller's chain, which qptCylGrowRing clears anyway before the next growth.
  ring->edges = std::move(chain);
  return true;
}

// Tells apart the bands that can meet at one ring edge. For faces nearly across the axis it is 1
// when the triangle lies outwards of a, else 0. Otherwise bit 2 says the third vertex lies up the
// axis and bit 1 that the normal points away from the centre, so an outward-facing tube wall above
// the ring gives 3.
int qptCylSideCode(const qptCylRing& ring, float a1, const qptTriangle* t, const qpfVertex* a,
                   const qpfVertex* b) {
  const V3 pa = pointOf(a);
  if (std::sin(a1) < kFaceAngleTolerance) {
    const V3 centroid = (pointOf(t->vertex[0]) + pointOf(t->vertex[1]) + pointOf(t->vertex[2])) / 3.0f;
    return qptv::dot(pa - ring.centre, centroid - pa) > 0.0f ? 1 : 0;
  }
  const qpfVertex* third = t->vertex[0];
  for (const qpfVertex* v : t->vertex) {
    if (v != a && v != b) third = v;
  }
  int code = 0;
  if (qptv::dot(pointOf(third) - pa, ring.axis) > 0.0f) code |= 2;
  if (qptv::dot(pa - ring.centre, normalOf(t)) > 0.0f) code |= 1;
  return code;
}

// Among the triangles on edge a-b with the wanted side code, takes the one whose face angle is
// nearest a1; null when none fits. The code keeps the band from crossing to the other side of the
// ring.
qptTriangle* qptCylBandTriangle(qptMesh* mesh, const qptCylRing& ring, qpfVertex* a, qpfVertex* b, float a1,
                                int code) {
  qptTriangle* best = nullptr;
  float bestDiff = 0.0f;
  for (qptTriList* e = qptVertexTriList(mesh, a); e != nullptr; e = qptTriListNext(e)) {
    qptTriangle* t = qptTriListTriangle(e);
    if (!hasVertex(t, b)) continue;
    const float diff = std::fabs(a1 - faceAngle(t, ring.axis));
    if (!(diff < kBandAngleTolerance) || qptCylSideCode(ring, a1, t, a, b) != code) continue;
    if (best == nullptr || diff < bestDiff) {
      best = t;
      bestDiff = diff;
    }
  }
  return best;
}

// Records a band that closes on at most one far vertex, as a disk or a cone. Returns 0 with
// nothing recorded when qptCylRangeFaces refuses, and qptCylBand then leaves the triangles in
// place.
int qptCylCapRecord(qptCylBlastState* state, const qptCylRing& ring, float a1, const BandWork& w) {
  int32_t faces = 0;
  if (qptCylRangeFaces(ring.edgeCount, ring.meanRadius, state, &faces) == 0) return 0;
  const V3 firstNormal = normalOf(w.band.front());
  float c[3], m0[3], m1[3], ax[3];
  qptv::store(ring.centre, c);
  // Below a sine of 0.05, about 3 degrees, even a fan with a middle vertex counts as flat. The
  // disk has length 0, both ends on the ring centre and an axis that follows the first triangle's
  // normal.
  if (w.far.empty() || std::sin(a1) < 0.05f) {
    V3 axis = ring.axis;
    if (qptv::dot(axis, firstNormal) < 0.0f) axis = -axis;
    qptv::store(axis, ax);
    qptv::store(-axis, m0);
    qptv::store(axis, m1);
    (void)CreateCylinder(state, ring.edgeCount, faces, kQptCylBody | kQptCylDisk, 0.0f, ax, ring.meanRadius, 0.0f, c,
                         c, m0, m1);
    return 1;
  }
  const V3 apex = pointOf(w.far.front());
  const V3 v = qptv::unit(apex - ring.centre);
  const float len = qptv::length(apex - ring.centre);
  V3 axis = ring.axis;
  if (qptv::dot(axis, v) < 0.0f) axis = -axis;
  // A leaning cone's ring is cut obliquely, so its radius shrinks by the cosine between the apex
  // direction and the ring axis: a lean of 60 degrees halves it.
  const float r0 = std::fabs(qptv::dot(v, axis)) * ring.meanRadius;
  uint32_t flags = kQptCylBody | kQptCylCone;
  // The outside of a cone faces partly towards its apex, so a normal pointing the other way means
  // the inside is the visible side, and both end normals are turned over.
  if (qptv::dot(firstNormal, axis) < 0.0f) {
    flags |= kQptCylReverse;
    qptv::store(axis, m0);
    qptv::store(-v, m1);
  } else {
    qptv::store(-axis, m0);
    qptv::store(v, m1);
  }
  float c1[3];
  qptv::store(apex, c1);
  qptv::store(v, ax);
  (void)CreateCylinder(state, ring.edgeCount, faces, flags, len, ax, r0, 0.0f, c, c1, m0, m1);
  return 1;
}

// Records a band between two rings as a tube, or as an annulus when its faces lie across the axis.
// The far ring's centre and radius are means over w.far, which the caller ensures holds at least
// two vertices.
int qptCylTubeRecord(qptCylBlastState* state, const qptCylRing& ring, float a1, const BandWork& w) {
  const size_t k = w.far.size();
  V3 farCentre;
  for (const qpfVertex* q : w.far) farCentre = farCentre + pointOf(q);
  farCentre = farCentre / static_cast<float>(k);
  float farRadius = 0.0f;
  for (const qpfVertex* q : w.far) farRadius += qptv::length(pointOf(q) - farCentre);
  farRadius /= static_cast<float>(k);
  const float e = qptv::length(farCentre - ring.centre);
  // note: far centre on the ring centre (an annulus) gives no direction; the
  // ring axis stands in, so no NaN reaches a record.
  const V3 a = e > 0.0f ? (farCentre - ring.centre) / e : ring.axis;
  const V3 q0 = pointOf(w.far[0]);
  // The far plane's normal comes from three points a third of the ring apart, indices 0, 4 and 8
  // for 12 vertices. Its sign is arbitrary here and is settled in the branches below.
  V3 d = qptv::unit(qptv::cross(q0 - pointOf(w.far[k / 3]), pointOf(w.far[2 * k / 3]) - q0));
  float ringRadius = ring.meanRadius;
  int32_t faces = 0;
  if (qptCylRangeFaces(ring.edgeCount, std::fmax(ringRadius, farRadius), state, &faces) == 0) return 0;
  V3 n = ring.axis;
  V3 axis;
  float length = 0.0f;
  uint32_t flags = kQptCylBody;
  if (std::sin(a1) < 0.05f) {
    // Centres further apart than the radii differ mean that neither circle lies inside the other:
    // radii 3 and 2 with centres 1.5 apart are refused.
    if (std::fabs(ringRadius - farRadius) < e) return 0;
    axis = n;
    // d is first brought to the side of n, then just one of the two is flipped, so the end normals
    // of an annulus always oppose each other.
    if (qptv::dot(n, d) < 0.0f) d = -d;
    if (ringRadius > farRadius) {
      n = -n;
    } else {
      flags |= kQptCylReverse;
      d = -d;
    }
    flags |= kQptCylAnnulus;
  } else {
    // Each end normal is turned away from the other ring, and each radius is scaled by the cosine
    // between the tube's axis and its ring's normal, so that a slanted cut does not widen the
    // tube.
    if (qptv::dot(a, n) > 0.0f) n = -n;
    ringRadius *= std::fabs(qptv::dot(a, n));
    if (qptv::dot(a, d) < 0.0f) d = -d;
    farRadius *= std::fabs(qptv::dot(a, d));
    const qptTriangle* t = w.band.front();
    if (qptv::dot(normalOf(t), pointOf(t->vertex[0]) - ring.centre) < 0.0f) {
      flags |= kQptCylReverse;
      n = -n;
      d = -d;
    }
    axis = a;
    length = e;
    flags |= kQptCylTube;
  }
  float ax[3], c0[3], c1[3], m0[3], m1[3];
  qptv::store(axis, ax);
  qptv::store(ring.centre, c0);
  qptv::store(farCentre, c1);
  qptv::store(n, m0);
  qptv::store(d, m1);
  (void)CreateCylinder(state, ring.edgeCount, faces, flags, length, ax, ringRadius, farRadius, c0, c1, m0, m1);
  return 1;
}

// Gathers one triangle per ring edge, the far vertices they reach and, for a tube, the triangles
// that fill the gaps between them. The mesh changes only after a record was made; a return of 0
// leaves it as it was.
int qptCylBand(qptCylBlastState* state, const qptCylRing& ring, float a1, int code, BandWork& w) {
  qptMesh* mesh = state->mesh;
  w.band.clear();
  w.bandSet.clear();
  w.far.clear();
  w.farSet.clear();
  w.complementary.clear();
  w.complementarySet.clear();
  const size_t n = w.ringVertices.size();
  int missing = 0;
  for (size_t j = 0; j < n; ++j) {
    qptTriangle* t = qptCylBandTriangle(mesh, ring, w.ringVertices[j], w.ringVertices[(j + 1) % n], a1, code);
    if (t == nullptr) {
      // One edge may lack its triangle; a second gap gives the band up.
      if (++missing > 1) return 0;
      continue;
    }
    // A triangle that spans two ring edges is found twice but must be listed, and later removed,
    // once.
    if (w.bandSet.insert(t).second) w.band.push_back(t);
  }
  if (w.band.empty()) return 0;
  for (const qptTriangle* t : w.band) {
    for (qpfVertex* v : t->vertex) {
      if (w.ringSet.count(v) == 0 && w.farSet.insert(v).second) w.far.push_back(v);
    }
  }
  int made = 0;
  const auto farCount = static_cast<int64_t>(w.far.size());
  if (farCount <= 1) {
    made = qptCylCapRecord(state, ring, a1, w);
  } else if (state->minFaces <= farCount && farCount <= state->maxFaces) {
    for (const qptTriangle* t : w.band) {
      for (const qptConnection* c = qptFirstConnection(t); c != nullptr; c = qptConnectionNext(c)) {
        qptTriangle* u = qptConnectionNeighbour(c);
        if (w.bandSet.count(u) != 0 || w.complementarySet.count(u) != 0) continue;
        int onRing = 0, onFar = 0;
        for (const qpfVertex* v : u->vertex) {
          onRing += w.ringSet.count(v) != 0 ? 1 : 0;
          onFar += w.farSet.count(v) != 0 ? 1 : 0;
        }
        // A tube wall of split quads alternates triangles with an edge on the ring and triangles
        // with an edge on the far ring; this picks the second sort.
        if (onRing == 1 && onFar == 2) {
          w.complementarySet.insert(u);
          w.complementary.push_back(u);
        }
      }
    }
    const int64_t difference = static_cast<int64_t>(w.complementary.size()) - farCount;
    // A full wall has one such triangle per far vertex, and one more or less is accepted: 12 far
    // vertices allow 11 to 13.
    if (difference > -2 && difference < 2) made = qptCylTubeRecord(state, ring, a1, w);
  }
  if (made == 0) return 0;
  // Removal comes last because the record is built from the normals and vertices of these
  // triangles.
  for (qptTriangle* t : w.band) qptMeshRemoveTriangle(mesh, t);
  for (qptTriangle* t : w.complementary) qptMeshRemoveTriangle(mesh, t);
  return 1;
}

// Tries every ring edge's triangles as the start of a band, so the two sides of one ring can each
// become a record.
void qptCylFromRing(qptCylBlastState* state, const qptCylRing& ring) {
  qptMesh* mesh = state->mesh;
  BandWork w;
  for (const qptCylEdge& e : ring.edges) {
    w.ringVertices.push_back(e.start);
    w.ringSet.insert(e.start);
  }
  for (const qptCylEdge& edge : ring.edges) {
    qpfVertex* a = edge.start;
    qpfVertex* b = edge.end;
    qptTriList* e = qptVertexTriList(mesh, a);
    while (e != nullptr) {
      qptTriangle* t = qptTriListTriangle(e);
      if (t->key == -1 && hasVertex(t, b) && std::fabs(ring.a1 - faceAngle(t, ring.axis)) < kFaceAngleTolerance) {
        if (qptCylBand(state, ring, ring.a1, qptCylSideCode(ring, ring.a1, t, a, b), w) != 0) {
          e = qptVertexTriList(mesh, a);  // triangles were removed: start again
          continue;
        }
        // After a failed band the key keeps this triangle from starting another one when the walk
        // restarts. qptCylBandTriangle ignores the key, so other bands may still take it.
        t->key = 1;
      }
      e = qptTriListNext(e);
    }
  }
}

// Returns 1 as soon as the ring is valid, even if none of its bands became a record.
int qptCylGrowRing(qptCylBlastState* state, const qptCylEdge& seed, const RingGuess& g, const QptCylAngleTest& face,
                   Growth& growth) {
  std::vector<qptCylEdge>& chain = growth.chain;
  chain.clear();
  growth.afterHead.clear();
  qptCylEdge current = seed;
  int64_t found = 0;
  bool closed = false;
  qptCylEdge next{};
  while (qptCylNextEdge(state->mesh, current.end, current, g, face, growth, &next)) {
    ++found;
    current = next;
    // The first edge found only leads onto the ring and is left out of the chain. A ring of 12
    // edges therefore closes with found at 13, the number held against the face limits.
    if (found >= 2) {
      // The chain's first start vertex is deliberately not entered, since the ring has to come
      // back to it to close.
      if (!chain.empty()) (void)growth.afterHead.insert(next.start);
      chain.push_back(next);
      if (next.end == chain.front().start) {
        closed = true;
        break;
      }
    }
    // note: a ring can pass only with at most the maximum faces found, so
    // growth stops one edge later.
    if (found > state->maxFaces) break;
  }
  if (!closed || found < state->minFaces || found > state->maxFaces) return 0;
  qptCylRing ring{};
  if (!qptCylMakeRing(g.axis, chain, g.a1, &ring)) return 0;
  qptCylFromRing(state, ring);
  return 1;
}

}  // namespace

// Takes each neighbour s of the vertex and each neighbour w of s, and grows a ring from the circle
// these three points suggest. Stops with 1 at the first valid ring, or returns 0 when no pair
// gives one.
int qptCylSeedVertex(qptCylBlastState* state, qpfVertex* vertex) {
  qptMesh* mesh = state->mesh;
  const V3 pv = pointOf(vertex);
  std::vector<const qpfVertex*> grown;
  // Made on first use and kept in the state, so later seeds reuse the allocated tables.
  if (state->growth == nullptr) state->growth.reset(new Growth);
  Growth& growth = *state->growth;
  for (qptTriList* e1 = qptVertexTriList(mesh, vertex); e1 != nullptr; e1 = qptTriListNext(e1)) {
    const qptTriangle* t1 = qptTriListTriangle(e1);
    for (qpfVertex* s : t1->vertex) {
      if (s == vertex) continue;
      const V3 ps = pointOf(s);
      const float l1 = qptv::length(ps - pv);
      if (!(l1 > 0.0f)) continue;
      const V3 u = (ps - pv) / l1;
      // note: w is met once for each triangle of s's list that holds it; a
      // ring grown from (T1, s, w) that failed changed nothing, and growing it
      // again gives the same result, so each w is grown once per (T1, s).
      grown.clear();
      for (qptTriList* e2 = qptVertexTriList(mesh, s); e2 != nullptr; e2 = qptTriListNext(e2)) {
        const qptTriangle* t2 = qptTriListTriangle(e2);
        for (qpfVertex* w : t2->vertex) {
          if (w == vertex || w == s) continue;
          if (std::find(grown.begin(), grown.end(), w) != grown.end()) continue;
          const V3 u2 = qptv::unit(pointOf(w) - ps);
          const float c = qptv::dot(u, u2);
          // The turn must be at most 90 degrees and more than about 0.8, since nearly collinear
          // points give no usable axis.
          if (!(c >= 0.0f && c < 0.9999f)) continue;
          RingGuess g{};
          // This order of the cross product makes the ring turn positively about its axis, which
          // the forward tests in qptCylNextEdge rely on.
          g.axis = qptv::unit(qptv::cross(u, u2));
          g.offset = qptv::dot(pv, g.axis);
          g.a1 = faceAngle(t1, g.axis);
          const QptCylAngleTest face(g.a1, kFaceAngleTolerance);
          if (!face.passes(qptv::dot(normalOf(t2), g.axis))) continue;
          // An edge of length l seen under the turn angle t is a chord of radius l / (2 sin(t/2)):
          // length 1 and a 60 degree turn, as in a hexagon, give 1. The centre lies from s along
          // u2 - u, the inner bisector of the corner.
          g.radius = 0.5f * l1 / std::sin(0.5f * qptSafeAcos(c));
          g.centre = ps + g.radius * qptv::unit(u2 - u);
          if (!(g.radius > 0.0f) || !std::isfinite(g.radius) || !qptv::finite(g.centre)) continue;
          // Direction and radial already describe the step from s to w while the end is s, so the
          // first search starts at s and measures its candidates against that step.
          const qptCylEdge seed{u2, qptv::unit(pointOf(w) - g.centre), vertex, s};
          // Leaving at once is required: bands may have removed triangles, so e1 and e2 must not
          // be followed any further.
          if (qptCylGrowRing(state, seed, g, face, growth) != 0) return 1;
          grown.push_back(w);
        }
      }
    }
  }
  return 0;
}
