// Reduction: each method on small fixtures (the hexagon fan, a mid-border
// vertex, duplicates, a crease, cooked colours), the warm-up and iteration
// lines, the pause, and properties of every method on generated surfaces.
#include "ptool/ptreduce.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "pfile/pfgeom.h"
#include "pfile/pfobject.h"
#include "pfile/pfsurface.h"
#include "ptool/ptmesh.h"
#include "ptool/ptmload.h"
#include "ptool/ptprompt.h"
#include "ptool/ptunload.h"
#include "ptool/support/checkmodel.h"
#include "ptool/support/meshfixture.h"
#include "support/logcapture.h"
#include "util/edition.h"

namespace {

using meshfix::Pt;

constexpr uint32_t kTriFaces = 0x10000;

// What a patch's surface looks like through a mesh: triangle count, area,
// and the open edges (an edge used once, or twice the same way) as point
// pairs.
struct Surface {
  size_t triangles = 0;
  double area = 0;
  std::multiset<std::pair<std::vector<float>, std::vector<float>>> openEdges;
};

std::vector<float> pointOf(const qpfVertex* v) { return {v->point[0], v->point[1], v->point[2]}; }

Surface measure(qpfPatch* patch) {
  Surface s;
  qptMesh* mesh = qptCreateMesh(511, 0);
  (void)qptMeshLoadPatch(mesh, patch);
  std::map<std::pair<const qpfVertex*, const qpfVertex*>, int> directed;
  for (qptTriangle* t = mesh->firstTriangle; t != nullptr; t = t->next) {
    ++s.triangles;
    const float* a = t->vertex[0]->point;
    const float* b = t->vertex[1]->point;
    const float* c = t->vertex[2]->point;
    const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const double x = u[1] * w[2] - u[2] * w[1], y = u[2] * w[0] - u[0] * w[2], z = u[0] * w[1] - u[1] * w[0];
    s.area += 0.5 * std::sqrt(x * x + y * y + z * z);
    for (int e = 0; e < 3; ++e) ++directed[{t->vertex[e], t->vertex[(e + 1) % 3]}];
  }
  for (const auto& [edge, count] : directed) {
    const auto back = directed.find({edge.second, edge.first});
    const int reverse = back == directed.end() ? 0 : back->second;
    if (count != reverse) s.openEdges.insert({pointOf(edge.first), pointOf(edge.second)});
  }
  (void)qptMeshUnloadPatch(patch, mesh, kTriFaces);
  qptFreeMesh(mesh);
  return s;
}

// A patch of one level of detail of its own file.
class Reduce : public ::testing::Test {
 protected:
  void SetUp() override {
    kqt::qSetEdition(kqt::kEditionHqm);
    file_ = checkmodel::newFile();
    lod_ = checkmodel::addLOD(checkmodel::addObject(file_.get()));
    patch_ = checkmodel::addPatch(lod_, 0);
  }
  void TearDown() override { qptSetPromptHook({nullptr, nullptr}); }

  void tri(const Pt& a, const Pt& b, const Pt& c, qpfPatch* p = nullptr) {
    (void)meshfix::addPolygon(p != nullptr ? p : patch_, {a, b, c});
  }
  // A convex hexagon of radius 1 around the origin, fanned from its centre.
  void hexagon(float centreRed = 0, float ringRed = 0) {
    Pt centre{0, 0, 0};
    centre.r = centreRed;
    std::vector<Pt> ring;
    for (int i = 0; i < 6; ++i) {
      const double a = i * 3.14159265358979 / 3;
      Pt p{static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a)), 0};
      p.r = i == 0 ? ringRed : 0;
      ring.push_back(p);
    }
    for (int i = 0; i < 6; ++i) tri(centre, ring[i], ring[(i + 1) % 6]);
  }
  int reduce(uint32_t methods, float normalTol = 1, int32_t iterations = -1, uint32_t verbose = 0,
             float increment = 5, float attributeTol = 0.005f, float edgeTol = 1) {
    return qptReducePatch(patch_, 511, attributeTol, normalTol, 2, edgeTol, &dropped_, iterations, kTriFaces,
                          methods, verbose, increment);
  }
  int32_t patchCount() const { return checkmodel::countPatches(lod_); }
  // Empties the patch for the next case of a table.
  void clearPatch() {
    qpfGeometry* g = qpfGetFrstGeometry(patch_);
    while (g != nullptr) {
      qpfGeometry* next = qpfGetNextGeometry(g);
      (void)qpfUnlinkGeometry(g);
      (void)qpfFreeGeometry(g);
      g = next;
    }
  }

  checkmodel::FilePtr file_;
  qpfLOD* lod_ = nullptr;
  qpfPatch* patch_ = nullptr;
  int32_t dropped_ = -1;
};

TEST_F(Reduce, HexagonRingOfSixBecomesFourBy360) {
  hexagon();
  const Surface before = measure(patch_);
  ASSERT_EQ(reduce(kQptReduce360), 0);
  const Surface after = measure(patch_);
  EXPECT_EQ(after.triangles, 4u);
  EXPECT_NEAR(after.area, before.area, 1e-5);
  EXPECT_EQ(after.openEdges.size(), 6u);
  EXPECT_EQ(dropped_, 0);
}

TEST_F(Reduce, MidBorderVertexGoesBy180Only) {
  const Pt a{0, 0, 0}, v{1, 0, 0}, b{2, 0, 0}, c{1, 1, 0};
  tri(a, v, c);
  tri(v, b, c);
  ASSERT_EQ(reduce(kQptReduce360), 0);
  EXPECT_EQ(measure(patch_).triangles, 2u);
  ASSERT_EQ(reduce(kQptReduce180), 0);
  const Surface after = measure(patch_);
  EXPECT_EQ(after.triangles, 1u);
  EXPECT_NEAR(after.area, 1.0, 1e-6);
}

TEST_F(Reduce, ReversedDuplicatesStayInThePatchWithBit1) {
  const Pt a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0};
  tri(a, b, c);
  tri(a, c, b);
  ASSERT_EQ(reduce(kQptReduceSingleDuplicates), 0);
  EXPECT_EQ(patchCount(), 1);
  EXPECT_EQ(measure(patch_).triangles, 1u);
}

TEST_F(Reduce, ReversedDuplicatesMoveToATwoSidedPatchWithBit2) {
  const Pt a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0}, d{1, 1, 0};
  tri(a, b, c);
  tri(a, c, b);
  tri(b, d, c);  // stays in the patch
  ASSERT_EQ(reduce(kQptReduceDuplicates), 0);
  ASSERT_EQ(patchCount(), 2);
  qpfPatch* twoSided = qpfGetNextPatch(patch_);
  EXPECT_EQ(twoSided->backKind, 3);
  EXPECT_EQ(measure(patch_).triangles, 1u);
  const std::vector<meshfix::Tri> moved = meshfix::patchTriangles(twoSided);
  ASSERT_EQ(moved.size(), 1u);
}

TEST_F(Reduce, SameWindingDuplicatesBecomeOneInThePatch) {
  const Pt a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0};
  for (uint32_t bit : {kQptReduceSingleDuplicates, kQptReduceDuplicates}) {
    tri(a, b, c);
    tri(b, c, a);
    tri(c, a, b);
    ASSERT_EQ(reduce(bit), 0);
    EXPECT_EQ(measure(patch_).triangles, 1u) << bit;
    EXPECT_EQ(patchCount(), 1) << "an empty two-sided patch is freed";
    clearPatch();
  }
}

TEST_F(Reduce, CreaseVertexStaysFor360AndGoesFor180) {
  // Two flat sides meeting at a right angle along the line y = 0, z = 0.
  const Pt a{0, 0, 0}, v{1, 0, 0}, b{2, 0, 0}, p{1, 1, 0}, q{1, 0, 1};
  tri(a, v, p);
  tri(v, b, p);
  tri(v, a, q);
  tri(b, v, q);
  ASSERT_EQ(reduce(kQptReduce360), 0);
  EXPECT_EQ(measure(patch_).triangles, 4u);
  ASSERT_EQ(reduce(kQptReduce180), 0);
  EXPECT_EQ(measure(patch_).triangles, 2u);
}

TEST_F(Reduce, CookedColoursBeyondTheToleranceKeepTheVertex) {
  qpfSetSurfaceVertex(patch_, kqpfVertexColour, 1);
  hexagon(0, 0.1f);
  ASSERT_EQ(reduce(kQptReduce360, 1, -1, 0, 5, 0.05f), 0);
  EXPECT_EQ(measure(patch_).triangles, 6u);
  ASSERT_EQ(reduce(kQptReduce360, 1, -1, 0, 5, 0.2f), 0);
  EXPECT_EQ(measure(patch_).triangles, 4u);
}

TEST_F(Reduce, NormalBitIsCleared) {
  qpfSetSurfaceVertex(patch_, kqpfVertexNormal | kqpfVertexTexture, 1);
  hexagon();
  ASSERT_EQ(reduce(kQptReduce360), 0);
  EXPECT_EQ(patch_->vertexFlags, kqpfVertexTexture);
}

TEST_F(Reduce, WarmUpRunsAtEachIncrementBelowTheTolerance) {
  hexagon();
  kqttest::LogCapture log;
  ASSERT_EQ(reduce(kQptReduce360 | kQptReduce180, 20, -1, 1, 5), 0);
  const std::string expected =
      "Reducing Patch with 6 good triangles, 0 small ones dropped\n"
      "Warm up 360 reduction, Normal tol = 5 -     \b\b\b\b4 triangles\n"
      "Warm up 180 reduction, Normal = 5, Edge = 1 -     \b\b\b\b4 triangles\n"
      "Warm up 360 reduction, Normal tol = 10 -     \b\b\b\b4 triangles\n"
      "Warm up 180 reduction, Normal = 10, Edge = 1 -     \b\b\b\b4 triangles\n"
      "Warm up 360 reduction, Normal tol = 15 -     \b\b\b\b4 triangles\n"
      "Warm up 180 reduction, Normal = 15, Edge = 1 -     \b\b\b\b4 triangles\n"
      "360 reduction no 0 -     \b\b\b\b4 triangles\n"
      "180 reduction no 0 -     \b\b\b\b4 triangles\n";
  EXPECT_EQ(log.text(), expected);
}

TEST_F(Reduce, NoWarmUpWhenTheTolerancesAreWithinTheIncrement) {
  hexagon();
  kqttest::LogCapture log;
  ASSERT_EQ(reduce(kQptReduce360, 1, -1, 1, 5), 0);
  EXPECT_EQ(log.text(),
            "Reducing Patch with 6 good triangles, 0 small ones dropped\n"
            "360 reduction no 0 -     \b\b\b\b4 triangles\n"
            "360 reduction no 1 -     \b\b\b\b4 triangles\n");
}

TEST_F(Reduce, IterationsZeroRunsTheWarmUpOnly) {
  hexagon();
  kqttest::LogCapture log;
  ASSERT_EQ(reduce(kQptReduce360, 10, 0, 1, 5), 0);
  EXPECT_EQ(log.text(),
            "Reducing Patch with 6 good triangles, 0 small ones dropped\n"
            "Warm up 360 reduction, Normal tol = 5 -     \b\b\b\b4 triangles\n");
  EXPECT_EQ(measure(patch_).triangles, 4u);
}

TEST_F(Reduce, DuplicateAndRectangleLines) {
  hexagon();
  kqttest::LogCapture log;
  ASSERT_EQ(reduce(kQptReduceDuplicates | kQptReduceRectangles, 1, -1, 1, 5), 0);
  EXPECT_EQ(log.text(),
            "Reducing Patch with 6 good triangles, 0 small ones dropped\n"
            "Checking for duplicate triangles -     \b\b\b\b6 triangles\n"
            "Rectangle reduction no 0 -     \b\b\b\b6 triangles\n");
}

TEST_F(Reduce, WarmUpIncrementNotAboveZeroChangesNothing) {
  hexagon();
  patch_->vertexFlags = kqpfVertexNormal;
  for (float increment : {0.0f, -1.0f, std::nanf("")}) {
    EXPECT_EQ(reduce(kQptReduce360, 1, -1, 0, increment), -1);
    EXPECT_EQ(patch_->vertexFlags, kqpfVertexNormal);
  }
  EXPECT_EQ(measure(patch_).triangles, 6u);
}

TEST_F(Reduce, TinyIncrementEndsTheWarmUp) {
  hexagon();
  ASSERT_EQ(reduce(kQptReduce360, 20, -1, 0, 1e-30f), 0);
  EXPECT_EQ(measure(patch_).triangles, 4u);
}

std::string scripted;
size_t scriptedAt = 0;
std::FILE* promptOut = nullptr;
int scriptedChar() {
  return scriptedAt < scripted.size() ? static_cast<unsigned char>(scripted[scriptedAt++]) : EOF;
}
std::FILE* promptStream() { return promptOut; }

std::string readAll(std::FILE* f) {
  std::string out;
  std::rewind(f);
  for (int c; (c = std::fgetc(f)) != EOF;) out.push_back(static_cast<char>(c));
  return out;
}

TEST_F(Reduce, QAtThePauseStopsAndThePatchIsStillUnloaded) {
  for (const char* answer : {"Q", "q", ""}) {
    hexagon();
    scripted = answer;
    scriptedAt = 0;
    promptOut = std::tmpfile();
    qptSetPromptHook({promptStream, scriptedChar});
    {
      kqttest::LogCapture log;
      ASSERT_EQ(reduce(kQptReduce360, 1, -1, kQptReducePause), 0);
      const bool stopped = *answer != '\0';
      EXPECT_EQ(log.text().find("360 reduction no 1") == std::string::npos, stopped) << answer;
    }
    EXPECT_EQ(readAll(promptOut).rfind("\nType 'q' to quit reduction, any other to continue : ", 0), 0u);
    std::fclose(promptOut);
    EXPECT_EQ(measure(patch_).triangles, 4u);
    clearPatch();
  }
}

TEST(ReduceAskQuit, AnswersWithoutThePauseBitAndAtTheEndOfInput) {
  EXPECT_EQ(qptReduceAskQuit(1), 0);
  promptOut = std::tmpfile();
  qptSetPromptHook({promptStream, scriptedChar});
  for (const auto& [answer, quits] : std::vector<std::pair<std::string, int>>{{"q", 1}, {"Q", 1}, {"x", 0}, {"", 0}}) {
    scripted = answer;
    scriptedAt = 0;
    EXPECT_EQ(qptReduceAskQuit(kQptReducePause), quits) << answer;
  }
  qptSetPromptHook({nullptr, nullptr});
  std::fclose(promptOut);
}

}  // namespace

namespace {

// Generated one-patch surfaces: a grid of n x n squares, each split into two
// triangles (diagonals alternating when `alternate`), lifted by `height`.
using Height = float (*)(float x, float y);
float flat(float, float) { return 0; }
float wave(float x, float y) { return 0.05f * std::sin(x) * std::cos(0.7f * y); }

void addGrid(qpfPatch* patch, int n, Height height, bool alternate) {
  auto at = [&](int i, int j) {
    const float x = static_cast<float>(i), y = static_cast<float>(j);
    return Pt{x, y, height(x, y)};
  };
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const Pt a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
      if (alternate && (i + j) % 2 == 1) {
        (void)meshfix::addPolygon(patch, {a, b, d});
        (void)meshfix::addPolygon(patch, {b, c, d});
      } else {
        (void)meshfix::addPolygon(patch, {a, b, c});
        (void)meshfix::addPolygon(patch, {a, c, d});
      }
    }
  }
}

// The surface of a cube of side n, each face a grid, all in one patch.
void addCube(qpfPatch* patch, int n) {
  auto quad = [&](const Pt& a, const Pt& b, const Pt& c, const Pt& d) {
    (void)meshfix::addPolygon(patch, {a, b, c});
    (void)meshfix::addPolygon(patch, {a, c, d});
  };
  const float s = static_cast<float>(n);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const float u = static_cast<float>(i), v = static_cast<float>(j), u1 = u + 1, v1 = v + 1;
      quad({u, v1, 0}, {u1, v1, 0}, {u1, v, 0}, {u, v, 0});  // z = 0, facing down
      quad({u, v, s}, {u1, v, s}, {u1, v1, s}, {u, v1, s});  // z = s, facing up
      quad({u, 0, v}, {u1, 0, v}, {u1, 0, v1}, {u, 0, v1});  // y = 0
      quad({u, s, v1}, {u1, s, v1}, {u1, s, v}, {u, s, v});  // y = s
      quad({0, u, v1}, {0, u1, v1}, {0, u1, v}, {0, u, v});  // x = 0
      quad({s, u, v}, {s, u1, v}, {s, u1, v1}, {s, u, v1});  // x = s
    }
  }
}

double openLength(const Surface& s) {
  double total = 0;
  for (const auto& [a, b] : s.openEdges) {
    total += std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
  }
  return total;
}

bool onSquareBorder(const std::vector<float>& p, float n) {
  return p[0] == 0 || p[0] == n || p[1] == 0 || p[1] == n;
}

constexpr uint32_t kAllMethods[] = {
    kQptReduceDuplicates,
    kQptReduceRectangles,
    kQptReduce180,
    kQptReduce360,
    kQptReduceDuplicates | kQptReduce180 | kQptReduce360,
    kQptReduceRectangles | kQptReduce180 | kQptReduce360,
};

TEST_F(Reduce, FlatGridKeepsItsAreaAndOutlineWithEveryMethod) {
  for (bool alternate : {false, true}) {
    for (uint32_t methods : kAllMethods) {
      qpfPatch* patch = checkmodel::addPatch(lod_, 0);
      addGrid(patch, 6, flat, alternate);
      const Surface before = measure(patch);
      ASSERT_EQ(qptReducePatch(patch, 511, 0.005f, 1, 2, 1, nullptr, -1, kTriFaces, methods, 0, 5), 0);
      const Surface after = measure(patch);
      SCOPED_TRACE(testing::Message() << "methods " << methods << " alternate " << alternate);
      EXPECT_NEAR(after.area, 36.0, 1e-4);
      EXPECT_NEAR(openLength(after), 24.0, 1e-4);
      for (const auto& [a, b] : after.openEdges) {
        EXPECT_TRUE(onSquareBorder(a, 6) && onSquareBorder(b, 6));
        EXPECT_TRUE(a[0] == b[0] || a[1] == b[1]) << "an open edge across the square";
      }
      if ((methods & (kQptReduceRectangles | kQptReduce180 | kQptReduce360)) != 0) {
        EXPECT_LT(after.triangles, before.triangles);
      }
    }
  }
}

TEST_F(Reduce, CurvedGridGainsNoOpenEdge) {
  for (uint32_t methods : kAllMethods) {
    for (float tolerance : {1.0f, 10.0f}) {
      qpfPatch* patch = checkmodel::addPatch(lod_, 0);
      addGrid(patch, 8, wave, true);
      const Surface before = measure(patch);
      ASSERT_EQ(qptReducePatch(patch, 511, 0.005f, tolerance, 2, tolerance, nullptr, -1, kTriFaces, methods, 0, 5), 0);
      const Surface after = measure(patch);
      SCOPED_TRACE(testing::Message() << "methods " << methods << " tolerance " << tolerance);
      EXPECT_NEAR(openLength(after), openLength(before), openLength(before) * 1e-3);
      for (const auto& [a, b] : after.openEdges) EXPECT_TRUE(onSquareBorder(a, 8) && onSquareBorder(b, 8));
      EXPECT_LE(after.triangles, before.triangles);
    }
  }
}

// A cube of side 1 has nothing to reduce; larger ones show the merges
// across the cube's edges (sides of a joint, 180 rings along an edge).
TEST_F(Reduce, ClosedSurfaceStaysClosed) {
  for (uint32_t methods : kAllMethods) {
    for (int n = 1; n <= 4; ++n) {
      qpfPatch* patch = checkmodel::addPatch(lod_, 0);
      addCube(patch, n);
      const Surface before = measure(patch);
      ASSERT_EQ(before.openEdges.size(), 0u);
      ASSERT_EQ(qptReducePatch(patch, 511, 0.005f, 1, 2, 1, nullptr, -1, kTriFaces, methods, 0, 5), 0);
      const Surface after = measure(patch);
      SCOPED_TRACE(testing::Message() << "methods " << methods << " n " << n);
      EXPECT_EQ(after.openEdges.size(), 0u);
      EXPECT_NEAR(after.area, before.area, 1e-3);
      if (n > 1 && (methods & (kQptReduceRectangles | kQptReduce180 | kQptReduce360)) != 0) {
        EXPECT_LT(after.triangles, before.triangles);
      }
    }
  }
}

// The side indexes only find what the plain walks find: the same triangles
// in the same order.
TEST_F(Reduce, SideIndexesGiveThePlainWalksResult) {
  for (uint32_t methods : kAllMethods) {
    std::vector<meshfix::Tri> results[2];
    for (int plain = 0; plain < 2; ++plain) {
      qptReducePlainWalks = plain != 0;
      qpfPatch* patch = checkmodel::addPatch(lod_, 0);
      addGrid(patch, 6, wave, true);
      addGrid(patch, 3, flat, false);  // duplicates of part of it
      ASSERT_EQ(qptReducePatch(patch, 511, 0.005f, 10, 2, 10, nullptr, -1, kTriFaces, methods, 0, 5), 0);
      results[plain] = meshfix::patchTriangles(patch);
    }
    qptReducePlainWalks = false;
    EXPECT_EQ(results[0], results[1]) << methods;
  }
}


// One convex polygon of n + 2 corners on a circle, as it loads: a fan from
// its first corner, whose triangle list holds every triangle.
void addFan(qpfPatch* patch, int n) {
  std::vector<Pt> ring;
  for (int i = 0; i < n + 2; ++i) {
    const double a = 6.283185307179586 * i / (n + 2);
    ring.push_back({static_cast<float>(100 * std::cos(a)), static_cast<float>(100 * std::sin(a)), 0});
  }
  for (int i = 2; i < n + 2; ++i) (void)meshfix::addPolygon(patch, {ring[0], ring[i - 1], ring[i]});
}

// The same polygon fanned from its centre: the straight continuation of a
// corner through the centre is a corner across the polygon.
void addWheel(qpfPatch* patch, int n) {
  std::vector<Pt> ring;
  for (int i = 0; i < n; ++i) {
    const double a = 6.283185307179586 * i / n;
    ring.push_back({static_cast<float>(100 * std::cos(a)), static_cast<float>(100 * std::sin(a)), 0});
  }
  for (int i = 0; i < n; ++i) (void)meshfix::addPolygon(patch, {{0, 0, 0}, ring[i], ring[(i + 1) % n]});
}

// The vertex removal on surfaces of a few thousand triangles, where the
// neighbours of a vertex shared by many triangles are found by direction:
// the same triangles in the same order as the plain walks.
TEST_F(Reduce, VertexRemovalOnLargeSurfacesGivesThePlainWalksResult) {
  struct Case {
    const char* name;
    void (*add)(qpfPatch*);
    float tolerance;
  };
  const Case cases[] = {
      {"fan", [](qpfPatch* p) { addFan(p, 1500); }, 1},
      {"fan", [](qpfPatch* p) { addFan(p, 1500); }, 10},
      {"small fan", [](qpfPatch* p) { addFan(p, 300); }, 45},
      {"wheel", [](qpfPatch* p) { addWheel(p, 720); }, 1},
      {"wheel", [](qpfPatch* p) { addWheel(p, 361); }, 10},
      {"grid", [](qpfPatch* p) { addGrid(p, 40, flat, true); }, 1},
      {"wave", [](qpfPatch* p) { addGrid(p, 40, wave, false); }, 10},
  };
  for (const Case& c : cases) {
    for (uint32_t methods : {kQptReduce180, kQptReduce360 | kQptReduce180,
                             kQptReduceRectangles | kQptReduce180 | kQptReduce360}) {
      std::vector<meshfix::Tri> results[2];
      for (int plain = 0; plain < 2; ++plain) {
        qptReducePlainWalks = plain != 0;
        qpfPatch* patch = checkmodel::addPatch(lod_, 0);
        c.add(patch);
        ASSERT_EQ(qptReducePatch(patch, 511, 0.005f, c.tolerance, 2, c.tolerance, nullptr, -1, kTriFaces, methods,
                                 0, 5),
                  0);
        results[plain] = meshfix::patchTriangles(patch);
      }
      qptReducePlainWalks = false;
      EXPECT_FALSE(results[0].empty());
      EXPECT_EQ(results[0], results[1]) << c.name << " tolerance " << c.tolerance << " methods " << methods;
    }
  }
}

// Polygons fanned from one corner, whose fans around that corner are paths
// of triangles: every corner of a circle, a star, a square whose sides hold
// many corners (a fan from a mid-side corner closes at the side's straight
// line, and the rest of the path is a fan of its own), two such fans meeting
// at their corner (two paths), a wheel with one triangle more (two fans
// leave one ring vertex: the full walk decides), each in list order and
// shuffled, slightly jittered or not: the same triangles in the same order
// as the plain walks.
TEST_F(Reduce, FansAlongPathsGiveThePlainWalksResult) {
  enum Kind { kCircle, kStar, kSquare, kBowTie, kWheelAndOne, kBumpy };
  std::mt19937 random(12345);
  std::uniform_real_distribution<float> jitter(-0.3f, 0.3f);
  for (Kind kind : {kCircle, kStar, kSquare, kBowTie, kWheelAndOne, kBumpy}) {
    for (int corners : {7, 24, 120}) {
      for (int variant = 0; variant < 4; ++variant) {
        const bool shuffled = (variant & 1) != 0, jittered = (variant & 2) != 0;
        std::vector<Pt> ring;
        for (int i = 0; i < corners; ++i) {
          const double a = 6.283185307179586 * i / corners;
          float r = kind == kStar && i % 2 != 0 ? 60.0f : 100.0f;
          float x = r * static_cast<float>(std::cos(a)), y = r * static_cast<float>(std::sin(a));
          if (kind == kSquare) {
            const int side = i * 4 / corners;
            const float along = -100 + 200 * (static_cast<float>(i) * 4 / static_cast<float>(corners) - side);
            const float xs[] = {along, 100, -along, -100}, ys[] = {-100, along, 100, -along};
            x = xs[side];
            y = ys[side];
          }
          const float z = kind == kBumpy ? jitter(random) : 0.0f;
          ring.push_back(jittered ? Pt{x + jitter(random), y + jitter(random), z} : Pt{x, y, z});
        }
        std::vector<std::array<Pt, 3>> triangles;
        const int from = kind == kSquare ? corners / 8 : static_cast<int>(random() % static_cast<unsigned>(corners));
        if (kind == kWheelAndOne) {
          for (int i = 0; i < corners; ++i) triangles.push_back({Pt{0, 0, 0}, ring[i], ring[(i + 1) % corners]});
          triangles.push_back({Pt{0, 0, 0}, ring[1], ring[2]});
        } else {
          for (int i = 2; i < corners; ++i) {
            triangles.push_back({ring[from], ring[(from + i - 1) % corners], ring[(from + i) % corners]});
          }
        }
        if (kind == kBowTie) {
          const Pt c = ring[from];
          for (int i = 2; i < corners; ++i) {
            const Pt& a = ring[(from + i - 1) % corners];
            const Pt& b = ring[(from + i) % corners];
            triangles.push_back({c, Pt{2 * c.x - a.x, 2 * c.y - a.y, 0}, Pt{2 * c.x - b.x, 2 * c.y - b.y, 0}});
          }
        }
        if (shuffled) std::shuffle(triangles.begin(), triangles.end(), random);
        for (float tolerance : {1.0f, 10.0f, 30.0f}) {
          for (uint32_t methods : {kQptReduce180, kQptReduce360 | kQptReduce180}) {
            std::vector<meshfix::Tri> results[2];
            for (int plain = 0; plain < 2; ++plain) {
              qptReducePlainWalks = plain != 0;
              qpfPatch* patch = checkmodel::addPatch(lod_, 0);
              for (const auto& t : triangles) (void)meshfix::addPolygon(patch, {t[0], t[1], t[2]});
              ASSERT_EQ(qptReducePatch(patch, 511, 0.005f, tolerance, 2, tolerance, nullptr, -1, kTriFaces,
                                       methods, 0, 5),
                        0);
              results[plain] = meshfix::patchTriangles(patch);
            }
            qptReducePlainWalks = false;
            EXPECT_EQ(results[0], results[1]) << "kind " << kind << " corners " << corners << " variant " << variant
                                              << " tolerance " << tolerance << " methods " << methods;
          }
        }
      }
    }
  }
}

}  // namespace

namespace {

// Closed rings of triangles around a centre, where a fan from any triangle
// of the ring follows the whole ring: dense circles (the diagonals too
// close), polygons that can go, stars (fans folding back), a polygon with
// one notch (only fans from some corners pass), a circle on a grid of whole
// units (straight runs and kinks, as rounded points give, where the walks
// from some corners pass their first steps), cones steeper and flatter
// than the tolerance, bumps, and two rings at one centre; in list order and
// shuffled (the list order picks the starts), with a wide and a narrow
// shape tolerance, by the 360 and the 180 method (whose fans close at the
// first corner straight across): the same triangles in the same order as
// the plain walks.
TEST_F(Reduce, ClosedRingsGiveThePlainWalksResult) {
  enum Kind { kCircle, kStar, kNotch, kCone, kBumpy, kTwoRings, kGrid };
  std::mt19937 random(777);
  std::uniform_real_distribution<float> bump(-0.4f, 0.4f);
  for (Kind kind : {kCircle, kStar, kNotch, kCone, kBumpy, kTwoRings, kGrid}) {
    for (int corners : {18, 41, 150}) {
      for (const bool shuffled : {false, true}) {
        std::vector<std::array<Pt, 3>> triangles;
        const auto ringAround = [&](float height, float radius) {
          std::vector<Pt> ring;
          for (int i = 0; i < corners; ++i) {
            const double a = 6.283185307179586 * i / corners;
            float r = kind == kStar && i % 2 != 0 ? radius * 0.9f : radius;
            if (kind == kNotch && i == corners / 3) r = radius * 0.5f;
            ring.push_back({r * static_cast<float>(std::cos(a)), r * static_cast<float>(std::sin(a)),
                            kind == kBumpy ? bump(random) : 0.0f});
            if (kind == kGrid) ring.back() = {std::round(ring.back().x), std::round(ring.back().y), 0};
          }
          const Pt centre{0, 0, height};
          for (int i = 0; i < corners; ++i) triangles.push_back({centre, ring[i], ring[(i + 1) % corners]});
        };
        ringAround(kind == kCone ? 3 : 0, 100);
        if (kind == kTwoRings) {
          // A second ring through the centre, below it and facing away.
          const size_t first = triangles.size();
          ringAround(0, 50);
          for (size_t k = first; k < triangles.size(); ++k) {
            for (Pt& p : triangles[k]) p.z = p.x == 0 && p.y == 0 ? 0 : -30;
            std::swap(triangles[k][1], triangles[k][2]);
          }
        }
        if (shuffled) std::shuffle(triangles.begin(), triangles.end(), random);
        for (const float tolerance : {1.0f, 10.0f}) {
          for (const float shape : {0.5f, 2.0f, 20.0f}) {
            for (uint32_t methods : {kQptReduce360, kQptReduce180, kQptReduce360 | kQptReduce180}) {
              std::vector<meshfix::Tri> results[2];
              for (int plain = 0; plain < 2; ++plain) {
                qptReducePlainWalks = plain != 0;
                qpfPatch* patch = checkmodel::addPatch(lod_, 0);
                for (const auto& t : triangles) (void)meshfix::addPolygon(patch, {t[0], t[1], t[2]});
                ASSERT_EQ(qptReducePatch(patch, 511, 0.005f, tolerance, shape, tolerance, nullptr, -1, kTriFaces,
                                         methods, 0, 5),
                          0);
                results[plain] = meshfix::patchTriangles(patch);
              }
              qptReducePlainWalks = false;
              EXPECT_EQ(results[0], results[1]) << "kind " << kind << " corners " << corners << " shuffled "
                                                << shuffled << " tolerance " << tolerance << " shape " << shape
                                                << " methods " << methods;
            }
          }
        }
      }
    }
  }
}


// A closed ring whose 180 fan from (10, 0) closes at (-10, 0), straight
// across the centre, over an arc of corners 3 degrees apart around that
// end: the corners are too close together seen from one another, so only
// the fan from the straight end passes (the walks from the ring's own
// corners all fail); the other side closes over (0, -5). The centre goes,
// as in the plain walks, in every list order.
TEST_F(Reduce, A180FanWhoseOnlyApexIsItsStraightEndGoes) {
  std::vector<Pt> ring{{10, 0, 0}};
  for (int step = 1; step <= 30; ++step) {
    const double a = 3 * step * 0.017453292519943295;
    ring.push_back({static_cast<float>(-10 + 20 * std::cos(a)), static_cast<float>(20 * std::sin(a)), 0});
  }
  ring.push_back({-10, 0, 0});
  ring.push_back({0, -5, 0});
  std::vector<std::array<Pt, 3>> triangles;
  for (size_t i = 0; i < ring.size(); ++i) triangles.push_back({Pt{0, 0, 0}, ring[i], ring[(i + 1) % ring.size()]});
  std::mt19937 random(99);
  for (int order = 0; order < 4; ++order) {
    if (order > 0) std::shuffle(triangles.begin(), triangles.end(), random);
    std::vector<meshfix::Tri> results[2];
    for (int plain = 0; plain < 2; ++plain) {
      qptReducePlainWalks = plain != 0;
      qpfPatch* patch = checkmodel::addPatch(lod_, 0);
      for (const auto& t : triangles) (void)meshfix::addPolygon(patch, {t[0], t[1], t[2]});
      ASSERT_EQ(qptReducePatch(patch, 511, 0.005f, 1, 2, 1, nullptr, 1, kTriFaces, kQptReduce180, 0, 5), 0);
      results[plain] = meshfix::patchTriangles(patch);
    }
    qptReducePlainWalks = false;
    EXPECT_EQ(results[1].size(), ring.size() - 2) << order;
    EXPECT_EQ(results[0], results[1]) << order;
  }
}

}  // namespace
