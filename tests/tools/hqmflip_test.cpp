// hqmflip through hqmtool: the three methods' summaries, the section
// question from piped answers, -P refusing standard input, the empty file
// and the help page.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "pfile/pffile.h"
#include "pfile/pfgeom.h"
#include "pfile/pfnodes.h"
#include "pfile/pfobject.h"
#include "pfile/pfsurface.h"
#include "pfile/pfvertex.h"
#include "support/toolfixture.h"
#include "util/edition.h"

namespace {

using kqttest::RunResult;
using P = std::array<float, 3>;

// A geometry file of one patch holding the given polygons.
qpfFile* polygonModel(const std::vector<std::vector<P>>& polygons) {
  // The caller owns the returned file; the tests pass it straight to writeModel, which takes it
  // over.
  qpfFile* file = qpfNewFile("model");
  kqttest::stampFixedDate(file);
  qpfObject* object = qpfCreateObject();
  qpfAddObject(file, object);
  qpfLOD* lod = qpfCreateLOD();
  qpfAddLOD(object, lod);
  qpfPatch* patch = qpfCreatePatch();
  qpfAddPatch(lod, patch);
  qpfSetSurfaceVertex(qpfGetPatchSurface(patch), 0xff, 0);
  // An empty list leaves the patch in place without geometry, which sphereModel builds on. Every
  // corner gets a vertex of its own, so neighbouring triangles share corners by equal coordinates
  // only, not by a common vertex.
  for (const auto& poly : polygons) {
    qpfGeometry* g = qpfCreatePolygon();
    for (const P& p : poly) {
      qpfVertex* v = qpfCreateVertex();
      qpfSetVertexPoint(v, p.data());
      qpfAddVERTEX(g, v);
    }
    qpfAddGeometry(patch, g);
  }
  return file;
}

// A file of one sphere list: no vertices to mesh.
qpfFile* sphereModel() {
  // With no polygons given, the object, LOD and patch still exist, so the pointer chain used below
  // to reach the patch is never null.
  qpfFile* file = polygonModel({});
  qpfGeometry* spheres = qpfCreateSphere();
  qpfSphereNode* node = qpfCreateSphereNode();
  const float centre[3] = {1, 2, 3};
  qpfSetSphereNodeData(node, 0.5f, centre);
  qpfAddSphere(spheres, node);
  qpfAddGeometry(file->firstObject->firstLOD->firstPatch, spheres);
  return file;
}

// Three triangles in a row; the middle one turned against its neighbours.
qpfFile* rowWithOneTurned() {
  // Neighbours that agree run along their shared edge in opposite directions. Here the first and
  // second triangles both go from (1,0,0) to (0,1,0), and the second and third both go from
  // (1,1,0) to (1,0,0), so the middle one disagrees on both sides.
  return polygonModel({{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
                       {{1, 0, 0}, {0, 1, 0}, {1, 1, 0}},  // turned
                       {{1, 0, 0}, {2, 0, 0}, {1, 1, 0}}});
}

// Each test gets a fresh fixture and scratch directory, so files and piped input do not carry over
// between tests. Within one test options_ persists, and each run uses the stdinText set last.
class Flip : public ::testing::Test {
 protected:
  void SetUp() override {
    kqt::qSetEdition(kqt::kEditionHqm);
    options_.cwd = dir_.path();
    // The program started is hqmtool; this name as its argv[0] selects hqmflip, so the argument
    // lists need no -s option.
    options_.argv0 = dir_ / "hqmflip";
  }
  RunResult run(std::vector<std::string> args) { return kqttest::runProgram("hqmtool", args, options_); }
  kqttest::ScratchDir dir_;
  kqttest::RunOptions options_;
};

TEST_F(Flip, MethodsReportTheirCounts) {
  struct Case {
    std::vector<std::string> args;
    std::string summary;
  };
  // With two triangles facing one way and one the other, the orienting methods turn the minority,
  // which gives 1. -mg turns all three, so the middle one still disagrees afterwards.
  const Case cases[] = {
      {{"a.hqm"}, "hqmflip - 1 triangle flipped\n"},
      {{"-mp", "a.hqm"}, "hqmflip - 1 triangle flipped\n"},
      {{"-mf", "a.hqm"}, "hqmflip - 1 triangle flipped\n"},
      // note: polygon triangles are counted too.
      {{"-mg", "a.hqm"}, "hqmflip - 3 triangles flipped\n"},
      {{"-mg", "-mp", "a.hqm"}, "hqmflip - 1 triangle flipped\n"},  // the last method wins
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    // The tool writes over its input, so each case needs the model afresh; otherwise the second
    // would start from an already oriented file and count 0.
    ASSERT_TRUE(kqttest::writeModel(rowWithOneTurned(), dir_ / "a.hqm"));
    RunResult r = run(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "hqmflip : [a.hqm] -> [a.hqm]\n" + c.summary);
  }
  // Once oriented, a second run flips nothing.
  ASSERT_TRUE(kqttest::writeModel(rowWithOneTurned(), dir_ / "a.hqm"));
  ASSERT_EQ(run({"a.hqm"}).status, 0);
  EXPECT_EQ(run({"a.hqm"}).err, "hqmflip : [a.hqm] -> [a.hqm]\nhqmflip - 0 triangles flipped\n");
}

TEST_F(Flip, GlobalFlipOfAHundredStripTriangles) {
  // A strip of n vertices makes n - 2 triangles, so 102 vertices give the 100 expected below.
  ASSERT_TRUE(kqttest::writeModel(kqttest::buildStripModel(1, 1, 1, 1, 102), dir_ / "s.hqm"));
  RunResult r = run({"-mg", "s.hqm"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "hqmflip : [s.hqm] -> [s.hqm]\nhqmflip - 100 triangles flipped\n");
}

TEST_F(Flip, VerbosePatchLinesAndTheSectionQuestion) {
  ASSERT_TRUE(kqttest::writeModel(rowWithOneTurned(), dir_ / "a.hqm"));
  RunResult r = run({"-v", "a.hqm"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The nine polygon corners have only five distinct positions, so the count shows that equal
  // points were merged.
  EXPECT_NE(r.err.find("3 triangles, 0 small, 5 vertices, -     "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\b\b\b\b1 Flipped triangles\nhqmflip - 1 triangle flipped\n"), std::string::npos) << r.err;

  // Prompt mode: 2 A and 1 B proposes A; "y" switches to B, then "n" keeps it.
  ASSERT_TRUE(kqttest::writeModel(rowWithOneTurned(), dir_ / "a.hqm"));
  options_.stdinText = "y\nn\n";
  r = run({"-P", "a.hqm"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Piped answers are not echoed, so the second question follows the first on the same line.
  EXPECT_EQ(r.out,
            "\nSection with 2 A and 1 B facing -> A flip (y/n) ? "
            "Section with 2 A and 1 B facing -> B flip (y/n) ? \nContinuing -     ");
  // Settling on B turns the two A triangles instead of the single B one, hence 2 where the default
  // run gives 1.
  EXPECT_NE(r.err.find("hqmflip - 2 triangles flipped\n"), std::string::npos) << r.err;

  // -mf never asks.
  ASSERT_TRUE(kqttest::writeModel(rowWithOneTurned(), dir_ / "a.hqm"));
  // The answers are still on standard input; had they been used, the count would be 2 again.
  r = run({"-mf", "-P", "a.hqm"});
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("hqmflip - 1 triangle flipped\n"), std::string::npos) << r.err;
}

TEST_F(Flip, PromptRefusesStandardInputAndEmptyFiles) {
  ASSERT_TRUE(kqttest::writeModel(rowWithOneTurned(), dir_ / "a.hqm"));
  // The piped bytes are a valid model, so the refusal comes from -P and not from bad input.
  options_.stdinText = kqttest::readFile(dir_ / "a.hqm");
  RunResult r = run({"-P"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("No input files given."), std::string::npos) << r.err;

  ASSERT_TRUE(kqttest::writeModel(sphereModel(), dir_ / "e.hqm"));
  // Drops the piped model so that the sphere runs take only the named file.
  options_.stdinText = std::nullopt;
  r = run({"-P", "e.hqm"});
  EXPECT_NE(r.err.find("No triangles in file\n"), std::string::npos) << r.err;
  // Without -P the same file gives no such message.
  r = run({"e.hqm"});
  EXPECT_EQ(r.err.find("No triangles in file\n"), std::string::npos) << r.err;
}

TEST_F(Flip, HelpPage) {
  RunResult r = run({"-h"});
  EXPECT_EQ(r.status, 1);
  // An empty result means each piece was found in this order; text between the pieces is not
  // checked, so a bare option name pins only its presence and place.
  EXPECT_EQ(kqttest::missingInOrder(
                r.out, {"\nFlip the faces of geometry triangles.\n", "\nFiles in:  .hqm\n", "Files out: .hqm\n",
                        "  -Lp[nctso] :", "  -mf        : 'Intelligently' flip triangles on a file basis\n",
                        "  -mg        : Globally flip all triangles\n",
                        "  -mp        : 'Intelligently' flip triangles on a patch basis (default)\n", "  -Op",
                        "  -o<name>", "  -P         : Prompt mode. Enables user to interactively flip sections\n"
                                      "               (mf & mp methods only)\n",
                        "  -p<path>", "  -v         : Switch verbose mode on.\n", "  -vw[n]",
                        "\nIf no files are given, input is assumed to be from stdin and output is to\n"
                        "stdout unless -o option is used\n\n"
                        "Note * This utility destroys all normal information\n\n"}),
            "");
}

}  // namespace
