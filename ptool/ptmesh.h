// Triangle mesh: the working form of geometry for every operation that needs
// to know which faces touch.
//
// A mesh holds a hash of unique vertices, a doubly linked list of triangles,
// the edge connections between triangles of one patch that share an edge in
// opposite directions, and for every vertex the list of triangles that use
// it. Loading (ptmload.h) moves the vertices of polygons, strips and pmeshes
// into the hash and turns every face into triangles; faceless geometry
// (sphere lists, lines, text, point lists) is kept aside and given back when
// the mesh is unloaded (ptunload.h).
//
// Order of calls: qptCreateMesh; load geometries, patches, LODs, objects or
// files, or add points and triangles directly; run the operation; unload
// everything; qptFreeMesh. A mesh is always unloaded before it is freed
// (qptFreeMesh does not free kept geometries).
//
// Ownership: the mesh owns its record space (triangles and connections,
// ptmarena.h), the triangles' side arrays and patch table, its hash and
// every vertex in the hash.
// A vertex inside the mesh uses its words in this way: `next` chains it in its
// bucket (`prev` links back), `parent` heads its triangle list
// (read it through qptVertexTriList), the low byte of `marks` holds the vertex
// format flags of its patch's surface (0xff when it came without a patch);
// the mesh keeps its own bits in the marks word above the low byte. Which attributes take part in merging
// follows that byte (limited to what the vertex layout carries).
//
// Orders the results depend on, all kept exactly: the bucket of a point is
// the XOR of its three float bit patterns modulo the hash size; a bucket's
// chain is in comparison order (qptMeshCmpVertex); triangles are appended to
// the triangle list; connections and triangle-list entries go to the head of
// their chains. Beside them the mesh keeps side indexes that never change an
// order: a table of the distinct vertices (merging in O(1); the chains are
// sorted into order when first read) or, once vertices have moved, an
// ordered index of the chains (O(log n)); back links for the triangle
// lists found long (a removal walks at most a few entries) and per-patch
// sub-lists of the
// triangle list (the first triangle of a patch in O(1); while the list holds
// the triangles of one patch only, the list itself).
//
// Read a bucket chain through qptMeshBucketHead, which settles the chains
// first; the `hash` array itself may lag behind the vertices just added.
//
// Rules for callers that work on a loaded mesh: change a vertex's point only
// through qptMeshMoveVertex, a triangle's patch only through the mesh, and a
// triangle's slots only while it is detached (qptMeshDetachTriangle, then
// qptMeshConnectTriangle). Keys may be written freely.
//
// Limits: running out of memory or of record space ends the program (the
// allocation wrappers' rule); counts are signed 32-bit. The record space
// holds about 390 million triangles (16 GiB of 44-byte records, less the
// connections past three a triangle; less where the system limits address
// space); a mesh numbers up to 2^32 - 1 distinct patches over its life (8
// bytes and an index entry each).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "pfile/pfvertex.h"
#include "ptool/ptmarena.h"

struct qpfVertex;
struct qpfGeometry;
struct qpfPatch;
struct qpfLOD;
struct qpfObject;
struct qpfFile;

struct qptTriangle;
struct qptMeshIndex;      // the side indexes, private to the mesh
struct qptPatchNumbers;   // the patch table's index, private to the mesh

// Mesh records live in the mesh's record space (ptmarena.h) and name one
// another by 32-bit references; walkers follow them through the inline
// readers below, which need no mesh.

// An edge connection: one of a pair, one in each triangle's chain. Read it
// through qptConnectionNeighbour, qptConnectionEdge and qptConnectionNext.
// note: a triangle's chain is its own three words (link[], filled from the
// first, newest first) and then, while they are all in use, its overflow
// chain: records of the record space (ptmarena.h) of two words, the
// connection and the reference of the next one, newest first. A new
// connection takes link[0] and moves the others on, link[2]'s to the
// overflow chain's head; one removed from link[] lets the later ones and the
// overflow chain's head move back. The chain's order is that of a chain
// made at its head, connection by connection, with removals in place.
// Where a connection lies tells which it is (qptConnectionPlace: overflow
// records lie in the first 32 bytes of a record's room, a triangle's own
// words in its last 12). So a connection moves when its triangle's
// chain changes: a pointer to one holds only until then.
struct qptConnection {
  // The slot of the triangle across the edge shifted left by three, with
  // the edge (0, 1 or 2 in the owning triangle's numbering) in its low two
  // bits; in link[2], bit 2 (kQptMoreConnections) says an overflow chain
  // follows. 0 marks a free word or record.
  uint32_t neighbourEdge;
};
inline constexpr uint32_t kQptMoreConnections = 4;

// An entry of a vertex's triangle list (read it through qptTriListNext and
// qptTriListTriangle). The triangle's entry[k] is in the list of its slot k
// vertex while the triangle's mesh bits say so.
// note: the list is singly linked. A removal finds the entry before it by
// a walk from the head; a list found long that way gets back links of its
// own, in the mesh's side index, for as long as the mesh lives.
struct qptTriList {
  // The next entry: its triangle's slot shifted left by two, with its
  // number (0, 1 or 2) in the low two bits; 0 for none.
  uint32_t nextRef;
};

// Triangle records are 44 bytes, one after another from the start of their
// record space; a record's slot is its distance from that start in records.
inline constexpr size_t kQptTriangleBytes = kQptArenaTriangleBytes;
inline size_t qptTriangleSlotAt(const void* inside) {
  return (reinterpret_cast<uintptr_t>(inside) & (kQptArenaBytes - 1)) / kQptTriangleBytes;
}
// The triangle record of slot `slot` in the record space holding `inside`.
inline qptTriangle* qptTriangleAtSlot(const void* inside, size_t slot) {
  const uintptr_t base = reinterpret_cast<uintptr_t>(inside) & ~(kQptArenaBytes - 1);
  return reinterpret_cast<qptTriangle*>(base + slot * kQptTriangleBytes);
}

// The triangle list's forward link: the slot of the triangle it names (0
// for none; the record space follows from where the link lies), read as
// that triangle. Its top bit belongs to the record's patch
// (kQptTriangleNoPatch) and stays through assignments. It lives only
// inside a triangle record: it cannot be copied out of one.
inline constexpr uint32_t kQptTriangleNoPatch = 0x80000000u;
struct qptTriangleLink {
  uint32_t ref = 0;
  qptTriangleLink() = default;
  qptTriangleLink(const qptTriangleLink&) = delete;
  qptTriangleLink& operator=(const qptTriangleLink& other) {
    ref = (ref & kQptTriangleNoPatch) | (other.ref & ~kQptTriangleNoPatch);
    return *this;
  }
  inline qptTriangleLink& operator=(const qptTriangle* t);
  inline operator qptTriangle*() const;
  qptTriangle* operator->() const { return *this; }
};

// A vertex slot (qpfLinkRef: reads and is assigned as the mesh vertex it
// names); qptTriangleVertexLink gives its raw word.
using qptVertexRef = qpfLinkRef<qpfVertex, qpfVertexLink, qpfVertexAtLink>;

// A triangle's patch: reads and is assigned as the patch it names (or
// none). Its number in the table its record space's header names
// (qptTriangleSides) takes no room in the record: while every triangle
// named has one patch, the table keeps that one's number and a bit of the
// record's list link says none; a side array by slot holds the numbers
// from the first triangle of another patch on. It lives only inside a
// triangle record: it cannot be copied out of one. qptTrianglePatchRef
// gives the number (equal numbers, equal patches, within one mesh).
struct qptPatchRef {
  qptPatchRef() = default;
  qptPatchRef(const qptPatchRef&) = delete;
  qptPatchRef& operator=(const qptPatchRef& other);
  qptPatchRef& operator=(qpfPatch* p);
  operator qpfPatch*() const;
  qpfPatch* operator->() const { return *this; }
};

// A triangle's group key: reads and is assigned as an int32_t. It lives
// in a side array by slot (qptTriangleSides), made when a key other than
// -1 is first written, so it takes no room in the record: it cannot be
// copied out of one.
struct qptTriangleKey {
  qptTriangleKey() = default;
  qptTriangleKey(const qptTriangleKey&) = delete;
  qptTriangleKey& operator=(const qptTriangleKey& other) { return *this = static_cast<int32_t>(other); }
  inline qptTriangleKey& operator=(int32_t value);
  inline operator int32_t() const;
  qptTriangleKey& operator|=(int32_t bits) { return *this = static_cast<int32_t>(*this) | bits; }
};

// A mesh triangle: 44 bytes, on a 4-byte boundary. Edge e runs from slot e
// to slot (e + 1) mod 3; the winding is that of the slots. Words that only
// some phases use (the group key, the unit normal, a tool's scratch
// position, the per-patch sub-list links, the head of the overflow chain of
// connections, the patches of a mesh of several) live in side arrays by
// slot (qptTriangleSides).
// note: the words a walk of a vertex's triangle list reads of each
// triangle (its slots, its patch's bit, its listed bits, an entry) lie in
// its first 32 bytes.
struct alignas(4) qptTriangle {
  qptVertexRef vertex[3];   // vertex slots
  qptTriangleLink next;     // triangle list (or a strip under construction)
  [[no_unique_address]] qptTriangleKey key;  // group key; -1 at creation
  [[no_unique_address]] qptPatchRef patch;   // owning patch; none while an unload has taken it
  // The slot of the previous triangle of the list (qptTrianglePrev) shifted
  // left by three, with, in the low three bits, which of its entries are
  // listed (kept by the mesh).
  uint32_t prevBits;
  // note: while a pmesh is unloaded its group's entries are out of their
  // lists, so the pool indexes of its slots take their room.
  union {
    qptTriList entry[3];  // its entries in its vertices' triangle lists, by slot
    int32_t index[3];     // pool indexes while a pmesh is being unloaded
  };
  // note: most triangles have at most three connections; they live here
  // (see qptConnection), and only further ones come from the record space.
  qptConnection link[3];
};

inline constexpr size_t kQptTriangleLinkOffset = 32;  // where link[] lies in the record
inline constexpr size_t kQptTriangleEntryOffset = 20;  // where entry[] lies in the record
static_assert(sizeof(qptTriangle) == kQptTriangleBytes, "a mesh triangle is 44 bytes");
static_assert(offsetof(qptTriangle, link) == kQptTriangleLinkOffset && kQptTriangleLinkOffset + 12 == kQptTriangleBytes,
              "link[] ends the record");
static_assert(offsetof(qptTriangle, entry) == kQptTriangleEntryOffset, "entries lie where their references say");
static_assert(offsetof(qptTriangle, key) < kQptTriangleBytes && offsetof(qptTriangle, patch) < kQptTriangleBytes,
              "the key and the patch find their slot from inside the record");
static_assert(kQptArenaBytes % kQptTriangleBytes != 0, "records follow one another from the range's start");
static_assert((kQptArenaRecordBytes / kQptTriangleBytes) << 3 <= (uintptr_t{1} << 32) &&
                  (kQptArenaRecordBytes / kQptTriangleBytes) < (uintptr_t{1} << 31),
              "every slot shifted by three fits in prevBits and in a connection, and one fits a list link");

inline qptTriangleLink& qptTriangleLink::operator=(const qptTriangle* t) {
  const uint32_t slot = t != nullptr ? static_cast<uint32_t>(qptTriangleSlotAt(t)) : 0u;
  ref = (ref & kQptTriangleNoPatch) | slot;
  return *this;
}
inline qptTriangleLink::operator qptTriangle*() const {
  const uint32_t slot = ref & ~kQptTriangleNoPatch;
  return slot != 0 ? qptTriangleAtSlot(this, slot) : nullptr;
}

// The side arrays of a mesh's triangles, by slot, each made when first
// written and grown with the record space, and the table of the patches
// the triangles name. The first word of the record space names them, so a
// triangle finds them without its mesh.
struct qptTriangleSides {
  // Per slot: next of the sub-list (reference), previous (reference |
  // listed bit). None while every triangle of the list has one patch: the
  // list's own links are then its sub-list (made from them when a triangle
  // of another patch, or of none, joins the list).
  uint32_t* patchLinks = nullptr;
  float* normals = nullptr;        // per slot: unit normal (when kept or written)
  uint32_t* keys = nullptr;        // per slot: group key plus one (0 reads as -1)
  int32_t* scratch = nullptr;      // per slot: position used by the unload builders and tools
  // Per slot: the head of the overflow chain of connections (reference),
  // read only where link[2] says one follows.
  uint32_t* overflow = nullptr;
  size_t patchSlots = 0;           // slots each array has room for
  size_t normalSlots = 0;
  size_t keySlots = 0;
  size_t scratchSlots = 0;
  size_t overflowSlots = 0;
  // Per slot: the patch number, once a second patch is named; until then
  // every triangle's is soloPatch or none (kQptTriangleNoPatch).
  uint32_t* patchNumbers = nullptr;
  size_t patchNumberSlots = 0;
  uint32_t soloPatch = 0;
  const QptArena* records = nullptr;  // the record space they follow
  // The patches the triangles name (qptPatchRef), by number; [0] is none.
  // Kept through record resets; numbers are given in the order patches are
  // first named, and a patch keeps its number for the mesh's life.
  qpfPatch** patches = nullptr;
  const qpfPatch* lastPatch = nullptr;  // the patch numbered last asked for, and its number
  uint32_t lastPatchRef = 0;
  qptPatchNumbers* numbers = nullptr;  // patch -> number (the mesh's)
};

inline qptTriangleSides* qptSidesOf(const void* inside) {
  const uintptr_t base = reinterpret_cast<uintptr_t>(inside) & ~(kQptArenaBytes - 1);
  return *reinterpret_cast<qptTriangleSides* const*>(base);
}
// The number of `patch` in the table (numbered when first asked for; none
// is 0). Out of line: qptNumberPatch.
uint32_t qptNumberPatch(qptTriangleSides* sides, const qpfPatch* patch);
inline uint32_t qptPatchNumber(qptTriangleSides* sides, const qpfPatch* patch) {
  if (patch == nullptr) return 0;
  if (patch == sides->lastPatch) return sides->lastPatchRef;
  return qptNumberPatch(sides, patch);
}
// A triangle's patch number, and setting it. Out of line:
// qptMakePatchNumbers (the side array, from what the records say).
void qptMakePatchNumbers(qptTriangleSides* sides, size_t slot);
inline uint32_t qptSidePatchNumber(const qptTriangleSides* sides, const qptTriangle* t) {
  const size_t slot = qptTriangleSlotAt(t);
  return slot < sides->patchNumberSlots ? sides->patchNumbers[slot] : 0u;
}
inline uint32_t qptTrianglePatchNumber(const qptTriangle* t) {
  const qptTriangleSides* sides = qptSidesOf(t);
  if (sides->patchNumbers == nullptr) [[likely]]
    return (t->next.ref & kQptTriangleNoPatch) != 0 ? 0u : sides->soloPatch;
  return qptSidePatchNumber(sides, t);
}
// Whether triangles of one mesh have the patch of one of them (what it
// reads of the mesh is read once).
class QptSamePatch {
 public:
  explicit QptSamePatch(const qptTriangle* t) {
    const qptTriangleSides* sides = qptSidesOf(t);
    numbers_ = sides->patchNumbers;
    slots_ = sides->patchNumberSlots;
    number_ = qptTrianglePatchNumber(t);
    every_ = numbers_ == nullptr && sides->soloPatch == 0;
    bit_ = t->next.ref & kQptTriangleNoPatch;
  }
  bool operator()(const qptTriangle* u) const {
    if (numbers_ == nullptr) return every_ || (u->next.ref & kQptTriangleNoPatch) == bit_;
    const size_t slot = qptTriangleSlotAt(u);
    return (slot < slots_ ? numbers_[slot] : 0u) == number_;
  }

 private:
  const uint32_t* numbers_;
  size_t slots_;
  uint32_t number_;
  uint32_t bit_;
  bool every_;
};
inline void qptSetTrianglePatchNumber(qptTriangle* t, uint32_t number) {
  qptTriangleSides* sides = qptSidesOf(t);
  if (sides->patchNumbers == nullptr) {
    // note: a triangle that reads its patch holds soloPatch or has the bit;
    // until a first patch is named, none of them holds one.
    if (number == 0) {
      t->next.ref |= kQptTriangleNoPatch;
      return;
    }
    if (sides->soloPatch == 0) sides->soloPatch = number;
    if (number == sides->soloPatch) {
      t->next.ref &= ~kQptTriangleNoPatch;
      return;
    }
  }
  const size_t slot = qptTriangleSlotAt(t);
  if (slot >= sides->patchNumberSlots) qptMakePatchNumbers(sides, slot);
  sides->patchNumbers[slot] = number;
}
// The triangle whose patch `ref` is.
inline const qptTriangle* qptPatchOwner(const qptPatchRef* ref) {
  return reinterpret_cast<const qptTriangle*>(reinterpret_cast<const char*>(ref) - offsetof(qptTriangle, patch));
}
inline qptTriangle* qptPatchOwner(qptPatchRef* ref) {
  return reinterpret_cast<qptTriangle*>(reinterpret_cast<char*>(ref) - offsetof(qptTriangle, patch));
}
inline qptPatchRef::operator qpfPatch*() const {
  return qptSidesOf(this)->patches[qptTrianglePatchNumber(qptPatchOwner(this))];
}
inline qptPatchRef& qptPatchRef::operator=(qpfPatch* p) {
  qptSetTrianglePatchNumber(qptPatchOwner(this), qptPatchNumber(qptSidesOf(this), p));
  return *this;
}
inline qptPatchRef& qptPatchRef::operator=(const qptPatchRef& other) {
  // note: numbers are the mesh's own; between two meshes the patch itself is copied.
  const uintptr_t space = ~(kQptArenaBytes - 1);
  const uint32_t number = qptTrianglePatchNumber(qptPatchOwner(&other));
  if (number == 0 || (reinterpret_cast<uintptr_t>(this) & space) == (reinterpret_cast<uintptr_t>(&other) & space)) {
    qptSetTrianglePatchNumber(qptPatchOwner(this), number);
    return *this;
  }
  return *this = static_cast<qpfPatch*>(other);
}
// The raw words of a triangle's patch and slots, for loops that compare or
// hash them (a patch number is its mesh's; a slot's word is the vertex's
// link).
inline uint32_t qptTrianglePatchRef(const qptTriangle* t);
inline uint32_t qptTriangleVertexLink(const qptTriangle* t, int k);

// Room for slot `slot` in one of the side arrays (out of line; grows it to
// cover the whole record space in use).
void qptGrowTriangleNormals(qptTriangleSides* sides, size_t slot);
void qptGrowTriangleScratch(qptTriangleSides* sides, size_t slot);
void qptGrowTriangleKeys(qptTriangleSides* sides, size_t slot);

inline qptTriangleKey::operator int32_t() const {
  const qptTriangleSides* sides = qptSidesOf(this);
  const size_t slot = qptTriangleSlotAt(this);
  return slot < sides->keySlots ? static_cast<int32_t>(sides->keys[slot] - 1u) : -1;
}
inline qptTriangleKey& qptTriangleKey::operator=(int32_t value) {
  qptTriangleSides* sides = qptSidesOf(this);
  const size_t slot = qptTriangleSlotAt(this);
  if (slot >= sides->keySlots) {
    if (value == -1) return *this;
    qptGrowTriangleKeys(sides, slot);
  }
  sides->keys[slot] = static_cast<uint32_t>(value) + 1u;
  return *this;
}

inline uint32_t qptTrianglePatchRef(const qptTriangle* t) { return qptTrianglePatchNumber(t); }
inline uint32_t qptTriangleVertexLink(const qptTriangle* t, int k) { return t->vertex[k].link; }

// The unit normal of a triangle (zero when none was made or set).
inline const float* qptTriangleFaceNormal(const qptTriangle* t) {
  static constexpr float kNone[3] = {0, 0, 0};
  const qptTriangleSides* sides = qptSidesOf(t);
  const size_t slot = qptTriangleSlotAt(t);
  return slot < sides->normalSlots ? sides->normals + 3 * slot : kNone;
}
inline void qptSetTriangleFaceNormal(qptTriangle* t, const float normal[3]) {
  qptTriangleSides* sides = qptSidesOf(t);
  const size_t slot = qptTriangleSlotAt(t);
  if (slot >= sides->normalSlots) qptGrowTriangleNormals(sides, slot);
  float* to = sides->normals + 3 * slot;
  to[0] = normal[0];
  to[1] = normal[1];
  to[2] = normal[2];
}
// A triangle's scratch word (0 at creation).
inline int32_t qptTriangleScratch(const qptTriangle* t) {
  const qptTriangleSides* sides = qptSidesOf(t);
  const size_t slot = qptTriangleSlotAt(t);
  return slot < sides->scratchSlots ? sides->scratch[slot] : 0;
}
inline void qptSetTriangleScratch(qptTriangle* t, int32_t value) {
  qptTriangleSides* sides = qptSidesOf(t);
  const size_t slot = qptTriangleSlotAt(t);
  if (slot >= sides->scratchSlots) qptGrowTriangleScratch(sides, slot);
  sides->scratch[slot] = value;
}

// The triangle across a connection's edge.
inline qptTriangle* qptConnectionNeighbour(const qptConnection* c) {
  return qptTriangleAtSlot(c, c->neighbourEdge >> 3);
}
// The connection's edge in its owning triangle's numbering.
inline int32_t qptConnectionEdge(const qptConnection* c) {
  return static_cast<int32_t>(c->neighbourEdge & 3u);
}
// Where a connection lies: k for a triangle's link[k], -1 for an overflow
// record (those lie in a record room's first 32 bytes, link[] in its last 12).
inline int qptConnectionPlace(const qptConnection* c) {
  const size_t within = (reinterpret_cast<uintptr_t>(c) & (kQptArenaBytes - 1)) % kQptTriangleBytes;
  return within >= kQptTriangleLinkOffset ? static_cast<int>((within - kQptTriangleLinkOffset) >> 2) : -1;
}
// The next connection of the owning triangle's chain, or none.
inline qptConnection* qptConnectionNext(const qptConnection* c) {
  const int place = qptConnectionPlace(c);
  auto* word = const_cast<qptConnection*>(c);
  // note: an overflow record's second word is the next one's reference.
  if (place < 0) return static_cast<qptConnection*>(qptArenaAt(c, word[1].neighbourEdge));
  if (place < 2) return word[1].neighbourEdge != 0 ? word + 1 : nullptr;
  if ((c->neighbourEdge & kQptMoreConnections) == 0) return nullptr;
  return static_cast<qptConnection*>(qptArenaAt(c, qptSidesOf(c)->overflow[qptTriangleSlotAt(c)]));
}
// The head of a triangle's connection chain, or none.
inline qptConnection* qptFirstConnection(const qptTriangle* t) {
  return t->link[0].neighbourEdge != 0 ? const_cast<qptConnection*>(t->link) : nullptr;
}
// Where a connection of t's chain lies, as qptConnectionPlace, told by
// t's own words.
inline int qptConnectionPlaceIn(const qptTriangle* t, const qptConnection* c) {
  const uintptr_t k = static_cast<uintptr_t>(reinterpret_cast<const char*>(c) - reinterpret_cast<const char*>(t->link)) /
                      sizeof(qptConnection);
  return k < 3 ? static_cast<int>(k) : -1;
}
// qptConnectionNext of a connection of t's chain.
inline qptConnection* qptConnectionNextIn(const qptTriangle* t, const qptConnection* c) {
  const int place = qptConnectionPlaceIn(t, c);
  auto* word = const_cast<qptConnection*>(c);
  if (place < 0) return static_cast<qptConnection*>(qptArenaAt(c, word[1].neighbourEdge));
  if (place < 2) return word[1].neighbourEdge != 0 ? word + 1 : nullptr;
  if ((c->neighbourEdge & kQptMoreConnections) == 0) return nullptr;
  return static_cast<qptConnection*>(qptArenaAt(c, qptSidesOf(c)->overflow[qptTriangleSlotAt(t)]));
}
// The length of a triangle's connection chain.
inline int32_t qptTriangleConnectionCount(const qptTriangle* t) {
  int32_t count = 0;
  for (const qptConnection* c = qptFirstConnection(t); c != nullptr; c = qptConnectionNextIn(t, c)) ++count;
  return count;
}
// The entry `ref` names in the record space holding `inside`; none for 0.
inline qptTriList* qptTriListAt(const void* inside, uint32_t ref) {
  if (ref == 0) return nullptr;
  auto* record = reinterpret_cast<char*>(qptTriangleAtSlot(inside, ref >> 2));
  return reinterpret_cast<qptTriList*>(record + kQptTriangleEntryOffset) + (ref & 3u);
}
// The next entry of a vertex's triangle list, or none.
inline qptTriList* qptTriListNext(const qptTriList* e) { return qptTriListAt(e, e->nextRef); }
// The same, with the triangle it belongs to (*triangle, none at the end),
// told by the reference without a division.
inline qptTriList* qptTriListNext(const qptTriList* e, qptTriangle** triangle) {
  const uint32_t ref = e->nextRef;
  if (ref == 0) {
    *triangle = nullptr;
    return nullptr;
  }
  *triangle = qptTriangleAtSlot(e, ref >> 2);
  return reinterpret_cast<qptTriList*>(reinterpret_cast<char*>(*triangle) + kQptTriangleEntryOffset) + (ref & 3u);
}
// The reference of an entry (0 for none).
inline uint32_t qptTriListRef(const qptTriList* e) {
  if (e == nullptr) return 0;
  const size_t entry =
      ((reinterpret_cast<uintptr_t>(e) & (kQptArenaBytes - 1)) % kQptTriangleBytes - kQptTriangleEntryOffset) >> 2;
  return static_cast<uint32_t>(qptTriangleSlotAt(e) << 2 | entry);
}
// The triangle a triangle-list entry belongs to: the record it lies in.
inline qptTriangle* qptTriListTriangle(const qptTriList* e) {
  return qptTriangleAtSlot(e, qptTriangleSlotAt(e));
}
// The triangle before `t` in the triangle list (or in a strip under
// construction), or none; and setting it.
inline qptTriangle* qptTrianglePrev(const qptTriangle* t) {
  const uint32_t slot = t->prevBits >> 3;
  if (slot == 0) return nullptr;
  return qptTriangleAtSlot(t, slot);
}
inline void qptSetTrianglePrev(qptTriangle* t, const qptTriangle* prev) {
  const uint32_t slot = prev != nullptr ? static_cast<uint32_t>(qptTriangleSlotAt(prev)) : 0u;
  t->prevBits = slot << 3 | (t->prevBits & 7u);
}

struct qptMesh {
  qpfVertex** hash;            // hash-size chain heads (read via qptMeshBucketHead)
  qptTriangle* firstTriangle;  // the triangle list
  qptTriangle* lastTriangle;
  qpfGeometry* firstKept;      // geometries set aside while loading
  qpfGeometry* lastKept;
  int32_t hashSize;            // number of buckets, fixed at creation
  uint32_t normals;            // non-zero: triangles carry unit normals
  int32_t triangleCount;       // live triangles
  int32_t vertexCount;         // vertices entered into the hash
  int32_t sectionCount;        // -1 until sections are numbered
  int32_t droppedCount;        // triangles refused or removed as degenerate
  std::unique_ptr<qptMeshIndex> index;  // side indexes and record space
  qptTriangleSides sides;               // side arrays of the triangles
  ~qptMesh();
};

// --- Creation --------------------------------------------------------------

// A new empty mesh. `hashSize` must be at least 1 (else fatal "Invalid Hash
// size given - %d\n"); `normals` non-zero makes every triangle carry its unit
// normal and refuses degenerate triangles.
[[nodiscard]] qptMesh* qptCreateMesh(int32_t hashSize, int32_t normals);
// Frees the record space, every vertex still in the hash, the hash and the record.
void qptFreeMesh(qptMesh* mesh);

// --- Vertices --------------------------------------------------------------

// The bucket of a point: XOR of the bit patterns, unsigned, modulo the size.
[[nodiscard]] uint32_t qptMeshHashBucket(const qptMesh* mesh, const float point[3]);
// Compares existing vertex a with new vertex b: flags a - flags b when they
// differ, else b's byte minus a's at the first differing byte of the point
// and the attributes the flags name; 0 when equal.
[[nodiscard]] int qptMeshCmpVertex(const qpfVertex* a, const qpfVertex* b);
// Enters a vertex (still linked to its geometry) into the hash, its flags
// from its patch's surface; gives the vertex now standing for it (the given
// one is freed when an equal one was there). A vertex without patch is
// reported (0x8004) and gets flags 0xff.
qpfVertex* qptMeshAddVertex(qptMesh* mesh, qpfVertex* vertex);
// What qptMeshAddVertex(mesh, qpfRelocateVertex(vertex)) does, for a loader
// that keeps only the vertices that join the hash: the vertex is looked up
// where it was read, and only one that joins is copied into the pool's
// compact part; the record of one whose equal stands simply goes back.
qpfVertex* qptMeshAddReadVertex(qptMesh* mesh, qpfVertex* vertex);
// Enters an unlinked vertex whose flags byte is already set.
qpfVertex* qptMeshHashVertex(qptMesh* mesh, qpfVertex* vertex);
// Makes a vertex with the patch surface's flags and copies the point and, as
// the flags say, normal (3), colour (4) and texture (2) floats (a null array
// leaves that attribute zero); enters it into the hash.
qpfVertex* qptMeshAddPoint(qptMesh* mesh, qpfPatch* patch, const float point[3], const float* normal,
                           const float* colour, const float* texture);
// Moves a vertex to another point, re-filing it in its new bucket before the
// first entry that compares at or below it. No merging takes place.
void qptMeshMoveVertex(qptMesh* mesh, qpfVertex* vertex, const float point[3]);
// Files `added` (a copy of `existing`, same key) directly after `existing`
// in its bucket chain with an empty triangle list; the vertex count rises.
void qptMeshInsertVertexAfter(qptMesh* mesh, qpfVertex* existing, qpfVertex* added);
// Takes a vertex out of its bucket chain (its next and prev links are cleared).
void qptMeshUnhashVertex(qptMesh* mesh, qpfVertex* vertex);
// The first vertex of a bucket's chain (the chain continues through `next`).
// `bucket` must lie in 0 .. hash size - 1.
[[nodiscard]] qpfVertex* qptMeshBucketHead(qptMesh* mesh, int32_t bucket);
// The head of a mesh vertex's triangle list (its parent word), in list order:
// newest entry first, and reversed by each pmesh group unloaded since it
// was made (the lists are turned over lazily, when read).
[[nodiscard]] qptTriList* qptVertexTriList(qptMesh* mesh, qpfVertex* vertex);
// The flags byte of a mesh vertex.
[[nodiscard]] uint8_t qptVertexFlags(const qpfVertex* vertex);

// --- Triangles -------------------------------------------------------------

// A new triangle of `patch` on three mesh vertices, appended to the list and
// connected; none when refused (two slots the same vertex, or a degenerate
// triangle in a mesh that keeps normals), which adds one to the dropped count.
qptTriangle* qptMeshAddTriangle(qptMesh* mesh, qpfPatch* patch, qpfVertex* a, qpfVertex* b, qpfVertex* c);
// Makes the triangle's edge connections and enters it at the head of its
// three vertices' triangle lists.
void qptMeshConnectTriangle(qptMesh* mesh, qptTriangle* triangle);
// The edge of `u` that runs along edge j of `triangle` the other way when
// qptMeshConnectTriangle would connect the two there (same patch, u in the
// triangle lists of both of the edge's vertices), or -1.
[[nodiscard]] int qptMeshConnectingEdge(const qptTriangle* triangle, int j, const qptTriangle* u);
// Removes the triangle's connections and triangle-list entries; it stays in
// the triangle list.
void qptMeshDetachTriangle(qptMesh* mesh, qptTriangle* triangle);
// Takes the triangle out of the list, detaches it, returns its record and
// decrements the triangle count.
void qptMeshRemoveTriangle(qptMesh* mesh, qptTriangle* triangle);
// Removes every connection of the triangle and, for each, the first
// connection in the neighbour's chain that points back.
void qptFreeConnections(qptMesh* mesh, qptTriangle* triangle);
// Removes the triangle's entries from its vertices' triangle lists.
void qptFreeTriLists(qptMesh* mesh, qptTriangle* triangle);
// Takes out of the triangle lists of `vertices` every entry whose
// triangle's mesh bits no longer list it (the caller cleared them for the
// triangles of a group, each of which has a vertex among these); with
// `whole`, every entry of the mesh went: the lists are simply emptied.
void qptFreeGroupTriLists(qptMesh* mesh, qpfVertex* const* vertices, size_t count, bool whole);
// The same for vertices given by their links (qpfVertexLink).
void qptFreeGroupTriLists(qptMesh* mesh, const uint32_t* links, size_t count, bool whole);
// Puts a new connection at the head of the triangle's chain.
void qptCreateConnection(qptMesh* mesh, qptTriangle* triangle, qptTriangle* neighbour, int32_t edge);
// Puts a new entry for the triangle at the head of each of its vertices' lists.
void qptCreateTriLists(qptMesh* mesh, qptTriangle* triangle);
// Computes missing normals; degenerate triangles are removed and counted as
// dropped; the normals flag is then set. Gives 0.
int qptMeshCalcNormals(qptMesh* mesh);

// --- Triangle list (used by the unload builders) -----------------------------

// The first triangle of the list owned by `patch`, or none.
[[nodiscard]] qptTriangle* qptMeshFirstPatchTriangle(const qptMesh* mesh, const qpfPatch* patch);
// The next triangle of the same patch after `triangle` (one in the list) in
// list order.
[[nodiscard]] qptTriangle* qptMeshNextPatchTriangle(const qptTriangle* triangle);
// Takes a triangle out of the list (next and prev cleared); it keeps its
// connections. Its patch is left as it is.
void qptMeshUnlistTriangle(qptMesh* mesh, qptTriangle* triangle);
// Puts a triangle (not in the list) at the front of the list.
void qptMeshListFront(qptMesh* mesh, qptTriangle* triangle);
// Returns the record of a triangle taken out of the list; the count drops.
void qptMeshReleaseTriangle(qptMesh* mesh, qptTriangle* triangle);
// Lets the whole triangle list go at once, touching no triangle, for a
// builder that takes every triangle of the list, whose entries are out of
// their vertices' lists already: the list reads as empty, and each
// triangle, still counted and connected, leaves through qptFreeConnections
// and qptMeshReleaseTriangle, never through the list's own calls. Its
// previous word (qptTriangleTakerWord) is the taker's meanwhile, and may
// be given a word before the list goes (the list's walks read only the
// forward links). Only while the list holds triangles of one patch and no
// group index is open (false, and nothing done, otherwise).
bool qptMeshLetGoList(qptMesh* mesh);
// A triangle's previous word, free for a taker as above.
inline uint32_t& qptTriangleTakerWord(qptTriangle* t) { return t->prevBits; }
inline uint32_t qptTriangleTakerWord(const qptTriangle* t) { return t->prevBits; }

// --- Kept geometries -------------------------------------------------------

// Sets a faceless geometry aside: unlinked from its patch (its patch link is
// kept), appended to the kept list, scratch -1.
void qptMeshKeepGeometry(qptMesh* mesh, qpfGeometry* geometry);
// Gives a kept geometry back: off the kept list, appended to its patch.
void qptMeshReturnGeometry(qptMesh* mesh, qpfGeometry* geometry);

// --- Counts and statistics ---------------------------------------------------

[[nodiscard]] int32_t MeshNoTriangles(const qptMesh* mesh);  // -1 for none
[[nodiscard]] int32_t MeshNoVertices(const qptMesh* mesh);
[[nodiscard]] int32_t MeshNoDropTri(const qptMesh* mesh);
// Prints the hash statistics through the log print.
void qptMeshStats(qptMesh* mesh);

// --- Duplicates (ptmdup.cpp) -------------------------------------------------

// Another triangle of the mesh on the same three vertices as `triangle`, in
// any order: the first one of the triangle list of its first vertex that is
// also in the lists of its second and third vertices; none when there is no
// such triangle.
[[nodiscard]] qptTriangle* qptFindDuplicateTriangle(qptMesh* mesh, qptTriangle* triangle);
