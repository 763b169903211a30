// Texture mapping: exact co-ordinates of the planar, axial and cylindrical
// projections, the seam, split vertices where neighbours need different
// shifts, the order of rebuilt geometries, and the guards (empty box, zero
// sizes, bad axes, a layout without texture co-ordinates).
#include "ptool/pttexmap.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "pfile/pfmodel.h"
#include "ptool/ptver.h"
#include "ptool/support/checkmodel.h"
#include "support/logcapture.h"

namespace {

using checkmodel::V;

// A record as the tool's parser leaves it: planar, W 1, repeats and axes
// chosen, axial words z, x, x.
qptTextureMapping baseMapping(int32_t method = kqptMapPlanar, int32_t wraps = 1) {
  qptTextureMapping m = qptTextureMappingDefaults();
  m.method = method;
  m.wraps = wraps;
  return m;
}

std::array<float, 2> uvOf(const qpfVertex* v) {
  std::array<float, 2> t{};
  qpfGetVertexTexture(v, t.data());
  return t;
}

// One corner of an output triangle.
struct Corner {
  std::array<float, 3> p;
  std::array<float, 2> t;
};
using Tri = std::array<Corner, 3>;

// Every triangle of the patch (faces fanned), through the model's own
// conversion to pmeshes.
std::vector<Tri> trianglesOf(qpfPatch* patch) {
  std::vector<Tri> out;
  for (qpfGeometry* g = qpfGetFrstGeometry(patch); g != nullptr; g = qpfGetNextGeometry(g)) {
    if (qpfMakePmesh(g) != 0) continue;
    std::vector<qpfVertex*> table;
    for (qpfVertex* v = qpfGetFrstVERTEX(g); v != nullptr; v = qpfGetNextVERTEX(v)) table.push_back(v);
    for (qpfCList* cl = qpfGetFrstCList(g); cl != nullptr; cl = qpfGetNextCList(cl)) {
      for (int32_t f = 0; f < cl->faceCount; ++f) {
        const int32_t* face = qpfGetCListFace(cl, f);
        for (int32_t j = 2; j < cl->pcount; ++j) {
          Tri t{};
          const int32_t corners[3] = {face[0], face[j - 1], face[j]};
          for (int k = 0; k < 3; ++k) {
            const qpfVertex* v = table.at(static_cast<size_t>(corners[k]));
            t[k].p = {v->point[0], v->point[1], v->point[2]};
            t[k].t = uvOf(v);
          }
          out.push_back(t);
        }
      }
    }
  }
  return out;
}

class TexMap : public checkmodel::ModelTest {
 protected:
  qpfPatch* patch(int32_t flags = 0) {
    if (lod_ == nullptr) lod_ = checkmodel::addLOD(checkmodel::addObject(file_.get()));
    return checkmodel::addPatch(lod_, flags);
  }
  // Initialises and maps the file; the distortion count.
  int32_t map(qptTextureMapping* m) {
    EXPECT_EQ(qptTextureFileInit(file_.get(), m), 0);
    EXPECT_EQ(qptTextureFile(file_.get(), m), 0);
    return m->distortions;
  }
  qpfLOD* lod_ = nullptr;
};

struct PlanarCase {
  const char* what;
  int32_t wraps;
  float uRepeats, vRepeats;  // -1: from the wraps
  int32_t uAxis, vAxis;
  bool sizesGiven;
  float uSize, vSize;
  bool referenceGiven;
  std::array<float, 3> reference;
  std::vector<std::array<float, 2>> expected;  // for the points (0,0,0) (2,0,0) (2,1,0) (0,1,0.5)
};

TEST_F(TexMap, PlanarCoordinates) {
  const PlanarCase cases[] = {
      {"W 1", 1, -1, -1, -1, -1, false, 0, 0, false, {}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
      {"W 3", 3, -1, -1, -1, -1, false, 0, 0, false, {}, {{0, 0}, {3, 0}, {3, 3}, {0, 3}}},
      {"-s 4,2", 1, -1, -1, -1, -1, true, 4, 2, false, {}, {{0, 0}, {0.5f, 0}, {0.5f, 0.5f}, {0, 0.5f}}},
      {"-tw 2,1 in W 2", 2, 2, 1, -1, -1, false, 0, 0, false, {}, {{0, 0}, {2, 0}, {2, 1}, {0, 1}}},
      {"-r 1,0,0 -s 1,1 in W 4", 4, -1, -1, -1, -1, true, 1, 1, true, {1, 0, 0},
       {{2, 0}, {4, 0}, {4, 1}, {2, 1}}},  // -1..1: up one W (3..5), then down one repeat
      {"-mp y,x", 2, -1, -1, 1, 0, false, 0, 0, false, {}, {{0, 0}, {0, 2}, {2, 2}, {2, 0}}},
      {"-mp z,x", 1, -1, -1, 2, 0, false, 0, 0, false, {}, {{0, 0}, {0, 1}, {0, 1}, {1, 0}}},
  };
  for (const PlanarCase& c : cases) {
    SCOPED_TRACE(c.what);
    file_ = checkmodel::newFile();
    lod_ = nullptr;
    qpfGeometry* g = checkmodel::addVertices(patch(), kqpfPolygon,
                                             {V{{0, 0, 0}}, V{{2, 0, 0}}, V{{2, 1, 0}}, V{{0, 1, 0.5f}}});
    qptTextureMapping m = baseMapping(kqptMapPlanar, c.wraps);
    m.uRepeats = c.uRepeats;
    m.vRepeats = c.vRepeats;
    m.uAxis = c.uAxis;
    m.vAxis = c.vAxis;
    m.sizesGiven = c.sizesGiven;
    m.uSize = c.uSize;
    m.vSize = c.vSize;
    m.referenceGiven = c.referenceGiven;
    for (int i = 0; i < 3; ++i) m.reference[i] = c.reference[static_cast<size_t>(i)];
    EXPECT_EQ(map(&m), 0);
    EXPECT_NE(qpfGetSurfaceVertex(qpfGetGeometryParent(g)) & kqpfVertexTexture, 0);
    size_t i = 0;
    for (qpfVertex* v = qpfGetFrstVERTEX(g); v != nullptr; v = qpfGetNextVERTEX(v), ++i) {
      ASSERT_LT(i, c.expected.size());
      EXPECT_FLOAT_EQ(uvOf(v)[0], c.expected[i][0]) << i;
      EXPECT_FLOAT_EQ(uvOf(v)[1], c.expected[i][1]) << i;
    }
  }
}

// The choice of axes: largest extent, then second largest (ties to the lower
// axis), and an axis given keeps the other off it.
TEST_F(TexMap, PlanarAxesFollowTheBox) {
  checkmodel::addVertices(patch(), kqpfPointList, {V{{0, 0, 0}}, V{{1, 3, 2}}});
  qptTextureMapping m = baseMapping();
  ASSERT_EQ(qptTextureFileInit(file_.get(), &m), 0);
  EXPECT_EQ(m.uAxis, 1);
  EXPECT_EQ(m.vAxis, 2);
  EXPECT_FLOAT_EQ(m.uSize, 3);
  EXPECT_FLOAT_EQ(m.vSize, 2);
  m = baseMapping();
  m.vAxis = 1;
  ASSERT_EQ(qptTextureFileInit(file_.get(), &m), 0);
  EXPECT_EQ(m.uAxis, 2);
  m = baseMapping();
  m.uAxis = 1;
  m.vAxis = 1;
  EXPECT_EQ(qptTextureFileInit(file_.get(), &m), -1);  // equal axes
}

TEST_F(TexMap, DistortionsAreCounted) {
  // u from -0.5 to 0.3: shifted up one, then by hi - W; one distortion.
  qpfGeometry* g = checkmodel::addVertices(patch(), kqpfPolygon, {V{{-0.5f, 0, 0}}, V{{0.3f, 0, 0}}, V{{0, 1, 0}}});
  qptTextureMapping m = baseMapping();
  m.uAxis = 0;
  m.vAxis = 1;
  m.sizesGiven = 1;
  m.uSize = 1;
  m.vSize = 1;
  m.referenceGiven = 1;
  EXPECT_EQ(map(&m), 1);
  EXPECT_NEAR(uvOf(qpfGetNthVERTEX(g, 0))[0], 0.2f, 1e-6);
  EXPECT_NEAR(uvOf(qpfGetNthVERTEX(g, 1))[0], 1.0f, 1e-6);
}

// Unit cube, 8 corners: x = bit 0, y = bit 1, z = bit 2; faces wound
// outwards.
std::vector<V> cubeCorners() {
  std::vector<V> vs;
  for (int i = 0; i < 8; ++i) {
    vs.push_back(V{{static_cast<float>(i & 1), static_cast<float>((i >> 1) & 1), static_cast<float>((i >> 2) & 1)}});
  }
  return vs;
}
const std::vector<std::array<int32_t, 4>> kCubeFaces = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 4, 6, 2},
                                                         {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}};

// The axial rule with the words z, x, x on the unit cube, W 1: the two axes
// across the face's normal, u negated on the faces facing the positive way
// (and then shifted up one repeat into 0..1).
void expectAxialCube(const std::vector<Tri>& tris) {
  ASSERT_EQ(tris.size(), 12u);
  for (const Tri& t : tris) {
    float n[3];
    const float a[3] = {t[0].p[0], t[0].p[1], t[0].p[2]};
    const float b[3] = {t[1].p[0], t[1].p[1], t[1].p[2]};
    const float c[3] = {t[2].p[0], t[2].p[1], t[2].p[2]};
    ASSERT_EQ(qptTriangleNormal(a, b, c, n), 1);
    int k = std::fabs(n[0]) > 0.5f ? 0 : (std::fabs(n[1]) > 0.5f ? 1 : 2);
    const bool positive = n[k] > 0;
    const int ua = k == 0 ? 2 : 0;
    const int va = 3 - k - ua;
    for (const Corner& corner : t) {
      const float u = positive ? 1 - corner.p[static_cast<size_t>(ua)] : corner.p[static_cast<size_t>(ua)];
      EXPECT_FLOAT_EQ(corner.t[0], u) << "face axis " << k << (positive ? "+" : "-");
      EXPECT_FLOAT_EQ(corner.t[1], corner.p[static_cast<size_t>(va)]) << "face axis " << k;
    }
  }
}

TEST_F(TexMap, AxialCubeAsPolygons) {
  qpfPatch* p = patch();
  const std::vector<V> corners = cubeCorners();
  for (const auto& f : kCubeFaces) {
    checkmodel::addVertices(p, kqpfPolygon, {corners[static_cast<size_t>(f[0])], corners[static_cast<size_t>(f[1])],
                                             corners[static_cast<size_t>(f[2])], corners[static_cast<size_t>(f[3])]});
  }
  qptTextureMapping m = baseMapping(kqptMapAxial);
  EXPECT_EQ(map(&m), 0);
  EXPECT_EQ(m.sizesGiven, 1);
  expectAxialCube(trianglesOf(p));
}

TEST_F(TexMap, AxialCubeAsPmesh) {
  qpfPatch* p = patch();
  std::vector<int32_t> indices;
  for (const auto& f : kCubeFaces) indices.insert(indices.end(), f.begin(), f.end());
  checkmodel::addPmesh(p, cubeCorners(), 4, indices);
  qptTextureMapping m = baseMapping(kqptMapAxial);
  EXPECT_EQ(map(&m), 0);
  expectAxialCube(trianglesOf(p));
}

// Cylindrical about y: u 0 in +z from the axis, a quarter in +x, half in -z,
// three quarters in -x; the start angle adds its share of the turn; swap
// exchanges u and v. The reference centres x and z in the box.
TEST_F(TexMap, CylindricalCoordinates) {
  struct Case {
    float angle;
    int32_t swap;
    std::vector<std::array<float, 2>> expected;
  };
  const Case cases[] = {
      {0, 0, {{0, 0}, {0.25f, 0}, {0.5f, 0}, {0.75f, 0}, {0, 1}}},
      {90, 0, {{0.25f, 0}, {0.5f, 0}, {0.75f, 0}, {1, 0}, {0.25f, 1}}},
      {-90, 0, {{0.75f, 0}, {1, 0}, {0.25f, 0}, {0.5f, 0}, {0.75f, 1}}},
      {90, 1, {{0, 0.25f}, {0, 0.5f}, {0, 0.75f}, {0, 1}, {1, 0.25f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    file_ = checkmodel::newFile();
    lod_ = nullptr;
    qpfGeometry* g = checkmodel::addVertices(
        patch(), kqpfPointList, {V{{3, 0, 6}}, V{{4, 0, 5}}, V{{3, 0, 4}}, V{{2, 0, 5}}, V{{3, 2, 6}}});
    qptTextureMapping m = baseMapping(kqptMapCylindrical);
    m.startAngle = c.angle;
    m.swap = c.swap;
    EXPECT_EQ(map(&m), 0);
    EXPECT_EQ(m.vAxis, 1);
    EXPECT_EQ(m.uAxis, 0);
    EXPECT_FLOAT_EQ(m.reference[0], 3);
    EXPECT_FLOAT_EQ(m.reference[2], 5);
    size_t i = 0;
    for (qpfVertex* v = qpfGetFrstVERTEX(g); v != nullptr; v = qpfGetNextVERTEX(v), ++i) {
      EXPECT_NEAR(uvOf(v)[0], c.expected[i][0], 1e-6) << i;
      EXPECT_NEAR(uvOf(v)[1], c.expected[i][1], 1e-6) << i;
    }
  }
}

// The cylinder axis x or z: the two axes across it are centred, so the axis
// runs through the middle of the box.
TEST_F(TexMap, CylinderAxisXRunsThroughTheBoxCentre) {
  checkmodel::addVertices(patch(), kqpfPointList, {V{{0, 4, 6}}, V{{2, 6, 6}}, V{{2, 5, 7}}});
  qptTextureMapping m = baseMapping(kqptMapCylindrical);
  m.vAxis = 0;
  ASSERT_EQ(qptTextureFileInit(file_.get(), &m), 0);
  EXPECT_EQ(m.uAxis, 2);
  EXPECT_FLOAT_EQ(m.reference[0], 0);
  EXPECT_FLOAT_EQ(m.reference[1], 5);
  EXPECT_FLOAT_EQ(m.reference[2], 6.5f);
}

// A face across the seam gets its low corners moved up by u size.
TEST_F(TexMap, CylindricalSeamFaceMovedUp) {
  qpfPatch* p = patch();
  checkmodel::addVertices(p, kqpfTristrip, {V{{-0.1f, 0, 1}}, V{{0.1f, 0, 1}}, V{{0, 1, 1}}});
  qptTextureMapping m = baseMapping(kqptMapCylindrical, 2);
  m.referenceGiven = 1;
  m.sizesGiven = 1;
  m.uSize = 1;
  m.vSize = 1;
  EXPECT_EQ(map(&m), 0);
  const std::vector<Tri> tris = trianglesOf(p);
  ASSERT_EQ(tris.size(), 1u);
  for (const Corner& c : tris[0]) {
    const float expected = c.p[0] < 0 ? 1 - std::atan2(0.1f, 1.0f) / 6.2831853f
                                      : 1 + (c.p[0] > 0 ? std::atan2(0.1f, 1.0f) / 6.2831853f : 0);
    EXPECT_NEAR(c.t[0], expected, 1e-5) << c.p[0];
  }
}

// Neighbours that need different shifts no longer share vertices; faces that
// need none keep them shared.
TEST_F(TexMap, NeighboursWithDifferentShiftsAreSplit) {
  qpfPatch* p = patch();
  checkmodel::addVertices(p, kqpfTristrip,
                          {V{{0, 0, 0}}, V{{0, 1, 0}}, V{{1, 0, 0}}, V{{1, 1, 0}}, V{{1.5f, 0, 0}}, V{{1.5f, 1, 0}}});
  qptTextureMapping m = baseMapping();
  m.referenceGiven = 1;
  m.sizesGiven = 1;
  m.uSize = 1;
  m.vSize = 1;
  // The two right-hand faces start at u = 1 exactly: no whole shift applies
  // there, so each is shifted by a fraction (lo) and counted.
  EXPECT_EQ(map(&m), 2);
  std::map<std::array<float, 3>, std::set<std::array<float, 2>>> uvByPoint;
  const std::vector<Tri> tris = trianglesOf(p);
  EXPECT_EQ(tris.size(), 4u);
  for (const Tri& t : tris) {
    for (const Corner& c : t) uvByPoint[c.p].insert(c.t);
  }
  EXPECT_EQ(uvByPoint[(std::array<float, 3>{1, 0, 0})].size(), 2u);  // (1, 0) and, shifted, (0, 0)
  EXPECT_EQ(uvByPoint[(std::array<float, 3>{1, 1, 0})].size(), 2u);
  EXPECT_EQ(uvByPoint[(std::array<float, 3>{0, 0, 0})].size(), 1u);
  EXPECT_EQ(uvByPoint[(std::array<float, 3>{1.5f, 0, 0})], (std::set<std::array<float, 2>>{{0.5f, 0}}));
}

// A rebuilt strip that had a successor comes back at the front of the patch;
// the last one stays at the end.
TEST_F(TexMap, RebuiltGeometriesOrder) {
  for (int32_t method : {kqptMapPlanar, kqptMapAxial, kqptMapCylindrical}) {
    SCOPED_TRACE(method);
    file_ = checkmodel::newFile();
    lod_ = nullptr;
    qpfPatch* first = patch();
    checkmodel::addVertices(first, kqpfTristrip, checkmodel::triangle());
    checkmodel::addVertices(first, kqpfPolygon, checkmodel::triangle(1));
    qpfPatch* second = patch();
    checkmodel::addVertices(second, kqpfPolygon, checkmodel::triangle(1));
    checkmodel::addVertices(second, kqpfPolystrip, checkmodel::triangle());
    qptTextureMapping m = baseMapping(method);
    map(&m);
    ASSERT_EQ(checkmodel::countGeometries(first), 2);
    EXPECT_EQ(qpfGetGeometryType(qpfGetFrstGeometry(first)), kqpfTristrip);
    EXPECT_EQ(qpfGetGeometryType(first->lastGeometry), kqpfPolygon);
    ASSERT_EQ(checkmodel::countGeometries(second), 2);
    EXPECT_EQ(qpfGetGeometryType(qpfGetFrstGeometry(second)), kqpfPolygon);
  }
}

// A flat model and zero sizes give 0 on that axis, never 0/0.
TEST_F(TexMap, ZeroSizesGiveZero) {
  qpfGeometry* g = checkmodel::addVertices(patch(), kqpfPolygon, checkmodel::triangle(2));
  qptTextureMapping m = baseMapping();
  m.uAxis = 0;
  m.vAxis = 2;  // extent 0
  EXPECT_EQ(map(&m), 0);
  for (qpfVertex* v = qpfGetFrstVERTEX(g); v != nullptr; v = qpfGetNextVERTEX(v)) {
    EXPECT_TRUE(std::isfinite(uvOf(v)[0]));
    EXPECT_EQ(uvOf(v)[1], 0.0f);
  }
  qptTextureMapping c = baseMapping(kqptMapCylindrical);
  c.vRepeats = 0;  // v size infinite
  c.uRepeats = 1;
  EXPECT_EQ(map(&c), 0);
  for (qpfVertex* v = qpfGetFrstVERTEX(g); v != nullptr; v = qpfGetNextVERTEX(v)) {
    EXPECT_TRUE(std::isfinite(uvOf(v)[0]));
    EXPECT_EQ(uvOf(v)[1], 0.0f);
  }
}

TEST_F(TexMap, InitRefusals) {
  kqttest::LogCapture log;
  qptTextureMapping m = baseMapping();
  EXPECT_EQ(qptTextureFileInit(file_.get(), &m), -1);  // no vertices: the empty box
  EXPECT_EQ(qptTextureFileInit(nullptr, &m), -1);
  checkmodel::addVertices(patch(), kqpfPolygon, checkmodel::triangle());
  m = baseMapping(kqptMapAxial);
  m.uAxisByDominant[1] = 1;  // the dominant axis itself
  EXPECT_EQ(qptTextureFileInit(file_.get(), &m), -1);
  m = baseMapping(kqptMapAxial);
  m.uAxisByDominant[2] = 5;
  EXPECT_EQ(qptTextureFileInit(file_.get(), &m), -1);
  m = baseMapping(kqptMapCylindrical);
  m.vAxis = 3;
  EXPECT_EQ(qptTextureFileInit(file_.get(), &m), -1);
  EXPECT_EQ(qptTextureGeometry(nullptr, &m), nullptr);
  EXPECT_NE(log.text().find("Null pointer given to qptTextureGeometry"), std::string::npos);
}

// Wraps of 0 or less (the environment's setting is not checked) fit into
// 0..1, as wraps of 1 do; a polygon of fewer than 3 vertices has no normal and
// is mapped as facing x.
TEST_F(TexMap, WrapsBelowOneAndShortPolygons) {
  qpfGeometry* g = checkmodel::addVertices(patch(), kqpfPolygon, {V{{0, 0, 0}}, V{{0, 2, 1}}});
  for (int32_t wraps : {0, -3}) {
    qptTextureMapping m = baseMapping(kqptMapPlanar, wraps);
    EXPECT_EQ(map(&m), 0);
    EXPECT_FLOAT_EQ(uvOf(qpfGetNthVERTEX(g, 1))[0], 1);
    EXPECT_FLOAT_EQ(uvOf(qpfGetNthVERTEX(g, 1))[1], 1);
  }
  qptTextureMapping m = baseMapping(kqptMapAxial);
  EXPECT_EQ(map(&m), 0);
  // k = x, not positive: u from z (word 0), v from y; sizes from the y extent
  EXPECT_FLOAT_EQ(uvOf(qpfGetNthVERTEX(g, 1))[0], 0.5f);
  EXPECT_FLOAT_EQ(uvOf(qpfGetNthVERTEX(g, 1))[1], 1);
}

// Pmesh faces that index past the pool are skipped, not read.
TEST_F(TexMap, PmeshIndexesOutsideThePoolAreSkipped) {
  qpfPatch* p = patch();
  checkmodel::addPmesh(p, checkmodel::triangle(), 3, {0, 1, 2, 0, 7, 2, -1, 1, 2});
  for (int32_t method : {kqptMapAxial, kqptMapCylindrical}) {
    qptTextureMapping m = baseMapping(method);
    map(&m);
    EXPECT_EQ(trianglesOf(p).size(), 1u);
  }
}

TEST(TexMapLayout, WithoutTextureCoordinatesTheMappingFails) {
  qpgResetLogState();
  qpfFreeAllVertices();
  ASSERT_EQ(qpfSetVertexFlag(0x03, 0, 0), 0);
  {
    checkmodel::FilePtr file = checkmodel::newFile();
    qpfPatch* p = checkmodel::addPatch(checkmodel::addLOD(checkmodel::addObject(file.get())));
    checkmodel::addVertices(p, kqpfPolygon, checkmodel::triangle());
    kqttest::LogCapture log;
    qptTextureMapping m = baseMapping();
    ASSERT_EQ(qptTextureFileInit(file.get(), &m), 0);
    EXPECT_EQ(qptTextureFile(file.get(), &m), -1);
    EXPECT_EQ(qpfGetSurfaceVertex(p) & kqpfVertexTexture, 0);
    EXPECT_NE(log.text().find("no texture co-ordinates"), std::string::npos);
  }
  qpfFreeAllVertices();
  (void)qpfSetVertexFlag(0x0b, 0, 0);
}

}  // namespace
