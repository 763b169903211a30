// Objects, levels of detail and patches: list order, moves between parents,
// joins (order, parents, what is freed), the LOD comparison and the
// reference-point rules.
#include "pfile/pfobject.h"

#include <gtest/gtest.h>

#include <vector>

#include "pfile/support/modelfixture.h"
#include "util/pgeneral.h"

namespace {

using kqtmodel::heapText;
using kqtmodel::Log;
using kqtmodel::ModelTest;
using kqtmodel::withVertices;

// The fixture adds nothing of its own. It is there for the base class's TearDown, which checks
// that no vertices are left after each test.
class Hierarchy : public ModelTest {};

// Follows the next links only, so a test that also cares about the prev links or lastObject has to
// check those separately.
std::vector<qpfObject*> objectsOf(const qpfFile* file) {
  std::vector<qpfObject*> out;
  for (qpfObject* o = qpfGetFrstObject(file); o != nullptr; o = qpfGetNextObject(o)) out.push_back(o);
  return out;
}

TEST_F(Hierarchy, UnlinkFixesFirstAndLast) {
  qpfFilePtr file(qpfNewFile("a"));
  qpfObject* only = qpfCreateObject();
  qpfAddObject(file.get(), only);
  EXPECT_EQ(qpfUnlinkObject(only), 0);
  EXPECT_EQ(file->firstObject, nullptr);
  EXPECT_EQ(file->lastObject, nullptr);
  EXPECT_EQ(qpfUnlinkObject(only), 0);  // unlinked already: nothing to do
  // An unlinked object belongs to the caller again, so releasing the file would not free it.
  qpfFreeObject(only);

  qpfObject* o[3];
  for (auto*& x : o) {
    x = qpfCreateObject();
    qpfAddObject(file.get(), x);
  }
  // Removing the tail must move lastObject back to o[1] and clear o[1]'s next link. If either were
  // missed, the add below would append after a record that is no longer in the list.
  qpfUnlinkObject(o[2]);
  EXPECT_EQ(file->lastObject, o[1]);
  EXPECT_EQ(qpfGetNextObject(o[1]), nullptr);
  // Goes back on the end, restoring o[0], o[1], o[2], so that o[1] is a true middle record with
  // neighbours on both sides.
  qpfAddObject(file.get(), o[2]);
  qpfUnlinkObject(o[1]);  // the middle one
  EXPECT_EQ(objectsOf(file.get()), (std::vector<qpfObject*>{o[0], o[2]}));
  EXPECT_EQ(qpfGetPrevObject(o[2]), o[0]);
  EXPECT_EQ(qpfGetPrevObject(o[0]), nullptr);
  qpfFreeObject(o[1]);
}

TEST_F(Hierarchy, AddingMovesBetweenFiles) {
  qpfFilePtr a(qpfNewFile("a"));
  qpfFilePtr b(qpfNewFile("b"));
  qpfObject* o = qpfCreateObject();
  qpfAddObject(a.get(), o);
  qpfAddObject(b.get(), o);
  EXPECT_TRUE(objectsOf(a.get()).empty());
  EXPECT_EQ(objectsOf(b.get()), std::vector<qpfObject*>{o});
  EXPECT_EQ(qpfGetObjectParent(o), b.get());
}

TEST_F(Hierarchy, JoinObjectPutsDestinationLevelsFirst) {
  qpfObject* dst = qpfCreateObject();
  qpfObject* src = qpfCreateObject();
  qpfLOD* d0 = qpfCreateLOD();
  qpfLOD* s0 = qpfCreateLOD();
  qpfLOD* s1 = qpfCreateLOD();
  qpfAddLOD(dst, d0);
  qpfAddLOD(src, s0);
  qpfAddLOD(src, s1);
  qpfSetSurfaceName(src, heapText("dropped"));  // the source's surface goes with it
  // On success src is freed by the join, so it must not be used or freed afterwards. Its levels s0
  // and s1 live on under dst, and their pointers stay valid.
  ASSERT_EQ(qpfJoinObject(dst, src), 0);
  std::vector<qpfLOD*> order;
  for (qpfLOD* l = qpfGetFrstLOD(dst); l != nullptr; l = qpfGetNextLOD(l)) {
    order.push_back(l);
    EXPECT_EQ(qpfGetLODParent(l), dst);
  }
  EXPECT_EQ(order, (std::vector<qpfLOD*>{d0, s0, s1}));
  EXPECT_EQ(dst->lastLOD, s1);
  // The seam between the two lists: the source's first level had no prev link and must now point
  // back to the destination's old last level.
  EXPECT_EQ(qpfGetPrevLOD(s0), d0);
  qpfFreeObject(dst);
}

TEST_F(Hierarchy, JoinLODMovesPatchesAndFreesTheSource) {
  qpfObject* o = qpfCreateObject();
  qpfLOD* dst = qpfCreateLOD();
  qpfLOD* src = qpfCreateLOD();
  qpfAddLOD(o, dst);
  qpfAddLOD(o, src);
  qpfSetLODName(src, heapText("far"));  // freed with the source (leak checker)
  qpfSetLODSpecial(src, qpfCreateString());
  qpfPatch* d = qpfCreatePatch();
  qpfPatch* s0 = qpfCreatePatch();
  qpfPatch* s1 = qpfCreatePatch();
  qpfAddPatch(dst, d);
  qpfAddPatch(src, s0);
  qpfAddPatch(src, s1);
  // Both levels hang on the same object, so the join must also take src out of the object's list
  // before freeing it. Otherwise dst's next link and lastLOD would point to a freed record.
  ASSERT_EQ(qpfJoinLOD(dst, src), 0);
  EXPECT_EQ(qpfGetNextLOD(dst), nullptr);  // the source left the object
  EXPECT_EQ(o->lastLOD, dst);
  std::vector<qpfPatch*> order;
  for (qpfPatch* p = qpfGetFrstPatch(dst); p != nullptr; p = qpfGetNextPatch(p)) {
    order.push_back(p);
    EXPECT_EQ(qpfGetPatchParent(p), dst);
  }
  EXPECT_EQ(order, (std::vector<qpfPatch*>{d, s0, s1}));
  EXPECT_EQ(qpfGetPrevPatch(s0), d);
  qpfFreeObject(o);
}

TEST_F(Hierarchy, JoinPatchMovesGeometryAndFreesTheSource) {
  qpfFilePtr file(qpfNewFile("a"));
  qpfPatch* dst = kqtmodel::onePatchFile(file.get());
  qpfPatch* src = qpfCreatePatch();
  qpfAddPatch(qpfGetPatchParent(dst), src);
  qpfGeometry* g = withVertices(qpfCreatePolygon(), 3);
  qpfAddGeometry(src, g);
  ASSERT_EQ(qpfJoinPatch(dst, src), 0);
  EXPECT_EQ(qpfGetFrstGeometry(dst), g);
  EXPECT_EQ(qpfGetGeometryParent(g), dst);
  EXPECT_EQ(qpfGetNextPatch(dst), nullptr);  // the source left the level

  qpfPatch* empty = qpfCreatePatch();
  ASSERT_EQ(qpfJoinPatch(dst, empty), 0);  // nothing moves; the record is freed
  EXPECT_EQ(qpfGetFrstGeometry(dst), g);
  // The empty source has no last geometry. Copying that null over would lose the tail of dst, so
  // lastGeometry has to stay g.
  EXPECT_EQ(dst->lastGeometry, g);
}

TEST_F(Hierarchy, JoinIntoItselfIsRefused) {
  Log log;
  qpfObject* o = qpfCreateObject();
  qpfLOD* l = qpfCreateLOD();
  qpfPatch* p = qpfCreatePatch();
  qpfAddLOD(o, l);
  qpfAddPatch(l, p);
  EXPECT_EQ(qpfJoinObject(o, o), -1);
  EXPECT_EQ(qpfJoinLOD(l, l), -1);
  EXPECT_EQ(qpfJoinPatch(p, p), -1);
  // Holds the error of the latest refusal only. The checks below matter more: a join that began
  // moving or freeing before it compared the two pointers would destroy the record it was meant to
  // keep.
  EXPECT_EQ(qpgLogState.lastError, kErrWrongState);
  EXPECT_EQ(qpfGetFrstLOD(o), l);  // nothing was freed
  EXPECT_EQ(qpfGetFrstPatch(l), p);
  EXPECT_NE(log.text().find("Record joined into itself in qpfJoinObject\n"), std::string::npos);
  qpfFreeObject(o);
}

TEST_F(Hierarchy, FreeingAnObjectFreesItsWholeTree) {
  // Leak checker and the vertex count in TearDown show the tree went.
  qpfObject* o = qpfCreateObject();
  for (int i = 0; i < 2; ++i) {
    qpfLOD* l = qpfCreateLOD();
    qpfSetLODName(l, heapText("lod"));
    qpfSetLODSpecial(l, qpfCreateString());
    qpfAddLOD(o, l);
    qpfPatch* p = qpfCreatePatch();
    qpfSetSurfaceName(p, heapText("patch"));
    qpfAddPatch(l, p);
    // Two levels with one strip of 4 vertices each make 8 vertices, all of which must be given
    // back when the object is freed.
    qpfAddGeometry(p, withVertices(qpfCreateTristrip(), 4));
  }
  EXPECT_EQ(qpfFreeObject(o), 0);
}

struct LodSpec {
  float in;
  float out;
  int refFlag;
  float ref[3];
};

qpfLOD* lodOf(const LodSpec& s) {
  qpfLOD* l = qpfCreateLOD();
  qpfSetLODDistance(l, s.in, s.out);
  // The fields are written directly because qpfSetLODReference also adjusts the distances: on an
  // implicit level it would turn an in distance of -1 into 0 and change the case being tested.
  l->referenceFlag = s.refFlag;
  for (int i = 0; i < 3; ++i) l->reference[i] = s.ref[i];
  return l;
}

// An in distance of -1 marks a level as implicit. Two implicit levels are equal even when their
// out distances differ, as -1 and 0 do in the first case. Explicit levels need the same out
// distance, the same reference flag and, when the flag is set, the same point.
TEST(LodCompare, DecidesWhatMayBeMerged) {
  struct Case {
    const char* what;
    LodSpec a;
    LodSpec b;
    bool equal;
  } cases[] = {
      {"two implicit", {-1, -1, 0, {}}, {-1, 0, 0, {}}, true},
      {"implicit and explicit", {-1, -1, 0, {}}, {10, 100, 0, {}}, false},
      {"in distances are not compared", {10, 100, 0, {}}, {20, 100, 0, {}}, true},
      {"out distances differ", {10, 100, 0, {}}, {10, 200, 0, {}}, false},
      {"reference on one only", {10, 100, 1, {}}, {20, 100, 0, {}}, false},
      {"same reference", {10, 100, 1, {1, 2, 3}}, {20, 100, 1, {1, 2, 3}}, true},
      {"other reference", {10, 100, 1, {1, 2, 3}}, {20, 100, 1, {1, 2, 4}}, false},
  };
  for (const Case& c : cases) {
    qpfLOD* a = lodOf(c.a);
    qpfLOD* b = lodOf(c.b);
    EXPECT_EQ(qpfCmpLOD(a, b) == 0, c.equal) << c.what;
    // Equality must not depend on the argument order. Only zero or non-zero is tested here; the
    // sign is checked after the loop.
    EXPECT_EQ(qpfCmpLOD(b, a) == 0, c.equal) << c.what << " (reversed)";
    EXPECT_EQ(qpfCmpLOD(a, a), 0);
    qpfFreeLOD(a);
    qpfFreeLOD(b);
  }
  // Reference points compare as bytes: the first differing byte decides,
  // a's minus b's. 3.0f and 4.0f are 00 00 40 40 and 00 00 80 40.
  qpfLOD* a = lodOf({10, 100, 1, {1, 2, 3}});
  qpfLOD* b = lodOf({10, 100, 1, {1, 2, 4}});
  // The bytes of 1.0f and 2.0f match, so the third byte of the last float decides: 64 - 128 = -64,
  // and 64 the other way round. The bytes count as unsigned, and the order shown is that of a
  // little-endian machine.
  EXPECT_EQ(qpfCmpLOD(a, b), 0x40 - 0x80);
  EXPECT_EQ(qpfCmpLOD(b, a), 0x80 - 0x40);
  qpfFreeLOD(a);
  qpfFreeLOD(b);
  Log log;
  // Two null levels are the same pointer but still give -1, so a caller testing for 0 never takes
  // them as equal.
  EXPECT_EQ(qpfCmpLOD(nullptr, nullptr), -1);
}

TEST(LodReference, SettingAndClearingAdjustTheDistances) {
  qpfLOD* l = qpfCreateLOD();
  float in = 0;
  float out = 0;
  qpfGetLODDistance(l, &in, &out);
  EXPECT_EQ(in, -1.0f);
  const float point[3] = {1, 2, 3};
  // A new level is implicit, with in at -1. Setting a reference moves in to 0 and leaves out at
  // -1; clearing the flag below takes in back to -1.
  qpfSetLODReference(l, 1, point);
  qpfGetLODDistance(l, &in, &out);
  EXPECT_EQ(in, 0.0f);
  EXPECT_EQ(out, -1.0f);
  float got[3] = {};
  EXPECT_EQ(qpfGetLODReference(l, got), 1);
  EXPECT_EQ(got[2], 3.0f);
  qpfSetLODReference(l, 0, point);
  qpfGetLODDistance(l, &in, &out);
  EXPECT_EQ(in, -1.0f);
  // An explicit level keeps its distances.
  qpfSetLODDistance(l, 5, 50);
  qpfSetLODReference(l, 1, point);
  qpfSetLODReference(l, 0, point);
  qpfGetLODDistance(l, &in, &out);
  EXPECT_EQ(in, 5.0f);
  EXPECT_EQ(out, 50.0f);
  // A set flag without a point is refused and changes nothing.
  Log log;
  EXPECT_EQ(qpfSetLODReference(l, 1, nullptr), -1);
  // The flag was already 0 from the clear above, so reading 0 shows that the refused call did not
  // set it before looking at the point.
  EXPECT_EQ(qpfGetLODReference(l, got), 0);
  EXPECT_EQ(log.text(), "prog Error: Null pointer given to qpfSetLODReference\n");
  qpfFreeLOD(l);
}

TEST(HierarchyReports, NullRecordsAreReportedByName) {
  Log log;
  // The failure value follows the return type: -1 from functions that return a number, null from
  // those that return a record. Each report names the function that was called.
  EXPECT_EQ(qpfAddObject(nullptr, nullptr), -1);
  EXPECT_EQ(qpfGetFrstPatch(nullptr), nullptr);
  EXPECT_EQ(qpfGetLODTransition(nullptr), -1);
  EXPECT_EQ(log.text(),
            "prog Error: Null pointer given to qpfAddObject\n"
            "prog Error: Null pointer given to qpfGetFrstPatch\n"
            "prog Error: Null pointer given to qpfGetLODTransition\n");
}

}  // namespace
