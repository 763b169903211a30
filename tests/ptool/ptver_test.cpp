// Library version and triangle normals.
#include "ptool/ptver.h"

#include <gtest/gtest.h>

#include "pfile/pfvertex.h"
#include "util/edition.h"

namespace {

// Checks the version numbers for two editions, then triangle normals from raw points and from
// vertices. The edition outlasts the call that sets it, so it is switched before each version
// read. The normal cases pin down winding, unit length and the result for degenerate triangles.
TEST(PtVer, VersionFollowsToolLine) {
  std::uint8_t major = 0;
  std::uint8_t minor = 0;
  kqt::qSetEdition(kqt::kEditionHqm);
  qptGetVersion(&major, &minor);
  EXPECT_EQ(major, 2);
  EXPECT_EQ(minor, 4);
  kqt::qSetEdition(kqt::kEditionKwl);
  qptGetVersion(&major, &minor);
  EXPECT_EQ(major, 2);
  EXPECT_EQ(minor, 3);
  // Leaves the Hqm edition selected, as the setting would otherwise carry over into later tests of
  // this process.
  kqt::qSetEdition(kqt::kEditionHqm);
}

struct NormalCase {
  const char* name;
  float p1[3], p2[3], p3[3];
  int result;
  float normal[3];
};

TEST(PtVer, TriangleNormalCases) {
  const NormalCase cases[] = {
      {"counter-clockwise", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1, {0, 0, 1}},
      {"clockwise", {0, 0, 0}, {0, 1, 0}, {1, 0, 0}, 1, {0, 0, -1}},
      {"scaled x normal", {0, 0, 0}, {0, 3, 0}, {0, 0, 3}, 1, {1, 0, 0}},
      {"collinear", {0, 0, 0}, {1, 1, 1}, {2, 2, 2}, 0, {0, 0, 0}},
      // Legs of 1e-7 give s = 1e-28, below the degenerate limit; the
      // unnormalised cross vector is left behind.
      {"tiny legs", {0, 0, 0}, {1e-7f, 0, 0}, {0, 1e-7f, 0}, 0, {0, 0, 1e-14f}},
  };
  for (const NormalCase& c : cases) {
    SCOPED_TRACE(c.name);
    // No case expects 9, so a degenerate triangle passes only if out is written even when the
    // result is 0.
    float out[3] = {9, 9, 9};
    EXPECT_EQ(qptTriangleNormal(c.p1, c.p2, c.p3, out), c.result);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(out[i], c.normal[i]);
  }
}

TEST(PtVer, CrossIsTwiceTheArea) {
  const float p1[3] = {1, 1, 5};
  const float p2[3] = {4, 1, 5};
  const float p3[3] = {1, 3, 5};
  float out[3];
  qptTriangleCross(out, p1, p2, p3);
  EXPECT_FLOAT_EQ(out[0], 0);
  EXPECT_FLOAT_EQ(out[1], 0);
  EXPECT_FLOAT_EQ(out[2], 6);  // legs 3 and 2: area 3
  // Comes to -1 + 4 - 3 = 0.
  EXPECT_FLOAT_EQ(qptCrossTerm(1, 2, 3, 4, 5, 6), (5 - 6) * 1 + (6 - 4) * 2 + (4 - 5) * 3);
}

TEST(PtVer, VertexTriangleNormalUsesThePoints) {
  // Legs (0, 2, 0) and (2, 0, 0) cross to z = -4, which normalises to -1.
  const float points[3][3] = {{0, 0, 0}, {0, 2, 0}, {2, 0, 0}};
  qpfVertex* v[3];
  for (int i = 0; i < 3; ++i) {
    v[i] = qpfCreateVertex();
    qpfSetVertexPoint(v[i], points[i]);
  }
  float out[3];
  EXPECT_EQ(qptVertexTriangleNormal(v[0], v[1], v[2], out), 1);
  EXPECT_FLOAT_EQ(out[2], -1.0f);
  for (qpfVertex* w : v) qpfFreeVertex(w);
}

}  // namespace
