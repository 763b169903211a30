// Cylinder records and nodes, the radius ranges and the settings record.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ptool/ptcyl.h"
#include "ptool/ptmesh.h"

// Running total of records made: CreateCylinder raises it and the freeing functions leave it
// alone, so it does not tell how many are alive.
int32_t qptCylinderCount = 0;

float qptSafeAcos(float x) {
  if (x >= 1.0f) return 0.0f;
  if (!(x > -1.0f)) return 3.1415927f;  // note: NaN lands here too
  return std::acos(x);
}

// Wraps the new record in a node of its own and appends that node to the state's list. The list
// owns both, so the returned pointer is only borrowed and dies with its node.
qptCylinder* CreateCylinder(qptCylBlastState* state, int32_t edgeCount, int32_t faces, uint32_t flags,
                            float length, const float axis[3], float r0, float r1, const float c0[3],
                            const float c1[3], const float m0[3], const float m1[3]) {
  auto* record = new qptCylinder{};
  record->edgeCount = edgeCount;
  record->flags = flags;
  record->length = length;
  std::memcpy(record->axis, axis, sizeof record->axis);
  record->radius[0] = r0;
  record->radius[1] = r1;
  std::memcpy(record->centre[0], c0, sizeof record->centre[0]);
  std::memcpy(record->centre[1], c1, sizeof record->centre[1]);
  std::memcpy(record->normal[0], m0, sizeof record->normal[0]);
  std::memcpy(record->normal[1], m1, sizeof record->normal[1]);

  auto* node = new qptCylinderNode{};
  node->flags[0] = node->flags[1] = flags;
  node->faces = faces;
  // The sorted pair stands beside radius[], which keeps the caller's end order: r0 = 2, r1 = 5 and
  // r0 = 5, r1 = 2 both give larger 5, smaller 2.
  node->largerRadius = std::max(r0, r1);
  node->smallerRadius = std::min(r0, r1);
  node->radius[0] = r0;
  node->radius[1] = r1;
  std::memcpy(node->centre, record->centre, sizeof node->centre);
  std::memcpy(node->normal, record->normal, sizeof node->normal);
  node->first = node->last = record;
  if (state->lastNode != nullptr) {
    state->lastNode->next = node;
  } else {
    state->firstNode = node;
  }
  state->lastNode = node;
  ++qptCylinderCount;
  return record;
}

// Does not unlink the node, so a caller freeing a single one must first repair the list around it.
void qptCylFreeNode(qptCylinderNode* node) {
  for (qptCylinder* r = node->first; r != nullptr;) {
    qptCylinder* next = r->next;
    delete r;
    r = next;
  }
  delete node;
}

void qptCylFreeNodes(qptCylBlastState* state) {
  for (qptCylinderNode* n = state->firstNode; n != nullptr;) {
    qptCylinderNode* next = n->next;
    qptCylFreeNode(n);
    n = next;
  }
  // Both ends must be cleared: CreateCylinder tests lastNode and would otherwise write into a
  // freed node.
  state->firstNode = state->lastNode = nullptr;
}

qptCylBlastState* qptExternCylBlastSetup(int32_t maxFaces) {
  auto* state = new qptCylBlastState{};
  // note: the record starts zero-filled, not with the blast tool's values.
  state->maxSmallSide = state->ratioTolerance = state->edgeTolerance = state->normalTolerance = 0.0f;
  state->minFaces = 0;
  state->maxFaces = maxFaces;
  // With no ranges, qptCylRangeFaces gives 0 for every cylinder until some are filled in.
  state->rangeCount = 0;
  state->minRadius.clear();
  state->maxRadius.clear();
  state->rangeFaces.clear();
  state->keepMask = 0;
  state->edgeRatioTolerance = state->faceNormalTolerance = 0.0f;
  state->pipeCentreTolerance = state->pipeRadiusTolerance = state->pipeTurnRatio = 0.0f;
  state->mesh = qptCreateMesh(511, 1);
  // Two slots per face, so 12 faces give 24; the sign is tested before the cast because a negative
  // count would become a huge size.
  const size_t entries = maxFaces > 0 ? 2 * static_cast<size_t>(maxFaces) : 0;
  state->work[0].assign(entries, nullptr);
  state->work[1].assign(entries, nullptr);
  return state;
}

void qptExternCylBlastFree(qptCylBlastState* state) {
  if (state == nullptr) return;
  qptCylFreeNodes(state);
  if (state->mesh != nullptr) qptFreeMesh(state->mesh);
  delete state;
}

// The first range holding the radius decides, bounds included: with 0 to 1 before 1 to 5, radius 1
// takes the first. *faces is written only when 1 is returned.
int qptCylRangeFaces(int32_t edgeCount, float radius, const qptCylBlastState* state, int32_t* faces) {
  if (edgeCount < state->minFaces || edgeCount > state->maxFaces) return 0;
  // The shortest array limits the scan, and a negative rangeCount counts as 0.
  const size_t ranges = std::min({static_cast<size_t>(std::max(state->rangeCount, 0)), state->minRadius.size(),
                                  state->maxRadius.size(), state->rangeFaces.size()});
  for (size_t i = 0; i < ranges; ++i) {
    if (state->minRadius[i] <= radius && radius <= state->maxRadius[i]) {
      // note: fewer than 3 faces cannot close a ring; such a range makes no record.
      if (state->rangeFaces[i] < 3) return 0;
      *faces = state->rangeFaces[i];
      return 1;
    }
  }
  return 0;
}
