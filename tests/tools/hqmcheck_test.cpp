// hqmcheck through hqmtool: the report of each class of error with and
// without repair, the repaired file written back, the auto-fix question
// answered from a scripted standard input, the totals over several files
// and the exit status of the run.
#include "tools/hqmcheck.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "pfile/pfcheck.h"
#include "pfile/pfmodel.h"
#include "ptool/support/checkmodel.h"
#include "tools/support/toolfixture.h"
#include "util/edition.h"

using namespace checkmodel;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// One object, one implicit LOD; `fill` adds the patches.
qpfFile* model(const std::function<void(qpfLOD*)>& fill) {
  qpfFile* f = qpfNewFile("model");
  fill(addLOD(addObject(f)));
  kqttest::stampFixedDate(f);
  return f;
}

void cleanPatch(qpfLOD* l) { addVertices(addPatch(l), kqpfPolygon, triangle()); }

struct Fixture {
  const char* name;
  std::function<void(qpfLOD*)> fill;
  const char* report;          // without repair, after "hqmcheck : [a.hqm] "
  const char* repairedReport;  // with -a
  int repairedStatus;
};

std::vector<Fixture> fixtures() {
  return {
      {"clean", cleanPatch, "- No errors found\n", "- No errors found\n", 0},
      {"zero normals",
       [](qpfLOD* l) {
         V a{{0, 0, 0}}, b{{1, 0, 0}};
         a.n[2] = 0;
         b.n[2] = 0;
         addVertices(addPatch(l, kqpfVertexNormal), kqpfPolygon, {a, b, V{{0, 1, 0}}});
       },
       "\nGeometry errors    : 2 bad normals; \n",
       "\nGeometry errors    : 2 bad normals; \nAuto-fix stats\nDistortions        : 2 normals;\n", 1},
      {"colour out of range",
       [](qpfLOD* l) {
         V a{{0, 0, 0}};
         a.c[0] = 1.5f;
         addVertices(addPatch(l, kqpfVertexColour), kqpfPolygon, {a, V{{1, 0, 0}}, V{{0, 1, 0}}});
       },
       "\nGeometry errors    : 1 bad colour; \n",
       "\nGeometry errors    : 1 bad colour; \nAuto-fix stats\nDistortions        : 1 colour;\n", 1},
      {"texture beyond the wraps",
       [](qpfLOD* l) {
         V a{{0, 0, 0}}, b{{1, 0, 0}}, c{{0, 1, 0}};
         a.t[0] = 1.2f;
         b.t[0] = 1.8f;
         c.t[0] = 1.5f;
         addVertices(addPatch(l, kqpfVertexTexture), kqpfPolygon, {a, b, c});
       },
       "\nGeometry errors    : 3 bad textures; \n",
       "\nGeometry errors    : 3 bad textures; \nAuto-fix - No problems\n", 0},
      {"non-finite point",
       [](qpfLOD* l) {
         cleanPatch(l);
         addVertices(addPatch(l), kqpfPointList, {V{{0, 0, 0}}, V{{kNaN, 0, 0}}});
       },
       "\nGeometry errors    : 1 bad point; \n",
       "\nGeometry errors    : 1 bad point; \nAuto-fix stats\nDistortions        : 1 point;\n", 1},
      {"line with a non-finite point",
       [](qpfLOD* l) {
         cleanPatch(l);
         addVertices(addPatch(l, 0), kqpfLine, {V{{0, 0, 0}}, V{{0, kNaN, 0}}});
       },
       "\nGeometry errors    : 1 bad point; \n",
       "\nEmpty structures   : 1 patch; 1 geometry;\nGeometry errors    : 1 bad point; \n"
       "Auto-fix stats\nDropped structures : 1 patch; \nDistortions        : 1 point;\n",
       1},
      {"repeated pmesh index",
       [](qpfLOD* l) {
         std::vector<V> vs(8, V{{0, 0, 0}});
         for (int i = 0; i < 8; ++i) vs[static_cast<size_t>(i)].p[0] = static_cast<float>(i);
         vs[1].p[1] = 1;
         addPmesh(addPatch(l), vs, 3, {0, 1, 2, 4, 4, 7});
       },
       "\nGeometry errors    : 1 pmesh triangle; \n",
       "\nGeometry errors    : 1 pmesh triangle; \nAuto-fix stats\nDropped structures : 1 triangle;\n", 0},
      {"degenerate strip list",
       [](qpfLOD* l) {
         cleanPatch(l);
         std::vector<V> vs = triangle(2);
         qpfGeometry* g = addPmesh(addPatch(l), vs, 3, {});
         addStripList(g, 3, {0, 1, 1, 2});
       },
       "\nGeometry errors    : 1 pmesh triangle; \n",
       "\nEmpty structures   : 1 patch; \nGeometry errors    : 1 pmesh triangle; \n"
       "Auto-fix stats\nDropped structures : 1 patch; 1 geometry;2 triangles;\n",
       0},
      {"bad sphere",
       [](qpfLOD* l) { addSpheres(addPatch(l), {{0, 0, 0, 1}, {1, 1, 1, -2}}); },
       "\nGeometry errors    : 1 bad sphere; \n",
       "\nGeometry errors    : 1 bad sphere; \nAuto-fix stats\nDropped structures : 1 Sphere;\n", 0},
  };
}

class CheckProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    kqt::qSetEdition(kqt::kEditionHqm);
    useSeparateLayout();  // the fixtures set normals and colours apart
    options_.cwd = dir_.path();
    options_.argv0 = "hqmcheck";
  }
  void write(const std::string& name, qpfFile* file) { ASSERT_TRUE(kqttest::writeModel(file, dir_ / name)); }
  kqttest::RunResult run(const std::vector<std::string>& args) {
    return kqttest::runProgram("hqmtool", args, options_);
  }
  kqttest::ScratchDir dir_;
  kqttest::RunOptions options_;
};

TEST_F(CheckProgram, ReportOfEachErrorClassWithAndWithoutRepair) {
  for (const Fixture& f : fixtures()) {
    SCOPED_TRACE(f.name);
    write("a.hqm", model(f.fill));
    std::string before = kqttest::readFile(dir_ / "a.hqm");
    kqttest::RunResult r = run({"a.hqm"});
    EXPECT_EQ(r.err, std::string("hqmcheck : [a.hqm] ") + f.report);
    EXPECT_EQ(r.status, std::string(f.report) == "- No errors found\n" ? 0 : 1);
    EXPECT_EQ(kqttest::readFile(dir_ / "a.hqm"), before);  // no repair: not written
    r = run({"-a", "a.hqm"});
    EXPECT_EQ(r.err, std::string("hqmcheck : [a.hqm] ") + f.repairedReport);
    EXPECT_EQ(r.status, f.repairedStatus);
    // The repaired file was written back and now checks clean.
    r = run({"a.hqm"});
    EXPECT_EQ(r.err, "hqmcheck : [a.hqm] - No errors found\n");
    EXPECT_EQ(r.status, 0);
  }
}

TEST_F(CheckProgram, LevelOfDetailOrderAndBoundSphere) {
  qpfFile* f = qpfNewFile("model");
  qpfObject* o = addObject(f);
  for (float in : {10.0f, 5.0f, 20.0f}) addVertices(addPatch(addLOD(o, in, in + 3)), kqpfPolygon, triangle(in));
  kqttest::stampFixedDate(f);
  ASSERT_EQ(qpfCheckFile(f), 0);
  qpfBound* bad = qpfCreateBound();
  const float centre[3] = {0, 0, 0};
  qpfSetBoundSphere(bad, 1, 0.0f, centre);
  qpfAddBoundChild(qpfGetFileBound(f), bad);
  write("a.hqm", f);
  kqttest::RunResult r = run({"a.hqm"});
  EXPECT_EQ(r.err, "hqmcheck : [a.hqm] \nBoundary Errors    : 1 sphere; \nLod errors         : Bad order; \n");
  EXPECT_EQ(r.status, 1);
  r = run({"-a", "a.hqm"});
  EXPECT_EQ(r.err,
            "hqmcheck : [a.hqm] \nBoundary Errors    : 1 sphere; \nLod errors         : Bad order; \n"
            "Auto-fix stats\nDropped structures : 1 boundary; \n");
  EXPECT_EQ(r.status, 0);
  r = run({"a.hqm"});
  EXPECT_EQ(r.err, "hqmcheck : [a.hqm] - No errors found\n");
}

// The level-of-detail classes one by one: what the report names, and what
// the repair makes of it.
TEST_F(CheckProgram, LevelOfDetailReportLines) {
  struct Case {
    const char* name;
    std::vector<std::pair<float, float>> lods;  // in and out distances, in order
    const char* report;
    const char* repairedReport;
  };
  const Case cases[] = {
      {"overlap", {{0, 10}, {5, 20}}, "\nLod errors         : 1 possible overlap; \n",
       "\nLod errors         : 1 possible overlap; \nAuto-fix - No problems\n"},
      {"same distance", {{10, 10}}, "\nLod errors         : 1 with same distance; \n",
       "\nLod errors         : 1 with same distance; \nAuto-fix - No problems\n"},
      {"two swaps", {{30, 20}, {50, 40}},
       "\nLod errors         : 2 distance swaps; \n",
       "\nLod errors         : 2 distance swaps; \nAuto-fix - No problems\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qpfFile* f = qpfNewFile("model");
    qpfObject* o = addObject(f);
    for (auto [in, out] : c.lods) addVertices(addPatch(addLOD(o, in, out)), kqpfPolygon, triangle(in));
    kqttest::stampFixedDate(f);
    write("a.hqm", f);
    kqttest::RunResult r = run({"a.hqm"});
    EXPECT_EQ(r.err, std::string("hqmcheck : [a.hqm] ") + c.report);
    EXPECT_EQ(r.status, 1);
    r = run({"-a", "a.hqm"});
    EXPECT_EQ(r.err, std::string("hqmcheck : [a.hqm] ") + c.repairedReport);
    EXPECT_EQ(r.status, 0);
  }
}

// -Dt keeps the repair off the texture co-ordinates: the file is written
// back with them as they were; -w2 lets them pass.
TEST_F(CheckProgram, TextureOptions) {
  const std::vector<Fixture> all = fixtures();
  const Fixture& texture = all[3];
  ASSERT_STREQ(texture.name, "texture beyond the wraps");
  write("a.hqm", model(texture.fill));
  kqttest::RunResult r = run({"-a", "-Dt", "a.hqm"});
  EXPECT_EQ(r.err, std::string("hqmcheck : [a.hqm] ") + texture.repairedReport);
  EXPECT_EQ(run({"a.hqm"}).err, std::string("hqmcheck : [a.hqm] ") + texture.report);
  r = run({"-w2", "a.hqm"});
  EXPECT_EQ(r.err, "hqmcheck : [a.hqm] - No errors found\n");
  EXPECT_EQ(r.status, 0);
}

TEST_F(CheckProgram, SegmentModeAndMaterialFiles) {
  write("a.hqm", model(cleanPatch));
  write("m.hqv", kqttest::buildMaterialFile(2, 1));
  options_.argv0 = "hqmtool";
  kqttest::RunResult r = run({"-hqmcheck", "a.hqm", "m.hqv"});
  const std::string program = "hqmtool";
  EXPECT_EQ(r.err, program + " : [a.hqm] \nHqmcheck - - No errors found\n" + program +
                       " : [m.hqv] \nHqmcheck - - No errors found\n"
                       "\nTotal Hqmcheck statistics for 2 files - No errors found\n");
  EXPECT_EQ(r.status, 0);
  r = run({"-s", "hqmcheck", "a.hqm"});
  EXPECT_EQ(r.err, "hqmcheck : [a.hqm] - No errors found\n");
}

// The shipped fixtures against their checked-in reports.
TEST_F(CheckProgram, ShippedFixturesMatchTheirReports) {
  const std::string data = std::string(KQT_TEST_DATA) + "/ptool/check/";
  for (const char* name : {"attributes", "points", "pmesh", "lods-bounds", "mergeable"}) {
    SCOPED_TRACE(name);
    kqttest::writeFile(dir_ / "a.hqm", kqttest::readFile(data + name + ".hqm"));
    kqttest::RunResult plain = run({"a.hqm"});
    kqttest::RunResult fixed = run({"-a", "a.hqm"});
    std::string got = "status " + std::to_string(plain.status) + "\n" + plain.err + "==== -a\nstatus " +
                      std::to_string(fixed.status) + "\n" + fixed.err;
    EXPECT_EQ(got, kqttest::readFile(data + name + ".report"));
  }
}

class CheckRun : public CheckProgram {
 protected:
  void SetUp() override {
    CheckProgram::SetUp();
    auto normals = fixtures()[1].fill;  // two bad normals: distortions when repaired
    auto faces = fixtures()[6].fill;    // a repeated face index: repaired without distortion
    write("n1.hqm", model(normals));
    write("n2.hqm", model(normals));
    write("f1.hqm", model(faces));
    write("f2.hqm", model(faces));
    write("ok.hqm", model(cleanPatch));
  }
  // The faulty files again, as a repair before wrote them back clean.
  void writeFaulty() {
    write("f1.hqm", model(fixtures()[6].fill));
    write("f2.hqm", model(fixtures()[6].fill));
    write("n1.hqm", model(fixtures()[1].fill));
    write("n2.hqm", model(fixtures()[1].fill));
  }
};

TEST_F(CheckRun, ExitStatusForOneAndSeveralFiles) {
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {{"ok.hqm"}, 0},
      {{"ok.hqm", "ok.hqm"}, 0},
      {{"f1.hqm"}, 1},                    // errors, repair off
      {{"ok.hqm", "f1.hqm"}, 1},          // the totals hold an error class
      {{"-a", "f1.hqm", "f2.hqm"}, 0},    // repaired without distortions
      {{"-a", "n1.hqm"}, 1},              // distortions reported
      {{"-a", "ok.hqm", "n2.hqm"}, 1},
  };
  for (const Case& c : cases) {
    writeFaulty();
    kqttest::RunResult r = run(c.args);
    EXPECT_EQ(r.status, c.status) << ::testing::PrintToString(c.args) << r.err;
  }
}

// The same rule when hqmtool runs the check as a segment, alone or after a
// tool that writes the file; a repair that nothing else writes is written
// back all the same.
TEST_F(CheckRun, ExitStatusInSegmentMode) {
  options_.argv0 = "hqmtool";
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {{"-hqmcheck", "ok.hqm"}, 0},
      {{"-hqmcheck", "f1.hqm"}, 1},
      {{"-hqmcheck", "ok.hqm", "f1.hqm", "f2.hqm"}, 1},
      {{"-hqmcheck", "-a", "f1.hqm"}, 0},
      {{"-hqmcheck", "-a", "f1.hqm", "f2.hqm"}, 0},
      {{"-hqmcheck", "-a", "ok.hqm", "n1.hqm"}, 1},
      {{"-hqmmerge", "-hqmcheck", "f1.hqm"}, 1},
      {{"-hqmmerge", "-hqmcheck", "-a", "f1.hqm", "f2.hqm"}, 0},
      {{"-s", "hqmcheck", "-a", "n2.hqm"}, 1},
  };
  for (const Case& c : cases) {
    writeFaulty();
    kqttest::RunResult r = run(c.args);
    EXPECT_EQ(r.status, c.status) << ::testing::PrintToString(c.args) << r.err;
  }
  write("f1.hqm", model(fixtures()[6].fill));
  kqttest::RunResult r = run({"-hqmcheck", "-a", "f1.hqm"});
  EXPECT_EQ(r.err,
            "hqmtool : [f1.hqm] \nHqmcheck - \nGeometry errors    : 1 pmesh triangle; \n"
            "Auto-fix stats\nDropped structures : 1 triangle;\n");
  options_.argv0 = "hqmcheck";
  EXPECT_EQ(run({"f1.hqm"}).err, "hqmcheck : [f1.hqm] - No errors found\n");
}

// The kwl tool line names its own tools in the segment prefix, the totals
// heading and the help title.
TEST_F(CheckRun, KwlLineNamesItsTools) {
  options_.argv0 = "kwlcheck";
  kqttest::RunResult r = kqttest::runProgram("kwltool", {"f1.hqm", "n1.hqm"}, options_);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("\nTotal Kwlcheck statistics for 2 files \nGeometry errors    : 1 pmesh triangle; "
                       "2 bad normals; \n"),
            std::string::npos)
      << r.err;
  r = kqttest::runProgram("kwltool", {"-h"}, options_);
  EXPECT_NE(r.out.find("\nCheck the validity of a geometry file and determine erroneous constructs.\n"
                       "\nFiles in:  .hqm, .hqv\n"),
            std::string::npos)
      << r.out;
  options_.argv0 = "kwltool";
  r = kqttest::runProgram("kwltool", {"-kwlcheck", "ok.hqm"}, options_);
  EXPECT_EQ(r.err, "kwltool : [ok.hqm] \nKwlcheck - - No errors found\n");
  EXPECT_EQ(r.status, 0);
}

TEST_F(CheckRun, TotalsOfThreeFilesWithErrors) {
  kqttest::RunResult r = run({"f1.hqm", "f2.hqm", "n1.hqm"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("\nTotal Hqmcheck statistics for 3 files \nGeometry errors    : 2 pmesh triangles; "
                       "2 bad normals; \n"),
            std::string::npos)
      << r.err;
}

TEST_F(CheckRun, PromptAnswers) {
  // y repairs the one file; a single input keeps the totals' repair flag off,
  // so its errors still make the status 1.
  options_.stdinText = "y";
  kqttest::RunResult r = run({"-P", "f1.hqm"});
  EXPECT_EQ(r.out, "Auto-fix file (y/n/a/v/q) ? ");
  EXPECT_NE(r.err.find("Auto-fix stats\nDropped structures : 1 triangle;\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.status, 1);
  options_.stdinText = std::nullopt;
  EXPECT_EQ(run({"f1.hqm"}).err, "hqmcheck : [f1.hqm] - No errors found\n");

  // a: this file and every later one are repaired without asking; with
  // several inputs only distortions give status 1.
  options_.stdinText = "a";
  r = run({"-P", "ok.hqm", "f2.hqm", "n1.hqm", "n2.hqm"});
  EXPECT_EQ(r.out, "Auto-fix file (y/n/a/v/q) ? ");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Distortions        : 4 normals;\n"), std::string::npos) << r.err;

  // v stops the questions; later files are reported only. Line ends of a
  // script are passed over.
  write("f1.hqm", model(fixtures()[6].fill));
  write("f2.hqm", model(fixtures()[6].fill));
  options_.stdinText = "v\n";
  r = run({"-P", "f1.hqm", "f2.hqm"});
  EXPECT_EQ(r.out, "Auto-fix file (y/n/a/v/q) ? ");
  EXPECT_EQ(r.status, 1);

  // An unknown answer asks again; capitals count as small letters; n keeps
  // the file as it is.
  options_.stdinText = "x\nN";
  r = run({"-P", "f1.hqm"});
  EXPECT_EQ(r.out, "Auto-fix file (y/n/a/v/q) ? Auto-fix file (y/n/a/v/q) ? ");
  EXPECT_EQ(r.err.find("Auto-fix stats"), std::string::npos);

  // The end of input answers no for each file. With several inputs in
  // prompt mode the totals count as repaired: no distortions, status 0.
  options_.stdinText = "";
  r = run({"-P", "f1.hqm", "f2.hqm"});
  EXPECT_EQ(r.out, "Auto-fix file (y/n/a/v/q) ? Auto-fix file (y/n/a/v/q) ? ");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("\nTotal Hqmcheck statistics for 2 files "), std::string::npos);
}

TEST_F(CheckRun, QuitEndsTheRunWithoutTotals) {
  options_.stdinText = "q";
  kqttest::RunResult r = run({"-P", "f1.hqm", "f2.hqm"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Auto-fix file (y/n/a/v/q) ? ");
  EXPECT_EQ(r.err.find("f2.hqm"), std::string::npos);
  EXPECT_EQ(r.err.find("Total"), std::string::npos);
}

TEST_F(CheckRun, UsageErrors) {
  kqttest::RunResult r = run({"-w0", "ok.hqm"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Number of texture wraps must be 1 or greater\nOption -h gives further help\n"),
            std::string::npos)
      << r.err;
  options_.stdinText = kqttest::readFile(dir_ / "ok.hqm");
  r = run({"-P"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("No input files given."), std::string::npos) << r.err;
}

}  // namespace
