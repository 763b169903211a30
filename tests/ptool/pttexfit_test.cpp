// Fitting texture ranges into 0..W: whole shifts, fractional shifts and
// squeezes, and the guards that make every fit end.
#include "ptool/pttexfit.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "pfile/pfmodel.h"
#include "ptool/ptmesh.h"
#include "ptool/ptunload.h"
#include "ptool/support/checkmodel.h"

namespace {

struct FitCase {
  int32_t wraps;
  float lo, hi;
  bool needed;
  float offset, scale;
  int32_t distortions;
};

TEST(TextureFitRange, CasesOfThePlanarMapping) {
  const FitCase cases[] = {
      {1, 0.2f, 0.8f, false, 0, 1, 0},      // inside: nothing
      {1, 0, 1, false, 0, 1, 0},            // the ends are inside
      {1, 1.2f, 1.8f, true, -1, 1, 0},      // one repeat down
      {1, -0.5f, 0.3f, true, 0.7f, 1, 1},   // up one, then shifted by hi - W
      {1, -0.2f, 0.3f, true, 0.2f, 1, 1},   // up one, then shifted by lo (0.3 >= 1 - 0.8)
      {1, -0.9f, 0.3f, true, 1, 0.5f, 1},   // up one, wider than W: squeezed by W / ceil(1.3)
      {1, 0, 3, true, 0, 1.0f / 3, 1},      // squeezed
      {2, -3.5f, -2.5f, true, 4, 1, 0},     // two repeats of 2 up
      {2, 5.5f, 6.5f, true, -5, 1, 0},     // two repeats of 2 down, then one step of 1
      {3, 2.5f, 3.5f, true, -1, 1, 0},      // steps of 1 once the range is within one repeat
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.wraps << ": " << c.lo << " .. " << c.hi);
    float o = 99, s = 99;
    int32_t distortions = 0;
    EXPECT_EQ(qptTextureFitRange(c.wraps, c.lo, c.hi, &o, &s, &distortions), c.needed ? 1 : 0);
    EXPECT_NEAR(o, c.offset, 1e-6);
    EXPECT_NEAR(s, c.scale, 1e-6);
    EXPECT_EQ(distortions, c.distortions);
  }
}

TEST(TextureFitRange, AppliedRangeLandsInside) {
  float o = 0, s = 1;
  ASSERT_EQ(qptTextureFitRange(1, -0.5f, 0.3f, &o, &s, nullptr), 1);
  EXPECT_NEAR(qptTextureApplyFit(-0.5f, o, s), 0.2f, 1e-6);
  EXPECT_NEAR(qptTextureApplyFit(0.3f, o, s), 1.0f, 1e-6);
  EXPECT_EQ(qptTextureApplyFit(-2.0f, 0.5f, 1), 0.0f);  // negative results become 0
}

TEST(TextureFitRange, GuardedInputsEnd) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Guard {
    int32_t wraps;
    float lo, hi;
  };
  const Guard guards[] = {
      {0, -0.5f, 0.5f},     {-4, 2.5f, 3.5f},  {1, -1e30f, -1e30f}, {1, 1e30f, 1e30f},
      {1, -FLT_MAX, FLT_MAX}, {2000000000, 1.9e9f, 2.1e9f}, {1, -inf, 0}, {1, 0, nan},
      {7, 1e20f, 1e20f + 1e14f}};
  for (const Guard& g : guards) {
    float o = 0, s = 1;
    int32_t d = 0;
    EXPECT_EQ(qptTextureFitRange(g.wraps, g.lo, g.hi, &o, &s, &d), 1) << g.lo << " " << g.hi;
  }
  // Wraps of 0 or less fit into 0..1.
  float o = 0, s = 1;
  ASSERT_EQ(qptTextureFitRange(0, 1.25f, 1.75f, &o, &s, nullptr), 1);
  EXPECT_FLOAT_EQ(o, -1.0f);
  // A far range shifted by a computed number of repeats still lands inside.
  ASSERT_EQ(qptTextureFitRange(1, -1e7f - 0.5f, -1e7f - 0.25f, &o, &s, nullptr), 1);
  float lo = qptTextureApplyFit(-1e7f - 0.5f, o, s);
  EXPECT_GE(lo, 0.0f);
  EXPECT_LE(lo, 1.0f);
}

}  // namespace

namespace {

class AddTriangle : public checkmodel::ModelTest {};

TEST_F(AddTriangle, FittedFacesGetVerticesOfTheirOwn) {
  qpfPatch* patch = checkmodel::addPatch(checkmodel::addLOD(checkmodel::addObject(file_.get())), kqpfVertexTexture);
  auto corner = [](float x, float y, float u) {
    checkmodel::V v{{x, y, 0}};
    v.t[0] = u;
    return checkmodel::makeVertex(v);
  };
  qpfVertex* p0 = corner(0, 0, 0);
  qpfVertex* p1 = corner(1, 0, 1);
  qpfVertex* p2 = corner(0, 1, 1);
  qpfVertex* p3 = corner(1, 1, 1.5f);
  qpfVertex* p4 = corner(-1, 0, 0.5f);
  qptMesh* mesh = qptCreateMesh(511, 0);
  int32_t distortions = 0;
  qptTextureAddTriangle(mesh, patch, p0, p1, p2, 1, &distortions);  // inside: three vertices
  EXPECT_EQ(mesh->vertexCount, 3);
  qptTextureAddTriangle(mesh, patch, p1, p3, p2, 1, &distortions);  // 1 .. 1.5: moved down, its own
  EXPECT_EQ(mesh->vertexCount, 6);
  EXPECT_EQ(distortions, 1);
  qptTextureAddTriangle(mesh, patch, p0, p2, p4, 1, &distortions);  // inside again: shares p0 and p2
  EXPECT_EQ(mesh->vertexCount, 7);
  EXPECT_EQ(mesh->triangleCount, 3);
  ASSERT_EQ(qptMeshUnloadPatch(patch, mesh, 0), 0);
  qptFreeMesh(mesh);
  for (qpfVertex* v : {p0, p1, p2, p3, p4}) qpfFreeVertex(v);
  EXPECT_GE(checkmodel::countGeometries(patch), 2);
}

}  // namespace
