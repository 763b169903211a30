// Welding: the 0.001 crack by the local and the global search, a folding
// join refused and restored, vertices of one triangle, the nearest vertex
// only, differing vertex formats, the one-pass patch, and generated cracks.
#include "ptool/ptweld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "pfile/pfobject.h"
#include "pfile/pfvertex.h"
#include "ptool/ptmesh.h"
#include "ptool/ptmload.h"
#include "ptool/ptunload.h"
#include "ptool/ptver.h"
#include "ptool/support/meshfixture.h"
#include "support/logcapture.h"

namespace {

using V3 = std::array<float, 3>;

struct WeldMesh {
  qpfPatch* patch = meshfix::makePatch();
  qptMesh* mesh = qptCreateMesh(31, 1);
  std::vector<qpfVertex*> v;
  explicit WeldMesh(const std::vector<V3>& points) {
    for (const V3& p : points) v.push_back(qptMeshAddPoint(mesh, patch, p.data(), nullptr, nullptr, nullptr));
  }
  qptTriangle* add(int a, int b, int c) {
    return qptMeshAddTriangle(mesh, patch, v[static_cast<size_t>(a)], v[static_cast<size_t>(b)],
                              v[static_cast<size_t>(c)]);
  }
  ~WeldMesh() {
    (void)qptMeshUnloadMesh(mesh, 0);
    qptFreeMesh(mesh);
    qpfFreePatch(patch);
  }
  // Vertices that still carry triangles.
  size_t used() const {
    std::set<const qpfVertex*> out;
    for (qptTriangle* t = mesh->firstTriangle; t != nullptr; t = t->next)
      for (const qpfVertex* x : t->vertex) out.insert(x);
    return out.size();
  }
  // Every triangle still faces the way its stored normal says.
  bool facingsKept() const {
    for (qptTriangle* t = mesh->firstTriangle; t != nullptr; t = t->next) {
      float n[3];
      if (qptVertexTriangleNormal(t->vertex[0], t->vertex[1], t->vertex[2], n) == 0) return false;
      const float* f = qptTriangleFaceNormal(t);
      if (n[0] * f[0] + n[1] * f[1] + n[2] * f[2] < 0.1f) return false;
    }
    return true;
  }
};

// Two triangles meeting at the origin whose edges from it run side by side
// to far ends 0.001 apart.
WeldMesh* crack() {
  auto* m = new WeldMesh({{0, 0, 0}, {1, 0, 0}, {0.5f, -1, 0}, {0.5f, 1, 0}, {1, 0.001f, 0}});
  m->add(0, 1, 2);
  m->add(0, 3, 4);
  return m;
}

TEST(Weld, TheCrackClosesWithinTheToleranceByEitherSearch) {
  struct Case {
    bool global;
    float distance;
    std::int32_t joins;
  };
  const Case cases[] = {{false, 0.01f, 1}, {false, 0.0001f, 0}, {true, 0.01f, 1}, {true, 0.0001f, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.global ? "global " : "local ") + std::to_string(c.distance));
    std::unique_ptr<WeldMesh> m(crack());
    std::int32_t joins = 0;
    if (c.global) {
      EXPECT_EQ(qptJoinMeshGlobal(m->mesh, c.distance, 5, &joins, 0), 0);
    } else {
      EXPECT_EQ(qptJoinMeshLocal(m->mesh, c.distance, 5, &joins, 0), 0);
    }
    EXPECT_EQ(joins, c.joins);
    EXPECT_EQ(m->used(), c.joins == 1 ? 4u : 5u);
    if (c.joins == 1) {
      // Both ends met at their midpoint, and the two triangles now share an edge.
      EXPECT_EQ(m->v[1]->point[1], 0.0005f);
      EXPECT_EQ(m->v[4]->point[1], 0.0005f);
      // The local search keeps the end of the open edge; the global one the
      // vertex its walk meets first.
      EXPECT_NE(qptVertexTriList(m->mesh, m->v[1]) == nullptr, qptVertexTriList(m->mesh, m->v[4]) == nullptr);
      if (!c.global) {
        EXPECT_EQ(qptVertexTriList(m->mesh, m->v[4]), nullptr);
      }
      EXPECT_EQ(qptTriangleConnectionCount(m->mesh->firstTriangle), 1);
    } else {
      EXPECT_EQ(m->v[4]->point[1], 0.001f);
    }
    EXPECT_TRUE(m->facingsKept());
  }
}

TEST(Weld, AFoldingJoinIsRefusedAndBothPointsReturn) {
  WeldMesh m({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 2, 0}, {3, 2, 0}, {2, 3, 0}});
  m.add(0, 1, 2);
  m.add(3, 4, 5);
  std::int32_t joins = 0;
  EXPECT_EQ(qptJoinVertices(m.mesh, m.v[0], m.v[3], &joins), 0);
  EXPECT_EQ(joins, 0);
  EXPECT_EQ((V3{m.v[0]->point[0], m.v[0]->point[1], m.v[0]->point[2]}), (V3{0, 0, 0}));
  EXPECT_EQ((V3{m.v[3]->point[0], m.v[3]->point[1], m.v[3]->point[2]}), (V3{2, 2, 0}));
  EXPECT_NE(qptVertexTriList(m.mesh, m.v[3]), nullptr);
  EXPECT_EQ(m.used(), 6u);
}

TEST(Weld, GlobalSearchRespectsSharedTrianglesAndTriesOnlyTheNearest) {
  {
    // Two close vertices of one triangle stay apart however close.
    WeldMesh m({{0, 0, 0}, {0.001f, 0, 0}, {0, 1, 0}});
    m.add(0, 1, 2);
    std::int32_t joins = 0;
    (void)qptJoinMeshGlobal(m.mesh, 0.01f, 5, &joins, 0);
    EXPECT_EQ(joins, 0);
  }
  {
    // The crack's far end has a nearer vertex off the line: nothing else is tried.
    WeldMesh m({{0, 0, 0}, {1, 0, 0}, {0.5f, -1, 0}, {0.5f, 1, 0}, {1, 0.003f, 0}, {1, 0.0015f, 0.0012f},
                {1, 0.0015f, 1}, {1.001f, 0.0015f, 1}});
    m.add(0, 1, 2);
    m.add(0, 3, 4);
    m.add(5, 6, 7);  // standing across the crack, nearer to both far ends than they are to each other
    std::int32_t joins = 0;
    (void)qptJoinMeshGlobal(m.mesh, 0.01f, 5, &joins, 0);
    EXPECT_EQ(joins, 0);
    EXPECT_EQ(m.v[4]->point[1], 0.003f);
    EXPECT_EQ(qptVertexTriList(m.mesh, m.v[4]) != nullptr, true);
  }
}

TEST(Weld, VerticesOfDifferentFormatsStayApart) {
  qpfPatch* other = meshfix::makePatch(kqpfVertexNormal);
  WeldMesh m({{0, 0, 0}, {1, 0, 0}, {0.5f, -1, 0}});
  m.add(0, 1, 2);
  const float pts[3][3] = {{0.5f, 1, 0}, {1, 0.001f, 0}, {0, 0, 0}};
  const float up[3] = {0, 0, 1};
  qpfVertex* c = qptMeshAddPoint(m.mesh, other, pts[0], up, nullptr, nullptr);
  qpfVertex* a2 = qptMeshAddPoint(m.mesh, other, pts[1], up, nullptr, nullptr);
  qpfVertex* o2 = qptMeshAddPoint(m.mesh, other, pts[2], up, nullptr, nullptr);
  ASSERT_NE(qptMeshAddTriangle(m.mesh, other, o2, c, a2), nullptr);
  std::int32_t joins = 0;
  EXPECT_EQ(qptJoinVertices(m.mesh, m.v[1], a2, &joins), 0);
  EXPECT_EQ(a2->point[1], 0.001f);
  (void)qptMeshUnloadMesh(m.mesh, 0);
  qpfFreePatch(other);
}

TEST(Weld, APatchWithoutCracksNeedsOnePass) {
  qpfPatch* patch = meshfix::makePatch();
  meshfix::addTristrip(patch, {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {2, 0, 0}});
  kqttest::LogCapture log;
  std::int32_t total = 0;
  ASSERT_EQ(qptJoinPatchLocal(patch, 7, 0x10000, 0.1f, 5, &total, 1), 0);
  EXPECT_EQ(total, 0);
  const std::string text = log.text();
  EXPECT_NE(text.find("3 triangles, 0 small, 5 vertices, -          \b\b\b\b\b\b\b\b\b 1 -     "), std::string::npos)
      << text;
  EXPECT_EQ(text.find(" 2 -     "), std::string::npos) << text;
  EXPECT_NE(text.find("\b\b\b\b\b\b\b\b\b0 vertices joined\n"), std::string::npos) << text;
  EXPECT_EQ(meshfix::patchTriangles(patch).size(), 3u);
  qpfFreePatch(patch);
}

// Property: a grid whose right half is split off along a column, the crack
// opening from a shared first vertex by small random gaps.
TEST(Weld, GeneratedCracksCloseAndNoTriangleTurns) {
  std::mt19937 rng(99);
  std::uniform_real_distribution<float> gap(0.0005f, 0.003f);
  for (int round = 0; round < 8; ++round) {
    const int n = 3 + round;
    const int split = n / 2;
    std::vector<V3> pts;
    auto id = [&](int i, int j) { return i * (n + 1) + j; };
    for (int i = 0; i <= n; ++i)
      for (int j = 0; j <= n; ++j) pts.push_back({static_cast<float>(i), static_cast<float>(j), 0});
    // The crack's other side: copies of the split column moved off by a gap.
    std::vector<int> twin(static_cast<size_t>(n + 1));
    for (int j = 0; j <= n; ++j) {
      twin[static_cast<size_t>(j)] = j == 0 ? id(split, 0) : static_cast<int>(pts.size());
      if (j != 0) pts.push_back({static_cast<float>(split) + gap(rng), static_cast<float>(j), 0});
    }
    for (const bool global : {false, true}) {
      WeldMesh m(pts);
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
          auto at = [&](int ii, int jj) { return ii == split && i == split ? twin[static_cast<size_t>(jj)] : id(ii, jj); };
          m.add(at(i, j), at(i + 1, j), at(i + 1, j + 1));
          m.add(at(i, j), at(i + 1, j + 1), at(i, j + 1));
        }
      std::int32_t joins = 0;
      if (global) {
        (void)qptJoinMeshGlobal(m.mesh, 0.01f, 5, &joins, 0);
      } else {
        (void)qptJoinMeshLocal(m.mesh, 0.01f, 5, &joins, 0);
      }
      EXPECT_EQ(joins, n) << round << (global ? " global" : " local");
      EXPECT_EQ(m.used(), static_cast<size_t>((n + 1) * (n + 1))) << round;
      EXPECT_TRUE(m.facingsKept()) << round;
    }
  }
}

}  // namespace

namespace {

// The global search's grid finds what the walk of every chain finds: the
// same joins, in the same order, leave every point where the walk leaves it.
// The grid's cells are twice the tolerance wide: the sheets are also moved
// off the origin (cell borders then fall anywhere, and far out the sums
// round), and every other round the second sheet lies exactly the
// tolerance under the first, so pairs at the tolerance itself are taken.
TEST(Weld, GlobalGridJoinsAsTheWholeWalkDoes) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> jitter(-0.004f, 0.004f);
  for (const float shift : {0.0f, 0.0100001f, 1234.5f})
  for (int round = 0; round < 6; ++round) {
    const int n = 4 + round;
    std::vector<V3> pts;
    for (int i = 0; i <= n; ++i)
      for (int j = 0; j <= n; ++j)
        pts.push_back({shift + static_cast<float>(i) * 0.01f, shift + static_cast<float>(j) * 0.01f, 0});
    // A second sheet close under the first: many near vertices, some ties.
    const size_t half = pts.size();
    const float gap = round % 2 == 0 ? 0.003f : 0.005f;
    for (size_t k = 0; k < half; ++k)
      pts.push_back({pts[k][0] + (k % 3 == 0 ? 0 : jitter(rng)), pts[k][1], pts[k][2] - gap});
    std::vector<std::vector<V3>> after;
    std::vector<std::int32_t> joinCounts;
    for (const bool walk : {false, true}) {
      WeldMesh m(pts);
      for (size_t sheet = 0; sheet < 2; ++sheet)
        for (int i = 0; i < n; ++i)
          for (int j = 0; j < n; ++j) {
            const int o = static_cast<int>(sheet * half), a = o + i * (n + 1) + j, b = a + n + 1;
            m.add(a, b, b + 1);
            m.add(a, b + 1, a + 1);
          }
      std::int32_t joins = 0;
      if (walk) {
        const float cosine = static_cast<float>(std::cos(static_cast<double>(30 * 0.017453293f)));
        for (std::int32_t bucket = 0; bucket < m.mesh->hashSize; ++bucket) {
          qpfVertex* v = qptMeshBucketHead(m.mesh, bucket);
          while (v != nullptr) {
            qpfVertex* next = qpfVertexNext(v);
            qptJoinVertexGlobal(m.mesh, v, 0.005f * 0.005f, cosine, &next, &joins);
            v = next;
          }
        }
      } else {
        (void)qptJoinMeshGlobal(m.mesh, 0.005f, 30, &joins, 0);
      }
      joinCounts.push_back(joins);
      std::vector<V3> points;
      for (const qpfVertex* v : m.v) points.push_back({v->point[0], v->point[1], v->point[2]});
      after.push_back(points);
    }
    EXPECT_GT(joinCounts[0], 0) << shift << " " << round;
    EXPECT_EQ(joinCounts[0], joinCounts[1]) << shift << " " << round;
    EXPECT_EQ(after[0], after[1]) << shift << " " << round;
  }
}

}  // namespace

namespace {

// The local search (0.01, 5 degrees) over the triangles, with full passes
// and the walks or not: the joins, every vertex's point, the vertex each
// triangle corner kept (the joins themselves), and whether every triangle
// still faces its way.
struct LocalRun {
  std::int32_t joins = 0;
  std::vector<V3> points;
  std::vector<int> corners;
  std::vector<int> chains;  // the vertices in bucket and chain order
  bool facingsKept = false;
};
std::vector<int> chainOrder(WeldMesh& m) {
  std::vector<int> out;
  for (std::int32_t b = 0; b < m.mesh->hashSize; ++b)
    for (const qpfVertex* x = qptMeshBucketHead(m.mesh, b); x != nullptr; x = qpfVertexNext(x))
      out.push_back(static_cast<int>(std::find(m.v.begin(), m.v.end(), x) - m.v.begin()));
  return out;
}
LocalRun runLocal(const std::vector<V3>& pts, const std::vector<std::array<int, 3>>& tris, bool plain,
                  bool plainMoves = false) {
  qptPlainLocalPasses = plain;
  qptPlainJoinMoves = plainMoves;
  LocalRun run;
  WeldMesh m(pts);
  for (const auto& t : tris) m.add(t[0], t[1], t[2]);
  (void)qptJoinMeshLocal(m.mesh, 0.01f, 5, &run.joins, 0);
  for (const qpfVertex* v : m.v) run.points.push_back({v->point[0], v->point[1], v->point[2]});
  for (qptTriangle* t = m.mesh->firstTriangle; t != nullptr; t = t->next)
    for (const qpfVertex* x : t->vertex)
      run.corners.push_back(static_cast<int>(std::find(m.v.begin(), m.v.end(), x) - m.v.begin()));
  run.chains = chainOrder(m);
  run.facingsKept = m.facingsKept();
  qptPlainLocalPasses = false;
  qptPlainJoinMoves = false;
  return run;
}

// Later local passes visit only the triangles a join touched: the joins and
// every point come out as when each pass walks every triangle. Triangles are
// listed in a random order, so the cracks close over many passes.
TEST(Weld, LocalPassesOverTouchedTrianglesJoinAsFullPassesDo) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> gap(0.0005f, 0.004f);
  for (int round = 0; round < 6; ++round) {
    const int n = 6 + round;
    std::vector<V3> pts;
    auto id = [&](int i, int j) { return i * (n + 1) + j; };
    for (int i = 0; i <= n; ++i)
      for (int j = 0; j <= n; ++j) pts.push_back({static_cast<float>(i), static_cast<float>(j), 0});
    // Two cracks: along a column and along a row, each opening from one shared vertex.
    std::vector<int> colTwin(static_cast<size_t>(n + 1)), rowTwin(static_cast<size_t>(n + 1));
    for (int j = 0; j <= n; ++j) {
      colTwin[static_cast<size_t>(j)] = j == 0 ? id(2, 0) : static_cast<int>(pts.size());
      if (j != 0) pts.push_back({2 + gap(rng), static_cast<float>(j), 0});
    }
    for (int i = 0; i <= n; ++i) {
      rowTwin[static_cast<size_t>(i)] = i == 0 ? id(0, 3) : static_cast<int>(pts.size());
      if (i != 0) pts.push_back({static_cast<float>(i), 3 + gap(rng), 0});
    }
    std::vector<std::array<int, 3>> tris;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        auto at = [&](int ii, int jj) {
          if (ii == 2 && i >= 2) return colTwin[static_cast<size_t>(jj)];
          if (jj == 3 && j >= 3 && !(ii == 2 && i >= 2)) return rowTwin[static_cast<size_t>(ii)];
          return id(ii, jj);
        };
        tris.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
        tris.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
      }
    std::shuffle(tris.begin(), tris.end(), rng);
    const LocalRun fast = runLocal(pts, tris, false), plain = runLocal(pts, tris, true);
    EXPECT_TRUE(fast.facingsKept && plain.facingsKept) << round;
    EXPECT_GT(fast.joins, 0) << round;
    EXPECT_EQ(fast.joins, plain.joins) << round;
    EXPECT_EQ(fast.points, plain.points) << round;
    EXPECT_EQ(fast.corners, plain.corners) << round;
    EXPECT_EQ(fast.chains, plain.chains) << round;
  }
}

}  // namespace

// Fans of many triangles around one vertex, each triangle on far corners of
// its own, the neighbours' corners a crack apart (some beyond the
// tolerance), in shuffled order; doubled, a second fan lies a crack beside
// the first, so candidates at equal distances meet: the candidates around
// that vertex come from the index of their points, and the joins are the
// walk's.
TEST(Weld, LocalJoinsAroundAVertexOfManyOpenEdgesAreTheWalks) {
  std::mt19937 rng(5);
  constexpr float kStep = 0.0078125f;  // a crack within the tolerance, exact in binary
  for (const int k : {40, 150}) {
    for (const int copies : {1, 2, 3, 4, 6}) {
      std::vector<V3> pts{{0, 0, 0}};
      std::vector<std::array<int, 3>> tris;
      for (int c = 0; c < copies; ++c) {
        for (int i = 0; i < k; ++i) {
          const int first = static_cast<int>(pts.size());
          const float gap = kStep * static_cast<float>(static_cast<int>(rng() % 4) - 1);  // -1 to 2 steps
          if (copies < 4) {
            pts.push_back({10 - kStep * static_cast<float>(c), 0.25f * static_cast<float>(i), 0});
            pts.push_back({10 + gap, 0.25f * static_cast<float>(i + 1), 0});
          } else {
            // Corners scattered about the crack: a join's midpoint brings
            // others within the tolerance, and later passes join them.
            std::uniform_real_distribution<float> off(-0.009f, 0.009f);
            pts.push_back({10 + off(rng), 0.25f * static_cast<float>(i), off(rng)});
            pts.push_back({10 + off(rng), 0.25f * static_cast<float>(i + 1), off(rng)});
          }
          tris.push_back({0, first, first + 1});
        }
      }
      std::shuffle(tris.begin(), tris.end(), rng);
      const LocalRun fast = runLocal(pts, tris, false), plain = runLocal(pts, tris, true);
      EXPECT_GT(fast.joins, k / 4) << k << " " << copies;
      EXPECT_EQ(fast.joins, plain.joins) << k << " " << copies;
      EXPECT_EQ(fast.points, plain.points) << k << " " << copies;
      EXPECT_EQ(fast.corners, plain.corners) << k << " " << copies;
      EXPECT_EQ(fast.chains, plain.chains) << k << " " << copies;
    }
  }
}

// A fan of many triangles whose corners lie in many cells: scattered on two
// axes over several cells each and along the fan over hundreds, the fan
// near the origin, or far out on one axis (where w's cell and the two
// beside it are read on that axis; corners a float step off along it lie
// beyond the tolerance in those cells). The joins, points and chains are
// the walk's.
TEST(Weld, LocalJoinsOverCandidatesInManyCellsAreTheWalks) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> off(-0.012f, 0.012f);
  struct Place {
    float hubX, cornerX, step;  // step: a float step along x at the corners, or 0
  };
  const Place places[] = {{0, 10, 0}, {2e8f, 2e8f + 128, 16}, {0, 10, 0}};
  for (int p = 0; p < 3; ++p) {
    const Place at = places[p];
    const float plane = p == 2 ? 3e8f : 0;  // far out on z: every point on one plane there
    std::vector<V3> pts{{at.hubX, 0, plane}};
    std::vector<std::array<int, 3>> tris;
    for (int i = 0; i < 400; ++i) {
      const int first = static_cast<int>(pts.size());
      for (int c = 0; c < 2; ++c) {
        float x = at.cornerX + (at.step == 0 ? off(rng) : 0);
        if (at.step != 0 && rng() % 5 == 0) x += rng() % 2 == 0 ? at.step : -at.step;
        const float y = 0.01f * static_cast<float>(i + c) + off(rng);
        pts.push_back({x, y, p == 2 ? plane : off(rng)});
      }
      tris.push_back({0, first, first + 1});
    }
    std::shuffle(tris.begin(), tris.end(), rng);
    const LocalRun fast = runLocal(pts, tris, false), plain = runLocal(pts, tris, true);
    EXPECT_GT(fast.joins, 50) << p;
    EXPECT_EQ(fast.joins, plain.joins) << p;
    EXPECT_EQ(fast.points, plain.points) << p;
    EXPECT_EQ(fast.corners, plain.corners) << p;
    EXPECT_EQ(fast.chains, plain.chains) << p;
  }
}

// A join away from a vertex of many triangles brings a corner of one of its
// triangles within the tolerance of a triangle met earlier: F, last but
// one, joins c with A's corner a, whose midpoint then lies within reach of
// T's w. Only the shared vertex links T to that join, so the next pass
// visits T through it and joins w with c from T's side, as a full pass does
// (not from A's, which keeps the other vertex).
TEST(Weld, AJoinReachesATriangleOfAVertexOfManyTrianglesInTheNextPass) {
  const V3 w{10, 1, 0};
  std::vector<V3> pts{{0, 0, 0},   w,           {10, 1.5f, 0},           // T
                      {10, 1, 0.011f}, {10, 2, 0},                        // A: a, a2
                      {10, 1, 1},  {10, 1, 0.002f}, {10, 2.5f, 1},        // F: q, c, f2
                      {10, 2, 1}};                                        // E: e2
  std::vector<std::array<int, 3>> tris{{0, 1, 2}, {0, 3, 4}};
  for (int i = 0; i < 40; ++i) {
    const int first = static_cast<int>(pts.size());
    pts.push_back({10, 10 + static_cast<float>(i), 0});
    pts.push_back({10, 10.5f + static_cast<float>(i), 0});
    tris.push_back({0, first, first + 1});
  }
  tris.push_back({5, 6, 7});  // F
  tris.push_back({5, 3, 8});  // E
  const LocalRun fast = runLocal(pts, tris, false), plain = runLocal(pts, tris, true);
  EXPECT_EQ(plain.joins, 2);
  EXPECT_EQ(fast.joins, plain.joins);
  EXPECT_EQ(fast.points, plain.points);
  EXPECT_EQ(fast.corners, plain.corners);
}

// A refused join is tested at the midpoint before anything moves: the
// chains come out as when both vertices move there and back, which leaves
// each first among the vertices equal to it. Bare vertices joined onto the
// kept or the joined vertex's point put it behind an equal one first.
TEST(Weld, ARefusedJoinLeavesTheChainsAsAMoveThereAndBackDoes) {
  struct Case {
    bool keptBehind, joinedBehind;
  };
  for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
    std::vector<std::vector<int>> chains;
    for (const bool plain : {true, false}) {
      qptPlainJoinMoves = plain;
      // 0..5: two triangles, joining 0 into 3 folds the first; 6..9: bare
      // pairs whose midpoints are the points of 0 and 3.
      WeldMesh m({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 2, 0}, {3, 2, 0}, {2, 3, 0},
                  {0, 0, -0.5f}, {0, 0, 0.5f}, {2, 2, -0.5f}, {2, 2, 0.5f}});
      m.add(0, 1, 2);
      m.add(3, 4, 5);
      std::int32_t joins = 0;
      if (c.keptBehind) {
        EXPECT_EQ(qptJoinVertices(m.mesh, m.v[6], m.v[7], &joins), 1);
        ASSERT_NE(qpfVertexPrev(m.v[0]), nullptr);
        EXPECT_EQ(qptMeshCmpVertex(qpfVertexPrev(m.v[0]), m.v[0]), 0);
      }
      if (c.joinedBehind) {
        EXPECT_EQ(qptJoinVertices(m.mesh, m.v[8], m.v[9], &joins), 1);
        ASSERT_NE(qpfVertexPrev(m.v[3]), nullptr);
        EXPECT_EQ(qptMeshCmpVertex(qpfVertexPrev(m.v[3]), m.v[3]), 0);
      }
      EXPECT_EQ(qptJoinVertices(m.mesh, m.v[0], m.v[3], &joins), 0);
      EXPECT_EQ(m.v[0]->point[0], 0.0f);
      EXPECT_EQ(m.v[3]->point[0], 2.0f);
      chains.push_back(chainOrder(m));
      qptPlainJoinMoves = false;
    }
    EXPECT_EQ(chains[0], chains[1]) << c.keptBehind << c.joinedBehind;
  }
}

// The local search over fans whose corners are scattered about the crack
// (many joins refused, kept vertices standing behind the joined ones at
// their midpoints): joins, points, corners and the chains are those of the
// joins that move first and test after.
TEST(Weld, LocalJoinsTestedAtTheMidpointAreThoseThatMoveFirst) {
  std::mt19937 rng(11);
  for (const int k : {20, 60, 200}) {
    // Small triangles around a few hubs, corners scattered as far as the
    // tolerance: a corner moved by a join can turn a triangle over.
    std::uniform_real_distribution<float> off(-0.012f, 0.012f);
    std::vector<V3> pts;
    std::vector<std::array<int, 3>> tris;
    for (int hub = 0; hub < 3; ++hub) {
      const int centre = static_cast<int>(pts.size());
      const float x = 0.02f * static_cast<float>(hub);
      pts.push_back({x, 0, 0});
      for (int i = 0; i < k; ++i) {
        const int first = static_cast<int>(pts.size());
        pts.push_back({x + off(rng), off(rng), off(rng) * 0.1f});
        pts.push_back({x + off(rng), off(rng), off(rng) * 0.1f});
        tris.push_back({centre, first, first + 1});
      }
    }
    std::shuffle(tris.begin(), tris.end(), rng);
    const LocalRun fast = runLocal(pts, tris, false), plain = runLocal(pts, tris, false, true);
    EXPECT_GT(fast.joins, 0) << k;
    EXPECT_EQ(fast.joins, plain.joins) << k;
    EXPECT_EQ(fast.points, plain.points) << k;
    EXPECT_EQ(fast.corners, plain.corners) << k;
    EXPECT_EQ(fast.chains, plain.chains) << k;
  }
}
