// Sphere nodes of a sphere list and string nodes of a text geometry.
//
// Nodes are made one at a time or as a counted block of n nodes in one
// allocation (node i of a block is first + i); a block is released when its
// last node is freed. Append nodes with qpfAddSphere / qpfAddText; the
// geometry owns its nodes, a text node its string (C heap).
//
// Limits: a block of 0 or fewer nodes is not made (none is returned).
#pragma once

#include <cstdint>

struct qpfGeometry;
struct qpfNodeBlock;

struct qpfSphereNode {
  float centre[3];
  float radius;
  qpfGeometry* parent;  // the sphere list, or none
  qpfSphereNode* next;
  qpfSphereNode* prev;
  qpfNodeBlock* block;  // owning counted block, or none
};

struct qpfTextNode {
  float position[3];
  char* string;         // owned, or none
  qpfGeometry* parent;  // the text geometry, or none
  qpfTextNode* next;
  qpfTextNode* prev;
  qpfNodeBlock* block;
};

qpfSphereNode** qpfGetSphereListHead(qpfGeometry* g, qpfSphereNode*** tail);
qpfTextNode** qpfGetTextListHead(qpfGeometry* g, qpfTextNode*** tail);

// One zeroed node.
qpfSphereNode* qpfCreateSphereNode();
qpfTextNode* qpfCreateTextNode();
// n zeroed nodes in one counted block; none for n <= 0.
qpfSphereNode* qpfCreateSphereNodeBlock(int32_t n);
qpfTextNode* qpfCreateTextNodeBlock(int32_t n);

int qpfUnlinkSphereNode(qpfSphereNode* node);
int qpfUnlinkTextNode(qpfTextNode* node);
int qpfAddSphere(qpfGeometry* g, qpfSphereNode* node);
int qpfAddText(qpfGeometry* g, qpfTextNode* node);
int qpfFreeSphereNode(qpfSphereNode* node);
int qpfFreeTextNode(qpfTextNode* node);
int qpfFreeSphereNodes(qpfSphereNode* first);
int qpfFreeTextNodes(qpfTextNode* first);
int32_t qpfGetSphereNodeCount(const qpfGeometry* g);
int32_t qpfGetTextNodeCount(const qpfGeometry* g);
int32_t qpfIncSphereNodeCount(qpfGeometry* g, int32_t amount);
int32_t qpfIncTextNodeCount(qpfGeometry* g, int32_t amount);
qpfGeometry* qpfGetSphereNodeParent(const qpfSphereNode* node);
qpfGeometry* qpfGetTextNodeParent(const qpfTextNode* node);
qpfSphereNode* qpfGetFrstSphere(qpfGeometry* g);
qpfSphereNode* qpfGetNextSphere(const qpfSphereNode* node);
qpfSphereNode* qpfGetPrevSphereNode(const qpfSphereNode* node);
qpfTextNode* qpfGetFrstText(qpfGeometry* g);
qpfTextNode* qpfGetNextText(const qpfTextNode* node);
qpfTextNode* qpfGetPrevTextNode(const qpfTextNode* node);

// Sphere lists: dice values are stored as their low bytes.
int qpfSetSphereDice(qpfGeometry* g, int32_t u, int32_t v);
int qpfGetSphereDice(qpfGeometry* g, uint8_t* u, uint8_t* v);
// Copies the centre and gives the radius (-1.0 for a null node).
float qpfGetSphereNodeData(const qpfSphereNode* node, float centre[3]);
int qpfSetSphereNodeData(qpfSphereNode* node, float radius, const float centre[3]);

// Text geometries.
int32_t qpfGetTextFont(const qpfGeometry* g);
int qpfSetTextFont(qpfGeometry* g, int32_t font);
int qpfGetTextScale(const qpfGeometry* g, float xyz[3]);
int qpfSetTextScale(qpfGeometry* g, const float xyz[3]);
int qpfGetTextOrientation(const qpfGeometry* g, float xyz[3]);
int qpfSetTextOrientation(qpfGeometry* g, const float xyz[3]);
int qpfGetTextNodePoint(const qpfTextNode* node, float xyz[3]);
int qpfSetTextNodePoint(qpfTextNode* node, const float xyz[3]);
char* qpfGetTextNodeString(const qpfTextNode* node);
// Frees the old string and takes `s` over.
int qpfSetTextNodeString(qpfTextNode* node, char* s);
