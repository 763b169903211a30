// Mesh unloading: tristrips, strip lists, polygons and triangle pmeshes, the
// pmesh pool order, groups, and a property test over generated meshes.
#include "ptool/ptunload.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "pfile/pfgeom.h"
#include "pfile/pfobject.h"
#include "pfile/pfplist.h"
#include "pfile/pfvertex.h"
#include "ptool/ptmesh.h"
#include "ptool/ptmindex.h"
#include "ptool/ptmload.h"
#include "ptool/ptver.h"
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
  Pt c3AtLimit = c3;  // off by the float nearest 0.001, which lies above it
  c3AtLimit.u = 0.001f;
  Pt c3WithinLimit = c3;
  c3WithinLimit.u = 0.0009f;
  const std::vector<std::vector<int32_t>> kQuad = {{0, 1, 2}, {0, 2, 3}};
  const QuadCase cases[] = {
      {"coplanar quad", 0, {c0, c1, c2, c3}, kQuad, 4, {{4, 1}}},
      {"n = 3 keeps triangles", 0, {c0, c1, c2, c3}, kQuad, 3, {{3, 2}}},
      {"linear colour and texture", 0x0a, {c0, c1, c2, c3}, kQuad, 4, {{4, 1}}},
      {"bent", 0, {c0, c1, c2, c3Bent}, kQuad, 4, {{3, 2}}},
      {"colour does not interpolate", 0x02, {c0, c1, c2, c3Colour}, kQuad, 4, {{3, 2}}},
      {"texture does not interpolate", 0x08, {c0, c1, c2, c3Texture}, kQuad, 4, {{3, 2}}},
      {"texture ignored without its flag", 0x02, {c0, c1, c2, c3Texture}, kQuad, 4, {{4, 1}}},
      {"texture off by the float of 0.001", 0x08, {c0, c1, c2, c3AtLimit}, kQuad, 4, {{3, 2}}},
      {"texture off by less than 0.001", 0x08, {c0, c1, c2, c3WithinLimit}, kQuad, 4, {{4, 1}}},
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

// The normals' dot product is compared with 0.9999 itself: its float lies
// below it and is refused, the next float up merges.
TEST(PtUnload, CoplanarLimitIsTheDecimalValue) {
  const float limit = 0.9999f;
  for (float c : {limit, std::nextafter(limit, 1.0f)}) {
    SCOPED_TRACE(c);
    qpfPatch* p = meshfix::makePatch();
    meshfix::addPmesh(p, {xy(0, 0), xy(1, 0), xy(1, 1), xy(0, 1)}, {}, {{0, 1, 2}, {0, 2, 3}});
    qptMesh* mesh = qptCreateMesh(511, 1);
    qptMeshLoadPatch(mesh, p);
    qptTriangle* second = mesh->firstTriangle->next;
    ASSERT_NE(second, nullptr);
    const float turned[3] = {0, std::sqrt(1 - c * c), c};
    qptSetTriangleFaceNormal(second, turned);
    qptMeshUnloadPatch(p, mesh, polygons(4));
    qptFreeMesh(mesh);
    EXPECT_EQ(faceLists(p), (std::vector<std::pair<int32_t, int32_t>>{c == limit ? std::pair{3, 2} : std::pair{4, 1}}));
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
      for (const qptTriList* e = qptVertexTriList(mesh, v); e != nullptr; e = qptTriListNext(e))
        out.push_back(qptTriListTriangle(e));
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
Generated generate(uint32_t seed, bool closed, int size = 12) {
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

// Pool indexes of very large groups take the flags byte's bits too, once
// every vertex is emitted; forced on small models they must give the same
// pmeshes, with and without moved (equal) vertices.
TEST(PtUnload, WidePoolIndexesGiveTheSameOutput) {
  for (bool moves : {false, true}) {
    for (uint32_t seed = 1; seed <= 3; ++seed) {
      for (uint32_t mode : {kStripLists, kTriFaces, polygons(8)}) {
        SCOPED_TRACE(testing::Message() << moves << " " << seed << " " << std::hex << mode);
        std::vector<std::vector<std::string>> dumps[2];
        for (bool wide : {false, true}) {
          qptWidePoolIndexes = wide;
          Generated g = generate(seed, true);
          qptMesh* mesh = qptCreateMesh(7, 0);
          for (qpfPatch* p : g.patches) qptMeshLoadPatch(mesh, p);
          if (moves) {
            std::vector<qptTriangle*> order;
            for (qptTriangle* t = mesh->firstTriangle; t != nullptr; t = t->next) order.push_back(t);
            for (size_t m = 0; m + 1 < order.size() && m < 8; m += 2) {
              const float* target = order[m + 1]->vertex[1]->point;
              const float point[3] = {target[0], target[1], target[2]};
              qptMeshMoveVertex(mesh, order[m]->vertex[0], point);
            }
          }
          qptMeshUnloadMesh(mesh, mode);
          qptFreeMesh(mesh);
          for (qpfPatch* p : g.patches) {
            dumps[wide ? 1 : 0].push_back(pmeshDump(p));
            qpfFreePatch(p);
          }
        }
        qptWidePoolIndexes = false;
        EXPECT_EQ(dumps[0], dumps[1]);
        EXPECT_FALSE(dumps[0].empty());
      }
    }
  }
}

// A read pmesh of a grid, larger than a block of the vertex pool, loaded
// into a mesh; with `keys` the triangles of the upper rows get key 7 (two
// groups sharing a row of vertices).
qptMesh* loadedGrid(qpfPatch* patch, int side, bool keys) {
  std::vector<Pt> pool;
  for (int j = 0; j < side; ++j) {
    for (int i = 0; i < side; ++i) {
      Pt p{static_cast<float>(i), static_cast<float>(j), static_cast<float>((i * 7 + j * 3) % 5)};
      p.u = 0.5f * static_cast<float>(i);
      p.v = -0.25f * static_cast<float>(j);
      pool.push_back(p);
    }
  }
  std::vector<std::vector<int32_t>> faces;
  for (int j = 0; j + 1 < side; ++j) {
    for (int i = 0; i + 1 < side; ++i) {
      const int32_t a = j * side + i, b = a + 1, d = a + side, e = d + 1;
      faces.push_back({a, b, e});
      faces.push_back({a, e, d});
    }
  }
  meshfix::addPmesh(patch, pool, {}, faces);
  qptMesh* mesh = qptCreateMesh(4093, 0);
  qptMeshLoadPatch(mesh, patch);
  if (keys) {
    const int32_t half = static_cast<int32_t>(faces.size() / 2);
    int32_t n = 0;
    for (qptTriangle* t = mesh->firstTriangle; t != nullptr; t = t->next) t->key = n++ < half ? -1 : 7;
  }
  return mesh;
}

// The pmesh pools end in records one after another in pool order (a break
// only where a block of the pool ends), each whole and linked both ways in
// its pmesh, with the old records given back; the pmeshes are those of an
// unload that leaves the records where they were, with narrow and with
// wide pool indexes, for one group and for two.
TEST(PtUnload, PmeshPoolsEndInRecordsInPoolOrder) {
  constexpr int kSide = 136;  // 18496 vertices: a block and a part
  const size_t stride = sizeof(qpfVertex);  // note: attribute words lie apart
  for (bool keys : {false, true}) {
    for (uint32_t mode : {kStripLists, kTriFaces, polygons(8)}) {
      std::vector<std::string> first;
      int64_t firstLive = 0;
      for (bool wide : {false, true}) {
        for (bool keep : {true, false}) {
          SCOPED_TRACE(testing::Message() << keys << " " << std::hex << mode << " " << wide << " " << keep);
          qptWidePoolIndexes = wide;
          qptKeepPoolRecords = keep;
          qpfPatch* patch = meshfix::makePatch(0x08);
          qptMesh* mesh = loadedGrid(patch, kSide, keys);
          qptMeshUnloadPatch(patch, mesh, mode);
          qptFreeMesh(mesh);
          qptKeepPoolRecords = false;
          qptWidePoolIndexes = false;
          const std::vector<std::string> dump = pmeshDump(patch);
          if (first.empty()) {
            first = dump;
            firstLive = qpfLiveVertexCount();
          } else {
            EXPECT_EQ(dump, first);
            EXPECT_EQ(qpfLiveVertexCount(), firstLive) << "each old record went back";
          }
          size_t pmeshes = 0;
          for (qpfGeometry* g = patch->firstGeometry; g != nullptr; g = g->next) {
            if (g->kind != kqpfPmesh) continue;
            ++pmeshes;
            int32_t count = 0;
            int32_t breaks = 0;
            const qpfVertex* before = nullptr;
            for (qpfVertex* v = qpfGetFrstVERTEX(g); v != nullptr; before = v, v = qpfGetNextVERTEX(v), ++count) {
              ASSERT_EQ(qpfVertexParent(v), g);
              ASSERT_EQ(qpfVertexPrev(v), before);
              if (before != nullptr && reinterpret_cast<const char*>(v) - reinterpret_cast<const char*>(before) !=
                                           static_cast<ptrdiff_t>(stride))
                ++breaks;
            }
            EXPECT_EQ(count, qpfGetVertexCount(g));
            EXPECT_EQ(qpfGetVertexHead(g, nullptr)[0], qpfGetFrstVERTEX(g));
            if (keep) {
              EXPECT_GT(breaks, count / 2) << "the pool's order is not the read order";
            } else {
              EXPECT_LE(breaks, count / 16000 + 1) << "a break only where a block ends";
            }
          }
          EXPECT_EQ(pmeshes, keys ? 2u : 1u);
          qpfFreePatch(patch);
          // note: records given back are handed out again last freed first;
          // each case starts from an empty pool.
          qpfFreeAllVertices();
        }
      }
    }
  }
}

// A pool vertex no triangle names stays out of the pmesh a whole-mesh
// unload makes: the pmesh is the one made without it, in every mode, with
// the pool compacted or not, wherever in the pool the unused vertex lies.
TEST(PtUnload, UnusedPoolVerticesLeaveThePmeshAsIfAbsent) {
  constexpr int kSide = 12;
  const auto pmeshOf = [&](const std::vector<int>& unusedAt, uint32_t mode) {
    std::vector<Pt> pool;
    std::vector<int32_t> place;  // grid vertex -> pool index
    for (int n = 0; n < kSide * kSide; ++n) {
      while (std::find(unusedAt.begin(), unusedAt.end(), static_cast<int>(pool.size())) != unusedAt.end()) {
        pool.push_back(Pt{100.0f + static_cast<float>(pool.size()), -3.0f, 2.0f});
      }
      place.push_back(static_cast<int32_t>(pool.size()));
      pool.push_back(Pt{static_cast<float>(n % kSide), static_cast<float>(n / kSide), static_cast<float>(n % 3)});
    }
    for (int at : unusedAt) {
      if (at >= static_cast<int>(pool.size())) pool.push_back(Pt{-50.0f - static_cast<float>(at), 1.0f, 1.0f});
    }
    std::vector<std::vector<int32_t>> faces;
    for (int j = 0; j + 1 < kSide; ++j) {
      for (int i = 0; i + 1 < kSide; ++i) {
        const int a = j * kSide + i;
        faces.push_back({place[a], place[a + 1], place[a + kSide + 1]});
        faces.push_back({place[a], place[a + kSide + 1], place[a + kSide]});
      }
    }
    qpfPatch* patch = meshfix::makePatch();
    meshfix::addPmesh(patch, pool, {}, faces);
    qptMesh* mesh = qptCreateMesh(97, 0);
    qptMeshLoadPatch(mesh, patch);
    qptMeshUnloadPatch(patch, mesh, mode);
    qptFreeMesh(mesh);
    std::vector<std::string> dump = pmeshDump(patch);
    qpfFreePatch(patch);
    return dump;
  };
  for (uint32_t mode : {kStripLists, kTriFaces, polygons(8)}) {
    for (bool keep : {false, true}) {
      SCOPED_TRACE(testing::Message() << std::hex << mode << " " << keep);
      qptKeepPoolRecords = keep;
      const std::vector<std::string> plain = pmeshOf({}, mode);
      ASSERT_FALSE(plain.empty());
      for (const std::vector<int>& unused : {std::vector<int>{0}, {70}, {kSide * kSide}, {3, 4, 90}}) {
        EXPECT_EQ(pmeshOf(unused, mode), plain) << unused.front();
      }
      qptKeepPoolRecords = false;
    }
  }
}

// A tristrip unload of the whole mesh, with every vertex on a triangle
// (the mesh's waiting list goes at the start) or with one on none (the list
// stays): the same strips, no strip vertex left marked, the vertex on no
// triangle still found in the mesh afterwards and the strips' vertices not.
TEST(PtUnload, TristripUnloadOfTheWholeMeshLeavesOnlyUnusedVerticesInTheHash) {
  std::vector<std::vector<std::string>> dumps;
  for (bool unused : {false, true}) {
    SCOPED_TRACE(unused);
    qpfPatch* p = meshfix::makePatch();
    qptMesh* mesh = qptCreateMesh(31, 0);
    const std::vector<qpfVertex*> v = band(mesh, p, 9);
    const float lone[3] = {50, 50, 1};
    qpfVertex* loneVertex = unused ? qptMeshAddPoint(mesh, p, lone, nullptr, nullptr, nullptr) : nullptr;
    const float first[3] = {v[0]->point[0], v[0]->point[1], v[0]->point[2]};
    qptMeshUnloadPatch(p, mesh, kTristrips);
    std::vector<std::string> dump;
    std::vector<const qpfVertex*> emitted;
    for (qpfGeometry* g = p->firstGeometry; g != nullptr; g = g->next) {
      ASSERT_EQ(g->kind, kqpfTristrip);
      std::string strip;
      for (qpfVertex* w = qpfGetFrstVERTEX(g); w != nullptr; w = qpfGetNextVERTEX(w)) {
        EXPECT_EQ(w->marks & kQptMarkUsed, 0u);
        strip += meshfix::vertexKey(w) + ";";
        emitted.push_back(w);
      }
      dump.push_back(strip);
    }
    dumps.push_back(dump);
    qpfVertex* again = qptMeshAddPoint(mesh, p, first, nullptr, nullptr, nullptr);
    EXPECT_EQ(std::find(emitted.begin(), emitted.end(), again), emitted.end()) << "the strips' vertices left the mesh";
    if (unused) {
      EXPECT_EQ(qptMeshAddPoint(mesh, p, lone, nullptr, nullptr, nullptr), loneVertex);
    }
    qptFreeMesh(mesh);
    qpfFreePatch(p);
  }
  EXPECT_EQ(dumps[0], dumps[1]);
}

// A patch's unload gives the record space's pieces back to the system as
// their triangles go, in every mode, for one group (whose releases are
// otherwise deferred to the patch's end) and for two: nearly all the
// triangles' bytes went back before the unload's closing reset.
TEST(PtUnload, PatchUnloadGivesTheRecordPiecesBackAsItGoes) {
  constexpr int kSide = 100;
  constexpr size_t kTriangleBytes = size_t{2} * (kSide - 1) * (kSide - 1) * kQptArenaTriangleBytes;
  for (bool keys : {false, true}) {
    for (uint32_t mode : {kTristrips, kStripLists, kTriFaces, polygons(8)}) {
      SCOPED_TRACE(testing::Message() << keys << " " << std::hex << mode);
      qpfPatch* patch = meshfix::makePatch(0x08);
      qptMesh* mesh = loadedGrid(patch, kSide, keys);
      const size_t before = mesh->index->records.returnedBytes;
      qptMeshUnloadPatch(patch, mesh, mode);
      EXPECT_EQ(mesh->triangleCount, 0);
      EXPECT_GE(mesh->index->records.returnedBytes - before, kTriangleBytes * 9 / 10);
      EXPECT_EQ(mesh->index->records.returnDepth, 0);
      qptFreeMesh(mesh);
      qpfFreePatch(patch);
      qpfFreeAllVertices();
    }
  }
}

// note: the larger grid gives the seed tree many levels, whose bounds go
// stale as polygons take triangles ahead of the seed.
TEST(PtUnload, SeedIndexFindsThePlainWalksSeeds) {
  for (const auto& [closed, size] : {std::pair{false, 12}, std::pair{true, 12}, std::pair{false, 48}}) {
    for (uint32_t seed = 1; seed <= 3; ++seed) {
      for (int n : {4, 8, 255}) {
        SCOPED_TRACE(testing::Message() << closed << " " << size << " " << seed << " " << n);
        std::vector<std::vector<std::string>> dumps[2];
        for (bool plain : {false, true}) {
          qptPlainSeedScan = plain;
          Generated g = generate(seed, closed, size);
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

// A flat pmesh of side x side points, 40 units up, for a patch.
void addFlatGrid(qpfPatch* patch, int side) {
  std::vector<Pt> pool;
  std::vector<std::vector<int32_t>> faces;
  for (int j = 0; j < side; ++j) {
    for (int i = 0; i < side; ++i) pool.push_back(Pt{static_cast<float>(i), static_cast<float>(j) + 40, 0});
  }
  for (int j = 0; j + 1 < side; ++j) {
    for (int i = 0; i + 1 < side; ++i) {
      const int32_t a = j * side + i;
      faces.push_back({a, a + 1, a + side + 1});
      faces.push_back({a, a + side + 1, a + side});
    }
  }
  meshfix::addPmesh(patch, pool, {}, faces);
}

// Runs `dump` with none of the test switches set, then with each of
// `switches` set alone, and expects the same dump, not empty, every time.
void expectSameWithEachSwitch(std::initializer_list<bool*> switches,
                              const std::function<std::vector<std::string>()>& dump) {
  const std::vector<std::string> plain = dump();
  EXPECT_FALSE(plain.empty());
  for (bool* on : switches) {
    *on = true;
    const std::vector<std::string> switched = dump();
    *on = false;
    EXPECT_EQ(plain, switched);
  }
}

// The seed positions by record slot (with the slots of other groups empty
// between) give the polygons of positions by list place: for one key, for
// keys in stripes, for a group whose slots lie too far apart, and for a
// patch loaded into records given back before (its slots fall along its
// list), by the seed index and by the plain walk.
TEST(PtUnload, SeedPositionsBySlotGiveTheListPlacesPolygons) {
  enum class Keys { One, Stripes, Sparse, Reused };
  for (Keys keys : {Keys::One, Keys::Stripes, Keys::Sparse, Keys::Reused}) {
    for (int n : {4, 8}) {
      SCOPED_TRACE(testing::Message() << static_cast<int>(keys) << " " << n);
      expectSameWithEachSwitch({&qptSeedPositionsByList, &qptPlainSeedScan}, [&] {
        qpfPatch* patch = meshfix::makePatch(0x08);
        qpfPatch* before = nullptr;
        qptMesh* mesh = nullptr;
        if (keys == Keys::Reused) {
          before = meshfix::makePatch(0x08);
          mesh = loadedGrid(before, 12, false);
          for (int i = 0; i < 100; ++i) qptMeshRemoveTriangle(mesh, mesh->firstTriangle);
          addFlatGrid(patch, 20);
          qptMeshLoadPatch(mesh, patch);
        } else {
          mesh = loadedGrid(patch, 30, false);
          int32_t at = 0;
          for (qptTriangle* t = mesh->firstTriangle; t != nullptr; t = t->next, ++at) {
            if (keys == Keys::Stripes) t->key = (at / 7) % 2;
            if (keys == Keys::Sparse) t->key = at > 0 && at < 400 ? 1 : 0;
          }
        }
        qptMeshUnloadPatch(patch, mesh, polygons(n));
        if (before != nullptr) qptMeshUnloadPatch(before, mesh, polygons(n));
        qptFreeMesh(mesh);
        std::vector<std::string> dump = pmeshDump(patch);
        qpfFreePatch(patch);
        if (before != nullptr) qpfFreePatch(before);
        return dump;
      });
    }
  }
}

// A group that is the whole triangle list keeps its seed areas in its
// records: the polygons are those of areas kept apart and of positions by
// list place. Cases: a whole grid; a grid whose list runs into records
// given back before (the slots fall along it, so the list the areas took
// words of is put back and the positions go by list place); the same with
// the mesh's normals kept; and a grid with holes, whose slots stay empty.
TEST(PtUnload, SeedAreasInTheRecordsGiveTheSamePolygons) {
  enum class Case { Whole, Reused, ReusedWithNormals, Holes };
  for (Case c : {Case::Whole, Case::Reused, Case::ReusedWithNormals, Case::Holes}) {
    for (int n : {4, 8}) {
      SCOPED_TRACE(testing::Message() << static_cast<int>(c) << " " << n);
      expectSameWithEachSwitch({&qptSeedAreasApart, &qptSeedPositionsByList}, [&] {
        qpfPatch* patch = meshfix::makePatch(0x08);
        qptMesh* mesh = loadedGrid(patch, 24, false);
        if (c == Case::Reused || c == Case::ReusedWithNormals) {
          // note: the grid's own pmesh again, further on, into the records
          // of the 150 triangles taken out of the list's front.
          for (int i = 0; i < 150; ++i) qptMeshRemoveTriangle(mesh, mesh->firstTriangle);
          addFlatGrid(patch, 10);
          qptMeshLoadPatch(mesh, patch);
          if (c == Case::ReusedWithNormals) qptMeshCalcNormals(mesh);
        } else if (c == Case::Holes) {
          int at = 0;
          for (qptTriangle* t = mesh->firstTriangle; t != nullptr; ++at) {
            qptTriangle* next = t->next;
            if (at % 5 == 2 || at % 11 == 0) qptMeshRemoveTriangle(mesh, t);
            t = next;
          }
        }
        qptMeshUnloadPatch(patch, mesh, polygons(n));
        EXPECT_EQ(mesh->triangleCount, 0);
        EXPECT_EQ(mesh->firstTriangle, nullptr);
        qptFreeMesh(mesh);
        std::vector<std::string> dump = pmeshDump(patch);
        qpfFreePatch(patch);
        return dump;
      });
    }
  }
}

// A mesh that keeps no normals drops its degenerate triangles and unloads
// the polygons that the normals made beforehand give; the triangles left
// after the first patch then carry the normals qptMeshCalcNormals gives.
TEST(PtUnload, PolygonsWithoutKeptNormalsAreThoseOfKeptOnes) {
  for (const bool closed : {false, true}) {
    for (uint32_t seed = 1; seed <= 2; ++seed) {
      SCOPED_TRACE(testing::Message() << closed << " " << seed);
      std::vector<std::string> dumps[2];
      std::vector<std::vector<float>> left[2];
      int32_t dropped[2] = {0, 0};
      for (int kept = 0; kept < 2; ++kept) {
        Generated g = generate(seed, closed, 16);
        // note: flat triangles along the first row, sharing its vertices.
        for (int i = 0; i < 3; ++i) {
          const auto x = static_cast<float>(2 * i);
          meshfix::addPolygon(g.patches[0], {Pt{x, 0, 0}, Pt{x + 1, 0, 0}, Pt{x + 2, 0, 0}});
        }
        qptMesh* mesh = qptCreateMesh(511, 0);
        for (qpfPatch* p : g.patches) qptMeshLoadPatch(mesh, p);
        if (kept == 1) qptMeshCalcNormals(mesh);
        qptMeshUnloadPatch(g.patches[0], mesh, polygons(6));
        EXPECT_EQ(mesh->normals, 1u);
        for (qptTriangle* t = mesh->firstTriangle; t != nullptr; t = t->next) {
          const float* n = qptTriangleFaceNormal(t);
          left[kept].push_back({n[0], n[1], n[2]});
        }
        qptMeshUnloadMesh(mesh, polygons(6));
        dropped[kept] = mesh->droppedCount;
        qptFreeMesh(mesh);
        for (qpfPatch* p : g.patches) {
          for (const std::string& line : pmeshDump(p)) dumps[kept].push_back(line);
          qpfFreePatch(p);
        }
      }
      EXPECT_EQ(dumps[0], dumps[1]);
      EXPECT_EQ(left[0], left[1]);
      EXPECT_EQ(dropped[0], dropped[1]);
      EXPECT_GE(dropped[0], 3);
      EXPECT_EQ(left[0].empty(), closed);
    }
  }
}

// A book of pages round one spine, turned alternately, gives triangles of
// hundreds of connections (some one more, with a flap across another
// edge): the seed index still finds the plain walk's seeds among them.
TEST(PtUnload, SeedIndexFindsThePlainWalksSeedsAmongManyConnections) {
  constexpr int kPages = 512;
  std::vector<std::string> dumps[2];
  int32_t most = 0;
  for (bool plain : {false, true}) {
    qptPlainSeedScan = plain;
    qpfPatch* p = meshfix::makePatch();
    const Pt low{0, 0, 0}, high{0, 0, 1};
    const auto outer = [](int i) {
      const double angle = 2 * M_PI * i / kPages;
      const auto radius = static_cast<float>(12 - (i * 37) % 11);
      return Pt{radius * static_cast<float>(std::cos(angle)), radius * static_cast<float>(std::sin(angle)), 0.5f};
    };
    for (int i = 0; i < kPages; ++i) {
      if (i % 2 == 0) {
        meshfix::addPolygon(p, {low, high, outer(i)});
      } else {
        meshfix::addPolygon(p, {high, low, outer(i)});
      }
    }
    for (int i = 0; i < kPages; i += 6) {
      const Pt out = outer(i);
      meshfix::addPolygon(p, {out, high, Pt{out.x * 2, out.y * 2, 1}});
    }
    qptMesh* mesh = qptCreateMesh(511, 0);
    qptMeshLoadPatch(mesh, p);
    for (qptTriangle* t = mesh->firstTriangle; t != nullptr; t = t->next) {
      most = std::max(most, qptTriangleConnectionCount(t));
    }
    qptMeshUnloadMesh(mesh, polygons(3));
    qptFreeMesh(mesh);
    dumps[plain ? 1 : 0] = pmeshDump(p);
    qpfFreePatch(p);
  }
  qptPlainSeedScan = false;
  EXPECT_GT(most, 256);
  EXPECT_EQ(dumps[0], dumps[1]);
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

// The points of every face of the patch's pmeshes, in face order.
std::vector<std::vector<std::pair<float, float>>> facePoints(qpfPatch* p) {
  std::vector<std::vector<std::pair<float, float>>> out;
  for (qpfGeometry* g = p->firstGeometry; g != nullptr; g = g->next) {
    if (g->kind != kqpfPmesh) continue;
    qpfVertex** table = nullptr;
    const int32_t count = qpfCreateVertexTable(g, &table);
    for (qpfCList* cl = qpfGetFrstCList(g); cl != nullptr; cl = qpfGetNextCList(cl)) {
      for (int32_t f = 0; f < cl->faceCount; ++f) {
        out.emplace_back();
        for (int32_t k = 0; k < cl->pcount; ++k) {
          const int32_t i = qpfGetCListFace(cl, f)[k];
          if (i >= 0 && i < count) out.back().push_back({table[i]->point[0], table[i]->point[1]});
        }
      }
    }
    std::free(table);
  }
  return out;
}

// The hqm line starts a face at the corner of the largest cross product (the
// first on ties: a triangle starts at its second slot) and refuses a
// straight corner; the kwl line starts at the polygon's vertex 0
// (the seed's first slot) and lets a straight corner pass.
TEST(PtUnload, FaceStartAndStraightCornersByToolLine) {
  using Face = std::vector<std::pair<float, float>>;
  struct LineCase {
    const kqt::Edition* edition;
    uint32_t mode;
    Face square;
    std::vector<Face> straight;
  };
  const LineCase lines[] = {
      {&kqt::kEditionHqm, polygons(4), {{1, 1}, {0, 1}, {0, 0}, {1, 0}}, {{{1, 0}, {1, 1}, {0, 0}}, {{2, 0}, {1, 1}, {1, 0}}}},
      {&kqt::kEditionKwl, 0x20004, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{{0, 0}, {1, 0}, {2, 0}, {1, 1}}}},
  };
  for (const LineCase& line : lines) {
    kqt::qSetEdition(*line.edition);
    SCOPED_TRACE(line.edition->profileName);
    qpfPatch* p = meshfix::makePatch();
    meshfix::addPmesh(p, {xy(0, 0), xy(1, 0), xy(1, 1), xy(0, 1)}, {}, {{0, 1, 2}, {0, 2, 3}});
    roundTrip(p, line.mode);
    EXPECT_EQ(facePoints(p), std::vector<Face>{line.square});
    qpfFreePatch(p);
    p = meshfix::makePatch();
    meshfix::addPmesh(p, {xy(0, 0), xy(1, 0), xy(2, 0), xy(1, 1)}, {}, {{0, 1, 3}, {1, 2, 3}});
    roundTrip(p, line.mode);
    EXPECT_EQ(facePoints(p), line.straight);
    qpfFreePatch(p);
  }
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


// --- A plain re-implementation, for comparison ---------------------------------------
//
// The mesh and its unloading written as the direct walks they are: bucket
// chains as vectors walked from the head, triangle and connection lists with
// the head at the front, every search a linear scan of the triangle list.
// Slow, with nothing beside the orders themselves; the library's output must
// be identical to it.
namespace plain {

int mod3(int value) { return ((value % 3) + 3) % 3; }

struct Vert {
  std::vector<float> words;  // point, then the layout's attribute words
  uint8_t flags = 0;
  std::vector<int> tris;     // triangle list, head first
  bool inHash = true;
};

struct Tri {
  int patch = -1;  // none once taken
  int v[3] = {};
  int idx[3] = {};
  std::vector<std::pair<int, int>> conns;  // (neighbour, edge), head first
  float normal[3] = {0, 0, 0};
  int key = -1;
  int next = -1;
  int prev = -1;
};

struct Geo {
  char kind = 'D';
  std::vector<std::string> verts;
  std::vector<std::vector<int>> strips;
  std::vector<std::pair<int, std::vector<int>>> faces;  // (pcount, indexes)
};

std::string bytesOf(const std::vector<float>& words) {
  return std::string(reinterpret_cast<const char*>(words.data()), words.size() * 4);
}

class Mesh {
 public:
  Mesh(int hashSize, const std::vector<uint8_t>& patchFlags, bool kwl)
      : hashSize_(hashSize), flags_(patchFlags), kwl_(kwl), chains_(static_cast<size_t>(hashSize)),
        out_(patchFlags.size()) {}

  int addVertex(int patch, const Pt& p) {
    qpfVertex* made = meshfix::makeVertex(p);
    const qpfVertexLayout* layout = qpfGetVertexLayout();
    Vert v;
    v.words.assign(made->point, made->point + 3);
    v.words.insert(v.words.end(), qpfVertexAttributes(made), qpfVertexAttributes(made) + layout->attributeSize / 4);
    qpfFreeVertex(made);
    v.flags = flags_[static_cast<size_t>(patch)];
    verts_.push_back(v);
    const int id = static_cast<int>(verts_.size()) - 1;
    std::vector<int>& chain = chains_[bucket(id)];
    for (size_t i = 0; i < chain.size(); ++i) {
      const int c = cmp(chain[i], id);
      if (c == 0) {
        verts_.pop_back();
        return chain[i];
      }
      if (c < 0) {
        chain.insert(chain.begin() + static_cast<std::ptrdiff_t>(i), id);
        return id;
      }
    }
    chain.push_back(id);
    return id;
  }

  void moveVertex(int id, const float point[3]) {
    std::vector<int>& old = chains_[bucket(id)];
    old.erase(std::find(old.begin(), old.end(), id));
    std::copy(point, point + 3, verts_[static_cast<size_t>(id)].words.begin());
    std::vector<int>& chain = chains_[bucket(id)];
    auto at = std::find_if(chain.begin(), chain.end(), [&](int e) { return cmp(e, id) <= 0; });
    chain.insert(at, id);
  }

  void addTriangle(int patch, int a, int b, int c) {
    if (a == b || b == c || a == c) {
      ++dropped_;
      return;
    }
    Tri t;
    t.patch = patch;
    t.v[0] = a;
    t.v[1] = b;
    t.v[2] = c;
    tris_.push_back(t);
    const int id = static_cast<int>(tris_.size()) - 1;
    list_.push_back(id);
    for (int j = 0; j < 3; ++j) {
      const int vj = tris_[static_cast<size_t>(id)].v[j];
      const int vi = tris_[static_cast<size_t>(id)].v[(j + 1) % 3];
      for (int u : verts_[static_cast<size_t>(vj)].tris) {
        const Tri& U = tris_[static_cast<size_t>(u)];
        if (U.patch != patch) continue;
        const auto& other = verts_[static_cast<size_t>(vi)].tris;
        if (std::find(other.begin(), other.end(), u) == other.end()) continue;
        const int k = U.v[1] == vj ? 0 : (U.v[2] == vj ? 1 : 2);
        if (U.v[k] != vi) continue;
        auto& tc = tris_[static_cast<size_t>(id)].conns;
        tc.insert(tc.begin(), {u, j});
        auto& uc = tris_[static_cast<size_t>(u)].conns;
        uc.insert(uc.begin(), {id, k});
      }
    }
    for (int k : tris_[static_cast<size_t>(id)].v) {
      auto& l = verts_[static_cast<size_t>(k)].tris;
      l.insert(l.begin(), id);
    }
  }

  void loadPolygon(int patch, const std::vector<Pt>& pts) {
    std::vector<int> q;
    for (const Pt& p : pts) q.push_back(addVertex(patch, p));
    for (size_t i = 2; i < q.size(); ++i) addTriangle(patch, q[0], q[i - 1], q[i]);
  }

  void loadTristrip(int patch, const std::vector<Pt>& pts) {
    std::vector<int> q;
    for (const Pt& p : pts) q.push_back(addVertex(patch, p));
    for (size_t i = 2; i < q.size(); ++i) {
      if (i % 2 == 0) {
        addTriangle(patch, q[i - 2], q[i - 1], q[i]);
      } else {
        addTriangle(patch, q[i - 2], q[i], q[i - 1]);
      }
    }
  }

  std::vector<int>& list() { return list_; }
  Tri& tri(int id) { return tris_[static_cast<size_t>(id)]; }
  int dropped() const { return dropped_; }
  const std::vector<float>& words(int id) const { return verts_[static_cast<size_t>(id)].words; }

  // Every bucket's chain as vertex bytes.
  std::vector<std::vector<std::string>> chains() const {
    std::vector<std::vector<std::string>> out;
    for (const auto& chain : chains_) {
      out.emplace_back();
      for (int v : chain) out.back().push_back(bytesOf(verts_[static_cast<size_t>(v)].words));
    }
    return out;
  }

  // Every chain vertex's triangle list, bucket by bucket.
  std::vector<std::vector<int>> lists() const {
    std::vector<std::vector<int>> out;
    for (const auto& chain : chains_) {
      for (int v : chain) out.push_back(verts_[static_cast<size_t>(v)].tris);
    }
    return out;
  }

  void unloadMesh(uint32_t mode) {
    while (!list_.empty()) unloadPatch(tri(list_.front()).patch, mode);
  }

  void unloadPatch(int patch, uint32_t mode) {
    while (!list_.empty()) {
      auto first = std::find_if(list_.begin(), list_.end(), [&](int t) { return tri(t).patch == patch; });
      if (first == list_.end()) break;
      unloadGroup(*first, patch, mode);
    }
  }

  // What each patch received, in the dump form of the library's patches.
  std::vector<std::string> dump(int patch) const {
    std::vector<std::string> out;
    for (const Geo& g : out_[static_cast<size_t>(patch)]) {
      out.push_back(std::string(1, g.kind));
      for (const auto& v : g.verts) out.push_back(v);
      for (const auto& s : g.strips) {
        std::string line = "S";
        for (int i : s) line += std::to_string(i) + ",";
        out.push_back(line);
      }
      for (const auto& f : g.faces) {
        std::string line = "C" + std::to_string(f.first) + ":";
        for (int i : f.second) line += std::to_string(i) + ",";
        out.push_back(line);
      }
    }
    return out;
  }

 private:
  uint32_t bucket(int id) const {
    uint32_t bits[3];
    std::memcpy(bits, verts_[static_cast<size_t>(id)].words.data(), 12);
    return (bits[0] ^ bits[1] ^ bits[2]) % static_cast<uint32_t>(hashSize_);
  }

  int cmp(int ia, int ib) const {
    const Vert& a = verts_[static_cast<size_t>(ia)];
    const Vert& b = verts_[static_cast<size_t>(ib)];
    if (a.flags != b.flags) return static_cast<int>(a.flags) - static_cast<int>(b.flags);
    auto bytes = [&](int word, int count) {
      const auto* pa = reinterpret_cast<const uint8_t*>(a.words.data() + word);
      const auto* pb = reinterpret_cast<const uint8_t*>(b.words.data() + word);
      for (int i = 0; i < 4 * count; ++i) {
        if (pa[i] != pb[i]) return static_cast<int>(pb[i]) - static_cast<int>(pa[i]);
      }
      return 0;
    };
    const qpfVertexLayout* layout = qpfGetVertexLayout();
    const uint8_t f = a.flags & layout->flags;
    int r = bytes(0, 3);
    if (r == 0 && (f & 1) != 0) r = bytes(layout->normalIndex, 3);
    if (r == 0 && (f & 2) != 0) r = bytes(layout->colourIndex, 4);
    if (r == 0 && (f & 8) != 0) r = bytes(layout->textureIndex, 2);
    return r;
  }

  const float* point(int id) const { return verts_[static_cast<size_t>(id)].words.data(); }

  void unlist(int t) { list_.erase(std::find(list_.begin(), list_.end(), t)); }

  void freeConnections(int t) {
    for (const auto& c : tri(t).conns) {
      auto& back = tri(c.first).conns;
      auto it = std::find_if(back.begin(), back.end(), [&](const auto& b) { return b.first == t; });
      if (it != back.end()) back.erase(it);
    }
    tri(t).conns.clear();
  }

  void freeTriLists(int t) {
    for (int v : tri(t).v) {
      auto& l = verts_[static_cast<size_t>(v)].tris;
      auto it = std::find(l.begin(), l.end(), t);
      if (it != l.end()) l.erase(it);
    }
  }

  void removeTriangle(int t) {
    unlist(t);
    freeConnections(t);
    freeTriLists(t);
  }

  void calcNormals() {
    if (normals_) return;
    const std::vector<int> order = list_;
    for (int t : order) {
      const Tri& T = tri(t);
      if (qptTriangleNormal(point(T.v[0]), point(T.v[1]), point(T.v[2]), tri(t).normal) == 0) {
        removeTriangle(t);
        ++dropped_;
      }
    }
    normals_ = true;
  }

  // Moves the vertex out of the hash when nothing uses it any more.
  std::string emit(int v) {
    Vert& vert = verts_[static_cast<size_t>(v)];
    if (vert.tris.empty() && vert.inHash) {
      auto& chain = chains_[bucket(v)];
      chain.erase(std::find(chain.begin(), chain.end(), v));
      vert.inHash = false;
    }
    return bytesOf(vert.words);
  }

  void unloadGroup(int first, int patch, uint32_t mode) {
    bool pmesh = mode != 0;
    if (kwl_ && pmesh && (mode & 0x20000) == 0) {
      pmesh = (mode & 0x10000) != 0 && (flags_[static_cast<size_t>(patch)] & 3) != 0;
    }
    if (!pmesh) {
      makeStrip(first, patch, nullptr);
      return;
    }
    const int key = tri(first).key;
    const int n = static_cast<int>(mode & 0xff);
    const bool strips = !kwl_ && (mode & 0x20000) != 0;
    if (!strips && n != 0) calcNormals();
    // The pool: every bucket, every vertex of its chain in order.
    out_[static_cast<size_t>(patch)].push_back(Geo{'F', {}, {}, {}});
    const size_t geo = out_[static_cast<size_t>(patch)].size() - 1;
    pool_.clear();
    int index = 0;
    for (size_t b = 0; b < chains_.size(); ++b) {
      const std::vector<int> chain = chains_[b];
      for (int v : chain) {
        bool removed = false;
        std::vector<int> kept;
        for (int t : verts_[static_cast<size_t>(v)].tris) {
          if (tri(t).patch == patch && tri(t).key == key) {
            removed = true;
            for (int k = 0; k < 3; ++k) {
              if (tri(t).v[k] == v) tri(t).idx[k] = index;
            }
          } else {
            kept.insert(kept.begin(), t);
          }
        }
        verts_[static_cast<size_t>(v)].tris = kept;
        if (removed) {
          out_[static_cast<size_t>(patch)][geo].verts.push_back(emit(v));
          pool_.push_back(v);
          ++index;
        }
      }
    }
    auto isGroup = [&](int t) { return tri(t).patch == patch && tri(t).key == key; };
    if (strips) {
      for (;;) {
        auto t = std::find_if(list_.begin(), list_.end(), isGroup);
        if (t == list_.end()) break;
        makeStrip(*t, patch, &out_[static_cast<size_t>(patch)][geo]);
      }
    } else if (n != 0) {
      polygons(patch, key, n < 3 ? 3 : n, geo);
    } else {
      std::vector<int> face;
      const std::vector<int> order = list_;
      for (int t : order) {
        if (!isGroup(t)) continue;
        face.insert(face.end(), tri(t).idx, tri(t).idx + 3);
        removeTriangle(t);
      }
      out_[static_cast<size_t>(patch)][geo].faces.push_back({3, face});
    }
  }

  void take(int t) {
    unlist(t);
    tri(t).patch = -1;
    tri(t).next = tri(t).prev = -1;
  }

  int edgeTo(int u, int other) {
    for (const auto& c : tri(u).conns) {
      if (c.first == other) return c.second;
    }
    return 0;
  }

  void makeStrip(int start, int patch, Geo* pmesh) {
    const int key = tri(start).key;
    int head = start, tail = start, headEdge = 0, tailEdge = 0, tailParity = 1, headParity = 0;
    take(start);
    auto isFree = [&](int u) { return tri(u).patch == patch && tri(u).key == key; };
    auto firstFree = [&](int t, auto test) {
      for (const auto& c : tri(t).conns) {
        if (test(c.second) && isFree(c.first)) return c;
      }
      return std::pair<int, int>{-1, -1};
    };
    auto append = [&](int u) {
      take(u);
      tri(u).prev = tail;
      tri(tail).next = u;
      const int g = edgeTo(u, tail);
      tailParity ^= 1;
      tailEdge = tailParity == 1 ? mod3(g - 2) : mod3(g - 1);
      tail = u;
    };
    auto prepend = [&](int u) {
      take(u);
      tri(u).next = head;
      tri(head).prev = u;
      const int g = edgeTo(u, head);
      headParity ^= 1;
      headEdge = headParity == 1 ? mod3(g - 2) : mod3(g - 1);
      head = u;
    };
    auto any = [](int) { return true; };
    auto c = firstFree(start, any);
    if (c.first >= 0) {
      headEdge = mod3(c.second - 1);
      append(c.first);
      const int b = mod3(tailEdge + 1);
      c = firstFree(tail, [b](int e) { return e != b; });
      bool turned = true;
      if (c.first >= 0) {
        if (c.second == mod3(tailEdge + 2)) {
          tailParity = headParity = 1;
          headEdge = mod3(headEdge - 1);
        }
        append(c.first);
      } else {
        const int d = mod3(headEdge + 1);
        c = firstFree(head, [d](int e) { return e != d; });
        if (c.first >= 0) {
          if (c.second == mod3(headEdge + 2)) {
            tailParity = headParity = 1;
            tailEdge = mod3(tailEdge - 1);
          }
          prepend(c.first);
        } else {
          turned = false;
        }
      }
      while (turned) {
        const int te = tailEdge, he = headEdge;
        if ((c = firstFree(tail, [te](int e) { return e == te; })).first >= 0) {
          append(c.first);
        } else if ((c = firstFree(head, [he](int e) { return e == he; })).first >= 0) {
          prepend(c.first);
        } else {
          break;
        }
      }
    }
    int first = head, f = headEdge;
    bool forward = true;
    if (headParity == 1 && tailParity == 1) {
      const int given = head;
      head = tri(given).next;
      EXPECT_GE(head, 0);
      tri(given).next = -1;
      tri(given).patch = patch;
      list_.insert(list_.begin(), given);
      tri(head).prev = -1;
      first = head;
      f = mod3(edgeTo(head, tri(head).next) - 1);
    } else if (headParity == 1) {
      first = tail;
      f = tailEdge;
      forward = false;
    }
    for (int t = head; t >= 0; t = tri(t).next) {
      freeConnections(t);
      if (pmesh == nullptr) freeTriLists(t);
    }
    Geo* target = pmesh;
    if (pmesh == nullptr) {
      out_[static_cast<size_t>(patch)].push_back(Geo{'D', {}, {}, {}});
      target = &out_[static_cast<size_t>(patch)].back();
    } else {
      pmesh->strips.emplace_back();
    }
    auto put = [&](int t, int k) {
      if (pmesh == nullptr) {
        target->verts.push_back(emit(tri(t).v[k]));
      } else {
        pmesh->strips.back().push_back(tri(t).idx[k]);
      }
    };
    int last[2] = {tri(first).v[f], tri(first).v[mod3(f + 1)]};
    put(first, f);
    put(first, mod3(f + 1));
    for (int t = first; t >= 0; t = forward ? tri(t).next : tri(t).prev) {
      int k = 0;
      while (k < 2 && (tri(t).v[k] == last[0] || tri(t).v[k] == last[1])) ++k;
      put(t, k);
      last[0] = last[1];
      last[1] = tri(t).v[k];
    }
  }

  // --- Polygons ---

  struct V3 {
    float x, y, z;
  };
  static V3 sub(const float* a, const float* b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
  static float dot(const V3& a, const V3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
  static V3 cross(const V3& a, const V3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  }
  static V3 unit(const V3& a) {
    const float l = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    return {a.x / l, a.y / l, a.z / l};
  }
  const float* poolPoint(int index) const { return point(pool_[static_cast<size_t>(index)]); }
  float poolWord(int index, int word) const { return point(pool_[static_cast<size_t>(index)])[word]; }

  float area(int t) const {
    const Tri& T = tris_[static_cast<size_t>(t)];
    float c[3];
    qptTriangleCross(c, poolPoint(T.idx[0]), poolPoint(T.idx[1]), poolPoint(T.idx[2]));
    return static_cast<float>(static_cast<double>(c[0]) * c[0] + static_cast<double>(c[1]) * c[1] +
                              static_cast<double>(c[2]) * c[2]);
  }

  bool cornerRefused(V3 a, V3 b, const float* n) const {
    const V3 normal{n[0], n[1], n[2]};
    if (kwl_) return dot(a, b) < 0.999 && dot(cross(a, b), normal) < 0;
    a = unit(a);
    b = unit(b);
    return dot(a, b) > 0.996 || dot(cross(a, b), normal) < 0;
  }

  // The interpolation test, as the rule reads.
  bool interpolates(int patch, int e, int nv, int x, int o, const float* n) const {
    const float ax = std::fabs(n[0]), ay = std::fabs(n[1]), az = std::fabs(n[2]);
    const int dom = (ax >= ay && ax >= az) ? 0 : (az > ay ? 2 : 1);
    const int i1 = (dom + 2) % 3, i2 = 3 - dom - i1;
    float A[3], B[3], D[3];
    for (int i = 0; i < 3; ++i) {
      A[i] = poolPoint(e)[i] - poolPoint(o)[i];
      B[i] = poolPoint(nv)[i] - poolPoint(o)[i];
      D[i] = poolPoint(x)[i] - poolPoint(o)[i];
    }
    float alpha = 0, beta = 0;
    int alphaAxis = -1, betaAxis = -1;
    for (int i : {i1, i2}) {
      if (betaAxis < 0 && A[i] == 0) {
        if (B[i] == 0) return false;
        beta = D[i] / B[i];
        betaAxis = i;
      }
    }
    for (int i : {i1, i2}) {
      if (alphaAxis < 0 && B[i] == 0) {
        if (A[i] == 0) return false;
        alpha = D[i] / A[i];
        alphaAxis = i;
      }
    }
    if (alphaAxis < 0 && betaAxis < 0) {
      const int pv = std::fabs(A[i1]) >= std::fabs(A[i2]) ? i1 : i2, q = pv == i1 ? i2 : i1;
      const float r = A[q] / A[pv];
      if (B[q] - r * B[pv] == 0) return false;
      beta = (D[q] - r * D[pv]) / (B[q] - r * B[pv]);
      betaAxis = q;
      if (A[pv] == 0) return false;
      alpha = (D[pv] - beta * B[pv]) / A[pv];
    } else if (alphaAxis < 0) {
      const int j = betaAxis == i1 ? i2 : i1;
      if (A[j] == 0) return false;
      alpha = (D[j] - beta * B[j]) / A[j];
    } else if (betaAxis < 0) {
      const int j = alphaAxis == i1 ? i2 : i1;
      if (B[j] == 0) return false;
      beta = (D[j] - alpha * A[j]) / B[j];
    }
    const qpfVertexLayout* layout = qpfGetVertexLayout();
    const uint8_t f = flags_[static_cast<size_t>(patch)] & layout->flags;
    std::vector<int> words;
    if ((f & 8) != 0) words = {layout->textureIndex, layout->textureIndex + 1};
    if ((f & 2) != 0) {
      for (int c = 0; c < 3; ++c) words.push_back(layout->colourIndex + c);
    }
    for (int w : words) {
      const float ve = poolWord(e, w), vn = poolWord(nv, w), vx = poolWord(x, w), vo = poolWord(o, w);
      if (std::fabs(vx - (vo + alpha * (ve - vo) + beta * (vn - vo))) > 0.001) return false;
    }
    return true;
  }

  static int thirdOf(const Tri& t, int a, int b) {
    for (int k = 0; k < 3; ++k) {
      if (t.idx[k] != a && t.idx[k] != b) return t.idx[k];
    }
    return t.idx[2];
  }

  void polygons(int patch, int key, int n, size_t geo) {
    for (;;) {
      int seed = -1;
      for (int t : list_) {
        if (tri(t).patch != patch || tri(t).key != key) continue;
        if (seed < 0 || (!kwl_ && tri(t).conns.size() < tri(seed).conns.size() && area(t) < area(seed))) seed = t;
      }
      if (seed < 0) return;
      std::vector<int> index(tri(seed).idx, tri(seed).idx + 3);
      std::vector<int> owner(3, seed);
      std::vector<int> merged{seed};
      auto at = [&](int i) { return index[static_cast<size_t>(mod3Of(i, static_cast<int>(index.size())))]; };
      while (static_cast<int>(index.size()) < n) {
        bool inserted = false;
        for (int e = 0; e < static_cast<int>(index.size()); ++e) {
          const int o = owner[static_cast<size_t>(e)];
          if (o < 0) continue;
          const int vE = at(e), vN = at(e + 1), vR = at(e - 1), vS = at(e + 2);
          const int k = tri(o).idx[0] == vE ? 0 : (tri(o).idx[1] == vE ? 1 : 2);
          int found = -1;
          for (const auto& c : tri(o).conns) {
            const int u = c.first;
            if (c.second != k || tri(u).patch != patch || tri(u).key != key) continue;
            if (std::find(merged.begin(), merged.end(), u) != merged.end()) continue;
            const float* no = tri(o).normal;
            const float* nu = tri(u).normal;
            if (no[0] * nu[0] + no[1] * nu[1] + no[2] * nu[2] < 0.9999) continue;
            const int vX = thirdOf(tri(u), vE, vN);
            if (cornerRefused(sub(poolPoint(vE), poolPoint(vR)), sub(poolPoint(vX), poolPoint(vE)), no)) continue;
            if (cornerRefused(sub(poolPoint(vN), poolPoint(vX)), sub(poolPoint(vS), poolPoint(vN)), no)) continue;
            if ((flags_[static_cast<size_t>(patch)] & qpfGetVertexLayout()->flags & 0x0a) != 0 &&
                !interpolates(patch, vE, vN, vX, thirdOf(tri(o), vE, vN), no)) {
              continue;
            }
            found = u;
            break;
          }
          owner[static_cast<size_t>(e)] = found;
          if (found < 0) continue;
          index.insert(index.begin() + e + 1, thirdOf(tri(found), vE, vN));
          owner.insert(owner.begin() + e + 1, found);
          owner[static_cast<size_t>(e)] = found;
          merged.push_back(found);
          inserted = true;
          break;
        }
        if (!inserted) break;
      }
      const int count = static_cast<int>(index.size());
      int start = 0;
      if (!kwl_) {
        int best = 0;
        float bestLength = -1;
        for (int i = 0; i < count; ++i) {
          const V3 c = cross(sub(poolPoint(at(i - 1)), poolPoint(at(i - 2))), sub(poolPoint(at(i)), poolPoint(at(i - 1))));
          if (dot(c, c) > bestLength) {
            bestLength = dot(c, c);
            best = i;
          }
        }
        start = mod3Of(best - 2, count);
      }
      auto& faces = out_[static_cast<size_t>(patch)][geo].faces;
      auto list = std::find_if(faces.begin(), faces.end(), [&](const auto& l) { return l.first == count; });
      if (list == faces.end()) {
        faces.push_back({count, {}});
        list = faces.end() - 1;
      }
      for (int i = 0; i < count; ++i) list->second.push_back(at(start + i));
      for (int t : merged) removeTriangle(t);
    }
  }

  static int mod3Of(int value, int m) { return ((value % m) + m) % m; }

  int hashSize_;
  std::vector<uint8_t> flags_;
  bool kwl_;
  bool normals_ = false;
  int dropped_ = 0;
  std::vector<std::vector<int>> chains_;
  std::vector<Vert> verts_;
  std::vector<Tri> tris_;
  std::vector<int> list_;
  std::vector<int> pool_;
  std::vector<std::vector<Geo>> out_;
};

}  // namespace plain

// A random model: several patches of grid cells (quads, triangle pairs of
// either diagonal, some flipped, some repeated), row tristrips, flat fans,
// colour and texture seams, bends, collinear triangles and negative zeros.
struct Piece {
  int patch;
  bool strip;
  std::vector<Pt> pts;
};

std::vector<Piece> randomModel(std::mt19937& rng, int size, int patches) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
  std::vector<float> height(static_cast<size_t>((size + 1) * (size + 1)));
  for (float& h : height) h = pick(4) == 0 ? 0.25f * static_cast<float>(pick(3)) : 0.0f;
  auto at = [&](int i, int j) {
    Pt p{static_cast<float>(i), static_cast<float>(j), height[static_cast<size_t>(i * (size + 1) + j)]};
    if (p.z == 0 && pick(5) == 0) p.z = -0.0f;
    p.r = 0.1f * static_cast<float>(i);
    p.g = pick(9) == 0 ? 0.5f : 0.05f * static_cast<float>(j);
    p.b = static_cast<float>(pick(2));
    p.a = 1;
    p.u = 0.5f * static_cast<float>(i) + (pick(12) == 0 ? 0.25f : 0.0f);
    p.v = 0.5f * static_cast<float>(j);
    return p;
  };
  std::vector<Piece> out;
  for (int i = 0; i < size; ++i) {
    const int rowPatch = pick(patches);
    if (pick(6) == 0) {
      // A strip along the row: 2 (size + 1) vertices.
      Piece s{rowPatch, true, {}};
      for (int j = 0; j <= size; ++j) {
        s.pts.push_back(at(i, j));
        s.pts.push_back(at(i + 1, j));
      }
      out.push_back(s);
      continue;
    }
    for (int j = 0; j < size; ++j) {
      const int patch = pick(3) == 0 ? pick(patches) : rowPatch;
      const Pt a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
      switch (pick(10)) {
        case 0:
          break;  // a hole
        case 1:
          out.push_back({patch, false, {a, b, c}});
          out.push_back({patch, false, {a, c, b}});  // flipped
          break;
        case 2:
          out.push_back({patch, false, {a, b, d}});
          out.push_back({patch, false, {b, c, d}});
          out.push_back({patch, false, {a, b, d}});  // repeated
          break;
        case 3:
          out.push_back({patch, false, {a, b, Pt{a.x + 2, a.y, a.z}}});  // collinear
          out.push_back({patch, false, {a, b, c, d}});
          break;
        case 4:
        case 5:
          out.push_back({patch, false, {a, b, d}});
          out.push_back({patch, false, {b, c, d}});
          break;
        default:
          out.push_back({patch, false, {a, b, c, d}});
          break;
      }
    }
  }
  // Some faces again, and reversed: three triangles of one patch on each
  // of their edges.
  for (int k = 0; k < size / 3; ++k) {
    const Piece& piece = out[static_cast<size_t>(pick(static_cast<int>(out.size())))];
    if (piece.strip || piece.pts.size() != 3) continue;
    Piece copy = piece;
    out.push_back(copy);
    std::reverse(copy.pts.begin(), copy.pts.end());
    out.push_back(copy);
  }
  // A few flat fans of five to seven vertices round a centre.
  for (int k = 0; k < 3; ++k) {
    Piece fan{pick(patches), false, {}};
    const int corners = 5 + pick(3);
    for (int c = 0; c < corners; ++c) {
      const float angle = 6.2831853f * static_cast<float>(c) / static_cast<float>(corners);
      fan.pts.push_back(Pt{100.0f + 10 * k + std::cos(angle), std::sin(angle), 0});
    }
    out.push_back(fan);
  }
  return out;
}

// A patch's geometry in order: its kind letter, then a tristrip's vertices
// or a pmesh's pool, strip lists and connection lists.
std::vector<std::string> patchDump(qpfPatch* p) {
  std::vector<std::string> out;
  for (qpfGeometry* g = p->firstGeometry; g != nullptr; g = g->next) {
    out.push_back(std::string(1, static_cast<char>(g->kind)));
    for (qpfVertex* w = qpfGetFrstVERTEX(g); w != nullptr; w = qpfGetNextVERTEX(w)) out.push_back(meshfix::vertexKey(w));
    if (g->kind != kqpfPmesh) continue;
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

// Every group (patch, key) of `patchCount` patches and keys -1 to
// keyCount - 1, in a shuffled order.
std::vector<std::pair<int, int32_t>> shuffledGroups(int patchCount, int32_t keyCount, std::mt19937& rng) {
  std::vector<std::pair<int, int32_t>> groups;
  for (int p = 0; p < patchCount; ++p) {
    for (int32_t k = -1; k < keyCount; ++k) groups.emplace_back(p, k);
  }
  std::shuffle(groups.begin(), groups.end(), rng);
  return groups;
}

// Unloads the group (patch, key) through the group index, then removes one
// triangle of those left, chosen at random.
void unloadGroupThenDropOne(qptMesh* mesh, qpfPatch* patch, int32_t key, uint32_t mode, std::mt19937& rng) {
  QptGroupCursor cursor{patch, key};
  while (qptTriangle* t = qptGroupFirstFree(mesh, &cursor)) qptMeshUnloadGroup(t, mesh, patch, mode);
  std::vector<qptTriangle*> left;
  for (qptTriangle* t = mesh->firstTriangle; t != nullptr; t = t->next) left.push_back(t);
  if (!left.empty()) qptMeshRemoveTriangle(mesh, left[rng() % left.size()]);
}

// Expects every patch of run `a` to hold what the same patch of run `b`
// holds, then frees both runs' meshes and patches.
template <class Run>
void expectSamePatchesThenFree(Run& a, Run& b) {
  for (size_t p = 0; p < b.patches.size(); ++p) EXPECT_EQ(patchDump(a.patches[p]), patchDump(b.patches[p])) << "patch " << p;
  for (Run* r : {&a, &b}) {
    qptFreeMesh(r->mesh);
    for (qpfPatch* p : r->patches) qpfFreePatch(p);
  }
}

struct PlainCase {
  int size;
  int patches;
  int32_t hashSize;
  bool keys;
  bool moves;
  bool byPatch;
};

TEST(PtUnload, SameOutputAsThePlainWalks) {
  const std::vector<uint8_t> flagChoices = {0x00, 0x0a, 0x08, 0x02, 0x0b};
  const PlainCase cases[] = {
      {4, 1, 1, false, false, false},   {6, 2, 1, true, false, false},    {8, 3, 7, false, true, false},
      {10, 2, 511, false, false, true}, {12, 3, 511, true, true, false},  {20, 4, 511, false, false, false},
      {24, 3, 1, false, true, true},    {30, 5, 511, true, false, false}, {30, 2, 64, false, true, false},
  };
  struct Line {
    const kqt::Edition* edition;
    std::vector<uint32_t> modes;
  };
  const Line lines[] = {
      {&kqt::kEditionHqm, {0, 0x30000, 0x20000, 0x10000, 0x10004, 0x10008, 0x100ff}},
      {&kqt::kEditionKwl, {0, 0x10000, 0x10006, 0x20000, 0x20005}},
  };
  uint32_t seed = 0;
  for (const Line& line : lines) {
    kqt::qSetEdition(*line.edition);
    const bool kwl = line.edition == &kqt::kEditionKwl;
    for (const PlainCase& c : cases) {
      for (uint32_t mode : line.modes) {
        ++seed;
        SCOPED_TRACE(testing::Message() << "kwl " << kwl << " size " << c.size << " hash " << c.hashSize << " mode "
                                        << std::hex << mode << std::dec << " seed " << seed);
        std::mt19937 rng(seed);
        std::vector<uint8_t> flags;
        std::vector<qpfPatch*> patches;
        for (int i = 0; i < c.patches; ++i) {
          flags.push_back(flagChoices[rng() % flagChoices.size()]);
          patches.push_back(meshfix::makePatch(flags.back()));
        }
        const std::vector<Piece> model = randomModel(rng, c.size, c.patches);
        plain::Mesh expected(c.hashSize, flags, kwl);
        for (const Piece& piece : model) {
          if (piece.strip) {
            meshfix::addTristrip(patches[static_cast<size_t>(piece.patch)], piece.pts);
          } else {
            meshfix::addPolygon(patches[static_cast<size_t>(piece.patch)], piece.pts);
          }
        }
        // Loading goes patch by patch, each in its geometry order.
        for (int p = 0; p < c.patches; ++p) {
          for (const Piece& piece : model) {
            if (piece.patch != p) continue;
            if (piece.strip) {
              expected.loadTristrip(p, piece.pts);
            } else {
              expected.loadPolygon(p, piece.pts);
            }
          }
        }
        qptMesh* mesh = qptCreateMesh(c.hashSize, 0);
        for (qpfPatch* p : patches) qptMeshLoadPatch(mesh, p);
        ASSERT_EQ(MeshNoDropTri(mesh), expected.dropped());
        std::vector<qptTriangle*> order;
        for (qptTriangle* t = mesh->firstTriangle; t != nullptr; t = t->next) order.push_back(t);
        ASSERT_EQ(order.size(), expected.list().size());
        if (c.keys) {
          for (size_t i = 0; i < order.size(); ++i) {
            const int key = (i * 7 / 5) % 4 == 0 ? 3 : -1;
            order[i]->key = key;
            expected.tri(expected.list()[i]).key = key;
          }
        }
        if (c.moves) {
          // Some vertices move onto the points of others, so equal vertices
          // stand side by side in their chains.
          for (int m = 0; m < 6; ++m) {
            const size_t from = rng() % order.size(), to = rng() % order.size();
            const int fs = static_cast<int>(rng() % 3), ts = static_cast<int>(rng() % 3);
            const float* target = order[to]->vertex[ts]->point;
            const float point[3] = {target[0], target[1], target[2]};
            qptMeshMoveVertex(mesh, order[from]->vertex[fs], point);
            expected.moveVertex(expected.tri(expected.list()[from]).v[fs], point);
          }
          // Loading again after the moves merges with the first of equal
          // vertices in chain order.
          for (size_t k = 0; k < model.size() && k < 20; ++k) {
            const Piece& piece = model[k];
            qpfPatch* patch = patches[static_cast<size_t>(piece.patch)];
            if (piece.strip) {
              (void)qptMeshLoadGeometry(mesh, meshfix::addTristrip(patch, piece.pts));
              expected.loadTristrip(piece.patch, piece.pts);
            } else {
              (void)qptMeshLoadGeometry(mesh, meshfix::addPolygon(patch, piece.pts));
              expected.loadPolygon(piece.patch, piece.pts);
            }
          }
          ASSERT_EQ(MeshNoDropTri(mesh), expected.dropped());
          order.clear();
          for (qptTriangle* t = mesh->firstTriangle; t != nullptr; t = t->next) order.push_back(t);
          ASSERT_EQ(order.size(), expected.list().size());
        }
        auto chains = [&] {
          std::vector<std::vector<std::string>> out;
          for (int32_t b = 0; b < c.hashSize; ++b) {
            out.emplace_back();
            for (qpfVertex* v = qptMeshBucketHead(mesh, b); v != nullptr; v = qpfVertexNext(v)) {
              out.back().push_back(meshfix::vertexKey(v));
            }
          }
          return out;
        };
        std::unordered_map<const qptTriangle*, int> ids;
        for (size_t i = 0; i < order.size(); ++i) ids[order[i]] = expected.list()[i];
        auto lists = [&] {
          std::vector<std::vector<int>> out;
          for (int32_t b = 0; b < c.hashSize; ++b) {
            for (qpfVertex* v = qptMeshBucketHead(mesh, b); v != nullptr; v = qpfVertexNext(v)) {
              out.emplace_back();
              for (qptTriList* e = qptVertexTriList(mesh, v); e != nullptr; e = qptTriListNext(e)) {
                out.back().push_back(ids.at(qptTriListTriangle(e)));
              }
            }
          }
          return out;
        };
        EXPECT_EQ(chains(), expected.chains());
        EXPECT_EQ(lists(), expected.lists());
        if (c.byPatch) {
          for (int p = c.patches - 1; p >= 0; --p) {
            qptMeshUnloadPatch(patches[static_cast<size_t>(p)], mesh, mode);
            expected.unloadPatch(p, mode);
            EXPECT_EQ(chains(), expected.chains()) << "after patch " << p;
            EXPECT_EQ(lists(), expected.lists()) << "after patch " << p;
          }
        }
        qptMeshUnloadMesh(mesh, mode);
        expected.unloadMesh(mode);
        EXPECT_EQ(MeshNoTriangles(mesh), 0);
        EXPECT_EQ(MeshNoDropTri(mesh), expected.dropped());
        EXPECT_EQ(chains(), expected.chains()) << "vertices left in the hash";
        for (int p = 0; p < c.patches; ++p) {
          EXPECT_EQ(patchDump(patches[static_cast<size_t>(p)]), expected.dump(p)) << "patch " << p;
        }
        qptFreeMesh(mesh);
        for (qpfPatch* p : patches) qpfFreePatch(p);
      }
    }
  }
  kqt::qSetEdition(kqt::kEditionHqm);
}

// Many keys over several patches, groups unloaded one by one in a shuffled
// order with triangles removed and loaded between them: the group index
// gives what the walks of the whole sub-lists give.
TEST(PtUnload, GroupIndexGivesThePlainWalksGroups) {
  struct Run {
    std::vector<qpfPatch*> patches;
    qptMesh* mesh = nullptr;
  };
  const auto run = [](uint32_t seed, uint32_t mode, bool plain) {
    qptPlainGroupWalks = plain;
    std::mt19937 rng(seed);
    const int patchCount = 3;
    Run r;
    for (int i = 0; i < patchCount; ++i) r.patches.push_back(meshfix::makePatch(i == 1 ? 0x0a : 0x00));
    const std::vector<Piece> model = randomModel(rng, 14, patchCount);
    for (const Piece& piece : model) {
      qpfPatch* patch = r.patches[static_cast<size_t>(piece.patch)];
      if (piece.strip) {
        meshfix::addTristrip(patch, piece.pts);
      } else {
        meshfix::addPolygon(patch, piece.pts);
      }
    }
    r.mesh = qptCreateMesh(61, 0);
    for (qpfPatch* p : r.patches) qptMeshLoadPatch(r.mesh, p);
    const int keyCount = 9;
    // Runs of a key along the list, so strips grow long enough to give
    // triangles back.
    int32_t i = 0;
    for (qptTriangle* t = r.mesh->firstTriangle; t != nullptr; t = t->next, ++i) {
      t->key = (i / 12 + (rng() % 10 == 0 ? 1 : 0)) % keyCount;
    }
    const std::vector<std::pair<int, int32_t>> groups = shuffledGroups(patchCount, keyCount, rng);
    {
      const QptGroupIndexScope scope(r.mesh);
      for (size_t g = 0; g < groups.size(); ++g) {
        // Between groups: a triangle of another group leaves, and now and
        // then a polygon joins (appended, key -1).
        unloadGroupThenDropOne(r.mesh, r.patches[static_cast<size_t>(groups[g].first)], groups[g].second, mode, rng);
        if (g % 5 == 2) {
          const Piece& piece = model[rng() % model.size()];
          if (!piece.strip) {
            (void)qptMeshLoadGeometry(r.mesh, meshfix::addPolygon(r.patches[static_cast<size_t>(piece.patch)], piece.pts));
          }
        }
      }
    }
    qptMeshUnloadMesh(r.mesh, mode);
    qptPlainGroupWalks = false;
    return r;
  };
  for (uint32_t mode : {kTristrips, kStripLists, 0x20000u, 0x10000u, polygons(5)}) {
    for (uint32_t seed = 1; seed <= 4; ++seed) {
      SCOPED_TRACE(testing::Message() << "mode " << std::hex << mode << std::dec << " seed " << seed);
      Run indexed = run(seed, mode, false);
      Run plain = run(seed, mode, true);
      expectSamePatchesThenFree(indexed, plain);
    }
  }
}

}  // namespace

namespace {

// The triangle list as its triangles (vertices, key, patch), then what the
// walk of each patch's sub-list gives, as places in the list (-1: a
// triangle out of the list); the walk of a patch must be the list filtered
// by that patch.
std::vector<std::string> walkTrace(const qptMesh* mesh, const std::vector<qpfPatch*>& patches) {
  std::unordered_map<const qptTriangle*, int> at;
  std::vector<std::string> out;
  std::string list;
  int i = 0;
  for (const qptTriangle* t = mesh->firstTriangle; t != nullptr; t = t->next, ++i) {
    at[t] = i;
    const auto owner = std::find(patches.begin(), patches.end(), t->patch);
    list += std::to_string(owner - patches.begin()) + "/" + std::to_string(t->key);
    for (const qpfVertex* v : t->vertex) list += "/" + meshfix::vertexKey(v);
    list += ";";
  }
  out.push_back(list);
  std::vector<const qpfPatch*> owners(patches.begin(), patches.end());
  owners.push_back(nullptr);
  for (const qpfPatch* p : owners) {
    std::string walk;
    for (const qptTriangle* t = qptMeshFirstPatchTriangle(mesh, p); t != nullptr; t = qptMeshNextPatchTriangle(t)) {
      const auto found = at.find(t);
      walk += std::to_string(found != at.end() ? found->second : -1) + ",";
    }
    if (p != nullptr) {
      std::string filtered;
      for (const qptTriangle* t = mesh->firstTriangle; t != nullptr; t = t->next) {
        if (t->patch == p) filtered += std::to_string(at[t]) + ",";
      }
      EXPECT_EQ(walk, filtered) << "patch " << (std::find(patches.begin(), patches.end(), p) - patches.begin());
    }
    out.push_back(walk);
  }
  return out;
}

// A mesh of one patch walks its sub-list on the triangle list's own links
// until another patch, or a triangle of none, joins the list: the walks,
// the group index and every unload give what the sub-lists made from the
// start give.
TEST(PtUnload, OnePatchListGivesTheSubListWalks) {
  struct Scenario {
    const char* name;
    int patches;
    bool secondLate;      // patch 1 joins while patch 0's groups unload
    bool secondAfter;     // patch 1 joins after patch 0 is wholly unloaded
    bool patchless;       // triangles of no patch join the list, then leave
    bool subListsMade;    // expected of the mesh left to itself
  };
  const Scenario scenarios[] = {
      {"one patch", 1, false, false, false, false},
      {"second patch arrives late", 2, true, false, false, true},
      {"second patch after the first is gone", 2, false, true, false, false},
      {"a patchless triangle", 1, false, false, true, true},
      {"two patches from the start", 2, false, false, false, true},
  };
  struct Run {
    std::vector<qpfPatch*> patches;
    qptMesh* mesh = nullptr;
    std::vector<std::vector<std::string>> trace;
    bool subListsMade = false;
  };
  const auto run = [](const Scenario& sc, uint32_t seed, uint32_t mode, bool madeFirst) {
    std::mt19937 rng(seed);
    Run r;
    for (int i = 0; i < sc.patches; ++i) r.patches.push_back(meshfix::makePatch(i == 1 ? 0x0a : 0x00));
    const std::vector<Piece> model = randomModel(rng, 12, sc.patches);
    const bool held = sc.secondLate || sc.secondAfter;
    std::vector<const Piece*> later;
    for (const Piece& piece : model) {
      if (held && piece.patch == 1) {
        later.push_back(&piece);
        continue;
      }
      qpfPatch* patch = r.patches[static_cast<size_t>(piece.patch)];
      if (piece.strip) {
        meshfix::addTristrip(patch, piece.pts);
      } else {
        meshfix::addPolygon(patch, piece.pts);
      }
    }
    const auto loadLater = [&] {
      for (const Piece* piece : later) {
        qpfPatch* patch = r.patches[1];
        (void)qptMeshLoadGeometry(r.mesh, piece->strip ? meshfix::addTristrip(patch, piece->pts)
                                                       : meshfix::addPolygon(patch, piece->pts));
      }
      later.clear();
    };
    // The patch of a polygon loaded again: patch 0's while patch 1 is held
    // back, patch 1's once it has replaced patch 0.
    const auto ownerOf = [&](const Piece& piece) {
      return sc.secondAfter ? r.patches[1] : r.patches[!later.empty() ? 0 : static_cast<size_t>(piece.patch)];
    };
    r.mesh = qptCreateMesh(61, 0);
    if (madeFirst) qptMeshMakeSubLists(r.mesh);
    for (qpfPatch* p : r.patches) {
      if (!held || p == r.patches[0]) qptMeshLoadPatch(r.mesh, p);
    }
    r.trace.push_back(walkTrace(r.mesh, r.patches));
    if (sc.secondAfter) {
      qptMeshUnloadPatch(r.patches[0], r.mesh, mode);
      loadLater();
      r.trace.push_back(walkTrace(r.mesh, r.patches));
    }
    int32_t i = 0;
    for (qptTriangle* t = r.mesh->firstTriangle; t != nullptr; t = t->next, ++i) {
      t->key = (i / 12 + (rng() % 10 == 0 ? 1 : 0)) % 5;
    }
    // Triangles taken out and loaded again before the groups unload, and a
    // triangle out of the list and back at its front.
    std::vector<qptTriangle*> listed;
    for (qptTriangle* t = r.mesh->firstTriangle; t != nullptr; t = t->next) listed.push_back(t);
    std::shuffle(listed.begin(), listed.end(), rng);
    for (size_t k = 0; k < 6 && k < listed.size(); ++k) qptMeshRemoveTriangle(r.mesh, listed[k]);
    for (size_t k = 0; k < 3; ++k) {
      const Piece& piece = model[rng() % model.size()];
      if (!piece.strip) (void)qptMeshLoadGeometry(r.mesh, meshfix::addPolygon(ownerOf(piece), piece.pts));
    }
    if (listed.size() > 8) {
      qptMeshUnlistTriangle(r.mesh, listed[8]);
      qptMeshListFront(r.mesh, listed[8]);
    }
    r.trace.push_back(walkTrace(r.mesh, r.patches));
    if (sc.patchless && listed.size() > 10) {
      // One added without a patch, one put back at the front without one.
      qptTriangle* like = listed[9];
      qptTriangle* loose = qptMeshAddTriangle(r.mesh, nullptr, like->vertex[0], like->vertex[1], like->vertex[2]);
      EXPECT_NE(loose, nullptr);
      qptTriangle* moved = listed[10];
      qpfPatch* owner = moved->patch;
      qptMeshUnlistTriangle(r.mesh, moved);
      moved->patch = nullptr;
      qptMeshListFront(r.mesh, moved);
      r.trace.push_back(walkTrace(r.mesh, r.patches));
      qptMeshUnlistTriangle(r.mesh, moved);
      moved->patch = owner;
      qptMeshListFront(r.mesh, moved);
      if (loose != nullptr) qptMeshRemoveTriangle(r.mesh, loose);
      r.trace.push_back(walkTrace(r.mesh, r.patches));
    }
    const std::vector<std::pair<int, int32_t>> groups = shuffledGroups(sc.patches, 5, rng);
    {
      const QptGroupIndexScope scope(r.mesh);
      for (size_t g = 0; g < groups.size(); ++g) {
        unloadGroupThenDropOne(r.mesh, r.patches[static_cast<size_t>(groups[g].first)], groups[g].second, mode, rng);
        if (g % 3 == 1) {
          const Piece& piece = model[rng() % model.size()];
          if (!piece.strip) (void)qptMeshLoadGeometry(r.mesh, meshfix::addPolygon(ownerOf(piece), piece.pts));
        }
        if (sc.secondLate && g == groups.size() / 3) loadLater();
        r.trace.push_back(walkTrace(r.mesh, r.patches));
      }
    }
    r.subListsMade = r.mesh->sides.patchLinks != nullptr;
    qptMeshUnloadMesh(r.mesh, mode);
    return r;
  };
  for (const Scenario& sc : scenarios) {
    for (uint32_t mode : {kTristrips, kStripLists, 0x20000u, polygons(5)}) {
      for (uint32_t seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE(testing::Message() << sc.name << " mode " << std::hex << mode << std::dec << " seed " << seed);
        const int64_t liveBefore = qpfLiveVertexCount();
        Run alone = run(sc, seed, mode, false);
        Run made = run(sc, seed, mode, true);
        EXPECT_EQ(alone.subListsMade, sc.subListsMade);
        EXPECT_TRUE(made.subListsMade || sc.secondAfter);
        ASSERT_EQ(alone.trace.size(), made.trace.size());
        for (size_t k = 0; k < alone.trace.size(); ++k) EXPECT_EQ(alone.trace[k], made.trace[k]) << "step " << k;
        expectSamePatchesThenFree(alone, made);
        // A vertex the unloads forget (in no geometry and none of the
        // mesh's records) outlives the meshes and patches.
        EXPECT_EQ(qpfLiveVertexCount(), liveBefore);
      }
    }
  }
}

}  // namespace
