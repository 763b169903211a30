// Bound tree and volumes: roots and children, freeing subtrees, boxes and
// spheres of the worked examples, and the empty content.
#include "pfile/pfbound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "pfile/support/modelfixture.h"
#include "util/pgeneral.h"

namespace {

using kqtmodel::Log;
using kqtmodel::ModelTest;
using kqtmodel::vertexAt;

class Bounds : public ModelTest {};

// Gives a box of x0 to x1 in x and 0 to 1 in y and z, so the x range alone tells a test which
// geometry went into a box.
qpfGeometry* lineFromTo(float x0, float x1) {
  qpfGeometry* g = qpfCreateLine();
  qpfAddVERTEX(g, vertexAt(x0, 0, 0));
  qpfAddVERTEX(g, vertexAt(x1, 1, 1));
  return g;
}

TEST_F(Bounds, FileBoxSpansEveryLevel) {
  qpfFilePtr file(qpfNewFile("f"));
  qpfPatch* patch = kqtmodel::onePatchFile(file.get());
  qpfAddGeometry(patch, lineFromTo(0, 1));
  qpfLOD* second = qpfCreateLOD();
  // The second level hangs on the same object as the first. Its line covers x 5 to 6 and the first
  // one's 0 to 1, so only a walk over both levels gives 0 to 6.
  qpfAddLOD(qpfGetFrstObject(file.get()), second);
  qpfPatch* other = qpfCreatePatch();
  qpfAddPatch(second, other);
  qpfAddGeometry(other, lineFromTo(5, 6));
  qpfBound* b = qpfCreateBound();
  ASSERT_EQ(qpfGetFileBBox(b, file.get()), 0);
  EXPECT_EQ(b->minimum[0], 0.0f);
  EXPECT_EQ(b->maximum[0], 6.0f);
  EXPECT_EQ(b->boxValid, 1);
  // The bound still holds the file box here. A minimum of 5 rather than 0 shows that the call
  // starts from a fresh box and does not widen the old one.
  ASSERT_EQ(qpfGetLODBBox(b, second), 0);
  EXPECT_EQ(b->minimum[0], 5.0f);
  qpfFreeBound(b);
}

// A point widens each axis it lies outside; a coordinate that is not a
// number leaves its axis as it was, and a box value that is not a number
// stays; of two zeros the box keeps the one it has.
TEST_F(Bounds, PointWidensTheBoxAxisByAxis) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    // The box on one axis, the point's coordinate, and the box expected after. In the row that
    // starts from the empty box, the point 7 has to become both ends at once, so the low and high
    // tests must not exclude each other.
    float low, high, point, wantLow, wantHigh;
  } cases[] = {
      {0, 1, 0.5f, 0, 1},     {0, 1, -2, -2, 1},      {0, 1, 3, 0, 3},          {0, 1, nan, 0, 1},
      {nan, 1, -5, nan, 1},   {0, nan, 5, 0, nan},    {0.0f, 0.0f, -0.0f, 0.0f, 0.0f},
      {-0.0f, -0.0f, 0.0f, -0.0f, -0.0f},             {kqpfEmptyBoxMinimum, kqpfEmptyBoxMaximum, 7, 7, 7},
      {0, 1, -inf, -inf, 1},  {0, 1, inf, 0, inf},
  };
  for (const Case& c : cases) {
    for (int axis = 0; axis < 3; ++axis) {
      // The two axes not under test start inverted, 10 down to -10, so the point's 0 must move
      // both their ends. They must come out as 0 and 0 even when the tested axis holds a NaN.
      float minimum[3] = {10, 10, 10};
      float maximum[3] = {-10, -10, -10};
      float point[3] = {0, 0, 0};
      minimum[axis] = c.low;
      maximum[axis] = c.high;
      point[axis] = c.point;
      qpfCalcPointBBox(minimum, maximum, point);
      // Compares bits because == takes 0.0 and -0.0 as equal, which would hide a swapped zero. A
      // NaN may have many bit patterns, so two NaNs pass whatever their bits.
      const auto same = [](float got, float want) {
        return std::memcmp(&got, &want, sizeof got) == 0 || (std::isnan(got) && std::isnan(want));
      };
      EXPECT_TRUE(same(minimum[axis], c.wantLow)) << c.low << " " << c.point << " axis " << axis;
      EXPECT_TRUE(same(maximum[axis], c.wantHigh)) << c.high << " " << c.point << " axis " << axis;
      for (int other = 0; other < 3; ++other) {
        if (other == axis) continue;
        EXPECT_EQ(minimum[other], 0.0f);
        EXPECT_EQ(maximum[other], 0.0f);
      }
    }
  }
}

// The box of a run of points is the per-point box of each in turn, bit for
// bit: NaNs in the points or the box, both zeros, infinities, and values
// laid out as a reader has them (points alone, or with attributes after).
TEST_F(Bounds, PointsInARunWidenTheBoxAsOneByOne) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float specials[] = {0.0f, -0.0f, 1.5f, -2.25f, nan, inf, -inf, kqpfEmptyBoxMinimum, kqpfEmptyBoxMaximum, 3e-39f};
  const size_t kinds = sizeof specials / sizeof specials[0];
  // A fixed seed gives the same values on each run, so a failure can be repeated. The unsigned
  // arithmetic wraps at 32 bits, which is well defined.
  uint32_t seed = 12345;
  const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  // With stride 3 the points are packed; 6, 7 and 12 leave 3, 4 and 9 floats after each point that
  // must not reach the box.
  for (const int64_t stride : {3, 6, 7, 12}) {
    // A count of 0 is included: the run must then leave the box exactly as it was.
    for (int64_t count = 0; count <= 9; ++count) {
      for (int round = 0; round < 20; ++round) {
        std::vector<float> values(static_cast<size_t>(stride * count));
        // The top four bits give 0 to 15, so about 6 draws in 16 take a special value. The others
        // are whole numbers from -1000 to 1000.
        for (float& v : values) v = (next() >> 28) < 6 ? specials[next() % kinds] : static_cast<float>(next() % 2001) - 1000.0f;
        float lowRun[3];
        float highRun[3];
        for (int axis = 0; axis < 3; ++axis) {
          // Rounds 0, 5, 10 and 15 start from special values, so the box may hold NaNs or be
          // inverted; the others start from the empty box.
          lowRun[axis] = round % 5 == 0 ? specials[next() % kinds] : kqpfEmptyBoxMinimum;
          highRun[axis] = round % 5 == 0 ? specials[next() % kinds] : kqpfEmptyBoxMaximum;
        }
        // Copied before either calculation runs, so both start from the same bits.
        float lowEach[3] = {lowRun[0], lowRun[1], lowRun[2]};
        float highEach[3] = {highRun[0], highRun[1], highRun[2]};
        for (int64_t i = 0; i < count; ++i) qpfCalcPointBBox(lowEach, highEach, values.data() + i * stride);
        qpfCalcPointsBBox(lowRun, highRun, values.data(), count, stride);
        // Stricter than the test above: here even the bits of a NaN must agree between the two
        // ways.
        ASSERT_EQ(std::memcmp(lowRun, lowEach, sizeof lowRun), 0) << stride << " " << count << " " << round;
        ASSERT_EQ(std::memcmp(highRun, highEach, sizeof highRun), 0) << stride << " " << count << " " << round;
      }
    }
  }
}

TEST_F(Bounds, SphereListBoxAndSphere) {
  qpfGeometry* g = qpfCreateSphere();
  // Two spheres of radius 1 at x 3 and -3. The box adds the radius to each centre, so x reaches 3
  // + 1 = 4 while y and z stay within 1.
  const float a[3] = {3, 0, 0};
  const float c[3] = {-3, 0, 0};
  for (const float* centre : {a, c}) {
    qpfSphereNode* n = qpfCreateSphereNode();
    qpfSetSphereNodeData(n, 1.0f, centre);
    qpfAddSphere(g, n);
  }
  qpfBound* b = qpfCreateBound();
  ASSERT_EQ(qpfGetGeometryBBox(b, g), 0);
  EXPECT_EQ(b->minimum[0], -4.0f);
  EXPECT_EQ(b->minimum[1], -1.0f);
  EXPECT_EQ(b->maximum[0], 4.0f);
  EXPECT_EQ(b->maximum[2], 1.0f);
  ASSERT_EQ(qpfGetGeometryBSphere(b, g), 0);
  float radius = 0;
  // Filled with 9 so that the zeros checked below must have been written by the call.
  float centre[3] = {9, 9, 9};
  EXPECT_EQ(qpfGetBoundSphere(b, &radius, centre), 1);
  EXPECT_EQ(centre[0], 0.0f);
  EXPECT_EQ(centre[1], 0.0f);
  // The distance to a sphere's centre plus its own radius, 3 + 1 = 4. The distance to a box corner
  // would be larger, the root of 18.
  EXPECT_EQ(radius, 4.0f);
  qpfFreeBound(b);
  qpfFreeGeometry(g);
}

TEST_F(Bounds, SphereIsCentredOnTheBoxNotTheSmallest) {
  qpfGeometry* g = qpfCreatePoint();
  // The box runs from 0 to 10, so the centre is 5, not the mean 11/3, and the ends lie 5 away. The
  // point at 1 changes neither value.
  for (float x : {0.0f, 1.0f, 10.0f}) qpfAddVERTEX(g, vertexAt(x, 0, 0));
  qpfBound* b = qpfCreateBound();
  ASSERT_EQ(qpfGetGeometryBSphere(b, g), 0);
  EXPECT_EQ(b->centre[0], 5.0f);
  EXPECT_EQ(b->radius, 5.0f);
  qpfFreeBound(b);
  qpfFreeGeometry(g);
}

TEST_F(Bounds, EmptyContentAndUnknownKinds) {
  Log log;
  qpfGeometry* empty = qpfCreatePolygon();
  qpfBound* b = qpfCreateBound();
  ASSERT_EQ(qpfGetGeometryBBox(b, empty), 0);
  // The flag is set even for empty content. Code that must know whether there was a point has to
  // look for a maximum below the minimum, as the next line does.
  EXPECT_EQ(b->boxValid, 1);
  EXPECT_LT(b->maximum[0], b->minimum[0]);
  ASSERT_EQ(qpfGetGeometryBSphere(b, empty), 0);
  EXPECT_EQ(b->radius, 0.0f);  // no point: the empty sphere
  // Made without a kind, so its type is 0. Both calculations must refuse it with -1 and one
  // message each.
  qpfGeometry* bare = qpfCreateGeometry();
  EXPECT_EQ(qpfCalcGeometryBBox(b, bare), -1);
  EXPECT_EQ(qpgLogState.lastError, kErrWriter);
  EXPECT_EQ(qpfCalcBSphere(b, bare), -1);
  EXPECT_EQ(log.text(),
            "prog Error: Unknown geometry type (0) given to qpfCalcGeometryBBox\n"
            "prog Error: Unknown geometry type (0) given to qpfCalcBSphere\n");
  qpfFreeBound(b);
  qpfFreeGeometry(empty);
  qpfFreeGeometry(bare);
}

TEST_F(Bounds, InvalidVolumesLeaveOutputsAlone) {
  qpfBound* b = qpfCreateBound();
  // A new bound is automatic until told otherwise.
  EXPECT_EQ(qpfGetBoundAuto(b), 1);
  // The 7s are markers: while the box is not valid, the getter returns 0 and must leave them in
  // place.
  float mn[3] = {7, 7, 7};
  float mx[3] = {7, 7, 7};
  float o[3] = {7, 7, 7};
  EXPECT_EQ(qpfGetBoundBox(b, mn, mx, o), 0);
  EXPECT_EQ(mn[0], 7.0f);
  const float lo[3] = {0, 0, 0};
  const float hi[3] = {1, 2, 3};
  qpfSetBoundBox(b, 1, lo, hi, lo);
  EXPECT_EQ(qpfGetBoundBox(b, mn, mx, o), 1);
  EXPECT_EQ(mx[2], 3.0f);
  // With the flag at 0 the null arrays are accepted.
  qpfSetBoundBox(b, 0, nullptr, nullptr, nullptr);
  EXPECT_EQ(b->boxValid, 0);
  EXPECT_EQ(b->maximum[2], 3.0f);  // values are kept, only the flag changes
  qpfFreeBound(b);
}

TEST_F(Bounds, TreeOperations) {
  qpfFilePtr file(qpfNewFile("f"));
  qpfBound* root = qpfCreateBound();
  qpfAddBound(file.get(), root);
  EXPECT_EQ(qpfGetFileBound(file.get()), root);
  EXPECT_EQ(qpfGetBoundFile(root), file.get());
  qpfBound* kids[3];
  for (auto*& k : kids) {
    k = qpfCreateBound();
    ASSERT_EQ(qpfAddBoundChild(root, k), 0);
  }
  // Children stay in the order they were added. The first child and the root have nothing before
  // them.
  EXPECT_EQ(qpfGetPrevBound(kids[2]), kids[1]);
  EXPECT_EQ(qpfGetPrevBound(kids[0]), nullptr);
  EXPECT_EQ(qpfGetPrevBound(root), nullptr);
  qpfBound* grandchild = qpfCreateBound();
  qpfAddBoundChild(kids[1], grandchild);
  qpfSetBoundObjectName(grandchild, kqtmodel::heapText("obj"));
  qpfSetBoundPmesh(grandchild, kqtmodel::withVertices(qpfCreatePmesh(), 3));
  {
    Log log;
    EXPECT_EQ(qpfAddBoundChild(grandchild, root), -1);  // would make a cycle
    // The refused call must leave the tree as it was, with the root still at the top.
    EXPECT_EQ(qpfGetBoundParent(root), nullptr);
  }
  qpfFreeBound(kids[1]);  // with its subtree and pmesh
  // Freeing the middle child must also join its neighbours, or kids[0] would point at freed
  // memory.
  EXPECT_EQ(qpfGetNextBound(kids[0]), kids[2]);

  // A new root takes the old one off the file without freeing it.
  qpfBound* second = qpfCreateBound();
  qpfAddBound(file.get(), second);
  EXPECT_EQ(qpfGetBoundFile(root), nullptr);
  EXPECT_EQ(qpfGetFileBound(file.get()), second);
  // The file no longer holds the old root, so it is freed here, along with its two remaining
  // children. The second root stays with the file.
  qpfFreeBound(root);
}

TEST_F(Bounds, DeepTreesAreFreedWithoutRecursion) {
  qpfBound* root = qpfCreateBound();
  qpfBound* at = root;
  // Builds a single chain 200000 levels deep. A free that called itself once for each level could
  // run out of stack here.
  for (int i = 0; i < 200000; ++i) {
    qpfBound* child = qpfCreateBound();
    qpfAddBoundChild(at, child);
    at = child;
  }
  EXPECT_EQ(qpfFreeBound(root), 0);
}

}  // namespace
