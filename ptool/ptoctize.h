// Spatial splitting: divides the content of a loaded triangle mesh into
// groups that can be unloaded one at a time. Either a regular grid of cells
// over a box (a triangle goes to the cell of its centroid; sphere lists,
// point lists, lines and texts set aside by the mesh are cut into one
// geometry per cell), or connected sections (triangles touching through
// shared vertices). A triangle's group is its key; a set-aside geometry's is
// its scratch word.
//
// Cell key: x << 16 | y << 8 | z, each index within 0 .. count - 1 (points
// off the grid are clamped into the outermost cells). Section keys: 1, 2, ...
// in the order of each section's first triangle.
//
// Order of calls: load a mesh; qptOctizeMesh or qptMeshNumberSections; then
// unload by key or cell (through a QptOctizeGroups index to visit only the
// groups with content), or everything (qptOctizeUnloadAll); qptFreeMesh.
// Ownership: cut geometries are new set-aside geometries of the mesh; they
// go back to their patches when their key is unloaded.
// Limits: counts 1 to 255 per axis.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "ptool/ptmesh.h"

// The cell key of a point; the quotient is clamped before it is converted
// (a NaN quotient gives index 0).
[[nodiscard]] int32_t qptOctizeKey(const float point[3], const float origin[3], const float cellSize[3],
                                   const int32_t counts[3]);
// Sets up the grid in place (counts, origin widened by extent / 20000, cell
// sizes into `extent`) and gives every triangle and set-aside geometry its
// key. 0, or -1 with 0x8004 for a count above 255 (or below 1).
int qptOctizeMesh(qptMesh* mesh, int32_t counts[3], float origin[3], float extent[3]);
// Cut one set-aside geometry into one per cell; give the set-aside geometry
// that followed it.
qpfGeometry* qptOctizeSphere(qpfGeometry* geometry, qptMesh* mesh, const float origin[3], const float cellSize[3],
                             const int32_t counts[3]);
qpfGeometry* qptOctizePoint(qpfGeometry* geometry, qptMesh* mesh, const float origin[3], const float cellSize[3],
                            const int32_t counts[3]);
qpfGeometry* qptOctizeText(qpfGeometry* geometry, qptMesh* mesh, const float origin[3], const float cellSize[3],
                           const int32_t counts[3]);
qpfGeometry* qptOctizeLine(qpfGeometry* geometry, qptMesh* mesh, const float origin[3], const float cellSize[3],
                           const int32_t counts[3]);
// Section keys 1, 2, ...; the count goes to mesh->sectionCount. 0.
int qptMeshNumberSections(qptMesh* mesh);

// The groups with content, by key in ascending order: the patches of each
// key in the order of their first triangle, and its set-aside geometries in
// list order. Built by one walk; valid until the mesh changes otherwise
// than by the unloads below.
struct QptOctizeGroup {
  std::vector<qpfPatch*> patches;
  std::vector<qpfGeometry*> kept;
};
using QptOctizeGroups = std::map<int32_t, QptOctizeGroup>;
[[nodiscard]] QptOctizeGroups qptOctizeGroups(const qptMesh* mesh);

// Unloads one group into its patches with the unload mode and gives its
// set-aside geometries back; *triangles is the number unloaded. 0.
int qptOctizeUnloadKey(qptMesh* mesh, int32_t key, uint32_t mode, int32_t* triangles);
int qptOctizeUnloadCell(qptMesh* mesh, const int32_t cell[3], uint32_t mode, int32_t* triangles);
// The same with a prebuilt index (its group is used up).
int qptOctizeUnloadGroup(qptMesh* mesh, QptOctizeGroups& groups, int32_t key, uint32_t mode, int32_t* triangles);
// Unloads everything: one patch per source patch and key, in the order of
// each pair's first triangle, then of the set-aside geometries left. 0.
int qptOctizeUnloadAll(qptMesh* mesh, uint32_t mode);
