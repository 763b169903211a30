// Rectangle reduction: pairs of triangles become quadrilaterals across their
// longest edge, and two neighbouring quadrilaterals whose sides run straight
// across the joint become one polygon without the middle vertices, fanned
// into new triangles. See ptreduce.h.
//
// Triangle keys hold the state: 0 free, 1 in a quadrilateral being built,
// 2 refused, 6 made by a merge (bit 4), 8 candidate for the next merge.
// note: keys never return to 0 within a cycle, so a walk that starts again
// from the first triangle finds what the next free triangle after its cursor
// is; the free and candidate triangles are kept in ordered maps by list
// position, which give the same triangles in the same order. Merging the
// sides of a joint nests one merge inside another along a grid; an explicit
// stack takes the place of that nesting.
#include <cstdint>
#include <map>
#include <unordered_set>
#include <vector>

#include "ptool/ptmesh.h"
#include "ptool/ptprompt.h"
#include "ptool/ptredint.h"
#include "ptool/ptreduce.h"
#include "ptool/ptver.h"
#include "util/pgeneral.h"

using ptred::Vec;

namespace {

constexpr int32_t kFree = 0, kInQuad = 1, kRefused = 2, kMerged = 6, kCandidate = 8;

struct Quad {
  qptTriangle* t[2] = {nullptr, nullptr};
  qpfVertex* c[4] = {nullptr, nullptr, nullptr, nullptr};  // corners in order around it
  Vec dir[4]{};                                           // unit direction of edge i (corner i to i + 1)
  qptTriangle* nb[4] = {nullptr, nullptr, nullptr, nullptr};  // the triangle beyond edge i
};

int mod4(int i) { return (i % 4 + 4) % 4; }

bool uses(const qptTriangle* t, const qpfVertex* v) {
  return t->vertex[0] == v || t->vertex[1] == v || t->vertex[2] == v;
}

float squaredLength(const qpfVertex* a, const qpfVertex* b) {
  const Vec d = ptred::sub(ptred::point(b), ptred::point(a));
  return ptred::dot(d, d);
}

// One merge of two quadrilaterals in progress.
struct Frame {
  Quad q1, q2;
  qpfVertex* parentMiddle = nullptr;  // the middle vertex the enclosing merge waits on
  size_t parent = SIZE_MAX;           // the enclosing merge's place on the stack
  int k = 0, m = 0;  // the joint: Q1's edge k, Q2's edge m
  int stage = 0;     // 0 prepare, 1 side A, 2 side A's merge done, 3 side B, 4 side B's merge done, 5 finish
  bool goes[2] = {false, false};  // the middle vertex of side A, B goes
};

enum class Side { Goes, Stays, Nested };

class RectReducer {
 public:
  RectReducer(qptMesh* mesh, float normalTolerance, float edgeTolerance)
      : mesh_(mesh), cn_(ptred::cosineOf(normalTolerance)), ce_(ptred::cosineOf(edgeTolerance)) {}

  // One cycle over the triangle list.
  void cycle(uint32_t verbose) {
    serial_ = ptred::numberTriangles(mesh_);
    free_.clear();
    candidates_.clear();
    for (qptTriangle* t = mesh_->firstTriangle; t != nullptr; t = t->next) {
      t->key = kFree;
      free_.emplace_hint(free_.end(), qptTriangleScratch(t), t);
    }
    const int32_t total = serial_;
    while (qptTriangle* t = nextFree()) {
      if (verbose != 0) qpgProgress(qptTriangleScratch(t), total);
      if (!reduceTriangle(t)) continue;
      int32_t cursor = -1;
      while (qptTriangle* c = nextCandidate(cursor)) {
        cursor = reduceTriangle(c) ? -1 : qptTriangleScratch(c);
      }
    }
  }

 private:
  qptTriangle* nextFree() {
    if (qptReducePlainWalks) {
      for (qptTriangle* t = mesh_->firstTriangle; t != nullptr; t = t->next) {
        if (t->key == kFree) return t;
      }
      return nullptr;
    }
    return free_.empty() ? nullptr : free_.begin()->second;
  }
  // The first candidate after list position `cursor` (-1: from the start).
  qptTriangle* nextCandidate(int32_t cursor) {
    if (qptReducePlainWalks) {
      for (qptTriangle* t = mesh_->firstTriangle; t != nullptr; t = t->next) {
        if (t->key == kCandidate && qptTriangleScratch(t) > cursor) return t;
      }
      return nullptr;
    }
    const auto it = candidates_.upper_bound(cursor);
    return it == candidates_.end() ? nullptr : it->second;
  }

  void setKey(qptTriangle* t, int32_t key) {
    if (t->key == kFree) free_.erase(qptTriangleScratch(t));
    if (t->key == kCandidate) candidates_.erase(qptTriangleScratch(t));
    t->key = key;
    if (key == kFree) free_.emplace(qptTriangleScratch(t), t);
    if (key == kCandidate) candidates_.emplace(qptTriangleScratch(t), t);
  }

  void removeTriangle(qptTriangle* t) {
    setKey(t, kRefused);
    dead_.insert(t);
    qptMeshRemoveTriangle(mesh_, t);
  }

  bool alive(const qptTriangle* t) const { return dead_.count(t) == 0; }

  // The partner across the longest edge and the corners; both triangles get
  // key 1. False when no quadrilateral can be formed (no key changed).
  bool makeQuad(qptTriangle* t, Quad* q) {
    const float l0 = squaredLength(t->vertex[0], t->vertex[1]);
    const float l1 = squaredLength(t->vertex[1], t->vertex[2]);
    const float l2 = squaredLength(t->vertex[2], t->vertex[0]);
    const int longest = (l0 > l1 && l0 > l2) ? 0 : (l1 > l2 ? 1 : 2);
    qptTriangle* partner = nullptr;
    for (qptConnection* c = qptFirstConnection(t); c != nullptr; c = qptConnectionNext(c)) {
      if (qptConnectionEdge(c) == longest) {
        partner = qptConnectionNeighbour(c);
        break;
      }
    }
    if (partner == nullptr || (partner->key & 7) != 0 ||
        !(ptred::dot(ptred::normalOf(t), ptred::normalOf(partner)) >= cn_)) {
      return false;
    }
    qpfVertex* a = t->vertex[longest];
    qpfVertex* b = t->vertex[(longest + 1) % 3];
    qpfVertex* off = nullptr;
    for (qpfVertex* v : partner->vertex) {
      if (v != a && v != b) off = v;
    }
    q->c[0] = b;
    q->c[1] = t->vertex[(longest + 2) % 3];
    q->c[2] = a;
    q->c[3] = off;
    if (off == nullptr || off == q->c[1]) return false;
    q->t[0] = t;
    q->t[1] = partner;
    for (int i = 0; i < 4; ++i) q->dir[i] = ptred::unit(ptred::sub(ptred::point(q->c[(i + 1) % 4]), ptred::point(q->c[i])));
    setKey(t, kInQuad);
    setKey(partner, kInQuad);
    return true;
  }

  // The shorter of the two corners' triangle lists, found by walking both
  // side by side: every triangle on both corners is in it, and a corner
  // shared by many triangles (the centre of a large fan) costs no more than
  // the other one.
  qptTriList* shorterList(qpfVertex* a, qpfVertex* b) {
    qptTriList* const headA = qptVertexTriList(mesh_, a);
    qptTriList* const headB = qptVertexTriList(mesh_, b);
    for (qptTriList *x = headA, *y = headB;; x = qptTriListNext(x), y = qptTriListNext(y)) {
      if (x == nullptr) return headA;
      if (y == nullptr) return headB;
    }
  }

  // The one triangle beyond each edge; false when an edge has more.
  bool quadNeighbours(Quad* q) {
    for (int i = 0; i < 4; ++i) {
      q->nb[i] = nullptr;
      qpfVertex* a = q->c[i];
      qpfVertex* b = q->c[(i + 1) % 4];
      for (qptTriList* e = shorterList(a, b); e != nullptr; e = qptTriListNext(e)) {
        qptTriangle* u = qptTriListTriangle(e);
        if (u == q->t[0] || u == q->t[1] || !uses(u, a) || !uses(u, b)) continue;
        if (q->nb[i] != nullptr) return false;
        q->nb[i] = u;
      }
    }
    return true;
  }

  // A quadrilateral from t and its neighbours. On failure a keyed pair is
  // refused (key 2, never a stale 1); with `refuseStart` t is refused too.
  bool buildQuad(qptTriangle* t, Quad* q, bool refuseStart) {
    if (!makeQuad(t, q)) {
      if (refuseStart) setKey(t, kRefused);
      return false;
    }
    if (quadNeighbours(q)) return true;
    refuse(*q);
    return false;
  }

  void refuse(const Quad& q) {
    for (qptTriangle* t : q.t) {
      if (alive(t)) setKey(t, kRefused);
    }
  }

  bool reduceTriangle(qptTriangle* t) {
    dead_.clear();
    Quad q1;
    if (!buildQuad(t, &q1, true)) return false;
    // The best neighbour: free, facing most nearly as t does, not beside a
    // merged triangle.
    qptTriangle* best = nullptr;
    float bestDot = 0;
    for (int i = 0; i < 4; ++i) {
      qptTriangle* n = q1.nb[i];
      if (n == nullptr || (n->key & 7) != 0) continue;
      const qptTriangle* before = q1.nb[mod4(i - 1)];
      const qptTriangle* after = q1.nb[mod4(i + 1)];
      if ((before != nullptr && (before->key & 4) != 0) || (after != nullptr && (after->key & 4) != 0)) continue;
      const float d = ptred::dot(ptred::normalOf(n), ptred::normalOf(t));
      if (!(d >= cn_)) continue;
      if (best == nullptr || d > bestDot) {
        best = n;
        bestDot = d;
      }
    }
    Quad q2;
    if (best == nullptr || !buildQuad(best, &q2, false)) {
      refuse(q1);
      return false;
    }
    return mergeQuads(q1, q2);
  }

  // Steps before the sides: the joint, the straight sides, the candidates
  // beyond the joint.
  bool prepare(Frame* f) {
    f->k = -1;
    f->m = -1;
    for (int i = 0; i < 4 && f->k < 0; ++i) {
      if (f->q1.nb[i] != nullptr && (f->q1.nb[i] == f->q2.t[0] || f->q1.nb[i] == f->q2.t[1])) f->k = i;
    }
    for (int i = 0; i < 4 && f->m < 0; ++i) {
      if (f->q2.nb[i] != nullptr && (f->q2.nb[i] == f->q1.t[0] || f->q2.nb[i] == f->q1.t[1])) f->m = i;
    }
    if (f->k < 0 || f->m < 0) return false;
    const int k = f->k, m = f->m;
    // note: the joint must be one edge seen from both sides.
    if (f->q2.c[m] != f->q1.c[mod4(k + 1)] || f->q2.c[mod4(m + 1)] != f->q1.c[k]) return false;
    if (!(ptred::dot(f->q1.dir[mod4(k - 1)], f->q2.dir[mod4(m + 1)]) >= ce_) ||
        !(ptred::dot(f->q1.dir[mod4(k + 1)], f->q2.dir[mod4(m - 1)]) >= ce_)) {
      return false;
    }
    for (qptTriangle* beyond : {f->q1.nb[mod4(k + 2)], f->q2.nb[mod4(m + 2)]}) {
      if (beyond != nullptr && alive(beyond) && beyond->key == kFree) setKey(beyond, kCandidate);
    }
    return true;
  }

  // Whether a side's middle vertex can go, or the merge of its two
  // neighbours that decides it (into *a and *b).
  Side side(const std::vector<Frame>& stack, const Frame& f, int which, Quad* a, Quad* b) {
    qptTriangle* n1 = which == 0 ? f.q1.nb[mod4(f.k - 1)] : f.q2.nb[mod4(f.m - 1)];
    qptTriangle* n2 = which == 0 ? f.q2.nb[mod4(f.m + 1)] : f.q1.nb[mod4(f.k + 1)];
    if (n1 == nullptr && n2 == nullptr) return Side::Goes;
    if (n1 == nullptr || n2 == nullptr) return Side::Stays;
    if (!alive(n1) || !alive(n2)) return Side::Stays;
    if (n1->key == kInQuad && n2->key == kInQuad) {
      // note: two triangles of quadrilaterals being built count as merged
      // only when they are the enclosing merge's and it waits on this very
      // vertex; any other pair would drop a vertex beside a polygon that
      // keeps it (a T-junction).
      if (f.parent == SIZE_MAX || middle(f, which) != f.parentMiddle) return Side::Stays;
      const Frame& p = stack[f.parent];
      auto inParent = [&](const qptTriangle* t) {
        return t == p.q1.t[0] || t == p.q1.t[1] || t == p.q2.t[0] || t == p.q2.t[1];
      };
      return inParent(n1) && inParent(n2) ? Side::Goes : Side::Stays;
    }
    // note: a triangle already in a quadrilateral cannot be built into a
    // second one; only both together count as merged.
    if (n1->key == kInQuad || n2->key == kInQuad) return Side::Stays;
    if ((n1->key & 2) != 0 || (n2->key & 2) != 0) return Side::Stays;
    if (!buildQuad(n1, a, false)) return Side::Stays;
    if (!buildQuad(n2, b, false)) {
      refuse(*a);
      return Side::Stays;
    }
    return Side::Nested;
  }

  // The middle vertex of side A (0) or B (1): Q1's corner k or k + 1.
  static qpfVertex* middle(const Frame& f, int which) { return f.q1.c[mod4(f.k + which)]; }

  void refuse(const Frame& f) {
    refuse(f.q1);
    refuse(f.q2);
  }

  bool finish(const Frame& f) {
    if (!f.goes[0] && !f.goes[1]) {
      refuse(f);
      return false;
    }
    const int k = f.k, m = f.m;
    std::vector<qpfVertex*> polygon{f.q1.c[mod4(k + 2)], f.q1.c[mod4(k + 3)]};
    if (!f.goes[0]) polygon.push_back(f.q1.c[k]);
    polygon.push_back(f.q2.c[mod4(m + 2)]);
    polygon.push_back(f.q2.c[mod4(m + 3)]);
    if (!f.goes[1]) polygon.push_back(f.q2.c[m]);
    const size_t size = polygon.size();
    const size_t apex = !f.goes[1] ? size - 1 : (!f.goes[0] ? 2 : 0);
    // Every new triangle is formed before the four go.
    struct Made {
      qpfVertex* v[3];
    };
    std::vector<Made> fan;
    for (size_t i = 1; i + 1 < size; ++i) {
      Made t{{polygon[apex], polygon[(apex + i) % size], polygon[(apex + i + 1) % size]}};
      float normal[3];
      if (t.v[0] == t.v[1] || t.v[1] == t.v[2] || t.v[0] == t.v[2] ||
          qptVertexTriangleNormal(t.v[0], t.v[1], t.v[2], normal) == 0) {
        (void)qpgFail(0x8006, "Reduce Problems %d!\n", 4);
        refuse(f);
        return false;
      }
      fan.push_back(t);
    }
    qpfPatch* patch = f.q1.t[0]->patch;
    for (qptTriangle* t : {f.q1.t[0], f.q1.t[1], f.q2.t[0], f.q2.t[1]}) removeTriangle(t);
    for (const Made& t : fan) {
      qptTriangle* made = qptMeshAddTriangle(mesh_, patch, t.v[0], t.v[1], t.v[2]);
      if (made == nullptr) continue;
      dead_.erase(made);
      qptSetTriangleScratch(made, serial_++);
      made->key = kMerged;
    }
    return true;
  }

  // Merges two quadrilaterals, with the merges of their sides' neighbours
  // nested on an explicit stack in the order a recursion would take.
  bool mergeQuads(const Quad& q1, const Quad& q2) {
    std::vector<Frame> stack;
    stack.push_back(Frame{q1, q2});
    bool result = false;  // of the merge finished last: it removed the vertex its parent waits on
    while (!stack.empty()) {
      Frame& f = stack.back();
      const size_t at = stack.size() - 1;
      switch (f.stage) {
        case 0:
          if (!prepare(&f)) {
            refuse(f);
            result = false;
            stack.pop_back();
            break;
          }
          f.stage = 1;
          break;
        case 1:
        case 3: {
          const int which = f.stage == 1 ? 0 : 1;
          Quad a, b;
          const Side s = side(stack, f, which, &a, &b);
          if (s == Side::Nested) {
            f.stage += 1;
            Frame nested{a, b};
            nested.parentMiddle = middle(f, which);
            nested.parent = at;
            stack.push_back(nested);  // f is not used after this
            break;
          }
          f.goes[which] = s == Side::Goes;
          f.stage += 2;
          break;
        }
        case 2:
        case 4:
          f.goes[f.stage == 2 ? 0 : 1] = result;
          f.stage += 1;
          break;
        default: {
          // note: the enclosing merge may drop its middle vertex only when
          // this one dropped it too.
          const bool merged = finish(f);
          result = merged && ((f.goes[0] && middle(f, 0) == f.parentMiddle) ||
                              (f.goes[1] && middle(f, 1) == f.parentMiddle));
          if (f.parent == SIZE_MAX) result = merged;
          stack.pop_back();
          break;
        }
      }
    }
    return result;
  }

  qptMesh* mesh_;
  float cn_, ce_;
  int32_t serial_ = 0;                          // number of the next new triangle
  std::map<int32_t, qptTriangle*> free_;        // key 0, by list position
  std::map<int32_t, qptTriangle*> candidates_;  // key 8, by list position
  std::unordered_set<const qptTriangle*> dead_;  // removed while reducing from one triangle
};

}  // namespace

int qptRectReduceMesh(qptMesh* mesh, float normalTolerance, float edgeTolerance, uint32_t verbose) {
  RectReducer reducer(mesh, normalTolerance, edgeTolerance);
  for (int32_t cycle = 0;; ++cycle) {
    const int32_t before = mesh->triangleCount;
    if (verbose != 0) qpgPrint("Rectangle reduction no %d -     ", cycle);
    reducer.cycle(verbose);
    if (verbose != 0) qpgPrint("\b\b\b\b%d triangles\n", mesh->triangleCount);
    if ((verbose & kQptReduceWaitRectangle) != 0) (void)qptPromptReadChar();
    if (mesh->triangleCount == before || qptReduceAskQuit(verbose) != 0) break;
  }
  return 0;
}
