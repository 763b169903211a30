// Cylinder blasting's driver and joins: detection over the mesh's hash,
// disks joined into the tube ends they close, tubes joined end to end into
// pipes, the keep mask, and the rebuild of every node in list order.
#include <cmath>
#include <cstring>
#include <utility>

#include "pfile/pfvertex.h"
#include "ptool/ptcyl.h"
#include "ptool/ptcylbld.h"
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

int qptCylJoinDisks(qptCylBlastState* state) {
  int joins = 0;
  qptCylinderNode* prevP = nullptr;
  for (qptCylinderNode* p = state->firstNode; p != nullptr;) {
    qptCylinderNode* nextP = p->next;
    if (!isDisk(p)) {
      prevP = p;
      p = nextP;
      continue;
    }
    qptCylinderNode* best = nullptr;
    int bestEnd = 0;
    float bestDistance = 0.0f;
    for (qptCylinderNode* r = state->firstNode; r != nullptr; r = r->next) {
      if (isDisk(r)) continue;
      const int ends = (r->flags[0] & kQptCylCone) != 0 ? 1 : 2;
      for (int i = 0; i < ends; ++i) {
        const float d = distance(p->centre[0], r->centre[i]);
        if (!(std::fabs(p->radius[0] - r->radius[i]) / p->largerRadius <= state->pipeRadiusTolerance)) continue;
        if (!(-qptv::dot(qptv::load(p->normal[0]), qptv::load(r->normal[i])) >= state->cosFaceNormal)) continue;
        if (!(d / p->largerRadius <= state->pipeCentreTolerance)) continue;
        if (best == nullptr || d < bestDistance) {
          best = r;
          bestEnd = i;
          bestDistance = d;
        }
        break;  // the first matching end of r counts
      }
    }
    if (best == nullptr) {
      prevP = p;
      p = nextP;
      continue;
    }
    qptCylinder* record = bestEnd == 0 ? best->first : best->last;
    const int ownEnd = bestEnd == 0 ? startEnd(record) : 1 - startEnd(record);
    record->flags |= capBit(ownEnd);
    if (best->first == best->last) {
      best->flags[0] = best->flags[1] = record->flags;
    } else {
      best->flags[bestEnd] = record->flags;
    }
    unlinkNode(state, prevP, p);
    qptCylFreeNode(p);
    ++joins;
    p = nextP;
  }
  if (qpgMonitorOn(kMonitorJoins) && kqt::qEdition().toolLine != kqt::ToolLine::Kwl) {
    qpgPrint("There where %d Disk Joins\n", joins);
  }
  return joins;
}

int qptCylJoinTubes(qptCylBlastState* state) {
  int joins = 0;
  for (qptCylinderNode* p = state->firstNode; p != nullptr; p = p->next) {
    if (isDisk(p)) continue;
    for (;;) {
      qptCylinderNode* best = nullptr;
      qptCylinderNode* bestPrev = nullptr;
      int bestPe = 0, bestQe = 0;
      float bestDistance = 0.0f;
      qptCylinderNode* prev = p;
      for (qptCylinderNode* q = p->next; q != nullptr; prev = q, q = q->next) {
        if (isDisk(q)) continue;
        for (int code = 0; code < 4; ++code) {
          const int pe = code >> 1, qe = code & 1;
          float d = 0.0f;
          if (!tubeEndsMeet(state, p, pe, q, qe, &d)) continue;
          if (best == nullptr || d < bestDistance) {
            best = q;
            bestPrev = prev;
            bestPe = pe;
            bestQe = qe;
            bestDistance = d;
          }
          break;  // the first matching pairing of q counts
        }
      }
      if (best == nullptr) break;
      if (bestPe == bestQe) qptCylReverseNode(best);
      unlinkNode(state, bestPrev, best);
      joinNodes(p, bestPe, best);
      ++joins;
    }
  }
  if (qpgMonitorOn(kMonitorJoins) && kqt::qEdition().toolLine != kqt::ToolLine::Kwl) {
    qpgPrint("There where %d Tube Joins\n", joins);
  }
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
  for (int32_t b = 0; b < mesh->hashSize; ++b) {
    for (qpfVertex* v = qptMeshBucketHead(mesh, b); v != nullptr; v = v->next) {
      if (verbose != 0) qpgProgress(done, mesh->vertexCount);
      ++done;
      (void)qptCylSeedVertex(state, v);
    }
  }
  if (verbose != 0) qpgPrint("\b\b\b\b%d cylinders\n", qptCylinderCount);
  if (state->statistics == 0) qptCylRebuild(state);
  return 0;
}
