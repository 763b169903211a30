// Vertex normals: a normal for every vertex of a triangle mesh from the faces
// around it.
//
// The faces at a vertex are gathered into groups whose face normals lie
// within a tolerance angle of each other (transitively); each group but the
// last moves to a copy of the vertex (a break-away vertex, filed directly
// after it in its bucket chain), so a sharp edge keeps one normal per side.
// A group's normal is the mean of its face normals weighted by each face's
// corner angle at the vertex. The mesh must carry face normals.
//
// Order of calls: load a mesh with normals; qptNormalMesh (or per patch
// qptNormalPatch, which makes, loads, unloads and frees its own mesh).
// Ownership: break-away vertices belong to the mesh like every vertex.
// Limits: a corner whose angle is not a number (a zero-length edge) is
// reported and left out; a group whose weights or weighted normals come to
// nothing gets (0, 0, 1).
#pragma once

#include <cstdint>
#include <vector>

struct qpfPatch;
struct qpfVertex;
struct qptMesh;
struct qptTriangle;

// A triangle around the vertex being processed, with the slot holding it.
struct QptNormalEntry {
  qptTriangle* triangle;
  std::int32_t slot;
};

// Tests: group every vertex by the plain passes over all its entries instead
// of the index of nearby normals used at vertices of many triangles (the
// results must not differ).
extern bool qptPlainNormalGroups;
// Tests: reconnect every triangle through the mesh's walk of the triangle
// lists instead of testing the triangles its connections named (the mesh
// must come out the same).
extern bool qptPlainNormalReconnect;

// Normals for one patch through a mesh of `hashSize` with normals (the
// normal and cooked-colour bits of the surface are cleared first, the normal
// bit set before the unload with `unloadMode`). Stores the triangles dropped
// as small in *dropped. 0, or -1 when loading or unloading fails.
int qptNormalPatch(qpfPatch* patch, std::int32_t hashSize, float tolerance, std::uint32_t unloadMode,
                   std::int32_t* dropped, std::int32_t verbose);
// Normals for every vertex of a loaded mesh in bucket and chain order
// (break-away vertices filed behind a vertex are not visited). Gives 0.
int qptNormalMesh(qptMesh* mesh, float tolerance, std::int32_t progress);
// Normals around one vertex; the number of normals made (1 for a vertex
// skipped: no triangles, or its first triangle's surface carries normals or
// cooked colours).
int qptNormalVertex(qpfVertex* vertex, qptMesh* mesh, float cosine);
// The vertex's triangles in list order with their slots, each detached from
// the mesh; gives their number.
std::int32_t qptNcreateTriList(qptMesh* mesh, qpfVertex* vertex, std::vector<QptNormalEntry>* entries);
// Gives the entry's triangle to `target` (put in the slot and connected
// again) and adds its normal weighted by its corner angle to *sum / *weight.
void qptNaddTriNormal(qptMesh* mesh, qpfVertex* target, const QptNormalEntry& entry, float sum[3], float* weight);
// A copy of the vertex for another group, filed directly after it.
qpfVertex* qptNewBreakAwayVertex(qptMesh* mesh, qpfVertex* vertex);
