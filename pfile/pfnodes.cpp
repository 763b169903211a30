// Sphere nodes and text nodes: single nodes and counted blocks, the two node
// lists of sphere-list and text geometries, and their data accessors.
#include "pfile/pfnodes.h"

#include <cstdlib>
#include <cstring>

#include "pfile/pfgeom.h"
#include "pfile/pflist.h"
#include "pfile/pfstring.h"
#include "util/pgeneral.h"

// Keeps the node lists of sphere-list and text geometries, and the storage those nodes live in. A
// node is either its own allocation or one element of a counted array, and its block pointer tells
// the release code which. Adding a node checks the geometry kind, unlinks the node from its old
// list, appends it and raises the node count; freeing a single node unlinks it before giving the
// storage back. The list-head accessors and the count increments touch the links and the count
// separately, so a caller that links nodes by hand must keep the two in step.
struct qpfNodeBlock {
  int32_t liveCount;  // nodes of the block not yet freed
  void* nodes;        // the node array
};

namespace {

// Points each node at the shared block record, so the nodes can later be freed in any order and
// still find their count. The memory starts zeroed, which leaves new nodes with no links, parent
// or string. For n = 3 the count starts at 3 and the array is freed with the third release. A zero
// or negative n gives null without an error report.
template <class Node>
Node* createBlock(int32_t n, const char* name) {
  if (n <= 0) return nullptr;
  auto* block = static_cast<qpfNodeBlock*>(qpgCalloc(1, sizeof(qpfNodeBlock), name));
  auto* nodes = static_cast<Node*>(qpgCalloc(static_cast<size_t>(n), sizeof(Node), name));
  block->liveCount = n;
  block->nodes = nodes;
  for (int32_t i = 0; i < n; ++i) nodes[i].block = block;
  return nodes;
}

// Releases a node that is no longer linked.
template <class Node>
void releaseNode(Node* node) {
  qpfNodeBlock* block = node->block;
  // Without a block the node is its own allocation. An element of a block must not reach this
  // free, since it points into the middle of an array.
  if (block == nullptr) {
    std::free(node);
    return;
  }
  // The array goes first because the record holds the pointer to it. Earlier releases free
  // nothing: with two live nodes the first call leaves 1 and the second reaches 0 and frees both
  // allocations.
  if (--block->liveCount <= 0) {
    std::free(block->nodes);
    std::free(block);
  }
}

// The string goes first because releasing the node may free the memory that holds its pointer.
// Clearing the pointer matters for block nodes, whose memory stays allocated until the last node
// of the block is released.
void releaseText(qpfTextNode* node) {
  qpfFreeName(node->string);
  node->string = nullptr;
  releaseNode(node);
}

// Needs a non-null g, because the failure path reads its kind, and a format with one %d to print
// that kind. On null the error has already been reported, so callers just return their own failure
// value.
qpfSphereList* spheresOf(qpfGeometry* g, const char* format) {
  qpfSphereList* body = qpfGeometrySphereList(g);
  if (body == nullptr) qpgFail(kErrWrongState, format, static_cast<int>(g->kind));
  return body;
}

// Text counterpart of spheresOf, with the same demands on g and format.
qpfText* textOf(qpfGeometry* g, const char* format) {
  qpfText* body = qpfGeometryText(g);
  if (body == nullptr) qpgFail(kErrWrongState, format, static_cast<int>(g->kind));
  return body;
}

constexpr const char* kSphereHead = "Invalid geometry type given to qpfGetSphereListHead (%d)\n";
constexpr const char* kTextHead = "Invalid geometry type given to qpfGetTextListHead (%d)\n";

}  // namespace

// Returns the address of the first-node pointer rather than the node, so a caller can rewrite the
// list in place; nodeCount does not follow such edits. An empty list still gives a non-null result
// that points to a null node. On failure *tail is left unwritten.
qpfSphereNode** qpfGetSphereListHead(qpfGeometry* g, qpfSphereNode*** tail) {
  if (g == nullptr) {
    qpgNullPointer("qpfGetSphereListHead");
    return nullptr;
  }
  qpfSphereList* body = spheresOf(g, kSphereHead);
  if (body == nullptr) return nullptr;
  if (tail != nullptr) *tail = &body->last;
  return &body->first;
}

qpfTextNode** qpfGetTextListHead(qpfGeometry* g, qpfTextNode*** tail) {
  if (g == nullptr) {
    qpgNullPointer("qpfGetTextListHead");
    return nullptr;
  }
  qpfText* body = textOf(g, kTextHead);
  if (body == nullptr) return nullptr;
  if (tail != nullptr) *tail = &body->last;
  return &body->first;
}

qpfSphereNode* qpfCreateSphereNode() {
  return static_cast<qpfSphereNode*>(qpgCalloc(1, sizeof(qpfSphereNode), "qpfCreateSphereNode"));
}

qpfTextNode* qpfCreateTextNode() {
  return static_cast<qpfTextNode*>(qpgCalloc(1, sizeof(qpfTextNode), "qpfCreateTextNode"));
}

qpfSphereNode* qpfCreateSphereNodeBlock(int32_t n) {
  return createBlock<qpfSphereNode>(n, "qpfCreateSphereNodeBlock");
}

qpfTextNode* qpfCreateTextNodeBlock(int32_t n) { return createBlock<qpfTextNode>(n, "qpfCreateTextNodeBlock"); }

// A node without a list can be passed too: it skips the removal and just gets its links cleared.
// The storage is kept, so the caller must add the node again or free it.
int qpfUnlinkSphereNode(qpfSphereNode* node) {
  if (node == nullptr) return qpgNullPointer("qpfUnlinkSphereNode");
  if (qpfSphereList* body = qpfGeometrySphereList(node->parent)) {
    // The count drops only when remove reports success, so a node that was not found in the list
    // does not disturb it.
    if (kqt::pflist::remove(body->first, body->last, node)) --body->nodeCount;
  }
  node->next = nullptr;
  node->prev = nullptr;
  node->parent = nullptr;
  return 0;
}

int qpfUnlinkTextNode(qpfTextNode* node) {
  if (node == nullptr) return qpgNullPointer("qpfUnlinkTextNode");
  if (qpfText* body = qpfGeometryText(node->parent)) {
    if (kqt::pflist::remove(body->first, body->last, node)) --body->nodeCount;
  }
  node->next = nullptr;
  node->prev = nullptr;
  node->parent = nullptr;
  return 0;
}

// The kind is checked before the node is touched, so a geometry of the wrong kind returns -1 and
// leaves the node in its old list.
int qpfAddSphere(qpfGeometry* g, qpfSphereNode* node) {
  if (g == nullptr || node == nullptr) return qpgNullPointer("qpfAddSphere");
  qpfSphereList* body = spheresOf(g, kSphereHead);
  if (body == nullptr) return -1;
  // Unlinking first keeps a node in one list at a time. Adding a node again to its own geometry
  // moves it to the end: a count of 5 falls to 4 here and returns to 5 below.
  qpfUnlinkSphereNode(node);
  kqt::pflist::append(body->first, body->last, node);
  node->parent = g;
  ++body->nodeCount;
  return 0;
}

int qpfAddText(qpfGeometry* g, qpfTextNode* node) {
  if (g == nullptr || node == nullptr) return qpgNullPointer("qpfAddText");
  qpfText* body = textOf(g, kTextHead);
  if (body == nullptr) return -1;
  qpfUnlinkTextNode(node);
  kqt::pflist::append(body->first, body->last, node);
  node->parent = g;
  ++body->nodeCount;
  return 0;
}

// The node must leave its list before its storage goes, or its neighbours and the geometry would
// keep pointers to freed memory.
int qpfFreeSphereNode(qpfSphereNode* node) {
  if (node == nullptr) return qpgNullPointer("qpfFreeSphereNode");
  qpfUnlinkSphereNode(node);
  releaseNode(node);
  return 0;
}

int qpfFreeTextNode(qpfTextNode* node) {
  if (node == nullptr) return qpgNullPointer("qpfFreeTextNode");
  qpfUnlinkTextNode(node);
  releaseText(node);
  return 0;
}

// Frees a whole chain without unlinking, so the parent's first, last and nodeCount stay as they
// were. The caller must drop or reset them itself. A null first is an empty chain, not an error.
int qpfFreeSphereNodes(qpfSphereNode* first) {
  while (first != nullptr) {
    // The next pointer is read first because the release may free this node, or the entire block
    // when it was the last live one.
    qpfSphereNode* next = first->next;
    releaseNode(first);
    first = next;
  }
  return 0;
}

// Same contract as qpfFreeSphereNodes, and each node's string is freed as well.
int qpfFreeTextNodes(qpfTextNode* first) {
  while (first != nullptr) {
    qpfTextNode* next = first->next;
    releaseText(first);
    first = next;
  }
  return 0;
}

// A wrong geometry kind gives -1, which keeps it apart from an empty list, whose count is 0. The
// const_cast only serves the shared lookup; nothing is written.
int32_t qpfGetSphereNodeCount(const qpfGeometry* g) {
  if (g == nullptr) return qpgNullPointer("qpfGetSphereNodeCount");
  qpfSphereList* body =
      spheresOf(const_cast<qpfGeometry*>(g), "Invalid geometry type given to qpfGetSphereNodeCount (%d)\n");
  return body == nullptr ? -1 : body->nodeCount;
}

int32_t qpfGetTextNodeCount(const qpfGeometry* g) {
  if (g == nullptr) return qpgNullPointer("qpfGetTextNodeCount");
  qpfText* body = textOf(const_cast<qpfGeometry*>(g), "Invalid geometry type given to qpfGetTextNodeCount (%d)\n");
  return body == nullptr ? -1 : body->nodeCount;
}

// Changes the number alone and links or frees no node. It suits callers that edit the list through
// qpfGetSphereListHead; after qpfAddSphere it would count the node twice. A negative amount lowers
// the count, with no floor at zero.
int32_t qpfIncSphereNodeCount(qpfGeometry* g, int32_t amount) {
  if (g == nullptr) return qpgNullPointer("qpfIncSphereNodeCount");
  qpfSphereList* body = spheresOf(g, "Invalid geometry type given to qpfIncSphereNodeCount (%d)\n");
  if (body == nullptr) return -1;
  body->nodeCount += amount;
  return body->nodeCount;
}

int32_t qpfIncTextNodeCount(qpfGeometry* g, int32_t amount) {
  if (g == nullptr) return qpgNullPointer("qpfIncTextNodeCount");
  qpfText* body = textOf(g, "Invalid geometry type given to qpfIncTextNodeCount (%d)\n");
  if (body == nullptr) return -1;
  body->nodeCount += amount;
  return body->nodeCount;
}

qpfGeometry* qpfGetSphereNodeParent(const qpfSphereNode* node) {
  if (node == nullptr) {
    qpgNullPointer("qpfGetSphereNodeParent");
    return nullptr;
  }
  return node->parent;
}

qpfGeometry* qpfGetTextNodeParent(const qpfTextNode* node) {
  if (node == nullptr) {
    qpgNullPointer("qpfGetTextNodeParent");
    return nullptr;
  }
  return node->parent;
}

// Null stands both for an empty list and for a failed lookup; the failed lookup has also been
// reported.
qpfSphereNode* qpfGetFrstSphere(qpfGeometry* g) {
  qpfSphereNode** head = qpfGetSphereListHead(g, nullptr);
  return head == nullptr ? nullptr : *head;
}

qpfSphereNode* qpfGetNextSphere(const qpfSphereNode* node) {
  if (node == nullptr) {
    qpgNullPointer("qpfGetNextSphere");
    return nullptr;
  }
  return node->next;
}

// Goes through the parent because the search needs the head of the list. If the parent yields no
// sphere list the answer is null, with no error report.
qpfSphereNode* qpfGetPrevSphereNode(const qpfSphereNode* node) {
  if (node == nullptr) {
    qpgNullPointer("qpfGetPrevSphereNode");
    return nullptr;
  }
  qpfSphereList* body = qpfGeometrySphereList(node->parent);
  if (body == nullptr) return nullptr;
  return kqt::pflist::previous(body->first, const_cast<qpfSphereNode*>(node));
}

qpfTextNode* qpfGetFrstText(qpfGeometry* g) {
  qpfTextNode** head = qpfGetTextListHead(g, nullptr);
  return head == nullptr ? nullptr : *head;
}

qpfTextNode* qpfGetNextText(const qpfTextNode* node) {
  if (node == nullptr) {
    qpgNullPointer("qpfGetNextText");
    return nullptr;
  }
  return node->next;
}

qpfTextNode* qpfGetPrevTextNode(const qpfTextNode* node) {
  if (node == nullptr) {
    qpgNullPointer("qpfGetPrevTextNode");
    return nullptr;
  }
  qpfText* body = qpfGeometryText(node->parent);
  if (body == nullptr) return nullptr;
  return kqt::pflist::previous(body->first, const_cast<qpfTextNode*>(node));
}

// Values outside 0 to 255 wrap instead of being refused: 300 is stored as 44 and -1 as 255.
int qpfSetSphereDice(qpfGeometry* g, int32_t u, int32_t v) {
  if (g == nullptr) return qpgNullPointer("qpfSetSphereDice");
  qpfSphereList* body = spheresOf(g, "Wrong geometry type [%d] given to qpfSetSphereDice\n");
  if (body == nullptr) return -1;
  body->diceU = static_cast<uint8_t>(u & 0xff);
  body->diceV = static_cast<uint8_t>(v & 0xff);
  return 0;
}

int qpfGetSphereDice(qpfGeometry* g, uint8_t* u, uint8_t* v) {
  if (g == nullptr || u == nullptr || v == nullptr) return qpgNullPointer("qpfGetSphereDice");
  qpfSphereList* body = spheresOf(g, "Wrong geometry type [%d] given to qpfGetSphereDice\n");
  if (body == nullptr) return -1;
  *u = static_cast<uint8_t>(body->diceU & 0xff);
  *v = static_cast<uint8_t>(body->diceV & 0xff);
  return 0;
}

// A null argument gives -1.0 and leaves centre unwritten. A stored radius of -1.0 looks the same
// to the caller, since radii are not range-checked when set.
float qpfGetSphereNodeData(const qpfSphereNode* node, float centre[3]) {
  if (node == nullptr || centre == nullptr) {
    qpgNullPointer("qpfGetSphereNodeData");
    return -1.0f;
  }
  // The size comes from the member, a real array of three floats. The parameter centre is a
  // pointer, so its sizeof would be the pointer size.
  std::memcpy(centre, node->centre, sizeof node->centre);
  return node->radius;
}

int qpfSetSphereNodeData(qpfSphereNode* node, float radius, const float centre[3]) {
  if (node == nullptr || centre == nullptr) return qpgNullPointer("qpfSetSphereNodeData");
  node->radius = radius;
  std::memcpy(node->centre, centre, sizeof node->centre);
  return 0;
}

int32_t qpfGetTextFont(const qpfGeometry* g) {
  if (g == nullptr) return qpgNullPointer("qpfGetTextFont");
  qpfText* body = textOf(const_cast<qpfGeometry*>(g), "Invalid geometry type given to qpfGetTextFont (%d)\n");
  return body == nullptr ? -1 : body->font;
}

int qpfSetTextFont(qpfGeometry* g, int32_t font) {
  if (g == nullptr) return qpgNullPointer("qpfGetTextFont");
  qpfText* body = textOf(g, "Invalid geometry type given to qpfGetTextFont (%d)\n");
  if (body == nullptr) return -1;
  body->font = font;
  return 0;
}

namespace {

// Copies exactly three floats. nullName is the public function to blame in the report, so a caller
// may leave the check of its own vector to this helper.
int copyVector(float* to, const float* from, const char* nullName) {
  if (to == nullptr || from == nullptr) return qpgNullPointer(nullName);
  std::memcpy(to, from, 3 * sizeof(float));
  return 0;
}

}  // namespace

int qpfGetTextScale(const qpfGeometry* g, float xyz[3]) {
  if (g == nullptr || xyz == nullptr) return qpgNullPointer("qpfGetTextScale");
  qpfText* body = textOf(const_cast<qpfGeometry*>(g), "Invalid geometry type given to qpfGetTextScale (%d)\n");
  return body == nullptr ? -1 : copyVector(xyz, body->scale, "qpfGetTextScale");
}

int qpfSetTextScale(qpfGeometry* g, const float xyz[3]) {
  if (g == nullptr || xyz == nullptr) return qpgNullPointer("qpfSetTextScale");
  qpfText* body = textOf(g, "Invalid geometry type given to qpfSetTextScale (%d)\n");
  return body == nullptr ? -1 : copyVector(body->scale, xyz, "qpfSetTextScale");
}

int qpfGetTextOrientation(const qpfGeometry* g, float xyz[3]) {
  if (g == nullptr || xyz == nullptr) return qpgNullPointer("qpfGetTextOrientation");
  qpfText* body =
      textOf(const_cast<qpfGeometry*>(g), "Invalid geometry type given to qpfGetTextOrientation (%d)\n");
  return body == nullptr ? -1 : copyVector(xyz, body->orientation, "qpfGetTextOrientation");
}

int qpfSetTextOrientation(qpfGeometry* g, const float xyz[3]) {
  if (g == nullptr || xyz == nullptr) return qpgNullPointer("qpfSetTextOrientation");
  qpfText* body = textOf(g, "Invalid geometry type given to qpfSetTextOrientation (%d)\n");
  return body == nullptr ? -1 : copyVector(body->orientation, xyz, "qpfSetTextOrientation");
}

// Only the node is checked here, because its position is read from it; a null xyz is caught by
// copyVector.
int qpfGetTextNodePoint(const qpfTextNode* node, float xyz[3]) {
  if (node == nullptr) return qpgNullPointer("qpfGetTextNodePoint");
  return copyVector(xyz, node->position, "qpfGetTextNodePoint");
}

int qpfSetTextNodePoint(qpfTextNode* node, const float xyz[3]) {
  if (node == nullptr) return qpgNullPointer("qpfSetTextNodePoint");
  return copyVector(node->position, xyz, "qpfSetTextNodePoint");
}

// The node keeps ownership, so the pointer must not be freed by the caller and is valid until the
// string is replaced or the node is freed.
char* qpfGetTextNodeString(const qpfTextNode* node) {
  if (node == nullptr) {
    qpgNullPointer("qpfGetTextNodeString");
    return nullptr;
  }
  return node->string;
}

int qpfSetTextNodeString(qpfTextNode* node, char* s) {
  if (node == nullptr) return qpgNullPointer("qpfGetTextNodeString");
  // Setting the string the node already holds must not free it, or the node would be left with a
  // dangling pointer. A null s just clears the string.
  if (node->string != s) qpfFreeName(node->string);
  node->string = s;
  return 0;
}
