// Small-triangle stripping: slivers (a corner close to 0 or 180 degrees)
// and triangles with a repeated vertex are taken out of a patch; where the
// triangle across a sliver's longest edge is well shaped, the two become two
// triangles meeting at the sliver's apex, so the surface stays closed.
//
// Order of calls: qptRemoveSmallTriangles per patch (it loads a mesh without
// normals, runs one pass and unloads); the pass and the per-triangle step
// work on any loaded mesh. Triangles added by a replacement are appended to
// the triangle list and judged in turn. Ownership: nothing is returned that
// the caller must free. Limits: a sliver replaces at most one neighbour (a
// second would cover the sliver twice).
#pragma once

#include <cstdint>

struct qptMesh;
struct qptTriangle;
struct qpfPatch;

// Strips one patch: the triangles dropped while loading and the small ones
// found are added to *smallTotal. 0, or -1 for a null patch or total.
[[nodiscard]] int qptRemoveSmallTriangles(qpfPatch* patch, int32_t hashSize, float angleTolerance, uint32_t unloadMode,
                                          int32_t* smallTotal, int32_t verbose);
// One pass over the mesh from its first triangle; small ones are added to
// *smallCount. Gives 0.
int qptRemoveSmallMesh(qptMesh* mesh, float angleTolerance, int32_t verbose, int32_t* smallCount);
// Handles one triangle with `cosine` the cosine of the angle tolerance:
// counts it good or small, replaces or removes it; *next receives the
// triangle to handle next. Gives 0.
int qptRemoveSmallTriangle(qptMesh* mesh, qptTriangle* triangle, float cosine, int32_t* smallCount,
                           qptTriangle** next, int32_t* goodCount);
// 0 for a good triangle, 1 for one with a repeated vertex, 2 for a small one
// (with *longestEdge its longest edge, 0 to 2; may be null).
[[nodiscard]] int qptClassifyTriangle(const qptTriangle* triangle, float cosine, int32_t* longestEdge);
