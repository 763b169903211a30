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
// Nodes and the bodies of the vertex-list kinds come from this module's own
// pool, a vertex-list body in one item with its node: make and free them
// only through the calls below, never with malloc or free.
//
// Limits: the kwl tool line has no point lists and no strip lists;
// qpfMakePmesh then leaves a pmesh unchanged.
#pragma once

#include <cstdint>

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

struct qpfGeometry {
  int32_t kind;         // kind letter's code; 0 in a bare node
  int32_t scratch;      // writer block length / mesh cell key (-1: kept)
  void* body;           // the kind's body, owned (see the accessors below)
  qpfPatch* patch;      // parent
  qpfGeometry* next;    // next geometry of the patch
  qpfGeometry* prev;    // previous geometry of the patch
};

// Body of polygons, strips, lines and point lists.
struct qpfVertexList {
  qpfVertex* first;
  qpfVertex* last;
  float pointSize;      // point list: point size (default 1.0)
  uint8_t thickness;    // line: thickness (default 1)
  int32_t vertexCount;
  int32_t blockLength;  // writer: vertex-list block body length
};

// Body of a pmesh.
struct qpfPmesh {
  qpfVertex* first;     // vertex pool
  qpfVertex* last;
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
inline qpfVertexList* qpfGeometryVertexList(qpfGeometry* g) {  // C, D, E, J, P
  return g != nullptr && qpfKindCarriesVertexList(g->kind) ? static_cast<qpfVertexList*>(g->body) : nullptr;
}
inline qpfPmesh* qpfGeometryPmesh(qpfGeometry* g) {  // F
  return g != nullptr && g->kind == kqpfPmesh ? static_cast<qpfPmesh*>(g->body) : nullptr;
}
inline qpfSphereList* qpfGeometrySphereList(qpfGeometry* g) {  // H
  return g != nullptr && g->kind == kqpfSphereList ? static_cast<qpfSphereList*>(g->body) : nullptr;
}
inline qpfText* qpfGeometryText(qpfGeometry* g) {  // K
  return g != nullptr && g->kind == kqpfText ? static_cast<qpfText*>(g->body) : nullptr;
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
