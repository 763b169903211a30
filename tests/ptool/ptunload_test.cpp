// Mesh unloading: tristrips, strip lists, polygons and triangle pmeshes, the
// pmesh pool order, groups, and a property test over generated meshes.
#include "ptool/ptunload.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "pfile/pfgeom.h"
#include "pfile/pfobject.h"
#include "pfile/pfplist.h"
#include "pfile/pfvertex.h"
#include "ptool/ptmesh.h"
#include "ptool/ptmload.h"
#include "ptool/support/meshfixture.h"
#include "util/edition.h"

namespace {

using meshfix::Pt;

constexpr uint32_t kTristrips = 0;
constexpr uint32_t kStripLists = 0x30000;
constexpr uint32_t kTriFaces = 0x10000;
uint32_t polygons(int n) { return 0x10000u | static_cast<uint32_t>(n); }

// Loads the patch into a fresh mesh and unloads it again with `mode`.
void roundTrip(qpfPatch* patch, uint32_t mode, int32_t hashSize = 511) {
  qptMesh* mesh = qptCreateMesh(hashSize, 0);
  qptMeshLoadPatch(mesh, patch);
  qptMeshUnloadPatch(patch, mesh, mode);
  EXPECT_EQ(MeshNoTriangles(mesh), 0);
  qptFreeMesh(mesh);
}

// pcount and face count of every connection list of the patch's pmeshes.
std::vector<std::pair<int32_t, int32_t>> faceLists(qpfPatch* patch) {
  std::vector<std::pair<int32_t, int32_t>> out;
  for (qpfGeometry* g = patch->firstGeometry; g != nullptr; g = g->next) {
    if (g->kind != kqpfPmesh) continue;
    for (qpfCList* cl = qpfGetFrstCList(g); cl != nullptr; cl = qpfGetNextCList(cl)) {
      out.push_back({cl->pcount, cl->faceCount});
    }
  }
  return out;
}

Pt xy(float x, float y) { return Pt{x, y, 0}; }

TEST(PtUnload, SingleTriangleKeepsItsWinding) {
  for (uint32_t mode : {kTristrips, kStripLists, kTriFaces, polygons(4)}) {
    SCOPED_TRACE(mode);
    qpfPatch* p = meshfix::makePatch();
    meshfix::addPolygon(p, {xy(0, 0), xy(1, 0), xy(0, 1)});
    const auto before = meshfix::patchTriangles(p);
    roundTrip(p, mode);
    EXPECT_EQ(meshfix::patchTriangles(p), before);
    EXPECT_EQ(meshfix::kinds(p), mode == kTristrips ? "D" : "F");
    if (mode == kTristrips) {
      EXPECT_EQ(qpfGetVertexCount(p->firstGeometry), 3);
      EXPECT_EQ(qpfGetFrstVERTEX(p->firstGeometry)->point[0], 0.0f);
    }
    qpfFreePatch(p);
  }
}

struct QuadCase {
  const char* name;
  uint8_t flags;
  std::vector<Pt> quad;  // a pmesh pool
  std::vector<std::vector<int32_t>> faces;  // its two triangles, counter-clockwise
  int n;
  std::vector<std::pair<int32_t, int32_t>> lists;
};

TEST(PtUnload, PolygonBuilderMergesOnlyWhatInterpolates) {
  Pt c0{0, 0, 0, 0, 0, 0, 1, 0, 0};
  Pt c1{1, 0, 0, 1, 0, 0, 1, 1, 0};
  Pt c2{1, 1, 0, 1, 1, 0, 1, 1, 1};
  Pt c3{0, 1, 0, 0, 1, 0, 1, 0, 1};  // colour and texture linear in x and y
  Pt c3Colour = c3;
  c3Colour.b = 0.5f;
  Pt c3Texture = c3;
  c3Texture.u = 0.25f;
  Pt c3Bent = c3;
  c3Bent.z = 0.5f;
  const std::vector<std::vector<int32_t>> kQuad = {{0, 1, 2}, {0, 2, 3}};
  const QuadCase cases[] = {
      {"coplanar quad", 0, {c0, c1, c2, c3}, kQuad, 4, {{4, 1}}},
      {"n = 3 keeps triangles", 0, {c0, c1, c2, c3}, kQuad, 3, {{3, 2}}},
      {"linear colour and texture", 0x0a, {c0, c1, c2, c3}, kQuad, 4, {{4, 1}}},
      {"bent", 0, {c0, c1, c2, c3Bent}, kQuad, 4, {{3, 2}}},
      {"colour does not interpolate", 0x02, {c0, c1, c2, c3Colour}, kQuad, 4, {{3, 2}}},
      {"texture does not interpolate", 0x08, {c0, c1, c2, c3Texture}, kQuad, 4, {{3, 2}}},
      {"texture ignored without its flag", 0x02, {c0, c1, c2, c3Texture}, kQuad, 4, {{4, 1}}},
      {"straight corner", 0, {xy(0, 0), xy(1, 0), xy(2, 0), xy(1, 1)}, {{0, 1, 3}, {1, 2, 3}}, 4, {{3, 2}}},
      {"reflex corner", 0, {xy(0, 0), xy(2, 1), xy(0, 2), xy(0.5f, 1)}, {{0, 1, 3}, {3, 1, 2}}, 4, {{3, 2}}},
  };
  for (const QuadCase& c : cases) {
    SCOPED_TRACE(c.name);
    qpfPatch* p = meshfix::makePatch(c.flags);
    meshfix::addPmesh(p, c.quad, {}, c.faces);
    const auto before = meshfix::patchTriangles(p);
    roundTrip(p, polygons(c.n));
    EXPECT_EQ(faceLists(p), c.lists);
    if (c.lists.front().first == 3) {
      EXPECT_EQ(meshfix::patchTriangles(p), before);
    }
    qpfFreePatch(p);
  }
}

TEST(PtUnload, OneConnectionListPerVertexCount) {
  qpfPatch* p = meshfix::makePatch();
  std::vector<Pt> pentagon;
  for (int i = 0; i < 5; ++i) {
    const float a = static_cast<float>(i) * 6.2831853f / 5;
    pentagon.push_back(xy(std::cos(a), std::sin(a)));
  }
  meshfix::addPolygon(p, pentagon);
  meshfix::addPolygon(p, {xy(5, 0), xy(6, 0), xy(6, 1), xy(5, 1)});
  meshfix::addPolygon(p, {xy(8, 0), xy(9, 0), xy(9, 1), xy(8, 1)});
  roundTrip(p, polygons(8));
  auto lists = faceLists(p);
  std::sort(lists.begin(), lists.end());
  EXPECT_EQ(lists, (std::vector<std::pair<int32_t, int32_t>>{{4, 2}, {5, 1}}));
  // Every face's corners are convex and none is nearly straight.
  qpfGeometry* g = p->firstGeometry;
  for (qpfCList* cl = qpfGetFrstCList(g); cl != nullptr; cl = qpfGetNextCList(cl)) {
    for (int32_t f = 0; f < cl->faceCount; ++f) {
      const int32_t* face = qpfGetCListFace(cl, f);
      for (int32_t i = 0; i < cl->pcount; ++i) {
        const float* a = qpfGetNthVERTEX(g, face[i])->point;
        const float* b = qpfGetNthVERTEX(g, face[(i + 1) % cl->pcount])->point;
        const float* c = qpfGetNthVERTEX(g, face[(i + 2) % cl->pcount])->point;
        const float ux = b[0] - a[0], uy = b[1] - a[1], vx = c[0] - b[0], vy = c[1] - b[1];
        EXPECT_GT(ux * vy - uy * vx, 0.0f);
        EXPECT_LE((ux * vx + uy * vy) / std::hypot(ux, uy) / std::hypot(vx, vy), 0.996f);
      }
    }
  }
  qpfFreePatch(p);
}

// Points of a geometry's vertices, or of a pmesh's strip list, in order.
std::vector<std::pair<float, float>> sequence(qpfGeometry* g) {
  std::vector<std::pair<float, float>> out;
  if (g->kind == kqpfTristrip) {
    for (qpfVertex* v = qpfGetFrstVERTEX(g); v != nullptr; v = qpfGetNextVERTEX(v)) out.push_back({v->point[0], v->point[1]});
  } else if (qpfSList* sl = qpfGetFrstSList(g)) {
    for (int32_t i = 0; i < sl->vertexCount; ++i) {
      const float* p = qpfGetNthVERTEX(g, *qpfGetSListVertex(sl, i))->point;
      out.push_back({p[0], p[1]});
    }
  }
  return out;
}

// Worked through the strip rules by hand: start at the first triangle, its
// first free neighbour across edge 1, no turn needed, extend along the tail.
TEST(PtUnload, TristripComesBackAsItWas) {
  const std::vector<std::pair<float, float>> strip = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {3, 0}};
  for (uint32_t mode : {kTristrips, kStripLists}) {
    SCOPED_TRACE(mode);
    qpfPatch* p = meshfix::makePatch();
    std::vector<Pt> pts;
    for (const auto& [x, y] : strip) pts.push_back(xy(x, y));
    meshfix::addTristrip(p, pts);
    roundTrip(p, mode);
    ASSERT_EQ(meshfix::kinds(p), mode == kTristrips ? "D" : "F");
    EXPECT_EQ(sequence(p->firstGeometry), strip);
    qpfFreePatch(p);
  }
}

// A band of `quads` unit quads along x, each two triangles, in `patch`.
std::vector<qpfVertex*> band(qptMesh* mesh, qpfPatch* patch, int quads) {
  std::vector<qpfVertex*> v;
  for (int i = 0; i <= quads; ++i) {
    for (float y : {0.0f, 1.0f}) {
      const float point[3] = {static_cast<float>(i), y, 0};
      v.push_back(qptMeshAddPoint(mesh, patch, point, nullptr, nullptr, nullptr));
    }
  }
  for (int i = 0; i < quads; ++i) {
    qpfVertex* a = v[2 * i];
    qpfVertex* b = v[2 * i + 1];
    qpfVertex* c = v[2 * i + 2];
    qpfVertex* d = v[2 * i + 3];
    qptMeshAddTriangle(mesh, patch, a, c, d);
    qptMeshAddTriangle(mesh, patch, a, d, b);
  }
  return v;
}

bool holds(qpfGeometry* g, const qpfVertex* v) {
  for (qpfVertex* w = qpfGetFrstVERTEX(g); w != nullptr; w = qpfGetNextVERTEX(w)) {
    if (w == v) return true;
  }
  return false;
}

TEST(PtUnload, BandBecomesOneTristripAndSharedVerticesAreCopied) {
  qpfPatch* p = meshfix::makePatch();
  qpfPatch* q = meshfix::makePatch();
  qptMesh* mesh = qptCreateMesh(511, 0);
  std::vector<qpfVertex*> v = band(mesh, p, 5);
  // One triangle of another patch uses the band's last corner.
  const float e[3] = {7, 0, 0}, f[3] = {7, 1, 0};
  qpfVertex* shared = v.back();
  qpfVertex* first = v.front();
  qptMeshAddTriangle(mesh, q, shared, qptMeshAddPoint(mesh, q, e, nullptr, nullptr, nullptr),
                     qptMeshAddPoint(mesh, q, f, nullptr, nullptr, nullptr));
  qptMeshUnloadPatch(p, mesh, kTristrips);
  ASSERT_EQ(meshfix::kinds(p), "D");
  EXPECT_EQ(qpfGetVertexCount(p->firstGeometry), 12);
  EXPECT_TRUE(holds(p->firstGeometry, first));    // used only by the strip: moved
  EXPECT_FALSE(holds(p->firstGeometry, shared));  // still used: copied
  qptMeshUnloadPatch(q, mesh, kTristrips);
  EXPECT_TRUE(holds(q->firstGeometry, shared));
  qptFreeMesh(mesh);
  qpfFreePatch(p);
  qpfFreePatch(q);
}

// The pool order the hash defines: bucket, then chain order.
std::vector<std::string> expectedPool(const std::vector<qpfVertex*>& vertices, int32_t hashSize) {
  auto bucket = [hashSize](const qpfVertex* v) {
    uint32_t bits[3];
    std::memcpy(bits, v->point, 12);
    return (bits[0] ^ bits[1] ^ bits[2]) % static_cast<uint32_t>(hashSize);
  };
  std::vector<qpfVertex*> sorted = vertices;
  std::stable_sort(sorted.begin(), sorted.end(), [&](const qpfVertex* a, const qpfVertex* b) {
    if (bucket(a) != bucket(b)) return bucket(a) < bucket(b);
    return qptMeshCmpVertex(b, a) < 0;
  });
  std::vector<std::string> keys;
  for (const qpfVertex* v : sorted) keys.push_back(meshfix::vertexKey(v));
  return keys;
}

TEST(PtUnload, PoolIsInBucketOrder) {
  for (int32_t hashSize : {1, 511}) {
    for (uint32_t mode : {kStripLists, kTriFaces, polygons(6)}) {
      SCOPED_TRACE(testing::Message() << hashSize << " " << mode);
      qpfPatch* p = meshfix::makePatch();
      qptMesh* mesh = qptCreateMesh(hashSize, 0);
      std::vector<qpfVertex*> v = band(mesh, p, 6);
      v.push_back(v[3]);  // a vertex used twice appears once
      std::sort(v.begin(), v.end());
      v.erase(std::unique(v.begin(), v.end()), v.end());
      const std::vector<std::string> expected = expectedPool(v, hashSize);
      qptMeshUnloadPatch(p, mesh, mode);
      ASSERT_EQ(meshfix::kinds(p), "F");
      std::vector<std::string> pool;
      for (qpfVertex* w = qpfGetFrstVERTEX(p->firstGeometry); w != nullptr; w = qpfGetNextVERTEX(w)) {
        pool.push_back(meshfix::vertexKey(w));
      }
      EXPECT_EQ(pool, expected);
      qptFreeMesh(mesh);
      qpfFreePatch(p);
    }
  }
}

// The pmesh a patch unloads into: pool keys, then each list's indexes.
std::vector<std::string> pmeshDump(qpfPatch* p) {
  std::vector<std::string> out;
  for (qpfGeometry* g = p->firstGeometry; g != nullptr; g = g->next) {
    if (g->kind != kqpfPmesh) continue;
    for (qpfVertex* w = qpfGetFrstVERTEX(g); w != nullptr; w = qpfGetNextVERTEX(w)) out.push_back(meshfix::vertexKey(w));
    for (qpfSList* sl = qpfGetFrstSList(g); sl != nullptr; sl = qpfGetNextSList(sl)) {
      std::string list = "S";
      for (int32_t i = 0; i < sl->vertexCount; ++i) list += std::to_string(*qpfGetSListVertex(sl, i)) + ",";
      out.push_back(list);
    }
    for (qpfCList* cl = qpfGetFrstCList(g); cl != nullptr; cl = qpfGetNextCList(cl)) {
      std::string list = "C" + std::to_string(cl->pcount) + ":";
      for (int32_t f = 0; f < cl->faceCount; ++f) {
        for (int32_t k = 0; k < cl->pcount; ++k) list += std::to_string(qpfGetCListFace(cl, f)[k]) + ",";
      }
      out.push_back(list);
    }
  }
  return out;
}

TEST(PtUnload, PoolTheSameWhetherOrNotOtherPatchesShareTheMesh) {
  for (uint32_t mode : {kStripLists, kTriFaces, polygons(8)}) {
    SCOPED_TRACE(mode);
    qpfPatch* alone = meshfix::makePatch();
    qptMesh* mesh = qptCreateMesh(511, 0);
    band(mesh, alone, 7);
    qptMeshUnloadPatch(alone, mesh, mode);  // the group is the whole mesh
    qptFreeMesh(mesh);

    // Other triangles, before and on the same vertices: a few (the chains are
    // walked) or many (the group's vertices are sorted into chain order), and
    // many after a vertex moved onto its own point (the run index is then in
    // force: the chains are walked again).
    for (int variant : {2, 100, -100}) {
      const int otherQuads = variant < 0 ? -variant : variant;
      qpfPatch* shared = meshfix::makePatch();
      qpfPatch* other = meshfix::makePatch();
      mesh = qptCreateMesh(511, 0);
      band(mesh, other, otherQuads);
      std::vector<qpfVertex*> v = band(mesh, shared, 7);
      if (variant < 0) {
        const float same[3] = {v[3]->point[0], v[3]->point[1], v[3]->point[2]};
        qptMeshMoveVertex(mesh, v[3], same);
      }
      qptMeshUnloadPatch(shared, mesh, mode);  // the group is part of the mesh
      EXPECT_EQ(pmeshDump(shared), pmeshDump(alone)) << variant;
      qptMeshUnloadMesh(mesh, mode);
      qptFreeMesh(mesh);
      qpfFreePatch(shared);
      qpfFreePatch(other);
    }
    qpfFreePatch(alone);
  }
}

TEST(PtUnload, PmeshGroupTurnsTheOtherTriangleListsOver) {
  for (uint32_t mode : {kStripLists, kTriFaces}) {
    qpfPatch* p = meshfix::makePatch();
    qpfPatch* q = meshfix::makePatch();
    qptMesh* mesh = qptCreateMesh(511, 0);
    const float c[3] = {0, 0, 0};
    qpfVertex* centre = qptMeshAddPoint(mesh, p, c, nullptr, nullptr, nullptr);
    auto corner = [&](qpfPatch* patch, float x, float y) {
      const float point[3] = {x, y, 0};
      return qptMeshAddPoint(mesh, patch, point, nullptr, nullptr, nullptr);
    };
    qptMeshAddTriangle(mesh, p, centre, corner(p, 1, 0), corner(p, 1, 1));
    std::vector<qptTriangle*> fan;
    for (int i = 0; i < 3; ++i) {
      fan.push_back(qptMeshAddTriangle(mesh, q, centre, corner(q, -1.0f - i, 0), corner(q, -1.0f - i, -1)));
    }
    auto listOf = [&](qpfVertex* v) {
      std::vector<qptTriangle*> out;
      for (const qptTriList* e = qptVertexTriList(mesh, v); e != nullptr; e = e->next) out.push_back(e->triangle);
      return out;
    };
    qptMeshUnloadPatch(p, mesh, mode);
    EXPECT_EQ(listOf(centre), fan);  // newest first, turned over once
    // A new triangle goes to the head of the list in its present order.
    qptTriangle* added = qptMeshAddTriangle(mesh, q, centre, corner(q, 0, -5), corner(q, 1, -5));
    EXPECT_EQ(listOf(centre), (std::vector<qptTriangle*>{added, fan[0], fan[1], fan[2]}));
    qptMeshUnloadMesh(mesh, mode);
    qptFreeMesh(mesh);
    qpfFreePatch(p);
    qpfFreePatch(q);
  }
}

TEST(PtUnload, KeysMakeSeparateGroups) {
  qpfPatch* p = meshfix::makePatch();
  qptMesh* mesh = qptCreateMesh(511, 0);
  band(mesh, p, 4);
  int i = 0;
  for (qptTriangle* t = mesh->firstTriangle; t != nullptr; t = t->next) t->key = (i++ < 4) ? -1 : 7;
  qptMeshUnloadPatch(p, mesh, kStripLists);
  EXPECT_EQ(meshfix::kinds(p), "FF");
  qptFreeMesh(mesh);
  qpfFreePatch(p);
}

// --- Property test ------------------------------------------------------------------------

struct Generated {
  std::vector<qpfPatch*> patches;
};

// A grid surface with holes, bends, flipped triangles, colour and texture
// seams and two patches, or a closed box of quads.
Generated generate(uint32_t seed, bool closed) {
  std::mt19937 rng(seed);
  Generated out;
  const uint8_t flags[] = {0x00, 0x0a};
  for (uint8_t f : flags) out.patches.push_back(meshfix::makePatch(f));
  auto vertexAt = [&](float x, float y, float z) {
    Pt p{x, y, z};
    p.r = static_cast<float>(rng() % 2);
    p.g = 0.25f * x;
    p.a = 1;
    p.u = 0.5f * x;
    p.v = static_cast<float>(rng() % 3 == 0 ? 0.1 : 0.0) + 0.5f * y;
    return p;
  };
  const int size = 12;
  if (!closed) {
    for (int i = 0; i < size; ++i) {
      for (int j = 0; j < size; ++j) {
        if (rng() % 11 == 0) continue;  // a hole
        qpfPatch* patch = out.patches[rng() % 3 == 0 ? 1 : 0];
        auto z = [&](int a, int b) { return ((a * 7 + b * 3) % 5 == 0) ? 0.5f : 0.0f; };
        Pt a = vertexAt(static_cast<float>(i), static_cast<float>(j), z(i, j));
        Pt b = vertexAt(static_cast<float>(i + 1), static_cast<float>(j), z(i + 1, j));
        Pt c = vertexAt(static_cast<float>(i + 1), static_cast<float>(j + 1), z(i + 1, j + 1));
        Pt d = vertexAt(static_cast<float>(i), static_cast<float>(j + 1), z(i, j + 1));
        if (rng() % 2 == 0) {
          meshfix::addPolygon(patch, {a, b, c});
          meshfix::addPolygon(patch, rng() % 9 == 0 ? std::vector<Pt>{a, d, c} : std::vector<Pt>{a, c, d});
        } else {
          meshfix::addPolygon(patch, {a, b, c, d});
        }
      }
    }
  } else {
    // The six faces of a cube of size x size quads, all in one patch.
    qpfPatch* patch = out.patches[0];
    for (int face = 0; face < 6; ++face) {
      const int axis = face / 2;
      const float side = (face % 2 == 0) ? 0.0f : static_cast<float>(size);
      for (int i = 0; i < size; ++i) {
        for (int j = 0; j < size; ++j) {
          auto corner = [&](int a, int b) {
            float p[3];
            p[axis] = side;
            p[(axis + 1) % 3] = static_cast<float>(a);
            p[(axis + 2) % 3] = static_cast<float>(b);
            return Pt{p[0], p[1], p[2]};
          };
          std::vector<Pt> quad = {corner(i, j), corner(i + 1, j), corner(i + 1, j + 1), corner(i, j + 1)};
          if (face % 2 == 0) std::reverse(quad.begin(), quad.end());
          meshfix::addPolygon(patch, quad);
        }
      }
    }
  }
  return out;
}

using EdgeSet = std::multiset<std::pair<std::string, std::string>>;

// Oriented edges without a reverse partner: the outline of a triangle set.
EdgeSet outline(const std::vector<meshfix::Tri>& tris) {
  EdgeSet edges;
  for (const auto& t : tris) {
    for (int k = 0; k < 3; ++k) edges.insert({t[k], t[(k + 1) % 3]});
  }
  EdgeSet out;
  for (const auto& e : edges) {
    if (edges.count({e.second, e.first}) == 0) out.insert(e);
  }
  return out;
}

double area(const std::vector<meshfix::Tri>& tris) {
  double sum = 0;
  for (const auto& t : tris) {
    float p[3][3];
    for (int k = 0; k < 3; ++k) std::memcpy(p[k], t[k].data(), 12);
    const double ux = p[1][0] - p[0][0], uy = p[1][1] - p[0][1], uz = p[1][2] - p[0][2];
    const double vx = p[2][0] - p[0][0], vy = p[2][1] - p[0][1], vz = p[2][2] - p[0][2];
    const double cx = uy * vz - uz * vy, cy = uz * vx - ux * vz, cz = ux * vy - uy * vx;
    sum += std::sqrt(cx * cx + cy * cy + cz * cz) / 2;
  }
  return sum;
}

TEST(PtUnload, EveryModeKeepsTheTriangles) {
  const uint32_t modes[] = {kTristrips, kStripLists, kTriFaces, polygons(4), polygons(8), polygons(255)};
  for (bool closed : {false, true}) {
    for (uint32_t seed = 1; seed <= 3; ++seed) {
      for (uint32_t mode : modes) {
        for (int32_t hashSize : {1, 511}) {
          if (hashSize == 1 && seed > 1) continue;
          SCOPED_TRACE(testing::Message() << "closed " << closed << " seed " << seed << " mode " << std::hex << mode
                                          << std::dec << " hash " << hashSize);
          Generated g = generate(seed, closed);
          std::vector<std::vector<meshfix::Tri>> before;
          for (qpfPatch* p : g.patches) before.push_back(meshfix::patchTriangles(p));
          qptMesh* mesh = qptCreateMesh(hashSize, 0);
          for (qpfPatch* p : g.patches) qptMeshLoadPatch(mesh, p);
          EXPECT_EQ(MeshNoDropTri(mesh), 0);
          qptMeshUnloadMesh(mesh, mode);
          EXPECT_EQ(MeshNoTriangles(mesh), 0);
          EXPECT_EQ(mesh->firstKept, nullptr);
          qptFreeMesh(mesh);
          for (size_t i = 0; i < g.patches.size(); ++i) {
            const auto after = meshfix::patchTriangles(g.patches[i]);
            if ((mode & 0xff) == 0) {
              std::vector<meshfix::Tri> lost, gained;
              std::set_difference(before[i].begin(), before[i].end(), after.begin(), after.end(),
                                  std::back_inserter(lost));
              std::set_difference(after.begin(), after.end(), before[i].begin(), before[i].end(),
                                  std::back_inserter(gained));
              EXPECT_EQ(lost.size(), 0u) << "of " << before[i].size();
              EXPECT_EQ(gained.size(), 0u) << "of " << after.size();
            } else {
              // Polygons re-triangulate their faces: the outline, the vertices
              // and the area stay.
              EXPECT_EQ(outline(after), outline(before[i]));
              EXPECT_NEAR(area(after), area(before[i]), 1e-3);
              if (closed && !before[i].empty()) {
                size_t faces = 0;
                for (const auto& list : faceLists(g.patches[i])) faces += static_cast<size_t>(list.second);
                EXPECT_LT(faces, before[i].size() * 3 / 4);  // most coplanar pairs merge
              }
            }
          }
          for (qpfPatch* p : g.patches) qpfFreePatch(p);
        }
      }
    }
  }
}

TEST(PtUnload, SeedIndexFindsThePlainWalksSeeds) {
  for (bool closed : {false, true}) {
    for (uint32_t seed = 1; seed <= 3; ++seed) {
      for (int n : {4, 8, 255}) {
        SCOPED_TRACE(testing::Message() << closed << " " << seed << " " << n);
        std::vector<std::vector<std::string>> dumps[2];
        for (bool plain : {false, true}) {
          qptPlainSeedScan = plain;
          Generated g = generate(seed, closed);
          qptMesh* mesh = qptCreateMesh(511, 0);
          for (qpfPatch* p : g.patches) qptMeshLoadPatch(mesh, p);
          qptMeshUnloadMesh(mesh, polygons(n));
          qptFreeMesh(mesh);
          for (qpfPatch* p : g.patches) {
            dumps[plain ? 1 : 0].push_back(pmeshDump(p));
            qpfFreePatch(p);
          }
        }
        qptPlainSeedScan = false;
        EXPECT_EQ(dumps[0], dumps[1]);
      }
    }
  }
}

TEST(PtUnload, KwlLine) {
  kqt::qSetEdition(kqt::kEditionKwl);
  const std::vector<Pt> quad = {xy(0, 0), xy(1, 0), xy(1, 1), xy(0, 1)};
  // A flagged pmesh setting gives pmeshes only where vertices carry normals
  // or colours.
  for (uint8_t flags : {0x00, 0x01, 0x02, 0x08}) {
    SCOPED_TRACE(static_cast<int>(flags));
    qpfPatch* p = meshfix::makePatch(flags);
    meshfix::addPolygon(p, quad);
    roundTrip(p, 0x10000);
    EXPECT_EQ(meshfix::kinds(p), (flags & 3) != 0 ? "F" : "D");
    qpfFreePatch(p);
  }
  // Bit 0x20000 gives a pmesh everywhere, with polygons, never strip lists.
  qpfPatch* p = meshfix::makePatch();
  meshfix::addPolygon(p, quad);
  roundTrip(p, 0x20004);
  EXPECT_EQ(faceLists(p), (std::vector<std::pair<int32_t, int32_t>>{{4, 1}}));
  qpfFreePatch(p);
  // Strip lists of a pmesh are not loaded.
  p = meshfix::makePatch();
  meshfix::addPmesh(p, {xy(0, 0), xy(1, 0), xy(1, 1), xy(0, 1)}, {{0, 1, 2, 3}}, {{0, 2, 3}});
  qptMesh* mesh = qptCreateMesh(511, 0);
  qptMeshLoadPatch(mesh, p);
  EXPECT_EQ(MeshNoTriangles(mesh), 1);
  qptMeshUnloadMesh(mesh, 0);
  qptFreeMesh(mesh);
  qpfFreePatch(p);
  kqt::qSetEdition(kqt::kEditionHqm);
}

TEST(PtUnload, EmptyPatchAndMesh) {
  qpfPatch* p = meshfix::makePatch();
  for (uint32_t mode : {kTristrips, kStripLists, polygons(8)}) {
    qptMesh* mesh = qptCreateMesh(511, 0);
    EXPECT_EQ(qptMeshLoadPatch(mesh, p), 0);
    EXPECT_EQ(qptMeshUnloadPatch(p, mesh, mode), 0);
    EXPECT_EQ(qptMeshUnloadMesh(mesh, mode), 0);
    EXPECT_EQ(p->firstGeometry, nullptr);
    qptFreeMesh(mesh);
  }
  qpfFreePatch(p);
}

}  // namespace
