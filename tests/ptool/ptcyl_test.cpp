// Cylinder detection and rebuild: tubes, disks, cones and annuli found in a
// mesh, joins, the keep mask, and the rebuilt rings.
#include "ptool/ptcyl.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "pfile/pfobject.h"
#include "pfile/pfvertex.h"
#include "ptool/ptcylangle.h"
#include "ptool/ptmesh.h"
#include "ptool/support/meshfixture.h"
#include "ptool/support/shapes.h"
#include "util/edition.h"
#include "util/pgeneral.h"

namespace {

using shapes::Tris;

// A mesh keeping normals holding the triangles in one patch, a second
// patch for the rebuilt cylinders, and the settings.
class CylMesh {
 public:
  explicit CylMesh(const Tris& tris) {
    patch_ = meshfix::makePatch(0);
    cylinders_ = meshfix::makePatch(0);
    mesh_ = qptCreateMesh(511, 1);
    for (const shapes::Tri& t : tris) {
      qpfVertex* v[3];
      for (int k = 0; k < 3; ++k) v[k] = qptMeshAddPoint(mesh_, patch_, t[k].data(), nullptr, nullptr, nullptr);
      (void)qptMeshAddTriangle(mesh_, patch_, v[0], v[1], v[2]);
    }
  }
  ~CylMesh() {
    qptCylFreeNodes(&state);
    // drop the triangles without unloading: the patches hold no geometry
    while (mesh_->firstTriangle != nullptr) qptMeshRemoveTriangle(mesh_, mesh_->firstTriangle);
    qptFreeMesh(mesh_);
    qpfFreePatch(patch_);
    qpfFreePatch(cylinders_);
  }
  // Detection only (statistics mode): the nodes stay in the state.
  void detect() {
    state.statistics = 1;
    (void)qptCylBlastMesh(mesh_, patch_, cylinders_, &state, 0);
  }
  void blast() {
    state.statistics = 0;
    (void)qptCylBlastMesh(mesh_, patch_, cylinders_, &state, 0);
  }
  int32_t trianglesOf(const qpfPatch* p) const {
    int32_t n = 0;
    for (const qptTriangle* t = mesh_->firstTriangle; t != nullptr; t = t->next) n += t->patch == p ? 1 : 0;
    return n;
  }
  int32_t left() const { return trianglesOf(patch_); }
  int32_t rebuilt() const { return trianglesOf(cylinders_); }
  std::vector<uint32_t> nodeFlags() const {
    std::vector<uint32_t> out;
    for (const qptCylinderNode* n = state.firstNode; n != nullptr; n = n->next) out.push_back(n->flags[0] | n->flags[1]);
    return out;
  }
  int nodeCount() const { return static_cast<int>(nodeFlags().size()); }
  qptMesh* mesh() { return mesh_; }
  // Rebuilds the nodes the state holds (made by hand) into the cylinder patch.
  void rebuildNodes() {
    state.mesh = mesh_;
    state.cylinderPatch = cylinders_;
    state.cosFaceNormal = std::cos(state.faceNormalTolerance * 0.017453293f);
    qptCylRebuild(&state);
  }
  const qpfPatch* cylinderPatch() const { return cylinders_; }

  qptCylBlastState state;

 private:
  qptMesh* mesh_;
  qpfPatch* patch_;
  qpfPatch* cylinders_;
};

int countWith(const std::vector<uint32_t>& flags, uint32_t bit) {
  int n = 0;
  for (uint32_t f : flags) n += (f & bit) != 0 ? 1 : 0;
  return n;
}

class PtCyl : public ::testing::Test {
 protected:
  void SetUp() override { kqt::qSetEdition(kqt::kEditionHqm); }
  void TearDown() override { qpfFreeAllVertices(); }
};

TEST_F(PtCyl, HexagonalTubeFoundWithMinimumSixNotEight) {
  struct Case {
    int sides;
    int minFaces;
    bool found;
  } cases[] = {{6, 6, true}, {6, 8, false}, {5, 6, false}, {8, 6, true}, {12, 6, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sides << " sides, minimum " << c.minFaces);
    CylMesh m(shapes::tube(c.sides, 4, 1.0, 8.0));
    m.state.minFaces = c.minFaces;
    m.detect();
    const std::vector<uint32_t> flags = m.nodeFlags();
    if (c.found) {
      EXPECT_GT(m.nodeCount(), 0);
      EXPECT_EQ(countWith(flags, kQptCylTube), m.nodeCount());
      EXPECT_LT(m.left(), c.sides * 8);
    } else {
      EXPECT_EQ(m.nodeCount(), 0);
      EXPECT_EQ(m.left(), c.sides * 8);
    }
  }
}

TEST_F(PtCyl, DiskConeAndAnnulusRecords) {
  struct Case {
    const char* name;
    Tris tris;
    uint32_t bit;
  };
  std::vector<Case> cases = {
      {"disk with centre", shapes::disk(8, 1.0, 0.0, true, true), kQptCylDisk},
      {"disk without centre", shapes::disk(8, 1.0, 0.0, true, false), kQptCylDisk},
      {"cone", shapes::cone(8, 1.0, 2.0), kQptCylCone},
      {"annulus", shapes::annulus(8, 1.0, 2.0, 0.0), kQptCylAnnulus},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CylMesh m(c.tris);
    m.detect();
    const std::vector<uint32_t> flags = m.nodeFlags();
    ASSERT_EQ(m.nodeCount(), 1);
    EXPECT_NE(flags[0] & c.bit, 0u);
    EXPECT_EQ(m.left(), 0);
  }
}

// The rebuilt triangles: their points and unit normals.
struct Rebuilt {
  std::vector<std::array<shapes::P, 3>> tris;
  std::set<const qpfVertex*> vertices;
  bool finite = true;
};

Rebuilt rebuiltOf(CylMesh& m) {
  Rebuilt out;
  for (const qptTriangle* t = m.mesh()->firstTriangle; t != nullptr; t = t->next) {
    if (t->patch != m.cylinderPatch()) continue;
    std::array<shapes::P, 3> tri;
    for (int k = 0; k < 3; ++k) {
      out.vertices.insert(t->vertex[k]);
      for (int c = 0; c < 3; ++c) {
        tri[k][c] = t->vertex[k]->point[c];
        if (!std::isfinite(tri[k][c])) out.finite = false;
      }
    }
    out.tris.push_back(tri);
  }
  return out;
}

shapes::P normalOf(const std::array<shapes::P, 3>& t) {
  const float ux = t[1][0] - t[0][0], uy = t[1][1] - t[0][1], uz = t[1][2] - t[0][2];
  const float vx = t[2][0] - t[0][0], vy = t[2][1] - t[0][1], vz = t[2][2] - t[0][2];
  return {uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
}

// Cap triangles (all three points at height z) and how many face outward (sign of z).
std::pair<int, int> capsAt(const Rebuilt& r, float z, float outward) {
  int n = 0, out = 0;
  for (const auto& t : r.tris) {
    if (std::fabs(t[0][2] - z) < 1e-4f && std::fabs(t[1][2] - z) < 1e-4f && std::fabs(t[2][2] - z) < 1e-4f) {
      ++n;
      out += normalOf(t)[2] * outward > 0 ? 1 : 0;
    }
  }
  return {n, out};
}

TEST_F(PtCyl, TwentyFourSidesRebuiltToSix) {
  CylMesh m(shapes::tube(24, 4, 1.0, 8.0));
  m.blast();
  EXPECT_EQ(m.left(), 0);
  const Rebuilt r = rebuiltOf(m);
  EXPECT_TRUE(r.finite);
  EXPECT_EQ(r.tris.size(), 12u);     // four collinear segments merged into one band
  EXPECT_EQ(r.vertices.size(), 12u);  // two rings of six
  for (const qpfVertex* v : r.vertices) {
    EXPECT_NEAR(std::hypot(v->point[0], v->point[1]), 1.0, 1e-4);
    EXPECT_TRUE(std::fabs(v->point[2]) < 1e-4f || std::fabs(v->point[2] - 8.0f) < 1e-4f);
  }
  for (const auto& t : r.tris) {
    const shapes::P n = normalOf(t);
    const float cx = (t[0][0] + t[1][0] + t[2][0]) / 3, cy = (t[0][1] + t[1][1] + t[2][1]) / 3;
    EXPECT_GT(n[0] * cx + n[1] * cy, 0.0f);  // faces outward as the model did
  }
}

// Two straight segments sharing the ring at z = 4; the second bent by `bend`.
Tris twoSegments(double bend) {
  const int sides = 12;
  const std::vector<shapes::P> r0 = shapes::ring({}, sides, 1.0, 0.0), r1 = shapes::ring({}, sides, 1.0, 4.0);
  shapes::Place tilted = shapes::along({static_cast<float>(std::sin(bend)), 0, static_cast<float>(std::cos(bend))},
                                       {0, 0, 4});
  std::vector<shapes::P> r2;
  for (int j = 0; j < sides; ++j) {
    // the far ring of the second segment: the shared ring's points moved along the bent axis
    r2.push_back({r1[j][0] + 4 * tilted.z[0], r1[j][1] + 4 * tilted.z[1], r1[j][2] + 4 * tilted.z[2]});
  }
  Tris out;
  shapes::band(out, r0, r1);
  shapes::band(out, r1, r2);
  return out;
}

TEST_F(PtCyl, CollinearSegmentsJoinAndMergeUnlessTheyTurn) {
  struct Case {
    double bend;
    float turnRatio;
    size_t triangles;
    size_t vertices;
  } cases[] = {
      {0.0, 0.1f, 12, 12},    // one pipe, merged into one band
      {0.02, 0.0f, 24, 18},   // joined, kept two segments sharing a ring
      {0.0, 0.0f, 12, 12},    // straight: no turn at all, merged even at ratio 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "bend " << c.bend << " ratio " << c.turnRatio);
    CylMesh m(twoSegments(c.bend));
    m.state.pipeTurnRatio = c.turnRatio;
    m.blast();
    const Rebuilt r = rebuiltOf(m);
    EXPECT_EQ(m.left(), 0);
    EXPECT_EQ(r.tris.size(), c.triangles);
    EXPECT_EQ(r.vertices.size(), c.vertices);
  }
}

TEST_F(PtCyl, DiskCapFollowsTheKeepMask) {
  struct Case {
    int32_t keep;
    size_t triangles;
    int topCaps;
    int bottomCaps;
  } cases[] = {
      {0, 0, 0, 0}, {1, 12, 0, 0}, {3, 16, 4, 0}, {4, 4, 4, 0}, {8, 8, 4, 4}, {11, 20, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "keep " << c.keep);
    Tris model = shapes::tube(8, 2, 1.0, 4.0);
    shapes::append(model, shapes::disk(8, 1.0, 4.0, true, true));
    CylMesh m(model);
    m.state.keepMask = c.keep;
    m.blast();
    EXPECT_EQ(m.left(), 0);
    const Rebuilt r = rebuiltOf(m);
    EXPECT_EQ(r.tris.size(), c.triangles);
    const auto top = capsAt(r, 4.0f, 1.0f), bottom = capsAt(r, 0.0f, -1.0f);
    EXPECT_EQ(top.first, c.topCaps);
    EXPECT_EQ(top.second, c.topCaps);  // every cap triangle faces out of the pipe
    EXPECT_EQ(bottom.first, c.bottomCaps);
    EXPECT_EQ(bottom.second, c.bottomCaps);
  }
}

TEST_F(PtCyl, CapStaysOnItsOwnEndAfterAReversingJoin) {
  // Four segments are found in an order that makes the joins reverse nodes;
  // a cap on one end only must stay there.
  for (bool top : {true, false}) {
    SCOPED_TRACE(top ? "cap on top" : "cap at the bottom");
    Tris model = shapes::tube(8, 4, 1.0, 8.0);
    shapes::append(model, shapes::disk(8, 1.0, top ? 8.0 : 0.0, top, true));
    CylMesh m(model);
    m.blast();
    EXPECT_EQ(m.left(), 0);
    const Rebuilt r = rebuiltOf(m);
    EXPECT_EQ(r.tris.size(), 16u);
    const auto up = capsAt(r, 8.0f, 1.0f), down = capsAt(r, 0.0f, -1.0f);
    EXPECT_EQ(up.first, top ? 4 : 0);
    EXPECT_EQ(up.second, top ? 4 : 0);
    EXPECT_EQ(down.first, top ? 0 : 4);
    EXPECT_EQ(down.second, top ? 0 : 4);
  }
}

// Hand-made records: p runs up from z 0 to 4; q from z 8 down to 4, so the
// tube join meets end 1 with end 1 and reverses q. A cap on either record's
// own end stays on the ring at that end.
TEST_F(PtCyl, ReversedRecordKeepsItsCapOnItsOwnEnd) {
  struct Case {
    uint32_t pFlags, qFlags;
    int capsAt0, capsAt4, capsAt8;
    size_t triangles;
  } cases[] = {
      {0, kQptCylCap0, 0, 0, 4, 16},  // q's own end 0 is at z 8
      {0, kQptCylCap1, 0, 4, 0, 28},  // q's own end 1 meets p: a cap inside the pipe, which stops the merge
      {kQptCylCap0, 0, 4, 0, 0, 16},
      {kQptCylCap0, kQptCylCap0, 4, 0, 4, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pFlags << " " << c.qFlags);
    CylMesh m({});
    const float up[3] = {0, 0, 1}, down[3] = {0, 0, -1};
    const float z0[3] = {0, 0, 0}, z4[3] = {0, 0, 4}, z8[3] = {0, 0, 8};
    (void)CreateCylinder(&m.state, 12, 6, kQptCylBody | kQptCylTube | c.pFlags, 4, up, 1, 1, z0, z4, down, up);
    (void)CreateCylinder(&m.state, 12, 6, kQptCylBody | kQptCylTube | c.qFlags, 4, down, 1, 1, z8, z4, up, down);
    m.rebuildNodes();
    const Rebuilt r = rebuiltOf(m);
    const auto bottom = capsAt(r, 0.0f, -1.0f), top = capsAt(r, 8.0f, 1.0f);
    EXPECT_EQ(bottom.first, c.capsAt0);
    EXPECT_EQ(bottom.second, c.capsAt0);
    EXPECT_EQ(top.first, c.capsAt8);
    EXPECT_EQ(top.second, c.capsAt8);
    EXPECT_EQ(capsAt(r, 4.0f, 1.0f).first, c.capsAt4);
    EXPECT_EQ(r.tris.size(), c.triangles);
  }
}

TEST_F(PtCyl, ExternalSetupIsZeroFilledWithItsOwnMesh) {
  qptCylBlastState* s = qptExternCylBlastSetup(40);
  ASSERT_NE(s->mesh, nullptr);
  EXPECT_EQ(s->mesh->hashSize, 511);
  EXPECT_NE(s->mesh->normals, 0u);
  EXPECT_EQ(s->maxFaces, 40);
  EXPECT_EQ(s->minFaces, 0);
  EXPECT_EQ(s->keepMask, 0);
  EXPECT_EQ(s->rangeCount, 0);
  EXPECT_EQ(s->work[0].size(), 80u);
  int32_t faces = 0;
  EXPECT_EQ(qptCylRangeFaces(12, 1.0f, s, &faces), 0);  // no range yet
  qptExternCylBlastFree(s);
}

TEST_F(PtCyl, StatisticsModeRebuildsNothingAndCountsCylinders) {
  CylMesh m(shapes::tube(16, 3, 2.0, 6.0));
  m.detect();
  EXPECT_EQ(qptCylinderCount, 3);
  EXPECT_EQ(m.nodeCount(), 3);
  EXPECT_EQ(m.rebuilt(), 0);
  EXPECT_EQ(m.left(), 0);  // the bands are gone in either mode
}

TEST_F(PtCyl, RingOfTheMaximumIsRefused) {
  for (int32_t maxFaces : {16, 17}) {
    CylMesh m(shapes::tube(16, 2, 1.0, 4.0));
    m.state.maxFaces = maxFaces;
    m.detect();
    EXPECT_EQ(m.nodeCount() > 0, maxFaces == 17) << maxFaces;
  }
}

TEST_F(PtCyl, FailedFirstTrianglesGetKeyOne) {
  // A tube whose rings qualify but whose bands fail the face count: every
  // triangle tried as a band start is marked.
  CylMesh m(shapes::tube(6, 2, 1.0, 4.0));
  m.state.rangeFaces = {6};
  m.state.maxRadius = {0.5f};  // no range holds radius 1
  m.detect();
  EXPECT_EQ(m.nodeCount(), 0);
  int marked = 0;
  for (const qptTriangle* t = m.mesh()->firstTriangle; t != nullptr; t = t->next) marked += t->key == 1 ? 1 : 0;
  EXPECT_GT(marked, 0);
}

TEST_F(PtCyl, RangeFaceCountsAboveTwiceTheMaximumGrowTheRings) {
  CylMesh m(shapes::tube(8, 1, 1.0, 2.0));
  m.state.maxFaces = 10;
  m.state.rangeFaces = {64};  // more than 2 x 10 work array entries
  m.blast();
  const Rebuilt r = rebuiltOf(m);
  EXPECT_EQ(r.tris.size(), 128u);
  EXPECT_EQ(r.vertices.size(), 128u);
  EXPECT_TRUE(r.finite);
}

TEST_F(PtCyl, NoNaNFromADegenerateFaceMinimumOrAnElbow) {
  // A minimum of 2 faces lets tiny rings through; an elbow puts the
  // reference point on an axis. Nothing written may be non-finite.
  Tris model = shapes::elbow(12, 6, 1.0, 3.0, shapes::kPi / 2);
  shapes::append(model, shapes::tube(3, 2, 0.5, 2.0, shapes::along({1, 0, 0}, {10, 0, 0})));
  CylMesh m(model);
  m.state.minFaces = 2;
  m.blast();
  EXPECT_TRUE(rebuiltOf(m).finite);
}

// Pipes with random radii, side counts, tilted ends, elbows and caps.
TEST_F(PtCyl, PropertyGeneratedPipesRebuildIntoRingsBandsAndCaps) {
  std::mt19937 rng(1234);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE(trial);
    const int sides = 8 + static_cast<int>(unit(rng) * 40);
    const double radius = std::pow(10.0, unit(rng) * 2 - 1);
    const double length = radius * (2 + unit(rng) * 10);
    const int segments = 1 + static_cast<int>(unit(rng) * 4);
    const shapes::P axis = {static_cast<float>(unit(rng) - 0.5), static_cast<float>(unit(rng) - 0.5), 1.0f};
    const float l = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + 1.0f);
    const shapes::Place at = shapes::along({axis[0] / l, axis[1] / l, 1.0f / l},
                                           {static_cast<float>(unit(rng) * 100), static_cast<float>(unit(rng) * 100), 0});
    Tris model = shapes::tube(sides, segments, radius, length, at);
    int caps = 0;
    if (unit(rng) < 0.5) {
      shapes::append(model, shapes::disk(sides, radius, length, true, true, at));
      ++caps;
    }
    if (unit(rng) < 0.5) {
      shapes::append(model, shapes::elbow(sides, 4, radius, radius * 3, shapes::kPi / 2,
                                          shapes::along({1, 0, 0}, {-200, 0, 0})));
    }
    if (unit(rng) < 0.3) {
      // a tilted end: the last ring sheared along the axis
      Tris tilted;
      std::vector<shapes::P> r0 = shapes::ring(at, sides, radius, 0), r1 = r0;
      for (int j = 0; j < sides; ++j) {
        const double shift = -radius * 0.3 * std::cos(shapes::angle(j, sides)) - radius;
        for (int c = 0; c < 3; ++c) r1[j][c] = static_cast<float>(r0[j][c] + shift * at.z[c]);
      }
      shapes::band(tilted, r1, r0);
      shapes::append(model, tilted);
    }
    CylMesh m(model);
    m.blast();
    const Rebuilt r = rebuiltOf(m);
    ASSERT_TRUE(r.finite);
    const size_t f = 6;
    EXPECT_EQ(r.vertices.size() % f, 0u) << "rings of f vertices";
    bool split = false;
    for (int c = 0; c <= caps; ++c) {
      const size_t capTris = static_cast<size_t>(c) * (f - 2);
      if (r.tris.size() >= capTris && (r.tris.size() - capTris) % (2 * f) == 0) split = true;
    }
    EXPECT_TRUE(split) << r.tris.size() << " triangles: bands of 2f and caps of f - 2";
  }
}

// Many pipes, disks and near misses: the joins through the index of node
// ends give exactly the triangles of the plain walks, in the same order.
TEST_F(PtCyl, SameOutputWithIndexedAndPlainJoins) {
  std::mt19937 rng(99);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Tris model;
  for (int i = 0; i < 40; ++i) {
    const double radius = std::pow(10.0, unit(rng) * 2 - 1);
    const int sides = 8 + static_cast<int>(unit(rng) * 24);
    const shapes::P axis = {static_cast<float>(unit(rng) - 0.5), static_cast<float>(unit(rng) - 0.5), 1.0f};
    const float l = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + 1.0f);
    // pipes close together, so the tolerances see several candidates
    const shapes::Place at = shapes::along({axis[0] / l, axis[1] / l, 1.0f / l},
                                           {static_cast<float>(unit(rng) * 3), static_cast<float>(unit(rng) * 3), 0});
    const double length = radius * (1 + unit(rng) * 4);
    shapes::append(model, shapes::tube(sides, 1 + static_cast<int>(unit(rng) * 3), radius, length, at));
    if (unit(rng) < 0.5) shapes::append(model, shapes::disk(sides, radius, length, true, true, at));
    if (unit(rng) < 0.3) shapes::append(model, shapes::disk(sides, radius, 0.0, false, true, at));
  }
  // (centre, radius) tolerances: close pipes compete; a radius tolerance
  // that reaches radius 0; a centre tolerance wider than the cells.
  const std::pair<float, float> tolerances[] = {{0.5f, 0.2f}, {0.2f, 1.5f}, {30.0f, 0.05f}, {0.2f, 0.01f}};
  for (const auto& [centre, radius] : tolerances) {
    SCOPED_TRACE(testing::Message() << centre << " " << radius);
    std::vector<std::array<shapes::P, 3>> results[2];
    for (int plain = 0; plain < 2; ++plain) {
      qptCylPlainJoins = plain != 0;
      CylMesh m(model);
      m.state.pipeCentreTolerance = centre;
      m.state.pipeRadiusTolerance = radius;
      m.blast();
      results[plain] = rebuiltOf(m).tris;
    }
    qptCylPlainJoins = false;
    EXPECT_GT(results[0].size(), 0u);
    EXPECT_EQ(results[0], results[1]);
  }
}

}  // namespace

namespace {

// The face-angle test decided from cosines answers as the float test with
// acos does: for seed angles over the whole half turn (the ends included),
// at cosines on and beside every bound, at +-1, beyond them and not a
// number, and at random.
TEST(PtCylAngle, CosineBoundsAnswerAsTheArcCosineTest) {
  std::mt19937 rng(29);
  std::uniform_real_distribution<float> anyCosine(-1.0f, 1.0f);
  std::uniform_real_distribution<float> anyAngle(0.0f, 3.1415927f);
  std::vector<float> seeds{0.0f, 1e-7f, 0.1f, 0.175f, 0.17500001f, 1.5707964f, 2.9665928f, 3.0f, 3.1415925f, 3.1415927f};
  for (int i = 0; i < 200; ++i) seeds.push_back(anyAngle(rng));
  long checked = 0;
  for (const float a1 : seeds) {
    for (const float tolerance : {0.175f, 0.78f, 0.0f}) {
      const QptCylAngleTest test(a1, tolerance);
      auto expect = [&](float x) {
        const bool exact = std::fabs(qptSafeAcos(x) - a1) <= tolerance;
        ASSERT_EQ(test.passes(x), exact) << a1 << " " << tolerance << " " << x;
        ++checked;
      };
      for (const float x : {-1.0f, 1.0f, -1.5f, 2.0f, 0.0f, -0.0f, std::nanf(""), 0.99999994f, -0.99999994f})
        expect(x);
      for (const double bound : {static_cast<double>(a1) - tolerance, static_cast<double>(a1) + tolerance}) {
        if (bound < 0.0 || bound > 3.14159265358979) continue;
        // Every float within 2000 ulps of the bound's cosine.
        float x = static_cast<float>(std::cos(bound));
        for (int k = 0; k < 2000; ++k) x = std::nextafter(x, -2.0f);
        for (int k = 0; k < 4000; ++k, x = std::nextafter(x, 2.0f)) expect(x);
      }
      for (int k = 0; k < 2000; ++k) expect(anyCosine(rng));
    }
  }
  EXPECT_GT(checked, 1000000);
}

}  // namespace
