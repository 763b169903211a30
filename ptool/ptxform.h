// Transforms: rotates (or generally transforms) a model by a 4x4 matrix, and
// builds the rotation matrix of three Euler angles in degrees.
//
// Order of calls: qptEulerToMatrix (or any qmMatrix the caller builds), then
// any level on a loaded model: qptXformFile, qptXformObject, qptXformLOD,
// qptXformPatch, qptXformGeometry. Each level walks the level below and stops
// at the first failure; the file level ends with the bound tree, where only
// automatic bounds change (a box turns its orientation, a sphere moves its
// centre, an outline pmesh is transformed).
//
// Points are row vectors multiplied from the left (p' = p M). Normals turn by
// the 3x3 part of M and are renormalised; text and box orientations become
// those of R M (R the old orientation's matrix), kept as they were when R M is
// not a rotation with scale. Radii, text scale, box extents and LOD distances
// do not change, so the walk is right for rotations, the matrices it is for.
//
// Ownership: records are changed in place; nothing is allocated for the
// caller. Limits: single precision throughout, products formed in double.
#pragma once

#include "util/qm.h"

struct qpfFile;
struct qpfObject;
struct qpfLOD;
struct qpfPatch;
struct qpfGeometry;
struct qpfBound;

// The rotation matrix of angles in degrees about x, y and z (applied z
// first, then x, then y): radians, the quaternion, its matrix.
void qptEulerToMatrix(qmMatrix* matrix, float xDegrees, float yDegrees, float zDegrees);
// One point by the matrix, translation added; `out` may be `in`.
void qptXformPoint(float out[3], const float in[3], const qmMatrix* matrix);

// One geometry; `normals` non-zero turns its vertex normals too. 0, or -1
// with 0x8004 "Unknown geometry type (%d) given to qptXformGeometry\n" for an
// unknown kind; a null geometry is reported as "qptXformGeometry".
[[nodiscard]] int qptXformGeometry(qpfGeometry* geometry, int normals, const qmMatrix* matrix);
// Every geometry of a patch, with the patch surface's normal bit.
[[nodiscard]] int qptXformPatch(qpfPatch* patch, const qmMatrix* matrix);
// The reference point (when set), then every patch; distances stay.
[[nodiscard]] int qptXformLOD(qpfLOD* lod, const qmMatrix* matrix);
[[nodiscard]] int qptXformObject(qpfObject* object, const qmMatrix* matrix);
// One automatic bound and its children (a bound whose automatic flag is
// clear keeps its whole subtree). 0, or -1 when a child fails; null gives 0.
[[nodiscard]] int qptXformBound(qpfBound* bound, const qmMatrix* matrix);
// Every object, then the root bound. 0 once every object was transformed.
[[nodiscard]] int qptXformFile(qpfFile* file, const qmMatrix* matrix);
