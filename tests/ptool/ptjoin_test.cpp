// Coalescing of patches with equal surfaces and of mergeable levels of
// detail, in the order the pairwise walk gives.
#include "ptool/ptjoin.h"

#include <gtest/gtest.h>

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
