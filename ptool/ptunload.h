// Unloading a triangle mesh back into geometry.
//
// The mode word chooses the form: 0 gives tristrip geometries, one strip at
// a time; any other value one pmesh per group (the triangles of one patch
// with one key) holding strip lists (bit 0x20000), polygon faces of up to n
// vertices (low byte n), or triangle faces (low byte 0). In the kwl tool line
// there are no strip lists: bit 0x20000 asks for a pmesh in every group, bit
// 0x10000 alone only in patches whose vertices carry normals or colours.
// The strip builder (ptstrip.cpp) and the polygon builder (ptpoly.cpp) follow
// edge connections only; geometry set aside while loading is given back to
// its patch after the new geometry.
//
// Order of calls: after the operation on a loaded mesh, unload patch by
// patch, LOD by LOD or the whole mesh; then qptFreeMesh. Unloading empties
// the mesh of triangles and kept geometry; new geometry is appended to the
// patches after what they still hold.
//
// Ownership: the new geometry belongs to its patch. While a pmesh group is
// unloaded the triangles' `index` slots hold positions in the new pmesh's
// vertex pool. Once no triangle names them, a pmesh's pool vertices move
// into new records lying in pool order (the walks of the pool then read
// memory in order): a pointer to a mesh vertex does not survive the unload
// of a pmesh that takes it.
//
// Memory: a patch's unload gives each piece of the mesh's record space back
// to the system once its triangles are gone (ptmarena.h); the records it
// gave back are not taken again until the mesh holds no triangle.
#pragma once

#include <cstdint>

#include "ptool/ptmesh.h"

struct qpfSList;

// Unloads every triangle of the patch, group by group, then gives back the
// patch's kept geometry; 0 (-1 for null).
int qptMeshUnloadPatch(qpfPatch* patch, qptMesh* mesh, uint32_t mode);
// qptMeshUnloadPatch for every patch of the LOD; 0 (-1 for null).
int qptMeshUnloadLOD(qpfLOD* lod, qptMesh* mesh, uint32_t mode);
// Unloads patch after patch (the patch of the first triangle) until no
// triangle is left, then gives back every kept geometry; 0 (-1 for null).
// A triangle without patch cannot be unloaded anywhere: it is removed and
// counted as dropped.
int qptMeshUnloadMesh(qptMesh* mesh, uint32_t mode);

// One strip from `first` (mode 0, or a kwl patch that gets tristrips), else
// the whole group of `first`'s key.
void qptMeshUnloadGroup(qptTriangle* first, qptMesh* mesh, qpfPatch* patch, uint32_t mode);
// Grows one strip from `start` and emits it as a tristrip appended to the
// patch (pmesh none) or as a strip list appended to the pmesh.
void qptMeshMakeStrip(qptTriangle* start, qptMesh* mesh, qpfPatch* patch, qpfGeometry* pmesh);
// The strips of a group as strip lists of `pmesh`.
void qptMeshUnloadStripLists(qptMesh* mesh, qpfGeometry* pmesh, qpfPatch* patch, int32_t key);
// The polygons of a group, up to n vertices each (n at least 3).
void qptMeshUnloadGeometryAsPolyPmesh(qptMesh* mesh, qpfGeometry* pmesh, qpfPatch* patch, int32_t key, int32_t n);
// The same for a mesh that keeps no normals (whose degenerate triangles
// are gone): the builder makes each unit normal from the pool's points
// where it needs it, as qptMeshCalcNormals makes it.
void qptMeshUnloadPolyPmeshFromPoints(qptMesh* mesh, qpfGeometry* pmesh, qpfPatch* patch, int32_t key, int32_t n);
// Whether the polygon builder reads the attributes of a patch's vertices
// (their colours or texture co-ordinates, through the pool's table).
bool qptPolygonsReadAttributes(const qpfPatch* patch);
// Removes (and counts as dropped) each triangle qptMeshCalcNormals would,
// in its order, keeping no normal.
void qptMeshDropDegenerateTriangles(qptMesh* mesh);
// One triangle connection list of the group.
void qptMeshUnloadTriPmesh(qptMesh* mesh, qpfGeometry* pmesh, qpfPatch* patch, int32_t key);
// A new pmesh appended to the patch holding the group's vertices in hash
// order; the group's triangles get pool indexes in their `index` slots.
qpfGeometry* qptMeshCreatePmeshVertices(qptMesh* mesh, qpfPatch* patch, int32_t key);
// Puts one vertex into the result: with a strip list the pool index is
// appended to it; without, the vertex moves into `geometry` when no triangle
// uses it any more, else a copy is appended.
void qptMeshEmitVertex(qptMesh* mesh, qpfGeometry* geometry, qpfVertex* vertex, qpfSList* strip, int32_t index);

// Tests: find polygon seeds by the plain walk of the group instead of the
// seed index (the results must not differ).
extern bool qptPlainSeedScan;
// Tests: number the polygon builder's seed positions by list place even
// where the group's record slots would do (the results must not differ).
extern bool qptSeedPositionsByList;
// Tests: keep the seed areas in an array of their own even where the
// group's records could hold them (the results must not differ).
extern bool qptSeedAreasApart;
// Tests: open no group index (every group walk filters the patch's whole
// sub-list; the results must not differ).
extern bool qptPlainGroupWalks;
// Tests: keep every pool's indexes as a group of more than 2^22 vertices
// keeps them (the results must not differ).
extern bool qptWidePoolIndexes;
// Tests: leave every pmesh pool in the records its vertices had (the
// results must not differ).
extern bool qptKeepPoolRecords;

// The first free triangle of a group in triangle-list order: a cursor over
// the patch's sub-list that never walks a triangle of another key twice.
struct QptGroupCursor {
  qpfPatch* patch;
  int32_t key;
  qptTriangle* resume = nullptr;  // last triangle of another key passed
};
[[nodiscard]] qptTriangle* qptGroupFirstFree(const qptMesh* mesh, QptGroupCursor* cursor);

// While alive, the walks over a group's triangles (pool, connection list,
// first free triangle) read an index of each patch's groups, made by one
// walk of the patch's sub-list, instead of the whole sub-list once per
// group. Scopes nest; the last one closed drops the index. While one is
// open, the keys of listed triangles must not change and the mesh must not
// be freed.
class QptGroupIndexScope {
 public:
  explicit QptGroupIndexScope(qptMesh* mesh);
  ~QptGroupIndexScope();
  QptGroupIndexScope(const QptGroupIndexScope&) = delete;
  QptGroupIndexScope& operator=(const QptGroupIndexScope&) = delete;

 private:
  qptMesh* mesh_;
};
