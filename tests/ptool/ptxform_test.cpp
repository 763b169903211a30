// Transforms, translations, centring and icon sizing: points, normals,
// orientations, LOD reference points, the bound tree and the failure paths.
#include "ptool/ptxform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "pfile/pfmodel.h"
#include "ptool/ptbbox.h"
#include "ptool/ptcentre.h"
#include "ptool/ptxlate.h"
#include "support/logcapture.h"
#include "util/pgeneral.h"

namespace {

// Builds small models through the qpf calls, moves them with the qpt calls, then compares the
// fields, return codes and log text. SetUp readies the global vertex and log state, patch() makes
// the file a test works on, and vertex() and triangle() fill it with geometry. Tests keep raw
// pointers to records linked into that file and read them again after the move, which works
// because the moves change the records in place. TearDown frees whatever file is still held.
class Place : public ::testing::Test {
 protected:
  // The vertex flag and qpgLogState are global and outlive a test, so both are set afresh. If the
  // ASSERT fails, googletest skips the test body, so no test runs after a refused flag.
  void SetUp() override {
    qpfFreeAllVertices();
    ASSERT_EQ(qpfSetVertexFlag(0x0b, 0, 0), 0);
    qpgLogState.warningLevel = 1;
    qpgLogState.errorLevel = 1;
  }
  void TearDown() override {
    // file_ is null in tests that do not call patch(), such as the Euler matrix one, and they have
    // nothing to free here.
    if (file_ != nullptr) qpfFreeFile(file_);
  }
  std::string log() const { return capture_.text(); }

  // One object, one LOD (in 10, out 100, reference (1, 2, 3)), one patch
  // with the given vertex flags.
  qpfPatch* patch(int flags = kqpfVertexNormal) {
    // Overwrites file_ and lod_ without freeing what they held, so a test that calls patch() again
    // must free file_ first.
    file_ = qpfNewFile("p");
    qpfObject* o = qpfCreateObject();
    qpfAddObject(file_, o);
    lod_ = qpfCreateLOD();
    qpfSetLODDistance(lod_, 10, 100);
    const float ref[3] = {1, 2, 3};
    qpfSetLODReference(lod_, 1, ref);
    qpfAddLOD(o, lod_);
    qpfPatch* p = qpfCreatePatch();
    // Clears the whole 0xff mask before setting the wanted bits, so the patch does not keep flags
    // it was created with.
    qpfSetSurfaceVertex(p, 0xff, 0);
    qpfSetSurfaceVertex(p, flags, 1);
    qpfAddPatch(lod_, p);
    return p;
  }
  static qpfVertex* vertex(qpfGeometry* g, float x, float y, float z, float nx = 0, float ny = 0, float nz = 1) {
    qpfVertex* v = qpfCreateVertex();
    // Every attribute is filled in whatever flags the patch has, so a test can see whether one it
    // did not ask for was altered. The colour and texture values are exact in binary and can be
    // compared with EXPECT_EQ.
    const float p[3] = {x, y, z}, n[3] = {nx, ny, nz}, c[4] = {0.25f, 0.5f, 0.75f, 1}, t[2] = {0.125f, 0.375f};
    qpfSetVertexPoint(v, p);
    qpfSetVertexNormal(v, n);
    qpfSetVertexColour(v, c);
    qpfSetVertexTexture(v, t);
    qpfAddVERTEX(g, v);
    return v;
  }
  // The corners lie at 1 on each axis, so the box is (0, 0, 0)-(1, 1, 1). All three share one
  // normal, and the first vertex, (1, 0, 0), is the one the tests read back.
  qpfGeometry* triangle(qpfPatch* p, float nx = 0, float ny = 0, float nz = 1) {
    qpfGeometry* g = qpfCreatePolygon();
    vertex(g, 1, 0, 0, nx, ny, nz);
    vertex(g, 0, 1, 0, nx, ny, nz);
    vertex(g, 0, 0, 1, nx, ny, nz);
    qpfAddGeometry(p, g);
    return g;
  }
  static std::vector<float> point(const qpfVertex* v) { return {v->point[0], v->point[1], v->point[2]}; }
  static std::vector<float> normal(const qpfVertex* v) {
    float n[3];
    qpfGetVertexNormal(v, n);
    return {n[0], n[1], n[2]};
  }
  // Angles are in degrees, unlike the orientation fields of texts and bounds, which hold radians.
  static qmMatrix rotation(float x, float y, float z) {
    qmMatrix m;
    qptEulerToMatrix(&m, x, y, z);
    return m;
  }

  qpfFile* file_ = nullptr;
  qpfLOD* lod_ = nullptr;
  kqttest::LogCapture capture_{kqttest::LogStart::kept};
};

// Meant for results that pass through a sine, cosine or square root; exact sums are checked with
// EXPECT_EQ instead. The size check comes first because the loop indexes want by the length of
// got. A failed ASSERT leaves this helper but not the calling test.
void expectNear(const std::vector<float>& got, const std::vector<float>& want, float tolerance = 1e-6f) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], want[k], tolerance) << "component " << k;
}

TEST_F(Place, EulerMatrixAppliesZThenXThenY) {
  // (1, 0, 0): z 90 -> (0, 1, 0); x 90 -> (0, 0, 1); y 90 -> (1, 0, 0).
  const qmMatrix m = rotation(90, 90, 0);
  // Input and output are the same array, so this also checks that a point can be transformed in
  // place. With y before x the result would be (0, 1, 0), so the case fixes the order of those two
  // turns.
  float p[3] = {1, 0, 0};
  qptXformPoint(p, p, &m);
  expectNear({p[0], p[1], p[2]}, {0, 0, -1});  // x 90 leaves (1,0,0); y 90 takes it to (0,0,-1)
  const qmMatrix all = rotation(90, 90, 90);
  // p now holds (0, 0, -1), so the second case needs a fresh input. Turning x before z would end
  // at (0, 1, 0) instead of (1, 0, 0).
  const float in[3] = {1, 0, 0};
  qptXformPoint(p, in, &all);
  expectNear({p[0], p[1], p[2]}, {1, 0, 0});  // z: (0,1,0); x: (0,0,1); y: (1,0,0)
  // The same turn as the quaternion about z by 90 degrees.
  const qmMatrix z = rotation(0, 0, 90);
  qmQuat q;
  const qmVector axis{0, 0, 1};
  makeq(&q, &axis, 90 * 0.017453293f);
  qmMatrix fromQuat;
  mfromq(&fromQuat, &q);
  // No tolerance: both routes to the matrix must give equal floats in all 16 elements.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(z.m[i], fromQuat.m[i]) << i;
}

TEST_F(Place, IdentityRenormalisesNormalsOnly) {
  // The normal (0, 3, 4) has length 5, so scaling it to unit length gives (0, 0.6, 0.8) even
  // though the matrix turns nothing.
  qpfGeometry* g = triangle(patch(), 0, 3, 4);
  const qmMatrix id = rotation(0, 0, 0);
  ASSERT_EQ(qptXformFile(file_, &id), 0);
  qpfVertex* v = qpfGetFrstVERTEX(g);
  EXPECT_EQ(point(v), (std::vector<float>{1, 0, 0}));
  expectNear(normal(v), {0, 0.6f, 0.8f});
  EXPECT_EQ(lod_->reference[2], 3.0f);
  EXPECT_EQ(lod_->inDistance, 10.0f);
}

TEST_F(Place, PatchWithoutNormalBitKeepsEveryAttribute) {
  qpfGeometry* g = triangle(patch(kqpfVertexColour | kqpfVertexTexture), 0, 3, 4);
  const qmMatrix m = rotation(0, 0, 90);
  ASSERT_EQ(qptXformFile(file_, &m), 0);
  qpfVertex* v = qpfGetFrstVERTEX(g);
  expectNear(point(v), {0, 1, 0});
  // The normal is neither turned nor rescaled. Had it been treated as one, (0, 3, 4) would have
  // become (-0.6, 0, 0.8).
  EXPECT_EQ(normal(v), (std::vector<float>{0, 3, 4}));
  float c[4], t[2];
  qpfGetVertexColour(v, c);
  qpfGetVertexTexture(v, t);
  EXPECT_EQ(std::vector<float>(c, c + 4), (std::vector<float>{0.25f, 0.5f, 0.75f, 1}));
  EXPECT_EQ(std::vector<float>(t, t + 2), (std::vector<float>{0.125f, 0.375f}));
}

TEST_F(Place, RotationTurnsPointsNormalsTextSpheresAndReference) {
  qpfPatch* p = patch();
  qpfGeometry* g = triangle(p, 1, 0, 0);
  qpfGeometry* spheres = qpfCreateSphere();
  qpfSphereNode* s = qpfCreateSphereNode();
  const float c[3] = {2, 0, 0};
  qpfSetSphereNodeData(s, 0.5f, c);
  qpfAddSphere(spheres, s);
  qpfAddGeometry(p, spheres);
  qpfGeometry* text = qpfCreateText();
  qpfTextNode* t = qpfCreateTextNode();
  const float at[3] = {0, 3, 0};
  qpfSetTextNodePoint(t, at);
  qpfAddText(text, t);
  qpfAddGeometry(p, text);

  // A turn of 90 degrees about z takes (x, y, z) to (-y, x, z): the sphere centre (2, 0, 0) goes
  // to (0, 2, 0), the text node (0, 3, 0) to (-3, 0, 0) and the reference (1, 2, 3) to (-2, 1, 3).
  const qmMatrix m = rotation(0, 0, 90);
  ASSERT_EQ(qptXformFile(file_, &m), 0);
  expectNear(point(qpfGetFrstVERTEX(g)), {0, 1, 0});
  expectNear(normal(qpfGetFrstVERTEX(g)), {0, 1, 0});
  expectNear({s->centre[0], s->centre[1], s->centre[2]}, {0, 2, 0});
  EXPECT_EQ(s->radius, 0.5f);
  expectNear({t->position[0], t->position[1], t->position[2]}, {-3, 0, 0});
  const qpfText* body = qpfGeometryText(text);
  // The turn is stored on the text body as radians, 1.5707964 for 90 degrees, while the node above
  // carries the moved position.
  expectNear({body->orientation[0], body->orientation[1], body->orientation[2]}, {0, 0, 1.5707964f});
  EXPECT_EQ(body->scale[0], 1.0f);
  expectNear({lod_->reference[0], lod_->reference[1], lod_->reference[2]}, {-2, 1, 3}, 1e-6f);
  EXPECT_EQ(lod_->outDistance, 100.0f);
}

TEST_F(Place, TextKeepsItsOrientationWhenTheProductIsNoRotation) {
  qpfGeometry* text = qpfCreateText();
  qpfText* body = qpfGeometryText(text);
  body->orientation[2] = 0.5f;
  // A shear: R M is no rotation with scale.
  qmMatrix shear;
  matident(&shear);
  // The first two axes become (1, 0.5, 0) and (0, 1, 0), whose dot product is 0.5, so they are no
  // longer at right angles and no orientation can express the result.
  shear.m[1] = 0.5f;
  // The call still succeeds; an orientation that cannot be updated is left as it was and is not an
  // error.
  ASSERT_EQ(qptXformGeometry(text, 0, &shear), 0);
  EXPECT_EQ(body->orientation[2], 0.5f);
  // The text was not added to a file, so the test frees it. body points into it and must not be
  // used afterwards.
  qpfFreeGeometry(text);
}

TEST_F(Place, TranslationMovesPositionsNotSizes) {
  qpfPatch* p = patch();
  qpfGeometry* g = triangle(p, 0, 0, 1);
  qpfGeometry* spheres = qpfCreateSphere();
  qpfSphereNode* s = qpfCreateSphereNode();
  const float c[3] = {2, 0, 0};
  qpfSetSphereNodeData(s, 0.5f, c);
  qpfAddSphere(spheres, s);
  qpfAddGeometry(p, spheres);
  qpfGeometry* text = qpfCreateText();
  qpfTextNode* t = qpfCreateTextNode();
  qpfAddText(text, t);
  qpfAddGeometry(p, text);
  // A value other than zero, so that a translation which reset the orientation would show up
  // below.
  qpfGeometryText(text)->orientation[0] = 0.25f;

  // All the offsets are exact in binary, so the sums can be compared without tolerance: the first
  // vertex (1, 0, 0) becomes (2, -2, 0.5).
  const float offset[3] = {1, -2, 0.5f};
  ASSERT_EQ(qptTranslateFile(file_, offset), 0);
  EXPECT_EQ(point(qpfGetFrstVERTEX(g)), (std::vector<float>{2, -2, 0.5f}));
  EXPECT_EQ(normal(qpfGetFrstVERTEX(g)), (std::vector<float>{0, 0, 1}));
  EXPECT_EQ(s->centre[0], 3.0f);
  EXPECT_EQ(s->radius, 0.5f);
  EXPECT_EQ(t->position[1], -2.0f);
  EXPECT_EQ(qpfGeometryText(text)->orientation[0], 0.25f);
  EXPECT_EQ(qpfGeometryText(text)->scale[0], 1.0f);
  EXPECT_EQ(lod_->reference[0], 2.0f);
  EXPECT_EQ(lod_->inDistance, 10.0f);
}

TEST_F(Place, BoundsFollowInTheirOwnFramesAndManualSubtreesStay) {
  triangle(patch());
  qpfBound* root = qpfCreateBound();
  const float c[3] = {1, 0, 0}, mn[3] = {0, 0, 0}, mx[3] = {1, 1, 1}, turned[3] = {0, 0, 1.5707964f},
              none[3] = {0, 0, 0};
  qpfSetBoundSphere(root, 1, 2, c);
  qpfSetBoundBox(root, 1, mn, mx, turned);
  qpfAddBound(file_, root);
  qpfGeometry* outline = qpfCreatePmesh();
  vertex(outline, 1, 0, 0);
  qpfSetBoundPmesh(root, outline);
  qpfBound* manual = qpfCreateBound();
  // With auto off this bound must keep its values through both moves, though it has the same
  // sphere as root.
  qpfSetBoundAuto(manual, 0);
  qpfSetBoundSphere(manual, 1, 2, c);
  qpfAddBoundChild(root, manual);
  // Has no auto setting of its own made here. It stays put because it hangs below a manual bound,
  // which shields its whole subtree.
  qpfBound* below = qpfCreateBound();
  qpfSetBoundBox(below, 1, mn, mx, none);
  qpfAddBoundChild(manual, below);

  // The box turned 90 degrees about z: the offset (1, 0, 0) is (0, -1, 0)
  // in its own frame.
  const float offset[3] = {1, 0, 0};
  ASSERT_EQ(qptTranslateFile(file_, offset), 0);
  expectNear({root->minimum[0], root->minimum[1], root->minimum[2]}, {0, -1, 0});
  expectNear({root->maximum[0], root->maximum[1], root->maximum[2]}, {1, 0, 1});
  // The sphere centre and the outline are held in the model's frame, so they take the offset as
  // given, 1 + 1 = 2, unlike the box extents above.
  EXPECT_EQ(root->centre[0], 2.0f);
  EXPECT_EQ(root->radius, 2.0f);
  EXPECT_EQ(point(qpfGetFrstVERTEX(root->pmesh)), (std::vector<float>{2, 0, 0}));
  EXPECT_EQ(manual->centre[0], 1.0f);
  EXPECT_EQ(below->minimum[0], 0.0f);

  // A rotation turns the box's orientation, not its extents.
  const qmMatrix m = rotation(0, 0, -90);
  ASSERT_EQ(qptXformFile(file_, &m), 0);
  expectNear({root->orientation[0], root->orientation[1], root->orientation[2]}, {0, 0, 0});
  expectNear({root->maximum[0], root->maximum[1], root->maximum[2]}, {1, 0, 1});
  expectNear({root->centre[0], root->centre[1], root->centre[2]}, {0, -2, 0});
  expectNear(point(qpfGetFrstVERTEX(root->pmesh)), {0, -2, 0});
  EXPECT_EQ(manual->centre[0], 1.0f);
  EXPECT_EQ(below->orientation[2], 0.0f);
  EXPECT_EQ(below->maximum[0], 1.0f);
}

TEST_F(Place, CentringMovesTheBoxCentreToTheOrigin) {
  qpfPatch* p = patch();
  qpfGeometry* g = qpfCreatePolygon();
  vertex(g, 0, 0, 0);
  vertex(g, 2, 4, 6);
  // Lies inside the box and pulls the average of the vertices to (1, 5/3, 7/3), so centring on the
  // average would fail. The box (0, 0, 0)-(2, 4, 6) has its centre at (1, 2, 3).
  vertex(g, 1, 1, 1);
  qpfAddGeometry(p, g);
  ASSERT_EQ(qptCentreFile(file_), 0);
  EXPECT_EQ(point(qpfGetFrstVERTEX(g)), (std::vector<float>{-1, -2, -3}));
  EXPECT_EQ(point(qpfVertexNext(qpfGetFrstVERTEX(g))), (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(lod_->reference[0], 0.0f);  // (1, 2, 3) moved by (-1, -2, -3)
}

TEST_F(Place, EmptyFilesAreNotMovedAndCannotBeIcons) {
  patch();  // a LOD reference point but no geometry: the empty box
  // Centring an empty box succeeds and does nothing, while sizing it as an icon is refused. The
  // unmoved reference point shows that neither call shifted the file.
  ASSERT_EQ(qptCentreFile(file_), 0);
  EXPECT_EQ(lod_->reference[0], 1.0f);
  EXPECT_EQ(qptIconFile(file_, 1), -1);
  EXPECT_EQ(qpgLogState.lastError, kErrBadArgument);
  EXPECT_NE(log().find("File has no extent to size as an icon\n"), std::string::npos);
  EXPECT_EQ(lod_->reference[0], 1.0f);
}

TEST_F(Place, IconSizes) {
  struct Case {
    float size;
    std::vector<float> corner;  // the maximum corner after sizing
  };
  // Extents (2, 4, 4) at (1, 1, 1)-(3, 5, 5): centred, then the largest
  // extent (z, y and z tie) becomes the size.
  for (const Case& c : {Case{-5, {0.25f, 0.5f, 0.5f}}, Case{10, {2.5f, 5, 5}}}) {
    SCOPED_TRACE(c.size);
    qpfGeometry* g = qpfCreatePolygon();
    vertex(g, 1, 1, 1);
    vertex(g, 3, 5, 5);
    qpfAddGeometry(patch(), g);
    ASSERT_EQ(qptIconFile(file_, c.size), 0);
    EXPECT_EQ(point(qpfVertexNext(qpfGetFrstVERTEX(g))), c.corner);
    // The next patch() call overwrites file_, so each pass frees its own file. The null keeps
    // TearDown from freeing it a second time.
    qpfFreeFile(file_);
    file_ = nullptr;
  }
  // A single point has no extent: refused, nothing moved.
  qpfGeometry* g = qpfCreatePolygon();
  vertex(g, 1, 1, 1);
  qpfAddGeometry(patch(), g);
  EXPECT_EQ(qptIconFile(file_, 1), -1);
  // Still at (1, 1, 1) and not at the origin, so the refusal comes before any centring.
  EXPECT_EQ(point(qpfGetFrstVERTEX(g)), (std::vector<float>{1, 1, 1}));
}

TEST_F(Place, PatchBoxUnderTheGeogroupName) {
  qpfPatch* p = patch();
  triangle(p);
  float mx[3], mn[3], size[3];
  // The maximum is passed before the minimum.
  ASSERT_EQ(qptGetBBoxGeogroup(p, mx, mn, size), 0);
  EXPECT_EQ(std::vector<float>(size, size + 3), (std::vector<float>{1, 1, 1}));
  EXPECT_EQ(qptGetBBoxGeogroup(nullptr, mx, mn, size), -1);
  EXPECT_NE(log().find("Null pointer given to qptGetBBoxGeogroup\n"), std::string::npos);
}

TEST_F(Place, UnknownKindsAndNullRecords) {
  qpfGeometry* bare = qpfCreateGeometry();
  // 'Z' is 90 in ASCII, the number the messages print.
  bare->kind = 'Z';
  const qmMatrix m = rotation(0, 0, 0);
  const float offset[3] = {1, 1, 1};
  EXPECT_EQ(qptXformGeometry(bare, 0, &m), -1);
  EXPECT_NE(log().find("Unknown geometry type (90) given to qptXformGeometry\n"), std::string::npos);
  EXPECT_EQ(qptTranslateGeometry(bare, offset), -1);
  EXPECT_NE(log().find("Unknown geometry type (90) given to qptTranslateGeometry\n"), std::string::npos);
  EXPECT_EQ(qpgLogState.lastError, kErrBadArgument);
  // Reset first, so that qpfFreeGeometry is not handed the unknown kind.
  bare->kind = 0;
  qpfFreeGeometry(bare);

  // The walk stops at the unknown kind: geometries before it are moved.
  qpfPatch* p = patch();
  qpfGeometry* g = triangle(p);
  qpfGeometry* odd = qpfCreateGeometry();
  qpfAddGeometry(p, odd);
  // Changed after the geometry is linked in, so qpfAddGeometry does not see the unknown kind.
  odd->kind = 'Z';
  EXPECT_EQ(qptTranslateFile(file_, offset), -1);
  // A failed move is not undone: the call returned -1, yet (1, 0, 0) has already become (2, 1, 1).
  EXPECT_EQ(point(qpfGetFrstVERTEX(g)), (std::vector<float>{2, 1, 1}));
  // Reset for the sake of TearDown, which frees this geometry along with the file.
  odd->kind = 0;

  struct Null {
    int result;
    const char* name;
  };
  // The whole list is built before the loop body first runs, so every call has been made and
  // logged by the time the first result is checked.
  for (const Null& n : {Null{qptXformGeometry(nullptr, 0, &m), "qptXformGeometry"},
                        Null{qptXformPatch(nullptr, &m), "qptXformPatch"},
                        Null{qptXformLOD(nullptr, &m), "qptXformObject"},
                        Null{qptXformObject(nullptr, &m), "qptXformObject"},
                        Null{qptXformFile(nullptr, &m), "qptXformFile"},
                        Null{qptTranslateGeometry(nullptr, offset), "qptTranslateGeometry"},
                        Null{qptTranslatePatch(nullptr, offset), "qptTranslatePatch"},
                        Null{qptTranslateLOD(nullptr, offset), "qptTranslateLOD"},
                        Null{qptTranslateObject(nullptr, offset), "qptTranslateObject"},
                        Null{qptTranslateFile(nullptr, offset), "qptTranslateFile"}}) {
    EXPECT_EQ(n.result, -1) << n.name;
    EXPECT_NE(log().find(std::string("Null pointer given to ") + n.name + "\n"), std::string::npos) << n.name;
  }
  // A null bound counts as an empty tree and returns 0, unlike the null records above.
  EXPECT_EQ(qptXformBound(nullptr, &m), 0);
  EXPECT_EQ(qptTranslateBound(nullptr, offset), 0);
}

}  // namespace
