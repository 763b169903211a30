// Triangle mesh: load rules, connections, merging, the bucket chain order,
// moves, normals, kept geometry and statistics.
#include "ptool/ptmesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <string>
#include <vector>

#include "pfile/pfgeom.h"
#include "pfile/pfobject.h"
#include "pfile/pfvertex.h"
#include "ptool/ptmindex.h"
#include "ptool/ptmload.h"
#include "ptool/ptunload.h"
#include "ptool/support/meshfixture.h"
#include "util/edition.h"
#include "util/pgeneral.h"

namespace {

using meshfix::Pt;

// Vertex i of a fixture sits at x = i, off a common line.
Pt at(int i) { return Pt{static_cast<float>(i), static_cast<float>((i * i) % 7), 0}; }
std::vector<Pt> pts(std::initializer_list<int> ids) {
  std::vector<Pt> out;
  for (int i : ids) out.push_back(at(i));
  return out;
}

// The mesh's triangles in list order, each as the x of its three slots.
std::vector<std::array<int, 3>> meshTriangles(const qptMesh* mesh) {
  std::vector<std::array<int, 3>> out;
  for (const qptTriangle* t = mesh->firstTriangle; t != nullptr; t = t->next) {
    out.push_back({static_cast<int>(t->vertex[0]->point[0]), static_cast<int>(t->vertex[1]->point[0]),
                   static_cast<int>(t->vertex[2]->point[0])});
  }
  return out;
}

struct LoadCase {
  const char* name;
  void (*build)(qpfPatch*);
  std::vector<std::array<int, 3>> triangles;
  int32_t dropped;
};

TEST(PtMesh, LoadRules) {
  const LoadCase cases[] = {
      {"polygon fan", [](qpfPatch* p) { meshfix::addPolygon(p, pts({0, 1, 2, 3, 4})); },
       {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}}, 0},
      {"tristrip alternates", [](qpfPatch* p) { meshfix::addTristrip(p, pts({0, 1, 2, 3, 4})); },
       {{0, 1, 2}, {1, 3, 2}, {2, 3, 4}}, 0},
      {"repeated vertex drops", [](qpfPatch* p) { meshfix::addPolygon(p, pts({0, 1, 2, 0, 3})); },
       {{0, 1, 2}}, 2},
      {"pmesh strip list then faces",
       [](qpfPatch* p) { meshfix::addPmesh(p, pts({0, 1, 2, 3, 4}), {{0, 1, 2, 3}}, {{4, 0, 2}}); },
       {{0, 1, 2}, {1, 3, 2}, {4, 0, 2}}, 0},
      {"short strip list gives nothing", [](qpfPatch* p) { meshfix::addPmesh(p, pts({0, 1, 2}), {{0, 1}, {}}, {}); },
       {}, 0},
      {"index outside the pool is dropped",
       [](qpfPatch* p) { meshfix::addPmesh(p, pts({0, 1, 2}), {{0, 1, 7}}, {{0, 1, 2}, {-1, 0, 1}}); },
       {{0, 1, 2}}, 2},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    qpfPatch* patch = meshfix::makePatch();
    c.build(patch);
    qptMesh* mesh = qptCreateMesh(511, 0);
    EXPECT_EQ(qptMeshLoadPatch(mesh, patch), 0);
    EXPECT_EQ(meshTriangles(mesh), c.triangles);
    EXPECT_EQ(MeshNoDropTri(mesh), c.dropped);
    EXPECT_EQ(patch->firstGeometry, nullptr);  // loaded geometry is gone
    qptMeshUnloadMesh(mesh, 0);
    qptFreeMesh(mesh);
    qpfFreePatch(patch);
  }
}

TEST(PtMesh, LoadTriangleTakesTheVerticesOutOfTheirGeometry) {
  qpfPatch* p = meshfix::makePatch(0x08);
  qpfGeometry* polygon = meshfix::addPolygon(p, pts({0, 1, 2}));
  qpfVertex* a = qpfGetFrstVERTEX(polygon);
  qpfVertex* b = qpfGetNextVERTEX(a);
  qpfVertex* c = qpfGetNextVERTEX(b);
  qptMesh* mesh = qptCreateMesh(511, 0);
  EXPECT_EQ(qptMeshLoadTriangle(mesh, a, b, c), 0);
  EXPECT_EQ(qpfGetVertexCount(polygon), 0);  // the geometry's list no longer runs into the mesh
  ASSERT_EQ(MeshNoTriangles(mesh), 1);
  EXPECT_EQ(mesh->firstTriangle->patch, p);
  EXPECT_EQ(qptVertexFlags(mesh->firstTriangle->vertex[0]), 0x08);
  qptMeshUnloadPatch(p, mesh, 0);
  EXPECT_EQ(meshfix::kinds(p), "CD");
  qptFreeMesh(mesh);
  qpfFreePatch(p);
}

struct Corner {
  qpfVertex* v[6];
};

// Six mesh vertices of one patch's flags, at the fixture points.
Corner corners(qptMesh* mesh, qpfPatch* patch) {
  Corner c{};
  for (int i = 0; i < 6; ++i) {
    const Pt p = at(i);
    const float point[3] = {p.x, p.y, p.z};
    c.v[i] = qptMeshAddPoint(mesh, patch, point, nullptr, nullptr, nullptr);
  }
  return c;
}

std::vector<std::pair<qptTriangle*, int>> chain(const qptTriangle* t) {
  std::vector<std::pair<qptTriangle*, int>> out;
  for (const qptConnection* c = qptFirstConnection(t); c != nullptr; c = qptConnectionNext(c))
    out.push_back({qptConnectionNeighbour(c), qptConnectionEdge(c)});
  return out;
}

TEST(PtMesh, ConnectionsOnlyOppositeAndWithinPatch) {
  qpfPatch* p = meshfix::makePatch();
  qpfPatch* q = meshfix::makePatch();
  qptMesh* mesh = qptCreateMesh(511, 0);
  Corner c = corners(mesh, p);
  qpfVertex** v = c.v;
  qptTriangle* t1 = qptMeshAddTriangle(mesh, p, v[0], v[1], v[2]);
  qptTriangle* t2 = qptMeshAddTriangle(mesh, p, v[1], v[0], v[3]);  // opposite along 0-1
  qptTriangle* t3 = qptMeshAddTriangle(mesh, p, v[0], v[1], v[4]);  // same direction as t1
  qptTriangle* t4 = qptMeshAddTriangle(mesh, q, v[2], v[1], v[3]);  // other patch, opposite to t1's 1-2
  qptTriangle* t5 = qptMeshAddTriangle(mesh, p, v[1], v[0], v[5]);  // opposite to t1 and t3
  using C = std::vector<std::pair<qptTriangle*, int>>;
  EXPECT_EQ(chain(t1), (C{{t5, 0}, {t2, 0}}));  // new connections go to the head
  EXPECT_EQ(chain(t2), (C{{t3, 0}, {t1, 0}}));
  EXPECT_EQ(chain(t3), (C{{t5, 0}, {t2, 0}}));
  EXPECT_EQ(chain(t4), C{});
  EXPECT_EQ(chain(t5), (C{{t1, 0}, {t3, 0}}));  // t3 comes first in v1's list
  EXPECT_EQ(qptTriangleConnectionCount(t4), 0);
  EXPECT_EQ(MeshNoVertices(mesh), 6);  // shared across patches all the same

  // Removing a triangle takes both halves of each of its connections.
  qptMeshRemoveTriangle(mesh, t2);
  EXPECT_EQ(chain(t1), (C{{t5, 0}}));
  EXPECT_EQ(chain(t3), (C{{t5, 0}}));
  EXPECT_EQ(MeshNoTriangles(mesh), 4);
  // A vertex's triangle list holds the triangles using it, newest first.
  std::vector<qptTriangle*> users;
  for (const qptTriList* e = qptVertexTriList(mesh, v[0]); e != nullptr; e = qptTriListNext(e))
    users.push_back(qptTriListTriangle(e));
  EXPECT_EQ(users, (std::vector<qptTriangle*>{t5, t3, t1}));
  qptMeshUnloadMesh(mesh, 0x10000);
  qptFreeMesh(mesh);
  qpfFreePatch(p);
  qpfFreePatch(q);
}

// A triangle's patch and slots read as what was last assigned to them:
// patches by the mesh's own numbers (given as patches are first named, so
// two meshes number them apart), copied within a mesh and between meshes;
// slots swapped and set like pointers.
TEST(PtMesh, TriangleWordsReadAsWhatWasAssigned) {
  qpfPatch* p = meshfix::makePatch();
  qpfPatch* q = meshfix::makePatch();
  qpfPatch* r = meshfix::makePatch();
  qptMesh* a = qptCreateMesh(31, 0);
  qptMesh* b = qptCreateMesh(31, 0);
  Corner ca = corners(a, p);
  Corner cb = corners(b, p);
  qptTriangle* a1 = qptMeshAddTriangle(a, p, ca.v[0], ca.v[1], ca.v[2]);
  qptTriangle* a2 = qptMeshAddTriangle(a, q, ca.v[3], ca.v[4], ca.v[5]);
  qptTriangle* b1 = qptMeshAddTriangle(b, q, cb.v[0], cb.v[1], cb.v[2]);
  qptTriangle* b2 = qptMeshAddTriangle(b, p, cb.v[3], cb.v[4], cb.v[5]);
  qptTriangle* b3 = qptMeshAddTriangle(b, nullptr, cb.v[0], cb.v[2], cb.v[4]);
  EXPECT_EQ(a1->patch, p);
  EXPECT_EQ(a2->patch, q);
  EXPECT_EQ(b1->patch, q);
  EXPECT_EQ(b2->patch, p);
  EXPECT_EQ(b3->patch, nullptr);
  EXPECT_EQ(qptTrianglePatchRef(b3), 0u);
  EXPECT_NE(qptTrianglePatchRef(a1), qptTrianglePatchRef(b2)) << "each mesh numbers its own patches";
  b1->patch = a1->patch;  // between meshes: the patch, not the number
  EXPECT_EQ(b1->patch, p);
  EXPECT_EQ(qptTrianglePatchRef(b1), qptTrianglePatchRef(b2));
  a2->patch = a1->patch;
  EXPECT_EQ(a2->patch, p);
  a1->patch = r;
  a2->patch = q;
  b2->patch = nullptr;
  EXPECT_EQ(a1->patch, r);
  EXPECT_EQ(a2->patch, q);
  EXPECT_EQ(b2->patch, nullptr);
  EXPECT_EQ(qptTrianglePatchRef(a1), 3u);
  b2->patch = b1->patch;
  EXPECT_EQ(b2->patch, p);

  qptMeshDetachTriangle(a, a1);
  std::swap(a1->vertex[1], a1->vertex[2]);
  a1->vertex[0] = ca.v[5];
  qptMeshConnectTriangle(a, a1);
  EXPECT_EQ(a1->vertex[0], ca.v[5]);
  EXPECT_EQ(a1->vertex[1], ca.v[2]);
  EXPECT_EQ(a1->vertex[2]->point[0], ca.v[1]->point[0]);
  EXPECT_EQ(qptTriangleVertexLink(a1, 2), qpfVertexLink(ca.v[1]));
  EXPECT_EQ(qptTriListTriangle(qptVertexTriList(a, ca.v[5])), a1);
  // note: patches set past the mesh leave its per-patch walks behind, so
  // the meshes are freed without an unload (they keep no geometry).
  qptFreeMesh(a);
  qptFreeMesh(b);
  for (qpfPatch* patch : {p, q, r}) qpfFreePatch(patch);
}

// The plain form of the connection rule, on triangle numbers: per-vertex
// lists newest first, a new triangle walks the list of each edge's first
// vertex in order, connections go to the head of their chains.
struct PlainMesh {
  struct Tri {
    int patch;
    int v[3];
    bool live;
  };
  std::vector<Tri> tris;
  std::map<int, std::vector<int>> lists;                  // vertex -> triangles, newest first
  std::map<int, std::vector<std::pair<int, int>>> chains;  // triangle -> (neighbour, edge), head first

  static int edgeFrom(const Tri& u, int from, int to) {
    const int k = u.v[1] == to ? 0 : (u.v[2] == to ? 1 : 2);
    return u.v[k] == from ? k : -1;
  }
  static bool uses(const Tri& u, int v) { return u.v[0] == v || u.v[1] == v || u.v[2] == v; }
  void add(int patch, int a, int b, int c) {
    const int t = static_cast<int>(tris.size());
    tris.push_back({patch, {a, b, c}, true});
    const Tri& n = tris.back();
    for (int j = 0; j < 3; ++j) {
      const int vj = n.v[j];
      const int vi = n.v[(j + 1) % 3];
      for (const int u : lists[vj]) {
        const Tri& x = tris[static_cast<size_t>(u)];
        if (x.patch != patch || !uses(x, vi) || !uses(x, vj)) continue;
        const int k = edgeFrom(x, vi, vj);
        if (k < 0) continue;
        chains[t].insert(chains[t].begin(), {u, j});
        chains[u].insert(chains[u].begin(), {t, k});
      }
    }
    for (const int v : n.v) lists[v].insert(lists[v].begin(), t);
  }
  void remove(int t) {
    for (const auto& [u, edge] : chains[t]) {
      auto& back = chains[u];
      for (auto it = back.begin(); it != back.end(); ++it) {
        if (it->first == t) {
          back.erase(it);
          break;
        }
      }
    }
    chains[t].clear();
    for (const int v : tris[static_cast<size_t>(t)].v) std::erase(lists[v], t);
    tris[static_cast<size_t>(t)].live = false;
  }
};

TEST(PtMesh, ConnectionsAndListsMatchThePlainRuleOnCrowdedEdges) {
  // Few vertices and two patches: edges carry many triangles each way, so
  // triangles hold more connections than they keep in their own record.
  std::mt19937 random(13);
  qpfPatch* patches[2] = {meshfix::makePatch(), meshfix::makePatch()};
  qptMesh* mesh = qptCreateMesh(7, 0);
  Corner c = corners(mesh, patches[0]);
  PlainMesh plain;
  std::vector<qptTriangle*> made;
  int most = 0;
  // note: a removed triangle's record is used again, so a record names the
  // live triangle made last on it.
  auto number = [&](const qptTriangle* t) {
    for (size_t i = made.size(); i-- > 0;) {
      if (made[i] == t && plain.tris[i].live) return static_cast<int>(i);
    }
    return -1;
  };
  auto check = [&] {
    for (size_t t = 0; t < made.size(); ++t) {
      if (!plain.tris[t].live) continue;
      std::vector<std::pair<int, int>> got;
      for (const qptConnection* k = qptFirstConnection(made[t]); k != nullptr; k = qptConnectionNext(k)) {
        got.push_back({number(qptConnectionNeighbour(k)), qptConnectionEdge(k)});
      }
      ASSERT_EQ(got, plain.chains[static_cast<int>(t)]) << "triangle " << t;
      EXPECT_EQ(qptTriangleConnectionCount(made[t]), static_cast<int32_t>(got.size()));
      most = std::max(most, qptTriangleConnectionCount(made[t]));
    }
    for (int v = 0; v < 6; ++v) {
      std::vector<int> got;
      for (const qptTriList* e = qptVertexTriList(mesh, c.v[v]); e != nullptr; e = qptTriListNext(e)) {
        got.push_back(number(qptTriListTriangle(e)));
      }
      ASSERT_EQ(got, plain.lists[v]) << "vertex " << v;
    }
  };
  for (int step = 0; step < 240; ++step) {
    if (step % 3 == 2) {
      const auto t = static_cast<size_t>(random() % made.size());
      if (plain.tris[t].live) {
        qptMeshRemoveTriangle(mesh, made[t]);
        plain.remove(static_cast<int>(t));
      }
    } else {
      int v[3] = {static_cast<int>(random() % 4), 0, 0};
      do v[1] = static_cast<int>(random() % 4); while (v[1] == v[0]);
      do v[2] = static_cast<int>(random() % 6); while (v[2] == v[0] || v[2] == v[1]);
      const int patch = static_cast<int>(random() % 4 == 0);
      made.push_back(qptMeshAddTriangle(mesh, patches[patch], c.v[v[0]], c.v[v[1]], c.v[v[2]]));
      ASSERT_NE(made.back(), nullptr);
      plain.add(patch, v[0], v[1], v[2]);
    }
    check();
  }
  EXPECT_GT(most, 3);
  qptMeshUnloadMesh(mesh, 0x10000);
  qptFreeMesh(mesh);
  qpfFreePatch(patches[0]);
  qpfFreePatch(patches[1]);
}

// The triangle lists against plain lists (newest first) around a fan whose
// hub's list grows long: removals one at a time (a walk from the head, or
// the back links a long walk gives the list), whole groups at once, and
// every list turned over as an unloaded pool does, in any mix.
TEST(PtMesh, TriangleListsMatchPlainListsThroughLongListsFlipsAndGroupRemovals) {
  std::mt19937 random(29);
  qpfPatch* p = meshfix::makePatch();
  qptMesh* mesh = qptCreateMesh(61, 0);
  constexpr int kRim = 40;
  std::vector<qpfVertex*> v;
  for (int i = 0; i <= kRim; ++i) {
    const float point[3] = {static_cast<float>(i), static_cast<float>((i * i) % 11), static_cast<float>(i % 3)};
    v.push_back(qptMeshAddPoint(mesh, p, point, nullptr, nullptr, nullptr));
  }
  std::vector<qptTriangle*> made;
  std::vector<bool> live;
  std::vector<std::array<int, 3>> corners;        // by triangle: its vertices' numbers
  std::vector<std::vector<int>> plain(v.size());  // by vertex: triangles, newest first
  auto number = [&](const qptTriangle* t) {
    for (size_t i = made.size(); i-- > 0;) {
      if (made[i] == t && live[i]) return static_cast<int>(i);
    }
    return -1;
  };
  auto forget = [&](int t) {
    for (int x : corners[static_cast<size_t>(t)]) std::erase(plain[static_cast<size_t>(x)], t);
    live[static_cast<size_t>(t)] = false;
  };
  auto liveOnes = [&] {
    std::vector<int> out;
    for (size_t t = 0; t < made.size(); ++t) {
      if (live[t]) out.push_back(static_cast<int>(t));
    }
    return out;
  };
  size_t longest = 0;
  int groups = 0, flips = 0;
  for (int step = 0; step < 1500; ++step) {
    const int what = static_cast<int>(random() % 16);
    const std::vector<int> alive = liveOnes();
    if (what < 9 || alive.empty()) {
      const int a = 1 + static_cast<int>(random() % kRim);
      int b = a;
      while (b == a) b = 1 + static_cast<int>(random() % kRim);
      // note: the hub in any slot, so its entries lie at every place of a record.
      int slots[3] = {0, a, b};
      std::rotate(slots, slots + random() % 3, slots + 3);
      made.push_back(qptMeshAddTriangle(mesh, p, v[slots[0]], v[slots[1]], v[slots[2]]));
      ASSERT_NE(made.back(), nullptr);
      live.push_back(true);
      corners.push_back({slots[0], slots[1], slots[2]});
      for (int x : slots) plain[static_cast<size_t>(x)].insert(plain[static_cast<size_t>(x)].begin(), static_cast<int>(made.size()) - 1);
    } else if (what < 12) {
      const int t = alive[random() % alive.size()];
      qptMeshRemoveTriangle(mesh, made[static_cast<size_t>(t)]);
      forget(t);
    } else if (what < 14) {
      ++mesh->index->listFlips;
      for (auto& list : plain) std::reverse(list.begin(), list.end());
      ++flips;
    } else {
      // A group: a sixteenth of the live triangles, or (now and then) all of them.
      const bool all = random() % 16 == 0;
      std::vector<int> group;
      for (int t : alive) {
        if (all || random() % 16 == 0) group.push_back(t);
      }
      std::vector<qpfVertex*> used;
      for (int t : group) {
        qptTriangle* tri = made[static_cast<size_t>(t)];
        tri->prevBits &= ~kQptTriangleEntries;
        for (qpfVertex* x : tri->vertex) {
          if (std::find(used.begin(), used.end(), x) == used.end()) used.push_back(x);
        }
      }
      qptFreeGroupTriLists(mesh, used.data(), used.size(), all);
      for (int t : group) {
        qptMeshRemoveTriangle(mesh, made[static_cast<size_t>(t)]);
        forget(t);
      }
      ++groups;
    }
    for (size_t x = 0; x < v.size(); ++x) {
      std::vector<int> got;
      for (const qptTriList* e = qptVertexTriList(mesh, v[x]); e != nullptr; e = qptTriListNext(e)) {
        got.push_back(number(qptTriListTriangle(e)));
      }
      ASSERT_EQ(got, plain[x]) << "vertex " << x << " after step " << step;
      longest = std::max(longest, got.size());
    }
  }
  EXPECT_GT(longest, 64u) << "the hub's list outgrows a walk from its head";
  EXPECT_FALSE(mesh->index->backLinked.empty());
  EXPECT_GT(groups, 0);
  EXPECT_GT(flips, 0);
  qptMeshUnloadMesh(mesh, 0x10000);
  qptFreeMesh(mesh);
  qpfFreePatch(p);
}

// Connections made and freed directly, many to a triangle, against a plain
// chain of each triangle (made at its head; freeing a triangle's takes, for
// each in order, the first one back in its neighbour's chain): each chain
// reads the same after every step, through its own words, its overflow
// chain filling and emptying, and removals at every place.
TEST(PtMesh, ConnectionChainsMatchPlainChainsThroughEveryChange) {
  std::mt19937 random(7);
  qpfPatch* patch = meshfix::makePatch();
  qptMesh* mesh = qptCreateMesh(7, 0);
  Corner c = corners(mesh, patch);
  // note: triangles on the same three vertices, one way round, connect to none.
  std::vector<qptTriangle*> tris;
  for (int i = 0; i < 6; ++i) tris.push_back(qptMeshAddTriangle(mesh, patch, c.v[0], c.v[1], c.v[2]));
  std::vector<std::vector<std::pair<qptTriangle*, int>>> plain(tris.size());
  size_t longest = 0;
  auto connect = [&](size_t t, size_t u, int edge) {
    qptCreateConnection(mesh, tris[t], tris[u], edge);
    plain[t].insert(plain[t].begin(), {tris[u], edge});
    longest = std::max(longest, plain[t].size());
  };
  auto freeAll = [&](size_t t) {
    qptFreeConnections(mesh, tris[t]);
    for (const auto& [u, edge] : plain[t]) {
      auto& back = plain[static_cast<size_t>(std::find(tris.begin(), tris.end(), u) - tris.begin())];
      const auto it = std::find_if(back.begin(), back.end(), [&](const auto& x) { return x.first == tris[t]; });
      if (it != back.end()) back.erase(it);
    }
    plain[t].clear();
  };
  auto check = [&] {
    for (size_t t = 0; t < tris.size(); ++t) ASSERT_EQ(chain(tris[t]), plain[t]) << "triangle " << t;
  };
  // First a script: 0's chain takes four (one past its own words); the
  // one in its overflow chain goes, then one of its own words; it takes
  // two more, and loses the newest and the oldest.
  for (size_t u = 1; u <= 4; ++u) {
    connect(0, u, static_cast<int>(u % 3));
    connect(u, 0, 1);
  }
  for (const size_t t : {1, 3}) {
    freeAll(t);
    check();
  }
  connect(0, 5, 0);
  connect(0, 1, 2);
  connect(1, 0, 2);
  for (const size_t t : {1, 2}) {
    freeAll(t);
    check();
  }
  // Then random steps: frees come often in every other stretch, so chains
  // grow long and then hover about three.
  for (int step = 0; step < 3000 && !HasFatalFailure(); ++step) {
    const auto t = static_cast<size_t>(random() % tris.size());
    if (random() % ((step / 500) % 2 == 0 ? 8 : 3) != 0) {
      auto u = static_cast<size_t>(random() % (tris.size() - 1));
      u += u >= t ? 1 : 0;
      connect(t, u, static_cast<int>(random() % 3));
    } else {
      freeAll(t);
    }
    check();
  }
  EXPECT_GT(longest, 8u);
  for (size_t t = 0; t < tris.size(); ++t) freeAll(t);
  for (qptTriangle* t : tris) EXPECT_EQ(qptFirstConnection(t), nullptr);
  qptMeshUnloadMesh(mesh, 0x10000);
  qptFreeMesh(mesh);
  qpfFreePatch(patch);
}

struct MergeCase {
  const char* name;
  uint8_t flagsA, flagsB;
  float uB;  // texture u of the second vertex (the first has 0)
  int32_t vertices;
};

TEST(PtMesh, MergingFollowsFlags) {
  const MergeCase cases[] = {
      {"attribute not carried merges", 0, 0, 0.5f, 1},
      {"carried attribute differs", 8, 8, 0.5f, 2},
      {"carried attribute equal", 8, 8, 0.0f, 1},
      {"flags differ", 0, 8, 0.0f, 2},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.name);
    qpfPatch* a = meshfix::makePatch(c.flagsA);
    qpfPatch* b = meshfix::makePatch(c.flagsB);
    qptMesh* mesh = qptCreateMesh(511, 0);
    const float point[3] = {1, 2, 3};
    const float uv0[2] = {0, 0};
    const float uv1[2] = {c.uB, 0};
    qpfVertex* va = qptMeshAddPoint(mesh, a, point, nullptr, nullptr, uv0);
    qpfVertex* vb = qptMeshAddPoint(mesh, b, point, nullptr, nullptr, uv1);
    EXPECT_EQ(MeshNoVertices(mesh), c.vertices);
    EXPECT_EQ(va == vb, c.vertices == 1);
    qptFreeMesh(mesh);
    qpfFreePatch(a);
    qpfFreePatch(b);
  }
}

// The chain order sorted from a list of distinct vertices, four bytes a
// vertex, against the chains themselves: few buckets, points shared by
// vertices that differ only in their attributes (keys past the two order
// words), two flags bytes, the list in any order, as pointers or as links
// (dealt into their buckets in place).
TEST(PtMesh, ChainLinksSortIntoTheChainsOrder) {
  std::mt19937 random(5);
  qpfPatch* plain = meshfix::makePatch(0);
  qpfPatch* textured = meshfix::makePatch(0x08);
  qptMesh* mesh = qptCreateMesh(7, 0);
  std::vector<qpfVertex*> vertices;
  for (int i = 0; i < 3000; ++i) {
    const float point[3] = {static_cast<float>(random() % 40), static_cast<float>(random() % 3), 1};
    const float uv[2] = {static_cast<float>(random() % 50), static_cast<float>(i % 2)};
    qpfVertex* v = qptMeshAddPoint(mesh, i % 3 == 0 ? plain : textured, point, nullptr, nullptr, uv);
    if (std::find(vertices.begin(), vertices.end(), v) == vertices.end()) vertices.push_back(v);
  }
  std::vector<uint32_t> chains;
  for (int32_t b = 0; b < mesh->hashSize; ++b) {
    for (qpfVertex* v = qptMeshBucketHead(mesh, b); v != nullptr; v = qpfVertexNext(v)) chains.push_back(qpfVertexLink(v));
  }
  ASSERT_EQ(chains.size(), vertices.size());
  std::shuffle(vertices.begin(), vertices.end(), random);
  QptVertexLinks links;
  for (const qpfVertex* v : vertices) links.push_back(v);
  std::vector<uint32_t> sorted;
  qptSortChainLinks(mesh, &vertices, &sorted);
  EXPECT_TRUE(vertices.empty());
  EXPECT_EQ(sorted, chains);
  std::vector<uint32_t> fromLinks;
  qptSortChainLinks(mesh, &links, &fromLinks);
  EXPECT_EQ(links.capacity(), 0u) << "the list gives its room back";
  EXPECT_EQ(fromLinks, chains);
  QptVertexLinks none;
  qptSortChainLinks(mesh, &none, &fromLinks);
  EXPECT_TRUE(fromLinks.empty());
  qptFreeMesh(mesh);
  qpfFreePatch(plain);
  qpfFreePatch(textured);
}

// The plain chain algorithms, to hold the indexed mesh against.
struct PlainHash {
  std::vector<std::vector<qpfVertex*>> buckets;
  uint32_t bucketOf(const float p[3]) const {
    uint32_t bits[3];
    std::memcpy(bits, p, 12);
    return (bits[0] ^ bits[1] ^ bits[2]) % static_cast<uint32_t>(buckets.size());
  }
  // Where qptMeshHashVertex files v, or the equal vertex.
  qpfVertex* add(qpfVertex* v, bool merge) {
    auto& chainOf = buckets[bucketOf(v->point)];
    for (size_t i = 0; i < chainOf.size(); ++i) {
      const int cmp = qptMeshCmpVertex(chainOf[i], v);
      if (cmp == 0 && merge) return chainOf[i];
      if (cmp < 0 || (cmp == 0 && !merge)) {
        chainOf.insert(chainOf.begin() + static_cast<long>(i), v);
        return v;
      }
    }
    chainOf.push_back(v);
    return v;
  }
  void remove(qpfVertex* v) {
    auto& chainOf = buckets[bucketOf(v->point)];
    chainOf.erase(std::find(chainOf.begin(), chainOf.end(), v));
  }
  // Adds a point to the mesh, predicted by `probe` (a vertex of the same
  // content, which is freed here); a new vertex joins the plain hash and
  // `live`. Gives the mesh's vertex and the one the plain hash expected.
  std::pair<qpfVertex*, qpfVertex*> addPoint(qptMesh* mesh, qpfPatch* patch, qpfVertex* probe, const float point[3],
                                             const float colour[4], const float uv[2], std::vector<qpfVertex*>* live) {
    probe->marks = patch->vertexFlags;
    qpfVertex* got = qptMeshAddPoint(mesh, patch, point, colour, colour, uv);
    qpfVertex* expected = add(probe, true);
    if (expected == probe) {
      remove(probe);
      add(got, true);
      live->push_back(got);
      expected = got;
    }
    qpfFreeVertex(probe);
    return {got, expected};
  }
};

TEST(PtMesh, BucketChainsKeepComparisonOrder) {
  const float values[] = {0.0f, -0.0f, 1.0f, 2.5f, -3.0f, 1e-3f, 7.0f};
  const uint8_t flagSet[] = {0, 2, 8, 10};
  for (int32_t hashSize : {1, 2, 7, 511}) {
    SCOPED_TRACE(hashSize);
    std::mt19937 rng(42 + hashSize);
    std::vector<qpfPatch*> patches;
    for (uint8_t f : flagSet) patches.push_back(meshfix::makePatch(f));
    qptMesh* mesh = qptCreateMesh(hashSize, 0);
    PlainHash plain{std::vector<std::vector<qpfVertex*>>(static_cast<size_t>(hashSize))};
    std::vector<qpfVertex*> live;
    auto compareChains = [&](int step) {
      for (int32_t b = 0; b < hashSize; ++b) {
        std::vector<qpfVertex*> walked;
        for (qpfVertex* v = qptMeshBucketHead(mesh, b); v != nullptr; v = qpfVertexNext(v)) walked.push_back(v);
        ASSERT_EQ(walked, plain.buckets[static_cast<size_t>(b)]) << "bucket " << b << " step " << step;
      }
    };
    // Adds only first (the chains are sorted when read, more adds, read
    // again), then adds mixed with moves.
    for (int step = 0; step < 3000; ++step) {
      const float point[3] = {values[rng() % 7], values[rng() % 7], values[rng() % 3]};
      const float colour[4] = {static_cast<float>(rng() % 2), 0, 0, 1};
      const float uv[2] = {static_cast<float>(rng() % 2), 0};
      const bool move = step >= 1000 && rng() % 10 >= 7 && !live.empty();
      if (!move) {
        qpfPatch* patch = patches[rng() % patches.size()];
        // Predict with a probe of the same content before the mesh sees it.
        qpfVertex* probe = meshfix::makeVertex(Pt{point[0], point[1], point[2], colour[0], 0, 0, 1, uv[0], 0});
        const auto [got, expected] = plain.addPoint(mesh, patch, probe, point, colour, uv, &live);
        EXPECT_EQ(got, expected);
      } else {
        qpfVertex* v = live[rng() % live.size()];
        plain.remove(v);
        qptMeshMoveVertex(mesh, v, point);
        plain.add(v, false);
      }
      if (step == 300 || step == 999 || step == 2999) compareChains(step);
    }
    EXPECT_EQ(MeshNoVertices(mesh), static_cast<int32_t>(live.size()));
    qptFreeMesh(mesh);
    for (qpfPatch* p : patches) qpfFreePatch(p);
  }
}

// Once moves have begun the chains are kept through the index of runs of
// equal vertices: held against the plain chain walk through long runs (few
// points, few buckets), moves there and back again as a refused weld makes
// them, merges with the first of a run, break-away copies after their
// vertex and vertices taken out of the hash, every chain compared after
// every step; then through many keys that moves leave without vertices.
TEST(PtMesh, RunIndexKeepsChainOrderThroughMovesAndRemovals) {
  const float values[] = {0.0f, 1.0f, -2.0f};
  for (int32_t hashSize : {1, 3, 511}) {
    SCOPED_TRACE(hashSize);
    std::mt19937 rng(7 + hashSize);
    std::vector<qpfPatch*> patches{meshfix::makePatch(0), meshfix::makePatch(10)};
    const float colour[4] = {0, 0, 0, 1};
    const float uv[2] = {0, 0};
    const Pt attributes{0, 0, 0, 0, 0, 0, 1, 0, 0};
    auto withPoint = [&](const float* p) {
      Pt at = attributes;
      at.x = p[0];
      at.y = p[1];
      at.z = p[2];
      return meshfix::makeVertex(at);
    };
    qptMesh* mesh = qptCreateMesh(hashSize, 0);
    PlainHash plain{std::vector<std::vector<qpfVertex*>>(static_cast<size_t>(hashSize))};
    std::vector<qpfVertex*> live;
    std::vector<qpfVertex*> taken;
    auto compareChains = [&] {
      for (int32_t b = 0; b < hashSize; ++b) {
        std::vector<qpfVertex*> walked;
        for (qpfVertex* v = qptMeshBucketHead(mesh, b); v != nullptr; v = qpfVertexNext(v)) walked.push_back(v);
        ASSERT_EQ(walked, plain.buckets[static_cast<size_t>(b)]) << "bucket " << b;
      }
    };
    auto randomPoint = [&](float* point) {
      for (int k = 0; k < 3; ++k) point[k] = values[rng() % (k == 2 ? 2 : 3)];
    };
    for (int step = 0; step < 1500; ++step) {
      SCOPED_TRACE(step);
      const unsigned what = step < 60 ? 0 : rng() % 10;
      float point[3];
      randomPoint(point);
      if (what <= 1 || live.size() < 4) {
        qpfPatch* patch = patches[rng() % patches.size()];
        const auto [got, expected] = plain.addPoint(mesh, patch, withPoint(point), point, colour, uv, &live);
        ASSERT_EQ(got, expected);
      } else if (what <= 5) {
        qpfVertex* v = live[rng() % live.size()];
        const float old[3] = {v->point[0], v->point[1], v->point[2]};
        // Onto another vertex's point half the time: runs grow long.
        const qpfVertex* onto = live[rng() % live.size()];
        const float* to = rng() % 2 != 0 ? onto->point : point;
        const float target[3] = {to[0], to[1], to[2]};
        plain.remove(v);
        qptMeshMoveVertex(mesh, v, target);
        plain.add(v, false);
        if (what == 5) {
          plain.remove(v);
          qptMeshMoveVertex(mesh, v, old);
          plain.add(v, false);
        }
      } else if (what <= 7) {
        const size_t at = rng() % live.size();
        qpfVertex* v = live[at];
        plain.remove(v);
        qptMeshUnhashVertex(mesh, v);
        live.erase(live.begin() + static_cast<long>(at));
        taken.push_back(v);
      } else {
        qpfVertex* v = live[rng() % live.size()];
        qpfVertex* copy = withPoint(v->point);
        copy->marks = v->marks & 0xffu;
        auto& chainOf = plain.buckets[plain.bucketOf(v->point)];
        chainOf.insert(std::find(chainOf.begin(), chainOf.end(), v) + 1, copy);
        qptMeshInsertVertexAfter(mesh, v, copy);
        live.push_back(copy);
      }
      if (step >= 60) {
        ASSERT_NO_FATAL_FAILURE(compareChains());
      }
    }
    // Every vertex to a point of its own and then all onto one: the keys
    // left without vertices outnumber the rest and are let go in bulk.
    for (size_t i = 0; i < live.size(); ++i) {
      const float own[3] = {static_cast<float>(i) + 0.5f, 3, 0};
      plain.remove(live[i]);
      qptMeshMoveVertex(mesh, live[i], own);
      plain.add(live[i], false);
    }
    for (int round = 0; round < 3; ++round) {
      for (size_t i = 0; i < 1200; ++i) {
        const float own[3] = {static_cast<float>(i) + 0.25f, 4, static_cast<float>(round)};
        qpfVertex* v = live[rng() % live.size()];
        plain.remove(v);
        qptMeshMoveVertex(mesh, v, own);
        plain.add(v, false);
      }
      for (qpfVertex* v : live) {
        const float one[3] = {1, 1, 1};
        plain.remove(v);
        qptMeshMoveVertex(mesh, v, one);
        plain.add(v, false);
      }
      ASSERT_NO_FATAL_FAILURE(compareChains());
    }
    qptFreeMesh(mesh);
    for (qpfVertex* v : taken) qpfFreeVertex(v);
    for (qpfPatch* p : patches) qpfFreePatch(p);
  }
}

// A key compares the attributes the layout in force carries, at their
// places: after every vertex is freed and the layout changes, a new mesh
// compares under the new layout, not under the one the last mesh used.
TEST(PtMesh, KeysFollowALayoutChangedBetweenMeshes) {
  struct Case {
    const char* name;
    int32_t layout;
    int32_t vertices;  // two points alike but for their texture u
  };
  const Case cases[] = {
      {"default layout", 0x0b, 2},
      {"texture only, at the first place after the point", 0x08, 2},
      {"no texture carried", 0x03, 1},
      {"default layout again", 0x0b, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qpfFreeAllVertices();
    ASSERT_EQ(qpfSetVertexFlag(c.layout, 0, 0), 0);
    qpfPatch* patch = meshfix::makePatch(0x08);
    qptMesh* mesh = qptCreateMesh(511, 0);
    const float point[3] = {1, 2, 3};
    const float uv0[2] = {0, 0};
    const float uv1[2] = {0.5f, 0};
    qpfVertex* first = qptMeshAddPoint(mesh, patch, point, nullptr, nullptr, uv0);
    qpfVertex* second = qptMeshAddPoint(mesh, patch, point, nullptr, nullptr, uv1);
    EXPECT_EQ(MeshNoVertices(mesh), c.vertices);
    EXPECT_EQ(first == second, c.vertices == 1);
    EXPECT_EQ(qptMeshAddPoint(mesh, patch, point, nullptr, nullptr, uv1), second);
    qptFreeMesh(mesh);
    qpfFreePatch(patch);
  }
  qpfFreeAllVertices();
  ASSERT_EQ(qpfSetVertexFlag(0x0b, 0, 0), 0);
}

TEST(PtMesh, MoveDoesNotMerge) {
  qpfPatch* p = meshfix::makePatch();
  qptMesh* mesh = qptCreateMesh(1, 0);
  const float a[3] = {1, 0, 0};
  const float b[3] = {2, 0, 0};
  qpfVertex* va = qptMeshAddPoint(mesh, p, a, nullptr, nullptr, nullptr);
  qpfVertex* vb = qptMeshAddPoint(mesh, p, b, nullptr, nullptr, nullptr);
  qptMeshMoveVertex(mesh, vb, a);
  EXPECT_EQ(MeshNoVertices(mesh), 2);
  EXPECT_EQ(qptMeshBucketHead(mesh, 0), vb);  // before the first entry comparing at or below it
  EXPECT_EQ(qpfVertexNext(vb), va);
  // A new equal vertex merges with the first of the two.
  EXPECT_EQ(qptMeshAddPoint(mesh, p, a, nullptr, nullptr, nullptr), vb);
  // A break-away copy goes directly after the vertex it splits from.
  qpfVertex* copy = meshfix::makeVertex(Pt{1, 0, 0});
  copy->marks = va->marks;
  qptMeshInsertVertexAfter(mesh, vb, copy);
  EXPECT_EQ(qpfVertexNext(vb), copy);
  EXPECT_EQ(qpfVertexNext(copy), va);
  EXPECT_EQ(MeshNoVertices(mesh), 3);
  EXPECT_EQ(qptVertexTriList(mesh, copy), nullptr);
  qptFreeMesh(mesh);
  qpfFreePatch(p);
}

// Taking a vertex out of the hash releases the lookup table; a vertex hashed
// after that still merges with an equal one left in the hash, and never with
// the one taken out.
TEST(PtMesh, HashingAfterAnUnhashStillMerges) {
  qpfPatch* p = meshfix::makePatch();
  qptMesh* mesh = qptCreateMesh(7, 0);
  std::vector<qpfVertex*> kept;
  for (int i = 0; i < 40; ++i) {
    const float point[3] = {static_cast<float>(i), 0.5f, 0};
    kept.push_back(qptMeshAddPoint(mesh, p, point, nullptr, nullptr, nullptr));
  }
  qpfVertex* gone = kept[3];
  qptMeshUnhashVertex(mesh, gone);
  const float again[3] = {5, 0.5f, 0};
  EXPECT_EQ(qptMeshAddPoint(mesh, p, again, nullptr, nullptr, nullptr), kept[5]);
  const float taken[3] = {3, 0.5f, 0};
  qpfVertex* fresh = qptMeshAddPoint(mesh, p, taken, nullptr, nullptr, nullptr);
  EXPECT_NE(fresh, gone);
  EXPECT_EQ(qptMeshAddPoint(mesh, p, taken, nullptr, nullptr, nullptr), fresh);
  qpfFreeVertex(gone);
  qptFreeMesh(mesh);
  qpfFreePatch(p);
}

TEST(PtMesh, DegenerateTrianglesAreDropped) {
  for (int normals : {1, 0}) {
    SCOPED_TRACE(normals);
    qpfPatch* p = meshfix::makePatch();
    qptMesh* mesh = qptCreateMesh(511, normals);
    const float pa[3] = {0, 0, 0}, pb[3] = {1, 1, 1}, pc[3] = {2, 2, 2}, pd[3] = {0, 1, 0};
    qpfVertex* a = qptMeshAddPoint(mesh, p, pa, nullptr, nullptr, nullptr);
    qpfVertex* b = qptMeshAddPoint(mesh, p, pb, nullptr, nullptr, nullptr);
    qpfVertex* c = qptMeshAddPoint(mesh, p, pc, nullptr, nullptr, nullptr);
    qpfVertex* d = qptMeshAddPoint(mesh, p, pd, nullptr, nullptr, nullptr);
    qptTriangle* collinear = qptMeshAddTriangle(mesh, p, a, b, c);
    EXPECT_EQ(collinear == nullptr, normals == 1);
    EXPECT_EQ(qptMeshAddTriangle(mesh, p, a, a, d), nullptr);  // same record twice
    qptTriangle* good = qptMeshAddTriangle(mesh, p, a, b, d);
    ASSERT_NE(good, nullptr);
    qptMeshCalcNormals(mesh);
    EXPECT_EQ(MeshNoTriangles(mesh), 1);
    EXPECT_EQ(MeshNoDropTri(mesh), 2);
    EXPECT_NE(mesh->normals, 0u);
    EXPECT_EQ(mesh->firstTriangle, good);
    qptMeshUnloadMesh(mesh, 0);
    qptFreeMesh(mesh);
    qpfFreePatch(p);
  }
}

// The points of a strip of 2 n triangles along x, two to a column.
std::vector<qpfVertex*> stripPoints(qptMesh* mesh, qpfPatch* p, int n) {
  std::vector<qpfVertex*> row;
  for (int i = 0; i < 2 * n + 2; ++i) {
    const float point[3] = {static_cast<float>(i / 2), static_cast<float>(i % 2), 0};
    row.push_back(qptMeshAddPoint(mesh, p, point, nullptr, nullptr, nullptr));
  }
  return row;
}
// Its triangle i. note: every other triangle turned over, so neighbours
// run their shared edge apart.
qptTriangle* addStripTriangle(qptMesh* mesh, qpfPatch* p, const std::vector<qpfVertex*>& row, size_t i) {
  return i % 2 == 0 ? qptMeshAddTriangle(mesh, p, row[i], row[i + 1], row[i + 2])
                    : qptMeshAddTriangle(mesh, p, row[i + 1], row[i], row[i + 2]);
}

TEST(PtMesh, SideWordsFollowTheirTrianglesThroughGrowthAndReuse) {
  // Enough triangles that the side arrays grow several times; every
  // triangle's words are checked after the growth, the list is walked both
  // ways, and a reused record reads as new.
  qpfPatch* p = meshfix::makePatch();
  qptMesh* mesh = qptCreateMesh(4099, 0);
  std::vector<qpfVertex*> row = stripPoints(mesh, p, 9000);
  std::vector<qptTriangle*> made;
  for (size_t i = 0; i + 2 < row.size(); ++i) {
    made.push_back(addStripTriangle(mesh, p, row, i));
    ASSERT_NE(made.back(), nullptr);
    if (i == 0) {
      EXPECT_EQ(mesh->sides.normalSlots, 0u) << "normals are not made for a mesh that does not keep them";
      EXPECT_EQ(mesh->sides.scratchSlots, 0u);
    }
    if (i % 2 == 0) qptSetTriangleScratch(made.back(), static_cast<int32_t>(i) + 7);
    if (i % 5 == 1) made.back()->key = static_cast<int32_t>(i) - 3;
    if (i % 3 == 0) {
      const float n[3] = {static_cast<float>(i), 1, 2};
      qptSetTriangleFaceNormal(made.back(), n);
    }
  }
  for (size_t i = 0; i < made.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(qptTriangleScratch(made[i]), i % 2 == 0 ? static_cast<int32_t>(i) + 7 : 0);
    ASSERT_EQ(made[i]->key, i % 5 == 1 ? static_cast<int32_t>(i) - 3 : -1);
    ASSERT_EQ(qptTriangleFaceNormal(made[i])[0], i % 3 == 0 ? static_cast<float>(i) : 0.0f);
    for (int k = 0; k < 3; ++k) ASSERT_EQ(qptTriListTriangle(&made[i]->entry[k]), made[i]);
    ASSERT_EQ(qptTrianglePrev(made[i]), i > 0 ? made[i - 1] : nullptr);
    ASSERT_EQ(qptMeshNextPatchTriangle(made[i]), i + 1 < made.size() ? made[i + 1] : nullptr);
    // Inside the strip: the two neighbours.
    if (i > 0 && i + 1 < made.size()) {
      ASSERT_EQ(qptTriangleConnectionCount(made[i]), 2);
    }
  }
  // A removed triangle's record comes back with clean side words.
  qptTriangle* gone = made[6];
  gone->key = 12;
  qptMeshRemoveTriangle(mesh, gone);
  EXPECT_EQ(qptMeshNextPatchTriangle(made[5]), made[7]);
  EXPECT_EQ(qptTrianglePrev(made[7]), made[5]);
  qptTriangle* again = qptMeshAddTriangle(mesh, p, row[6], row[7], row[8]);
  ASSERT_EQ(again, gone);
  EXPECT_EQ(qptTriangleScratch(again), 0);
  EXPECT_EQ(qptTriangleFaceNormal(again)[0], 0.0f);
  EXPECT_EQ(again->key, -1);
  EXPECT_EQ(qptTriangleConnectionCount(again), 2);
  EXPECT_EQ(mesh->lastTriangle, again);
  EXPECT_EQ(qptMeshNextPatchTriangle(made.back()), again);
  qptMeshUnloadMesh(mesh, 0);
  qptFreeMesh(mesh);
  qpfFreePatch(p);
}

// While every triangle named has one patch, the patches take no side
// array: a triangle reads that patch or none through list links that
// change around it. The first triangle of another patch makes the array,
// and every triangle keeps what it read.
TEST(PtMesh, PatchesTakeASideArrayOnlyOnceASecondIsNamed) {
  qpfPatch* p = meshfix::makePatch();
  qpfPatch* q = meshfix::makePatch();
  qptMesh* mesh = qptCreateMesh(511, 0);
  std::vector<qpfVertex*> row = stripPoints(mesh, p, 3000);
  std::vector<qptTriangle*> made;
  std::vector<const qpfPatch*> want;
  for (size_t i = 0; i + 2 < row.size(); ++i) {
    made.push_back(addStripTriangle(mesh, p, row, i));
    want.push_back(p);
  }
  for (size_t i = 0; i < made.size(); i += 3) {
    made[i]->patch = nullptr;
    want[i] = nullptr;
  }
  made[3]->patch = p;
  want[3] = p;
  const auto checkAll = [&](const char* when) {
    SCOPED_TRACE(when);
    size_t listed = 0;
    for (size_t i = 0; i < made.size(); ++i) {
      if (made[i] == nullptr) continue;
      ASSERT_EQ(made[i]->patch, want[i]) << i;
    }
    for (const qptTriangle* t = mesh->firstTriangle; t != nullptr; t = t->next) ++listed;
    EXPECT_EQ(static_cast<int32_t>(listed), mesh->triangleCount);
  };
  // note: unlinking relinks the neighbours of each removed triangle.
  for (size_t i = 1; i < made.size(); i += 7) {
    qptMeshRemoveTriangle(mesh, made[i]);
    made[i] = nullptr;
  }
  checkAll("one patch");
  EXPECT_EQ(mesh->sides.patchNumbers, nullptr);
  const float far[3][3] = {{100, 100, 0}, {101, 100, 0}, {100, 101, 0}};
  qpfVertex* v[3];
  for (int k = 0; k < 3; ++k) v[k] = qptMeshAddPoint(mesh, q, far[k], nullptr, nullptr, nullptr);
  made.push_back(qptMeshAddTriangle(mesh, q, v[0], v[1], v[2]));
  want.push_back(q);
  EXPECT_NE(mesh->sides.patchNumbers, nullptr);
  checkAll("two patches");
  made[0]->patch = q;
  want[0] = q;
  made[4]->patch = nullptr;
  want[4] = nullptr;
  checkAll("set after");
  for (qptTriangle* t = mesh->firstTriangle; t != nullptr;) {
    qptTriangle* next = t->next;
    qptMeshRemoveTriangle(mesh, t);
    t = next;
  }
  qptFreeMesh(mesh);
  qpfFreePatch(p);
  qpfFreePatch(q);
}

TEST(PtMesh, KeptGeometryFollowsTheNewGeometry) {
  qpfPatch* p = meshfix::makePatch();
  meshfix::addSphereList(p);
  meshfix::addPolygon(p, pts({0, 1, 2}));
  qptMesh* mesh = qptCreateMesh(511, 0);
  qptMeshLoadPatch(mesh, p);
  EXPECT_EQ(meshfix::kinds(p), "");
  ASSERT_NE(mesh->firstKept, nullptr);
  EXPECT_EQ(mesh->firstKept->scratch, -1);
  EXPECT_EQ(mesh->firstKept->patch, p);  // the patch link is kept
  qptMeshUnloadPatch(p, mesh, 0);
  EXPECT_EQ(meshfix::kinds(p), "DH");
  EXPECT_EQ(mesh->firstKept, nullptr);
  qptFreeMesh(mesh);
  qpfFreePatch(p);
}

std::string readAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A loader's vertex looked up where it was read (qptMeshAddReadVertex)
// against the relocate-then-add way, side by side on two meshes: the same
// answers (as the order in which distinct vertices first stood), counts and
// chains, through merges, flags that keep equal points apart, a table let
// go by an unhash, moves (the ordered index), and vertices without a
// patch, each reported once either way (the second merges).
TEST(PtMesh, ReadVerticesJoinAsRelocatedOnes) {
  enum class Midway { Nothing, Unhash, Move };
  const std::string path = testing::TempDir() + "ptmesh_readvertex.log";
  for (const Midway midway : {Midway::Nothing, Midway::Unhash, Midway::Move}) {
    SCOPED_TRACE(static_cast<int>(midway));
    qpgSetLogFile(path.c_str());
    qpfPatch* patches[2] = {meshfix::makePatch(0), meshfix::makePatch(8)};
    qpfGeometry* owners[2];
    for (int k = 0; k < 2; ++k) owners[k] = meshfix::addPolygon(patches[k], {});
    qptMesh* plain = qptCreateMesh(7, 0);
    qptMesh* read = qptCreateMesh(7, 0);
    std::map<const qpfVertex*, int> plainIds;
    std::map<const qpfVertex*, int> readIds;
    std::vector<std::pair<qpfVertex*, qpfVertex*>> standing;  // by id: plain's, read's
    auto idOf = [&](std::map<const qpfVertex*, int>& ids, qpfVertex* v) {
      const auto [it, added] = ids.emplace(v, static_cast<int>(ids.size()));
      return it->second;
    };
    std::mt19937 rng(5);
    for (int step = 0; step < 800; ++step) {
      if (step == 400 && midway != Midway::Nothing) {
        const auto [a, b] = standing[3];
        if (midway == Midway::Unhash) {
          qptMeshUnhashVertex(plain, a);
          qptMeshUnhashVertex(read, b);
          plainIds.erase(a);
          readIds.erase(b);
          qpfFreeVertex(a);
          qpfFreeVertex(b);
        } else {
          const float to[3] = {9, 9, 9};
          qptMeshMoveVertex(plain, a, to);
          qptMeshMoveVertex(read, b, to);
        }
      }
      // note: two vertices in the middle come without a patch, the second
      // equal to the first.
      const bool loose = step == 100 || step == 150;
      Pt p{static_cast<float>(rng() % 6), static_cast<float>(rng() % 3), 0, 0, 0, 0, 0,
           static_cast<float>(rng() % 2), 0};
      if (loose) p = Pt{1, 1, 0};
      qpfVertex* va = meshfix::makeVertex(p);
      qpfVertex* vb = meshfix::makeVertex(p);
      qpfGeometry* owner = loose ? nullptr : owners[rng() % 2];
      qpfSetVertexParent(va, owner);
      qpfSetVertexParent(vb, owner);
      qpfVertex* a = qptMeshAddVertex(plain, qpfRelocateVertex(va));
      qpfVertex* b = qptMeshAddReadVertex(read, vb);
      const int id = idOf(plainIds, a);
      ASSERT_EQ(idOf(readIds, b), id) << "step " << step;
      if (id == static_cast<int>(standing.size())) standing.emplace_back(a, b);
    }
    EXPECT_EQ(MeshNoVertices(read), MeshNoVertices(plain));
    for (int32_t bucket = 0; bucket < 7; ++bucket) {
      std::vector<int> plainChain;
      std::vector<int> readChain;
      for (qpfVertex* v = qptMeshBucketHead(plain, bucket); v != nullptr; v = qpfVertexNext(v))
        plainChain.push_back(plainIds.at(v));
      for (qpfVertex* v = qptMeshBucketHead(read, bucket); v != nullptr; v = qpfVertexNext(v))
        readChain.push_back(readIds.at(v));
      EXPECT_EQ(readChain, plainChain) << "bucket " << bucket;
    }
    qptFreeMesh(plain);
    qptFreeMesh(read);
    for (qpfPatch* patch : patches) qpfFreePatch(patch);
    std::fflush(qpgLogStream());
    const std::string log = readAll(path);
    const std::string loose = "Vertex given to qptMeshAddVertex not linked to a patch\n";
    size_t reports = 0;
    for (size_t at = log.find(loose); at != std::string::npos; at = log.find(loose, at + 1)) ++reports;
    EXPECT_EQ(reports, 4u) << log;
    qpgResetLogState();
  }
}

TEST(PtMesh, StatsPrintBucketLengths) {
  const std::string path = testing::TempDir() + "ptmesh_stats.log";
  qpgSetLogFile(path.c_str());
  qptMesh* empty = qptCreateMesh(3, 0);
  qptMeshStats(empty);
  qptFreeMesh(empty);
  qpfPatch* p = meshfix::makePatch();
  qptMesh* mesh = qptCreateMesh(1, 0);
  meshfix::addPolygon(p, pts({0, 1, 2, 3}));
  qptMeshLoadPatch(mesh, p);
  qptMeshStats(mesh);
  std::fflush(qpgLogStream());
  EXPECT_EQ(readAll(path),
            "NoTriangles 0, NoVertices 0, Hash table size 3\n0 0 0 \n"
            "Counted total = 0, Optimum hit rate = 0, No zeros = 3\n"
            "NoTriangles 2, NoVertices 4, Hash table size 1\n4 \n"
            "Counted total = 4, Optimum hit rate = 4, No zeros = 0\n");
  qptMeshUnloadMesh(mesh, 0);
  qptFreeMesh(mesh);
  qpfFreePatch(p);
  qpgResetLogState();
}

TEST(PtMesh, NullAndInvalidArguments) {
  qpgLogState.errorLevel = -1;
  EXPECT_EQ(qptMeshLoadPatch(nullptr, nullptr), -1);
  EXPECT_EQ(qpgLogState.lastError, 0x1001);
  EXPECT_EQ(MeshNoTriangles(nullptr), -1);
  EXPECT_EQ(qptMeshUnloadPatch(nullptr, nullptr, 0), -1);
  qpfPatch* p = meshfix::makePatch();
  qpfGeometry* bare = qpfCreateGeometry();
  qpfAddGeometry(p, bare);
  qptMesh* mesh = qptCreateMesh(511, 0);
  EXPECT_EQ(qptMeshLoadGeometry(mesh, bare), -1);  // kind 0 cannot be loaded
  EXPECT_EQ(qpgLogState.lastError, 0x8004);
  EXPECT_EQ(p->firstGeometry, bare);               // left where it was
  // A vertex that comes without a patch is filed with flags 0xff.
  qpfVertex* loose = meshfix::makeVertex(at(3));
  qpfVertex* filed = qptMeshAddVertex(mesh, loose);
  EXPECT_EQ(qpgLogState.lastError, 0x8004);
  EXPECT_EQ(qptVertexFlags(filed), 0xff);
  qptFreeMesh(mesh);
  qpfFreePatch(p);
  qpgResetLogState();

  qpgSetExitHook([](int) { throw std::runtime_error("fatal"); });
  qpgLogState.errorLevel = -1;
  EXPECT_THROW((void)qptCreateMesh(0, 0), std::runtime_error);
  qpgResetLogState();
}

// The texts of the mesh's reports, and the names its null reports give,
// in the tool lines and in the converter's newest build.
TEST(PtMesh, ReportTexts) {
  const std::string path = testing::TempDir() + "ptmesh_reports.log";
  struct NameCase {
    const kqt::Edition* edition;
    const char* loosePatch;
    const char* loadPatch;
    const char* unloadPatch;
  };
  const NameCase editions[] = {
      {&kqt::kEditionHqm, "linked to a patch\n", "qptMeshLoadPatch\n", "qptMeshUnloadPatch\n"},
      {&kqt::kEditionConverterNewest, "linked to a geogroup\n", "qptMeshLoadGeogroup\n", "qptMeshUnloadGeogroup\n"},
  };
  for (const NameCase& e : editions) {
    kqt::qSetEdition(*e.edition);
    qpgSetLogFile(path.c_str());
    qptMesh* mesh = qptCreateMesh(511, 0);
    qpfPatch* p = meshfix::makePatch();
    qpfGeometry* bare = qpfCreateGeometry();
    qpfAddGeometry(p, bare);
    (void)qptMeshLoadGeometry(mesh, bare);
    (void)qptMeshAddVertex(mesh, meshfix::makeVertex(at(3)));
    (void)qptMeshLoadPatch(mesh, nullptr);
    (void)qptMeshUnloadPatch(nullptr, mesh, 0);
    (void)qptMeshLoadGeometry(nullptr, bare);
    (void)qptMeshLoadLOD(mesh, nullptr);
    (void)qptMeshLoadObject(mesh, nullptr);
    (void)qptMeshLoadFile(mesh, nullptr);
    (void)qptMeshLoadTriangle(mesh, nullptr, nullptr, nullptr);
    (void)MeshNoVertices(nullptr);
    (void)MeshNoDropTri(nullptr);
    (void)qptMeshUnloadLOD(nullptr, mesh, 0);
    (void)qptMeshUnloadMesh(nullptr, 0);
    std::fflush(qpgLogStream());
    const std::string log = readAll(path);
    for (const std::string& text :
         {std::string("Invalid geometry type given to MeshLoadGeometry (0)\n"),
          std::string("Vertex given to qptMeshAddVertex not ") + e.loosePatch,
          std::string("Null pointer given to ") + e.loadPatch, std::string("Null pointer given to ") + e.unloadPatch,
          std::string("Null pointer given to qptMeshLoadGeometry\n"), std::string("Null pointer given to qptMeshLoadLOD\n"),
          std::string("Null pointer given to qptMeshLoadObject\n"), std::string("Null pointer given to qptMeshLoadFile\n"),
          std::string("Null pointer given to qptMeshLoadTriangle\n"), std::string("Null pointer given to MeshNoVertices\n"),
          std::string("Null pointer given to MeshNoDropTri\n"), std::string("Null pointer given to qptMeshUnloadLOD\n"),
          std::string("Null pointer given to qptMeshUnloadMesh\n")}) {
      EXPECT_NE(log.find(text), std::string::npos) << text << " in\n" << log;
    }
    qptMeshUnloadMesh(mesh, 0);
    qptFreeMesh(mesh);
    qpfFreePatch(p);
    qpgResetLogState();
  }
  kqt::qSetEdition(kqt::kEditionHqm);

  qpgSetLogFile(path.c_str());
  qpgSetExitHook([](int) { throw std::runtime_error("fatal"); });
  EXPECT_THROW((void)qptCreateMesh(-2, 0), std::runtime_error);
  std::fflush(qpgLogStream());
  EXPECT_NE(readAll(path).find("Invalid Hash size given - -2\n"), std::string::npos) << readAll(path);
  qpgResetLogState();
}

}  // namespace
