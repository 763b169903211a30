// hqmnorm through hqmtool: the normals written, the patch filter with -w and
// -P, the method options, the layout without normals, the empty file and
// the help page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pfile/pfbody.h"
#include "pfile/pffile.h"
#include "pfile/pfgeom.h"
#include "pfile/pfobject.h"
#include "pfile/pfvertex.h"
#include "support/toolfixture.h"
#include "util/edition.h"

namespace {

using kqttest::RunResult;

// Fixture for hqmnorm. run() starts hqmtool with an argv0 ending in hqmnorm, and normals() then
// loads the written file, so the tests judge what reached the disk and not just the log.
class Norm : public ::testing::Test {
 protected:
  void SetUp() override {
    kqt::qSetEdition(kqt::kEditionHqm);
    options_.cwd = dir_.path();
    options_.argv0 = dir_ / "hqmnorm";
  }
  RunResult run(std::vector<std::string> args) { return kqttest::runProgram("hqmtool", args, options_); }
  // The normal bit of every patch's surface and the normal of its first vertex.
  std::vector<std::pair<int, float>> normals(const std::string& name) {
    // Stays empty when the file can't be loaded, which the size check in the caller then reports.
    std::vector<std::pair<int, float>> out;
    qpfFile* file = nullptr;
    if (qpfLoadFile((dir_ / name).c_str(), &file) != 0) return out;
    // Walks the first level of the first object alone, which is where the models built here keep
    // their patches.
    for (qpfPatch* p = file->firstObject->firstLOD->firstPatch; p != nullptr; p = p->next) {
      float n[3] = {0, 0, 0};
      qpfGeometry* g = p->firstGeometry;
      // The geometry is turned into a pmesh before its first vertex is read. If there is no
      // geometry, or the conversion fails, n stays zero and the patch reports 0.
      if (g != nullptr && qpfMakePmesh(g) == 0) qpfGetVertexNormal(qpfGetFrstVERTEX(g), n);
      out.push_back({p->vertexFlags & kqpfVertexNormal, n[2]});
    }
    qpfFreeFile(file);
    return out;
  }
  kqttest::ScratchDir dir_;
  kqttest::RunOptions options_;
};

TEST_F(Norm, SmoothNormalsAreWrittenAndTheFilterSkipsCookedPatches) {
  struct Case {
    std::vector<std::string> args;
    int format;  // the patches' vertex format
    std::vector<std::pair<int, float>> expected;
    std::string log;
  };
  // -Dc keeps the two like patches apart, so two results are expected per case. Format 2 is
  // reported as COOKED and passed over unless -w is given. Format 1 with -P is reported as
  // NORMALISED and keeps its zero normals, hence {1, 0}. A strip of 10 vertices gives 10 - 2 = 8
  // triangles, as the -mf log line says.
  const Case cases[] = {
      {{"-v", "-Dc"}, 0, {{1, 1}, {1, 1}}, "1 Object, 2 Patches\nPatch 1 of 2, "},
      {{"-v", "-Dc", "-mg"}, 0, {{1, 1}, {1, 1}}, "Extracting Patch 2 of 2, "},
      {{"-v", "-Dc", "-mf"}, 0, {{1, 1}, {1, 1}}, "Patch 1 of 2, 8 triangles, 0 small, 10 vertices, -     "},
      {{"-v", "-Dc"}, 2, {{0, 0}, {0, 0}}, "Patch 1 of 2, COOKED\n"},
      {{"-v", "-Dc", "-w"}, 2, {{1, 1}, {1, 1}}, "\b\b\b\b0 Break-aways\n"},
      {{"-v", "-Dc", "-P"}, 1, {{1, 0}, {1, 0}}, "Patch 2 of 2, NORMALISED\n"},
  };
  for (const Case& c : cases) {
    // The format is part of the trace because the same arguments occur with formats 0 and 2.
    SCOPED_TRACE(c.args.back() + " format " + std::to_string(c.format));
    // Built again for each case, because the run before has written its result over a.hqm.
    ASSERT_TRUE(kqttest::writeModel(kqttest::buildStripModel(1, 1, 2, 1, 10, c.format), dir_ / "a.hqm"));
    std::vector<std::string> args = c.args;
    args.push_back("a.hqm");
    RunResult r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(c.log), std::string::npos) << r.err;
    std::vector<std::pair<int, float>> got = normals("a.hqm");
    // Must hold before the loop, which indexes both vectors by the same i.
    ASSERT_EQ(got.size(), c.expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].first, c.expected[i].first) << i;
      // The sign is dropped, so a normal along either direction of z passes.
      EXPECT_EQ(std::abs(got[i].second), c.expected[i].second) << i;
    }
  }
  // Quiet runs print only the file line.
  ASSERT_TRUE(kqttest::writeModel(kqttest::buildStripModel(1, 1, 1, 1, 10), dir_ / "a.hqm"));
  EXPECT_EQ(run({"a.hqm"}).err, "hqmnorm : [a.hqm] -> [a.hqm]\n");
}

TEST_F(Norm, UsageErrorsAndRefusals) {
  ASSERT_TRUE(kqttest::writeModel(kqttest::buildStripModel(1, 1, 1, 1, 10), dir_ / "a.hqm"));
  // Giving the same method twice is refused just like giving two different ones.
  for (const auto& args : {std::vector<std::string>{"-mp", "-mp"}, std::vector<std::string>{"-mf", "-mg"}}) {
    std::vector<std::string> all = args;
    all.push_back("a.hqm");
    RunResult r = run(all);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Cannot use more than one normalising method at the same time\n"
                         "Option -h gives further help\n"),
              std::string::npos)
        << r.err;
  }
  // A layout without normals cannot hold them.
  RunResult r = run({"-Lpct", "a.hqm"});
  // The letters p, c and t ask for points, cooked colours and texture co-ordinates. With n left
  // out there is nowhere to store the result, so the reason is logged as well as the line naming
  // the file.
  EXPECT_NE(r.err.find("holds no normals"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Failed to hqmnorm file a.hqm\n"), std::string::npos) << r.err;
}

TEST_F(Norm, HelpPageShowsTheCurrentTolerance) {
  // -tn45 stands before -h, so its value has been taken by the time the page is printed, and the
  // page has to show 45.
  RunResult r = run({"-tn45", "-h"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(kqttest::missingInOrder(
                r.out, {"\nAutomatically generate and apply vertex normals to a geometry.\n",
                        "  -mf        : Create facetted normals, default are smooth.\n",
                        "  -mg        : Create smooth normals globally\n",
                        "  -mp        : Create smooth normals on a patch by patch basis, (default)\n",
                        "  -P         : Protect normals if already present.\n",
                        "  -tn<ang>   : Tolerence of normal difference in degrees (0-180), default 45\n",
                        "  -v         : Switch verbose mode on.\n", "  -w         : Over-write cooked values.\n",
                        "Note * All existing normals will be destroyed and re-calculated unless the -P\n"
                        "       option is used.\n\n"}),
            "");
}

}  // namespace
