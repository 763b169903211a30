// Face flipping: reversing every face of a part of a model, and orienting the
// faces of each connected section of a triangle mesh one way.
//
// Reversing (ptflip.cpp) turns faces over by their vertex order: polygons and
// odd tristrips are reversed, polystrips (fans from their first vertex) keep
// that vertex and reverse the rest, an even tristrip becomes a pmesh first, a
// pmesh keeps the first index of each face and reverses the others and turns
// its strip lists over; vertex normals are negated on request when the
// patch's surface carries them. Scaling by a mirroring vector uses it too.
//
// Orienting (ptflip2.cpp) spreads a facing from the first triangle of a
// section across shared edges (an edge of three or more triangles carries
// none), counts the two facings and turns the minority over (a tie keeps the
// first one), or asks the user per section through the prompt hook
// (ptprompt.h). The triangles' key words hold the facing states; afterwards
// every key holds 8. Flipped triangles are replaced by new ones appended to
// the triangle list.
//
// Ownership: records are changed in place; a patch's mesh lives only inside
// qptFlipPatchSections. Limits: counts are 32-bit.
#pragma once

#include <cstdint>

struct qpfGeometry;
struct qpfPatch;
struct qpfLOD;
struct qpfObject;
struct qpfFile;
struct qptMesh;
struct qptTriangle;
struct qptTriList;

// Facing states held in a triangle's key while a mesh is oriented.
inline constexpr int32_t kQptFlipUnvisited = 16;
inline constexpr int32_t kQptFlipFacingA = 1;
inline constexpr int32_t kQptFlipFacingB = 3;      // bit 2 marks facing B
inline constexpr int32_t kQptFlipProcessed = 4;    // added once spread
inline constexpr int32_t kQptFlipFinished = 8;

// --- Reversing ---------------------------------------------------------------

// Turns every face of one geometry over (sphere lists, lines, text and point
// lists change in nothing); `negateNormals` non-zero negates the vertex
// normals too when the patch surface carries them. Gives 0.
int qptFlipGeometry(qpfGeometry* geometry, int32_t negateNormals);
// The walkers: every geometry, patch, LOD and object in list order; 0, or -1
// for a null record (reported) or at the first failure below.
int qptFlipAllPatch(qpfPatch* patch, int32_t negateNormals);
int qptFlipAllLOD(qpfLOD* lod, int32_t negateNormals);
int qptFlipAllObject(qpfObject* object, int32_t negateNormals);
int qptFlipAllFile(qpfFile* file, int32_t negateNormals);

// --- Orienting -----------------------------------------------------------------

// Orients one patch through a mesh of `hashSize` without normals (the patch
// surface's normal bit is cleared), unloaded with `unloadMode`. Stores the
// triangles dropped as small in *smallCount and adds the flipped ones to
// *flippedTotal. Any non-zero `verbose` prints the patch line and progress;
// bit 2 asks the user per section. 0, or -1 when loading or unloading fails.
int qptFlipPatchSections(qpfPatch* patch, int32_t hashSize, uint32_t unloadMode, int32_t* smallCount,
                         int32_t* flippedTotal, int32_t verbose);
// Orients every section of a loaded mesh, adding the flipped triangles to
// *flippedCount; `verbose` as above. Gives 0.
int qptFlipMeshSections(qptMesh* mesh, int32_t* flippedCount, int32_t verbose);
// Gives the facing of `triangle` to its unvisited neighbours across edges
// that it shares with exactly one other triangle; nothing when the triangle
// has a duplicate on the same vertices. Gives 0.
int qptFlipSpread(qptMesh* mesh, qptTriangle* triangle);
// Replaces a triangle by one of the same patch on its first, third and
// second vertex (appended to the list) and adds 1 to *count; gives the new one.
qptTriangle* qptFlipTriangle(qptMesh* mesh, qptTriangle* triangle, int32_t* count);
// Tests: orienting walks the triangle lists even at vertices of many
// triangles instead of its edge and vertex-triple index (the results must
// not differ).
extern bool qptPlainFlipWalks;
// 1 when `triangle` is in the triangle list that starts at `list`, else 0.
[[nodiscard]] int qptTriListHas(const qptTriangle* triangle, const qptTriList* list);
