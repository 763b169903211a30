// Welding: closes cracks in a triangle mesh by joining pairs of vertices
// that should be one. Both vertices move to their midpoint and the triangles
// of one are handed to the other, unless a triangle around them would turn
// over (its normal after the move against its stored one below 0.1).
//
// The local search follows open edges: where an edge of a triangle without a
// neighbour runs alongside an open edge of another triangle through a shared
// vertex, their far ends are joined; passes repeat while something joined.
// The global search joins each vertex with the nearest vertex of the whole
// mesh when both lie on one straight line of edges.
//
// Order of calls: a mesh with normals, loaded; qptJoinMeshLocal or
// qptJoinMeshGlobal; unload. The patch forms make their own mesh.
// Ownership: joined vertices stay in the mesh without triangles and go with
// it. Limits: vertices whose flags bytes differ (patches of different vertex
// formats) are never joined: one record would lose the other's attributes.
#pragma once

#include <cstdint>

struct qpfPatch;
struct qpfVertex;
struct qptMesh;
struct qptTriangle;

// The smallest dot product allowed between a triangle's normal before and
// after a join.
inline constexpr float kQptJoinNormalTest = 0.1f;

int qptJoinPatchLocal(qpfPatch* patch, std::int32_t hashSize, std::uint32_t unloadMode, float distance,
                      float angle, std::int32_t* joinedTotal, std::int32_t verbose);
int qptJoinPatchGlobal(qpfPatch* patch, std::int32_t hashSize, std::uint32_t unloadMode, float distance,
                       float angle, std::int32_t* joinedTotal, std::int32_t verbose);
// The searches over a loaded mesh with normals; the joins are added to
// *joined. Both give 0.
int qptJoinMeshLocal(qptMesh* mesh, float distance, float angle, std::int32_t* joined, std::int32_t verbose);
int qptJoinMeshGlobal(qptMesh* mesh, float distance, float angle, std::int32_t* joined, std::int32_t verbose);
// The global search from one vertex; `next` is the walk's next vertex, moved
// past the two vertices of a join.
void qptJoinVertexGlobal(qptMesh* mesh, qpfVertex* vertex, float squaredDistance, float cosine, qpfVertex** next,
                         std::int32_t* joined);
// Joins b into a (a kept): 1 when joined, 0 when refused (nothing changed).
int qptJoinVertices(qptMesh* mesh, qpfVertex* a, qpfVertex* b, std::int32_t* joined);
// Tests: later local passes walk every triangle instead of those a join
// touched (the results must not differ).
extern bool qptPlainLocalPasses;
// Tests: a join moves both vertices before it tests the facings, and back
// when refused, instead of testing at the midpoint first (the chains and
// points must not differ).
extern bool qptPlainJoinMoves;
// 1 when the triangle has an edge connection on `edge`.
[[nodiscard]] int qptTriHasConnection(const qptTriangle* triangle, std::int32_t edge);
