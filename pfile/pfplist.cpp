// Connection lists and strip lists of a pmesh: creation, the pmesh's two
// list families, face and index access. Connection-list faces sit in one
// array with a movable gap so that deleting faces in a forward walk is O(1)
// per face while the remaining faces keep their order.
#include "pfile/pfplist.h"

#include <cstdlib>
#include <cstring>

#include "pfile/pfgeom.h"
#include "pfile/pflist.h"
#include "util/pgeneral.h"

namespace {

// Shared by qpfGetCListHead and qpfAddCList; the %d takes the geometry's kind cast to int.
constexpr const char* kCListHead = "Wrong geometry type [%d] given to qpfGetCListHead\n";
constexpr const char* kSListHead = "Wrong geometry type [%d] given to qpfGetSListHead\n";

// Sizes an empty list as one int, so its array has a real first entry and its capacity starts at
// 1. qpfGetSListVertex relies on that when it gives out index 0 of an empty strip list.
int64_t atLeastOne(int64_t n) { return n < 1 ? 1 : n; }

int32_t* allocIndices(int64_t count, const char* name) {
  return static_cast<int32_t*>(qpgCalloc(static_cast<size_t>(atLeastOne(count)), sizeof(int32_t), name));
}

// Grows `*indices` to hold at least `needed` ints (doubling), zero-filling
// the new part.
void reserve(int32_t** indices, int64_t* capacity, int64_t needed, const char* name) {
  // Growth may move the array, so addresses into it taken before the call are stale afterwards.
  if (needed <= *capacity) return;
  // Doubling keeps a series of appends cheap; `needed` wins where doubling falls short. Capacity
  // 12 with 15 needed gives 24; capacity 1 with 4 needed gives 4.
  int64_t grown = *capacity * 2;
  if (grown < needed) grown = needed;
  *indices = static_cast<int32_t*>(qpgRealloc(*indices, static_cast<size_t>(grown) * sizeof(int32_t), name));
  // Only the ints from the old capacity on are cleared, so this must run before the capacity is
  // updated.
  std::memset(*indices + *capacity, 0, static_cast<size_t>(grown - *capacity) * sizeof(int32_t));
  *capacity = grown;
}

// Maps a logical face to its place in the array by stepping over the gap. With gapFace 2 and
// gapFaces 3, face 1 stays at 1 and face 2 lies at 5. The sum is made in 64 bits so that it can't
// overflow.
int64_t physicalFace(const qpfCList* cl, int32_t face) {
  return face < cl->gapFace ? face : static_cast<int64_t>(face) + cl->gapFaces;
}

// Moves the gap so that it starts before logical face `to`.
void moveGap(qpfCList* cl, int32_t to) {
  // With no gap, or faces of no indices, there is nothing to shift and recording the new position
  // is enough.
  if (cl->gapFaces == 0 || cl->pcount == 0) {
    cl->gapFace = to;
    return;
  }
  int64_t pc = cl->pcount;
  // Moving the gap back slides the faces from `to` up to the old gap start over the gap. With
  // gapFace 5, gapFaces 2 and `to` 3, faces 3 and 4 go to places 5 and 6, leaving 3 and 4 as the
  // gap. The ranges can overlap, hence memmove.
  if (to < cl->gapFace) {
    std::memmove(cl->indices + (to + static_cast<int64_t>(cl->gapFaces)) * pc, cl->indices + to * pc,
                 static_cast<size_t>((cl->gapFace - to) * pc) * sizeof(int32_t));
  } else if (to > cl->gapFace) {
    // Moving it forward slides the faces just behind the gap down into it. With gapFace 2,
    // gapFaces 1 and `to` 4, the faces at places 3 and 4 go to 2 and 3, and place 4 becomes the
    // gap. The cost grows with the number of faces crossed, not with the length of the list.
    std::memmove(cl->indices + cl->gapFace * pc, cl->indices + (cl->gapFace + static_cast<int64_t>(cl->gapFaces)) * pc,
                 static_cast<size_t>((to - cl->gapFace) * pc) * sizeof(int32_t));
  }
  cl->gapFace = to;
}

// A gap at the end is plain slack: fold it away.
void normaliseGap(qpfCList* cl) {
  // No live face lies behind such a gap, so its room simply becomes unused capacity, and the next
  // created face goes straight after the last one.
  if (cl->gapFace >= cl->faceCount) {
    cl->gapFace = cl->faceCount;
    cl->gapFaces = 0;
  }
}

// Frees the storage only. Neighbours and the pmesh keep their pointers, so the caller unlinks
// first or gives up the whole chain.
void releaseCList(qpfCList* cl) {
  std::free(cl->indices);
  std::free(cl);
}

void releaseSList(qpfSList* sl) {
  std::free(sl->indices);
  std::free(sl);
}

}  // namespace

// Gives the addresses of the pmesh's own head and tail fields, so a caller can change the chain
// through them; clistCount doesn't follow such changes.
qpfCList** qpfGetCListHead(qpfGeometry* g, qpfCList*** tail) {
  if (g == nullptr) {
    qpgNullPointer("qpfGetCListHead");
    return nullptr;
  }
  qpfPmesh* pmesh = qpfGeometryPmesh(g);
  if (pmesh == nullptr) {
    qpgFail(kErrWrongState, kCListHead, static_cast<int>(g->kind));
    return nullptr;
  }
  if (tail != nullptr) *tail = &pmesh->lastCList;
  return &pmesh->firstCList;
}

qpfSList** qpfGetSListHead(qpfGeometry* g, qpfSList*** tail) {
  if (g == nullptr) {
    qpgNullPointer("qpfGetSListHead");
    return nullptr;
  }
  qpfPmesh* pmesh = qpfGeometryPmesh(g);
  if (pmesh == nullptr) {
    qpgFail(kErrWrongState, kSListHead, static_cast<int>(g->kind));
    return nullptr;
  }
  if (tail != nullptr) *tail = &pmesh->lastSList;
  return &pmesh->firstSList;
}

qpfCList* qpfCreateCList(int32_t pcount, int32_t faceCount) {
  auto* cl = static_cast<qpfCList*>(qpgCalloc(1, sizeof(qpfCList), "qpfCreateCList"));
  // Negative counts become 0, and the product below is made in 64 bits, so two large 32-bit counts
  // can't overflow it.
  cl->pcount = pcount < 0 ? 0 : pcount;
  cl->faceCount = faceCount < 0 ? 0 : faceCount;
  int64_t count = static_cast<int64_t>(cl->pcount) * cl->faceCount;
  cl->indices = allocIndices(count, "qpfCreateCList");
  cl->capacity = atLeastOne(count);
  // The gap starts out empty and at the end. The zeroed allocation leaves gapFaces at 0 and
  // checkedPool at 0, meaning the indices are not known to be checked.
  cl->gapFace = cl->faceCount;
  return cl;
}

qpfSList* qpfCreateSList(int32_t pcount, int32_t vertexCount) {
  auto* sl = static_cast<qpfSList*>(qpgCalloc(1, sizeof(qpfSList), "qpfCreateSList"));
  // Unlike in qpfCreateCList, pcount is stored as given, since it plays no part in the size of the
  // array.
  sl->pcount = pcount;
  sl->vertexCount = vertexCount < 0 ? 0 : vertexCount;
  sl->indices = allocIndices(sl->vertexCount, "qpfCreateSList");
  sl->capacity = atLeastOne(sl->vertexCount);
  return sl;
}

int qpfUnlinkCList(qpfCList* cl) {
  if (cl == nullptr) return qpgNullPointer("qpfUnlinkCList");
  if (qpfPmesh* pmesh = qpfGeometryPmesh(cl->parent)) {
    // The count falls only when remove reports success, so it stays in step with the chain.
    if (kqt::pflist::remove(pmesh->firstCList, pmesh->lastCList, cl)) --pmesh->clistCount;
  }
  // Clearing the links and the parent leaves a detached list that can be added to another pmesh or
  // released alone.
  cl->next = nullptr;
  cl->prev = nullptr;
  cl->parent = nullptr;
  return 0;
}

int qpfUnlinkSList(qpfSList* sl) {
  if (sl == nullptr) return qpgNullPointer("qpfUnlinkSList");
  if (qpfPmesh* pmesh = qpfGeometryPmesh(sl->parent)) {
    if (kqt::pflist::remove(pmesh->firstSList, pmesh->lastSList, sl)) --pmesh->slistCount;
  }
  sl->next = nullptr;
  sl->prev = nullptr;
  sl->parent = nullptr;
  return 0;
}

int qpfAddCList(qpfGeometry* g, qpfCList* cl) {
  if (g == nullptr || cl == nullptr) return qpgNullPointer("qpfAddCList");
  qpfPmesh* pmesh = qpfGeometryPmesh(g);
  // The kind is checked before the unlinking, so a list refused here stays in the chain it was in.
  if (pmesh == nullptr) return qpgFail(kErrWrongState, kCListHead, static_cast<int>(g->kind));
  // A list already in a chain is taken out first. Adding it again to the same pmesh therefore
  // moves it to the end, and the count falls by one and rises by one.
  qpfUnlinkCList(cl);
  kqt::pflist::append(pmesh->firstCList, pmesh->lastCList, cl);
  cl->parent = g;
  ++pmesh->clistCount;
  return 0;
}

int qpfAddSList(qpfGeometry* g, qpfSList* sl) {
  if (g == nullptr || sl == nullptr) return qpgNullPointer("qpfAddSList");
  qpfPmesh* pmesh = qpfGeometryPmesh(g);
  if (pmesh == nullptr) return qpgFail(kErrWrongState, kSListHead, static_cast<int>(g->kind));
  qpfUnlinkSList(sl);
  kqt::pflist::append(pmesh->firstSList, pmesh->lastSList, sl);
  sl->parent = g;
  ++pmesh->slistCount;
  return 0;
}

int qpfFreeCList(qpfCList* cl) {
  if (cl == nullptr) return qpgNullPointer("qpfFreeCList");
  // The unlinking must come first, as it reads the list's links and parent, and the chain must not
  // keep a pointer to freed memory.
  qpfUnlinkCList(cl);
  releaseCList(cl);
  return 0;
}

int qpfFreeSList(qpfSList* sl) {
  if (sl == nullptr) return qpgNullPointer("qpfFreeSList");
  qpfUnlinkSList(sl);
  releaseSList(sl);
  return 0;
}

int qpfFreeCLists(qpfCList* first) {
  while (first != nullptr) {
    // The successor is read before the release, because the release frees the record that holds
    // it. The pmesh's head, tail and count are left as they were, so the caller must reset or
    // discard them. An empty chain gives 0.
    qpfCList* next = first->next;
    releaseCList(first);
    first = next;
  }
  return 0;
}

int qpfFreeSLists(qpfSList* first) {
  while (first != nullptr) {
    qpfSList* next = first->next;
    releaseSList(first);
    first = next;
  }
  return 0;
}

int32_t qpfGetCListCount(const qpfGeometry* g) {
  if (g == nullptr) return qpgNullPointer("qpfGetCListCount");
  const qpfPmesh* pmesh = qpfGeometryPmesh(g);
  if (pmesh == nullptr) {
    return qpgFail(kErrWrongState, "Invalid Geometry type (%d) given to qpfGetCListCount\n", static_cast<int>(g->kind));
  }
  return pmesh->clistCount;
}

int32_t qpfGetSListCount(const qpfGeometry* g) {
  if (g == nullptr) return qpgNullPointer("qpfGetSListCount");
  const qpfPmesh* pmesh = qpfGeometryPmesh(g);
  if (pmesh == nullptr) {
    return qpgFail(kErrWrongState, "Invalid Geometry type (%d) given to qpfGetSListCount\n", static_cast<int>(g->kind));
  }
  return pmesh->slistCount;
}

qpfGeometry* qpfGetCListParent(const qpfCList* cl) {
  if (cl == nullptr) {
    qpgNullPointer("qpfGetCListParent");
    return nullptr;
  }
  return cl->parent;
}

qpfGeometry* qpfGetSListParent(const qpfSList* sl) {
  if (sl == nullptr) {
    qpgNullPointer("qpfGetSListParent");
    return nullptr;
  }
  return sl->parent;
}

qpfCList* qpfGetFrstCList(qpfGeometry* g) {
  qpfCList** head = qpfGetCListHead(g, nullptr);
  // None stands both for a pmesh without lists and for a refused geometry; only the report tells
  // them apart.
  return head == nullptr ? nullptr : *head;
}

qpfCList* qpfGetNextCList(const qpfCList* cl) {
  if (cl == nullptr) {
    qpgNullPointer("qpfGetNextCList");
    return nullptr;
  }
  return cl->next;
}

qpfCList* qpfGetPrevCList(const qpfCList* cl) {
  if (cl == nullptr) {
    qpgNullPointer("qpfGetPrevCList");
    return nullptr;
  }
  // The search needs the chain's head, which is reached through the parent, so a list that belongs
  // to no pmesh has no previous one.
  qpfPmesh* pmesh = qpfGeometryPmesh(cl->parent);
  if (pmesh == nullptr) return nullptr;
  return kqt::pflist::previous(pmesh->firstCList, const_cast<qpfCList*>(cl));
}

qpfSList* qpfGetFrstSList(qpfGeometry* g) {
  qpfSList** head = qpfGetSListHead(g, nullptr);
  return head == nullptr ? nullptr : *head;
}

qpfSList* qpfGetNextSList(const qpfSList* sl) {
  if (sl == nullptr) {
    qpgNullPointer("qpfGetNextSList");
    return nullptr;
  }
  return sl->next;
}

qpfSList* qpfGetPrevSList(const qpfSList* sl) {
  if (sl == nullptr) {
    qpgNullPointer("qpfGetPrevSList");
    return nullptr;
  }
  qpfPmesh* pmesh = qpfGeometryPmesh(sl->parent);
  if (pmesh == nullptr) return nullptr;
  return kqt::pflist::previous(pmesh->firstSList, const_cast<qpfSList*>(sl));
}

int32_t qpfGetCListPCount(const qpfCList* cl) {
  if (cl == nullptr) return qpgNullPointer("qpfGetCListPCount");
  return cl->pcount;
}

int32_t qpfGetCListFCount(const qpfCList* cl) {
  if (cl == nullptr) return qpgNullPointer("qpfGetCListFCount");
  return cl->faceCount;
}

int32_t* qpfGetCListFace(qpfCList* cl, int32_t n) {
  if (cl == nullptr) {
    qpgNullPointer("qpfGetCListFace");
    return nullptr;
  }
  // note: face numbers are checked here, so a bad number from a caller can
  // never address memory outside the list.
  if (n < 0 || n >= cl->faceCount) {
    qpgFail(kErrWrongState, "Bad face number given to qpfGetCListFace\n");
    return nullptr;
  }
  // The caller may write through the address, so the checked mark can't be kept. The address holds
  // only until the gap moves or the array grows, as in a delete, a create or a fetch of all
  // indices.
  cl->checkedPool = 0;
  return cl->indices + physicalFace(cl, n) * cl->pcount;
}

int qpfSetCListFace(qpfCList* cl, int32_t n, const int32_t* face) {
  if (cl == nullptr || face == nullptr) return qpgNullPointer("qpfSetCListFace");
  if (n < 0 || n >= cl->faceCount) return qpgFail(kErrWrongState, "Bad face number given to qpfSetCListFace\n");
  cl->checkedPool = 0;
  // `face` must hold pcount ints and must not overlap the face being set, since memcpy doesn't
  // allow overlap.
  std::memcpy(cl->indices + physicalFace(cl, n) * cl->pcount, face,
              static_cast<size_t>(cl->pcount) * sizeof(int32_t));
  return 0;
}

int qpfDeleteCListFace(qpfCList* cl, int32_t n) {
  if (cl == nullptr) return qpgNullPointer("qpfDeleteCListFace");
  if (n < 0 || n >= cl->faceCount) return qpgFail(kErrWrongState, "Bad face number given to qpfSetCListFace\n");
  cl->checkedPool = 0;
  // The gap is brought to start at face n and then widened by one, which swallows the face. With
  // five faces and no gap, deleting face 1 gives gapFace 1 and gapFaces 1, so the new face 1 is
  // read from place 2. Deleting face 1 again moves nothing and only widens the gap. A forward walk
  // therefore stays at n after a delete.
  moveGap(cl, n);
  ++cl->gapFaces;
  --cl->faceCount;
  // Must follow the lowered count: deleting the last of five faces leaves gapFace 4 and faceCount
  // 4, and the gap folds away.
  normaliseGap(cl);
  return 0;
}

int32_t* qpfCreateCListFace(qpfCList* cl) {
  if (cl == nullptr) {
    qpgNullPointer("qpfGetCListFace");
    return nullptr;
  }
  cl->checkedPool = 0;
  int64_t pc = cl->pcount;
  // The gap still takes up room, so it counts as used. With 3 indices a face, 4 faces and a gap of
  // 2, the new face starts at int 18 and 21 ints are needed.
  int64_t used = (static_cast<int64_t>(cl->faceCount) + cl->gapFaces) * pc;
  reserve(&cl->indices, &cl->capacity, used + pc, "qpfCreateCListFace");
  // Taken after reserve, which may have moved the array.
  int32_t* face = cl->indices + used;
  // The room may still hold indices of deleted or shifted faces, as folding a gap away doesn't
  // clear it.
  std::memset(face, 0, static_cast<size_t>(pc) * sizeof(int32_t));
  // The new last face lies after the gap (or at the end when there is none).
  if (cl->gapFaces == 0) cl->gapFace = cl->faceCount + 1;
  ++cl->faceCount;
  return face;
}

int32_t* qpfGetCListIndices(qpfCList* cl) {
  if (cl == nullptr) {
    qpgNullPointer("qpfGetCListIndices");
    return nullptr;
  }
  cl->checkedPool = 0;
  // Sends the gap behind the last face, where it folds away, leaving the faces contiguous from the
  // start. Face addresses taken earlier may now point at other faces.
  moveGap(cl, cl->faceCount);
  normaliseGap(cl);
  return cl->indices;
}

const int32_t* qpfReadCListIndices(qpfCList* cl) {
  if (cl == nullptr) {
    qpgNullPointer("qpfReadCListIndices");
    return nullptr;
  }
  // Closing the gap moves whole faces without changing an index, so checkedPool stays true. The
  // list is still not const here, because its storage may be rearranged.
  moveGap(cl, cl->faceCount);
  normaliseGap(cl);
  return cl->indices;
}

// note: a pool that has grown since the check still holds every index; one
// that has shrunk (or a list moved to a smaller pmesh) is looked at again.
bool qpfCListKnownInPool(const qpfCList* cl, int32_t vertexCount) {
  // A mark of 100 covers a pool of 120 vertices but not one of 80. A mark of 0 covers none, even
  // for a list without faces.
  return cl != nullptr && cl->checkedPool > 0 && cl->checkedPool <= vertexCount;
}

int32_t qpfGetSListPCount(const qpfSList* sl) {
  if (sl == nullptr) return qpgNullPointer("qpfGetSListPCount");
  return sl->pcount;
}

int32_t qpfGetSListVCount(const qpfSList* sl) {
  if (sl == nullptr) return qpgNullPointer("qpfGetSListVCount");
  return sl->vertexCount;
}

int32_t* qpfGetSListVertex(qpfSList* sl, int32_t i) {
  if (sl == nullptr) {
    qpgNullPointer("qpfGetSListVertex");
    return nullptr;
  }
  // note: index 0 of an empty list is its one spare entry, so a reader can
  // fill a list made with a count through the first address.
  if (i < 0 || (i >= sl->vertexCount && !(i == 0 && sl->capacity >= 1))) {
    qpgFail(kErrWrongState, "Bad vertex number given to qpfGetSListVertex\n");
    return nullptr;
  }
  return sl->indices + i;
}

int qpfSetSListVertex(qpfSList* sl, int32_t i, int32_t value) {
  if (sl == nullptr) return qpgNullPointer("qpfSetSListVertex");
  // Stricter than qpfGetSListVertex: the spare entry of an empty list can't be set here.
  if (i < 0 || i >= sl->vertexCount) return qpgFail(kErrWrongState, "Bad vertex number given to qpfSetSListVertex\n");
  sl->indices[i] = value;
  return 0;
}

int32_t qpfCreateSListVertex(qpfSList* sl, int32_t value) {
  if (sl == nullptr) return qpgNullPointer("qpfGetSListVertex");
  // May move the array, so addresses from qpfGetSListVertex don't outlast an append.
  reserve(&sl->indices, &sl->capacity, static_cast<int64_t>(sl->vertexCount) + 1, "qpfCreateSListVertex");
  sl->indices[sl->vertexCount] = value;
  // The value's own position is one less than the result: appending to three indices stores at 3
  // and gives 4.
  return ++sl->vertexCount;
}
