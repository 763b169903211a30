// Cylinder blasting's driver and joins: detection over the mesh's hash,
// disks joined into the tube ends they close, tubes joined end to end into
// pipes, the keep mask, and the rebuild of every node in list order.
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pfile/pfvertex.h"
#include "ptool/ptcyl.h"
#include "ptool/ptcylbld.h"
#include "ptool/ptcylends.h"
#include "ptool/ptlistahead.h"
#include "ptool/ptmesh.h"
#include "ptool/ptvec3.h"
#include "util/edition.h"
#include "util/pgeneral.h"

using qptv::V3;

namespace {

constexpr uint32_t kMonitorJoins = 0x1000000u;

uint32_t capBit(int ownEnd) { return ownEnd == 0 ? kQptCylCap0 : kQptCylCap1; }
int startEnd(const qptCylinder* r) { return (r->flags & kQptCylBackward) != 0 ? 1 : 0; }

bool isDisk(const qptCylinderNode* n) { return (n->flags[0] & kQptCylDisk) != 0; }

float distance(const float a[3], const float b[3]) { return qptv::length(qptv::load(a) - qptv::load(b)); }

void copyEnd(qptCylinderNode* to, int toEnd, const qptCylinderNode* from, int fromEnd) {
  to->flags[toEnd] = from->flags[fromEnd];
  to->radius[toEnd] = from->radius[fromEnd];
  std::memcpy(to->centre[toEnd], from->centre[fromEnd], sizeof to->centre[toEnd]);
  std::memcpy(to->normal[toEnd], from->normal[fromEnd], sizeof to->normal[toEnd]);
}

// Takes `node` (whose predecessor is `prev`, none for the head) out of the list.
void unlinkNode(qptCylBlastState* state, qptCylinderNode* prev, qptCylinderNode* node) {
  if (prev != nullptr) {
    prev->next = node->next;
  } else {
    state->firstNode = node->next;
  }
  if (state->lastNode == node) state->lastNode = prev;
  node->next = nullptr;
}

// Does end pe of p meet end qe of q as two tube ends?
bool tubeEndsMeet(const qptCylBlastState* state, const qptCylinderNode* p, int pe, const qptCylinderNode* q, int qe,
                  float* centreDistance) {
  const float d = distance(p->centre[pe], q->centre[qe]);
  if (!(d / p->largerRadius <= state->pipeCentreTolerance)) return false;
  if (p->radius[pe] == 0.0f || q->radius[qe] == 0.0f) return false;
  if (!(std::fabs(p->radius[pe] - q->radius[qe]) / p->largerRadius <= state->pipeRadiusTolerance)) return false;
  if (!(-qptv::dot(qptv::load(p->normal[pe]), qptv::load(q->normal[qe])) >= state->cosFaceNormal)) return false;
  *centreDistance = d;
  return true;
}

// Puts q's chain onto p's end pe (q already turned so that its end 1 - pe meets p) and frees q.
void joinNodes(qptCylinderNode* p, int pe, qptCylinderNode* q) {
  copyEnd(p, pe, q, pe);
  if (pe == 0) {
    q->last->next = p->first;
    p->first = q->first;
  } else {
    p->last->next = q->first;
    p->last = q->last;
  }
  if (q->largerRadius > p->largerRadius) {
    p->largerRadius = q->largerRadius;
    p->faces = q->faces;
  }
  if (q->smallerRadius < p->smallerRadius) p->smallerRadius = q->smallerRadius;
  q->first = q->last = nullptr;
  qptCylFreeNode(q);
}

}  // namespace

namespace {

// The first matching end of disk p's end 0 on node r, or -1; its distance in *d.
int diskEndMatch(const qptCylBlastState* state, const qptCylinderNode* p, const qptCylinderNode* r, float* d) {
  const int ends = (r->flags[0] & kQptCylCone) != 0 ? 1 : 2;
  for (int i = 0; i < ends; ++i) {
    const float dist = distance(p->centre[0], r->centre[i]);
    if (!(std::fabs(p->radius[0] - r->radius[i]) / p->largerRadius <= state->pipeRadiusTolerance)) continue;
    if (!(-qptv::dot(qptv::load(p->normal[0]), qptv::load(r->normal[i])) >= state->cosFaceNormal)) continue;
    if (!(dist / p->largerRadius <= state->pipeCentreTolerance)) continue;
    *d = dist;
    return i;
  }
  return -1;
}

// The first matching pairing of p with q (pe from the higher bit, qe from the lower), or -1.
int tubePairing(const qptCylBlastState* state, const qptCylinderNode* p, const qptCylinderNode* q, float* d) {
  for (int code = 0; code < 4; ++code) {
    if (tubeEndsMeet(state, p, code >> 1, q, code & 1, d)) return code;
  }
  return -1;
}

// List positions and predecessors of the nodes, for the indexed joins.
struct ListPlaces {
  std::unordered_map<const qptCylinderNode*, int64_t> order;
  std::unordered_map<const qptCylinderNode*, qptCylinderNode*> prev;
  explicit ListPlaces(qptCylBlastState* state) {
    int64_t i = 0;
    qptCylinderNode* before = nullptr;
    for (qptCylinderNode* n = state->firstNode; n != nullptr; before = n, n = n->next) {
      order[n] = i++;
      prev[n] = before;
    }
  }
  void unlink(qptCylBlastState* state, qptCylinderNode* node) {
    qptCylinderNode* before = prev[node];
    if (node->next != nullptr) prev[node->next] = before;
    unlinkNode(state, before, node);
    prev.erase(node);
    order.erase(node);
  }
};

// Gives a disk's cap to the record at end `end` of node r.
void capEnd(qptCylinderNode* r, int end) {
  qptCylinder* record = end == 0 ? r->first : r->last;
  const int ownEnd = end == 0 ? startEnd(record) : 1 - startEnd(record);
  record->flags |= capBit(ownEnd);
  if (r->first == r->last) {
    r->flags[0] = r->flags[1] = record->flags;
  } else {
    r->flags[end] = record->flags;
  }
}

void reportJoins(const char* format, int joins) {
  if (qpgMonitorOn(kMonitorJoins) && kqt::qEdition().toolLine != kqt::ToolLine::Kwl) qpgPrint(format, joins);
}

// The plain walks: every disk against every other node, every node against every later one.
int joinDisksPlain(qptCylBlastState* state) {
  int joins = 0;
  qptCylinderNode* prevP = nullptr;
  for (qptCylinderNode* p = state->firstNode; p != nullptr;) {
    qptCylinderNode* nextP = p->next;
    qptCylinderNode* best = nullptr;
    int bestEnd = 0;
    float bestDistance = 0.0f;
    if (isDisk(p)) {
      for (qptCylinderNode* r = state->firstNode; r != nullptr; r = r->next) {
        float d = 0.0f;
        const int end = isDisk(r) ? -1 : diskEndMatch(state, p, r, &d);
        if (end >= 0 && (best == nullptr || d < bestDistance)) {
          best = r;
          bestEnd = end;
          bestDistance = d;
        }
      }
    }
    if (best == nullptr) {
      prevP = p;
    } else {
      capEnd(best, bestEnd);
      unlinkNode(state, prevP, p);
      qptCylFreeNode(p);
      ++joins;
    }
    p = nextP;
  }
  return joins;
}

int joinTubesPlain(qptCylBlastState* state) {
  int joins = 0;
  for (qptCylinderNode* p = state->firstNode; p != nullptr; p = p->next) {
    if (isDisk(p)) continue;
    for (;;) {
      qptCylinderNode* best = nullptr;
      qptCylinderNode* bestPrev = nullptr;
      int bestCode = 0;
      float bestDistance = 0.0f;
      qptCylinderNode* prev = p;
      for (qptCylinderNode* q = p->next; q != nullptr; prev = q, q = q->next) {
        float d = 0.0f;
        const int code = isDisk(q) ? -1 : tubePairing(state, p, q, &d);
        if (code >= 0 && (best == nullptr || d < bestDistance)) {
          best = q;
          bestPrev = prev;
          bestCode = code;
          bestDistance = d;
        }
      }
      if (best == nullptr) break;
      const int pe = bestCode >> 1, qe = bestCode & 1;
      if (pe == qe) qptCylReverseNode(best);
      unlinkNode(state, bestPrev, best);
      joinNodes(p, pe, best);
      ++joins;
    }
  }
  return joins;
}

// note: the indexed joins give what the plain walks give. A node can match
// only ends within the centre tolerance times its larger radius and with a
// radius within the radius tolerance times it, so the index's candidates
// hold every node the plain walk could pick; among them the same tests pick
// the smallest distance, the first in list order on ties (list positions
// never change: joins only take nodes out).
int joinDisksIndexed(qptCylBlastState* state) {
  QptCylEndIndex index;
  ListPlaces places(state);
  for (qptCylinderNode* r = state->firstNode; r != nullptr; r = r->next) {
    if (isDisk(r)) continue;
    index.insert(r, 0, state->pipeCentreTolerance);
    if ((r->flags[0] & kQptCylCone) == 0) index.insert(r, 1, state->pipeCentreTolerance);
  }
  int joins = 0;
  std::vector<qptCylinderNode*> candidates;
  qptCylinderNode* prevP = nullptr;
  for (qptCylinderNode* p = state->firstNode; p != nullptr;) {
    qptCylinderNode* nextP = p->next;
    qptCylinderNode* best = nullptr;
    int bestEnd = 0;
    float bestDistance = 0.0f;
    if (isDisk(p)) {
      const float reach = state->pipeRadiusTolerance * p->largerRadius;
      if (!(p->radius[0] - reach > 0.0f)) {
        // a radius tolerance this wide reaches ends of radius 0, which the index does not file
        candidates.clear();
        for (qptCylinderNode* r = state->firstNode; r != nullptr; r = r->next) candidates.push_back(r);
      } else {
        index.query(p->centre[0], state->pipeCentreTolerance * p->largerRadius, p->radius[0] - reach,
                    p->radius[0] + reach, &candidates);
      }
      for (qptCylinderNode* r : candidates) {
        float d = 0.0f;
        const int end = isDisk(r) ? -1 : diskEndMatch(state, p, r, &d);
        if (end < 0) continue;
        if (best == nullptr || d < bestDistance || (d == bestDistance && places.order[r] < places.order[best])) {
          best = r;
          bestEnd = end;
          bestDistance = d;
        }
      }
    }
    if (best == nullptr) {
      prevP = p;
    } else {
      capEnd(best, bestEnd);
      unlinkNode(state, prevP, p);
      qptCylFreeNode(p);
      ++joins;
    }
    p = nextP;
  }
  return joins;
}

int joinTubesIndexed(qptCylBlastState* state) {
  QptCylEndIndex index;
  ListPlaces places(state);
  for (qptCylinderNode* n = state->firstNode; n != nullptr; n = n->next) {
    if (isDisk(n)) continue;
    index.insert(n, 0, state->pipeCentreTolerance);
    index.insert(n, 1, state->pipeCentreTolerance);
  }
  int joins = 0;
  std::vector<qptCylinderNode*> candidates, more;
  for (qptCylinderNode* p = state->firstNode; p != nullptr; p = p->next) {
    if (isDisk(p)) continue;
    for (;;) {
      const float reach = state->pipeCentreTolerance * p->largerRadius;
      const float spread = state->pipeRadiusTolerance * p->largerRadius;
      index.query(p->centre[0], reach, p->radius[0] - spread, p->radius[0] + spread, &candidates);
      index.query(p->centre[1], reach, p->radius[1] - spread, p->radius[1] + spread, &more);
      candidates.insert(candidates.end(), more.begin(), more.end());
      const int64_t at = places.order[p];
      qptCylinderNode* best = nullptr;
      int bestCode = 0;
      float bestDistance = 0.0f;
      for (qptCylinderNode* q : candidates) {
        if (q == p || isDisk(q) || places.order[q] <= at) continue;
        float d = 0.0f;
        const int code = tubePairing(state, p, q, &d);
        if (code < 0) continue;
        if (best == nullptr || d < bestDistance || (d == bestDistance && places.order[q] < places.order[best])) {
          best = q;
          bestCode = code;
          bestDistance = d;
        }
      }
      if (best == nullptr) break;
      const int pe = bestCode >> 1, qe = bestCode & 1;
      index.erase(p, pe);
      index.erase(best, 0);
      index.erase(best, 1);
      if (pe == qe) qptCylReverseNode(best);
      places.unlink(state, best);
      joinNodes(p, pe, best);
      index.insert(p, pe, state->pipeCentreTolerance);
      ++joins;
    }
  }
  return joins;
}

}  // namespace

bool qptCylPlainJoins = false;

int qptCylJoinDisks(qptCylBlastState* state) {
  const int joins = qptCylPlainJoins ? joinDisksPlain(state) : joinDisksIndexed(state);
  reportJoins("There where %d Disk Joins\n", joins);
  return joins;
}

int qptCylJoinTubes(qptCylBlastState* state) {
  const int joins = qptCylPlainJoins ? joinTubesPlain(state) : joinTubesIndexed(state);
  reportJoins("There where %d Tube Joins\n", joins);
  return joins;
}

void qptCylReverseNode(qptCylinderNode* node) {
  std::swap(node->radius[0], node->radius[1]);
  for (int k = 0; k < 3; ++k) {
    std::swap(node->centre[0][k], node->centre[1][k]);
    std::swap(node->normal[0][k], node->normal[1][k]);
  }
  qptCylinder* reversed = nullptr;
  qptCylinder* oldFirst = node->first;
  for (qptCylinder* r = node->first; r != nullptr;) {
    qptCylinder* next = r->next;
    r->flags ^= kQptCylBackward;
    r->next = reversed;
    reversed = r;
    r = next;
  }
  node->first = reversed;
  node->last = oldFirst;
  if (node->first != nullptr) {
    node->flags[0] = node->first->flags;
    node->flags[1] = node->last->flags;
  }
}

int qptCylApplyKeep(qptCylBlastState* state) {
  const int32_t keep = state->keepMask;
  for (qptCylinderNode* n = state->firstNode; n != nullptr; n = n->next) {
    for (qptCylinder* r = n->first; r != nullptr; r = r->next) {
      const int s = startEnd(r);
      const bool first = r == n->first, last = r == n->last;
      if ((keep & 1) == 0) r->flags &= ~kQptCylBody;
      if ((keep & 2) == 0) {
        // The outer end of the chain's first record is its own start end; of the last, its own far end.
        for (int own = 0; own < 2; ++own) {
          const bool outer = (first && own == s) || (last && own == 1 - s);
          if (!((keep & 4) != 0 && outer)) r->flags &= ~capBit(own);
        }
      }
      // note: a flat disk or annulus closes its own ring with its body, so
      // created pipe ends go on tubes and cones only.
      if ((keep & 8) != 0 && (r->flags & (kQptCylDisk | kQptCylAnnulus)) == 0) {
        if (first && r->radius[s] != 0.0f) r->flags |= capBit(s);
        if (last && r->radius[1 - s] != 0.0f) r->flags |= capBit(1 - s);
      }
    }
  }
  return 0;
}

void qptCylRebuild(qptCylBlastState* state) {
  (void)qptCylJoinDisks(state);
  while (qptCylJoinTubes(state) != 0) {
  }
  (void)qptCylApplyKeep(state);
  for (qptCylinderNode* n = state->firstNode; n != nullptr;) {
    qptCylinderNode* next = n->next;
    QptCylReference reference{};
    bool first = true;
    for (qptCylinder* r = n->first; r != nullptr; first = false) r = qptCylRebuildRecord(state, n, r, &reference, n->faces, first);
    n->first = n->last = nullptr;
    qptCylFreeNode(n);
    n = next;
  }
  state->firstNode = state->lastNode = nullptr;
  state->work[0] = {};
  state->work[1] = {};
}

int qptCylBlastMesh(qptMesh* mesh, qpfPatch*, qpfPatch* cylinderPatch, qptCylBlastState* state, int32_t verbose) {
  qptCylinderCount = 0;
  state->mesh = mesh;
  state->cylinderPatch = cylinderPatch;
  // note: the list is emptied, not freed: in statistics mode the nodes of
  // earlier patches belong to the caller, which keeps them aside.
  state->firstNode = state->lastNode = nullptr;
  state->cosFaceNormal = std::cos(state->faceNormalTolerance * 0.017453293f);
  const size_t entries = state->maxFaces > 0 ? 2 * static_cast<size_t>(state->maxFaces) : 0;
  state->work[0].assign(entries, nullptr);
  state->work[1].assign(entries, nullptr);
  int64_t done = 0;
  QptListLookahead ahead(mesh);
  for (int32_t b = 0; b < mesh->hashSize; ++b) {
    for (qpfVertex* v = qptMeshBucketHead(mesh, b); v != nullptr; v = qpfVertexNext(v)) {
      if (verbose != 0) qpgProgress(done, mesh->vertexCount);
      ++done;
      ahead.step();
      (void)qptCylSeedVertex(state, v);
    }
  }
  if (verbose != 0) qpgPrint("\b\b\b\b%d cylinders\n", qptCylinderCount);
  if (state->statistics == 0) qptCylRebuild(state);
  return 0;
}
