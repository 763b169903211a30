// Visualisation geometry: the show materials, normal arrows and their frame,
// bound boxes (corners, orientation, face order), bound spheres (dice as
// 8-bit values), bound pmesh copies, and removal by exact name.
#include "ptool/pthedge.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "pfile/pfmodel.h"
#include "ptool/support/checkmodel.h"
#include "support/logcapture.h"

namespace {

using checkmodel::V;
using P3 = std::array<float, 3>;

// Walks the vertex list in order, so position i in the result is the vertex that index i of a
// connection list refers to. The box test relies on this.
std::vector<P3> pointsOf(qpfGeometry* g) {
  std::vector<P3> out;
  for (qpfVertex* v = qpfGetFrstVERTEX(g); v != nullptr; v = qpfGetNextVERTEX(v)) {
    out.push_back({v->point[0], v->point[1], v->point[2]});
  }
  return out;
}

// The expected arrow points are built from 0.866 and float sums, so they are compared to 1e-5 and
// not exactly. The trailing i names the coordinate that differs.
void expectNear(const P3& a, const P3& b) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[static_cast<size_t>(i)], b[static_cast<size_t>(i)], 1e-5) << i;
}

// Searches the first object only. A file without levels of detail, or a lodIndex past the last
// one, leaves l null and gives nullptr. Surfaces without a name are passed over, and the whole
// name must match, so "show_BBoxes" is not found as "show_BBox".
qpfPatch* findPatch(qpfFile* file, const char* name, int lodIndex = 0) {
  qpfLOD* l = qpfGetFrstLOD(qpfGetFrstObject(file));
  for (int i = 0; i < lodIndex && l != nullptr; ++i) l = qpfGetNextLOD(l);
  for (qpfPatch* p = l != nullptr ? qpfGetFrstPatch(l) : nullptr; p != nullptr; p = qpfGetNextPatch(p)) {
    const char* s = qpfGetSurfaceName(p);
    if (s != nullptr && std::string(s) == name) return p;
  }
  return nullptr;
}

// The orientation holds angles in radians: BoundBoxCornersAndFaces passes 1.5707964 in the third
// slot for a quarter turn about z.
qpfBound* boxBound(P3 minimum, P3 maximum, P3 orientation = {0, 0, 0}) {
  qpfBound* b = qpfCreateBound();
  qpfSetBoundBox(b, 1, minimum.data(), maximum.data(), orientation.data());
  return b;
}

// Each test starts with one object holding one level of detail, and that holds one patch whose
// surface has the vertex normal bit. Patch counts below therefore start at 1. lod_ and model_
// point into the model held by file_ and must not be used after it is gone.
class Show : public checkmodel::ModelTest {
 protected:
  void SetUp() override {
    checkmodel::ModelTest::SetUp();
    lod_ = checkmodel::addLOD(checkmodel::addObject(file_.get()));
    model_ = checkmodel::addPatch(lod_, kqpfVertexNormal);
  }
  qpfLOD* lod_ = nullptr;
  qpfPatch* model_ = nullptr;
};

TEST_F(Show, MaterialsAndTheFirstSetStays) {
  ASSERT_EQ(qptAddShowMaterials(file_.get()), 0);
  struct Expected {
    const char* name;
    std::array<float, 4> colour;
  };
  const Expected expected[] = {{"show_Normal", {1, 0, 0, 0}},
                               {"show_BBox", {0, 0, 1, 0}},
                               {"show_BSphere", {0, 1, 0, 0}},
                               {"show_BPmesh", {0.7f, 0, 0.7f, 0}}};
  qpfMaterial* m = qpfGetFrstMaterial(file_.get());
  for (const Expected& e : expected) {
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(std::string(qpfGetMaterialName(m)), e.name);
    std::array<float, 4> ambient{}, diffuse{}, opacity{}, specular{};
    qpfGetMaterialAmbient(m, ambient.data());
    qpfGetMaterialDiffuse(m, diffuse.data());
    qpfGetMaterialOpacity(m, opacity.data());
    qpfGetMaterialSpecular(m, specular.data());
    EXPECT_EQ(ambient, e.colour);
    EXPECT_EQ(diffuse, e.colour);
    EXPECT_EQ(opacity, (std::array<float, 4>{0.5f, 0.5f, 0.5f, 0}));
    EXPECT_EQ(specular, (std::array<float, 4>{0, 0, 0, 1}));  // a new material's
    m = qpfGetNextMaterial(m);
  }
  // The list ends after the four expected names, so the call added nothing else.
  EXPECT_EQ(m, nullptr);
  // Marks the existing material with a value the call never sets; if the second call replaced or
  // reset it, the 9 would be gone.
  qpfSetMaterialAmbient(qpfFindMaterial(file_.get(), "show_BBox"), 9, 9, 9, 9);
  kqttest::LogCapture log;
  ASSERT_EQ(qptAddShowMaterials(file_.get()), 0);
  int count = 0;
  for (m = qpfGetFrstMaterial(file_.get()); m != nullptr; m = qpfGetNextMaterial(m)) ++count;
  EXPECT_EQ(count, 4);
  std::array<float, 4> ambient{};
  qpfGetMaterialAmbient(qpfFindMaterial(file_.get(), "show_BBox"), ambient.data());
  EXPECT_EQ(ambient[0], 9);
}

// The arrow starts at the vertex (1, 2, 3) with length 2 and radius 0.5. The tip is the vertex
// plus 2n: for +y that is (1, 4, 3). A is the vertex plus 0.5w, here (1, 2, 3.5). B and C step
// back 0.25 along w and go b to either side along u, which spaces the three base points 120
// degrees apart.
TEST_F(Show, ArrowFrames) {
  struct Case {
    P3 normal;
    std::vector<P3> expected;  // tip, A, B, C, A
  };
  // 0.866 approximates the sine of 60 degrees; times the radius 0.5 it gives the sideways offset
  // 0.433 of B and C.
  const float b = 0.866f * 0.5f;
  const Case cases[] = {
      // along +y: u = (1, 0, 0), w = u x n = (0, 0, 1)
      {{0, 1, 0}, {{1, 4, 3}, {1, 2, 3.5f}, {1 + b, 2, 2.75f}, {1 - b, 2, 2.75f}, {1, 2, 3.5f}}},
      // along +z: u = (n.z, 0, -n.x) = (1, 0, 0), w = (0, -1, 0)
      {{0, 0, 1}, {{1, 2, 5}, {1, 1.5f, 3}, {1 + b, 2.25f, 3}, {1 - b, 2.25f, 3}, {1, 1.5f, 3}}},
  };
  for (const Case& c : cases) {
    V v{{1, 2, 3}};
    for (int i = 0; i < 3; ++i) v.n[i] = c.normal[static_cast<size_t>(i)];
    qpfVertex* vertex = checkmodel::makeVertex(v);
    qpfPatch* arrows = checkmodel::addPatch(lod_);
    ASSERT_EQ(qptAddShowVertexNormal(arrows, vertex, 2, 0.5f), 0);
    qpfGeometry* g = qpfGetFrstGeometry(arrows);
    ASSERT_NE(g, nullptr);
    // A polystrip is a fan about its first vertex, so the tip comes first and A is repeated at the
    // end to close the third side.
    EXPECT_EQ(qpfGetGeometryType(g), kqpfPolystrip);
    const std::vector<P3> points = pointsOf(g);
    ASSERT_EQ(points.size(), 5u);
    for (size_t i = 0; i < 5; ++i) expectNear(points[i], c.expected[i]);
    // The arrow keeps no hold on the source vertex, which still belongs to the test and is freed
    // here while the arrow stays in the model.
    qpfFreeVertex(vertex);
  }
}

TEST_F(Show, NoArrowWithoutAFrame) {
  // A zero normal has no direction. For (0, 0.5, 0) the rule u = (n.z, 0, -n.x) gives a zero
  // vector, and the u = (1, 0, 0) used for +y above applies to the unit normal, not to this
  // shorter one.
  for (P3 n : {P3{0, 0, 0}, P3{0, 0.5f, 0}}) {
    V v{{1, 2, 3}};
    for (int i = 0; i < 3; ++i) v.n[i] = n[static_cast<size_t>(i)];
    qpfVertex* vertex = checkmodel::makeVertex(v);
    qpfPatch* arrows = checkmodel::addPatch(lod_);
    EXPECT_EQ(qptAddShowVertexNormal(arrows, vertex, 1, 0.1f), -1);
    // The failed call leaves no half-built geometry behind in the patch.
    EXPECT_EQ(qpfGetFrstGeometry(arrows), nullptr);
    qpfFreeVertex(vertex);
  }
}

TEST_F(Show, NormalArrowsInEveryLevelOfDetail) {
  checkmodel::addVertices(model_, kqpfPolygon, checkmodel::triangle());
  checkmodel::addVertices(checkmodel::addPatch(lod_), kqpfTristrip, checkmodel::triangle());  // no normals
  // This level of detail has no patches, so it shows what happens when there is nothing to draw
  // arrows for.
  qpfLOD* second = checkmodel::addLOD(qpfGetFrstObject(file_.get()), 10, 20);
  ASSERT_EQ(qptAddShowNormal(file_.get(), "lib", 1, 0.1f), 0);
  qpfPatch* arrows = findPatch(file_.get(), "show_Normal");
  ASSERT_NE(arrows, nullptr);
  EXPECT_EQ(arrows, lod_->lastPatch);
  // One arrow for each of the triangle's three vertices in model_; the patch without normals adds
  // none.
  EXPECT_EQ(checkmodel::countGeometries(arrows), 3);
  char* front = nullptr;
  EXPECT_EQ(qpfGetSurfaceF_Material(arrows, &front), 1);
  EXPECT_EQ(std::string(front), "lib:show_Normal");
  char* back = nullptr;
  EXPECT_EQ(qpfGetSurfaceB_Material(arrows, &back), 0);
  // The empty level of detail still receives an arrow patch, with no geometry in it, and the
  // removal below has to take that one away too.
  ASSERT_EQ(checkmodel::countPatches(second), 1);
  EXPECT_EQ(checkmodel::countGeometries(qpfGetFrstPatch(second)), 0);
  ASSERT_EQ(qptRemoveShowNormal(file_.get()), 0);
  EXPECT_EQ(findPatch(file_.get(), "show_Normal"), nullptr);
  EXPECT_EQ(checkmodel::countPatches(second), 0);
  EXPECT_EQ(checkmodel::countPatches(lod_), 2);
}

TEST_F(Show, BoundBoxCornersAndFaces) {
  qpfBound* root = boxBound({0, 0, 0}, {1, 2, 3});
  qpfAddBound(file_.get(), root);
  qpfBound* child = boxBound({0, 0, 0}, {1, 0, 0}, {0, 0, 1.5707964f});
  qpfAddBoundChild(root, child);
  qpfAddBoundChild(root, qpfCreateBound());  // no box: nothing
  ASSERT_EQ(qptAddShowBBox(file_.get(), nullptr), 0);
  qpfPatch* p = findPatch(file_.get(), "show_BBox");
  ASSERT_NE(p, nullptr);
  char* front = nullptr;
  EXPECT_EQ(qpfGetSurfaceF_Material(p, &front), 1);
  EXPECT_EQ(std::string(front), "show_BBox");
  // Three bounds in the tree but two with a box, so two geometries, the root's before the child's.
  ASSERT_EQ(checkmodel::countGeometries(p), 2);
  qpfGeometry* g = qpfGetFrstGeometry(p);
  const std::vector<P3> corners = pointsOf(g);
  // The index works as three bits, where a set bit picks the minimum: bit 0 for x, bit 1 for y,
  // bit 2 for z. Index 0 is the maximum corner, index 5 (bits 0 and 2) is (0, 2, 0), and index 7
  // is the minimum corner.
  const std::vector<P3> expected = {{1, 2, 3}, {0, 2, 3}, {1, 0, 3}, {0, 0, 3},
                                    {1, 2, 0}, {0, 2, 0}, {1, 0, 0}, {0, 0, 0}};
  EXPECT_EQ(corners, expected);
  qpfCList* cl = qpfGetFrstCList(g);
  ASSERT_NE(cl, nullptr);
  EXPECT_EQ(qpfGetCListPCount(cl), 4);
  ASSERT_EQ(qpfGetCListFCount(cl), 6);
  // Each face runs counterclockwise seen from outside the box. Face 0 joins the corners with z =
  // 3: (1, 2), (0, 2), (0, 0), (1, 0), so its normal points along +z. A changed corner order must
  // change these rows with it.
  const int32_t faces[6][4] = {{0, 1, 3, 2}, {4, 5, 1, 0}, {5, 7, 3, 1}, {7, 6, 2, 3}, {6, 4, 0, 2}, {6, 7, 5, 4}};
  for (int32_t f = 0; f < 6; ++f) {
    const int32_t* face = qpfGetCListFace(cl, f);
    for (int j = 0; j < 4; ++j) EXPECT_EQ(face[j], faces[f][j]) << f;
  }
  EXPECT_EQ(qpfGetNextCList(cl), nullptr);
  // The child's corners are turned a quarter about z: (1, 0, 0) goes onto y.
  const std::vector<P3> turned = pointsOf(qpfGetNextGeometry(g));
  EXPECT_NEAR(turned[0][0], 0, 1e-6);
  // The absolute value accepts a turn in either direction about z; only the axis and the length
  // are checked.
  EXPECT_NEAR(std::fabs(turned[0][1]), 1, 1e-6);
  EXPECT_NEAR(turned[0][2], 0, 1e-6);
}

TEST_F(Show, BoundSpheresDicedAsBytes) {
  qpfBound* root = qpfCreateBound();
  const float centre[3] = {1, 2, 3};
  qpfSetBoundSphere(root, 1, 4, centre);
  qpfAddBound(file_.get(), root);
  qpfBound* child = qpfCreateBound();
  qpfSetBoundSphere(child, 1, 0.5f, centre);
  qpfAddBoundChild(root, child);
  struct Case {
    int32_t u, v;
    uint8_t storedU, storedV;
  };
  // The dice are stored in 8 bits, so larger values wrap: 300 - 256 = 44 and 257 - 256 = 1.
  for (const Case& c : {Case{32, 16, 32, 16}, Case{300, 257, 44, 1}}) {
    ASSERT_EQ(qptAddShowBSphere(file_.get(), "dir/lib", c.u, c.v), 0);
    qpfPatch* p = findPatch(file_.get(), "show_BSphere");
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(checkmodel::countGeometries(p), 2);
    qpfGeometry* g = qpfGetFrstGeometry(p);
    uint8_t u = 0, v = 0;
    qpfGetSphereDice(g, &u, &v);
    EXPECT_EQ(u, c.storedU);
    EXPECT_EQ(v, c.storedV);
    ASSERT_EQ(qpfGetSphereNodeCount(g), 1);
    float at[3];
    // The call returns the radius and writes the centre into at.
    EXPECT_EQ(qpfGetSphereNodeData(qpfGetFrstSphere(g), at), 4);
    EXPECT_EQ(at[2], 3);
    EXPECT_EQ(qpfGetSphereNodeData(qpfGetFrstSphere(qpfGetNextGeometry(g)), at), 0.5f);
    char* front = nullptr;
    qpfGetSurfaceF_Material(p, &front);
    EXPECT_EQ(std::string(front), "dir/lib:show_BSphere");
    // Without removal, the next round's search could return this round's patch and read the old
    // dice.
    ASSERT_EQ(qptRemoveShowBSphere(file_.get()), 0);
  }
}

TEST_F(Show, BoundPmeshCopiesConnectionListsOnly) {
  qpfGeometry* source = qpfCreatePmesh();
  for (const V& v : {V{{0, 0, 0}}, V{{1, 0, 0}}, V{{0, 1, 0}}, V{{1, 1, 0}}}) qpfAddVERTEX(source, checkmodel::makeVertex(v));
  qpfCList* cl = qpfCreateCList(3, 3);
  const int32_t f0[3] = {0, 1, 2}, f1[3] = {1, 9, 2}, f2[3] = {1, 3, 2};
  qpfSetCListFace(cl, 0, f0);
  qpfSetCListFace(cl, 1, f1);  // outside the pool: not copied
  qpfSetCListFace(cl, 2, f2);
  qpfAddCList(source, cl);
  checkmodel::addStripList(source, 3, {0, 1, 2, 3});
  qpfBound* root = qpfCreateBound();
  qpfSetBoundPmesh(root, source);
  qpfAddBound(file_.get(), root);
  ASSERT_EQ(qptAddShowBPmesh(file_.get(), nullptr), 0);
  qpfPatch* p = findPatch(file_.get(), "show_BPmesh");
  ASSERT_NE(p, nullptr);
  qpfGeometry* copy = qpfGetFrstGeometry(p);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(qpfGetGeometryType(copy), kqpfPmesh);
  EXPECT_EQ(pointsOf(copy).size(), 4u);
  // Filled with 9 beforehand, so the zero read below must have been written by the call.
  float n[3] = {9, 9, 9};
  qpfGetVertexNormal(qpfGetFrstVERTEX(copy), n);
  EXPECT_EQ(n[2], 0);  // only the points are carried
  EXPECT_EQ(qpfGetFrstSList(copy), nullptr);
  qpfCList* c = qpfGetFrstCList(copy);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(qpfGetCListFCount(c), 2);
  // The dropped face leaves no gap: f2 moves up into slot 1. Its middle index is 3, where f1 would
  // show 9.
  EXPECT_EQ(qpfGetCListFace(c, 1)[1], 3);
}

TEST_F(Show, NoRootBoundNoBoundPatches) {
  // A file without a root bound counts as success, and not even an empty patch is added: the one
  // patch left is the fixture's model_.
  ASSERT_EQ(qptAddShowBBox(file_.get(), nullptr), 0);
  ASSERT_EQ(qptAddShowBSphere(file_.get(), nullptr, 16, 8), 0);
  ASSERT_EQ(qptAddShowBPmesh(file_.get(), nullptr), 0);
  EXPECT_EQ(checkmodel::countPatches(lod_), 1);
}

TEST_F(Show, RemovalByExactName) {
  // A file with no objects added is accepted, and removing from it succeeds.
  checkmodel::FilePtr empty = checkmodel::newFile();
  EXPECT_EQ(qptRemoveShowBBox(empty.get()), 0);
  qpfAddBound(file_.get(), boxBound({0, 0, 0}, {1, 1, 1}));
  ASSERT_EQ(qptAddShowMaterials(file_.get()), 0);
  ASSERT_EQ(qptAddShowBBox(file_.get(), nullptr), 0);
  qpfPatch* similar = checkmodel::addPatch(lod_);
  // The name starts with the one being removed, so matching by prefix would delete this patch as
  // well.
  qpfSetSurfaceName(similar, qpfDupName("show_BBoxes"));
  // The fixture's patch, the box patch and the similar one.
  ASSERT_EQ(checkmodel::countPatches(lod_), 3);
  ASSERT_EQ(qptRemoveShowBBox(file_.get()), 0);
  EXPECT_EQ(checkmodel::countPatches(lod_), 2);
  EXPECT_EQ(findPatch(file_.get(), "show_BBox"), nullptr);
  EXPECT_NE(findPatch(file_.get(), "show_BBoxes"), nullptr);
  // Removal takes the matching show material out with the patches, while the materials of the
  // other kinds stay.
  EXPECT_EQ(qpfFindMaterial(file_.get(), "show_BBox"), nullptr);
  EXPECT_NE(qpfFindMaterial(file_.get(), "show_BPmesh"), nullptr);
  ASSERT_EQ(qptRemoveShowBBox(file_.get()), 0);  // a second time changes nothing
  EXPECT_EQ(checkmodel::countPatches(lod_), 2);
}

}  // namespace
