// Connection lists and strip lists of a pmesh.
//
// A connection list (qpfCList) holds faces of `pcount` vertex indices each; a
// strip list (qpfSList) a run of indices. Indices are 0-based positions in
// the pmesh's vertex pool. Create a list, fill it, append it to a pmesh with
// qpfAddCList / qpfAddSList; the pmesh owns its lists and each list its
// indices.
//
// note: a connection list keeps its faces in one array with a movable gap, so
// that deleting faces while walking forward costs O(1) per face; a face's
// pcount indices are always contiguous. qpfGetCListIndices closes the gap and
// gives the whole array face after face.
//
// Limits: face and index numbers are checked (0x8008 with a "Bad face number"
// or "Bad vertex number" report); counts are signed 32-bit.
#pragma once

#include <cstdint>

struct qpfGeometry;

struct qpfCList {
  int32_t pcount;       // vertices per face
  int32_t faceCount;    // number of faces
  int32_t blockLength;  // writer: body length of its block
  qpfGeometry* parent;  // the pmesh, or none
  qpfCList* next;
  qpfCList* prev;
  // Index storage (C heap, `capacity` ints): logical face f lives at physical
  // face f when f < gapFace, else at f + gapFaces. Use the accessors.
  int32_t* indices;
  int64_t capacity;
  int32_t gapFace;
  int32_t gapFaces;
  // Every index was found in [0, checkedPool) and none has changed since; 0
  // when not known. The binary reader sets it after its own check; every
  // accessor below that changes the faces or hands out writable indices
  // clears it. Code that writes through `indices` itself clears it too.
  int32_t checkedPool;
};

struct qpfSList {
  int32_t pcount;       // vertices per face (one byte in files)
  int32_t vertexCount;  // number of indices
  int32_t blockLength;  // writer: body length of its block
  qpfGeometry* parent;
  qpfSList* next;
  qpfSList* prev;
  int32_t* indices;     // vertexCount indices (C heap, `capacity` ints)
  int64_t capacity;
};

// Head and tail cells of a pmesh's chains; none and a report for other kinds.
qpfCList** qpfGetCListHead(qpfGeometry* g, qpfCList*** tail);
qpfSList** qpfGetSListHead(qpfGeometry* g, qpfSList*** tail);

// A list with room for pcount * faceCount indices (at least one), zeroed.
qpfCList* qpfCreateCList(int32_t pcount, int32_t faceCount);
// A strip list of vertexCount indices (at least one entry), zeroed.
qpfSList* qpfCreateSList(int32_t pcount, int32_t vertexCount);

int qpfUnlinkCList(qpfCList* cl);
int qpfUnlinkSList(qpfSList* sl);
// Append to pmesh `g` (unlinking first); the pmesh's count rises by one.
int qpfAddCList(qpfGeometry* g, qpfCList* cl);
int qpfAddSList(qpfGeometry* g, qpfSList* sl);
// Unlink and release one list with its indices.
int qpfFreeCList(qpfCList* cl);
int qpfFreeSList(qpfSList* sl);
// Release the whole chain from `first` without unlinking.
int qpfFreeCLists(qpfCList* first);
int qpfFreeSLists(qpfSList* first);
// The pmesh's list counts; -1 and a report for other kinds.
int32_t qpfGetCListCount(const qpfGeometry* g);
int32_t qpfGetSListCount(const qpfGeometry* g);

qpfGeometry* qpfGetCListParent(const qpfCList* cl);
qpfGeometry* qpfGetSListParent(const qpfSList* sl);
qpfCList* qpfGetFrstCList(qpfGeometry* g);
qpfCList* qpfGetNextCList(const qpfCList* cl);
qpfCList* qpfGetPrevCList(const qpfCList* cl);
qpfSList* qpfGetFrstSList(qpfGeometry* g);
qpfSList* qpfGetNextSList(const qpfSList* sl);
qpfSList* qpfGetPrevSList(const qpfSList* sl);

int32_t qpfGetCListPCount(const qpfCList* cl);
int32_t qpfGetCListFCount(const qpfCList* cl);
// The address of face n's pcount indices; none (0x8008) when n is outside.
int32_t* qpfGetCListFace(qpfCList* cl, int32_t n);
// Copies pcount indices into face n; 0, or -1 when n is outside.
int qpfSetCListFace(qpfCList* cl, int32_t n, const int32_t* face);
// Removes face n, later faces move down in order; 0, or -1 with 0x8008
// "Bad face number given to qpfSetCListFace\n" when n is not below the count.
[[nodiscard]] int qpfDeleteCListFace(qpfCList* cl, int32_t n);
// Grows the list by one face (zeroed) and gives its address.
int32_t* qpfCreateCListFace(qpfCList* cl);
// All faceCount * pcount indices, face after face (closes the gap).
int32_t* qpfGetCListIndices(qpfCList* cl);
// The same indices to read only: the gap is closed, the checked mark kept.
const int32_t* qpfReadCListIndices(qpfCList* cl);
// True when every index is known to lie in a pool of vertexCount vertices
// without looking at them (the checked mark covers it).
bool qpfCListKnownInPool(const qpfCList* cl, int32_t vertexCount);

int32_t qpfGetSListPCount(const qpfSList* sl);
int32_t qpfGetSListVCount(const qpfSList* sl);
// The address of index i; none (0x8008) when i is outside.
int32_t* qpfGetSListVertex(qpfSList* sl, int32_t i);
// Sets index i; 0, or -1 when i is outside.
int qpfSetSListVertex(qpfSList* sl, int32_t i, int32_t value);
// Appends one index; gives the new vertex count.
int32_t qpfCreateSListVertex(qpfSList* sl, int32_t value);
