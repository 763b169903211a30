// Box queries (maximum, minimum, size) and cooking.
#include "ptool/ptbbox.h"

#include <gtest/gtest.h>

#include "pfile/pfmodel.h"
#include "ptool/ptcook.h"
#include "ptool/support/checkmodel.h"
#include "util/edition.h"

using namespace checkmodel;

namespace {

class Box : public ModelTest {};

// With one point, maximum and minimum coincide on each axis, so the exact comparisons need no
// tolerance.
TEST_F(Box, SinglePointHasNoSize) {
  qpfGeometry* g = addVertices(addPatch(addLOD(addObject(file_.get()))), kqpfPointList, {V{{1, 2, 3}}});
  float mx[3], mn[3], size[3];
  ASSERT_EQ(qptGetBBoxGeometry(g, mx, mn, size), 0);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(mx[k], mn[k]);
    EXPECT_EQ(size[k], 0.0f);
  }
  EXPECT_EQ(mx[2], 3.0f);
}

// The triangle lies in one level and the sphere in the other. The sphere at x = 5 with radius 1
// reaches x = 6 and y = -1, while the triangle supplies the minimum x of 0, so the file's size in
// x is 6.
TEST_F(Box, FileSpansEveryLevelAndSpheresCountTheirRadius) {
  qpfObject* o = addObject(file_.get());
  qpfLOD* a = addLOD(o, 0, 10);
  qpfPatch* p = addPatch(a);
  addVertices(p, kqpfPolygon, {V{{0, 0, 0}}, V{{1, 0, 0}}, V{{0, 1, 0}}});
  qpfLOD* b = addLOD(o, 10, 20);
  addSpheres(addPatch(b), {{5, 0, 0, 1}});
  float mx[3], mn[3], size[3];
  ASSERT_EQ(qptGetBBoxFile(file_.get(), mx, mn, size), 0);
  EXPECT_EQ(mn[0], 0.0f);
  EXPECT_EQ(mx[0], 6.0f);
  EXPECT_EQ(size[0], 6.0f);
  EXPECT_EQ(mn[1], -1.0f);
  // The first level holds only the triangle, so its maximum x falls back to 1.
  ASSERT_EQ(qptGetBBoxLOD(a, mx, mn, size), 0);
  EXPECT_EQ(mx[0], 1.0f);
  ASSERT_EQ(qptGetBBoxPatch(p, mx, mn, size), 0);
  EXPECT_EQ(size[1], 1.0f);
}

TEST_F(Box, NullRecordsLeaveTheOutputs) {
  // Only mx starts with known values, so it alone can show that a failed call wrote nothing.
  float mx[3] = {7, 7, 7}, mn[3], size[3];
  EXPECT_EQ(qptGetBBoxFile(nullptr, mx, mn, size), -1);
  EXPECT_EQ(qptGetBBoxPatch(nullptr, mx, mn, size), -1);
  EXPECT_EQ(mx[0], 7.0f);
}

// Cooking replaces the normal flag with the colour flag and keeps the texture flag, even on a
// patch without geometry. The fixed colour reaches the vertices, and the sphere keeps its radius
// of 2.
TEST_F(Box, CookingSetsColoursAndFlags) {
  qpfLOD* l = addLOD(addObject(file_.get()));
  qpfPatch* lit = addPatch(l, kqpfVertexNormal | kqpfVertexTexture);
  qpfGeometry* g = addVertices(lit, kqpfPolygon, triangle());
  qpfGeometry* s = addSpheres(lit, {{0, 0, 0, 2}});
  qpfPatch* empty = addPatch(l, kqpfVertexNormal);
  const float colour[4] = {0.25f, 0.5f, 0.75f, 1};
  ASSERT_EQ(qptCookFile(file_.get(), colour), 0);
  EXPECT_EQ(qpfGetSurfaceVertex(lit), kqpfVertexColour | kqpfVertexTexture);
  EXPECT_EQ(qpfGetSurfaceVertex(empty), kqpfVertexColour);
  float c[4];
  qpfGetVertexColour(qpfGetNthVERTEX(g, 2), c);
  EXPECT_EQ(c[2], 0.75f);
  float centre[3];
  EXPECT_EQ(qpfGetSphereNodeData(qpfGetFrstSphere(s), centre), 2.0f);
  EXPECT_EQ(qpfGetSurfaceVertex(qpfGetFrstObject(file_.get())), 0);  // object surfaces unchanged
}

// No colour is passed here, so it has to come from the material records in the file. The patch's
// name "lib:red" finds the material "red", and its diffuse becomes the vertex colour.
TEST_F(Box, KwlCookingUsesTheFrontMaterialsDiffuse) {
  kqt::qSetEdition(kqt::kEditionKwl);
  qpfMaterial* m = qpfCreateMaterial();
  qpfSetMaterialName(m, qpfDupName("red"));
  qpfSetMaterialDiffuse(m, 1, 0, 0, 1);
  ASSERT_EQ(qpfAddMaterial(file_.get(), m), m);
  qpfLOD* l = addLOD(addObject(file_.get()));
  qpfPatch* named = addPatch(l, kqpfVertexNormal);
  qpfSetSurfaceF_Material(named, 1, qpfDupName("lib:red"));
  qpfGeometry* g = addVertices(named, kqpfPolygon, triangle());
  // No material is called "blue", so this patch keeps its normal flag, yet cooking the file still
  // returns 0.
  qpfPatch* missing = addPatch(l, kqpfVertexNormal);
  qpfSetSurfaceF_Material(missing, 1, qpfDupName("blue"));
  ASSERT_EQ(qptCookFile(file_.get(), nullptr), 0);
  EXPECT_EQ(qpfGetSurfaceVertex(named), kqpfVertexColour);
  EXPECT_EQ(qpfGetSurfaceVertex(missing), kqpfVertexNormal);
  float c[4];
  qpfGetVertexColour(qpfGetFrstVERTEX(g), c);
  EXPECT_EQ(c[0], 1.0f);
  EXPECT_EQ(c[1], 0.0f);
}

TEST_F(Box, CookingAnUnknownKindFails) {
  // This geometry is created without a specific kind and never added to the file, so the test
  // frees it itself.
  qpfGeometry* bare = qpfCreateGeometry();
  const float colour[4] = {0, 0, 0, 1};
  EXPECT_EQ(qptCookGeometry(bare, colour), -1);
  EXPECT_EQ(qpgLogState.lastError, 0x8004);
  qpfFreeGeometry(bare);
}

}  // namespace
