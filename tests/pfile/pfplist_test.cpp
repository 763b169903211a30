// Connection lists and strip lists: face deletion and growth, face-number
// checks, the list family of a pmesh, and the gap storage giving the same
// faces as a plain array under any sequence of edits.
#include "pfile/pfplist.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "pfile/pfgeom.h"
#include "pfile/support/modelfixture.h"
#include "util/pgeneral.h"

namespace {

using kqtmodel::clistOf;
using kqtmodel::facesOf;
using kqtmodel::Log;
using kqtmodel::ModelTest;

// Builds small lists, edits them through the C-style calls, and compares what comes back with
// literal vectors, counts and logged text. Tests of a single list run as plain tests, while those
// that create geometries run on this fixture. Where errors are expected, a Log is made before the
// failing calls and its text is compared afterwards, so the order of those calls is part of the
// expectation. Each list not left in a geometry is freed by its test.
class PmeshLists : public ModelTest {};

TEST(ConnectionList, DeletingFacesKeepsTheRestInOrder) {
  // Nine indices at three per face make faces 0 to 2. Deleting face 0 renumbers the others, so the
  // old face 2 is face 1 at the next delete.
  qpfCList* cl = clistOf(3, {0, 1, 2, 3, 4, 5, 6, 7, 8});
  ASSERT_EQ(qpfDeleteCListFace(cl, 0), 0);
  EXPECT_EQ(facesOf(cl), (std::vector<int32_t>{3, 4, 5, 6, 7, 8}));
  ASSERT_EQ(qpfDeleteCListFace(cl, 1), 0);  // the last face: only the count drops
  EXPECT_EQ(qpfGetCListFCount(cl), 1);
  EXPECT_EQ(facesOf(cl), (std::vector<int32_t>{3, 4, 5}));
  qpfFreeCList(cl);
}

TEST(ConnectionList, BadFaceNumbersChangeNothing) {
  Log log;
  qpfCList* cl = clistOf(3, {0, 1, 2, 3, 4, 5});
  // With two faces, 2 is the first number past the end; the calls below add a negative number and
  // one far out.
  EXPECT_EQ(qpfDeleteCListFace(cl, 2), -1);
  EXPECT_EQ(qpgLogState.lastError, kErrWrongState);
  EXPECT_EQ(qpfDeleteCListFace(cl, -1), -1);
  EXPECT_EQ(qpfGetCListFace(cl, 2), nullptr);
  const int32_t face[3] = {9, 9, 9};
  EXPECT_EQ(qpfSetCListFace(cl, 7, face), -1);
  EXPECT_EQ(facesOf(cl), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
  // The first two messages come from the two qpfDeleteCListFace calls, which report under the name
  // qpfSetCListFace.
  EXPECT_EQ(log.text(),
            "prog Error: Bad face number given to qpfSetCListFace\n"
            "prog Error: Bad face number given to qpfSetCListFace\n"
            "prog Error: Bad face number given to qpfGetCListFace\n"
            "prog Error: Bad face number given to qpfSetCListFace\n");
  qpfFreeCList(cl);
}

TEST(ConnectionList, EmptyListStillHasStorage) {
  qpfCList* cl = qpfCreateCList(3, 0);
  ASSERT_NE(qpfGetCListIndices(cl), nullptr);
  EXPECT_EQ(qpfGetCListFCount(cl), 0);
  int32_t* face = qpfCreateCListFace(cl);
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face[0], 0);  // new faces are zeroed
  face[0] = 4;
  face[1] = 5;
  face[2] = 6;
  EXPECT_EQ(qpfGetCListFCount(cl), 1);
  EXPECT_EQ(facesOf(cl), (std::vector<int32_t>{4, 5, 6}));
  qpfFreeCList(cl);
}

TEST(ConnectionList, GapStorageMatchesAPlainArray) {
  // The same random edits on the list and on a plain vector give the same
  // faces at every step.
  std::mt19937 random(7);
  for (int pcount : {1, 3, 4}) {
    qpfCList* cl = qpfCreateCList(pcount, 0);
    std::vector<int32_t> plain;
    int32_t next = 0;
    for (int step = 0; step < 2000; ++step) {
      int32_t faces = qpfGetCListFCount(cl);
      int action = static_cast<int>(random() % 4);
      // An empty list must grow whatever the draw, since the other branches take a remainder by
      // the face count, which would then be zero.
      if (action == 0 || faces == 0) {
        int32_t* face = qpfCreateCListFace(cl);
        for (int i = 0; i < pcount; ++i) {
          face[i] = next;
          // Values count upwards and are not reused, so a face that is lost, doubled or out of
          // place shows in the comparison.
          plain.push_back(next++);
        }
      } else if (action == 1) {
        auto n = static_cast<int32_t>(random() % static_cast<unsigned>(faces));
        ASSERT_EQ(qpfDeleteCListFace(cl, n), 0);
        // Face n covers pcount entries from n * pcount: with three per face, n = 2 erases entries
        // 6 to 8.
        plain.erase(plain.begin() + n * pcount, plain.begin() + (n + 1) * pcount);
      } else if (action == 2) {
        auto n = static_cast<int32_t>(random() % static_cast<unsigned>(faces));
        const int32_t* face = qpfGetCListFace(cl, n);
        for (int i = 0; i < pcount; ++i) ASSERT_EQ(face[i], plain[static_cast<size_t>(n * pcount + i)]);
      } else {
        auto n = static_cast<int32_t>(random() % static_cast<unsigned>(faces));
        // Step 0 finds the list empty and creates a face, so -step is below zero here and cannot
        // match a created value.
        std::vector<int32_t> face(static_cast<size_t>(pcount), -step);
        ASSERT_EQ(qpfSetCListFace(cl, n, face.data()), 0);
        for (int i = 0; i < pcount; ++i) plain[static_cast<size_t>(n * pcount + i)] = -step;
      }
      // Whole lists are compared at steps 0, 97, 194 and so on; the single-face reads above check
      // in between.
      if (step % 97 == 0) {
        ASSERT_EQ(facesOf(cl), plain) << "step " << step;
      }
    }
    // Step 1940 is the last one compared in the loop, so this covers the edits after it.
    EXPECT_EQ(facesOf(cl), plain);
    qpfFreeCList(cl);
  }
}

TEST(StripList, IndexAccessIsChecked) {
  Log log;
  qpfSList* sl = qpfCreateSList(3, 2);
  EXPECT_EQ(qpfSetSListVertex(sl, 1, 7), 0);
  EXPECT_EQ(*qpfGetSListVertex(sl, 1), 7);
  // Two vertices make 0 and 1 valid, so 2 is refused here but readable once a vertex has been
  // appended.
  EXPECT_EQ(qpfSetSListVertex(sl, 2, 7), -1);
  EXPECT_EQ(qpfGetSListVertex(sl, 5), nullptr);
  // The result is the new vertex count, not the index: the value 9 lands at index 2.
  EXPECT_EQ(qpfCreateSListVertex(sl, 9), 3);
  EXPECT_EQ(*qpfGetSListVertex(sl, 2), 9);
  EXPECT_EQ(qpfGetSListVCount(sl), 3);
  EXPECT_EQ(qpfGetSListPCount(sl), 3);
  EXPECT_EQ(log.text(),
            "prog Error: Bad vertex number given to qpfSetSListVertex\n"
            "prog Error: Bad vertex number given to qpfGetSListVertex\n");
  qpfFreeSList(sl);
}

TEST_F(PmeshLists, FamilyOperations) {
  qpfGeometry* a = qpfCreatePmesh();
  qpfGeometry* b = qpfCreatePmesh();
  qpfCList* c[3];
  for (auto*& x : c) {
    x = qpfCreateCList(3, 1);
    ASSERT_EQ(qpfAddCList(a, x), 0);
  }
  EXPECT_EQ(qpfGetCListCount(a), 3);
  EXPECT_EQ(qpfGetPrevCList(c[2]), c[1]);
  EXPECT_EQ(qpfGetPrevCList(c[0]), nullptr);
  // No unlink is needed first: c[1] leaves a, whose c[0] and c[2] become neighbours.
  qpfAddCList(b, c[1]);  // moves it
  EXPECT_EQ(qpfGetCListCount(a), 2);
  EXPECT_EQ(qpfGetCListCount(b), 1);
  EXPECT_EQ(qpfGetCListParent(c[1]), b);
  EXPECT_EQ(qpfGetNextCList(c[0]), c[2]);
  // tail points at the list's own tail pointer, so reading it again after c[2] is freed gives c[0]
  // without another call.
  qpfCList** tail = nullptr;
  EXPECT_EQ(*qpfGetCListHead(a, &tail), c[0]);
  EXPECT_EQ(*tail, c[2]);
  qpfFreeCList(c[2]);
  EXPECT_EQ(*tail, c[0]);
  EXPECT_EQ(qpfGetCListCount(a), 1);

  qpfSList* s = qpfCreateSList(3, 3);
  qpfAddSList(a, s);
  EXPECT_EQ(qpfGetFrstSList(a), s);
  EXPECT_EQ(qpfGetSListCount(a), 1);
  // Unlinking clears the parent but keeps the strip list alive, so it still has to be freed here.
  qpfUnlinkSList(s);
  EXPECT_EQ(qpfGetSListCount(a), 0);
  EXPECT_EQ(qpfGetSListParent(s), nullptr);
  qpfFreeSList(s);
  qpfFreeGeometry(a);
  qpfFreeGeometry(b);
}

TEST_F(PmeshLists, OtherKindsAreReported) {
  Log log;
  qpfGeometry* line = qpfCreateLine();
  EXPECT_EQ(qpfGetCListHead(line, nullptr), nullptr);
  EXPECT_EQ(qpfGetSListHead(line, nullptr), nullptr);
  // The count is -1 for a wrong kind, which tells it apart from the 0 of a pmesh without lists.
  EXPECT_EQ(qpfGetCListCount(line), -1);
  EXPECT_EQ(qpfGetSListCount(line), -1);
  EXPECT_EQ(log.text(),
            "prog Error: Wrong geometry type [74] given to qpfGetCListHead\n"
            "prog Error: Wrong geometry type [74] given to qpfGetSListHead\n"
            "prog Error: Invalid Geometry type (74) given to qpfGetCListCount\n"
            "prog Error: Invalid Geometry type (74) given to qpfGetSListCount\n");
  qpfFreeGeometry(line);
}

}  // namespace
