// Oriented boundary creation: rebuilds a file's bound tree. The root gets
// the file's box and sphere, its box optionally turned to the orientation in
// which the box of the first level of detail has the smallest volume; every
// patch of that level of detail may get a child bound of its own, and the
// faces of such a patch may become the pmesh of its bound (sphere nodes of
// the patch becoming sphere bounds below it).
//
// The orientation search is coarse to fine over three Euler angles in
// degrees: each step tries the eight corners of a cube of half the previous
// step around the best angles so far and keeps the smallest volume (the
// first of equal ones). It stops early once the step has halved to 0.
//
// Order of calls: on a loaded file; qptCreateBoundary runs the content
// check first. Ownership: bounds belong to the file's tree; with the pmesh
// flag the patches' faces move into the tree and the patches end empty.
// Limits: the root box is oriented on the first LOD of the first object.
#pragma once

#include <cstdint>

#include "util/qm.h"

struct qpfBound;
struct qpfFile;
struct qpfGeometry;
struct qpfLOD;
struct qpfPatch;

// Frees the file's bound tree, checks the file and builds the tree anew.
// 0 (also when the check leaves no root bound), or -1 after 0x8006
// "Internal Error in qptCreateBoundary!\n".
[[nodiscard]] int qptCreateBoundary(qpfFile* file, int32_t iterations, int32_t patchBounds, int32_t pmeshes,
                                    int32_t hashSize);

// The search on the first record given (the others none): fills the bound's
// box and orientation (radians, the turn from box frame to model frame). 0.
int qptOrientBound(const qpfLOD* lod, const qpfPatch* patch, const qpfGeometry* geometry, int32_t iterations,
                   qpfBound* bound);
int qptOrientBoundLOD(const qpfLOD* lod, int32_t iterations, qpfBound* bound);
int qptOrientBoundPatch(const qpfPatch* patch, int32_t iterations, qpfBound* bound);
int qptOrientBoundGeometry(const qpfGeometry* geometry, int32_t iterations, qpfBound* bound);
// On the first LOD of the file's first object; -1 when there is none.
int qptOrientBoundFile(const qpfFile* file, int32_t iterations, qpfBound* bound);

// Extend the bound's box by the record's points transformed by the matrix
// (sphere lists: centre -/+ radius after the turn). 0, or -1 with 0x8004 for
// a geometry of an unknown kind; the larger records stop at the first failure.
int qptCalcXformGeometryBBox(const qpfGeometry* geometry, const qmMatrix* matrix, qpfBound* bound);
int qptCalcXformPatchBBox(const qpfPatch* patch, const qmMatrix* matrix, qpfBound* bound);
int qptCalcXformLODBBox(const qpfLOD* lod, const qmMatrix* matrix, qpfBound* bound);

// Tests: true makes the search walk the model for every turned box, the
// plain form that the gathered point set (each distinct point once, kept
// contiguous) must match bit for bit.
extern bool qptPlainBoundWalk;

// The volume of a bound's box.
[[nodiscard]] float qptBoundVolume(const qpfBound* bound);
