// Small-triangle stripping: the classification, the 178-degree sliver
// beside a good triangle, a sliver on the boundary, a repeated vertex, and
// the verbose lines.
#include "ptool/ptsmall.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "pfile/pfobject.h"
#include "pfile/pfvertex.h"
#include "ptool/ptmesh.h"
#include "ptool/ptmload.h"
#include "ptool/ptunload.h"
#include "ptool/support/meshfixture.h"
#include "support/logcapture.h"
#include "util/edition.h"

namespace {

using meshfix::Pt;

constexpr uint32_t kTriFaces = 0x10000;

class Small : public ::testing::Test {
 protected:
  void SetUp() override {
    kqt::qSetEdition(kqt::kEditionHqm);
    patch_ = meshfix::makePatch(0);
  }
  void TearDown() override { (void)qpfFreePatch(patch_); }
  void tri(const Pt& a, const Pt& b, const Pt& c) { (void)meshfix::addPolygon(patch_, {a, b, c}); }
  int32_t strip(float tolerance, int32_t verbose = 0) {
    int32_t total = 0;
    EXPECT_EQ(qptRemoveSmallTriangles(patch_, 511, tolerance, kTriFaces, &total, verbose), 0);
    return total;
  }
  size_t triangles() { return meshfix::patchTriangles(patch_).size(); }
  qpfPatch* patch_ = nullptr;
};

// The apex of a sliver with a corner of 178 degrees over the edge (0,0)-(2,0).
const Pt kA{0, 0, 0}, kB{2, 0, 0};
const Pt kApex{1, static_cast<float>(std::tan(1.0 * 3.14159265358979 / 180)), 0};
const Pt kBelow{1, -1, 0};

TEST_F(Small, RightIsoscelesTriangleIsGoodBelow45Degrees) {
  tri(kA, kB, {0, 2, 0});
  qptMesh* mesh = qptCreateMesh(511, 0);
  (void)qptMeshLoadPatch(mesh, patch_);
  for (float tolerance : {0.01f, 5.0f, 30.0f, 44.0f}) {
    EXPECT_EQ(qptClassifyTriangle(mesh->firstTriangle, std::cos(tolerance * 0.017453293f), nullptr), 0) << tolerance;
  }
  int32_t longest = -1;
  EXPECT_EQ(qptClassifyTriangle(mesh->firstTriangle, std::cos(46 * 0.017453293f), &longest), 2);
  EXPECT_EQ(longest, 1);
  (void)qptMeshUnloadPatch(patch_, mesh, kTriFaces);
  qptFreeMesh(mesh);
}

TEST_F(Small, SliverAndItsGoodNeighbourBecomeTwoTrianglesAtTheApex) {
  tri(kA, kB, kApex);
  tri(kB, kA, kBelow);
  EXPECT_EQ(strip(5), 1);
  const std::vector<meshfix::Tri> after = meshfix::patchTriangles(patch_);
  auto key = [](const Pt& p) {
    qpfVertex* v = meshfix::makeVertex(p);
    std::string k = meshfix::vertexKey(v, 0);
    (void)qpfFreeVertex(v);
    return k;
  };
  std::vector<meshfix::Tri> expected{meshfix::orient(key(kA), key(kBelow), key(kApex)),
                                     meshfix::orient(key(kBelow), key(kB), key(kApex))};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(after, expected);
}

TEST_F(Small, SliverOnTheBoundaryLeavesAGap) {
  tri(kA, kB, kApex);
  tri(kA, kApex, {-1, 1, 0});  // across a short edge only
  EXPECT_EQ(strip(5), 1);
  EXPECT_EQ(triangles(), 1u);
}

TEST_F(Small, RepeatedVertexCountsAsSmall) {
  tri(kA, kB, kA);
  tri({5, 0, 0}, {6, 0, 0}, {5, 1, 0});
  EXPECT_EQ(strip(5), 1);
  EXPECT_EQ(triangles(), 1u);
}

TEST_F(Small, NeighbourThatWouldGiveSliversIsKept) {
  // The triangle below is good at 30 degrees, but of its replacement pair
  // one has a corner of about 22 degrees.
  tri(kA, kB, kApex);
  tri(kB, kA, {0.2f, -1.2f, 0});
  EXPECT_EQ(strip(30), 1);
  EXPECT_EQ(triangles(), 1u);
}

// Two good triangles across the sliver's longest edge: the first is
// replaced, the second kept (replacing both would cover the sliver twice).
TEST_F(Small, OnlyOneNeighbourAcrossTheLongestEdgeIsReplaced) {
  tri(kA, kB, kApex);
  tri(kB, kA, kBelow);
  tri(kB, kA, {1, -2, 0});
  EXPECT_EQ(strip(5), 1);
  EXPECT_EQ(triangles(), 3u);
}

TEST_F(Small, VerboseLines) {
  tri(kA, kB, kApex);
  tri(kB, kA, kBelow);
  kqttest::LogCapture log;
  EXPECT_EQ(strip(5, 1), 1);
  EXPECT_EQ(log.text(), "Checking Patch with 2 triangles -     \b\b\b\b1 small triangles found\n");
}

}  // namespace
