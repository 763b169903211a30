// Sphere and text nodes: counted blocks live until their last node goes,
// moves between geometries, dice bytes and the text accessors.
#include "pfile/pfnodes.h"

#include <gtest/gtest.h>

#include "pfile/pfgeom.h"
#include "pfile/support/modelfixture.h"
#include "util/pgeneral.h"

namespace {

using kqtmodel::heapText;
using kqtmodel::Log;

TEST(SphereNodes, ABlockStaysUntilItsLastNodeIsFreed) {
  // Under ASan a node of a released block would be a use after free.
  qpfSphereNode* nodes = qpfCreateSphereNodeBlock(3);
  ASSERT_NE(nodes, nullptr);
  qpfGeometry* g = qpfCreateSphere();
  // Adding links the block's nodes in array order, so the list runs nodes[0], nodes[1], nodes[2]
  // and the geometry now owns all three.
  for (int i = 0; i < 3; ++i) qpfAddSphere(g, &nodes[i]);
  qpfFreeSphereNode(&nodes[1]);
  EXPECT_EQ(qpfGetSphereNodeCount(g), 2);
  const float centre[3] = {1, 2, 3};
  qpfSetSphereNodeData(&nodes[2], 5.0f, centre);  // still allocated
  float got[3] = {};
  EXPECT_EQ(qpfGetSphereNodeData(&nodes[2], got), 5.0f);
  EXPECT_EQ(got[1], 2.0f);
  qpfFreeSphereNode(&nodes[0]);
  // With nodes 1 and 0 gone, the list head has moved past both to the only node still linked.
  EXPECT_EQ(qpfGetFrstSphere(g), &nodes[2]);
  qpfFreeGeometry(g);  // frees the last node and with it the block
  EXPECT_EQ(qpfCreateSphereNodeBlock(0), nullptr);
}

TEST(SphereNodes, AddingMovesBetweenGeometries) {
  qpfGeometry* a = qpfCreateSphere();
  qpfGeometry* b = qpfCreateSphere();
  qpfSphereNode* n = qpfCreateSphereNode();
  qpfSphereNode* m = qpfCreateSphereNode();
  qpfAddSphere(a, n);
  qpfAddSphere(a, m);
  // No unlink call comes first: the add itself takes n out of a. Since n was a's head, m must
  // become the head and lose its prev link, and a's count must drop from 2 to 1.
  qpfAddSphere(b, n);
  EXPECT_EQ(qpfGetSphereNodeCount(a), 1);
  EXPECT_EQ(qpfGetSphereNodeCount(b), 1);
  EXPECT_EQ(qpfGetSphereNodeParent(n), b);
  EXPECT_EQ(qpfGetFrstSphere(a), m);
  EXPECT_EQ(qpfGetPrevSphereNode(m), nullptr);
  // This changes the stored count only and returns the new value, 1 + 2 = 3, with no node added.
  // The next call puts it back to 1 so that the count matches the list again before the free.
  EXPECT_EQ(qpfIncSphereNodeCount(a, 2), 3);
  qpfIncSphereNodeCount(a, -2);
  qpfFreeGeometry(a);
  qpfFreeGeometry(b);
}

TEST(SphereNodes, DiceKeepTheLowByte) {
  qpfGeometry* g = qpfCreateSphere();
  ASSERT_EQ(qpfSetSphereDice(g, 300, 7), 0);
  uint8_t u = 0;
  uint8_t v = 0;
  ASSERT_EQ(qpfGetSphereDice(g, &u, &v), 0);
  // 300 is 256 + 44, so one byte keeps 44, while 7 fits unchanged. The setter still returns 0: a
  // value that is too large is cut, not refused.
  EXPECT_EQ(u, 44);
  EXPECT_EQ(v, 7);
  EXPECT_EQ(qpfGeometrySphereList(g)->diceU, 44);
  qpfFreeGeometry(g);
}

TEST(TextNodes, StringsAndBlocks) {
  qpfGeometry* g = qpfCreateText();
  qpfTextNode* block = qpfCreateTextNodeBlock(2);
  qpfTextNode* single = qpfCreateTextNode();
  EXPECT_EQ(block[0].string, nullptr);
  // The single node goes between the two block nodes, so list order differs from memory order. The
  // prev link of block[1] must lead to single, not to its array neighbour block[0].
  for (qpfTextNode* n : {&block[0], single, &block[1]}) qpfAddText(g, n);
  qpfSetTextNodeString(&block[0], heapText("one"));
  qpfSetTextNodeString(&block[0], heapText("two"));  // the old string is released
  qpfSetTextNodeString(single, heapText("three"));
  EXPECT_STREQ(qpfGetTextNodeString(&block[0]), "two");
  EXPECT_EQ(qpfGetTextNodeCount(g), 3);
  EXPECT_EQ(qpfGetPrevTextNode(&block[1]), single);
  const float p[3] = {1, 2, 3};
  qpfSetTextNodePoint(single, p);
  float got[3] = {};
  qpfGetTextNodePoint(single, got);
  EXPECT_EQ(got[2], 3.0f);
  EXPECT_EQ(qpfSetTextFont(g, 3), 0);
  EXPECT_EQ(qpfGetTextFont(g), 3);
  const float o[3] = {0, 0, 90};
  qpfSetTextOrientation(g, o);
  qpfGetTextOrientation(g, got);
  EXPECT_EQ(got[2], 90.0f);
  // One node of the block goes early while block[0] stays linked. The geometry then frees block[0]
  // and single together, a counted block and a lone node in one list.
  qpfFreeTextNode(&block[1]);
  qpfFreeGeometry(g);
}

TEST(Nodes, WrongKindsAreReported) {
  Log log;
  qpfGeometry* line = qpfCreateLine();
  uint8_t u = 0;
  EXPECT_EQ(qpfGetSphereListHead(line, nullptr), nullptr);
  EXPECT_EQ(qpfGetTextNodeCount(line), -1);
  EXPECT_EQ(qpfSetSphereDice(line, 1, 1), -1);
  EXPECT_EQ(qpfGetSphereDice(line, &u, &u), -1);
  EXPECT_EQ(qpfGetTextFont(line), -1);
  float v[3] = {};
  EXPECT_EQ(qpfSetTextScale(line, v), -1);
  EXPECT_EQ(qpgLogState.lastError, kErrWrongState);
  EXPECT_EQ(log.text(),
            "prog Error: Invalid geometry type given to qpfGetSphereListHead (74)\n"
            "prog Error: Invalid geometry type given to qpfGetTextNodeCount (74)\n"
            "prog Error: Wrong geometry type [74] given to qpfSetSphereDice\n"
            "prog Error: Wrong geometry type [74] given to qpfGetSphereDice\n"
            "prog Error: Invalid geometry type given to qpfGetTextFont (74)\n"
            "prog Error: Invalid geometry type given to qpfSetTextScale (74)\n");
  // This comes after the log text has been compared, so a report made here can't upset that match.
  // The failure value is a float -1, in the place of a radius.
  EXPECT_EQ(qpfGetSphereNodeData(nullptr, v), -1.0f);
  qpfFreeGeometry(line);
}

}  // namespace
