// Vertex layout and vertex records.
//
// Vertices come from one process-wide pool; each is a record of 32 bytes
// (links, marks, point) whose attribute words (exactly those the
// process-wide layout carries) lie apart, at a place fixed by the record's,
// in a range whose pages cost memory only once an attribute on them is
// written: a model without attributes costs its records alone, and a tool
// that adds attributes later moves no vertex. The pool has a compact part (qpfRelocateVertex), whose records
// lie together apart from those a model was read into; a block of the pool
// leaves it as soon as every vertex in it is freed (see quBlkUseSpans).
// Choose the layout (qpfSetVertexFlag) before the first vertex; it stays
// frozen until qpfFreeAllVertices, which is called only when no model is
// alive. Attribute places are counted in 4-byte words from the point's
// first word (index 3 is the first word after the point; 0 means absent).
//
// Vertices hang in doubly linked lists owned by the vertex-carrying
// geometries (polygon, tristrip, polystrip, line, point list: their
// qpfVertexList body; pmesh: its vertex pool). Link them only through the
// operations below. A new vertex is zero-filled.
//
// Limits: out of pool memory ends the program; so does a pool past the near
// range (32 GiB of records, about 1070M vertices whatever the layout, their
// attributes in 36 GiB more of address space; less under a limit on address
// space). The attribute accessors do not test the layout: test the flags
// first (qpfCheckVertexFlags or the surface's vertex flags).
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>

struct qpfGeometry;

// Layout flag bits.
enum : uint8_t {
  kqpfVertexNormal = 0x01,
  kqpfVertexColour = 0x02,
  kqpfVertexTexture = 0x08,
};

struct qpfVertexLayout {
  uint8_t flags;          // attributes carried; default 0x0b
  uint8_t attributeSize;  // bytes of attributes after the point; default 24
  uint8_t normalIndex;    // word index of the normal from the point; 0 absent
  uint8_t colourIndex;    // word index of the colour
  uint8_t textureIndex;   // word index of u, v
  uint8_t override;       // allows reading files whose flags exceed the layout
  uint8_t frozen;         // 1 while vertices exist
};

// note: next and prev are 32-bit links (qpfVertexLink). The links are this
// module's; everyone else goes through the accessors below.
struct qpfVertex {
  qpfGeometry* parent_;  // owning geometry (mesh: head of its triangle list)
  uint32_t next_;        // link of the next vertex of the same geometry (mesh: bucket chain)
  uint32_t prev_;        // link of the previous vertex of the same geometry
  uint32_t marks;        // scratch marks of the triangle mesh (flags byte)
  float point[3];        // x, y, z; the attribute words lie apart (qpfVertexAttributes)
};

// Every record of the pool lies in one range of the address space (the
// pool's near spans, util/qu.h); a vertex's link is its offset from the
// range's start in 8-byte units, 0 for none. Set when the pool starts.
extern uintptr_t qpfVertexRecordBase;

// The link of `v` (0 for null); `v` must be a record of the pool.
inline uint32_t qpfVertexLink(const qpfVertex* v) {
  if (v == nullptr) return 0;
  const uintptr_t offset = reinterpret_cast<uintptr_t>(v) - qpfVertexRecordBase;
  assert(offset != 0 && offset % 8 == 0 && (offset >> 3) <= UINT32_MAX && "a vertex of the pool");
  return static_cast<uint32_t>(offset >> 3);
}
// The vertex a link names (null for 0).
inline qpfVertex* qpfVertexAtLink(uint32_t link) {
  return link == 0 ? nullptr : reinterpret_cast<qpfVertex*>(qpfVertexRecordBase + (uintptr_t{link} << 3));
}

// A 32-bit link held in a record: reads and is assigned as the record it
// names (or none), and copies as a value; `link` is its raw word, LinkOf
// and At convert.
template <class T, uint32_t (*LinkOf)(const T*), T* (*At)(uint32_t)>
struct qpfLinkRef {
  uint32_t link = 0;
  qpfLinkRef() = default;
  qpfLinkRef(std::nullptr_t) {}  // note: so `c ? r : nullptr` reads as with a pointer
  qpfLinkRef& operator=(const T* p) {
    link = LinkOf(p);
    return *this;
  }
  operator T*() const { return At(link); }
  T* operator->() const { return At(link); }
};

// The first or last vertex of a vertex list or a pmesh's pool (pfgeom.h);
// the list's head and tail cells (qpfGetVertexHead) are of this type.
using qpfVertexEnd = qpfLinkRef<qpfVertex, qpfVertexLink, qpfVertexAtLink>;

// A record's own links, read and written as they are (no null test, no
// list bookkeeping): for walkers that keep a list's rules themselves. Code
// outside this module reaches next, prev and parent only through these.
inline qpfVertex* qpfVertexNext(const qpfVertex* v) { return qpfVertexAtLink(v->next_); }
inline qpfVertex* qpfVertexPrev(const qpfVertex* v) { return qpfVertexAtLink(v->prev_); }
inline qpfGeometry* qpfVertexParent(const qpfVertex* v) { return v->parent_; }
inline void qpfSetVertexNext(qpfVertex* v, qpfVertex* next) { v->next_ = qpfVertexLink(next); }
inline void qpfSetVertexPrev(qpfVertex* v, qpfVertex* prev) { v->prev_ = qpfVertexLink(prev); }
inline void qpfSetVertexParent(qpfVertex* v, qpfGeometry* parent) { v->parent_ = parent; }

// The process-wide layout (read-only view).
const qpfVertexLayout* qpfGetVertexLayout();

// Where attribute words lie: those of the record at offset o from
// qpfVertexRecordBase at words + (o / 32) * bytes, in the near range's
// shadow (util/qu.h). A page of it whose `written` byte is 0 holds zeros
// only (and may hold no memory); the words of a live vertex on a written
// page are its own (zeroed when it was made). Set when the pool starts.
struct qpfVertexShadow {
  unsigned char* words;    // the shadow's first byte
  unsigned char* written;  // one byte per 4 KiB page of the shadow: 1 once written
  uintptr_t bytes;         // attribute bytes of a vertex (the layout's attributeSize)
  uintptr_t lastByte;      // bytes - 1, or 0 for none
};
extern qpfVertexShadow qpfVertexAttributeShadow;
// note: as many zero words as any layout has, for attributes never written.
extern const float qpfZeroAttributes[16];

// A page mark of the shadow, read and set one byte at a time: the text
// written ahead reads finished vertices on helper threads while the reader
// marks the pages of the next ones, which may share a page with them (a
// mark only goes from 0 to 1 while records are read).
inline bool qpfShadowPageWritten(const qpfVertexShadow& s, uintptr_t page) {
  return __atomic_load_n(s.written + page, __ATOMIC_RELAXED) != 0;
}
inline void qpfMarkShadowPage(qpfVertexShadow& s, uintptr_t page) {
  __atomic_store_n(s.written + page, static_cast<unsigned char>(1), __ATOMIC_RELAXED);
}
// The offset of v's attribute words in the shadow.
inline uintptr_t qpfVertexAttributeOffset(const qpfVertex* v) {
  return ((reinterpret_cast<uintptr_t>(v) - qpfVertexRecordBase) >> 5) * qpfVertexAttributeShadow.bytes;
}
// True when a word of v's attributes lies on a page ever written.
inline bool qpfVertexAttributesWritten(const qpfVertex* v) {
  const qpfVertexShadow& s = qpfVertexAttributeShadow;
  const uintptr_t at = qpfVertexAttributeOffset(v);
  return qpfShadowPageWritten(s, at >> 12) || qpfShadowPageWritten(s, (at + s.lastByte) >> 12);
}
// The attribute words of `v` (attributeSize / 4 of them): the layout's word
// i (normalIndex and its kin, counted from the point's first word) is at
// [i - 3]. The point is v->point. Read-only (zeros that take no page when
// none was written): write through qpfVertexAttributesToWrite or the
// setters.
inline const float* qpfVertexAttributes(const qpfVertex* v) {
  if (!qpfVertexAttributesWritten(v)) return qpfZeroAttributes;
  return reinterpret_cast<const float*>(qpfVertexAttributeShadow.words + qpfVertexAttributeOffset(v));
}
// The same words, for writing the layout's attributes of `v` (their pages
// are marked written).
inline float* qpfVertexAttributesToWrite(qpfVertex* v) {
  qpfVertexShadow& s = qpfVertexAttributeShadow;
  const uintptr_t at = qpfVertexAttributeOffset(v);
  qpfMarkShadowPage(s, at >> 12);
  qpfMarkShadowPage(s, (at + s.lastByte) >> 12);
  return reinterpret_cast<float*>(s.words + at);
}
// Copies every attribute word of `from` to `to` (heads and points
// untouched).
void qpfCopyVertexAttributes(qpfVertex* to, const qpfVertex* from);

// Sets the layout from flags f (1 normal, 2 colour, 8 texture); with `shared`
// non-zero and a colour present the normal shares the colour's storage.
// Refused with 0x8008 and -1 while vertices exist (only `override` is stored).
[[nodiscard]] int qpfSetVertexFlag(int32_t flags, int32_t shared, int32_t override);
// The requested flags that the layout carries (request & layout flags) when
// every requested bit is carried, or when overrideAllowed and the layout's
// override are set; otherwise ends the program (fatal report).
int32_t qpfCheckVertexFlags(int32_t requested, int32_t overrideAllowed);

// A new unlinked, zero-filled vertex; initialises the pool and freezes the
// layout on first use.
qpfVertex* qpfCreateVertex();
// Appends `v` to geometry `g` (unlinking it first from another); 0 or -1.
int qpfAddVERTEX(qpfGeometry* g, qpfVertex* v);
// Appends `count` new vertices to `g` in one pass, as qpfCreateVertex and
// qpfAddVERTEX one by one would. Their words come from `values`: for each
// vertex the point, then the normal (3 words), colour (4) and texture (2)
// that `present` (layout flag bits) says the values hold, in that order;
// of those, the attributes `keep` names are stored (keep must be carried by
// the layout), every other word of the record is zero. 0, or -1 (nothing
// made) for a null or a kind without vertices.
int qpfAppendVertexValues(qpfGeometry* g, const float* values, int32_t count, unsigned present, unsigned keep);
// Announces that `count` new vertices are about to be made one run after
// another (a long vertex list being read): the pool has the memory they
// need made ready ahead of them. Nothing changes in what is made.
void qpfExpectVertices(int64_t count);
// Removes `v` from its geometry (0 also when it has none); -1 for null.
int qpfUnlinkVertex(qpfVertex* v);
// Unlinks `v` and returns it to the pool.
int qpfFreeVertex(qpfVertex* v);
// Returns the whole chain from `first` to the pool (no unlinking, counts
// unchanged: the owner is being freed or emptied).
int qpfFreeVertexList(qpfVertex* first);
// A copy of `v` (marks, point, attributes and its parent word; next and
// prev null) in a record of the pool's compact part; `v` itself goes back
// to the pool without being unlinked (its list is the caller's, as with
// qpfFreeVertexList). For a loader that keeps some vertices of a large
// model and frees the rest: the blocks the model was read into then empty
// and can go back to the system (quOpenSpanReturn), while those kept stay
// close together.
qpfVertex* qpfRelocateVertex(qpfVertex* v);
// The same for vertices[0..count): copies in records of the compact part
// taken in that order, one after another where the part has records never
// used; vertices[i] names the copy after. The old records are not given
// back: the caller frees them (qpfFreeVertexList), in the order of their
// blocks, so that each block empties at once. False (nothing copied) where
// the pool has no compact part apart from its own.
bool qpfRelocateVertices(qpfVertex** vertices, int64_t count);
// Releases every block of the pool and unfreezes the layout.
void qpfFreeAllVertices();
// Number of vertices now taken from the pool (for tests and statistics).
int64_t qpfLiveVertexCount();

// The head cell of g's vertex list (and the tail cell in *tail); none for a
// kind without vertices (0x8008, "Invalid geometry type given to
// qpfGetVertexHead (%d)\n"). A cell reads and is assigned as a vertex
// pointer (qpfVertexEnd). Writing the cells directly bypasses the
// prev links: prefer qpfAddVERTEX.
qpfVertexEnd* qpfGetVertexHead(qpfGeometry* g, qpfVertexEnd** tail);
// Adds `amount` to g's vertex count; gives the new count, -1 for bad kinds.
int32_t qpfIncVertexCount(qpfGeometry* g, int32_t amount);
// The vertex count, -1 for bad kinds.
int32_t qpfGetVertexCount(const qpfGeometry* g);
// *table = malloc'ed array of g's vertices in list order (caller frees with
// free()); gives the count, -1 on error.
int32_t qpfCreateVertexTable(qpfGeometry* g, qpfVertex*** table);

qpfVertex* qpfGetFrstVERTEX(qpfGeometry* g);
qpfVertex* qpfGetNextVERTEX(const qpfVertex* v);
qpfVertex* qpfGetPrevVERTEX(const qpfVertex* v);
// The vertex at 0-based position n, none past the end (or for n < 0).
qpfVertex* qpfGetNthVERTEX(qpfGeometry* g, int32_t n);
qpfGeometry* qpfGetVertexParent(const qpfVertex* v);

int qpfGetVertexPoint(const qpfVertex* v, float xyz[3]);
int qpfSetVertexPoint(qpfVertex* v, const float xyz[3]);
int qpfGetVertexNormal(const qpfVertex* v, float xyz[3]);
int qpfSetVertexNormal(qpfVertex* v, const float xyz[3]);
int qpfGetVertexColour(const qpfVertex* v, float rgba[4]);
int qpfSetVertexColour(qpfVertex* v, const float rgba[4]);
int qpfGetVertexTexture(const qpfVertex* v, float uv[2]);
int qpfSetVertexTexture(qpfVertex* v, const float uv[2]);
