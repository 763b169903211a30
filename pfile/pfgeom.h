// Geometry nodes of a patch and their bodies.
//
// A node's kind is a letter whose code is also its block tag in the binary
// format: C polygon, D tristrip, E polystrip, F pmesh, H sphere list, J line,
// K text, P point list. The body depends on the kind: a qpfVertexList (C, D,
// E, J, P), a qpfPmesh (F: vertex pool, connection and strip lists), a
// qpfSphereList (H) or a qpfText (K). Create a node with its kind's creator,
// fill it, append it to a patch with qpfAddGeometry.
//
// Ownership: the node owns its body and everything the body lists; the patch
// owns its nodes. qpfFreeGeometry unlinks and frees one node; the list form
// frees a chain without unlinking (its owner is going).
// Nodes come from this module's own pool, a vertex-list body inside its
// node: make and free them only through the calls below, never with malloc
// or free, and never as objects of their own. Their next and prev, and a
// list's first and last, are 32-bit links that read and are assigned as
// pointers (qpfGeometryRef, qpfVertexEnd).
//
// Limits: the kwl tool line has no point lists and no strip lists;
// qpfMakePmesh then leaves a pmesh unchanged.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>

#include "pfile/pfvertex.h"

struct qpfPatch;
struct qpfFile;
struct qpfVertex;
struct qpfCList;
struct qpfSList;
struct qpfSphereNode;
struct qpfTextNode;

// Kind letters.
enum : int32_t {
  kqpfPolygon = 'C',
  kqpfTristrip = 'D',
  kqpfPolystrip = 'E',
  kqpfPmesh = 'F',
  kqpfSphereList = 'H',
  kqpfLine = 'J',
  kqpfText = 'K',
  kqpfPointList = 'P',
};

// Nodes lie in the range of the address space shared with the vertex
// records (util/qu.h's near range); a node's link is its offset from the
// range's start in 8-byte units, 0 for none. Set when the first node is
// made.
extern uintptr_t qpfGeometryRecordBase;

// The link of `g` (0 for null); `g` must be a node of this module.
inline uint32_t qpfGeometryLink(const qpfGeometry* g);
// The node a link names (null for 0).
inline qpfGeometry* qpfGeometryAtLink(uint32_t link) {
  return link == 0 ? nullptr : reinterpret_cast<qpfGeometry*>(qpfGeometryRecordBase + (uintptr_t{link} << 3));
}

// A node's next or prev (qpfLinkRef: reads and is assigned as the node).
using qpfGeometryRef = qpfLinkRef<qpfGeometry, qpfGeometryLink, qpfGeometryAtLink>;

// Body of polygons, strips, lines and point lists: it lies in the node
// itself (qpfGeometry::body).
struct qpfVertexList {
  qpfVertexEnd first;
  qpfVertexEnd last;
  float pointSize;      // point list: point size (default 1.0)
  uint8_t thickness;    // line: thickness (default 1)
  int32_t vertexCount;
  int32_t blockLength;  // writer: vertex-list block body length
};

// A node's body: reads as the body (any pointer type, by static_cast or
// conversion) and is assigned one. A vertex-list kind's body is the list
// held here in place; another kind's is the pointer held here, which the
// list's room serves. Assigning the node's own list is no change; any other
// body is stored as a pointer (the list's room is then that pointer, as
// when a polygon becomes a pmesh). It lives only inside a node: it cannot
// be copied out of one.
struct qpfGeometryBody {
  union {
    qpfVertexList list;  // C, D, E, J, P
    void* pointer;       // F, H, K (none in a bare node)
  };
  qpfGeometryBody() : pointer(nullptr) {}
  qpfGeometryBody(const qpfGeometryBody&) = delete;
  qpfGeometryBody& operator=(const qpfGeometryBody&) = delete;
  inline void* get() const;
  qpfGeometryBody& operator=(void* body) {
    if (body != &list) pointer = body;
    return *this;
  }
  template <class T>
  operator T*() const {
    return static_cast<T*>(get());
  }
  explicit operator bool() const { return get() != nullptr; }
  // note: a comparison with a pointer goes through the conversion; nullptr
  // has no pointer type to convert to, so it has its own.
  friend bool operator==(const qpfGeometryBody& b, std::nullptr_t) { return b.get() == nullptr; }
};

// note: 48 bytes, so a soup's million polygons (a node each, the list in
// it) cost 46 MiB. The body finds the kind from its own place in the node.
struct qpfGeometry {
  int32_t kind;          // kind letter's code; 0 in a bare node
  int32_t scratch;       // writer block length / mesh cell key (-1: kept)
  qpfPatch* patch;       // parent
  qpfGeometryRef next;   // next geometry of the patch
  qpfGeometryRef prev;   // previous geometry of the patch
  qpfGeometryBody body;  // the kind's body, owned (see the accessors below)
};

static_assert(sizeof(qpfGeometry) == 48 && sizeof(qpfVertexList) == 24, "a polygon node is 48 bytes");

inline uint32_t qpfGeometryLink(const qpfGeometry* g) {
  if (g == nullptr) return 0;
  const uintptr_t offset = reinterpret_cast<uintptr_t>(g) - qpfGeometryRecordBase;
  assert(offset != 0 && offset % 8 == 0 && (offset >> 3) <= UINT32_MAX && "a node of this module");
  return static_cast<uint32_t>(offset >> 3);
}

// Body of a pmesh.
struct qpfPmesh {
  qpfVertexEnd first;   // vertex pool
  qpfVertexEnd last;
  qpfCList* firstCList;
  qpfCList* lastCList;
  qpfSList* firstSList;
  qpfSList* lastSList;
  int32_t vertexCount;
  int32_t blockLength;  // writer: vertex-pool block body length
  int32_t clistCount;
  int32_t slistCount;
};

// Body of a sphere list.
struct qpfSphereList {
  uint16_t diceU;
  uint16_t diceV;
  qpfSphereNode* first;
  qpfSphereNode* last;
  int32_t nodeCount;
  int32_t blockLength;  // writer: sphere data block body length
};

// Body of a text geometry.
struct qpfText {
  int32_t font;            // 0 none, 1 bitmap, 2 vector, 3 poly 2D, 4 poly 3D, 5 texture
  float scale[3];          // default 1, 1, 1
  float orientation[3];    // Euler angles, default 0, 0, 0
  qpfTextNode* first;
  qpfTextNode* last;
  int32_t nodeCount;
  int32_t blockLength;     // writer: sum of the string-node blocks
};

// Typed views of a node's body; none for a null node or another kind.
// note: inline, as every walk over the model asks them for every node.
constexpr bool qpfKindCarriesVertexList(int32_t kind) {
  return kind == kqpfPolygon || kind == kqpfTristrip || kind == kqpfPolystrip || kind == kqpfLine ||
         kind == kqpfPointList;
}
// The kinds whose vertices hang in a vertex list: the list kinds and the pmesh.
constexpr bool qpfKindHasVertices(int32_t kind) {
  return qpfKindCarriesVertexList(kind) || kind == kqpfPmesh;
}
inline void* qpfGeometryBody::get() const {
  const auto* node =
      reinterpret_cast<const qpfGeometry*>(reinterpret_cast<const char*>(this) - offsetof(qpfGeometry, body));
  return qpfKindCarriesVertexList(node->kind) ? const_cast<qpfVertexList*>(&list) : pointer;
}
inline qpfVertexList* qpfGeometryVertexList(qpfGeometry* g) {  // C, D, E, J, P
  return g != nullptr && qpfKindCarriesVertexList(g->kind) ? &g->body.list : nullptr;
}
inline qpfPmesh* qpfGeometryPmesh(qpfGeometry* g) {  // F
  return g != nullptr && g->kind == kqpfPmesh ? static_cast<qpfPmesh*>(g->body.pointer) : nullptr;
}
inline qpfSphereList* qpfGeometrySphereList(qpfGeometry* g) {  // H
  return g != nullptr && g->kind == kqpfSphereList ? static_cast<qpfSphereList*>(g->body.pointer) : nullptr;
}
inline qpfText* qpfGeometryText(qpfGeometry* g) {  // K
  return g != nullptr && g->kind == kqpfText ? static_cast<qpfText*>(g->body.pointer) : nullptr;
}
inline const qpfVertexList* qpfGeometryVertexList(const qpfGeometry* g) {
  return qpfGeometryVertexList(const_cast<qpfGeometry*>(g));
}
inline const qpfPmesh* qpfGeometryPmesh(const qpfGeometry* g) { return qpfGeometryPmesh(const_cast<qpfGeometry*>(g)); }
inline const qpfSphereList* qpfGeometrySphereList(const qpfGeometry* g) {
  return qpfGeometrySphereList(const_cast<qpfGeometry*>(g));
}
inline const qpfText* qpfGeometryText(const qpfGeometry* g) { return qpfGeometryText(const_cast<qpfGeometry*>(g)); }

// A bare node: kind 0, no body, no parent.
qpfGeometry* qpfCreateGeometry();
// Nodes of one kind with a fresh body holding the defaults.
qpfGeometry* qpfCreatePolygon();
qpfGeometry* qpfCreateTristrip();
qpfGeometry* qpfCreatePolystrip();
qpfGeometry* qpfCreatePmesh();
qpfGeometry* qpfCreateSphere();
qpfGeometry* qpfCreateLine();
qpfGeometry* qpfCreateText();
qpfGeometry* qpfCreatePoint();

// Appends `g` to `patch` (unlinking it first from another patch); 0 or -1.
int qpfAddGeometry(qpfPatch* patch, qpfGeometry* g);
// Removes `g` from its patch; 0 or -1 for null.
int qpfUnlinkGeometry(qpfGeometry* g);
// Unlinks `g`, frees its vertices, lists, body and the node; 0.
int qpfFreeGeometry(qpfGeometry* g);
// Frees every node of the chain from `first`, without unlinking; 0.
int qpfFreeGeometryList(qpfGeometry* first);
// Frees the geometry of every patch of the file, leaving the patches empty.
int qpfFreeFileGeometry(qpfFile* file);

qpfGeometry* qpfGetFrstGeometry(const qpfPatch* patch);
qpfGeometry* qpfGetNextGeometry(const qpfGeometry* g);
qpfGeometry* qpfGetPrevGeometry(const qpfGeometry* g);
qpfPatch* qpfGetGeometryParent(const qpfGeometry* g);
// The kind letter's code; -1 for a null node.
int32_t qpfGetGeometryType(const qpfGeometry* g);

// Converts polygons, strips and pmesh strip lists into pmesh connection lists
// of triangles; 0, or -1 (unchanged) for other kinds.
[[nodiscard]] int qpfMakePmesh(qpfGeometry* g);
