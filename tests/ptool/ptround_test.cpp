// Rounding relative to the model's extent, and of attributes to places.
#include "ptool/ptround.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "pfile/pfgeom.h"
#include "pfile/pfmodel.h"
#include "pfile/pfnodes.h"
#include "ptool/support/checkmodel.h"
#include "util/pgeneral.h"

using namespace checkmodel;

namespace {

// The multiplier is 10^(S - d), where m = |maximum| + |minimum| and d counts the digits of m
// before the decimal point. With S = 4 and m = 12, d is 2 and the result 10^2; with S = 6 and m =
// 0.05, d is -1 and the result 10^7.
TEST(RoundAxis, MultiplierFollowsTheExtent) {
  struct Case {
    int32_t sig;
    float maximum, minimum;
    float multiplier;
  };
  const Case cases[] = {
      {6, 3, -2, 100000},      // m = 5: five places
      {6, 250, 0, 1000},       // m = 250: three places
      {6, 0, 0, 1000000},      // an axis of zeros keeps 10^S
      {6, 0.05f, 0, 1e7f},     // m below 0.1 scales up
      {4, 12, 0, 100},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(qptRoundAxisMultiplier(c.sig, c.maximum, c.minimum), c.multiplier)
        << c.maximum << " " << c.minimum;
  }
}

TEST(RoundAxis, OverflowingAndInfiniteExtentsEnd) {
  // |max| + |min| overflows a float: the digits are counted in double.
  float m = qptRoundAxisMultiplier(6, FLT_MAX, -FLT_MAX);
  // Twice FLT_MAX is about 6.8e38, a number of 39 digits, so the multiplier is 10^(6 - 39) =
  // 1e-33: tiny, but not zero.
  EXPECT_GT(m, 0.0f);
  EXPECT_LT(m, 1e-30f);
  // The empty box of content without points, and an infinite end.
  EXPECT_GT(qptRoundAxisMultiplier(6, -FLT_MAX, FLT_MAX), 0.0f);
  // An infinite extent has no digits to count and gets the same 10^S as an axis of zeros.
  EXPECT_FLOAT_EQ(qptRoundAxisMultiplier(6, std::numeric_limits<float>::infinity(), 0), 1e6f);
}

// Halves go up, not away from zero: 2.5 becomes 3, while -2.5 becomes -2.
TEST(RoundValue, HalfWayRoundsUpAndNonFiniteResultsKeepTheValue) {
  EXPECT_FLOAT_EQ(qptRoundValue(0.25f, 10), 0.3f);
  EXPECT_FLOAT_EQ(qptRoundValue(-0.25f, 10), -0.2f);
  EXPECT_FLOAT_EQ(qptRoundValue(0.70710678f, 10000), 0.7071f);
  const float inf = std::numeric_limits<float>::infinity();
  // Scaling by infinity and back would end in inf / inf, and the zero multiplier below in 0 / 0;
  // both are NaN, so the input is returned instead.
  EXPECT_EQ(qptRoundValue(0.5f, inf), 0.5f);
  EXPECT_EQ(qptRoundValue(3e38f, 1e10f), 3e38f);
  EXPECT_EQ(qptRoundValue(2.0f, 0.0f), 2.0f);
}

class Round : public ModelTest {
};

TEST_F(Round, PointsAndAttributesOfAFile) {
  qpfLOD* l = addLOD(addObject(file_.get()));
  qpfPatch* p = addPatch(l, kqpfVertexNormal | kqpfVertexColour | kqpfVertexTexture);
  V a{{-2, 0.123456789f, 0}};
  a.n[0] = 0.70710678f;
  a.c[0] = 0.123456f;
  a.c[3] = 0.987654321f;
  a.t[1] = 0.55555555f;
  V b{{3.123456789f, 0, 0}};
  qpfGeometry* g = addVertices(p, kqpfPolygon, {a, b, V{{0, 1, 0}}});
  qpfPatch* bare = addPatch(l, 0);
  // The sphere also counts towards the extents: its radius around y = 0 supplies the -0.12 that
  // the y axis is measured with, although it sits in another patch.
  qpfGeometry* s = addSpheres(bare, {{1.234567891f, 0, 0, 0.123456789f}});
  // -1 selects the defaults, which act here as 6 significant figures for positions and 4 decimal
  // places for attributes.
  ASSERT_EQ(qptRoundFvertex(file_.get(), -1, -1), 0);
  qpfVertex* va = qpfGetFrstVERTEX(g);
  EXPECT_FLOAT_EQ(va->point[1], 0.12346f);  // |1| + |-0.12| on y: five places
  EXPECT_FLOAT_EQ(qpfGetNthVERTEX(g, 1)->point[0], 3.12346f);  // x spans -2 to 3.12: five
  float n[3], c[4], t[2];
  qpfGetVertexNormal(va, n);
  qpfGetVertexColour(va, c);
  qpfGetVertexTexture(va, t);
  EXPECT_FLOAT_EQ(n[0], 0.7071f);
  EXPECT_FLOAT_EQ(c[0], 0.1235f);
  EXPECT_FLOAT_EQ(c[3], 0.987654321f);  // alpha unchanged
  EXPECT_FLOAT_EQ(t[1], 0.5556f);
  float centre[3];
  EXPECT_FLOAT_EQ(qpfGetSphereNodeData(qpfGetFrstSphere(s), centre), 0.123456789f);  // radius kept
  EXPECT_FLOAT_EQ(centre[0], 1.23457f);
}

TEST_F(Round, TextPositionsFollowTheirAxes) {
  qpfPatch* p = addPatch(addLOD(addObject(file_.get())), 0);
  // These two points set the extents that the text position is rounded by: m is 5 on x and 250 on
  // y.
  addVertices(p, kqpfPointList, {V{{-2, 0, 0}}, V{{3, 250, 0}}});
  qpfGeometry* text = qpfCreateText();
  qpfTextNode* node = qpfCreateTextNode();
  const float at[3] = {1.234567891f, 12.34567891f, 0.5f};
  ASSERT_EQ(qpfSetTextNodePoint(node, at), 0);
  qpfAddText(text, node);
  qpfAddGeometry(p, text);
  ASSERT_EQ(qptRoundFvertex(file_.get(), -1, -1), 0);
  EXPECT_FLOAT_EQ(node->position[0], 1.23457f);  // x spans -2 to 3: five places
  EXPECT_FLOAT_EQ(node->position[1], 12.346f);   // y spans 0 to 250: three places
  EXPECT_FLOAT_EQ(node->position[2], 0.5f);      // z all 0: 10^6
}

TEST_F(Round, FlagsChooseTheAttributes) {
  // The patch has no normal flag, so the normal stored in its vertex must survive; two places
  // would have made it 0.71.
  qpfPatch* p = addPatch(addLOD(addObject(file_.get())), 0);
  V a{{0, 0, 0}};
  a.n[0] = 0.70710678f;
  qpfGeometry* g = addVertices(p, kqpfPointList, {a});
  ASSERT_EQ(qptRoundFvertex(file_.get(), 4, 2), 0);
  float n[3];
  qpfGetVertexNormal(qpfGetFrstVERTEX(g), n);
  EXPECT_EQ(n[0], 0.70710678f);
}

TEST_F(Round, SignificantFiguresOption) {
  qpfPatch* p = addPatch(addLOD(addObject(file_.get())), 0);
  qpfGeometry* g = addVertices(p, kqpfPointList, {V{{123.456789f, 0, 0}}, V{{0, 0, 0}}});
  // m = 123.46 has three digits before the point, which leaves one of the four figures for
  // decimals.
  ASSERT_EQ(qptRoundFvertex(file_.get(), 4, 0), 0);
  EXPECT_FLOAT_EQ(qpfGetFrstVERTEX(g)->point[0], 123.5f);
}

TEST_F(Round, NullFileIsReported) {
  EXPECT_EQ(qptRoundFvertex(nullptr, 6, 4), -1);
  EXPECT_EQ(qpgLogState.lastError, 0x1001);
}

}  // namespace

namespace {

class RoundExtremes : public ModelTest {};

TEST_F(RoundExtremes, HugeAndInfiniteExtentsEndAndKeepValuesFinite) {
  qpfPatch* p = addPatch(addLOD(addObject(file_.get())), kqpfVertexNormal);
  // On x and y the sum of the ends is 6e38, beyond a float. The multiplier becomes 1e-33, so
  // values move in steps of 1e33, which is the tolerance used below.
  V big{{3e38f, -3e38f, 1}};
  V small{{-3e38f, 3e38f, std::numeric_limits<float>::infinity()}};
  qpfGeometry* g = addVertices(p, kqpfPointList, {big, small});
  ASSERT_EQ(qptRoundFvertex(file_.get(), 6, 2147483647), 0);  // 10^D is infinite: attributes kept
  qpfVertex* v = qpfGetFrstVERTEX(g);
  EXPECT_TRUE(std::isfinite(v->point[0]));
  EXPECT_NEAR(v->point[0], 3e38f, 1e33f);
  EXPECT_TRUE(std::isinf(qpfGetNextVERTEX(v)->point[2]));
  float n[3];
  qpfGetVertexNormal(v, n);
  EXPECT_EQ(n[2], 1.0f);
}

}  // namespace
