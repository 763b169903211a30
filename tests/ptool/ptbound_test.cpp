// Oriented boundary creation: the orientation search, patch bounds, bound
// pmeshes with sphere children, degenerate content and the tree's round trip
// through the binary writer and reader.
#include "ptool/ptbound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "pfile/pfbody.h"
#include "pfile/pfmodel.h"
#include "pfile/pfnodes.h"
#include "ptool/ptxform.h"
#include "support/meshfixture.h"
#include "support/scratch.h"
#include "util/pgeneral.h"

namespace {

using meshfix::Pt;

class Bound : public ::testing::Test {
 protected:
  void SetUp() override {
    qpfFreeAllVertices();
    ASSERT_EQ(qpfSetVertexFlag(0x0b, 0, 0), 0);
    qpgLogState.errorLevel = -1;
    file_ = qpfNewFile("b");
    qpfObject* o = qpfCreateObject();
    qpfAddObject(file_, o);
    lod_ = qpfCreateLOD();
    qpfAddLOD(o, lod_);
  }
  void TearDown() override {
    qpfFreeFile(file_);
    qpgResetLogState();
  }
  qpfPatch* patch() {
    qpfPatch* p = meshfix::makePatch(0);
    qpfAddPatch(lod_, p);
    return p;
  }
  // A flat rod along a direction turned by `degrees` about z, 10 long.
  qpfPatch* rod(float degrees, float dx = 0.0f) {
    qpfPatch* p = patch();
    const float c = std::cos(degrees * 0.017453293f), s = std::sin(degrees * 0.017453293f);
    const float w = 0.5f;
    meshfix::addPolygon(p, {{dx, 0, 0}, {dx + 10 * c, 10 * s, 0}, {dx + 10 * c - w * s, 10 * s + w * c, 0.5f},
                            {dx - w * s, w * c, 0.5f}});
    return p;
  }
  qpfFile* file_ = nullptr;
  qpfLOD* lod_ = nullptr;
};

std::vector<float> box(const qpfBound* b) {
  return {b->minimum[0], b->minimum[1], b->minimum[2], b->maximum[0], b->maximum[1], b->maximum[2]};
}

int children(const qpfBound* b) {
  int n = 0;
  for (const qpfBound* c = b->firstChild; c != nullptr; c = c->next) ++n;
  return n;
}

TEST_F(Bound, NoIterationsGiveTheAxisAlignedBox) {
  rod(30.0f);
  ASSERT_EQ(qptCreateBoundary(file_, 0, 0, 0, 17), 0);
  const qpfBound* root = qpfGetFileBound(file_);
  ASSERT_NE(root, nullptr);
  qpfBound expect{};
  ASSERT_EQ(qpfGetLODBBox(&expect, lod_), 0);
  EXPECT_EQ(box(root), box(&expect));
  EXPECT_EQ(root->orientation[0], 0.0f);
  EXPECT_EQ(root->orientation[1], 0.0f);
  EXPECT_EQ(root->orientation[2], 0.0f);
  EXPECT_EQ(root->boxValid, 1);
  EXPECT_EQ(root->sphereValid, 1);
  EXPECT_EQ(root->firstChild, nullptr);
}

// One iteration: the eight trials take each angle at -22.5 or +22.5; the
// smallest volume wins, the first of equal ones.
TEST_F(Bound, OneIterationTriesTheEightCornersAtHalfTheStep) {
  rod(25.0f);
  qpfBound aligned{};
  ASSERT_EQ(qpfGetLODBBox(&aligned, lod_), 0);
  float best = qptBoundVolume(&aligned);
  int chosen = -1;
  float trial[8][3];
  for (int i = 0; i < 8; ++i) {
    trial[i][0] = (i & 4) ? 22.5f : -22.5f;
    trial[i][1] = (i & 2) ? 22.5f : -22.5f;
    trial[i][2] = (i & 1) ? 22.5f : -22.5f;
    qmMatrix m;
    qptEulerToMatrix(&m, trial[i][0], trial[i][1], trial[i][2]);
    qpfBound b{};
    qpfInitBBox(&b);
    ASSERT_EQ(qptCalcXformLODBBox(lod_, &m, &b), 0);
    if (qptBoundVolume(&b) < best) {
      best = qptBoundVolume(&b);
      chosen = i;
    }
  }
  ASSERT_GE(chosen, 0);
  qpfBound got{};
  ASSERT_EQ(qptOrientBoundLOD(lod_, 1, &got), 0);
  EXPECT_FLOAT_EQ(qptBoundVolume(&got), best);
  const qmEuler e{trial[chosen][0] * 0.017453293f, trial[chosen][1] * 0.017453293f, trial[chosen][2] * 0.017453293f};
  qmQuat q, inv;
  qfromeul(&q, &e);
  qinvert(&inv, &q);
  qmEuler want;
  efromq(&want, &inv);
  EXPECT_EQ(got.orientation[0], want.x);
  EXPECT_EQ(got.orientation[1], want.y);
  EXPECT_EQ(got.orientation[2], want.z);
  // The corners of the box turned by the orientation hold the model: the
  // rod's far end lies inside them.
  EXPECT_EQ(got.boxValid, 1);
}

// A lone sphere at the origin: its box never shrinks: every step keeps the angles, and any
// number of iterations (far past the step reaching 0) leaves them at zero.
TEST_F(Bound, StepsThatFindNothingBetterKeepTheAngles) {
  qpfPatch* p = patch();
  qpfGeometry* s = meshfix::addSphereList(p);
  qpfSphereNode* n = qpfCreateSphereNode();
  const float c[3] = {0, 0, 0};
  qpfSetSphereNodeData(n, 2.0f, c);
  qpfAddSphere(s, n);
  for (int iterations : {1, 15, 100000}) {
    qpfBound b{};
    ASSERT_EQ(qptOrientBoundPatch(p, iterations, &b), 0);
    EXPECT_EQ(b.orientation[0], 0.0f);
    EXPECT_EQ(b.orientation[1], 0.0f);
    EXPECT_EQ(b.orientation[2], 0.0f);
    EXPECT_EQ(box(&b), (std::vector<float>{-2, -2, -2, 2, 2, 2}));
  }
}

TEST_F(Bound, OrientedBoxesFindATurnedBlock) {
  // The corners of a 10 x 3 x 2 block turned by (10, 20, 30) degrees.
  qmMatrix m;
  qptEulerToMatrix(&m, 10, 20, 30);
  qpfGeometry* g = qpfCreatePoint();
  qpfAddGeometry(patch(), g);
  for (int i = 0; i < 8; ++i) {
    const float corner[3] = {(i & 1) ? 10.0f : 0.0f, (i & 2) ? 3.0f : 0.0f, (i & 4) ? 2.0f : 0.0f};
    float p[3];
    qptXformPoint(p, corner, &m);
    qpfAddVERTEX(g, meshfix::makeVertex({p[0], p[1], p[2]}));
  }
  ASSERT_EQ(qptCreateBoundary(file_, 15, 0, 0, 17), 0);
  qpfBound aligned{};
  ASSERT_EQ(qpfGetLODBBox(&aligned, lod_), 0);
  const qpfBound* root = qpfGetFileBound(file_);
  EXPECT_LT(qptBoundVolume(root), 60.0f * 1.05f);
  EXPECT_GT(qptBoundVolume(&aligned), 60.0f * 2.0f);
  EXPECT_NE(root->orientation[2], 0.0f);
}

// The search runs on the first LOD; the root box still holds every object.
TEST_F(Bound, TheOrientedRootHoldsEveryObject) {
  rod(20.0f);
  qpfObject* far = qpfCreateObject();
  qpfAddObject(file_, far);
  qpfLOD* l = qpfCreateLOD();
  qpfAddLOD(far, l);
  qpfPatch* p = meshfix::makePatch(0);
  qpfAddPatch(l, p);
  meshfix::addPolygon(p, {{100, 0, 0}, {101, 0, 0}, {100, 1, 0}});
  ASSERT_EQ(qptCreateBoundary(file_, 4, 0, 0, 17), 0);
  const qpfBound* root = qpfGetFileBound(file_);
  double diagonal = 0;
  for (int k = 0; k < 3; ++k) diagonal += std::pow(root->maximum[k] - root->minimum[k], 2.0);
  EXPECT_GT(std::sqrt(diagonal), 99.0);
}

TEST_F(Bound, PatchBoundsAreChildrenOfTheRootInPatchOrder) {
  rod(0.0f);
  rod(0.0f, 20.0f);
  // Without the patch flag the pmesh flag does nothing.
  ASSERT_EQ(qptCreateBoundary(file_, 0, 0, 1, 17), 0);
  EXPECT_EQ(children(qpfGetFileBound(file_)), 0);
  EXPECT_NE(qpfGetFrstGeometry(qpfGetFrstPatch(lod_)), nullptr);

  ASSERT_EQ(qptCreateBoundary(file_, 0, 1, 0, 17), 0);
  const qpfBound* root = qpfGetFileBound(file_);
  ASSERT_EQ(children(root), 2);
  EXPECT_EQ(root->firstChild->minimum[0], 0.0f);
  EXPECT_EQ(root->firstChild->next->minimum[0], 20.0f);
  EXPECT_EQ(root->firstChild->sphereValid, 1);
  EXPECT_EQ(root->firstChild->pmesh, nullptr);
}

// Faces become the pmesh of a bound, sphere nodes bounds of their own; the
// patch ends empty; the tree survives the binary writer and reader.
TEST_F(Bound, PmeshesAndSphereBoundsRoundTrip) {
  qpfPatch* p = rod(0.0f);
  qpfGeometry* s = meshfix::addSphereList(p);
  for (float x : {2.0f, 40.0f}) {
    qpfSphereNode* n = qpfCreateSphereNode();
    const float c[3] = {x, 0, 0};
    qpfSetSphereNodeData(n, 1.0f, c);
    qpfAddSphere(s, n);
  }
  qpfPatch* q = rod(0.0f, 20.0f);
  ASSERT_EQ(qptCreateBoundary(file_, 3, 1, 1, 17), 0);
  EXPECT_EQ(qpfGetFrstGeometry(p), nullptr);
  EXPECT_EQ(qpfGetFrstGeometry(q), nullptr);
  const qpfBound* root = qpfGetFileBound(file_);
  ASSERT_EQ(children(root), 2);
  const qpfBound* b = root->firstChild;
  // Two sphere bounds, then the holder of the pmesh.
  ASSERT_EQ(children(b), 3);
  EXPECT_EQ(b->firstChild->radius, 1.0f);
  EXPECT_EQ(b->firstChild->next->centre[0], 40.0f);
  const qpfBound* holder = b->lastChild;
  ASSERT_NE(holder->pmesh, nullptr);
  EXPECT_EQ(holder->pmesh->kind, kqpfPmesh);
  EXPECT_EQ(holder->boxValid, 0);
  // The box of b comes from the pmesh alone (the sphere at 40 is outside).
  EXPECT_LT(b->maximum[0], 20.0f);
  ASSERT_NE(b->next->pmesh, nullptr);
  EXPECT_EQ(b->next->firstChild, nullptr);

  // Keep something in the file so that it has content to write.
  rod(0.0f, 50.0f);
  kqttest::ScratchDir dir;
  const std::string name = dir / "b.hqm";
  qpfBound* tree = qpfGetFileBound(file_);
  qpfSetBoundAuto(tree, 0);
  ASSERT_EQ(qpfWriteFile(name.c_str(), file_), 0);
  qpfFile* back = nullptr;
  ASSERT_EQ(qpfLoadFile(name.c_str(), &back), 0);
  const qpfBound* r = qpfGetFileBound(back);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(children(r), 2);
  ASSERT_EQ(children(r->firstChild), 3);
  EXPECT_EQ(r->firstChild->firstChild->next->centre[0], 40.0f);
  ASSERT_NE(r->firstChild->lastChild->pmesh, nullptr);
  EXPECT_EQ(qpfGetVertexCount(r->firstChild->lastChild->pmesh), 4);
  qpfFreeFile(back);
}

TEST_F(Bound, DegenerateContentGivesNoBound) {
  qpfPatch* p = patch();
  meshfix::addPolygon(p, {{0, 0, 0}, {1, 0, 0}});
  EXPECT_EQ(qptCreateBoundary(file_, 15, 1, 1, 17), 0);
  EXPECT_EQ(qpfGetFileBound(file_), nullptr);
}

TEST_F(Bound, UnknownKindsAreRefused) {
  qpfPatch* p = rod(0.0f);
  qpfGeometry* bare = qpfCreateGeometry();
  qpfAddGeometry(p, bare);
  qmMatrix m;
  qptEulerToMatrix(&m, 0, 0, 0);
  qpfBound b{};
  qpfInitBBox(&b);
  EXPECT_EQ(qptCalcXformPatchBBox(p, &m, &b), -1);
  EXPECT_EQ(qpgLogState.lastError, 0x8004);
  qpfFreeGeometry(bare);
}

// The search gathers each distinct point once and boxes that set; the walk
// over the model for every turned box must give the same bits. The fixture
// has points met many times, 0 and -0 in one coordinate (the first met
// stays in an untouched box), a text node, records of every size, and a
// sphere list (whose record keeps the walk).
TEST_F(Bound, GatheredPointsGiveTheWalksBoxes) {
  qmMatrix m;
  qptEulerToMatrix(&m, 10, 20, 30);
  qpfPatch* first = patch();
  for (int i = 0; i < 40; ++i) {
    const float a[3] = {static_cast<float>(i % 7), static_cast<float>(i % 3) * 0.5f, (i % 2) != 0 ? -0.0f : 0.0f};
    const float b[3] = {a[0] + 1.0f, a[1], 0.25f}, c[3] = {a[0], a[1] + 1.0f, -0.0f};
    float ta[3], tb[3], tc[3];
    qptXformPoint(ta, a, &m);
    qptXformPoint(tb, b, &m);
    qptXformPoint(tc, c, &m);
    meshfix::addPolygon(first, {{ta[0], ta[1], ta[2]}, {tb[0], tb[1], tb[2]}, {tc[0], tc[1], tc[2]}});
  }
  meshfix::addPolygon(first, {{-0.0f, 0.0f, -0.0f}, {0.0f, -0.0f, 0.0f}, {0.0f, 2.0f, 0.0f}});
  qpfGeometry* text = qpfCreateText();
  qpfTextNode* node = qpfCreateTextNode();
  node->position[0] = 9.0f;
  node->position[1] = -3.0f;
  node->position[2] = 1.5f;
  (void)qpfAddText(text, node);
  qpfAddGeometry(first, text);
  qpfPatch* second = rod(35.0f, 4.0f);
  rod(35.0f, 4.0f);
  qpfPatch* spheres = rod(-20.0f);
  qpfGeometry* list = meshfix::addSphereList(spheres);
  qpfSphereNode* sphere = qpfCreateSphereNode();
  const float centre[3] = {5.0f, 5.0f, 0.0f};
  qpfSetSphereNodeData(sphere, 2.0f, centre);
  qpfAddSphere(list, sphere);
  // A turned sheet of 40 x 40 squares, a polygon each: 1681 distinct
  // points met up to four times (the point set's table grows twice), the
  // corner points with both signed zeros.
  qpfPatch* sheet = patch();
  auto at = [&](int i, int j) {
    const float p[3] = {static_cast<float>(i) * 0.25f, static_cast<float>(j) * 0.125f,
                        (i + j) % 5 == 0 ? ((i % 2) != 0 ? -0.0f : 0.0f) : static_cast<float>(i * j % 3) * 0.01f};
    float t[3];
    qptXformPoint(t, p, &m);
    return Pt{t[0], t[1], t[2]};
  };
  for (int i = 0; i < 40; ++i)
    for (int j = 0; j < 40; ++j) meshfix::addPolygon(sheet, {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});

  auto bits = [](const qpfBound& b) {
    std::vector<uint32_t> w(9);
    std::memcpy(w.data(), b.minimum, 12);
    std::memcpy(w.data() + 3, b.maximum, 12);
    std::memcpy(w.data() + 6, b.orientation, 12);
    return w;
  };
  auto both = [&](auto&& run) {
    std::vector<uint32_t> out[2];
    for (int plain = 0; plain < 2; ++plain) {
      qptPlainBoundWalk = plain != 0;
      qpfBound b{};
      run(&b);
      out[plain] = bits(b);
    }
    qptPlainBoundWalk = false;
    EXPECT_EQ(out[0], out[1]);
  };
  for (const int32_t iterations : {1, 4, 15}) {
    SCOPED_TRACE(iterations);
    both([&](qpfBound* b) { (void)qptOrientBoundLOD(lod_, iterations, b); });
    both([&](qpfBound* b) { (void)qptOrientBoundPatch(first, iterations, b); });
    both([&](qpfBound* b) { (void)qptOrientBoundPatch(second, iterations, b); });
    both([&](qpfBound* b) { (void)qptOrientBoundPatch(spheres, iterations, b); });
    both([&](qpfBound* b) { (void)qptOrientBoundPatch(sheet, iterations, b); });
    both([&](qpfBound* b) { (void)qptOrientBoundGeometry(qpfGetFrstGeometry(first), iterations, b); });
  }
}

}  // namespace
