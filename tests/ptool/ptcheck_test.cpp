// The check and repair on small models: each class of error it counts, with
// and without repair, and the repairs' results.
#include "ptool/ptcheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iterator>
#include <limits>
#include <string>

#include "pfile/pfcheck.h"
#include "pfile/pfmodel.h"
#include "ptool/support/checkmodel.h"
#include "support/logcapture.h"
#include "util/edition.h"
#include "util/pgeneral.h"

using namespace checkmodel;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

class Check : public ::testing::Test {
 protected:
  void SetUp() override { useSeparateLayout(); }
  void TearDown() override {
    file_.reset();
    qpfFreeAllVertices();
  }
  std::string log() const { return capture_.text(); }
  // One object, one implicit LOD, one patch with the given vertex flags.
  qpfPatch* patch(int32_t flags) {
    if (!file_) file_ = newFile();
    if (lod_ == nullptr) lod_ = addLOD(addObject(file_.get()));
    return addPatch(lod_, flags);
  }
  // Two triangles (0,1,2) and (1,3,2) as a textured tristrip, then a point
  // list: the first lies in 0..1, the second spans u 1 to 1.5 and is shifted
  // down by its low end (a distortion), with vertices of its own.
  qpfPatch* distortedTristrip() {
    std::vector<V> vs = {V{{0, 0, 0}}, V{{1, 0, 0}}, V{{0, 1, 0}}, V{{1, 1, 0}}};
    vs[1].t[0] = 1.0f;
    vs[2].t[0] = 1.0f;
    vs[3].t[0] = 1.5f;
    qpfPatch* p = patch(kqpfVertexTexture);
    addVertices(p, kqpfTristrip, vs);
    addVertices(p, kqpfPointList, {V{{5, 5, 5}}});
    return p;
  }
  int check(int32_t repair, int32_t dps = 4, int32_t wraps = 1, int32_t noRetexture = 0) {
    return qptNormalCheck(file_.get(), &stats_, dps, wraps, repair, noRetexture, 0);
  }

  // From the load-time reporting record, without a program name; declared
  // first, so it is put back after the file is freed.
  kqttest::LogCapture capture_{kqttest::LogStart::fresh, ""};
  FilePtr file_;
  qpfLOD* lod_ = nullptr;
  qptCheckStats stats_{};
};

float normalLength(qpfVertex* v) {
  float n[3];
  qpfGetVertexNormal(v, n);
  return std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
}

TEST_F(Check, InitDefaultsAndAccuracy) {
  qptCheckStats s;
  s.badPoints = 7;
  qptNormalCheckInit(&s, 0, -3, 1, 0, 1);
  EXPECT_EQ(s.decimalPlaces, 4);
  EXPECT_EQ(s.textureWraps, 1);
  EXPECT_FLOAT_EQ(s.accuracy, 10000.0f);
  EXPECT_EQ(s.badPoints, 0);
  qptNormalCheckInit(&s, 2, 3, 0, 0, 0);
  EXPECT_FLOAT_EQ(s.accuracy, 100.0f);
  EXPECT_EQ(s.textureWraps, 3);
}

TEST_F(Check, NormalLengthsAtFourPlaces) {
  struct Case {
    float length;
    bool bad;
    bool distorted;
  };
  const Case cases[] = {{1.00004f, false, false}, {1.0001f, true, false}, {0.0005f, true, true},
                        {1.0f, false, false},     {kNaN, true, true},      {0.5f, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    file_.reset();
    lod_ = nullptr;
    V v{{0, 0, 0}};
    v.n[0] = c.length;
    v.n[1] = 0;
    v.n[2] = 0;
    qpfGeometry* g = addVertices(patch(kqpfVertexNormal), kqpfPointList, {v});
    ASSERT_EQ(check(1), 0);
    EXPECT_EQ(stats_.badNormals, c.bad ? 1 : 0);
    EXPECT_EQ(stats_.normalDistortions, c.distorted ? 1 : 0);
    float n[3];
    qpfGetVertexNormal(qpfGetFrstVERTEX(g), n);
    if (c.distorted) {
      EXPECT_EQ(n[0], 0);
      EXPECT_EQ(n[2], 1);
    } else if (c.bad) {
      EXPECT_NEAR(normalLength(qpfGetFrstVERTEX(g)), 1.0f, 1e-6);
    } else {
      EXPECT_EQ(n[0], c.length);  // a passing normal is left as it is
    }
  }
}

TEST_F(Check, ManyDecimalPlacesEnd) {
  V v{{0, 0, 0}};
  addVertices(patch(kqpfVertexNormal), kqpfPointList, {v});
  for (int32_t dps : {12, 38, 39, 40, 1000000, 2147483647}) {
    ASSERT_EQ(check(0, dps), 0);
    EXPECT_EQ(stats_.badNormals, 0) << dps;  // (0, 0, 1) is exactly unit length
  }
  // Lengths off unit stay bad however many places are asked for, also past
  // the float range of the accuracy.
  V half{{1, 0, 0}}, near{{2, 0, 0}};
  half.n[2] = 0.5f;
  near.n[2] = 1.0001f;
  addVertices(patch(kqpfVertexNormal), kqpfPointList, {half, near});
  for (int32_t dps : {12, 38, 39, 40, 1000000, 2147483647}) {
    ASSERT_EQ(check(0, dps), 0);
    EXPECT_EQ(stats_.badNormals, 2) << dps;
  }
}

TEST_F(Check, ColourClampedWithRepairOnly) {
  V v{{0, 0, 0}};
  const float bad[4] = {1.2f, -0.1f, 0.5f, 7.0f};
  std::copy(bad, bad + 4, v.c);
  qpfGeometry* g = addVertices(patch(kqpfVertexColour), kqpfPointList, {v});
  float c[4];
  ASSERT_EQ(check(0), 0);
  EXPECT_EQ(stats_.badColours, 1);
  qpfGetVertexColour(qpfGetFrstVERTEX(g), c);
  EXPECT_EQ(c[0], 1.2f);
  ASSERT_EQ(check(1), 0);
  EXPECT_EQ(stats_.badColours, 1);
  qpfGetVertexColour(qpfGetFrstVERTEX(g), c);
  EXPECT_EQ(c[0], 1.0f);
  EXPECT_EQ(c[1], 0.0f);
  EXPECT_EQ(c[2], 0.5f);
  EXPECT_EQ(c[3], 7.0f);
  ASSERT_EQ(check(0), 0);
  EXPECT_EQ(stats_.badColours, 0);
}

TEST_F(Check, TexturesInAndOutOfRange) {
  qpfPatch* p = patch(kqpfVertexTexture);
  V a{{0, 0, 0}}, b{{1, 0, 0}}, c{{0, 1, 0}};
  a.t[0] = 1.0f;
  b.t[0] = 1.01f;
  c.t[0] = kNaN;
  qpfGeometry* g = addVertices(p, kqpfPolygon, {a, b, c});
  ASSERT_EQ(check(1, 4, 1, /*noRetexture=*/1), 0);
  EXPECT_EQ(stats_.badTextures, 2);
  EXPECT_EQ(stats_.textureDistortions, 1);  // the NaN set to 0
  float t[2];
  qpfGetVertexTexture(qpfGetNthVERTEX(g, 1), t);
  EXPECT_EQ(t[0], 1.01f);  // marked, not changed by the check itself
  qpfGetVertexTexture(qpfGetNthVERTEX(g, 2), t);
  EXPECT_EQ(t[0], 0.0f);
}

TEST_F(Check, RetexturingShiftsAPolygonIntoRange) {
  V a{{0, 0, 0}}, b{{1, 0, 0}}, c{{0, 1, 0}};
  a.t[0] = 1.2f;
  b.t[0] = 1.8f;
  c.t[0] = 1.5f;
  qpfGeometry* g = addVertices(patch(kqpfVertexTexture), kqpfPolygon, {a, b, c});
  ASSERT_EQ(check(1), 0);
  EXPECT_EQ(stats_.badTextures, 3);
  EXPECT_EQ(stats_.textureDistortions, 0);
  float t[2];
  qpfGetVertexTexture(qpfGetNthVERTEX(g, 0), t);
  EXPECT_FLOAT_EQ(t[0], 0.2f);
  qpfGetVertexTexture(qpfGetNthVERTEX(g, 1), t);
  EXPECT_FLOAT_EQ(t[0], 0.8f);
}

TEST_F(Check, RetexturingATristripRebuildsItInFront) {
  qpfPatch* p = distortedTristrip();
  ASSERT_EQ(check(1), 0);
  EXPECT_EQ(stats_.badTextures, 1);
  EXPECT_EQ(stats_.textureDistortions, 1);
  qpfGeometry* first = qpfGetFrstGeometry(p);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(qpfGetGeometryType(first), kqpfTristrip);
  EXPECT_EQ(qpfGetGeometryType(p->lastGeometry), kqpfPointList);
  int32_t triangles = 0;
  for (qpfGeometry* g = first; g != p->lastGeometry; g = qpfGetNextGeometry(g)) {
    triangles += qpfGetVertexCount(g) - 2;
    for (qpfVertex* v = qpfGetFrstVERTEX(g); v != nullptr; v = qpfGetNextVERTEX(v)) {
      float t[2];
      qpfGetVertexTexture(v, t);
      EXPECT_GE(t[0], 0.0f);
      EXPECT_LE(t[0], 1.0f);
    }
  }
  EXPECT_EQ(triangles, 2);
  ASSERT_EQ(check(0), 0);
  EXPECT_EQ(stats_.badTextures, 0);
}

TEST_F(Check, PmeshFacesWithRepeatsOrOutsideThePool) {
  std::vector<V> vs(8, V{{0, 0, 0}});
  for (int i = 0; i < 8; ++i) vs[static_cast<size_t>(i)].p[0] = static_cast<float>(i);
  struct Case {
    std::vector<int32_t> face;
    bool bad;
  };
  const Case cases[] = {{{4, 4, 7}, true}, {{0, 1, 2}, false}, {{0, 1, 8}, true},
                        {{-1, 1, 2}, true}, {{7, 2, 7}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.face));
    file_.reset();
    lod_ = nullptr;
    std::vector<int32_t> faces = {0, 1, 2};
    faces.insert(faces.end(), c.face.begin(), c.face.end());
    qpfGeometry* g = addPmesh(patch(0), vs, 3, faces);
    ASSERT_EQ(check(0), 0);
    EXPECT_EQ(stats_.badPmeshTriangles, c.bad ? 1 : 0);
    EXPECT_EQ(qpfGetCListFCount(qpfGetFrstCList(g)), 2);
    ASSERT_EQ(check(1), 0);
    EXPECT_EQ(stats_.droppedTriangles, c.bad ? 1 : 0);
    EXPECT_EQ(qpfGetCListFCount(qpfGetFrstCList(g)), c.bad ? 1 : 2);
  }
}

TEST_F(Check, StripListRepeatsAndBadIndexes) {
  std::vector<V> vs(4, V{{0, 0, 0}});
  for (int i = 0; i < 4; ++i) vs[static_cast<size_t>(i)].p[1] = static_cast<float>(i);
  qpfPatch* p = patch(0);
  qpfGeometry* g = addPmesh(p, vs, 3, {0, 1, 2});
  addStripList(g, 3, {0, 1, 2, 3});  // good
  addStripList(g, 3, {0, 1, 1, 2});  // the second 1 repeats the first within its window
  addStripList(g, 3, {0, 9, 2});     // 9 is outside the pool
  ASSERT_EQ(check(0), 0);
  EXPECT_EQ(stats_.badPmeshTriangles, 2);
  ASSERT_EQ(check(1), 0);
  EXPECT_EQ(stats_.droppedTriangles, 2 + 1);  // c - 2 of each dropped list
  EXPECT_EQ(qpfGetSListCount(g), 1);
}

TEST_F(Check, PmeshWithoutAnyGoodListIsDropped) {
  std::vector<V> vs = triangle();
  qpfPatch* p = patch(0);
  qpfGeometry* g = addPmesh(p, vs, 3, {});
  addStripList(g, 3, {0, 0, 1});
  addVertices(p, kqpfPolygon, triangle(1));
  ASSERT_EQ(check(1), 0);
  EXPECT_EQ(stats_.droppedGeometries, 1);
  EXPECT_EQ(countGeometries(p), 1);
}

TEST_F(Check, BadPointsByGeometryKind) {
  qpfPatch* p = patch(0);
  V bad{{kNaN, 0, 0}};
  V inf{{0, kInf, 0}};
  addVertices(p, kqpfPointList, {bad, inf});                    // every point bad: dropped
  addVertices(p, kqpfLine, {V{{0, 0, 0}}, bad});                // given up whole: empty
  qpfGeometry* poly = addVertices(p, kqpfPolygon, {V{{0, 0, 0}}, V{{1, 0, 0}}, V{{1, 1, 0}}, bad});
  addVertices(p, kqpfPointList, {V{{0, 0, 0}}, bad});           // keeps its good point
  ASSERT_EQ(check(0), 0);
  EXPECT_EQ(stats_.badPoints, 5);
  EXPECT_EQ(countGeometries(p), 4);
  ASSERT_EQ(check(1), 0);
  EXPECT_EQ(stats_.badPoints, 5);
  EXPECT_EQ(stats_.droppedGeometries, 1);
  EXPECT_EQ(stats_.emptyGeometries, 1);
  ASSERT_EQ(countGeometries(p), 2);
  // The polygon became a pmesh of triangles (0,1,2), (0,2,3); the second used
  // the bad point and went; the point itself is zeroed.
  EXPECT_EQ(qpfGetGeometryType(poly), kqpfPmesh);
  EXPECT_EQ(stats_.droppedTriangles, 1);
  EXPECT_EQ(qpfGetCListFCount(qpfGetFrstCList(poly)), 1);
  EXPECT_EQ(qpfGetNthVERTEX(poly, 3)->point[0], 0.0f);
  EXPECT_EQ(qpfGetVertexCount(qpfGetNextGeometry(poly)), 1);
}

TEST_F(Check, SphereListKeepsItsGoodSpheres) {
  qpfPatch* p = patch(0);
  qpfGeometry* g = addSpheres(p, {{0, 0, 0, 0}, {1, 1, 1, 2}, {kNaN, 0, 0, 1}});
  ASSERT_EQ(check(0), 0);
  EXPECT_EQ(stats_.badSpheres, 2);
  EXPECT_EQ(stats_.badPoints, 1);
  ASSERT_EQ(check(1), 0);
  EXPECT_EQ(stats_.droppedSpheres, 2);
  EXPECT_EQ(qpfGetSphereNodeCount(g), 1);
  EXPECT_EQ(countGeometries(p), 1);
}

TEST_F(Check, TextIsReportedAsNotImplemented) {
  qpfPatch* p = patch(0);
  qpfGeometry* t = qpfCreateText();
  qpfAddText(t, qpfCreateTextNode());
  qpfAddGeometry(p, t);
  ASSERT_EQ(check(0), 0);
  EXPECT_EQ(qpgLogState.lastError, 0x8001);
  EXPECT_NE(log().find("Error: Letter Text checking not yet implemented\n"), std::string::npos);
}

TEST_F(Check, EmptyPatchesAreCountedAndFreed) {
  qpfPatch* p = patch(0);
  addVertices(p, kqpfPointList, {});  // no vertex: empty geometry
  addVertices(patch(0), kqpfPolygon, triangle());
  ASSERT_EQ(check(0), 0);
  EXPECT_EQ(stats_.emptyGeometries, 1);
  EXPECT_EQ(stats_.emptyPatches, 0);
  ASSERT_EQ(check(1), 0);
  EXPECT_EQ(stats_.emptyPatches, 1);
  EXPECT_EQ(stats_.droppedPatches, 1);
  EXPECT_EQ(countPatches(lod_), 1);
}

// The structure as text: per object its levels, per level its patches, per
// patch its geometries' kinds.
std::string shape(qpfFile* f) {
  std::string s;
  for (qpfObject* o = qpfGetFrstObject(f); o != nullptr; o = qpfGetNextObject(o)) {
    s += "O";
    for (qpfLOD* l = qpfGetFrstLOD(o); l != nullptr; l = qpfGetNextLOD(l)) {
      s += " L" + std::to_string(l->inDistance);
      for (qpfPatch* p = qpfGetFrstPatch(l); p != nullptr; p = qpfGetNextPatch(p)) {
        s += " P";
        for (qpfGeometry* g = qpfGetFrstGeometry(p); g != nullptr; g = qpfGetNextGeometry(g)) {
          s += static_cast<char>(qpfGetGeometryType(g));
        }
      }
    }
    s += "\n";
  }
  return s;
}

// The repair counts what stays while it checks the geometry and ends with
// the content check of the levels alone when nothing below them would go:
// a whole content check after it must then remove nothing and count the
// same. Each model leaves the walk either with everything kept or with
// something (a polygon of two corners, an empty strip list, geometry the
// re-texturing made) that only the whole content check removes or counts.
TEST_F(Check, RepairEndsWithTheContentCheckOfWhatStays) {
  const V shortNormal{{0, 0, 0}, {0, 0, 2}};
  struct Case {
    const char* what;
    std::function<void()> build;
  };
  const Case cases[] = {
      {"bad normals and faces, implicit levels joined, an empty level and object",
       [&] {
         qpfPatch* p = patch(kqpfVertexNormal);
         addVertices(p, kqpfPolygon, {shortNormal, V{{1, 0, 0}}, V{{0, 1, 0}}});
         addPmesh(p, triangle(1), 3, {0, 1, 2, 0, 0, 1});
         qpfObject* o = qpfGetLODParent(lod_);
         addVertices(addPatch(addLOD(o, 5, 10)), kqpfTristrip, triangle(2));
         addVertices(addPatch(addLOD(o)), kqpfPolygon, triangle(3));  // a second implicit level
         (void)addLOD(o, 20, 30);                                     // empty
         qpfObject* lost = addObject(file_.get());
         (void)addLOD(lost, 1, 2);  // an object of one empty level
       }},
      {"a polygon of two corners stays for the content check",
       [&] {
         qpfPatch* p = patch(0);
         addVertices(p, kqpfPolygon, {V{{0, 0, 0}}, V{{1, 0, 0}}});
         addVertices(patch(0), kqpfPolygon, {V{{0, 0, 0}}, V{{1, 0, 0}}});  // its patch goes too
         addVertices(p, kqpfPointList, {V{{kNaN, 0, 0}}, V{{1, 1, 1}}});
       }},
      {"a tristrip re-textured into new strips in front of the next geometry",
       [&] { (void)distortedTristrip(); }},
      {"an empty strip list beside a good face list",
       [&] {
         qpfGeometry* g = addPmesh(patch(0), triangle(), 3, {0, 1, 2});
         addStripList(g, 3, {});
         addSpheres(patch(0), {{0, 0, 0, 0}, {1, 1, 1, 2}});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    file_.reset();
    lod_ = nullptr;
    c.build();
    ASSERT_EQ(check(1), 0);
    const std::string repaired = shape(file_.get());
    int32_t counts[kqpfCountSlots];
    std::copy(std::begin(file_->counts), std::end(file_->counts), counts);
    ASSERT_EQ(qpfCheckFile(file_.get()), 0);
    EXPECT_EQ(shape(file_.get()), repaired);
    for (int slot = 0; slot < kqpfCountSlots; ++slot) EXPECT_EQ(file_->counts[slot], counts[slot]) << "slot " << slot;
  }
}

// Without repair the points and attributes are tested in one walk: every
// vertex still counts for each test it fails.
TEST_F(Check, CountsWithoutRepairCoverPointsAndAttributes) {
  qpfPatch* p = patch(kqpfVertexNormal | kqpfVertexColour | kqpfVertexTexture);
  V badPoint{{kNaN, 0, 0}, {0, 0, 3}};
  V badAll{{0, kInf, 0}, {0, 0, 0.5f}, {2, 0, 0, 1}, {5, 0}};
  V good{{1, 1, 1}};
  addVertices(p, kqpfPolygon, {badPoint, good, badAll});
  addVertices(p, kqpfPointList, {good, badAll});
  ASSERT_EQ(check(0), 0);
  EXPECT_EQ(stats_.badPoints, 3);
  EXPECT_EQ(stats_.badNormals, 3);
  EXPECT_EQ(stats_.badColours, 2);
  EXPECT_EQ(stats_.badTextures, 2);
  EXPECT_EQ(countGeometries(p), 2);
}

TEST_F(Check, RepairThatEmptiesTheFileFails) {
  addVertices(patch(0), kqpfPointList, {V{{kNaN, 0, 0}}});
  EXPECT_EQ(check(1), -1);
  EXPECT_EQ(qpgLogState.lastError, 0x800b);
}

TEST_F(Check, NullFileIsReported) {
  stats_.badPoints = 3;
  EXPECT_EQ(qptNormalCheck(nullptr, &stats_, 4, 1, 0, 0, 0), -1);
  EXPECT_EQ(stats_.badPoints, 3);
  EXPECT_NE(log().find("Null pointer given to qptNormalCheck\n"), std::string::npos);
}

TEST_F(Check, VerboseProgressTexts) {
  addVertices(patch(0), kqpfPolygon, triangle());
  ASSERT_EQ(qptNormalCheck(file_.get(), &stats_, 3, 2, 0, 0, 1), 0);
  EXPECT_EQ(log(),
            "Decimal place accuracy 3, Texture wraps 2\n"
            "Checking - geometry - levels of detail - Check complete");
}

// --- Levels of detail --------------------------------------------------------

class CheckLODs : public Check {
 protected:
  qpfLOD* lodWith(qpfObject* o, float in, float out) {
    qpfLOD* l = addLOD(o, in, out);
    addVertices(addPatch(l), kqpfPolygon, triangle(in));
    return l;
  }
  std::vector<float> ins(qpfObject* o) {
    std::vector<float> v;
    for (qpfLOD* l = qpfGetFrstLOD(o); l != nullptr; l = qpfGetNextLOD(l)) v.push_back(l->inDistance);
    return v;
  }
};

TEST_F(CheckLODs, BadOrderIsSortedByInDistance) {
  file_ = newFile();
  qpfObject* o = addObject(file_.get());
  lodWith(o, 10, 15);
  lodWith(o, 5, 8);
  lodWith(o, 20, 30);
  ASSERT_EQ(check(0), 0);
  EXPECT_EQ(stats_.lodBadOrder, 1);
  EXPECT_EQ(ins(o), (std::vector<float>{10, 5, 20}));
  ASSERT_EQ(check(1), 0);
  EXPECT_EQ(ins(o), (std::vector<float>{5, 10, 20}));
  ASSERT_EQ(check(0), 0);
  EXPECT_EQ(stats_.lodBadOrder, 0);
}

TEST_F(CheckLODs, EqualInDistancesComeOutReversed) {
  file_ = newFile();
  qpfObject* o = addObject(file_.get());
  qpfLOD* a = lodWith(o, 5, 6);
  qpfLOD* b = lodWith(o, 5, 7);
  lodWith(o, 1, 2);
  ASSERT_EQ(check(1), 0);
  ASSERT_EQ(countLODs(o), 3);
  EXPECT_EQ(qpfGetNextLOD(qpfGetFrstLOD(o)), b);
  EXPECT_EQ(o->lastLOD, a);
}

TEST_F(CheckLODs, TwoImplicitLODsMergeIntoTheFirst) {
  file_ = newFile();
  qpfObject* o = addObject(file_.get());
  qpfLOD* first = lodWith(o, -1, 0);
  lodWith(o, -1, 0);
  ASSERT_EQ(check(0), 0);
  EXPECT_EQ(stats_.lodBadFormat, 1);
  ASSERT_EQ(check(1), 0);
  ASSERT_EQ(countLODs(o), 1);
  EXPECT_EQ(qpfGetFrstLOD(o), first);
  EXPECT_EQ(first->inDistance, 0);
  EXPECT_EQ(first->outDistance, -1);
  EXPECT_EQ(countPatches(first), 2);
}

TEST_F(CheckLODs, EmptyFirstImplicitLODHandsOverToTheNext) {
  file_ = newFile();
  qpfObject* o = addObject(file_.get());
  addLOD(o, -1, 0);  // no patches
  qpfLOD* second = lodWith(o, -1, 0);
  lodWith(o, -1, 0);
  ASSERT_EQ(check(1), 0);
  EXPECT_EQ(stats_.emptyLODs, 1);
  ASSERT_EQ(countLODs(o), 1);
  EXPECT_EQ(qpfGetFrstLOD(o), second);
  EXPECT_EQ(countPatches(second), 2);
  EXPECT_EQ(second->inDistance, 0);
}

TEST_F(CheckLODs, DistanceCountsAndSwaps) {
  file_ = newFile();
  qpfObject* o = addObject(file_.get());
  lodWith(o, 0, 10);
  lodWith(o, 5, 5);     // same distance; 5 below previous out 10: overlap
  qpfLOD* s = lodWith(o, 30, 20);  // swapped
  ASSERT_EQ(check(0), 0);
  EXPECT_EQ(stats_.lodSameDistance, 1);
  EXPECT_EQ(stats_.possibleOverlaps, 1);
  EXPECT_EQ(stats_.distanceSwaps, 1);
  EXPECT_EQ(stats_.lodBadOrder, 0);
  EXPECT_EQ(s->inDistance, 30);
  ASSERT_EQ(check(1), 0);
  EXPECT_EQ(s->inDistance, 20);
  EXPECT_EQ(s->outDistance, 30);
}

TEST_F(CheckLODs, NonFiniteReferenceIsCleared) {
  file_ = newFile();
  qpfObject* o = addObject(file_.get());
  qpfLOD* l = lodWith(o, 2, 9);
  const float ref[3] = {kInf, 0, 0};
  qpfSetLODReference(l, 1, ref);
  ASSERT_EQ(check(0), 0);
  EXPECT_EQ(stats_.badPoints, 1);
  EXPECT_NE(l->referenceFlag, 0);
  ASSERT_EQ(check(1), 0);
  EXPECT_EQ(l->referenceFlag, 0);
}

// --- Bounds -----------------------------------------------------------------

TEST_F(Check, InvalidBoundSphereRemovesItsBoundAndLiftsChildren) {
  addVertices(patch(0), kqpfPolygon, triangle());
  ASSERT_EQ(qpfCheckFile(file_.get()), 0);  // gives the file its automatic root
  qpfBound* root = qpfGetFileBound(file_.get());
  ASSERT_NE(root, nullptr);
  qpfBound* bad = qpfCreateBound();
  const float centre[3] = {0, 0, 0};
  qpfSetBoundSphere(bad, 1, 0.0f, centre);
  qpfAddBoundChild(root, bad);
  qpfBound* child = qpfCreateBound();
  qpfSetBoundSphere(child, 1, 1.0f, centre);
  qpfAddBoundChild(bad, child);
  ASSERT_EQ(check(0), 0);
  EXPECT_EQ(stats_.boundSphereErrors, 1);
  EXPECT_EQ(qpfGetFrstBound(root), bad);
  ASSERT_EQ(check(1), 0);
  EXPECT_EQ(stats_.droppedBounds, 1);
  EXPECT_EQ(qpfGetFrstBound(root), child);
  EXPECT_EQ(qpfGetBoundParent(child), root);
}

TEST_F(Check, BoundBoxesAndPmeshes) {
  addVertices(patch(0), kqpfPolygon, triangle());
  ASSERT_EQ(qpfCheckFile(file_.get()), 0);
  qpfBound* root = qpfGetFileBound(file_.get());
  const float lo[3] = {1, 0, 0}, hi[3] = {0, 1, 1}, zero[3] = {0, 0, 0};
  const float nan[3] = {kNaN, 0, 0};
  qpfBound* inverted = qpfCreateBound();
  qpfSetBoundBox(inverted, 1, lo, hi, zero);
  qpfAddBoundChild(root, inverted);
  qpfBound* nonFinite = qpfCreateBound();
  qpfSetBoundBox(nonFinite, 1, zero, hi, nan);
  qpfAddBoundChild(root, nonFinite);
  qpfBound* outline = qpfCreateBound();
  qpfGeometry* pm = qpfCreatePmesh();  // no vertices: empty
  qpfSetBoundPmesh(outline, pm);
  qpfAddBoundChild(root, outline);
  ASSERT_EQ(check(0), 0);
  EXPECT_EQ(stats_.boundBoxErrors, 2);
  EXPECT_EQ(stats_.boundPmeshErrors, 1);
  EXPECT_EQ(stats_.badPoints, 1);
  ASSERT_EQ(check(1), 0);
  EXPECT_EQ(stats_.droppedBounds, 3);
  EXPECT_EQ(qpfGetFrstBound(root), nullptr);
}

TEST_F(Check, WithoutRepairNothingChanges) {
  qpfPatch* p = patch(kqpfVertexNormal | kqpfVertexColour);
  V v{{kNaN, 0, 0}};
  v.n[2] = 3;
  v.c[0] = 4;
  addVertices(p, kqpfPolygon, {v, V{{1, 0, 0}}, V{{0, 1, 0}}});
  addVertices(patch(0), kqpfLine, {V{{0, 0, 0}}});
  ASSERT_EQ(check(0), 0);
  EXPECT_EQ(stats_.badPoints, 1);
  EXPECT_EQ(stats_.badNormals, 1);
  EXPECT_EQ(stats_.badColours, 1);
  qpfVertex* first = qpfGetFrstVERTEX(qpfGetFrstGeometry(p));
  EXPECT_TRUE(std::isnan(first->point[0]));
  EXPECT_EQ(qpfGetGeometryType(qpfGetFrstGeometry(p)), kqpfPolygon);
  EXPECT_EQ(normalLength(first), 3.0f);
  EXPECT_EQ(countPatches(lod_), 2);
}

}  // namespace

namespace {

TEST_F(CheckLODs, KwlLineNeitherOrdersNorOverlapsAndPrintsItsTexts) {
  kqt::qSetEdition(kqt::kEditionKwl);
  file_ = newFile();
  qpfObject* o = addObject(file_.get());
  lodWith(o, 10, 15);
  lodWith(o, 5, 12);
  ASSERT_EQ(qptNormalCheck(file_.get(), &stats_, 4, 1, 1, 0, 1), 0);
  kqt::qSetEdition(kqt::kEditionHqm);
  EXPECT_EQ(stats_.lodBadOrder, 0);
  EXPECT_EQ(stats_.possibleOverlaps, 0);
  EXPECT_EQ(ins(o), (std::vector<float>{10, 5}));
  EXPECT_EQ(log(),
            "Decimal place accuracy 4, Texture wraps 1\n"
            "Checking - geometry- levels of detail- Check complete.\n");
}

}  // namespace

namespace {

// The window rule written out directly: each of the next w entries equal to
// entry j is a finding (w = min(p - 1, r - 1), 2 when that is 3 and r odd).
int64_t directFindings(const std::vector<int32_t>& s, int32_t p, int32_t n) {
  int64_t findings = 0;
  const int32_t c = static_cast<int32_t>(s.size());
  for (int32_t j = 0; j < c; ++j) {
    if (s[static_cast<size_t>(j)] < 0 || s[static_cast<size_t>(j)] >= n) ++findings;
    int32_t r = c - j;
    if (r < 2) continue;
    int32_t w = std::min(p - 1, r - 1);
    if (w == 3 && r % 2 == 1) w = 2;
    for (int32_t k = 1; k <= w; ++k) findings += s[static_cast<size_t>(j + k)] == s[static_cast<size_t>(j)];
  }
  return findings;
}

TEST_F(Check, StripWindowsOfAnyPcountCountAsWrittenOut) {
  unsigned state = 7;
  auto pick = [&state](int n) {
    state = state * 1103515245u + 12345u;
    return static_cast<int32_t>((state >> 16) % static_cast<unsigned>(n));
  };
  for (int32_t p : {3, 4, 5, 17, 18, 40, 200}) {
    for (int round = 0; round < 20; ++round) {
      SCOPED_TRACE(::testing::Message() << "pcount " << p << " round " << round);
      file_.reset();
      lod_ = nullptr;
      std::vector<V> vs(6, V{{0, 0, 0}});
      qpfGeometry* g = addPmesh(patch(0), vs, 3, {});
      std::vector<int32_t> s(static_cast<size_t>(3 + pick(60)));
      for (int32_t& i : s) i = pick(8) - 1;  // -1 .. 6: some outside the pool of 6
      addStripList(g, p, s);
      ASSERT_EQ(check(0), 0);
      const int64_t perFinding = p > 3 ? p - 2 : 1;
      EXPECT_EQ(stats_.badPmeshTriangles, directFindings(s, p, 6) * perFinding);
    }
  }
}

TEST_F(Check, LongFacesWithARepeatAreBad) {
  std::vector<V> vs(40, V{{0, 0, 0}});
  std::vector<int32_t> face(30);
  for (int32_t i = 0; i < 30; ++i) face[static_cast<size_t>(i)] = i;
  std::vector<int32_t> faces = face;
  face[29] = 3;
  faces.insert(faces.end(), face.begin(), face.end());
  qpfGeometry* g = addPmesh(patch(0), vs, 30, faces);
  ASSERT_EQ(check(1), 0);
  EXPECT_EQ(stats_.badPmeshTriangles, 1);
  EXPECT_EQ(qpfGetCListFCount(qpfGetFrstCList(g)), 1);
}

}  // namespace
