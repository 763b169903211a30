// Blasting: removes facets the viewer does not need from thin closed boxes
// and cylinders of one patch.
//
// qptBlastPatch is the entry point: it clears the patch's normal, colour and
// texture flags, meshes the patch keeping normals, runs box blasting (each
// thin box of eight long side triangles and its end caps becomes one
// two-sided quadrilateral through its middle, in a new box patch) and then
// cylinder blasting (ptcyl.h, into a new cylinder patch), and unloads the
// patch and the two new patches; a new patch left empty is freed.
//
// Order of calls: the settings record (ptcyl.h) is filled by the caller;
// qptBlastPatch per patch. The box functions below work on a loaded mesh.
// Ownership: new patches are appended to the patch's LOD. Limits: the normals,
// colours and texture co-ordinates of a blasted patch are lost.
#pragma once

#include <cstdint>

#include "ptool/ptcyl.h"

struct qptMesh;
struct qptTriangle;
struct qpfPatch;
struct qpfVertex;

// Blasts one patch; 0, or -1 when the load, a blast or an unload fails (the
// patch may then be partly unloaded). `dropped` receives the mesh's count of
// triangles dropped while loading.
int qptBlastPatch(qpfPatch* patch, int32_t hashSize, qptCylBlastState* state, uint32_t unloadMode, int32_t* dropped,
                  int32_t verbose);
// Box blasting over the patch's triangles (in list order); tolerances in
// degrees. 0.
int qptBoxBlastMesh(qptMesh* mesh, qpfPatch* patch, qpfPatch* boxPatch, float maxSide, float ratio,
                    float edgeTolerance, float normalTolerance, int32_t verbose);
// Tests the box from `start`; 8 when it was replaced, else 1 (mesh unchanged).
// `next` is the triangle to visit next, kept valid across removals.
int qptBoxBlastTriangle(qptMesh* mesh, qpfPatch* boxPatch, qptTriangle* start, float maxSide, float ratio, float cosE,
                        float cosN, float sinN, qptTriangle** next);
// The neighbour across edge `edge` of `t` taken perpendicularly (flag 1) or
// coplanarly (0): the edge of the neighbour to continue by, or -1. `turning`
// carries the choice of the perpendicular step to the coplanar one.
int qptBoxCrossEdge(const qptTriangle* t, int edge, int perpendicular, float cosN, float sinN, qptTriangle** out,
                    int* turning);
// Removes every neighbour of the triangles whose three vertices are all among
// `vertices` (each once); 1 when something was removed, else 0.
int qptBlastRemoveCaps(qptMesh* mesh, int32_t vertexCount, qpfVertex* const* vertices, int32_t triangleCount,
                       qptTriangle* const* triangles, qptTriangle** next);
// Removes the triangles in order (each must be distinct).
void qptBlastRemoveTriangles(qptMesh* mesh, int32_t triangleCount, qptTriangle* const* triangles, qptTriangle** next);
