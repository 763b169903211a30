// Vertex normals: a flat patch, the cube corner at 60 degrees, transitive
// grouping, degenerate and invalid corners, skipped vertices and the
// per-patch report.
#include "ptool/ptnorm.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "pfile/pfgeom.h"
#include "pfile/pfobject.h"
#include "pfile/pfvertex.h"
#include "ptool/ptmesh.h"
#include "ptool/ptmload.h"
#include "ptool/ptprompt.h"
#include "ptool/ptunload.h"
#include "ptool/support/meshfixture.h"
#include "support/logcapture.h"

namespace {

using V3 = std::array<float, 3>;

struct NormMesh {
  qpfPatch* patch;
  qptMesh* mesh;
  std::vector<qpfVertex*> v;
  explicit NormMesh(const std::vector<V3>& points, std::int32_t normals = 1, uint8_t flags = 0)
      : patch(meshfix::makePatch(flags)), mesh(qptCreateMesh(7, normals)) {
    for (const V3& p : points) {
      const float colour[4] = {static_cast<float>(v.size()), 0, 0, 0};
      v.push_back(qptMeshAddPoint(mesh, patch, p.data(), nullptr, colour, nullptr));
    }
  }
  qptTriangle* add(int a, int b, int c) {
    return qptMeshAddTriangle(mesh, patch, v[static_cast<size_t>(a)], v[static_cast<size_t>(b)],
                              v[static_cast<size_t>(c)]);
  }
  ~NormMesh() {
    (void)qptMeshUnloadMesh(mesh, 0);
    qptFreeMesh(mesh);
    qpfFreePatch(patch);
  }
};

V3 normalOf(const qpfVertex* v) {
  V3 n{};
  qpfGetVertexNormal(v, n.data());
  return n;
}

// The normals of every record at the point of `v` (the vertex and its
// break-aways, which follow it in its chain).
std::set<V3> normalsAt(qpfVertex* v) {
  std::set<V3> out;
  for (qpfVertex* w = v; w != nullptr && w->point[0] == v->point[0] && w->point[1] == v->point[1] &&
                         w->point[2] == v->point[2];
       w = qpfVertexNext(w))
    out.insert(normalOf(w));
  return out;
}

TEST(Normals, FlatPatchSharesOneNormalWithoutBreakAways) {
  NormMesh m({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}});
  m.add(0, 1, 4);
  m.add(0, 4, 3);
  m.add(1, 2, 5);
  m.add(1, 5, 4);
  ASSERT_EQ(qptNormalMesh(m.mesh, 70, 0), 0);
  EXPECT_EQ(m.mesh->vertexCount, 6);
  for (qpfVertex* v : m.v) EXPECT_EQ(normalOf(v), (V3{0, 0, 1}));
}

TEST(Normals, CubeCornerAtSixtyDegreesGivesThreeNormals) {
  // Three faces at right angles around the origin, each seen from outside.
  NormMesh m({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
  m.add(0, 2, 1);  // normal -z
  m.add(0, 3, 2);  // normal -x
  m.add(0, 1, 3);  // normal -y
  const float cosine = static_cast<float>(std::cos(60 * 0.017453293));
  EXPECT_EQ(qptNormalVertex(m.v[0], m.mesh, cosine), 3);
  EXPECT_EQ(m.mesh->vertexCount, 6);  // two break-away records
  EXPECT_EQ(normalsAt(m.v[0]), (std::set<V3>{{0, 0, -1}, {-1, 0, 0}, {0, -1, 0}}));
  // Every triangle now holds its own record at the corner.
  std::set<const qpfVertex*> corners;
  for (qptTriangle* t = m.mesh->firstTriangle; t != nullptr; t = t->next) corners.insert(t->vertex[0]);
  EXPECT_EQ(corners.size(), 3u);

  // Above 90 degrees the corner is one group: the angle-weighted mean.
  NormMesh smooth({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
  smooth.add(0, 2, 1);
  smooth.add(0, 3, 2);
  smooth.add(0, 1, 3);
  EXPECT_EQ(qptNormalVertex(smooth.v[0], smooth.mesh, static_cast<float>(std::cos(100 * 0.017453293))), 1);
  const V3 n = normalOf(smooth.v[0]);
  for (float x : n) EXPECT_NEAR(x, -1 / std::sqrt(3.0f), 1e-6);
}

// A triangle at the origin whose normal leans `degrees` from +z towards +x.
void addLeaning(NormMesh& m, int at, double degrees) {
  (void)m.add(0, at, at + 1);
  (void)degrees;
}

TEST(Normals, GroupingIsTransitiveWhateverTheListOrder) {
  // Normals at 0, 40 and 80 degrees; tolerance 50: 0 and 80 join through 40.
  std::vector<V3> pts{{0, 0, 0}};
  const double angles[] = {40, 80, 0};  // list order (newest first): 0, 80, 40
  for (int i = 0; i < 3; ++i) {
    const double t = angles[i] * 0.017453293;
    pts.push_back({static_cast<float>(std::cos(t)), 0, static_cast<float>(-std::sin(t))});
    pts.push_back({0, static_cast<float>(i + 1), 0});
  }
  NormMesh m(pts);
  for (int i = 0; i < 3; ++i) addLeaning(m, 1 + 2 * i, angles[i]);
  EXPECT_EQ(qptNormalVertex(m.v[0], m.mesh, static_cast<float>(std::cos(50 * 0.017453293))), 1);
  EXPECT_EQ(m.mesh->vertexCount, 7);
  NormMesh tight(pts);
  for (int i = 0; i < 3; ++i) addLeaning(tight, 1 + 2 * i, angles[i]);
  EXPECT_EQ(qptNormalVertex(tight.v[0], tight.mesh, static_cast<float>(std::cos(30 * 0.017453293))), 3);
}

TEST(Normals, DegenerateAndInvalidCornersGiveTheUpNormal) {
  {
    // A corner so thin that its cosine rounds to 1: no weight.
    NormMesh m({{0, 0, 0}, {1, 0, 0}, {1, 0, 1e-4f}});
    m.add(0, 1, 2);
    EXPECT_EQ(qptNormalVertex(m.v[0], m.mesh, 0.5f), 1);
    EXPECT_EQ(normalOf(m.v[0]), (V3{0, 0, 1}));
  }
  {
    // Two records on one point (a mesh without normals keeps the triangle):
    // the corner is reported and left out.
    std::FILE* out = std::tmpfile();
    static std::FILE* stream;
    stream = out;
    qptSetPromptHook({[] { return stream; }, nullptr});
    NormMesh m({{0, 0, 0}, {0, 0, 0}, {1, 0, 0}}, 0, kqpfVertexColour);
    qptTriangle* t = m.add(0, 1, 2);
    ASSERT_NE(t, nullptr);
    const float turned[3] = {1, qptTriangleFaceNormal(t)[1], qptTriangleFaceNormal(t)[2]};
    qptSetTriangleFaceNormal(t, turned);
    m.patch->vertexFlags = 0;  // the records stay apart, the vertex is not skipped
    EXPECT_EQ(qptNormalVertex(m.v[0], m.mesh, 0.5f), 1);
    EXPECT_EQ(normalOf(m.v[0]), (V3{0, 0, 1}));
    qptSetPromptHook({nullptr, nullptr});
    std::rewind(out);
    char line[128] = {};
    ASSERT_NE(std::fgets(line, sizeof line, out), nullptr);
    EXPECT_EQ(std::string(line), "SERIOUS ! (0 0 0), (1 0 0), 0 1\n");
    std::fclose(out);
  }
}

TEST(Normals, SurfacesWithNormalsOrCookedColoursAreSkipped) {
  for (uint8_t flags : {kqpfVertexNormal, kqpfVertexColour}) {
    NormMesh m({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 1, 0);
    m.add(0, 1, 2);
    m.patch->vertexFlags = flags;
    const float marker[3] = {0, 1, 0};
    qpfSetVertexNormal(m.v[0], marker);
    ASSERT_EQ(qptNormalMesh(m.mesh, 70, 0), 0);
    EXPECT_EQ(normalOf(m.v[0]), (V3{0, 1, 0}));
  }
}

TEST(Normals, PatchReportsItsBreakAways) {
  // An open box corner in a patch: three quads at right angles.
  qpfPatch* patch = meshfix::makePatch(kqpfVertexNormal | kqpfVertexColour);
  meshfix::addPolygon(patch, {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}});
  meshfix::addPolygon(patch, {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}});
  meshfix::addPolygon(patch, {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}});
  kqttest::LogCapture log;
  std::int32_t dropped = -1;
  ASSERT_EQ(qptNormalPatch(patch, 7, 60, 0x10000, &dropped, 1), 0);
  EXPECT_EQ(dropped, 0);
  // The corner splits in three, the three shared edges' far ends in two.
  EXPECT_NE(log.text().find("6 triangles, 0 small, 7 vertices, -     "), std::string::npos) << log.text();
  EXPECT_NE(log.text().find("\b\b\b\b5 Break-aways\n"), std::string::npos) << log.text();
  EXPECT_EQ(patch->vertexFlags & (kqpfVertexNormal | kqpfVertexColour), kqpfVertexNormal);
  EXPECT_EQ(meshfix::patchTriangles(patch).size(), 6u);
  qpfFreePatch(patch);
}

}  // namespace

namespace {

// After break-aways, a small group's pmesh pool is in bucket and chain order,
// as the walk of the whole hash gives it.
TEST(Normals, PoolOrderAfterBreakAwaysFollowsTheChains) {
  std::vector<qpfPatch*> patches;
  qptMesh* mesh = qptCreateMesh(5, 1);
  for (int p = 0; p < 12; ++p) {
    qpfPatch* patch = meshfix::makePatch();
    patches.push_back(patch);
    const float z = static_cast<float>(p);
    // An open box corner: three quads at right angles.
    meshfix::addPolygon(patch, {{0, 0, z}, {0, 1, z}, {1, 1, z}, {1, 0, z}});
    meshfix::addPolygon(patch, {{0, 0, z}, {0, 0, z + 0.5f}, {0, 1, z + 0.5f}, {0, 1, z}});
    meshfix::addPolygon(patch, {{0, 0, z}, {1, 0, z}, {1, 0, z + 0.5f}, {0, 0, z + 0.5f}});
    ASSERT_EQ(qptMeshLoadPatch(mesh, patch), 0);
  }
  ASSERT_EQ(qptNormalMesh(mesh, 60, 0), 0);
  for (qpfPatch* patch : patches) {
    // The expected pool: the group's vertices in bucket and chain order.
    std::set<const qpfVertex*> group;
    for (qptTriangle* t = qptMeshFirstPatchTriangle(mesh, patch); t != nullptr; t = qptMeshNextPatchTriangle(t))
      for (const qpfVertex* v : t->vertex) group.insert(v);
    std::vector<std::array<float, 6>> expected;
    for (int32_t b = 0; b < mesh->hashSize; ++b)
      for (qpfVertex* v = qptMeshBucketHead(mesh, b); v != nullptr; v = qpfVertexNext(v))
        if (group.count(v) != 0) {
          const V3 n = normalOf(v);
          expected.push_back({v->point[0], v->point[1], v->point[2], n[0], n[1], n[2]});
        }
    ASSERT_EQ(qptMeshUnloadPatch(patch, mesh, 0x10000), 0);
    std::vector<std::array<float, 6>> pool;
    qpfGeometry* g = patch->firstGeometry;
    while (g != nullptr && g->next != nullptr) g = g->next;
    ASSERT_NE(g, nullptr);
    for (qpfVertex* v = qpfGetFrstVERTEX(g); v != nullptr; v = qpfGetNextVERTEX(v)) {
      const V3 n = normalOf(v);
      pool.push_back({v->point[0], v->point[1], v->point[2], n[0], n[1], n[2]});
    }
    EXPECT_EQ(pool, expected);
  }
  qptFreeMesh(mesh);
  for (qpfPatch* patch : patches) qpfFreePatch(patch);
}

}  // namespace

namespace {

// At vertices of many triangles the groups come from an index of nearby
// normals: every normal comes out as from the plain passes, bit for bit.
TEST(Normals, IndexedGroupingAtHighValenceMatchesThePlainPasses) {
  std::mt19937 rng(17);
  for (int round = 0; round < 8; ++round) {
    const int k = 40 + 20 * round;
    // A fan around the origin: a rippled cone, normals spread over a band.
    std::vector<V3> pts{{0, 0, 0}};
    std::uniform_real_distribution<float> ripple(-0.6f, 0.6f);
    for (int i = 0; i < k; ++i) {
      const double a = 6.283185307 * i / k;
      pts.push_back({static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a)), ripple(rng)});
    }
    const float tolerance = 5.0f + 10.0f * static_cast<float>(round % 4);
    std::vector<std::vector<V3>> results;
    for (const bool plain : {false, true}) {
      qptPlainNormalGroups = plain;
      NormMesh m(pts);
      std::vector<int> order(static_cast<size_t>(k));
      for (int i = 0; i < k; ++i) order[static_cast<size_t>(i)] = i;
      std::shuffle(order.begin(), order.end(), std::mt19937(static_cast<unsigned>(round)));
      for (int i : order) m.add(0, 1 + i, 1 + (i + 1) % k);
      (void)qptNormalMesh(m.mesh, tolerance, 0);
      std::vector<V3> all;
      for (int32_t b = 0; b < m.mesh->hashSize; ++b)
        for (qpfVertex* v = qptMeshBucketHead(m.mesh, b); v != nullptr; v = qpfVertexNext(v)) all.push_back(normalOf(v));
      all.push_back({static_cast<float>(m.mesh->vertexCount), 0, 0});
      results.push_back(all);
    }
    qptPlainNormalGroups = false;
    EXPECT_EQ(results[0], results[1]) << round;
    EXPECT_GT(results[0].back()[0], static_cast<float>(k + 2)) << round;  // break-aways at the apex
  }
}

}  // namespace

namespace {

// The whole mesh as the unload reads it: per triangle in list order its
// vertices and its connection chain, per vertex in bucket and chain order
// its normal and its triangle list; triangles and vertices by position.
std::vector<std::vector<float>> meshState(qptMesh* mesh) {
  std::map<const qptTriangle*, float> triangleAt;
  std::map<const qpfVertex*, float> vertexAt;
  for (const qptTriangle* t = mesh->firstTriangle; t != nullptr; t = t->next)
    triangleAt.emplace(t, static_cast<float>(triangleAt.size()));
  std::vector<std::vector<float>> state;
  for (int32_t b = 0; b < mesh->hashSize; ++b)
    for (qpfVertex* v = qptMeshBucketHead(mesh, b); v != nullptr; v = qpfVertexNext(v)) {
      vertexAt.emplace(v, static_cast<float>(vertexAt.size()));
      const V3 n = normalOf(v);
      std::vector<float> row{-1.0f, n[0], n[1], n[2]};
      for (const qptTriList* e = qptVertexTriList(mesh, v); e != nullptr; e = qptTriListNext(e))
        row.push_back(triangleAt.at(qptTriListTriangle(e)));
      state.push_back(row);
    }
  for (const qptTriangle* t = mesh->firstTriangle; t != nullptr; t = t->next) {
    std::vector<float> row{-2.0f};
    for (const qpfVertex* v : t->vertex) row.push_back(vertexAt.at(v));
    for (const qptConnection* c = qptFirstConnection(t); c != nullptr; c = qptConnectionNext(c)) {
      row.push_back(triangleAt.at(qptConnectionNeighbour(c)));
      row.push_back(static_cast<float>(qptConnectionEdge(c)));
    }
    state.push_back(row);
  }
  return state;
}

// A bumpy grid in two patches with faces turned over, repeated and repeated
// turned over (edges of two and more triangles), plus a fan of many
// triangles; the hash is small, so chains are long.
void addTroubledGrid(NormMesh& m, qpfPatch* other, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> bump(-0.4f, 0.4f);
  constexpr int kSide = 12;
  for (int i = 0; i < kSide; ++i)
    for (int j = 0; j < kSide; ++j) {
      const float p[3] = {static_cast<float>(i), static_cast<float>(j), bump(rng)};
      m.v.push_back(qptMeshAddPoint(m.mesh, m.patch, p, nullptr, nullptr, nullptr));
    }
  auto at = [&](int i, int j) { return m.v[static_cast<size_t>(i * kSide + j)]; };
  for (int i = 0; i + 1 < kSide; ++i)
    for (int j = 0; j + 1 < kSide; ++j) {
      qpfPatch* patch = (i + j) % 5 == 0 && rng() % 2 == 0 ? other : m.patch;
      for (std::array<qpfVertex*, 3> t : {std::array{at(i, j), at(i + 1, j), at(i + 1, j + 1)},
                                           std::array{at(i, j), at(i + 1, j + 1), at(i, j + 1)}}) {
        const unsigned roll = rng() % 20;
        if (roll == 0) std::swap(t[1], t[2]);
        (void)qptMeshAddTriangle(m.mesh, patch, t[0], t[1], t[2]);
        if (roll == 1) (void)qptMeshAddTriangle(m.mesh, patch, t[0], t[1], t[2]);
        if (roll == 2) (void)qptMeshAddTriangle(m.mesh, patch, t[0], t[2], t[1]);
      }
    }
  const float apex[3] = {5.5f, 5.5f, 3.0f};
  qpfVertex* top = qptMeshAddPoint(m.mesh, m.patch, apex, nullptr, nullptr, nullptr);
  for (int i = 0; i + 1 < kSide; ++i) (void)qptMeshAddTriangle(m.mesh, m.patch, top, at(i, 0), at(i + 1, 0));
}

// The reconnection that tests only the triangles the connections named
// leaves the mesh exactly as the walk of the triangle lists does: every
// chain, every list and every normal in the same order.
TEST(Normals, ReconnectionThroughNamedTrianglesMatchesTheListWalk) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    for (const float tolerance : {10.0f, 35.0f, 70.0f, 150.0f}) {
      std::vector<std::vector<std::vector<float>>> states;
      for (const bool plain : {true, false}) {
        qptPlainNormalReconnect = plain;
        NormMesh m({});
        qpfPatch* other = meshfix::makePatch();
        addTroubledGrid(m, other, seed);
        (void)qptNormalMesh(m.mesh, tolerance, 0);
        states.push_back(meshState(m.mesh));
        (void)qptMeshUnloadMesh(m.mesh, 0);
        qpfFreePatch(other);
      }
      qptPlainNormalReconnect = false;
      EXPECT_EQ(states[0], states[1]) << seed << " " << tolerance;
      EXPECT_GT(states[0].size(), 400u);
    }
  }
}

}  // namespace
