// The content check (degenerate geometry, empty containers, the automatic
// root bound, the empty-file refusal) and the value clamps.
#include "pfile/pfcheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "pfile/pfclamp.h"
#include "pfile/support/binfixture.h"
#include "pfile/support/modelfixture.h"
#include "util/pgeneral.h"

namespace {

using kqtmodel::withVertices;

class BinCheck : public kqtmodel::ModelTest {};

// A count of 0 gives a sphere list with no nodes, which the check treats as degenerate. The nodes
// keep their default values, since only their number matters here.
qpfGeometry* spheres(int count) {
  qpfGeometry* g = qpfCreateSphere();
  for (int i = 0; i < count; ++i) qpfAddSphere(g, qpfCreateSphereNode());
  return g;
}

// Has the same signature as spheres, so both fit the make pointer of the case table.
qpfGeometry* texts(int count) {
  qpfGeometry* g = qpfCreateText();
  for (int i = 0; i < count; ++i) qpfAddText(g, qpfCreateTextNode());
  return g;
}

TEST_F(BinCheck, DegenerateGeometryByKind) {
  struct Case {
    const char* what;
    qpfGeometry* (*make)(int);
    int keptFrom;  // the smallest size kept
  };
  const Case cases[] = {
      {"polygon", [](int n) { return withVertices(qpfCreatePolygon(), n); }, 3},
      {"tristrip", [](int n) { return withVertices(qpfCreateTristrip(), n); }, 3},
      {"polystrip", [](int n) { return withVertices(qpfCreatePolystrip(), n); }, 3},
      {"line", [](int n) { return withVertices(qpfCreateLine(), n); }, 2},
      {"point list", [](int n) { return withVertices(qpfCreatePoint(), n); }, 1},
      {"sphere list", spheres, 1},
      {"text", texts, 1},
  };
  for (const Case& c : cases) {
    // Runs up to and including the smallest size kept, so both sides of the limit are tested: a
    // polygon goes at 0, 1 and 2 vertices and stays at 3.
    for (int n = 0; n <= c.keptFrom; ++n) {
      qpfFilePtr file(qpfNewFile("c.hqm"));
      qpfPatch* patch = kqtbin::simplePatch(file.get());
      qpfAddGeometry(patch, c.make(n));
      // This triangle always stays. Without it, removing the tested piece would empty the patch,
      // the patch would go too, and the walk below would read freed memory.
      qpfAddGeometry(patch, withVertices(qpfCreatePolygon(), 3));
      ASSERT_EQ(qpfCheckObjects(file.get()), 0);
      int count = 0;
      for (qpfGeometry* g = qpfGetFrstGeometry(patch); g != nullptr; g = g->next) ++count;
      EXPECT_EQ(count, n >= c.keptFrom ? 2 : 1) << c.what << " of " << n;
    }
  }
}

// A model of kept and removed pieces at every level: two objects, levels
// with and without distances, patches left empty by the removal, a pmesh
// with an empty list.
void fillMixedModel(qpfFile* file) {
  for (int o = 0; o < 2; ++o) {
    qpfObject* object = qpfCreateObject();
    for (int l = 0; l < 3; ++l) {
      qpfLOD* lod = qpfCreateLOD();
      // Level 0 gets -1 as its first distance, levels 1 and 2 get 10 and 20.
      qpfSetLODDistance(lod, l == 0 ? -1.0f : 10.0f * l, 100.0f);
      for (int p = 0; p < 3; ++p) {
        qpfPatch* patch = qpfCreatePatch();
        // Picks exactly one of the three patches in each level, since p takes each remainder once.
        // For o = 1 and l = 1 it is p = 1.
        const bool emptied = (o + l + p) % 3 == 0;
        qpfAddGeometry(patch, withVertices(qpfCreatePolygon(), emptied ? 2 : 3 + p));
        // One vertex is too few for a line, so this piece goes from each patch. An emptied patch
        // then has nothing left, while the others lose one piece and stay.
        qpfAddGeometry(patch, withVertices(qpfCreateLine(), 1));
        if (!emptied) {
          qpfAddGeometry(patch, withVertices(qpfCreateTristrip(), 5));
          qpfGeometry* mesh = withVertices(qpfCreatePmesh(), 4);
          // Six indices at three a face make two triangles over the four vertices.
          qpfAddCList(mesh, kqtmodel::clistOf(3, {0, 1, 2, 1, 2, 3}));
          // This empty list is removed, but the mesh stays because of the full list beside it.
          qpfAddCList(mesh, qpfCreateCList(3, 0));
          qpfAddGeometry(patch, mesh);
          qpfAddGeometry(patch, spheres(2));
        }
        qpfAddPatch(lod, patch);
      }
      // A level whose patches are all removed goes too.
      if (l == 2 && o == 1) {
        qpfPatch* patch = qpfCreatePatch();
        qpfAddGeometry(patch, texts(0));
        // Added before level 2 of the same object, so the removal has to take out a level that
        // stands between levels that stay.
        qpfLOD* lost = qpfCreateLOD();
        qpfSetLODDistance(lost, 5.0f, 6.0f);
        qpfAddPatch(lost, patch);
        qpfAddLOD(object, lost);
      }
      qpfAddLOD(object, lod);
    }
    qpfAddObject(file, object);
  }
}

// The check counts as it removes: its counts are those of the removal
// followed by a separate count.
TEST_F(BinCheck, CountsOfTheCheckAreThoseOfACountAfterTheRemoval) {
  qpfFilePtr checked(qpfNewFile("a.hqm"));
  qpfFilePtr separate(qpfNewFile("b.hqm"));
  // Both files get the same model, so a difference in the counts can come only from the way they
  // were checked.
  fillMixedModel(checked.get());
  fillMixedModel(separate.get());
  // One call removes, counts and sets the bound; the other file goes through the removal and the
  // count as two steps.
  ASSERT_EQ(qpfCheckFile(checked.get()), 0);
  ASSERT_EQ(qpfCheckObjects(separate.get()), 0);
  ASSERT_EQ(qpfCountFileContent(separate.get()), 0);
  for (int slot = 0; slot < kqpfCountSlots; ++slot) {
    EXPECT_EQ(checked->counts[slot], separate->counts[slot]) << "slot " << slot;
  }
  EXPECT_EQ(qpfGetFileNoObjects(checked.get()), 2);
  // Guards against a false pass: two sets of counts that are both zero would also be equal.
  EXPECT_GT(qpfGetFileNoLODs(checked.get()), 0);
  EXPECT_GT(qpfGetFileNoCFaces(checked.get()), 0);
}

// A write right after a successful check skips the writer's own check: that
// holds only while a second check removes nothing and stores the same counts
// and bound, here on a model with removals cascading through every level.
TEST_F(BinCheck, SecondCheckChangesNothing) {
  qpfFilePtr file(qpfNewFile("twice.hqm"));
  fillMixedModel(file.get());
  ASSERT_EQ(qpfCheckFile(file.get()), 0);
  int64_t counts[kqpfCountSlots];
  // Copied out because the second check stores its counts in the same array.
  std::copy(std::begin(file->counts), std::end(file->counts), counts);
  // Written between the two checks. Comparing the bytes also catches changes that leave the counts
  // the same, such as a moved vertex.
  const kqtbin::Bytes first = kqtbin::writeBody(file.get());
  ASSERT_EQ(qpfCheckFile(file.get()), 0);
  for (int slot = 0; slot < kqpfCountSlots; ++slot) EXPECT_EQ(file->counts[slot], counts[slot]) << "slot " << slot;
  EXPECT_EQ(kqtbin::writeBody(file.get()), first);
}

// What the removal leaves exactly as it is: a pmesh with an empty list is
// kept but loses the list, so it is not "kept as it is".
TEST_F(BinCheck, GeometryKeptAsItIsByKind) {
  struct Case {
    const char* what;
    qpfGeometry* (*make)();
    // True only if the removal would leave the geometry untouched. A mesh that stays but loses a
    // list counts as false.
    bool kept;
  };
  const Case cases[] = {
      {"polygon of 3", [] { return withVertices(qpfCreatePolygon(), 3); }, true},
      {"polygon of 2", [] { return withVertices(qpfCreatePolygon(), 2); }, false},
      {"sphere list", [] { return spheres(1); }, true},
      {"empty text", [] { return texts(0); }, false},
      {"pmesh with a full list",
       [] {
         qpfGeometry* g = withVertices(qpfCreatePmesh(), 3);
         qpfAddCList(g, kqtmodel::clistOf(3, {0, 1, 2}));
         return g;
       },
       true},
      {"pmesh with an empty strip list beside a full one",
       [] {
         qpfGeometry* g = withVertices(qpfCreatePmesh(), 3);
         qpfAddCList(g, kqtmodel::clistOf(3, {0, 1, 2}));
         // The face list alone would keep the mesh, but the empty strip list would be removed, so
         // the answer is false.
         qpfAddSList(g, qpfCreateSList(3, 0));
         return g;
       },
       false},
      {"pmesh with an empty face list beside a full one",
       [] {
         qpfGeometry* g = withVertices(qpfCreatePmesh(), 3);
         // The empty list comes first and a full one follows, so finding one full list is not
         // enough: each list has to be looked at.
         qpfAddCList(g, qpfCreateCList(3, 0));
         qpfAddCList(g, kqtmodel::clistOf(3, {0, 1, 2}));
         return g;
       },
       false},
      {"pmesh of 2 vertices", [] {
         qpfGeometry* g = withVertices(qpfCreatePmesh(), 2);
         // The list is full, so only the vertex count, 2 where 3 are needed, can make the answer
         // false.
         qpfAddCList(g, kqtmodel::clistOf(3, {0, 1, 1}));
         return g;
       },
       false},
  };
  for (const Case& c : cases) {
    qpfFilePtr file(qpfNewFile("k.hqm"));
    qpfPatch* patch = kqtbin::simplePatch(file.get());
    qpfGeometry* g = c.make();
    qpfAddGeometry(patch, g);
    qpfAddGeometry(patch, withVertices(qpfCreatePolygon(), 3));
    // Only asks about the geometry; no check runs, so nothing is removed in this test.
    EXPECT_EQ(qpfGeometryIsKept(g), c.kept) << c.what;
  }
}

// The check of a file whose geometry and patches all stay, given their
// counts: the same levels, objects, counts and bound as the whole check.
TEST_F(BinCheck, KeptFileMatchesTheWholeCheck) {
  // Run once for each of the two files, so that the whole check and the short one start from equal
  // models.
  auto build = [](qpfFile* file) {
    for (int o = 0; o < 3; ++o) {
      qpfObject* object = qpfCreateObject();
      qpfAddObject(file, object);
      for (int l = 0; l < 3; ++l) {
        qpfLOD* lod = qpfCreateLOD();
        qpfSetLODDistance(lod, l == 0 ? -1.0f : 10.0f * l, 100.0f);
        qpfAddLOD(object, lod);
        // Object 1 holds only empty levels; level 1 of the others is empty.
        if (o == 1 || l == 1) continue;
        // Only levels 0 and 2 of objects 0 and 2 get this far: four filled levels with two patches
        // each, eight patches in the file. The polygons have 3 to 6 vertices.
        for (int p = 0; p < 2; ++p) {
          qpfPatch* patch = qpfCreatePatch();
          qpfAddPatch(lod, patch);
          qpfAddGeometry(patch, withVertices(qpfCreatePolygon(), 3 + p + l));
          qpfGeometry* mesh = withVertices(qpfCreatePmesh(), 4);
          qpfAddCList(mesh, kqtmodel::clistOf(3, {0, 1, 2, 1, 2, 3}));
          qpfAddGeometry(patch, mesh);
          qpfAddGeometry(patch, spheres(2));
        }
      }
    }
  };
  qpfFilePtr whole(qpfNewFile("w.hqm"));
  qpfFilePtr kept(qpfNewFile("k.hqm"));
  build(whole.get());
  build(kept.get());
  // The caller of the short check counts patches and geometry itself. Levels and objects are left
  // out, as the check still drops the empty ones and must count what remains.
  int64_t counts[kqpfCountSlots] = {};
  for (qpfObject* o = kept->firstObject; o != nullptr; o = o->next) {
    for (qpfLOD* l = o->firstLOD; l != nullptr; l = l->next) {
      for (qpfPatch* p = l->firstPatch; p != nullptr; p = p->next) {
        ++counts[kqpfCountPatches];
        for (qpfGeometry* g = p->firstGeometry; g != nullptr; g = g->next) {
          // The short check relies on this: it is meant for files in which no geometry would be
          // removed or lose a list.
          ASSERT_TRUE(qpfGeometryIsKept(g));
          qpfCountOneGeometry(counts, g);
        }
      }
    }
  }
  counts[kqpfCountObjects] = 99;  // taken from the walk of the levels, not from here
  ASSERT_EQ(qpfCheckFile(whole.get()), 0);
  ASSERT_EQ(qpfCheckKeptFile(kept.get(), counts), 0);
  for (int slot = 0; slot < kqpfCountSlots; ++slot) {
    EXPECT_EQ(kept->counts[slot], whole->counts[slot]) << "slot " << slot;
  }
  // Object 1 had only empty levels, so it goes and two of the three objects stay.
  EXPECT_EQ(qpfGetFileNoObjects(kept.get()), 2);
  // Equal bodies show that the two files agree beyond their counts.
  EXPECT_EQ(kqtbin::writeBody(kept.get()), kqtbin::writeBody(whole.get()));

  // Nothing left: refused as the whole check refuses it.
  qpfFilePtr empty(qpfNewFile("e.hqm"));
  // Adds an empty second level beside the one that holds the patch. The object is reached through
  // the patch, as the helper returns only that.
  qpfAddLOD(kqtbin::simplePatch(empty.get())->lod->object, qpfCreateLOD());
  // Frees the only patch, so both levels are now empty and the check has to remove them and then
  // their object.
  qpfFreePatch(qpfGetFrstPatch(qpfGetFrstLOD(qpfGetFrstObject(empty.get()))));
  const int64_t none[kqpfCountSlots] = {};
  EXPECT_EQ(qpfCheckKeptFile(empty.get(), none), -1);
  EXPECT_EQ(qpgLogState.lastError, kErrEmptyFile);
  EXPECT_EQ(qpfGetFrstObject(empty.get()), nullptr);
}

TEST_F(BinCheck, PmeshLosesEmptyListsThenItself) {
  qpfFilePtr file(qpfNewFile("p.hqm"));
  qpfPatch* patch = kqtbin::simplePatch(file.get());
  // Ten vertices are plenty, so it can only be the loss of its one list that removes this mesh.
  qpfGeometry* mesh = withVertices(qpfCreatePmesh(), 10);
  qpfAddCList(mesh, qpfCreateCList(3, 0));
  qpfAddGeometry(patch, mesh);
  // A second pmesh keeps its full list and loses only the empty strip list.
  qpfGeometry* kept = withVertices(qpfCreatePmesh(), 3);
  qpfAddCList(kept, kqtmodel::clistOf(3, {0, 1, 2}));
  qpfAddSList(kept, qpfCreateSList(3, 0));
  // In a file of its own, because the first file ends up empty and is refused.
  qpfFilePtr other(qpfNewFile("q.hqm"));
  qpfAddGeometry(kqtbin::simplePatch(other.get()), kept);

  // The removal climbs from list to mesh, patch, level and object until nothing is left. The file
  // is then refused, but the removal is not undone.
  EXPECT_EQ(qpfCheckFile(file.get()), -1);
  EXPECT_EQ(qpgLogState.lastError, kErrEmptyFile);
  EXPECT_EQ(qpfGetFrstObject(file.get()), nullptr);
  // No automatic bound is made for a file that ends up empty.
  EXPECT_EQ(file->bound, nullptr);

  EXPECT_EQ(qpfCheckFile(other.get()), 0);
  EXPECT_EQ(qpfGetCListCount(kept), 1);
  EXPECT_EQ(qpfGetSListCount(kept), 0);
}

TEST_F(BinCheck, EmptiedFileLosesItsBoundTree) {
  qpfFilePtr file(qpfNewFile("e.hqm"));
  // A line with one vertex is the only content, so the check empties the file.
  qpfAddGeometry(kqtbin::simplePatch(file.get()), withVertices(qpfCreateLine(), 1));
  qpfBound* root = qpfCreateBound();
  qpfAddBound(file.get(), root);
  // With a child below the root there is a whole tree to drop, not a single bound.
  qpfAddBoundChild(root, qpfCreateBound());
  EXPECT_EQ(qpfCheckFile(file.get()), -1);
  EXPECT_EQ(qpgLogState.lastError, kErrEmptyFile);
  EXPECT_EQ(file->bound, nullptr);
}

TEST_F(BinCheck, MaterialFileWithOneRampPasses) {
  qpfFilePtr file(qpfNewFile("m.hqv"));
  // In this format the ramp is content enough: the file has no objects, yet it is not refused as
  // empty and gets no bound.
  qpfSetFileFormat(file.get(), kqpfFormatMaterial);
  qpfRamp* ramp = qpfCreateRamp();
  qpfSetRampName(ramp, qpfDupName("sky"));
  qpfAddRamp(file.get(), ramp);
  EXPECT_EQ(qpfCheckFile(file.get()), 0);
  EXPECT_EQ(file->bound, nullptr);
  EXPECT_EQ(qpfGetFileNoRamps(file.get()), 1);
}

TEST_F(BinCheck, AutomaticRootBound) {
  qpfFilePtr file(qpfNewFile("b.hqm"));
  qpfPatch* patch = kqtbin::simplePatch(file.get());
  qpfGeometry* g = qpfCreatePolygon();
  qpfAddVERTEX(g, kqtmodel::vertexAt(0, 0, 0));
  qpfAddVERTEX(g, kqtmodel::vertexAt(1, 0, 0));
  qpfAddVERTEX(g, kqtmodel::vertexAt(0, 2, 0));
  qpfAddGeometry(patch, g);
  // The second triangle goes into another level of the same object, so the root has to span both
  // levels: x from 0 to 1 and from 5 to 6.
  qpfLOD* far = qpfCreateLOD();
  qpfAddLOD(patch->lod->object, far);
  qpfPatch* second = qpfCreatePatch();
  qpfAddPatch(far, second);
  qpfGeometry* h = qpfCreatePolygon();
  qpfAddVERTEX(h, kqtmodel::vertexAt(5, 0, 0));
  qpfAddVERTEX(h, kqtmodel::vertexAt(6, 0, 0));
  qpfAddVERTEX(h, kqtmodel::vertexAt(6, 2, 0));
  qpfAddGeometry(second, h);
  ASSERT_EQ(qpfCheckFile(file.get()), 0);
  // The test added no bound, so this root was made by the check itself.
  qpfBound* root = file->bound;
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->automatic, 1);
  EXPECT_TRUE(root->boxValid);
  EXPECT_TRUE(root->sphereValid);
  EXPECT_EQ(root->minimum[0], 0.0f);
  EXPECT_EQ(root->maximum[0], 6.0f);
  EXPECT_EQ(root->centre[0], 3.0f);
  EXPECT_EQ(root->centre[1], 1.0f);
  // The box is 0 to 6 by 0 to 2, so its centre is (3, 1, 0). The farthest vertices, such as (0, 0,
  // 0), lie the root of 9 + 1 away, about 3.162. The tolerance allows for float rounding.
  EXPECT_NEAR(root->radius, std::sqrt(10.0f), 1e-5);
  EXPECT_EQ(qpfGetFileNoObjects(file.get()), 1);

  // A root that is not automatic is kept as it is.
  qpfFilePtr fixed(qpfNewFile("f.hqm"));
  qpfAddGeometry(kqtbin::simplePatch(fixed.get()), withVertices(qpfCreatePolygon(), 3));
  qpfBound* manual = qpfCreateBound();
  // Must come before the check: a new bound starts as automatic, and the check would then fill it
  // in.
  qpfSetBoundAuto(manual, 0);
  qpfAddBound(fixed.get(), manual);
  ASSERT_EQ(qpfCheckFile(fixed.get()), 0);
  EXPECT_EQ(fixed->bound, manual);
  // The flags are still unset, so the check did not calculate volumes for this root even though it
  // had none.
  EXPECT_FALSE(manual->boxValid);
  EXPECT_FALSE(manual->sphereValid);
}

TEST(BinClamp, ReportingAndSilentClamps) {
  kqtmodel::Log log;
  qpfFilePtr file(qpfNewFile("c.rqv"));
  qpfSetFileType(file.get(), kqpfTypeText2);
  // The value is clamped even when no message is given; the warning level decides only about the
  // report.
  EXPECT_EQ(qpfClampReadColour(file.get(), 1.5f), 1.0f);
  EXPECT_EQ(log.text(), "");  // quiet below warning level 3
  qpgLogState.warningLevel = 3;
  EXPECT_EQ(qpfClampReadColour(file.get(), 1.5f), 1.0f);
  EXPECT_EQ(log.text(),
            "prog Warning: File [c.rqv] line 0: colour value 1.500000 greater than max 1.000000.\n");
  // The two power clamps work silently even at level 3: 0 is raised to 1 without a message, and 64
  // is in range and comes back unchanged.
  EXPECT_EQ(qpfClampReadV1Power(file.get(), 0.0f), 1.0f);
  EXPECT_EQ(qpfClampReadPower(file.get(), 64.0f), 64.0f);
  EXPECT_EQ(log.text().find("power"), std::string::npos);
  EXPECT_EQ(qpfClampReadOpacity(file.get(), -0.5f), 0.0f);
  // Searches the text rather than comparing it whole, because the log still holds the colour
  // warning from above.
  EXPECT_NE(log.text().find("opacity value -0.500000 less than min 0.000000.\n"), std::string::npos);
  // A null file is accepted and the value is still clamped.
  EXPECT_EQ(qpfClampReadAlpha(nullptr, 2.0f), 1.0f);

  // The maximum comes before the minimum in the arguments: 5 is cut to 4, and 0 is raised to 1.
  EXPECT_EQ(qpfClampValue(5, 4, 1), 4.0f);
  EXPECT_EQ(qpfClampValue(0, 4, 1), 1.0f);
  EXPECT_EQ(qpfClampPower(200), 128.0f);
  EXPECT_EQ(qpfClampV1Power(1), 1.0f);
  EXPECT_EQ(qpfClampV1Power(32), 128.0f);
  // Maps 1 to 32 evenly onto 1 to 128: take off 1, multiply by 127/31, add 1. For 16 that is 15 *
  // 127 / 31 + 1, about 62.45.
  EXPECT_NEAR(qpfClampV1Power(16), 15.0f * 127.0f / 31.0f + 1.0f, 1e-4);
  // Values below 3 become 0, not 3, so this is a cut-off rather than a clamp to the nearest limit.
  for (const int32_t dice : {0, 1, 2}) EXPECT_EQ(qpfClampDice(dice), 0);
  EXPECT_EQ(qpfClampDice(3), 3);
}

}  // namespace
