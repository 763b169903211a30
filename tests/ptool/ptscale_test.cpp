// Scaling and the unit switch: points, normals, radii, LOD distances and
// reference points, bounds, mirroring, one-sided scaling.
#include "ptool/ptscale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "pfile/pfmodel.h"
#include "support/logcapture.h"
#include "util/pgeneral.h"
#include "util/qm.h"

namespace {

// Vertex flags and log levels are global, so they are set again before each test. The capture is a
// member and therefore already runs when SetUp starts, and log() returns what has been written
// since.
class Scale : public ::testing::Test {
 protected:
  void SetUp() override {
    qpfFreeAllVertices();
    ASSERT_EQ(qpfSetVertexFlag(0x0b, 0, 0), 0);
    qpgLogState.warningLevel = 1;
    qpgLogState.errorLevel = 1;
  }
  std::string log() const { return capture_.text(); }

  kqttest::LogCapture capture_{kqttest::LogStart::kept};
};

// The normal defaults to +z, so a test that passes only a position can still see a normal being
// negated.
qpfVertex* addVertex(qpfGeometry* g, float x, float y, float z, float nx = 0, float ny = 0, float nz = 1) {
  qpfVertex* v = qpfCreateVertex();
  const float p[3] = {x, y, z}, n[3] = {nx, ny, nz};
  qpfSetVertexPoint(v, p);
  qpfSetVertexNormal(v, n);
  qpfAddVERTEX(g, v);
  return v;
}

// A file of one object with one LOD and one patch (normals on) holding `g`.
qpfFile* fileWith(qpfGeometry* g, qpfLOD** lodOut = nullptr) {
  qpfFile* f = qpfNewFile("s");
  qpfObject* o = qpfCreateObject();
  qpfAddObject(f, o);
  qpfLOD* lod = qpfCreateLOD();
  qpfAddLOD(o, lod);
  qpfPatch* p = qpfCreatePatch();
  qpfSetSurfaceVertex(p, kqpfVertexNormal, 1);
  qpfAddPatch(lod, p);
  qpfAddGeometry(p, g);
  // The LOD is handed out only on request; the other levels can be reached through the first
  // pointers of the file.
  if (lodOut != nullptr) *lodOut = lod;
  return f;
}

// Reads the x values in list order, so that a reversed winding shows up as a reversed sequence.
std::vector<float> xs(qpfGeometry* g) {
  std::vector<float> out;
  for (qpfVertex* v = qpfGetFrstVERTEX(g); v != nullptr; v = qpfVertexNext(v)) out.push_back(v->point[0]);
  return out;
}

TEST_F(Scale, UniformScaleDoublesEverythingLengthLike) {
  qpfGeometry* poly = qpfCreatePolygon();
  addVertex(poly, 1, 2, 3);
  addVertex(poly, 2, 2, 3);
  addVertex(poly, 2, 4, 3);
  qpfLOD* lod = nullptr;
  qpfFile* f = fileWith(poly, &lod);
  qpfSetLODDistance(lod, 10, 100);
  const float ref[3] = {1, 1, 1};
  qpfSetLODReference(lod, 1, ref);
  qpfGeometry* spheres = qpfCreateSphere();
  qpfSphereNode* s = qpfCreateSphereNode();
  const float c[3] = {1, 0, 0};
  qpfSetSphereNodeData(s, 0.5f, c);
  qpfAddSphere(spheres, s);
  qpfAddGeometry(lod->firstPatch, spheres);
  // The root gets no sphere or box of its own; the check on the child proves that scaling descends
  // the bound tree.
  qpfBound* root = qpfCreateBound();
  qpfBound* child = qpfCreateBound();
  qpfSetBoundSphere(child, 1, 3, c);
  qpfAddBoundChild(root, child);
  qpfAddBound(f, root);

  const float two[3] = {2, 2, 2};
  ASSERT_EQ(qptScaleFile(f, two), 0);
  qpfVertex* v = qpfGetFrstVERTEX(poly);
  EXPECT_EQ(v->point[0], 2.0f);
  EXPECT_EQ(v->point[2], 6.0f);
  float n[3];
  qpfGetVertexNormal(v, n);
  // Normals are directions, so a uniform positive scale must leave their length at 1.
  EXPECT_EQ(n[2], 1.0f);
  EXPECT_EQ(s->radius, 1.0f);
  EXPECT_EQ(lod->inDistance, 20.0f);
  EXPECT_EQ(lod->outDistance, 200.0f);
  EXPECT_EQ(lod->reference[1], 2.0f);
  EXPECT_EQ(child->radius, 6.0f);
  EXPECT_EQ(xs(poly), (std::vector<float>{2, 4, 4}));  // winding kept
  EXPECT_EQ(log(), "");
  qpfFreeFile(f);
}

// Three negative factors have a negative product, which turns every face inside out. Reversing the
// vertex order restores the facing, and since the factors are equal in size the normals need no
// correction beyond the change of sign.
TEST_F(Scale, MirrorReversesWindingsAndNegatesUncorrectedNormals) {
  qpfGeometry* poly = qpfCreatePolygon();
  for (int i = 1; i <= 4; ++i) addVertex(poly, static_cast<float>(i), 0, 0);
  qpfFile* f = fileWith(poly);
  qpfPatch* p = f->firstObject->firstLOD->firstPatch;
  // Reversing the vertices of a strip flips its faces only when their count is odd. With four
  // vertices, 0 1 2 3 read backwards yields triangle 1 2 0, which winds like 0 1 2, so the strip
  // has to be turned into indexed faces.
  qpfGeometry* strip = qpfCreateTristrip();
  for (int i = 0; i < 4; ++i) addVertex(strip, static_cast<float>(i), static_cast<float>(i % 2), 0);
  qpfAddGeometry(p, strip);
  qpfGeometry* pm = qpfCreatePmesh();
  for (int i = 0; i < 4; ++i) addVertex(pm, static_cast<float>(i), 0, 0);
  qpfCList* cl = qpfCreateCList(4, 1);
  const std::int32_t face[4] = {1, 2, 3, 0};
  qpfSetCListFace(cl, 0, face);
  qpfAddCList(pm, cl);
  qpfAddGeometry(p, pm);

  const float mirror[3] = {-1, -1, -1};
  ASSERT_EQ(qptScaleFile(f, mirror), 0);
  // The points become -1, -2, -3, -4 and are then reversed as a whole.
  EXPECT_EQ(xs(poly), (std::vector<float>{-4, -3, -2, -1}));
  float n[3];
  qpfGetVertexNormal(qpfGetFrstVERTEX(poly), n);
  EXPECT_EQ(n[2], -1.0f);
  EXPECT_EQ(strip->kind, kqpfPmesh);  // an even tristrip becomes a pmesh
  // Unlike the polygon, an indexed face keeps its first entry and reverses the rest: 1 | 2 3 0
  // becomes 1 | 0 3 2.
  const std::int32_t* idx = qpfGetCListIndices(qpfGetFrstCList(pm));
  EXPECT_EQ(std::vector<std::int32_t>(idx, idx + 4), (std::vector<std::int32_t>{1, 0, 3, 2}));
  qpfFreeFile(f);

  // Two vertices have no winding: their order and normals stay.
  qpfGeometry* pair = qpfCreatePolygon();
  addVertex(pair, 1, 0, 0);
  addVertex(pair, 2, 0, 0);
  qpfFile* g = fileWith(pair);
  ASSERT_EQ(qptScaleFile(g, mirror), 0);
  EXPECT_EQ(xs(pair), (std::vector<float>{-1, -2}));
  qpfGetVertexNormal(qpfGetFrstVERTEX(pair), n);
  EXPECT_EQ(n[2], 1.0f);
  qpfFreeFile(g);
}

TEST_F(Scale, NonUniformScaleCorrectsNormals) {
  float c[3];
  const float s[3] = {2, 1, 1};
  // Each factor is L - s[k], where L is the length of the scale vector: sqrt(4 + 1 + 1) = 2.449.
  // The normal is multiplied by these factors and brought back to length 1. This is not the
  // formula behind qptScaleFile, whose results follow the inverse transpose.
  qptScaleNormalFactors(s, c);
  const float L = 2.4494898f;
  EXPECT_FLOAT_EQ(c[0], L - 2);
  EXPECT_FLOAT_EQ(c[1], L - 1);
  float n[3] = {0.6f, 0.8f, 0};
  qptCorrectNormal(n, c);
  const double m0 = 0.6 * (L - 2), m1 = 0.8 * (L - 1), len = std::sqrt(m0 * m0 + m1 * m1);
  EXPECT_FLOAT_EQ(n[0], static_cast<float>(m0 / len));
  // A normal perpendicular to the correction vector stays as it was.
  float perp[3] = {0, 1, -1};
  // c[1] equals c[2], so the dot product of c and this normal is 0. The normal is then left alone
  // and not even normalised: its length stays sqrt 2.
  qptCorrectNormal(perp, c);
  EXPECT_EQ(perp[1], 1.0f);

  // A mirroring non-uniform vector: the corrected normals already face the
  // mirrored way and are not negated again.
  qpfGeometry* poly = qpfCreatePolygon();
  addVertex(poly, 1, 0, 0, 1, 0, 0);
  addVertex(poly, 0, 1, 0, 1, 0, 0);
  addVertex(poly, 0, 0, 1, 1, 0, 0);
  qpfFile* f = fileWith(poly);
  const float flipX[3] = {-2, 1, 1};
  ASSERT_EQ(qptScaleFile(f, flipX), 0);
  qpfGetVertexNormal(qpfGetFrstVERTEX(poly), n);
  // 1 / -2 normalised is -1; a further negation for the mirror would bring back +1.
  EXPECT_FLOAT_EQ(n[0], -1.0f);
  qpfFreeFile(f);
}

TEST_F(Scale, UnsetLodKeepsItsValuesAndNoLimitStays) {
  qpfGeometry* poly = qpfCreatePolygon();
  addVertex(poly, 1, 1, 1);
  qpfLOD* lod = nullptr;
  qpfFile* f = fileWith(poly, &lod);
  lod->referenceFlag = 1;
  lod->reference[0] = 5;
  const float s[3] = {2, 2, 2};
  // A LOD whose distance is still -1 counts as unset, and its reference point is then skipped even
  // though the reference flag is 1.
  ASSERT_EQ(qptScaleLOD(lod, s), 0);
  EXPECT_EQ(lod->inDistance, -1.0f);
  EXPECT_EQ(lod->reference[0], 5.0f);
  // A side of 0 scales both directions of an axis, so this call amounts to a plain scale by 2.
  const std::int32_t both[3] = {0, 0, 0};
  ASSERT_EQ(qptScaleNPLOD(lod, s, both), 0);
  EXPECT_EQ(lod->reference[0], 10.0f);  // one-sided scaling moves it anyway

  qpfSetLODDistance(lod, 1, -1);
  ASSERT_EQ(qptScaleLOD(lod, s), 0);
  EXPECT_EQ(lod->inDistance, 2.0f);
  EXPECT_EQ(lod->outDistance, -1.0f);  // "no limit" is not a length
  qpfFreeFile(f);
}

// A radius cannot follow three different factors, so the mean (1 + 2 + 3) / 3 = 2 is used and the
// loss is reported in the log.
TEST_F(Scale, NonUniformRadiusWarnsAndAverages) {
  const float s[3] = {1, 2, 3};
  EXPECT_FLOAT_EQ(qptGetUniformScale(s), 2.0f);
  EXPECT_NE(log().find(" Warning: Cannot non-uniformly scale a LOD Reference or Sphere radius.\nResult will be the average scale\n"), std::string::npos);
}

TEST_F(Scale, ManualBoundsStayAsTheyAre) {
  qpfGeometry* poly = qpfCreatePolygon();
  addVertex(poly, 1, 1, 1);
  qpfFile* f = fileWith(poly);
  qpfBound* b = qpfCreateBound();
  // Bounds are scaled unless this is turned off; the child bound in the doubling test is scaled
  // without any such call.
  qpfSetBoundAuto(b, 0);
  const float c[3] = {1, 1, 1}, mn[3] = {0, 0, 0}, mx[3] = {1, 1, 1}, o[3] = {0, 0, 0};
  qpfSetBoundSphere(b, 1, 2, c);
  qpfSetBoundBox(b, 1, mn, mx, o);
  qpfAddBound(f, b);
  const float s[3] = {3, 3, 3};
  ASSERT_EQ(qptScaleFile(f, s), 0);
  EXPECT_EQ(b->radius, 2.0f);
  EXPECT_EQ(b->maximum[0], 1.0f);
  // An automatic box is scaled through its orientation.
  qpfSetBoundAuto(b, 1);
  // With the sphere marked invalid, the second part checks the box alone.
  b->sphereValid = 0;
  ASSERT_EQ(qptScaleBound(b, s, nullptr), 0);
  EXPECT_FLOAT_EQ(b->maximum[0], 3.0f);
  EXPECT_FLOAT_EQ(b->minimum[2], 0.0f);
  qpfFreeFile(f);
}

// In these cases the factor depends on the target alone once the units differ: target 0 multiplies
// by 39.370079, another target by 0.0254. So 5 to 2 scales although neither code is 0, and equal
// codes leave the points as they are.
TEST_F(Scale, UnitSwitch) {
  struct Case {
    std::int32_t from, to;
    float factor;
  };
  for (Case c : {Case{0, 0, 1.0f}, Case{0, 1, 0.0254f}, Case{1, 0, 39.370079f}, Case{5, 0, 39.370079f}, Case{5, 2, 0.0254f}}) {
    qpfGeometry* poly = qpfCreatePolygon();
    addVertex(poly, 1, 1, 1);
    qpfFile* f = fileWith(poly);
    qpfSetFileUnits(f, c.from);
    ASSERT_EQ(qptConvertFileUnits(f, c.to), 0);
    EXPECT_EQ(qpfGetFileUnits(f), c.to);
    EXPECT_EQ(qpfGetFrstVERTEX(poly)->point[0], c.factor) << c.from << "->" << c.to;
    qpfFreeFile(f);
  }
}

TEST_F(Scale, OneSidedScaling) {
  const float s[3] = {2, 3, 4};
  // 1 scales only positive coordinates, -1 only negative ones and 0 both. For a = (1, -1, 1) that
  // gives 1 * 2, -1 * 3 and an untouched 1, as z is positive while its side is -1.
  const std::int32_t sides[3] = {1, 0, -1};
  float a[3] = {1, -1, 1}, b[3] = {-1, 1, -1}, zero[3] = {0, 0, 0};
  qptScaleNPPoint(a, s, sides);
  qptScaleNPPoint(b, s, sides);
  qptScaleNPPoint(zero, s, sides);
  EXPECT_EQ(std::vector<float>(a, a + 3), (std::vector<float>{2, -3, 1}));
  EXPECT_EQ(std::vector<float>(b, b + 3), (std::vector<float>{-1, 3, -4}));
  EXPECT_EQ(std::vector<float>(zero, zero + 3), (std::vector<float>{0, 0, 0}));

  qpfGeometry* spheres = qpfCreateSphere();
  qpfSphereNode* node = qpfCreateSphereNode();
  const float c[3] = {1, 1, 1};
  qpfSetSphereNodeData(node, 1, c);
  qpfAddSphere(spheres, node);
  // A sphere cannot be stretched on one side. The call records the error and keeps the radius, but
  // still moves the centre and returns 0, so a caller has to look at lastError to notice.
  EXPECT_EQ(qptScaleNPGeometry(spheres, s, sides), 0);
  EXPECT_EQ(qpgLogState.lastError, kErrBadArgument);
  EXPECT_EQ(node->radius, 1.0f);
  EXPECT_EQ(node->centre[0], 2.0f);
  qpfFreeGeometry(spheres);
}

TEST_F(Scale, MirrorsKeepLengthsPositiveAndWarnNothing) {
  struct Case {
    std::vector<float> scale;
  };
  // The factors of each case are equal in size and differ only in sign. That counts as uniform:
  // lengths use the magnitude and no warning is logged. A signed mean of (-1, 1, 1) would be 1/3
  // and shrink the radius 0.5 to 0.17.
  for (const Case& c : {Case{{-1, -1, -1}}, Case{{-1, 1, 1}}, Case{{2, -2, 2}}}) {
    SCOPED_TRACE(c.scale[0]);
    qpfGeometry* poly = qpfCreatePolygon();
    addVertex(poly, 1, 2, 3);
    qpfLOD* lod = nullptr;
    qpfFile* f = fileWith(poly, &lod);
    qpfSetLODDistance(lod, 10, 100);
    qpfGeometry* spheres = qpfCreateSphere();
    qpfSphereNode* s = qpfCreateSphereNode();
    const float centre[3] = {1, 0, 0};
    qpfSetSphereNodeData(s, 0.5f, centre);
    qpfAddSphere(spheres, s);
    qpfAddGeometry(lod->firstPatch, spheres);
    qpfBound* root = qpfCreateBound();
    qpfBound* child = qpfCreateBound();
    qpfSetBoundSphere(child, 1, 3, centre);
    qpfAddBoundChild(root, child);
    qpfAddBound(f, root);
    ASSERT_EQ(qptScaleFile(f, c.scale.data()), 0);
    // Any axis would do here, since the magnitudes are equal.
    const float m = std::fabs(c.scale[1]);
    EXPECT_EQ(s->radius, 0.5f * m);
    EXPECT_EQ(lod->inDistance, 10 * m);
    EXPECT_EQ(lod->outDistance, 100 * m);
    EXPECT_EQ(child->radius, 3 * m);
    // Positions, unlike lengths, keep the sign of the factor.
    EXPECT_EQ(s->centre[0], c.scale[0]);
    EXPECT_EQ(log(), "");
    qpfFreeFile(f);
  }
}

// Each component is divided by its own factor and the result normalised: (r/2, r, 0) becomes
// (0.447, 0.894, 0). For a factor of 0 the expected normal is the limit of that rule, where the
// collapsed axis outweighs the others.
TEST_F(Scale, NormalsTurnByTheInverseTranspose) {
  struct Case {
    std::vector<float> scale, normal, want;
  };
  const float r = 0.70710677f;
  const Case cases[] = {
      // (2, 1, 1) on (1, 1, 0)/sqrt 2: the surface tilts towards x, y:x = 2.
      {{2, 1, 1}, {r, r, 0}, {0.4472136f, 0.8944272f, 0}},
      // A zero factor flattens the model: the normals face the collapsed axis.
      {{0, 1, 1}, {r, r, 0}, {1, 0, 0}},
      // A mirror in x: the normal is mirrored and faces as the reversed winding.
      {{-1, 1, 1}, {r, r, 0}, {-r, r, 0}},
      {{-2, 1, 1}, {1, 0, 0}, {-1, 0, 0}},
      // Perpendicular to every factor but one: unchanged direction.
      {{1, 3, 1}, {0, 0, 1}, {0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.scale[0] << "," << c.scale[1] << "," << c.scale[2]);
    qpfGeometry* poly = qpfCreatePolygon();
    // Three vertices are needed, because a polygon of two has no winding and a mirror leaves its
    // normals alone. All share one normal, so the first vertex can be checked even after the order
    // is reversed.
    addVertex(poly, 1, 0, 0, c.normal[0], c.normal[1], c.normal[2]);
    addVertex(poly, 0, 1, 0, c.normal[0], c.normal[1], c.normal[2]);
    addVertex(poly, 0, 0, 1, c.normal[0], c.normal[1], c.normal[2]);
    qpfFile* f = fileWith(poly);
    ASSERT_EQ(qptScaleFile(f, c.scale.data()), 0);
    float n[3];
    qpfGetVertexNormal(qpfGetFrstVERTEX(poly), n);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(n[k], c.want[k], 1e-6f) << k;
    qpfFreeFile(f);
  }
}

TEST_F(Scale, OneSidedBoundsStillHoldTheGeometry) {
  qpfGeometry* poly = qpfCreatePolygon();
  addVertex(poly, -2, -2, 0);
  addVertex(poly, 2, 2, 0);
  addVertex(poly, 2, -2, 1);
  qpfFile* f = fileWith(poly);
  qpfBound* root = qpfCreateBound();
  qpfBound* sphere = qpfCreateBound();
  qpfBound* box = qpfCreateBound();
  qpfBound* turned = qpfCreateBound();
  const float centre[3] = {0, 0, 0}, mn[3] = {-2, -2, 0}, mx[3] = {2, 2, 1}, none[3] = {0, 0, 0};
  // An eighth of a turn about z. In that frame the corner (2, 2) lies at distance 2.83 along one
  // axis, which is why the turned box reaches out to 2.9.
  const float quarter[3] = {0, 0, 0.78539819f};
  const float wideMin[3] = {-2.9f, -2.9f, 0}, wideMax[3] = {2.9f, 2.9f, 1};
  qpfSetBoundSphere(sphere, 1, 3, centre);
  qpfSetBoundBox(box, 1, mn, mx, none);
  qpfSetBoundBox(turned, 1, wideMin, wideMax, quarter);
  qpfAddBoundChild(root, sphere);
  qpfAddBoundChild(root, box);
  qpfAddBoundChild(root, turned);
  qpfAddBound(f, root);

  // Shrink the positive side of x, stretch the negative side of y.
  const float s[3] = {0.5f, 3, 1};
  const std::int32_t sides[3] = {1, -1, 0};
  // The points become (-2, -6, 0), (1, 2, 0) and (1, -6, 1). The farthest lies 6.32 from the
  // origin, well within the scaled sphere.
  ASSERT_EQ(qptScaleNPFile(f, s, sides), 0);
  for (qpfVertex* v = qpfGetFrstVERTEX(poly); v != nullptr; v = qpfVertexNext(v)) {
    SCOPED_TRACE(testing::Message() << v->point[0] << "," << v->point[1] << "," << v->point[2]);
    double d = 0;
    for (int k = 0; k < 3; ++k) d += (v->point[k] - sphere->centre[k]) * (v->point[k] - sphere->centre[k]);
    EXPECT_LE(std::sqrt(d), sphere->radius);
    for (int k = 0; k < 3; ++k) {
      EXPECT_LE(box->minimum[k], v->point[k]);
      EXPECT_GE(box->maximum[k], v->point[k]);
    }
    // The turned box holds the point in its own frame.
    qmEuler e{quarter[0], quarter[1], quarter[2]};
    qmQuat q;
    qfromeul(&q, &e);
    qmMatrix m, inverse;
    mfromq(&m, &q);
    // The inverse rotation takes a model point into the frame of the box, where minimum and
    // maximum apply. The original angles are used, so the test also relies on scaling to resize a
    // turned box without turning it further.
    matinvh(&inverse, &m);
    qmVector local{v->point[0], v->point[1], v->point[2]};
    pxfrmmat(&local, &local, &inverse);
    const float l[3] = {local.x, local.y, local.z};
    for (int k = 0; k < 3; ++k) {
      // The small tolerance absorbs the float error of the rotation.
      EXPECT_LE(turned->minimum[k], l[k] + 1e-5f) << k;
      EXPECT_GE(turned->maximum[k], l[k] - 1e-5f) << k;
    }
  }
  EXPECT_EQ(box->minimum[0], -2.0f);  // the untouched side keeps its extent
  EXPECT_EQ(box->maximum[0], 1.0f);
  EXPECT_EQ(box->minimum[1], -6.0f);
  // The sphere grows by the largest factor, 3 * 3 = 9, even though x shrinks; a smaller factor
  // could leave stretched points outside.
  EXPECT_EQ(sphere->radius, 9.0f);
  qpfFreeFile(f);
}

// In contrast to the sphere radius in one-sided scaling, an unknown kind is a hard failure: the
// call returns -1 as well as setting lastError. The 90 in the message is the character code of
// 'Z'.
TEST_F(Scale, UnknownKindStopsTheWalk) {
  qpfGeometry* bare = qpfCreateGeometry();
  bare->kind = 'Z';
  const float s[3] = {2, 2, 2};
  EXPECT_EQ(qptScaleGeomtry(bare, 0, s), -1);
  EXPECT_EQ(qpgLogState.lastError, kErrBadArgument);
  EXPECT_NE(log().find("Unknown geometry type (90) given to qptScaleGeometry\n"), std::string::npos);
  // The made-up kind is cleared first, so that qpfFreeGeometry does not meet it.
  bare->kind = 0;
  qpfFreeGeometry(bare);
}

}  // namespace
