// Geometry nodes: kind defaults, freeing by kind, and the conversion of
// polygons, strips and strip lists into connection lists of triangles.
#include "pfile/pfgeom.h"

#include <gtest/gtest.h>

#include <vector>

#include "pfile/support/modelfixture.h"
#include "util/edition.h"
#include "util/pgeneral.h"

namespace {

using kqtmodel::clistOf;
using kqtmodel::facesOf;
using kqtmodel::ModelTest;
using kqtmodel::withVertices;

class Geometry : public ModelTest {};

TEST_F(Geometry, KindsComeWithTheirDefaults) {
  struct Case {
    qpfGeometry* (*create)();
    int32_t kind;
  } cases[] = {{qpfCreatePolygon, 'C'}, {qpfCreateTristrip, 'D'}, {qpfCreatePolystrip, 'E'},
               {qpfCreatePmesh, 'F'},   {qpfCreateSphere, 'H'},   {qpfCreateLine, 'J'},
               {qpfCreateText, 'K'},    {qpfCreatePoint, 'P'}};
  for (const Case& c : cases) {
    qpfGeometry* g = c.create();
    EXPECT_EQ(qpfGetGeometryType(g), c.kind);
    EXPECT_EQ(g->scratch, 0);
    EXPECT_EQ(g->patch, nullptr);
    qpfFreeGeometry(g);
  }
  qpfGeometry* line = qpfCreateLine();
  EXPECT_EQ(qpfGeometryVertexList(line)->thickness, 1);
  qpfGeometry* point = qpfCreatePoint();
  EXPECT_EQ(qpfGeometryVertexList(point)->pointSize, 1.0f);
  qpfGeometry* text = qpfCreateText();
  float scale[3] = {};
  qpfGetTextScale(text, scale);
  EXPECT_EQ(scale[0], 1.0f);
  EXPECT_EQ(scale[2], 1.0f);
  qpfGeometry* bare = qpfCreateGeometry();
  EXPECT_EQ(qpfGetGeometryType(bare), 0);
  EXPECT_EQ(qpfGeometryPmesh(line), nullptr);  // typed views check the kind
  for (qpfGeometry* g : {line, point, text, bare}) qpfFreeGeometry(g);
  kqtmodel::Log log;
  EXPECT_EQ(qpfGetGeometryType(nullptr), -1);
}

TEST_F(Geometry, MakePmeshFromStripsAndPolygons) {
  struct Case {
    qpfGeometry* (*create)();
    int vertices;
    std::vector<int32_t> faces;
  } cases[] = {
      {qpfCreateTristrip, 5, {0, 1, 2, 1, 3, 2, 2, 3, 4}},
      {qpfCreatePolygon, 5, {0, 1, 2, 0, 2, 3, 0, 3, 4}},
      {qpfCreatePolystrip, 4, {0, 1, 2, 0, 2, 3}},
      {qpfCreateTristrip, 2, {}},
  };
  for (const Case& c : cases) {
    qpfGeometry* g = withVertices(c.create(), c.vertices);
    qpfVertex* first = qpfGetFrstVERTEX(g);
    ASSERT_EQ(qpfMakePmesh(g), 0);
    ASSERT_EQ(qpfGetGeometryType(g), kqpfPmesh);
    EXPECT_EQ(qpfGetVertexCount(g), c.vertices);
    EXPECT_EQ(qpfGetFrstVERTEX(g), first);  // the vertices moved, not copied
    ASSERT_EQ(qpfGetCListCount(g), 1);
    qpfCList* cl = qpfGetFrstCList(g);
    EXPECT_EQ(qpfGetCListPCount(cl), 3);
    EXPECT_EQ(facesOf(cl), c.faces) << c.vertices;
    qpfFreeGeometry(g);
  }
}

TEST_F(Geometry, MakePmeshTurnsStripListsIntoConnectionLists) {
  qpfGeometry* g = withVertices(qpfCreatePmesh(), 6);
  qpfCList* kept = clistOf(3, {0, 1, 2});
  qpfAddCList(g, kept);
  for (int n : {5, 4}) {
    qpfSList* sl = qpfCreateSList(3, 0);
    for (int i = 0; i < n; ++i) qpfCreateSListVertex(sl, i + 1);
    qpfAddSList(g, sl);
  }
  ASSERT_EQ(qpfMakePmesh(g), 0);
  EXPECT_EQ(qpfGetSListCount(g), 0);
  ASSERT_EQ(qpfGetCListCount(g), 3);
  qpfCList* cl = qpfGetFrstCList(g);
  EXPECT_EQ(cl, kept);  // existing lists stay first
  cl = qpfGetNextCList(cl);
  EXPECT_EQ(facesOf(cl), (std::vector<int32_t>{1, 2, 3, 2, 4, 3, 3, 4, 5}));
  cl = qpfGetNextCList(cl);
  EXPECT_EQ(facesOf(cl), (std::vector<int32_t>{1, 2, 3, 2, 4, 3}));
  qpfFreeGeometry(g);
}

TEST_F(Geometry, MakePmeshRefusesOtherKinds) {
  for (auto create : {qpfCreateSphere, qpfCreateLine, qpfCreateText, qpfCreatePoint}) {
    qpfGeometry* g = create();
    int32_t kind = g->kind;
    EXPECT_EQ(qpfMakePmesh(g), -1);
    EXPECT_EQ(g->kind, kind);
    qpfFreeGeometry(g);
  }
}

TEST_F(Geometry, KwlLineLeavesAPmeshAsItIs) {
  kqt::qSetEdition(kqt::kEditionKwl);
  qpfGeometry* g = withVertices(qpfCreatePmesh(), 3);
  qpfAddSList(g, qpfCreateSList(3, 3));
  EXPECT_EQ(qpfMakePmesh(g), 0);
  EXPECT_EQ(qpfGetSListCount(g), 1);
  EXPECT_EQ(qpfGetCListCount(g), 0);
  qpfGeometry* strip = withVertices(qpfCreateTristrip(), 3);
  EXPECT_EQ(qpfMakePmesh(strip), 0);  // strips still convert
  EXPECT_EQ(qpfGetCListCount(strip), 1);
  qpfFreeGeometry(g);
  qpfFreeGeometry(strip);
}

TEST_F(Geometry, FreeingAPmeshFreesAllItsLists) {
  // Leak checker: strip lists go with connection lists in both free forms.
  qpfGeometry* a = withVertices(qpfCreatePmesh(), 3);
  qpfGeometry* b = withVertices(qpfCreatePmesh(), 3);
  for (qpfGeometry* g : {a, b}) {
    qpfAddCList(g, clistOf(3, {0, 1, 2}));
    qpfAddSList(g, qpfCreateSList(3, 3));
  }
  qpfFreeGeometry(a);
  qpfFreeGeometryList(b);
}

TEST_F(Geometry, PatchListAndFileGeometry) {
  qpfFilePtr file(qpfNewFile("f"));
  qpfPatch* patch = kqtmodel::onePatchFile(file.get());
  qpfGeometry* g[3];
  for (auto*& x : g) {
    x = withVertices(qpfCreatePolygon(), 3);
    qpfAddGeometry(patch, x);
  }
  EXPECT_EQ(qpfGetPrevGeometry(g[2]), g[1]);
  EXPECT_EQ(qpfGetPrevGeometry(g[0]), nullptr);
  qpfFreeGeometry(g[1]);
  EXPECT_EQ(qpfGetNextGeometry(g[0]), g[2]);
  qpfUnlinkGeometry(g[2]);
  EXPECT_EQ(qpfGetPrevGeometry(g[2]), nullptr);
  EXPECT_EQ(patch->lastGeometry, g[0]);
  qpfFreeGeometry(g[2]);
  qpfAddGeometry(patch, withVertices(qpfCreateLine(), 2));
  EXPECT_EQ(qpfFreeFileGeometry(file.get()), 0);
  EXPECT_EQ(qpfGetFrstGeometry(patch), nullptr);
  EXPECT_EQ(patch->lastGeometry, nullptr);
  EXPECT_EQ(qpfGetFrstPatch(qpfGetFrstLOD(qpfGetFrstObject(file.get()))), patch);  // patches stay
}

}  // namespace
