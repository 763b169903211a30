// Bound tree and bounding volumes.
//
// A file may carry a tree of bounds: each node names an object and a level of
// detail and holds a bounding sphere, an oriented box and optionally a pmesh
// outlining the volume. The root hangs on the file; children keep list order.
// The volume functions compute axis-aligned boxes (into a bound's maximum and
// minimum) and spheres (centred on the middle of the box of the same
// content; radius the largest distance to a point, plus node radii).
//
// Ownership: the file owns its root; a bound owns its children, names (C
// heap, taken over), pmesh geometry and special block.
//
// Limits: the sphere of content without any point is not defined (its radius
// field stays -1 before the square root); callers bound non-empty content.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pfile/pfstring.h"

struct qpfFile;
struct qpfGeometry;
struct qpfPatch;
struct qpfLOD;

struct qpfBound {
  char* objectName;     // owned
  char* lodName;        // owned
  int32_t automatic;    // 1 (default): the library may compute the volumes
  uint8_t sphereValid;
  float centre[3];
  float radius;         // the squared radius while a sphere is computed
  uint8_t boxValid;
  float maximum[3];
  float minimum[3];
  float orientation[3]; // Euler angles of the box
  qpfGeometry* pmesh;   // optional outline ('F'), owned
  qpfString* special;
  int32_t blockLength;  // writer: body length of its block
  qpfBound* firstChild;
  qpfBound* lastChild;
  qpfBound* next;
  qpfBound* prev;
  qpfBound* parent;     // none for the root
  qpfFile* file;        // the file, for the root only
};

// Tree.
qpfBound* qpfCreateBound();
int qpfUnlinkBound(qpfBound* b);
// Makes `b` the file's root; the old root is taken off (not freed).
int qpfAddBound(qpfFile* file, qpfBound* b);
int qpfAddBoundChild(qpfBound* parent, qpfBound* b);
int qpfFreeBound(qpfBound* b);
qpfFile* qpfGetBoundFile(const qpfBound* b);
qpfBound* qpfGetBoundParent(const qpfBound* b);
qpfBound* qpfGetFileBound(const qpfFile* file);
qpfBound* qpfGetFrstBound(const qpfBound* b);
qpfBound* qpfGetNextBound(const qpfBound* b);
qpfBound* qpfGetPrevBound(const qpfBound* b);
int qpfSetBoundSphere(qpfBound* b, int32_t valid, float radius, const float centre[3]);
int qpfSetBoundBox(qpfBound* b, int32_t valid, const float minimum[3], const float maximum[3],
                   const float orientation[3]);
// Give the valid flag; the outputs are filled only when it is set.
int32_t qpfGetBoundSphere(const qpfBound* b, float* radius, float centre[3]);
int32_t qpfGetBoundBox(const qpfBound* b, float minimum[3], float maximum[3], float orientation[3]);
// Takes the pmesh over (a previous different one is freed).
int qpfSetBoundPmesh(qpfBound* b, qpfGeometry* pmesh);
qpfGeometry* qpfGetBoundPmesh(const qpfBound* b);
int qpfSetBoundAuto(qpfBound* b, int32_t automatic);
int32_t qpfGetBoundAuto(const qpfBound* b);
// Take the name over (a previous different one is released).
int qpfSetBoundObjectName(qpfBound* b, char* name);
int qpfSetBoundLODName(qpfBound* b, char* name);
char* qpfGetBoundObjectName(const qpfBound* b);
char* qpfGetBoundLODName(const qpfBound* b);
// Takes the block over (a previous different one is released).
int qpfSetBoundSpecial(qpfBound* b, qpfString* special);

// Boxes. An empty box has every minimum kqpfEmptyBoxMinimum and every
// maximum kqpfEmptyBoxMaximum (orientation 0).
inline constexpr float kqpfEmptyBoxMinimum = 3.4028235e38f;
inline constexpr float kqpfEmptyBoxMaximum = -3.4028235e38f;
void qpfInitBBox(qpfBound* b);
// Widens the box to hold point (a coordinate that is not a number leaves
// its axis as it was).
// note: written as selects, not as conditional stores, so the compiler
// makes them branch-free minimum and maximum instructions with the same
// results (a NaN point or box value keeps the box value, as the plain
// compares do).
// The axes are written out, so a caller's box in local arrays stays in
// registers through a loop over points.
inline void qpfCalcPointBBox(float minimum[3], float maximum[3], const float point[3]) {
  const float x = point[0];
  const float y = point[1];
  const float z = point[2];
  minimum[0] = x < minimum[0] ? x : minimum[0];
  maximum[0] = x > maximum[0] ? x : maximum[0];
  minimum[1] = y < minimum[1] ? y : minimum[1];
  maximum[1] = y > maximum[1] ? y : maximum[1];
  minimum[2] = z < minimum[2] ? z : minimum[2];
  maximum[2] = z > maximum[2] ? z : maximum[2];
}
// qpfCalcPointBBox of `count` points, each `stride` floats after the last
// (a reader's values as they arrived), with the same results.
// note: a point's three axes are taken as one vector: the vector minimum
// and maximum give the first operand when it compares below (above) the
// second and the second otherwise, exactly the selects above, NaNs and
// signed zeros included.
inline void qpfCalcPointsBBox(float minimum[3], float maximum[3], const float* points, int64_t count,
                              int64_t stride) {
#if defined(__SSE2__)
  if (count <= 0) return;
  __m128 low = _mm_setr_ps(minimum[0], minimum[1], minimum[2], 0.0f);
  __m128 high = _mm_setr_ps(maximum[0], maximum[1], maximum[2], 0.0f);
  for (int64_t i = 0; i < count; ++i, points += stride) {
    double xy;
    std::memcpy(&xy, points, sizeof xy);
    const __m128 point = _mm_movelh_ps(_mm_castpd_ps(_mm_set_sd(xy)), _mm_load_ss(points + 2));
    low = _mm_min_ps(point, low);
    high = _mm_max_ps(point, high);
  }
  alignas(16) float out[4];
  _mm_store_ps(out, low);
  minimum[0] = out[0];
  minimum[1] = out[1];
  minimum[2] = out[2];
  _mm_store_ps(out, high);
  maximum[0] = out[0];
  maximum[1] = out[1];
  maximum[2] = out[2];
#else
  for (int64_t i = 0; i < count; ++i, points += stride) qpfCalcPointBBox(minimum, maximum, points);
#endif
}
[[nodiscard]] int qpfCalcGeometryBBox(qpfBound* b, const qpfGeometry* g);
[[nodiscard]] int qpfCalcPatchBBox(qpfBound* b, const qpfPatch* patch);
[[nodiscard]] int qpfCalcLODBBox(qpfBound* b, const qpfLOD* lod);
int qpfGetGeometryBBox(qpfBound* b, const qpfGeometry* g);
int qpfGetPatchBBox(qpfBound* b, const qpfPatch* patch);
int qpfGetLODBBox(qpfBound* b, const qpfLOD* lod);
int qpfGetFileBBox(qpfBound* b, const qpfFile* file);

// Spheres. qpfInitBSphere uses the first of file, patch, geometry given.
int qpfInitBSphere(qpfBound* b, const qpfFile* file, const qpfPatch* patch, const qpfGeometry* g);
void qpfCalcPointBSphere(qpfBound* b, const float point[3], float extraRadius);
[[nodiscard]] int qpfCalcBSphere(qpfBound* b, const qpfGeometry* g);
int qpfGetGeometryBSphere(qpfBound* b, const qpfGeometry* g);
int qpfGetPatchBSphere(qpfBound* b, const qpfPatch* patch);
int qpfGetFileBSphere(qpfBound* b, const qpfFile* file);
// qpfGetFileBSphere with the file's box already known (as qpfGetFileBBox
// gives it): one walk over the points instead of two.
int qpfGetFileBSphereInBox(qpfBound* b, const qpfFile* file, const float minimum[3], const float maximum[3]);
