// hqmcat and hqmtool's cat mode: the joined record's kind, units, scale,
// objects and materials; the output to -o (with its backup) or standard
// output; the refusals, the help page and the exit statuses.
#include "tools/hqmcat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pfile/pfbody.h"
#include "pfile/pfmodel.h"
#include "ptool/support/checkmodel.h"
#include "support/logcapture.h"
#include "tools/support/toolfixture.h"
#include "tools/tlsettings.h"
#include "util/edition.h"
#include "util/getparam.h"
#include "util/pgeneral.h"

using namespace checkmodel;

namespace {

// A one-patch geometry file with one triangle at height z, in the given
// units and scale.
void writeTriangleFile(const std::string& path, float z, int units, float scale = 1.0f) {
  qpfFile* f = qpfNewFile("model");
  addVertices(addPatch(addLOD(addObject(f), 0, 100)), kqpfPolygon, triangle(z));
  qpfSetFileUnits(f, units);
  qpfSetFileScale(f, scale);
  kqttest::stampFixedDate(f);
  ASSERT_TRUE(kqttest::writeModel(f, path));
}

// A material file of one material `name` with the given diffuse red.
void writeMaterialFile(const std::string& path, const char* name, float red) {
  qpfFile* f = qpfNewFile("materials");
  qpfSetFileFormat(f, 1);
  qpfMaterial* m = qpfCreateMaterial();
  qpfSetMaterialName(m, qpgStrdup(name, "test"));
  qpfSetMaterialDiffuse(m, red, 0, 0, 0);
  qpfAddMaterial(f, m);
  kqttest::stampFixedDate(f);
  ASSERT_TRUE(kqttest::writeModel(f, path));
}

// The heights of the first vertex of every polygon of a file, in list order.
std::vector<float> heights(const qpfFile* f) {
  std::vector<float> zs;
  for (qpfObject* o = qpfGetFrstObject(f); o; o = qpfGetNextObject(o))
    for (qpfLOD* l = qpfGetFrstLOD(o); l; l = qpfGetNextLOD(l))
      for (qpfPatch* p = qpfGetFrstPatch(l); p; p = qpfGetNextPatch(p))
        for (qpfGeometry* g = qpfGetFrstGeometry(p); g; g = qpfGetNextGeometry(g)) {
          float point[3];
          qpfGetVertexPoint(qpfGetFrstVERTEX(g), point);
          zs.push_back(point[2]);
        }
  return zs;
}

int32_t objectCount(const qpfFile* f) {
  int32_t n = 0;
  for (qpfObject* o = qpfGetFrstObject(f); o; o = qpfGetNextObject(o)) ++n;
  return n;
}

class CatProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    kqt::qSetEdition(kqt::kEditionHqm);
    useSeparateLayout();
    options_.cwd = dir_.path();
    options_.argv0 = "hqmtool";
  }
  FilePtr load(const std::string& name) {
    qpfFile* f = nullptr;
    EXPECT_EQ(qpfLoadFile((dir_ / name).c_str(), &f), 0) << name;
    return FilePtr(f);
  }
  kqttest::RunResult run(const std::vector<std::string>& args) { return kqttest::runProgram("hqmtool", args, options_); }
  kqttest::ScratchDir dir_;
  kqttest::RunOptions options_;
};

TEST_F(CatProgram, LaterFilesTakeTheFirstFilesUnitsAndScale) {
  writeTriangleFile(dir_ / "inch.hqm", 1, 0);
  writeTriangleFile(dir_ / "metre.hqm", 1, 1);
  writeTriangleFile(dir_ / "half.hqm", 3, 0, 0.5f);
  const auto r = run({"-hqmcat", "-o", "all.hqm", "inch.hqm", "metre.hqm", "half.hqm"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "hqmtool : [inch.hqm] \nhqmtool : [metre.hqm] \nhqmtool : [half.hqm] \n");
  FilePtr all = load("all.hqm");
  ASSERT_TRUE(all);
  EXPECT_EQ(qpfGetFileUnits(all.get()), 0);
  EXPECT_EQ(qpfGetFileScale(all.get()), 1.0f);
  EXPECT_EQ(objectCount(all.get()), 1);
  // The metre file is scaled to inches, the half-scale file to scale 1.
  const std::vector<float> zs = heights(all.get());
  ASSERT_EQ(zs.size(), 3u);
  EXPECT_FLOAT_EQ(zs[0], 1.0f);
  EXPECT_FLOAT_EQ(zs[1], 39.370079f);
  EXPECT_FLOAT_EQ(zs[2], 6.0f);
}

TEST_F(CatProgram, AGeometryOnlyToolSwitchesEvenTheFirstFileToInches) {
  writeTriangleFile(dir_ / "metre.hqm", 2, 1);
  const auto r = run({"-hqmcat", "-o", "all", "metre.hqm", "-hqmmerge"});
  EXPECT_EQ(r.status, 0) << r.err;
  FilePtr all = load("all.hqm");
  ASSERT_TRUE(all);
  EXPECT_EQ(qpfGetFileUnits(all.get()), 0);
  EXPECT_FLOAT_EQ(heights(all.get()).at(0), 2 * 39.370079f);
}

// In cat mode the tools run once on the joined record, in the cat order:
// rotation before scaling (per file, scaling comes first).
TEST_F(CatProgram, TheJoinedRecordGoesThroughTheCatOrder) {
  writeTriangleFile(dir_ / "a.hqm", 0, 0);
  auto r = run({"-hqmcat", "-o", "cat.hqm", "a.hqm", "-hqmscale", "-x2", "-hqmrot", "-z90"});
  EXPECT_EQ(r.status, 0) << r.err;
  r = run({"-hqmscale", "-x2", "-o", "each.hqm", "a.hqm", "-hqmrot", "-z90"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The triangle's second corner (1,0,0): cat mode turns it to (0,1,0) and
  // then scales x; per file it is scaled to (2,0,0) and then turned.
  const auto corner = [&](const char* name) {
    FilePtr f = load(name);
    qpfGeometry* g = qpfGetFrstGeometry(qpfGetFrstPatch(qpfGetFrstLOD(qpfGetFrstObject(f.get()))));
    float point[3] = {0, 0, 0};
    qpfGetVertexPoint(qpfGetNextVERTEX(qpfGetFrstVERTEX(g)), point);
    return std::vector<float>{point[0], point[1]};
  };
  const std::vector<float> cat = corner("cat.hqm"), each = corner("each.hqm");
  EXPECT_NEAR(cat[0], 0.0f, 1e-6f);
  EXPECT_NEAR(cat[1], 1.0f, 1e-6f);
  EXPECT_NEAR(each[0], 0.0f, 1e-6f);
  EXPECT_NEAR(each[1], 2.0f, 1e-6f);
}

TEST_F(CatProgram, TheFirstFileFixesTheKind) {
  writeMaterialFile(dir_ / "red.hqv", "paint", 1.0f);
  writeTriangleFile(dir_ / "a.hqm", 0, 0);
  writeMaterialFile(dir_ / "blue.hqv", "paint", 0.5f);
  writeMaterialFile(dir_ / "other.hqv", "varnish", 0.5f);
  const auto r = run({"-hqmcat", "-o", "lib", "red.hqv", "a.hqm", "blue.hqv", "other.hqv"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(kqttest::missingInOrder(r.err, {"hqmtool : [red.hqv] \n", "hqmtool : [a.hqm] -- geometry file\n",
                                            "2 materials with the same name [paint] but different characturistics",
                                            "hqmtool : [other.hqv] \n"}),
            "");
  FilePtr lib = load("lib.hqv");
  ASSERT_TRUE(lib);
  EXPECT_EQ(qpfGetFileFormat(lib.get()), 1);
  qpfMaterial* paint = qpfGetFrstMaterial(lib.get());
  ASSERT_NE(paint, nullptr);
  EXPECT_STREQ(qpfGetMaterialName(paint), "paint");
  EXPECT_EQ(paint->diffuse[0], 1.0f);  // the first one's is kept
  ASSERT_NE(qpfGetNextMaterial(paint), nullptr);
  EXPECT_STREQ(qpfGetMaterialName(qpfGetNextMaterial(paint)), "varnish");
}

TEST_F(CatProgram, OutputGoesToStandardOutputOrReplacesTheNamedFileWithABackup) {
  writeTriangleFile(dir_ / "a.hqm", 0, 0);
  writeTriangleFile(dir_ / "b.hqm", 5, 0);
  auto r = run({"-hqmcat", "a.hqm", "b.hqm"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, 8), "MRV-KWL2");
  kqttest::writeFile(dir_ / "all.hqm", "old file");
  r = run({"-hqmcat", "-oall.hqm", "a.hqm", "b.hqm"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(kqttest::readFile(dir_ / "morvaine.sav/all.hqm"), "old file");
  FilePtr all = load("all.hqm");
  ASSERT_TRUE(all);
  EXPECT_EQ(heights(all.get()), (std::vector<float>{0, 5}));
}

TEST_F(CatProgram, RefusalsAndFailuresGiveTheirStatus) {
  writeTriangleFile(dir_ / "a.hqm", 0, 0);
  options_.stdinText = kqttest::readFile(dir_ / "a.hqm");
  auto r = run({"-hqmcat"});
  EXPECT_EQ(r.status, 1);
  options_.stdinText.reset();
  // An output that cannot be written: the run says so with status 2.
  kqttest::writeFile(dir_ / "plain", "x");
  r = run({"-hqmcat", "-o", "plain/all.hqm", "a.hqm"});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("Failed to create or write to temporary file"), std::string::npos) << r.err;
  // Nothing joined (every input missing): nothing can be written either.
  r = run({"-hqmcat", "-o", "none.hqm", "missing.hqm"});
  EXPECT_NE(r.status, 0);
  EXPECT_FALSE(kqttest::exists(dir_ / "none.hqm"));
}

TEST_F(CatProgram, HelpPagesOfBothLines) {
  auto r = kqttest::runProgram("hqmtool", {"-s", "hqmcat", "-h"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(kqttest::missingInOrder(
                r.out, {"\nConcatenate geometry or material files together.\n", "\nFiles in:  .hqm, .hqv\n",
                        "Files out: .hqm, .hqv\n", "\nCommand Line : hqmcat [options] [files]\n",
                        "  -b         : Disable back-up creation.\n", "  -o<name>   : Set output file name\n",
                        "\nInput cannot be from stdin. The output is to stdout unless the -o option\nis used.\n\n"}),
            "");
  r = kqttest::runProgram("kwltool", {"-s", "kwlcat", "-h"});
  EXPECT_EQ(kqttest::missingInOrder(r.out, {"\nConcatenate geometry files together.\n", "\nFiles in:  .hqm\n",
                                            "Files out: .hqm\n", "\nCommand Line : kwlcat [options] [files]\n"}),
            "");
}

// In process: a material the record already has is kept once; the refused
// copy is freed (the sanitizer build's leak check sees it otherwise).
TEST(CatJoin, ADuplicateMaterialIsKeptOnceAndTheCopyFreed) {
  kqt::qSetEdition(kqt::kEditionHqm);
  qtlResetSettings();
  useSeparateLayout();
  char name[] = "hqmcat";
  char* argv[] = {name, nullptr};
  qgpResetIterator();
  qtlGetHqmcatOptions(1, argv);
  ASSERT_NE(qtlCatRecord(), nullptr);
  FilePtr f(qpfNewFile("in"));
  qpfSetFileFormat(f.get(), 1);
  qpfMaterial* good = qpfCreateMaterial();
  qpfSetMaterialName(good, qpgStrdup("good", "test"));
  qpfAddMaterial(f.get(), good);
  FilePtr g(qpfNewFile("in2"));
  qpfSetFileFormat(g.get(), 1);
  qpfMaterial* again = qpfCreateMaterial();
  qpfSetMaterialName(again, qpgStrdup("good", "test"));
  qpfAddMaterial(g.get(), again);
  kqttest::LogCapture log;
  EXPECT_EQ(qtlCatJoinFile(f.get()), 0);
  EXPECT_EQ(qtlCatJoinFile(g.get()), 0);  // the same material again: kept once, the copy freed
  EXPECT_EQ(qpfGetFrstMaterial(g.get()), nullptr);
  EXPECT_EQ(qpfGetNextMaterial(qpfGetFrstMaterial(qtlCatRecord())), nullptr);
  qtlCatReleaseFile();
  EXPECT_EQ(qtlCatRecord(), nullptr);
}

}  // namespace
