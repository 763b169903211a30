// Side indexes of the triangle mesh, private to the processing library.
//
// The ordered run index files every distinct vertex key (bucket, flags,
// compared bytes) once, with the first and last vertex of its run of equal
// vertices in the bucket chain; runs are ordered as the chains are, so the
// place where a chain walk would stop is found by a tree search. The patch
// map keeps, per patch, a sub-list of the triangle list in the same order.
// The three pools hold the mesh's small records. Owned by the mesh.
#pragma once

#include <cstdint>
#include <set>
#include <unordered_map>

#include "ptool/ptmesh.h"
#include "util/qu.h"

// The bytes a vertex is compared on: point, then normal, colour and texture
// as its flags byte names them (limited to what the layout carries).
struct QptVertexKey {
  uint32_t bucket;
  uint8_t flags;
  uint8_t length;     // compared bytes
  uint8_t bytes[48];
};

// A run of equal vertices, consecutive in their bucket chain.
struct QptVertexRun : QptVertexKey {
  mutable qpfVertex* first;
  mutable qpfVertex* last;
};

// Chain order: by bucket, then as qptMeshCmpVertex files vertices.
struct QptRunLess {
  bool operator()(const QptVertexKey& x, const QptVertexKey& y) const;
};

struct QptPatchList {
  qptTriangle* first = nullptr;
  qptTriangle* last = nullptr;
};

struct qptMeshIndex {
  std::set<QptVertexRun, QptRunLess> runs;
  std::unordered_map<const qpfPatch*, QptPatchList> patches;
  quBlkPool connectionPool{};
  quBlkPool listPool{};
  quBlkPool trianglePool{};
};

// Fills `key` for a vertex (bucket 0 when mesh is none).
void qptMakeVertexKey(const qptMesh* mesh, const qpfVertex* v, QptVertexKey* key);
// qptMeshCmpVertex on two keys.
int qptCompareVertexKeys(const QptVertexKey& a, const QptVertexKey& b);
