// Rebuilding one cylinder node: rings of f vertices placed round each
// record's ends in a frame of its axis, side bands between consecutive
// rings and fans for caps. Used by qptCylRebuild (ptcyljoin.cpp); the rings
// of a chain follow one reference point so consecutive rings line up.
#pragma once

#include <cstdint>
#include <vector>

#include "ptool/ptcyl.h"
#include "util/qm.h"

// The reference point carried along a chain, and the previous one.
struct QptCylReference {
  float point[3];
  float previous[3];
};

// Rebuilds `record` (the head of what is left of node's chain) into the
// state's cylinder patch, merging following records that hardly turn (hqm
// line); frees it and gives the next record. `first` marks the chain's first.
qptCylinder* qptCylRebuildRecord(qptCylBlastState* state, qptCylinderNode* node, qptCylinder* record,
                                 QptCylReference* reference, int32_t faces, bool first);
// The frame of a unit axis (second axis the axis) and its inverse; 0.
int qptCylFrame(const float axis[3], qmMatrix* frame, qmMatrix* inverse);
// f vertices of a ring (one at the centre for radius 0) into `out`; 0.
int qptCylRingVertices(qptMesh* mesh, qpfPatch* patch, const qmMatrix* frame, const qmMatrix* inverse,
                       const float axis[3], QptCylReference* reference, const float centre[3],
                       const float endNormal[3], float radius, int32_t faces, std::vector<qpfVertex*>* out);
// The side faces between the start ring S and the end ring T; 0.
int qptCylSideBand(qptMesh* mesh, qpfPatch* patch, const float axis[3], int winding,
                   const std::vector<qpfVertex*>& start, const std::vector<qpfVertex*>& end);
// A fan closing a ring; 0.
int qptCylCapFan(qptMesh* mesh, qpfPatch* patch, const std::vector<qpfVertex*>& ring, int winding);
