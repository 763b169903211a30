// Oriented boundary creation (see ptbound.h).
#include "ptool/ptbound.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <vector>

#include "pfile/pfbound.h"
#include "pfile/pfcheck.h"
#include "pfile/pffile.h"
#include "pfile/pfgeom.h"
#include "pfile/pfnodes.h"
#include "pfile/pfobject.h"
#include "pfile/pfvertex.h"
#include "ptool/ptmesh.h"
#include "ptool/ptmload.h"
#include "ptool/ptunload.h"
#include "ptool/ptxform.h"
#include "util/pgeneral.h"

bool qptPlainBoundWalk = false;

namespace {

constexpr int32_t kErrUnknownKind = 0x8004;
constexpr int32_t kErrInternal = 0x8006;
constexpr float kDegreesToRadians = 0.017453293f;
constexpr uint32_t kPmeshPolygons = 0x100FF;

void extend(qpfBound* bound, const float point[3], const qmMatrix* matrix) {
  float p[3];
  qptXformPoint(p, point, matrix);
  qpfCalcPointBBox(bound->minimum, bound->maximum, p);
}

// Calls `visit` with each point of a geometry whose box is the box of its
// points (the vertex kinds and text), in list order; false, visiting
// nothing, for any other kind.
template <class Visit>
bool forEachPoint(const qpfGeometry* geometry, Visit visit) {
  auto* g = const_cast<qpfGeometry*>(geometry);
  if (qpfKindHasVertices(g->kind)) {
    for (const qpfVertex* v = qpfGetFrstVERTEX(g); v != nullptr; v = qpfVertexNext(v)) visit(v->point);
    return true;
  }
  if (g->kind == kqpfText) {
    for (const qpfTextNode* t = qpfGetFrstText(g); t != nullptr; t = t->next) visit(t->position);
    return true;
  }
  return false;
}

// The record the search runs on: the first of the three given.
struct Record {
  const qpfLOD* lod;
  const qpfPatch* patch;
  const qpfGeometry* geometry;
};

void axisAligned(const Record& r, qpfBound* bound) {
  if (r.lod != nullptr) {
    (void)qpfGetLODBBox(bound, r.lod);
  } else if (r.patch != nullptr) {
    (void)qpfGetPatchBBox(bound, r.patch);
  } else {
    (void)qpfGetGeometryBBox(bound, r.geometry);
  }
}

// The points of a record's box, gathered once for the search, kept as
// floats (a float widens to a double exactly, so the transform reads the
// same values), three to a point. note: the box takes a point only when it
// lies strictly outside, so a point met again changes nothing: a record of
// more than one geometry (a soup meets each point many times) keeps each
// distinct point (by its bits) once, in the order first met, and the box
// over the set is the walk's, bit for bit.
class PointSet {
 public:
  // False (the set stays unused) when the record holds a kind the box does
  // not take as plain points: sphere lists and unknown kinds keep the walk.
  bool gather(const Record& r) {
    bool ok = true;
    if (r.lod != nullptr) {
      dedupe_ = r.lod->firstPatch != nullptr &&
                (r.lod->firstPatch->next != nullptr || manyGeometries(r.lod->firstPatch));
    } else if (r.patch != nullptr) {
      dedupe_ = manyGeometries(r.patch);
    }
    if (dedupe_) slots_.assign(1024, 0);
    if (r.lod != nullptr) {
      for (const qpfPatch* p = r.lod->firstPatch; p != nullptr && ok; p = p->next) ok = addPatch(p);
    } else if (r.patch != nullptr) {
      ok = addPatch(r.patch);
    } else {
      ok = addGeometry(r.geometry);
    }
    flush();
    std::vector<uint32_t>().swap(slots_);
    return ok;
  }

  // note: the point transform written out as pxfrmmat has it (double sums
  // in the same order, then float), a block at a time so that it runs
  // packed; each box takes the block's points in order. The boxes of
  // `count` matrices are made in one pass over the points, each exactly as
  // alone: the points are read from memory once for all of them.
  void boxes(const qmMatrix* matrices, int count, qpfBound* bounds) const {
    constexpr int kMost = 8;
    assert(count >= 1 && count <= kMost);
    double c[kMost][4][3];
    float low[kMost][3], high[kMost][3];
    for (int t = 0; t < count; ++t) {
      for (int r = 0; r < 4; ++r) {
        for (int k = 0; k < 3; ++k) c[t][r][k] = matrices[t].m[4 * r + k];
      }
      for (int k = 0; k < 3; ++k) {
        low[t][k] = bounds[t].minimum[k];
        high[t][k] = bounds[t].maximum[k];
      }
    }
    constexpr size_t kBlock = 256;
    float turned[kBlock];
    // note: a block's points are widened once for all the boxes' passes.
    double x[kBlock], y[kBlock], z[kBlock];
    const size_t n = points_.size() / 3;
    for (size_t first = 0; first < n; first += kBlock) {
      const size_t points = std::min(kBlock, n - first);
      const float* in = points_.data() + 3 * first;
      for (size_t j = 0; j < points; ++j) {
        x[j] = in[3 * j];
        y[j] = in[3 * j + 1];
        z[j] = in[3 * j + 2];
      }
      for (int t = 0; t < count; ++t) {
        for (int k = 0; k < 3; ++k) {
          const double c0 = c[t][0][k], c1 = c[t][1][k], c2 = c[t][2][k], c3 = c[t][3][k];
          for (size_t j = 0; j < points; ++j) {
            turned[j] = static_cast<float>(x[j] * c0 + y[j] * c1 + z[j] * c2 + c3);
          }
          float lo = low[t][k], hi = high[t][k];
          for (size_t j = 0; j < points; ++j) {
            if (turned[j] < lo) lo = turned[j];
            if (turned[j] > hi) hi = turned[j];
          }
          low[t][k] = lo;
          high[t][k] = hi;
        }
      }
    }
    for (int t = 0; t < count; ++t) {
      for (int k = 0; k < 3; ++k) {
        bounds[t].minimum[k] = low[t][k];
        bounds[t].maximum[k] = high[t][k];
      }
    }
  }

 private:
  static bool manyGeometries(const qpfPatch* patch) {
    return patch->firstGeometry != nullptr && patch->firstGeometry->next != nullptr;
  }

  bool addPatch(const qpfPatch* patch) {
    for (const qpfGeometry* g = patch->firstGeometry; g != nullptr; g = g->next) {
      if (!addGeometry(g)) return false;
    }
    return true;
  }

  bool addGeometry(const qpfGeometry* geometry) {
    return forEachPoint(geometry, [this](const float point[3]) { add(point); });
  }

  static uint64_t hashOf(const uint32_t w[3]) {
    uint64_t h = (static_cast<uint64_t>(w[0]) << 32 | w[1]) * 0x9E3779B97F4A7C15ull;
    h ^= (h >> 29) + w[2] * 0xC2B2AE3D27D4EB4Full;
    return h ^ (h >> 32);
  }

  void keep(const uint32_t w[3]) {
    float point[3];
    std::memcpy(point, w, sizeof point);
    points_.insert(points_.end(), point, point + 3);
  }

  // The bits of kept point i are w's.
  bool keptIs(uint32_t i, const uint32_t w[3]) const {
    uint32_t k[3];
    std::memcpy(k, points_.data() + 3 * static_cast<size_t>(i), sizeof k);
    return k[0] == w[0] && k[1] == w[1] && k[2] == w[2];
  }

  void add(const float point[3]) {
    Pending& p = pending_[pendingCount_];
    std::memcpy(p.w, point, sizeof p.w);
    // note: past the numbers a slot holds, points are kept as they come (a
    // point met again changes no box).
    if (!dedupe_ || kept_ >= kMostKept) {
      keep(p.w);
      return;
    }
    p.hash = hashOf(p.w);
    __builtin_prefetch(&slots_[p.hash & (slots_.size() - 1)]);
    if (++pendingCount_ == kPending) flush();
  }

  // note: the points met are held in a small batch whose slots are asked
  // for as they come, then looked up in the order met, so the lookups of a
  // soup (each point met about six times, the table far larger than the
  // cache) do not wait on memory one after another. A slot holds the number
  // of a kept point plus one (0 is free) in its low log2(slots) bits and
  // the hash's high bits above them: a quarter of the room of the point's
  // bits, and only a slot whose bits agree has its kept point read.
  void flush() {
    for (size_t i = 0; i < pendingCount_; ++i) {
      const Pending& p = pending_[i];
      if (2 * (kept_ + 1) > slots_.size()) grow();
      const size_t mask = slots_.size() - 1;
      const uint32_t tag = tagOf(p.hash);
      for (size_t at = p.hash & mask;; at = (at + 1) & mask) {
        uint32_t& slot = slots_[at];
        if (slot == 0) {
          keep(p.w);
          slot = tag | static_cast<uint32_t>(++kept_);
          break;
        }
        if ((slot & ~static_cast<uint32_t>(mask)) == tag && keptIs((slot & static_cast<uint32_t>(mask)) - 1, p.w))
          break;
      }
    }
    pendingCount_ = 0;
  }

  // The hash's high bits above the slot number's (a slot count below 2^32).
  uint32_t tagOf(uint64_t hash) const {
    return static_cast<uint32_t>(hash >> 32) & ~static_cast<uint32_t>(slots_.size() - 1);
  }

  void grow() {
    std::vector<uint32_t> old(2 * slots_.size(), 0);
    old.swap(slots_);
    const size_t oldMask = old.size() - 1;
    const size_t mask = slots_.size() - 1;
    for (const uint32_t entry : old) {
      if (entry == 0) continue;
      const uint32_t number = entry & static_cast<uint32_t>(oldMask);
      uint32_t w[3];
      std::memcpy(w, points_.data() + 3 * static_cast<size_t>(number - 1), sizeof w);
      const uint64_t hash = hashOf(w);
      size_t at = hash & mask;
      while (slots_[at] != 0) at = (at + 1) & mask;
      slots_[at] = tagOf(hash) | number;
    }
  }

  struct Pending {
    uint32_t w[3];
    uint64_t hash;
  };
  static constexpr size_t kPending = 32;
  static constexpr size_t kMostKept = size_t{1} << 28;

  bool dedupe_ = false;
  std::vector<float> points_;     // x, y, z of each kept point, in the order first met
  std::vector<uint32_t> slots_;   // while gathering with dedupe_
  size_t kept_ = 0;               // taken slots
  Pending pending_[kPending];
  size_t pendingCount_ = 0;
};

void turnedBox(const Record& r, const float angles[3], qpfBound* bound, const PointSet* points) {
  qmMatrix m;
  qptEulerToMatrix(&m, angles[0], angles[1], angles[2]);
  qpfInitBBox(bound);
  if (points != nullptr) {
    points->boxes(&m, 1, bound);
  } else if (r.lod != nullptr) {
    (void)qptCalcXformLODBBox(r.lod, &m, bound);
  } else if (r.patch != nullptr) {
    (void)qptCalcXformPatchBBox(r.patch, &m, bound);
  } else {
    (void)qptCalcXformGeometryBBox(r.geometry, &m, bound);
  }
}

// The volumes of the eight trials' boxes; `bound` is left with the last
// trial's box, as turning it for each trial in turn leaves it.
void trialVolumes(const Record& r, const float trials[8][3], qpfBound* bound, const PointSet* points,
                  float volumes[8]) {
  if (points == nullptr) {
    for (int i = 0; i < 8; ++i) {
      turnedBox(r, trials[i], bound, nullptr);
      volumes[i] = qptBoundVolume(bound);
    }
    return;
  }
  qmMatrix m[8];
  qpfBound boxes[8] = {};  // scratch records: only their boxes are used
  for (int i = 0; i < 8; ++i) {
    qptEulerToMatrix(&m[i], trials[i][0], trials[i][1], trials[i][2]);
    qpfInitBBox(&boxes[i]);
  }
  points->boxes(m, 8, boxes);
  for (int i = 0; i < 8; ++i) volumes[i] = qptBoundVolume(&boxes[i]);
  qpfInitBBox(bound);
  for (int k = 0; k < 3; ++k) {
    bound->minimum[k] = boxes[7].minimum[k];
    bound->maximum[k] = boxes[7].maximum[k];
  }
}

// Unlinks every geometry the mesh set aside and frees it.
void freeKept(qptMesh* mesh) {
  qpfGeometry* g = mesh->firstKept;
  mesh->firstKept = nullptr;
  mesh->lastKept = nullptr;
  while (g != nullptr) {
    qpfGeometry* next = g->next;
    g->patch = nullptr;
    g->next = nullptr;
    g->prev = nullptr;
    (void)qpfFreeGeometry(g);
    g = next;
  }
}

// A sphere bound below `parent` for every sphere node the mesh set aside;
// gives the number made.
int32_t sphereBounds(qptMesh* mesh, qpfBound* parent) {
  int32_t made = 0;
  for (qpfGeometry* g = mesh->firstKept; g != nullptr; g = g->next) {
    if (g->kind != kqpfSphereList) continue;
    for (qpfSphereNode* s = qpfGetFrstSphere(g); s != nullptr; s = s->next) {
      qpfBound* b = qpfCreateBound();
      qpfSetBoundSphere(b, 1, s->radius, s->centre);
      qpfAddBoundChild(parent, b);
      ++made;
    }
  }
  return made;
}

void boxOf(const Record& r, int32_t iterations, qpfBound* bound) {
  if (iterations > 0) {
    (void)qptOrientBound(r.lod, r.patch, r.geometry, iterations, bound);
  } else {
    axisAligned(r, bound);
    bound->boxValid = 1;
  }
}

// One patch's bound below the root; -1 after the internal error.
int patchBound(qpfPatch* patch, qpfBound* root, int32_t iterations, int32_t pmeshes, int32_t hashSize) {
  qpfBound* b = qpfCreateBound();
  boxOf({nullptr, patch, nullptr}, iterations, b);
  (void)qpfGetPatchBSphere(b, patch);
  qpfAddBoundChild(root, b);
  if (pmeshes == 0) return 0;

  qptMesh* mesh = qptCreateMesh(hashSize, 0);
  (void)qptMeshLoadPatch(mesh, patch);
  const int32_t spheres = sphereBounds(mesh, b);
  freeKept(mesh);
  (void)qptMeshUnloadPatch(patch, mesh, kPmeshPolygons);
  qptFreeMesh(mesh);

  qpfGeometry* pmesh = qpfGetFrstGeometry(patch);
  if (pmesh == nullptr) return 0;
  if (pmesh->next != nullptr || pmesh->kind != kqpfPmesh) {
    return qpgFail(kErrInternal, "Internal Error in qptCreateBoundary!\n");
  }
  qpfBound* holder = b;
  if (spheres > 0) {
    boxOf({nullptr, nullptr, pmesh}, iterations, b);
    (void)qpfGetGeometryBSphere(b, pmesh);
    holder = qpfCreateBound();
    qpfAddBoundChild(b, holder);
  }
  qpfUnlinkGeometry(pmesh);
  qpfSetBoundPmesh(holder, pmesh);
  return 0;
}

}  // namespace

float qptBoundVolume(const qpfBound* bound) {
  return (bound->maximum[0] - bound->minimum[0]) * (bound->maximum[1] - bound->minimum[1]) *
         (bound->maximum[2] - bound->minimum[2]);
}

int qptCalcXformGeometryBBox(const qpfGeometry* geometry, const qmMatrix* matrix, qpfBound* bound) {
  if (forEachPoint(geometry, [&](const float point[3]) { extend(bound, point, matrix); })) return 0;
  auto* g = const_cast<qpfGeometry*>(geometry);
  if (g->kind != kqpfSphereList) {
    return qpgFail(kErrUnknownKind, "Unknown geometry type (%d) given to qpfCalcGeometryBBox\n",
                   static_cast<int>(g->kind));
  }
  for (const qpfSphereNode* s = qpfGetFrstSphere(g); s != nullptr; s = s->next) {
    float c[3];
    qptXformPoint(c, s->centre, matrix);
    const float r = s->radius;
    const float low[3] = {c[0] - r, c[1] - r, c[2] - r};
    const float high[3] = {c[0] + r, c[1] + r, c[2] + r};
    qpfCalcPointBBox(bound->minimum, bound->maximum, low);
    qpfCalcPointBBox(bound->minimum, bound->maximum, high);
  }
  return 0;
}

int qptCalcXformPatchBBox(const qpfPatch* patch, const qmMatrix* matrix, qpfBound* bound) {
  for (const qpfGeometry* g = patch->firstGeometry; g != nullptr; g = g->next) {
    if (qptCalcXformGeometryBBox(g, matrix, bound) != 0) return -1;
  }
  return 0;
}

int qptCalcXformLODBBox(const qpfLOD* lod, const qmMatrix* matrix, qpfBound* bound) {
  for (const qpfPatch* p = lod->firstPatch; p != nullptr; p = p->next) {
    if (qptCalcXformPatchBBox(p, matrix, bound) != 0) return -1;
  }
  return 0;
}

namespace {

// The search; the final angles in degrees go to `angles`.
void search(const Record& r, int32_t iterations, qpfBound* bound, float angles[3]) {
  PointSet set;
  const PointSet* points = !qptPlainBoundWalk && set.gather(r) ? &set : nullptr;
  axisAligned(r, bound);
  float best = qptBoundVolume(bound);
  angles[0] = angles[1] = angles[2] = 0.0f;
  float step = 45.0f;
  // note: once the step has halved to 0 every trial is the current angles
  // and nothing more can change.
  for (int32_t it = 0; it < iterations && step != 0.0f; ++it) {
    const float half = step / 2.0f;
    for (int k = 0; k < 3; ++k) angles[k] -= half;
    float volumes[8];
    float trials[8][3];
    for (int i = 0; i < 8; ++i) {
      trials[i][0] = (i & 4) != 0 ? angles[0] + step : angles[0];
      trials[i][1] = (i & 2) != 0 ? angles[1] + step : angles[1];
      trials[i][2] = (i & 1) != 0 ? angles[2] + step : angles[2];
    }
    trialVolumes(r, trials, bound, points, volumes);
    int chosen = -1;
    for (int i = 0; i < 8; ++i) {
      if (volumes[i] < best) {
        best = volumes[i];
        chosen = i;
      }
    }
    if (chosen >= 0) {
      for (int k = 0; k < 3; ++k) angles[k] = trials[chosen][k];
    } else {
      for (int k = 0; k < 3; ++k) angles[k] += half;
    }
    step = half;
  }
  turnedBox(r, angles, bound, points);
}

// The search and the stored orientation; the final angles in degrees go to
// `angles`.
void orient(const Record& r, int32_t iterations, qpfBound* bound, float angles[3]) {
  search(r, iterations, bound, angles);
  const qmEuler e{angles[0] * kDegreesToRadians, angles[1] * kDegreesToRadians, angles[2] * kDegreesToRadians};
  qmQuat q;
  qmQuat inverse;
  qfromeul(&q, &e);
  qinvert(&inverse, &q);
  qmEuler out;
  efromq(&out, &inverse);
  bound->orientation[0] = out.x;
  bound->orientation[1] = out.y;
  bound->orientation[2] = out.z;
  bound->boxValid = 1;
}

}  // namespace

int qptOrientBound(const qpfLOD* lod, const qpfPatch* patch, const qpfGeometry* geometry, int32_t iterations,
                   qpfBound* bound) {
  const Record r{lod, lod != nullptr ? nullptr : patch, lod != nullptr || patch != nullptr ? nullptr : geometry};
  float angles[3];
  orient(r, iterations, bound, angles);
  return 0;
}

int qptOrientBoundLOD(const qpfLOD* lod, int32_t iterations, qpfBound* bound) {
  return qptOrientBound(lod, nullptr, nullptr, iterations, bound);
}

int qptOrientBoundPatch(const qpfPatch* patch, int32_t iterations, qpfBound* bound) {
  return qptOrientBound(nullptr, patch, nullptr, iterations, bound);
}

int qptOrientBoundGeometry(const qpfGeometry* geometry, int32_t iterations, qpfBound* bound) {
  return qptOrientBound(nullptr, nullptr, geometry, iterations, bound);
}

int qptOrientBoundFile(const qpfFile* file, int32_t iterations, qpfBound* bound) {
  const qpfObject* o = qpfGetFrstObject(file);
  const qpfLOD* lod = o != nullptr ? qpfGetFrstLOD(o) : nullptr;
  if (lod == nullptr) return -1;
  return qptOrientBoundLOD(lod, iterations, bound);
}

int qptCreateBoundary(qpfFile* file, int32_t iterations, int32_t patchBounds, int32_t pmeshes, int32_t hashSize) {
  if (qpfBound* old = qpfGetFileBound(file); old != nullptr) qpfFreeBound(old);
  (void)qpfCheckFile(file);
  qpfBound* root = qpfGetFileBound(file);
  if (root == nullptr) return 0;
  const qpfObject* o = qpfGetFrstObject(file);
  qpfLOD* lod = o != nullptr ? qpfGetFrstLOD(o) : nullptr;
  if (lod == nullptr) return 0;
  if (iterations > 0) {
    // note: the orientation is searched on the first LOD, but the root box
    // must hold the whole file: every other LOD is added, turned alike.
    float angles[3];
    orient({lod, nullptr, nullptr}, iterations, root, angles);
    qmMatrix m;
    qptEulerToMatrix(&m, angles[0], angles[1], angles[2]);
    for (const qpfObject* ob = o; ob != nullptr; ob = qpfGetNextObject(ob)) {
      for (const qpfLOD* l = qpfGetFrstLOD(ob); l != nullptr; l = qpfGetNextLOD(l)) {
        if (l != lod) (void)qptCalcXformLODBBox(l, &m, root);
      }
    }
  }
  if (patchBounds == 0) return 0;
  for (qpfPatch* p = qpfGetFrstPatch(lod); p != nullptr; p = qpfGetNextPatch(p)) {
    if (patchBound(p, root, iterations, pmeshes, hashSize) != 0) return -1;
  }
  return 0;
}
