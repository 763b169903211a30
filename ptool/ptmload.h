// Loading geometry into a triangle mesh.
//
// Polygons and polystrips become fans from their first vertex, tristrips
// alternate their winding, pmeshes give their strip lists (alternating) and
// connection lists (one fan per face); the vertices move into the mesh's hash
// and the geometry record is freed. Sphere lists, lines, text and point lists
// are kept aside unchanged (qptMeshKeepGeometry) and given back by the
// unload. The triangles' patch is the geometry's patch.
//
// Memory: a polygon's or strip's vertices enter the mesh as copies in the
// vertex pool's compact part and the read records are freed at once (a
// pointer to one of them does not survive the load; a pmesh's pool vertices
// are entered as they are); while a patch loads, the blocks that empty go
// back to the system (quOpenSpanReturn). A pool that is the patch's last
// geometry and most of the mesh lets the mesh's vertex table go before its
// triangles are made (the table is built again if a vertex comes later).
//
// Order of calls: after qptCreateMesh, any number of loads; then the
// operation and the unload (ptunload.h). The walkers load in list order,
// fetching the next geometry before each load, and ignore the results below.
//
// Limits: pmesh indexes are checked against the pool; a triangle with an
// index outside it is counted as dropped. A strip list shorter than three
// indexes and a face of fewer than three gives no triangle.
#pragma once

#include <cstdint>

#include "ptool/ptmesh.h"

// Loads one geometry; 0, or -1 (0x8004, "Invalid geometry type given to
// MeshLoadGeometry (%d)\n") for a kind that cannot be loaded, left in place.
int qptMeshLoadGeometry(qptMesh* mesh, qpfGeometry* geometry);
// Loads every geometry of a patch, LOD, object or file; 0 (-1 for null).
int qptMeshLoadPatch(qptMesh* mesh, qpfPatch* patch);
int qptMeshLoadLOD(qptMesh* mesh, qpfLOD* lod);
int qptMeshLoadObject(qptMesh* mesh, qpfObject* object);
int qptMeshLoadFile(qptMesh* mesh, qpfFile* file);
// Adds three vertices (each taken out of its geometry) and one triangle
// whose patch is that of the first vertex's geometry; 0 (-1 for null).
int qptMeshLoadTriangle(qptMesh* mesh, qpfVertex* a, qpfVertex* b, qpfVertex* c);
