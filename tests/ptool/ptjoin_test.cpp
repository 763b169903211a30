// Coalescing of patches with equal surfaces and of mergeable levels of
// detail, in the order the pairwise walk gives.
#include "ptool/ptjoin.h"

#include "ptool/ptcheck.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pfile/pfmodel.h"
#include "ptool/support/checkmodel.h"
#include "util/edition.h"
#include "util/pgeneral.h"

using namespace checkmodel;

namespace {

class Coalesce : public ModelTest {
 protected:
  // A patch of one marked polygon; `decal` tells surfaces apart.
  qpfPatch* patchWith(qpfLOD* l, int32_t decal, float marker) {
    qpfPatch* p = addPatch(l);
    qpfSetSurfaceDecal(p, decal);
    addVertices(p, kqpfPolygon, triangle(marker));
    return p;
  }
  static std::vector<float> markers(const qpfPatch* p) {
    std::vector<float> m;
    for (qpfGeometry* g = qpfGetFrstGeometry(p); g != nullptr; g = qpfGetNextGeometry(g)) {
      m.push_back(qpfGetFrstVERTEX(g)->point[2]);
    }
    return m;
  }
};

TEST_F(Coalesce, EqualPatchesJoinTheFirstInOrder) {
  qpfLOD* l = addLOD(addObject(file_.get()));
  qpfPatch* a = patchWith(l, 0, 1);
  qpfPatch* b = patchWith(l, 7, 2);
  patchWith(l, 0, 3);
  qpfPatch* d = patchWith(l, 7, 4);
  patchWith(l, 0, 5);
  qpfSetSurfaceName(d, qpfDupName("other name"));  // names are not compared
  ASSERT_EQ(qptCoalesceLOD(l), 0);
  ASSERT_EQ(countPatches(l), 2);
  EXPECT_EQ(qpfGetFrstPatch(l), a);
  EXPECT_EQ(qpfGetNextPatch(a), b);
  EXPECT_EQ(markers(a), (std::vector<float>{1, 3, 5}));
  EXPECT_EQ(markers(b), (std::vector<float>{2, 4}));
}

TEST_F(Coalesce, EmptyEqualPatchDisappearsAndDifferentOnesStay) {
  qpfLOD* l = addLOD(addObject(file_.get()));
  qpfPatch* a = patchWith(l, 0, 1);
  addPatch(l);  // equal surface, no geometry
  qpfPatch* wire = patchWith(l, 0, 2);
  qpfSetSurfaceDrawMode(wire, 1, 3);
  qpfPatch* filledWide = patchWith(l, 0, 3);
  qpfSetSurfaceDrawMode(filledWide, 0, 5);  // width not compared when filled
  ASSERT_EQ(qptCoalesceLOD(l), 0);
  ASSERT_EQ(countPatches(l), 2);
  EXPECT_EQ(markers(a), (std::vector<float>{1, 3}));
  EXPECT_EQ(qpfGetNextPatch(a), wire);
}

TEST_F(Coalesce, SpecialDataAndMaterialsTellSurfacesApart) {
  qpfLOD* l = addLOD(addObject(file_.get()));
  patchWith(l, 0, 1);
  qpfPatch* named = patchWith(l, 0, 2);
  qpfSetSurfaceF_Material(named, 1, qpfDupName("steel"));
  qpfPatch* named2 = patchWith(l, 0, 3);
  qpfSetSurfaceF_Material(named2, 1, qpfDupName("steel"));
  qpfPatch* special = patchWith(l, 0, 4);
  qpfSetSurfaceSpecial(special, qpfCreateString());  // an empty block differs from none
  ASSERT_EQ(qptCoalesceLOD(l), 0);
  EXPECT_EQ(countPatches(l), 3);
  EXPECT_EQ(markers(named), (std::vector<float>{2, 3}));
}

TEST_F(Coalesce, MergeableLODsJoinAndTheRestStay) {
  qpfObject* o = addObject(file_.get());
  qpfLOD* near = addLOD(o, 0, 100);
  patchWith(near, 0, 1);
  qpfLOD* far = addLOD(o, 100, 200);
  patchWith(far, 0, 2);
  qpfLOD* sameOut = addLOD(o, 50, 100);  // in-distances of explicit LODs are not compared
  patchWith(sameOut, 0, 3);
  ASSERT_EQ(qptCoalesceFile(file_.get(), 1, 0), 0);
  ASSERT_EQ(countLODs(o), 2);
  EXPECT_EQ(qpfGetFrstLOD(o), near);
  EXPECT_EQ(countPatches(near), 2);  // patches are not merged without the patch flag
  EXPECT_EQ(qpfGetNextLOD(near), far);
}

TEST_F(Coalesce, BothFlagsMergeLODsThenPatches) {
  qpfObject* o = addObject(file_.get());
  qpfLOD* a = addLOD(o, 0, 100);
  patchWith(a, 0, 1);
  qpfLOD* b = addLOD(o, 10, 100);
  patchWith(b, 0, 2);
  ASSERT_EQ(qptCoalesceFile(file_.get(), 1, 1), 0);
  ASSERT_EQ(countLODs(o), 1);
  ASSERT_EQ(countPatches(a), 1);
  EXPECT_EQ(markers(qpfGetFrstPatch(a)), (std::vector<float>{1, 2}));
}

TEST_F(Coalesce, PatchFlagAloneLeavesBadLODsAlone) {
  qpfObject* o = addObject(file_.get());
  qpfLOD* l1 = addLOD(o, 10, 20);
  patchWith(l1, 0, 1);
  qpfLOD* l2 = addLOD(o, 5, 8);  // bad order: sorted only by the LOD repair
  patchWith(l2, 0, 2);
  patchWith(l2, 0, 3);
  ASSERT_EQ(qptCoalesceFile(file_.get(), 0, 1), 0);
  EXPECT_EQ(qpfGetFrstLOD(o), l1);
  EXPECT_EQ(countPatches(l2), 1);
  ASSERT_EQ(qptCoalesceFile(file_.get(), 1, 0), 0);
  EXPECT_EQ(qpfGetFrstLOD(o), l2);  // now repaired
}

TEST_F(Coalesce, LODRepairRunsOverTheWholeFile) {
  // The first object's joins leave a second object with implicit LODs in a
  // bad form: the repair after them fixes both objects.
  qpfObject* o1 = addObject(file_.get());
  patchWith(addLOD(o1, 0, 50), 0, 1);
  qpfObject* o2 = addObject(file_.get());
  qpfLOD* e = addLOD(o2, 10, 40);
  patchWith(e, 0, 2);
  qpfLOD* i = addLOD(o2, -1, 0);
  patchWith(i, 0, 3);
  ASSERT_EQ(qptCoalesceFile(file_.get(), 1, 0), 0);
  // Bad format: the implicit LOD became (0, -1); on the second object's pass
  // its in-distance 0 below 10 set the bad order, so it now comes first.
  ASSERT_EQ(countLODs(o2), 2);
  EXPECT_EQ(qpfGetFrstLOD(o2), i);
  EXPECT_EQ(i->inDistance, 0);
  EXPECT_EQ(i->outDistance, -1);
}

TEST_F(Coalesce, KwlLineSkipsTheLODRepair) {
  kqt::qSetEdition(kqt::kEditionKwl);
  qpfObject* o = addObject(file_.get());
  qpfLOD* l1 = addLOD(o, 10, 20);
  patchWith(l1, 0, 1);
  patchWith(addLOD(o, 5, 8), 0, 2);
  ASSERT_EQ(qptCoalesceObject(nullptr, o, 1, 1), 0);
  EXPECT_EQ(qpfGetFrstLOD(o), l1);
}

TEST_F(Coalesce, NullRecordsAreReported) {
  EXPECT_EQ(qptCoalesceFile(nullptr, 1, 1), -1);
  EXPECT_EQ(qptCoalesceObject(file_.get(), nullptr, 1, 1), -1);
  EXPECT_EQ(qptCoalesceLOD(nullptr), -1);
  EXPECT_EQ(qpgLogState.lastError, 0x1001);
}

}  // namespace

namespace {

// The pairwise walk of coalescing as written out record by record, with the
// whole-file level-of-detail repair after every object: the reference the
// hashed walk and the skipped repairs must match.
void referenceCoalesce(qpfFile* file) {
  for (qpfObject* o = qpfGetFrstObject(file); o != nullptr; o = qpfGetNextObject(o)) {
    for (qpfLOD* l = qpfGetFrstLOD(o); l != nullptr; l = qpfGetNextLOD(l)) {
      qpfLOD* next = nullptr;
      for (qpfLOD* m = qpfGetNextLOD(l); m != nullptr; m = next) {
        next = qpfGetNextLOD(m);
        if (qpfCmpLOD(l, m) == 0) (void)qpfJoinLOD(l, m);
      }
    }
    qptCheckStats discarded{};
    discarded.repair = 1;
    (void)qptCheckLODs(file, &discarded);
    for (qpfLOD* l = qpfGetFrstLOD(o); l != nullptr; l = qpfGetNextLOD(l)) {
      for (qpfPatch* p = qpfGetFrstPatch(l); p != nullptr; p = qpfGetNextPatch(p)) {
        qpfPatch* next = nullptr;
        for (qpfPatch* q = qpfGetNextPatch(p); q != nullptr; q = next) {
          next = qpfGetNextPatch(q);
          if (qpfCmpSurface(p, q) == 0) (void)qpfJoinPatch(p, q);
        }
      }
    }
  }
}

// A random file of a few objects, levels of detail (implicit, explicit,
// swapped, empty, with a reference point) and patches of two surfaces.
FilePtr randomFile(unsigned seed) {
  unsigned state = seed * 2654435761u + 1;
  auto pick = [&state](int n) {
    state = state * 1103515245u + 12345u;
    return static_cast<int>((state >> 16) % static_cast<unsigned>(n));
  };
  const float ins[] = {-1, 0, 5, 10, 20};
  const float outs[] = {-1, 0, 10, 20, 30};
  FilePtr f = newFile();
  int marker = 0;
  for (int o = 1 + pick(3); o > 0; --o) {
    qpfObject* object = addObject(f.get());
    for (int l = pick(5); l > 0; --l) {
      qpfLOD* lod = addLOD(object, ins[pick(5)], outs[pick(5)]);
      if (pick(6) == 0) {
        const float ref[3] = {static_cast<float>(pick(2)), 0, 0};
        qpfSetLODReference(lod, 1, ref);
      }
      for (int p = pick(3); p > 0; --p) {
        qpfPatch* patch = addPatch(lod);
        qpfSetSurfaceDecal(patch, pick(2));
        addVertices(patch, kqpfPolygon, triangle(static_cast<float>(++marker)));
      }
    }
  }
  return f;
}

// The structure as text: per object its levels (distances) and patches
// (decal and geometry markers).
std::string describe(qpfFile* f) {
  std::string s;
  for (qpfObject* o = qpfGetFrstObject(f); o != nullptr; o = qpfGetNextObject(o)) {
    s += "O";
    for (qpfLOD* l = qpfGetFrstLOD(o); l != nullptr; l = qpfGetNextLOD(l)) {
      s += " L(" + std::to_string(l->inDistance) + "," + std::to_string(l->outDistance) + ")";
      for (qpfPatch* p = qpfGetFrstPatch(l); p != nullptr; p = qpfGetNextPatch(p)) {
        s += " P" + std::to_string(qpfGetSurfaceDecal(p)) + ":";
        for (qpfGeometry* g = qpfGetFrstGeometry(p); g != nullptr; g = qpfGetNextGeometry(g)) {
          s += std::to_string(static_cast<int>(qpfGetFrstVERTEX(g)->point[2])) + ",";
        }
      }
    }
    s += "\n";
  }
  return s;
}

class CoalesceReference : public ModelTest {};

TEST_F(CoalesceReference, HashedWalkAndSkippedRepairsMatchThePairwiseWalk) {
  for (unsigned seed = 0; seed < 400; ++seed) {
    FilePtr a = randomFile(seed);
    FilePtr b = randomFile(seed);
    ASSERT_EQ(describe(a.get()), describe(b.get()));
    ASSERT_EQ(qptCoalesceFile(a.get(), 1, 1), 0);
    referenceCoalesce(b.get());
    ASSERT_EQ(describe(a.get()), describe(b.get())) << "seed " << seed;
  }
}


// Past the window of members read ahead and past the survivor table's first
// size: one level of many patches of a few hundred surfaces, and an object of
// many levels, some of which (an undefined out-distance) equal nothing.
TEST_F(CoalesceReference, LongChainsMatchThePairwiseWalk) {
  const float nan = __builtin_nanf("");
  for (unsigned seed = 0; seed < 4; ++seed) {
    auto build = [seed, nan] {
      unsigned state = seed * 40503u + 7;
      auto pick = [&state](int n) {
        state = state * 1103515245u + 12345u;
        return static_cast<int>((state >> 16) % static_cast<unsigned>(n));
      };
      FilePtr f = newFile();
      int marker = 0;
      qpfLOD* wide = addLOD(addObject(f.get()));
      for (int p = 0; p < 3000; ++p) {
        qpfPatch* patch = addPatch(wide);
        qpfSetSurfaceDecal(patch, pick(seed % 2 == 0 ? 300 : 3000));
        addVertices(patch, kqpfPolygon, triangle(static_cast<float>(++marker)));
      }
      const float outs[] = {10, 20, nan, 30};
      qpfObject* deep = addObject(f.get());
      for (int l = 0; l < 200; ++l) {
        qpfLOD* lod = addLOD(deep, 0, outs[pick(4)]);
        qpfPatch* patch = addPatch(lod);
        qpfSetSurfaceDecal(patch, pick(3));
        addVertices(patch, kqpfPolygon, triangle(static_cast<float>(++marker)));
      }
      return f;
    };
    FilePtr a = build();
    FilePtr b = build();
    ASSERT_EQ(qptCoalesceFile(a.get(), 1, 1), 0);
    referenceCoalesce(b.get());
    ASSERT_EQ(describe(a.get()), describe(b.get())) << "seed " << seed;
  }
}

// Two surfaces whose keys agree in the 32 bits the survivor table keeps
// (decals 66514 and 69543, found by a search over the decals) share one
// chain of survivors: each later copy must still join the first of its own
// surface, before and after the table has doubled many times over.
TEST_F(CoalesceReference, SurfacesSharingAChainJoinTheirOwnThroughDoublings) {
  auto build = [] {
    FilePtr f = newFile();
    qpfLOD* lod = addLOD(addObject(f.get()));
    int marker = 0;
    auto add = [&](int decal) {
      qpfPatch* patch = addPatch(lod);
      qpfSetSurfaceDecal(patch, decal);
      addVertices(patch, kqpfPolygon, triangle(static_cast<float>(++marker)));
    };
    add(66514);
    add(69543);
    add(69543);
    for (int d = 0; d < 3000; ++d) add(d);
    add(69543);
    add(66514);
    for (int d = 0; d < 3000; d += 7) add(d);
    add(66514);
    return f;
  };
  FilePtr a = build();
  FilePtr b = build();
  ASSERT_EQ(qptCoalesceFile(a.get(), 1, 1), 0);
  referenceCoalesce(b.get());
  EXPECT_EQ(describe(a.get()), describe(b.get()));
  qpfPatch* first = qpfGetFrstPatch(qpfGetFrstLOD(qpfGetFrstObject(a.get())));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(qpfGetSurfaceDecal(first), 66514);
  int held = 0;
  for (qpfGeometry* g = qpfGetFrstGeometry(first); g != nullptr; g = qpfGetNextGeometry(g)) ++held;
  EXPECT_EQ(held, 3);
}

}  // namespace

namespace {

// A level of more than 65,536 surfaces (a survivor table of 2 MiB, past
// many doublings): every later patch joins the first of its surface, in
// list order, and the survivors keep their order. Built with the model
// calls directly (no vertices), so it stays quick.
TEST(CoalesceLarge, LevelPastTheLargeTableJoinsInListOrder) {
  constexpr int kSurfaces = 70000;
  qpfFile* file = qpfNewFile("large");
  qpfObject* object = qpfCreateObject();
  qpfAddObject(file, object);
  qpfLOD* lod = qpfCreateLOD();
  qpfAddLOD(object, lod);
  // Copy 0 of every surface, copy 1 of every surface in reverse, then copy
  // 2 of every fifth surface.
  std::vector<std::vector<qpfGeometry*>> expected(kSurfaces);
  auto add = [&](int decal) {
    qpfPatch* p = qpfCreatePatch();
    qpfSetSurfaceDecal(p, decal);
    qpfAddPatch(lod, p);
    qpfGeometry* g = qpfCreatePolygon();
    qpfAddGeometry(p, g);
    expected[static_cast<size_t>(decal)].push_back(g);
  };
  for (int d = 0; d < kSurfaces; ++d) add(d);
  for (int d = kSurfaces - 1; d >= 0; --d) add(d);
  for (int d = 0; d < kSurfaces; d += 5) add(d);
  ASSERT_EQ(qptCoalesceLOD(lod), 0);
  int d = 0;
  for (qpfPatch* p = qpfGetFrstPatch(lod); p != nullptr; p = qpfGetNextPatch(p), ++d) {
    ASSERT_LT(d, kSurfaces);
    ASSERT_EQ(qpfGetSurfaceDecal(p), d);
    std::vector<qpfGeometry*> held;
    for (qpfGeometry* g = qpfGetFrstGeometry(p); g != nullptr; g = qpfGetNextGeometry(g)) held.push_back(g);
    ASSERT_EQ(held, expected[static_cast<size_t>(d)]) << d;
  }
  EXPECT_EQ(d, kSurfaces);
  qpfFreeFile(file);
}

}  // namespace
