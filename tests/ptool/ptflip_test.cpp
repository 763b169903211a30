// Face flipping: reversing each kind of geometry, orienting sections with
// their counts, the section question through the prompt hook, edges of three
// triangles and duplicates, and a property test on closed surfaces.
#include "ptool/ptflip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "pfile/pfgeom.h"
#include "pfile/pfobject.h"
#include "pfile/pfplist.h"
#include "pfile/pfvertex.h"
#include "ptool/ptmesh.h"
#include "ptool/ptmload.h"
#include "ptool/ptprompt.h"
#include "ptool/ptunload.h"
#include "ptool/support/meshfixture.h"
#include "support/logcapture.h"

namespace {

using meshfix::Pt;

std::vector<float> xs(qpfGeometry* g) {
  std::vector<float> out;
  for (qpfVertex* v = qpfGetFrstVERTEX(g); v != nullptr; v = qpfGetNextVERTEX(v)) out.push_back(v->point[0]);
  return out;
}

std::vector<Pt> row(int n) {
  std::vector<Pt> pts;
  for (int i = 1; i <= n; ++i) pts.push_back(Pt{static_cast<float>(i), static_cast<float>(i % 2), 0});
  return pts;
}

TEST(FlipReverse, EachKindTurnsOverAsItsFacesRequire) {
  qpfPatch* patch = meshfix::makePatch(kqpfVertexNormal);
  qpfGeometry* poly = meshfix::addPolygon(patch, row(4));
  qpfGeometry* fan = qpfCreatePolystrip();
  for (const Pt& p : row(5)) qpfAddVERTEX(fan, meshfix::makeVertex(p));
  qpfAddGeometry(patch, fan);
  qpfGeometry* odd = meshfix::addTristrip(patch, row(5));
  qpfGeometry* even = meshfix::addTristrip(patch, row(4));
  qpfGeometry* pm = meshfix::addPmesh(patch, row(4), {}, {});
  qpfCList* cl = qpfCreateCList(4, 1);
  const std::int32_t face[4] = {0, 1, 2, 3};
  qpfSetCListFace(cl, 0, face);
  qpfAddCList(pm, cl);
  qpfGeometry* spheres = meshfix::addSphereList(patch);
  for (qpfVertex* v = qpfGetFrstVERTEX(poly); v != nullptr; v = qpfGetNextVERTEX(v)) {
    const float n[3] = {0, 0, 1};
    qpfSetVertexNormal(v, n);
  }

  ASSERT_EQ(qptFlipAllPatch(patch, 1), 0);
  EXPECT_EQ(xs(poly), (std::vector<float>{4, 3, 2, 1}));
  EXPECT_EQ(xs(fan), (std::vector<float>{1, 5, 4, 3, 2}));  // the fan's centre stays
  EXPECT_EQ(xs(odd), (std::vector<float>{5, 4, 3, 2, 1}));
  EXPECT_EQ(even->kind, kqpfPmesh);
  const std::int32_t* idx = qpfGetCListIndices(qpfGetFrstCList(pm));
  EXPECT_EQ(std::vector<std::int32_t>(idx, idx + 4), (std::vector<std::int32_t>{0, 3, 2, 1}));
  EXPECT_EQ(spheres->kind, kqpfSphereList);
  float n[3];
  qpfGetVertexNormal(qpfGetFrstVERTEX(poly), n);
  EXPECT_EQ(n[2], -1.0f);
  qpfFreePatch(patch);

  // Without the surface's normal bit the normals stay.
  qpfPatch* bare = meshfix::makePatch(0);
  qpfGeometry* p2 = meshfix::addPolygon(bare, row(3));
  const float up[3] = {0, 0, 1};
  for (qpfVertex* v = qpfGetFrstVERTEX(p2); v != nullptr; v = qpfGetNextVERTEX(v)) qpfSetVertexNormal(v, up);
  ASSERT_EQ(qptFlipAllPatch(bare, 1), 0);
  qpfGetVertexNormal(qpfGetFrstVERTEX(p2), n);
  EXPECT_EQ(n[2], 1.0f);
  qpfFreePatch(bare);
}

TEST(FlipReverse, EvenTristripBecomesTwoTurnedTriangles) {
  qpfPatch* patch = meshfix::makePatch();
  meshfix::addTristrip(patch, row(4));
  const std::vector<meshfix::Tri> before = meshfix::patchTriangles(patch);
  ASSERT_EQ(qptFlipAllPatch(patch, 0), 0);
  std::vector<meshfix::Tri> turned;
  for (const meshfix::Tri& t : before) turned.push_back(meshfix::orient(t[0], t[2], t[1]));
  std::sort(turned.begin(), turned.end());
  EXPECT_EQ(meshfix::patchTriangles(patch), turned);
  qpfFreePatch(patch);
}

TEST(FlipReverse, NullRecordsAreReported) {
  kqttest::LogCapture log;
  qpgLogState.errorLevel = 1;
  EXPECT_EQ(qptFlipAllPatch(nullptr, 0), -1);
  EXPECT_EQ(qptFlipAllLOD(nullptr, 0), -1);
  EXPECT_EQ(qptFlipAllObject(nullptr, 0), -1);
  EXPECT_EQ(qptFlipAllFile(nullptr, 0), -1);
  const std::string text = log.text();
  EXPECT_NE(text.find("qptFlipAllPatch"), std::string::npos);
  EXPECT_NE(text.find("qptFlipAllFile"), std::string::npos);
}

// --- Orienting ---------------------------------------------------------------

// A mesh of one patch built from points and index triples.
struct MeshOf {
  qpfPatch* patch = meshfix::makePatch();
  qptMesh* mesh = qptCreateMesh(7, 0);
  std::vector<qpfVertex*> v;
  explicit MeshOf(const std::vector<std::array<float, 3>>& points) {
    for (const auto& p : points) v.push_back(qptMeshAddPoint(mesh, patch, p.data(), nullptr, nullptr, nullptr));
  }
  qptTriangle* add(int a, int b, int c) {
    return qptMeshAddTriangle(mesh, patch, v[static_cast<size_t>(a)], v[static_cast<size_t>(b)],
                              v[static_cast<size_t>(c)]);
  }
  ~MeshOf() {
    (void)qptMeshUnloadMesh(mesh, 0);
    qptFreeMesh(mesh);
    qpfFreePatch(patch);
  }
  // Every directed edge is used once: the surface faces one way.
  bool consistent() const {
    std::map<std::pair<const qpfVertex*, const qpfVertex*>, int> edges;
    for (qptTriangle* t = mesh->firstTriangle; t != nullptr; t = t->next)
      for (int k = 0; k < 3; ++k) ++edges[{t->vertex[k], t->vertex[(k + 1) % 3]}];
    for (const auto& [edge, count] : edges)
      if (count != 1) return false;
    return true;
  }
};

// A row of n triangles over the points 0..n+1 on a zig-zag, each sharing an
// edge with the next; `turned[i]` turns triangle i over.
std::vector<std::array<float, 3>> zigzag(int n) {
  std::vector<std::array<float, 3>> pts;
  for (int i = 0; i < n + 2; ++i) pts.push_back({static_cast<float>(i), static_cast<float>(i % 2), 0});
  return pts;
}
void addRow(MeshOf& m, const std::vector<bool>& turned) {
  for (size_t i = 0; i < turned.size(); ++i) {
    const int a = static_cast<int>(i);
    // Alternate windings keep the row consistent.
    int b = a + 1, c = a + 2;
    if (i % 2 == 1) std::swap(b, c);
    if (turned[i]) std::swap(b, c);
    m.add(a, b, c);
  }
}

TEST(FlipOrient, TheMinorityTurnsAndATieKeepsTheFirstFacing) {
  struct Case {
    std::vector<bool> turned;
    std::int32_t flipped;
  };
  const Case cases[] = {
      {{false, false, false, false}, 0},                                  // one facing: nothing
      {{true, true, true, false, false, false, false, false}, 3},         // 3 A, 5 B: the A ones turn
      {{false, false, true, true, false, true, false, true}, 4},          // 4 and 4: the B ones turn
      {{false, true, true, true, true, true, true, true}, 1},
  };
  for (const Case& c : cases) {
    MeshOf m(zigzag(static_cast<int>(c.turned.size())));
    addRow(m, c.turned);
    std::int32_t flipped = 0;
    EXPECT_EQ(qptFlipMeshSections(m.mesh, &flipped, 0), 0);
    EXPECT_EQ(flipped, c.flipped);
    EXPECT_TRUE(m.consistent());
    EXPECT_EQ(MeshNoTriangles(m.mesh), static_cast<std::int32_t>(c.turned.size()));
    for (qptTriangle* t = m.mesh->firstTriangle; t != nullptr; t = t->next) EXPECT_EQ(t->key, kQptFlipFinished);
  }
}

// The prompt hook fed from a script; questions captured in a file.
struct ScriptedPrompt {
  static inline std::string script;
  static inline size_t at = 0;
  static inline std::FILE* out = nullptr;
  ScriptedPrompt(const std::string& answers) {
    script = answers;
    at = 0;
    out = std::tmpfile();
    qptSetPromptHook({[] { return out; }, [] { return at < script.size() ? static_cast<unsigned char>(script[at++]) + 0 : EOF; }});
  }
  ~ScriptedPrompt() {
    qptSetPromptHook({nullptr, nullptr});
    std::fclose(out);
  }
  std::string text() const {
    std::fflush(out);
    std::rewind(out);
    std::string s;
    for (int c = std::fgetc(out); c != EOF; c = std::fgetc(out)) s.push_back(static_cast<char>(c));
    return s;
  }
};

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(FlipOrient, PromptAnswersSwitchTheFacingAndLineEndsArePassedOver) {
  struct Case {
    std::string answers;
    std::int32_t flipped;  // 3 A and 5 B: the proposal is B (3 turned)
    size_t questions;
  };
  const Case cases[] = {
      {"y\ny\nn\n", 3, 3},  // two switches: back to the first proposal
      {"Y\n", 5, 2},        // one switch to A (then end of input accepts)
      {"", 3, 1},           // end of input accepts the proposal
      {"x", 3, 1},          // any other answer accepts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers);
    ScriptedPrompt prompt(c.answers);
    MeshOf m(zigzag(8));
    addRow(m, {true, true, true, false, false, false, false, false});
    std::int32_t flipped = 0;
    EXPECT_EQ(qptFlipMeshSections(m.mesh, &flipped, 2), 0);
    EXPECT_EQ(flipped, c.flipped);
    EXPECT_TRUE(m.consistent());
    const std::string text = prompt.text();
    EXPECT_EQ(count(text, "Section with 3 A and 5 B facing -> "), c.questions) << text;
    EXPECT_EQ(text.rfind("\nSection with 3 A and 5 B facing -> B flip (y/n) ? ", 0), 0u) << text;
    EXPECT_EQ(text.substr(text.size() - 18), "\nContinuing -     ");
  }
}

TEST(FlipOrient, EdgesOfThreeTrianglesAndDuplicatesCarryNoFacing) {
  {
    // Three triangles on the edge 0-1: three sections of one triangle each.
    ScriptedPrompt prompt("");
    MeshOf m({{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}, {{0, -1, 0}}, {{0, 0, 1}}});
    m.add(0, 1, 2);
    m.add(0, 1, 3);  // same direction as the first: would count as B through the edge
    m.add(1, 0, 4);
    std::int32_t flipped = 0;
    (void)qptFlipMeshSections(m.mesh, &flipped, 2);
    EXPECT_EQ(flipped, 0);
    EXPECT_EQ(count(prompt.text(), "Section with 1 A and 0 B"), 3u);
  }
  {
    // A triangle with a duplicate passes nothing on; its neighbour across an
    // ordinary edge is a section of its own.
    ScriptedPrompt prompt("");
    MeshOf m({{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}, {{1, 1, 0}}});
    m.add(0, 1, 2);
    m.add(0, 1, 2);
    m.add(2, 3, 1);  // turned against the first
    std::int32_t flipped = 0;
    (void)qptFlipMeshSections(m.mesh, &flipped, 2);
    EXPECT_EQ(flipped, 0);
    EXPECT_EQ(count(prompt.text(), "Section with 1 A and 0 B"), 3u);
  }
}

TEST(FlipOrient, DuplicateSearchFindsAnyOrderOfTheSameVertices) {
  MeshOf m({{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}, {{1, 1, 0}}});
  qptTriangle* t = m.add(0, 1, 2);
  qptTriangle* n = m.add(2, 1, 3);
  EXPECT_EQ(qptFindDuplicateTriangle(m.mesh, t), nullptr);
  qptTriangle* d = m.add(1, 0, 2);
  EXPECT_EQ(qptFindDuplicateTriangle(m.mesh, t), d);
  EXPECT_EQ(qptFindDuplicateTriangle(m.mesh, d), t);
  EXPECT_EQ(qptFindDuplicateTriangle(m.mesh, n), nullptr);
  EXPECT_EQ(qptTriListHas(t, qptVertexTriList(m.mesh, m.v[0])), 1);
  EXPECT_EQ(qptTriListHas(n, qptVertexTriList(m.mesh, m.v[0])), 0);
}

// Property: a torus of quads, each split in two, with faces turned at random.
TEST(FlipOrient, GeneratedClosedSurfacesEndConsistentWithThePartsCounts) {
  std::mt19937 rng(1234);
  for (int round = 0; round < 12; ++round) {
    const int nu = 4 + round % 5, nv = 3 + round % 4;
    std::vector<std::array<float, 3>> pts;
    for (int i = 0; i < nu; ++i)
      for (int j = 0; j < nv; ++j) {
        const double u = 2 * M_PI * i / nu, v = 2 * M_PI * j / nv;
        pts.push_back({static_cast<float>((3 + std::cos(v)) * std::cos(u)),
                       static_cast<float>((3 + std::cos(v)) * std::sin(u)), static_cast<float>(std::sin(v))});
      }
    MeshOf m(pts);
    const double share = std::uniform_real_distribution<double>(0, 1)(rng);
    std::bernoulli_distribution turn(share);
    auto at = [&](int i, int j) { return ((i + nu) % nu) * nv + (j + nv) % nv; };
    std::int32_t same = 0, other = 0;
    bool firstTurned = false;
    for (int i = 0; i < nu; ++i)
      for (int j = 0; j < nv; ++j)
        for (int half = 0; half < 2; ++half) {
          int a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1);
          if (half == 1) b = at(i + 1, j + 1), c = at(i, j + 1);
          const bool turned = turn(rng);
          if (m.mesh->firstTriangle == nullptr) firstTurned = turned;
          (turned == firstTurned ? same : other) += 1;
          if (turned) std::swap(b, c);
          m.add(a, b, c);
        }
    std::int32_t flipped = 0;
    (void)qptFlipMeshSections(m.mesh, &flipped, 0);
    EXPECT_TRUE(m.consistent()) << round;
    EXPECT_EQ(flipped, other > same ? same : other) << round;
    EXPECT_EQ(MeshNoTriangles(m.mesh), 2 * nu * nv);
  }
}

}  // namespace

namespace {

// At vertices of many triangles orienting reads an edge and vertex-triple
// index: the flips and the final list come out as from the list walks.
TEST(FlipOrient, IndexAtHighValenceOrientsAsTheWalks) {
  std::mt19937 rng(21);
  for (int round = 0; round < 6; ++round) {
    const int k = 80 + 40 * round;
    // A double cone: two apexes of k triangles each, faces turned at random,
    // a few duplicates and a fin of three triangles on one edge.
    std::vector<std::array<float, 3>> pts{{0, 0, 1}, {0, 0, -1}};
    for (int i = 0; i < k; ++i) {
      const double a = 6.283185307 * i / k;
      pts.push_back({static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a)), 0});
    }
    pts.push_back({0.5f, 0.5f, 3});
    std::vector<std::array<int, 3>> tris;
    std::bernoulli_distribution turn(0.3);
    for (int i = 0; i < k; ++i) {
      const int a = 2 + i, b = 2 + (i + 1) % k;
      tris.push_back(turn(rng) ? std::array<int, 3>{0, b, a} : std::array<int, 3>{0, a, b});
      tris.push_back(turn(rng) ? std::array<int, 3>{1, a, b} : std::array<int, 3>{1, b, a});
      if (i % 17 == 3) tris.push_back({0, b, a});  // a duplicate
    }
    tris.push_back({0, 2, static_cast<int>(pts.size()) - 1});  // a third triangle on the edge 0-2
    std::vector<std::vector<std::array<const void*, 3>>> lists;
    std::vector<std::int32_t> counts;
    for (const bool plain : {false, true}) {
      qptPlainFlipWalks = plain;
      MeshOf m(pts);
      for (const auto& t : tris) m.add(t[0], t[1], t[2]);
      std::int32_t flipped = 0;
      (void)qptFlipMeshSections(m.mesh, &flipped, 0);
      counts.push_back(flipped);
      std::vector<std::array<const void*, 3>> list;
      for (qptTriangle* t = m.mesh->firstTriangle; t != nullptr; t = t->next) {
        std::array<const void*, 3> slots{};
        for (int s = 0; s < 3; ++s) {
          const auto at = std::find(m.v.begin(), m.v.end(), t->vertex[s]) - m.v.begin();
          slots[static_cast<size_t>(s)] = reinterpret_cast<const void*>(at);
        }
        list.push_back(slots);
      }
      lists.push_back(list);
    }
    qptPlainFlipWalks = false;
    EXPECT_GT(counts[0], 0) << round;
    EXPECT_EQ(counts[0], counts[1]) << round;
    EXPECT_EQ(lists[0], lists[1]) << round;
  }
}

}  // namespace
