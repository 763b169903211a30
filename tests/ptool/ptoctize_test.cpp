// Spatial splitting: grid set-up and keys, clamping, flat axes, refused
// counts, the cutting of set-aside geometry per cell, section numbering and
// the unloads by key and of everything.
#include "ptool/ptoctize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "pfile/pfmodel.h"
#include "ptool/ptmload.h"
#include "ptool/ptunload.h"
#include "support/logcapture.h"
#include "support/meshfixture.h"
#include "util/pgeneral.h"

namespace {

using meshfix::Pt;

// Fixture with one file, object and level of detail, and a first patch to fill. A test adds its
// geometry to patches first, then calls load(), then octize() or a section or unload call, because
// load() takes what the patches hold at that moment. The grid arguments are members since
// qptOctizeMesh both reads and rewrites them.
class Octize : public ::testing::Test {
 protected:
  void SetUp() override {
    qpfFreeAllVertices();
    ASSERT_EQ(qpfSetVertexFlag(0x0b, 0, 0), 0);
    qpgLogState.errorLevel = 1;
    file_ = qpfNewFile("o");
    qpfObject* o = qpfCreateObject();
    qpfAddObject(file_, o);
    lod_ = qpfCreateLOD();
    qpfAddLOD(o, lod_);
    patch_ = patch();
  }
  void TearDown() override {
    // Tests that fail before load() leave mesh_ null. The mesh has to be emptied and freed before
    // the file, because its unload writes into patches that belong to the file.
    if (mesh_ != nullptr) {
      (void)qptMeshUnloadMesh(mesh_, 0x30000);  // gives the kept geometry back to the file
      qptFreeMesh(mesh_);
    }
    qpfFreeFile(file_);
    qpgResetLogState();
  }
  qpfPatch* patch() {
    qpfPatch* p = meshfix::makePatch(0);
    qpfAddPatch(lod_, p);
    return p;
  }
  // A small triangle with its centroid at (x, y, z).
  static void tri(qpfPatch* p, float x, float y = 0.5f, float z = 0.5f) {
    // The offsets cancel out: -0.3, +0.3 and 0 in x, and -0.3, -0.3 and +0.6 in y. The centroid is
    // therefore exactly the point asked for, and a test picks a triangle's cell by x alone.
    meshfix::addPolygon(p, {{x - 0.3f, y - 0.3f, z}, {x + 0.3f, y - 0.3f, z}, {x, y + 0.6f, z}});
  }
  // Loads the patches in list order into one mesh. Call it once per test, since a second call
  // would overwrite mesh_ and TearDown frees just the last one.
  qptMesh* load() {
    mesh_ = qptCreateMesh(17, 0);
    for (qpfPatch* p = qpfGetFrstPatch(lod_); p != nullptr; p = p->next) qptMeshLoadPatch(mesh_, p);
    return mesh_;
  }
  // On entry extent_ is the size of the whole box; on success it holds the size of one cell,
  // origin_ the shifted corner and counts_ the counts really used. A second call in the same test
  // would thus take one cell for the whole box.
  int octize(int32_t nx, int32_t ny, int32_t nz) {
    counts_[0] = nx, counts_[1] = ny, counts_[2] = nz;
    return qptOctizeMesh(mesh_, counts_, origin_, extent_);
  }
  // Keys in the mesh's list order, which the tests expect to be the order the triangles were added
  // in. The same field carries cell keys after octize() and section numbers after
  // qptMeshNumberSections.
  std::vector<int32_t> keys() const {
    std::vector<int32_t> out;
    for (const qptTriangle* t = mesh_->firstTriangle; t != nullptr; t = t->next) out.push_back(t->key);
    return out;
  }
  // Set-aside geometry (points, lines, spheres) in list order; after octize() the scratch field of
  // each piece holds its cell key.
  std::vector<qpfGeometry*> kept() const {
    std::vector<qpfGeometry*> out;
    for (qpfGeometry* g = mesh_->firstKept; g != nullptr; g = g->next) out.push_back(g);
    return out;
  }
  qpfFile* file_ = nullptr;
  qpfLOD* lod_ = nullptr;
  qpfPatch* patch_ = nullptr;
  qptMesh* mesh_ = nullptr;
  int32_t counts_[3] = {1, 1, 1};
  float origin_[3] = {0, 0, 0};
  float extent_[3] = {10, 10, 10};
};

TEST_F(Octize, GridOfTwoCellsInX) {
  tri(patch_, 4.0f);
  tri(patch_, 6.0f);
  load();
  ASSERT_EQ(octize(2, 1, 1), 0);
  // The box is widened by 0.0005 at both ends before it is divided: (10 + 0.001) / 2 = 5.0005,
  // with the origin moved down to -0.0005.
  EXPECT_FLOAT_EQ(extent_[0], 5.0005f);
  EXPECT_FLOAT_EQ(origin_[0], -0.0005f);
  EXPECT_EQ(counts_[0], 2);
  // The x index sits in bits 16 and up. Centroid 4 gives 4.0005 / 5.0005, about 0.8, so cell 0;
  // centroid 6 gives about 1.2, so cell 1 and key 0x10000.
  EXPECT_EQ(keys(), (std::vector<int32_t>{0, 0x10000}));
}

// Converting a float outside the integer's range, or a NaN, is undefined in C++, so the index must
// be limited while still a float. With counts 4, 3, 2 the highest indexes are 3, 2 and 1: (-7,
// 1.5, 9) becomes 0, 1, 1, and a NaN lands in cell 0.
TEST(OctizeKey, ClampsBeforeConverting) {
  const float origin[3] = {0, 0, 0};
  const float size[3] = {1, 1, 1};
  const int32_t counts[3] = {4, 3, 2};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float p[3];
    int32_t key;
  } cases[] = {
      {{0.5f, 0.5f, 0.5f}, 0},
      {{3.5f, 2.5f, 1.5f}, 0x030201},
      {{-7.0f, 1.5f, 9.0f}, 0x000101},
      {{1e30f, -1e30f, 1e30f}, 0x030001},
      {{nan, nan, nan}, 0},
      {{inf, -inf, inf}, 0x030001},
      {{-0.5f, 4.0f, 2.0f}, 0x000201},
  };
  for (const Case& c : cases) EXPECT_EQ(qptOctizeKey(c.p, origin, size, counts), c.key) << c.p[0];
}

TEST_F(Octize, FlatAxisGetsOneCell) {
  tri(patch_, 2.0f);
  load();
  // With no depth in z there is nothing to divide: the 7 cells asked for become one, its size is
  // set to 1 so that keys can still be divided by it, and the origin is not shifted.
  extent_[2] = 0.0f;
  ASSERT_EQ(octize(3, 3, 7), 0);
  EXPECT_EQ(counts_[2], 1);
  EXPECT_EQ(extent_[2], 1.0f);
  EXPECT_EQ(origin_[2], 0.0f);
}

// A key gives each axis eight bits, so 255 is the largest count accepted and 256 the first
// refused.
TEST_F(Octize, CountsAbove255AreRefused) {
  tri(patch_, 2.0f);
  load();
  for (int axis = 0; axis < 3; ++axis) {
    kqttest::LogCapture capture;
    int32_t c[3] = {2, 2, 2};
    c[axis] = 256;
    // Fresh arrays for each axis, because a call may rewrite them.
    float o[3] = {0, 0, 0}, e[3] = {10, 10, 10};
    EXPECT_EQ(qptOctizeMesh(mesh_, c, o, e), -1);
    EXPECT_EQ(qpgLogState.lastError, 0x8004);
    EXPECT_NE(capture.text().find("Dimension " + std::to_string(axis) +
                                  " passed in to qptOctizeMesh is to large (256)\n"),
              std::string::npos)
        << capture.text();
  }
  int32_t c[3] = {255, 255, 255};
  float o[3] = {0, 0, 0}, e[3] = {10, 10, 10};
  EXPECT_EQ(qptOctizeMesh(mesh_, c, o, e), 0);
}

TEST_F(Octize, SectionsJoinThroughOneVertex) {
  // Two triangles sharing only the vertex (1, 1, 0); a third piece apart.
  meshfix::addPolygon(patch_, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
  meshfix::addPolygon(patch_, {{9, 9, 0}, {8, 9, 0}, {8, 8, 0}});
  meshfix::addPolygon(patch_, {{1, 1, 0}, {2, 1, 0}, {2, 2, 0}});
  load();
  ASSERT_EQ(qptMeshNumberSections(mesh_), 0);
  // Numbers start at 1 and follow the first triangle of each section in the list. The third
  // triangle meets the first at (1, 1, 0), which is enough to take number 1 even though no edge is
  // shared.
  EXPECT_EQ(keys(), (std::vector<int32_t>{1, 2, 1}));
  EXPECT_EQ(mesh_->sectionCount, 2);
}

TEST_F(Octize, PointListOverThreeCellsBecomesThree) {
  tri(patch_, 1.0f);
  qpfGeometry* points = qpfCreatePoint();
  qpfGeometryVertexList(points)->pointSize = 3.0f;
  // Cells are about 3.33 wide, so these points fall in cells 0, 2, 1, 0 and 2. Cell 2 is met
  // before cell 1, which fixes the order of the cut lists below.
  for (float x : {1.0f, 9.0f, 5.0f, 1.5f, 9.5f}) qpfAddVERTEX(points, meshfix::makeVertex({x, 0.5f, 0.5f}));
  qpfAddGeometry(patch_, points);
  qpfGeometry* spheres = meshfix::addSphereList(patch_);
  qpfSetSphereDice(spheres, 5, 6);
  for (float x : {9.0f, 1.0f}) {
    qpfSphereNode* n = qpfCreateSphereNode();
    const float c[3] = {x, 0.5f, 0.5f};
    qpfSetSphereNodeData(n, 1.0f, c);
    qpfAddSphere(spheres, n);
  }
  load();
  ASSERT_EQ(octize(3, 1, 1), 0);
  const std::vector<qpfGeometry*> k = kept();
  ASSERT_EQ(k.size(), 5u);
  // In the list: the cut point lists follow their source in the order made.
  EXPECT_EQ(k[0], points);
  // The source list stays with the cell of its first point and keeps 1 and 1.5. The sphere list
  // follows the same rule: its first centre is at 9, so the source keeps cell 2 and the new list
  // gets cell 0.
  EXPECT_EQ(k[0]->scratch, 0);
  EXPECT_EQ(qpfGetVertexCount(k[0]), 2);
  EXPECT_EQ(k[1]->kind, kqpfPointList);
  EXPECT_EQ(k[1]->scratch, 0x20000);
  EXPECT_EQ(qpfGetVertexCount(k[1]), 2);
  // Point size, like the sphere dice further down, has to be carried over to the new list, or the
  // cut pieces would draw differently from their source.
  EXPECT_EQ(qpfGeometryVertexList(k[1])->pointSize, 3.0f);
  EXPECT_EQ(k[1]->patch, patch_);
  EXPECT_EQ(k[2]->scratch, 0x10000);
  EXPECT_EQ(qpfGetVertexCount(k[2]), 1);
  EXPECT_EQ(k[3], spheres);
  EXPECT_EQ(k[3]->scratch, 0x20000);
  EXPECT_EQ(k[4]->scratch, 0);
  EXPECT_EQ(qpfGeometrySphereList(k[4])->diceU, 5);
  EXPECT_EQ(qpfGetSphereNodeCount(k[4]), 1);
}

TEST_F(Octize, LinesAreCutAtTheVertexWhereACellEnds) {
  tri(patch_, 1.0f);
  qpfGeometry* line = qpfCreateLine();
  qpfGeometryVertexList(line)->thickness = 4;
  for (float x : {1.0f, 3.0f, 6.0f, 9.0f}) qpfAddVERTEX(line, meshfix::makeVertex({x, 0.5f, 0.5f}));
  qpfAddGeometry(patch_, line);
  qpfGeometry* single = qpfCreateLine();
  qpfAddVERTEX(single, meshfix::makeVertex({9.0f, 0.5f, 0.5f}));
  qpfAddGeometry(patch_, single);
  load();
  ASSERT_EQ(octize(2, 1, 1), 0);
  const std::vector<qpfGeometry*> k = kept();
  ASSERT_EQ(k.size(), 3u);
  EXPECT_EQ(k[0]->scratch, 0);
  // The segment from 3 to 6 crosses the boundary and stays with the cell it starts in. Vertex 6
  // therefore ends the first line and is repeated as the start of the second: four vertices become
  // 3 + 2 and no segment is lost.
  EXPECT_EQ(qpfGetVertexCount(k[0]), 3);
  EXPECT_EQ(qpfVertexNext(qpfVertexNext(qpfGetFrstVERTEX(k[0])))->point[0], 6.0f);
  EXPECT_EQ(k[1]->scratch, 0x10000);
  EXPECT_EQ(qpfGetVertexCount(k[1]), 2);
  EXPECT_EQ(qpfGetFrstVERTEX(k[1])->point[0], 6.0f);
  EXPECT_EQ(qpfGeometryVertexList(k[1])->thickness, 4);
  // A line of one vertex has no segment to cut, so it keeps its place and takes the key of that
  // vertex.
  EXPECT_EQ(k[2], single);
  EXPECT_EQ(k[2]->scratch, 0x10000);
}

TEST_F(Octize, UnloadKeyTakesOneCellAndItsSetAsideGeometry) {
  tri(patch_, 1.0f);
  tri(patch_, 8.0f);
  tri(patch_, 2.0f);
  qpfPatch* second = patch();
  tri(second, 9.0f);
  qpfGeometry* spheres = meshfix::addSphereList(second);
  qpfSphereNode* n = qpfCreateSphereNode();
  const float c[3] = {9.0f, 0.5f, 0.5f};
  qpfSetSphereNodeData(n, 1.0f, c);
  qpfAddSphere(spheres, n);
  load();
  ASSERT_EQ(octize(2, 1, 1), 0);
  int32_t triangles = -1;
  const int32_t cell[3] = {1, 0, 0};
  ASSERT_EQ(qptOctizeUnloadCell(mesh_, cell, 0x30000, &triangles), 0);
  // The triangles at 8 and 9 share the cell but return to their own source patches. The sphere
  // list goes back to its patch as well without being counted here.
  EXPECT_EQ(triangles, 2);
  EXPECT_EQ(meshfix::kinds(patch_), "F");
  EXPECT_EQ(meshfix::kinds(second), "FH");
  EXPECT_EQ(mesh_->triangleCount, 2);
  // A key with nothing left is no error: the call succeeds and reports zero.
  ASSERT_EQ(qptOctizeUnloadKey(mesh_, 0x10000, 0x30000, &triangles), 0);
  EXPECT_EQ(triangles, 0);
  ASSERT_EQ(qptOctizeUnloadKey(mesh_, 0, 0x30000, &triangles), 0);
  EXPECT_EQ(triangles, 2);
  EXPECT_EQ(meshfix::patchTriangles(patch_).size(), 3u);
}

TEST_F(Octize, UnloadKeyInStripsTakesEveryTriangleOfTheKey) {
  // Two strips of a cell apart from each other, one triangle of another cell
  // between them in the list.
  meshfix::addTristrip(patch_, {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}});
  tri(patch_, 9.0f);
  meshfix::addTristrip(patch_, {{3, 0, 0}, {3, 1, 0}, {4, 0, 0}, {4, 1, 0}});
  load();
  ASSERT_EQ(octize(2, 1, 1), 0);
  int32_t triangles = 0;
  // Both strips lie in cell 0 with the triangle at 9 between them in the list, so the unload must
  // go on past a foreign key. Two strips of four vertices give 2 + 2 triangles.
  ASSERT_EQ(qptOctizeUnloadKey(mesh_, 0, 0, &triangles), 0);
  EXPECT_EQ(triangles, 4);
  EXPECT_EQ(meshfix::kinds(patch_), "DD");
  ASSERT_EQ(qptOctizeUnloadKey(mesh_, 0x10000, 0, &triangles), 0);
  EXPECT_EQ(triangles, 1);
  EXPECT_EQ(mesh_->triangleCount, 0);
}

TEST_F(Octize, UnloadAllGivesOnePatchPerSourcePatchAndKey) {
  patch_->vertexFlags = 0;
  tri(patch_, 1.0f);
  tri(patch_, 8.0f);
  tri(patch_, 2.0f);
  qpfPatch* second = patch();
  tri(second, 9.0f);
  qpfGeometry* points = qpfCreatePoint();
  qpfAddVERTEX(points, meshfix::makeVertex({1.0f, 0.5f, 0.5f}));
  qpfAddGeometry(second, points);
  load();
  ASSERT_EQ(octize(2, 1, 1), 0);
  ASSERT_EQ(qptOctizeUnloadAll(mesh_, 0x30000), 0);
  // patch_: key 0 first, then moved aside for key 1; second: key 1, then
  // its point list of cell 0 in a patch of its own.
  std::vector<size_t> triangles;
  std::vector<std::string> kinds;
  for (qpfPatch* p = qpfGetFrstPatch(lod_); p != nullptr; p = p->next) {
    triangles.push_back(meshfix::patchTriangles(p).size());
    kinds.push_back(meshfix::kinds(p));
  }
  // The pair is the triangles at 1 and 2. Those at 8 and 9 share a key but come from different
  // patches, so they stay apart, and the patch holding just the point list counts zero triangles.
  EXPECT_EQ(triangles, (std::vector<size_t>{1, 0, 2, 1}));
  EXPECT_EQ(kinds, (std::vector<std::string>{"F", "P", "F", "F"}));
  EXPECT_EQ(mesh_->firstKept, nullptr);
  EXPECT_EQ(mesh_->triangleCount, 0);
}

}  // namespace
