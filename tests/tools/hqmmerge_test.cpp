// hqmmerge: like patches and levels of detail merged in the file written
// back, material files skipped, and the meshing tools' pre-steps under the
// run's settings.
#include "tools/hqmmerge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pfile/pfbody.h"
#include "pfile/pfmodel.h"
#include "ptool/support/checkmodel.h"
#include "tools/support/toolfixture.h"
#include "tools/tlsettings.h"
#include "util/edition.h"
#include "util/pgeneral.h"

using namespace checkmodel;

namespace {

// Fixture for the runs through the shared program: hqmtool is started with "hqmmerge" as argv0,
// which selects the tool, and with a scratch directory as its working directory, so a bare name
// such as a.hqm resolves there.
class MergeProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    kqt::qSetEdition(kqt::kEditionHqm);
    useSeparateLayout();
    options_.cwd = dir_.path();
    options_.argv0 = "hqmmerge";
  }
  // The function returns a value, so it can't use ASSERT; a failed load is recorded and the caller
  // must test the pointer before following it.
  FilePtr load(const std::string& name) {
    qpfFile* f = nullptr;
    EXPECT_EQ(qpfLoadFile((dir_ / name).c_str(), &f), 0);
    return FilePtr(f);
  }
  kqttest::ScratchDir dir_;
  kqttest::RunOptions options_;
};

TEST_F(MergeProgram, LikePatchesAndLevelsMergeInTheWrittenFile) {
  qpfFile* f = qpfNewFile("model");
  qpfObject* o = addObject(f);
  qpfLOD* near = addLOD(o, 0, 50);
  // The two patches of decal 0 have one of decal 3 between them, so merging must match patches
  // that are not neighbours.
  for (int decal : {0, 3, 0}) {
    qpfPatch* p = addPatch(near);
    qpfSetSurfaceDecal(p, decal);
    addVertices(p, kqpfPolygon, triangle(static_cast<float>(decal)));
  }
  qpfLOD* alike = addLOD(o, 20, 50);  // same out-distance: mergeable
  addVertices(addPatch(alike), kqpfPolygon, triangle(9));
  // Its out-distance of 90 differs from 50, so this level has to survive: three levels go in, two
  // come out.
  qpfLOD* far = addLOD(o, 50, 90);
  addVertices(addPatch(far), kqpfPolygon, triangle(7));
  kqttest::stampFixedDate(f);
  ASSERT_TRUE(kqttest::writeModel(f, dir_ / "a.hqm"));

  kqttest::RunResult r = kqttest::runProgram("hqmtool", {"a.hqm"}, options_);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "hqmmerge : [a.hqm] -> [a.hqm]\n");
  FilePtr out = load("a.hqm");
  ASSERT_TRUE(out);
  qpfObject* oo = qpfGetFrstObject(out.get());
  ASSERT_EQ(countLODs(oo), 2);
  qpfLOD* first = qpfGetFrstLOD(oo);
  // Four patches meet in the first level. Those with decal 0 and the one from the merged level
  // become one, decal 3 stays apart, and the 3 + 1 geometries checked below account for all four
  // polygons.
  ASSERT_EQ(countPatches(first), 2);
  EXPECT_EQ(countGeometries(qpfGetFrstPatch(first)), 3);  // decal 0 twice, then the merged LOD's
  EXPECT_EQ(countGeometries(qpfGetNextPatch(qpfGetFrstPatch(first))), 1);
  EXPECT_EQ(countPatches(qpfGetNextLOD(first)), 1);
}

TEST_F(MergeProgram, MaterialFilesAreSkipped) {
  ASSERT_TRUE(kqttest::writeModel(kqttest::buildMaterialFile(1, 0), dir_ / "m.hqv"));
  // The bytes are kept from before the run, to show that skipping leaves the file unwritten while
  // the status stays 0.
  std::string before = kqttest::readFile(dir_ / "m.hqv");
  kqttest::RunResult r = kqttest::runProgram("hqmtool", {"m.hqv"}, options_);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "hqmmerge : [m.hqv] -- material file\n");
  EXPECT_EQ(kqttest::readFile(dir_ / "m.hqv"), before);
}

TEST_F(MergeProgram, HelpPage) {
  kqttest::RunResult r = kqttest::runProgram("hqmtool", {"-h"}, options_);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("\nConsolidate like patches and Levels of detail together.\n\nFiles in:  .hqm\nFiles out: .hqm\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("  -o<name>   : Set output file name (number of input files must be 1)\n"),
            std::string::npos);
}

// Calls the pre-steps directly on a file in memory. Its two patches differ in nothing, so
// coalescing turns them into one. The settings are global, hence the reset both before and after a
// test.
class PreSteps : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    qtlResetSettings();
    lod_ = addLOD(addObject(file_.get()));
    for (int i = 0; i < 2; ++i) {
      addVertices(addPatch(lod_), kqpfPolygon, {V{{123.456789f, 0, 0}}, V{{0, 1, 0}}, V{{0, 0, 1}}});
    }
    // Taken before the pre-steps run and read after them by firstX(), so the tests rely on this
    // geometry outliving the merge of its patch.
    first_ = qpfGetFrstGeometry(qpfGetFrstPatch(lod_));
  }
  void TearDown() override {
    qtlResetSettings();
    ModelTest::TearDown();
  }
  float firstX() { return qpfGetFrstVERTEX(first_)->point[0]; }
  qpfLOD* lod_ = nullptr;
  qpfGeometry* first_ = nullptr;
};

TEST_F(PreSteps, RoundThenCoalesceByDefault) {
  ASSERT_EQ(qtlMeshPreSteps(file_.get(), true), 0);
  EXPECT_FLOAT_EQ(firstX(), 123.457f);  // six significant figures of 123
  EXPECT_EQ(countPatches(lod_), 1);
}

TEST_F(PreSteps, SignificantFiguresFromTheSettings) {
  // Four figures turn 123.456789 into 123.5.
  qtlSettings.roundSigFigs = 4;
  ASSERT_EQ(qtlMeshPreSteps(file_.get(), true), 0);
  EXPECT_FLOAT_EQ(firstX(), 123.5f);
}

TEST_F(PreSteps, RoundingSwitchedOff) {
  qtlSettings.preRound = 0;
  ASSERT_EQ(qtlMeshPreSteps(file_.get(), true), 0);
  // Compared exactly, since with rounding off the value must not change at all; the merge to one
  // patch shows that the two switches are independent.
  EXPECT_EQ(firstX(), 123.456789f);
  EXPECT_EQ(countPatches(lod_), 1);
}

TEST_F(PreSteps, NoCoalescingAndNoRoundingForWelding) {
  qtlSettings.preCoalesce = 0;
  // Passing false is enough to stop rounding, although preRound keeps its reset value, with which
  // the default test does round.
  ASSERT_EQ(qtlMeshPreSteps(file_.get(), false), 0);
  EXPECT_EQ(firstX(), 123.456789f);
  EXPECT_EQ(countPatches(lod_), 2);
}

}  // namespace
