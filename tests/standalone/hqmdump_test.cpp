// hqmdump: the options, the area and facing passes on small meshes, the
// worker's counts line, stat mode and the help page.
#include "standalone/hqmdump.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pfile/pfcount.h"
#include "pfile/pfmodel.h"
#include "ptool/support/checkmodel.h"
#include "support/fatal.h"
#include "support/logcapture.h"
#include "tools/tlsettings.h"
#include "util/edition.h"
#include "util/getparam.h"
#include "util/pgeneral.h"

using namespace checkmodel;

namespace {

void parse(std::vector<std::string> args) {
  qtlResetSettings();
  qtlDmpReset();
  qgpResetIterator();
  args.insert(args.begin(), "hqmdump");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  qtlGetHqmdumpOptions(static_cast<int>(args.size()), argv.data());
}

// One patch of polygons: a unit right triangle facing +z (area 0.5), a
// small one (area 0.125) facing +z, one facing +x and one facing (0,1,1)/√2
// (at 45 degrees to +z).
FilePtr model() {
  FilePtr f = newFile();
  qpfPatch* p = addPatch(addLOD(addObject(f.get())));
  addVertices(p, kqpfPolygon, {V{{0, 0, 0}}, V{{1, 0, 0}}, V{{0, 1, 0}}});
  addVertices(p, kqpfPolygon, {V{{5, 0, 0}}, V{{5.5f, 0, 0}}, V{{5, 0.5f, 0}}});
  addVertices(p, kqpfPolygon, {V{{9, 0, 0}}, V{{9, 1, 0}}, V{{9, 0, 1}}});
  addVertices(p, kqpfPolygon, {V{{0, 3, 1}}, V{{1, 3, 1}}, V{{0, 4, 0}}});
  qpfCountFileContent(f.get());
  return f;
}

// Triangles left, polygons (one triangle each here) included.
int32_t triangles(qpfFile* f) {
  qpfCountFileContent(f);
  return qpfGetFileTotNoTriangles(f) + qpfGetFileNoPolygons(f);
}

class Dump : public ::testing::Test {
 protected:
  void SetUp() override {
    kqt::qSetEdition(kqt::kEditionHqm);
    useSeparateLayout();
  }
};

TEST_F(Dump, AreaPassRemovesSmallTrianglesAndReportsTheCounts) {
  parse({"-ms0.2", "-v", "-Dr", "-Dc", "-Ot", "a.hqm"});
  EXPECT_EQ(qtlDmpState.flags, 1u);
  EXPECT_FLOAT_EQ(qtlDmpState.area, 0.2f);
  FilePtr f = model();
  kqttest::LogCapture log;
  ASSERT_EQ(qtlDmpProcessFile(f.get()), 0);
  EXPECT_EQ(log.text(), "4 Triangles -> 3 Triangls (25.0% reduction)\n");
  EXPECT_EQ(triangles(f.get()), 3);
}

TEST_F(Dump, StatModeReportsTheSmallestAndChangesNothing) {
  parse({"-stat", "-ms", "-Dr", "-Dc", "a.hqm"});
  FilePtr f = model();
  kqttest::LogCapture log;
  EXPECT_EQ(qtlDmpProcessFile(f.get()), -1);
  EXPECT_EQ(log.text(), "4 Triangles -> 4 Triangls (0.0% reduction)\nSmallest triangle has an area of 0.125\n");
  // -stat alone: only the counts line.
  parse({"-stat", "-Dr", "-Dc", "a.hqm"});
  FilePtr g = model();
  kqttest::LogCapture log2;
  EXPECT_EQ(qtlDmpProcessFile(g.get()), -1);
  EXPECT_EQ(log2.text(), "4 Triangles -> 4 Triangls (0.0% reduction)\n");
}

TEST_F(Dump, FacingPassKeepsTheConesEdge) {
  struct Case {
    std::vector<std::string> args;
    int32_t left;
  };
  const Case cases[] = {
      {{"-mf0,0,2", "-ta10"}, 2},    // the two +z triangles go
      {{"-mf0,0,2", "-ta44"}, 2},    // the 45-degree one lies outside
      {{"-mf0,0,2", "-ta46"}, 1},    // inside a wider cone it goes too
      {{"-mf0,0,1", "-ta0"}, 4},     // a normal exactly on the cone's edge (0 degrees) stays
      {{"-mf1,0,0"}, 3},
      {{"-mf0,0,0", "-ta100"}, 4},  // no direction: nothing faces it
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    for (const char* a : {"-Dr", "-Dc", "-Ot", "a.hqm"}) args.push_back(a);
    parse(args);
    FilePtr f = model();
    kqttest::LogCapture log;
    ASSERT_EQ(qtlDmpProcessFile(f.get()), 0);
    EXPECT_EQ(triangles(f.get()), c.left) << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "");
  }
}

TEST_F(Dump, OptionErrorsAndFilesWithoutTriangles) {
  kqttest::LogCapture log;
  {
    kqttest::FatalThrowScope scope;
    EXPECT_THROW(parse({"-mf1,2", "a.hqm"}), kqttest::FatalExit);
  }
  EXPECT_NE(log.text().find("Direction vector expected in -mf option\nOption -h gives further help\n"),
            std::string::npos);
  parse({"-ms1", "-v", "a.hqm"});
  FilePtr f = newFile();
  addSpheres(addPatch(addLOD(addObject(f.get()))), {{0, 0, 0, 1}});
  qpfCountFileContent(f.get());
  kqttest::LogCapture log2;
  EXPECT_EQ(qtlDmpProcessFile(f.get()), 0);
  EXPECT_EQ(log2.text(), "No triangles in file\n");
}

TEST_F(Dump, WithoutADumpTheTrianglesStay) {
  parse({"-Dr", "-Dc", "-Ot", "a.hqm"});
  FilePtr f = model();
  ASSERT_EQ(qtlDmpProcessFile(f.get()), 0);
  EXPECT_EQ(triangles(f.get()), 4);
}

}  // namespace
