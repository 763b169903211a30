// hqmreduce and hqmstrip through hqmtool: help pages, fatal option errors,
// the option settings, summaries and the output read back.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "pfile/pfbody.h"
#include "pfile/pffile.h"
#include "pfile/pfobject.h"
#include "pfile/pfsurface.h"
#include "ptool/support/checkmodel.h"
#include "support/toolfixture.h"
#include "tools/hqmreduce.h"
#include "tools/hqmstrip.h"
#include "tools/tlsettings.h"
#include "util/edition.h"
#include "util/getparam.h"
#include "util/pgeneral.h"

namespace {

using kqttest::RunOptions;
using kqttest::RunResult;
using kqttest::ScratchDir;

// A file of one patch: a flat grid of n x n unit squares (two triangles
// each), plus an optional sliver along the bottom (on the boundary: it goes
// and leaves a gap). With n = 0 the patch holds a sphere list alone.
qpfFile* gridFile(int n, bool sliver = false, bool reversed = false) {
  // Each level is attached to its parent as soon as it is made, giving a single chain of file,
  // object, LOD and patch; every primitive added below lands in that one patch.
  qpfFile* file = qpfNewFile("grid");
  qpfObject* object = qpfCreateObject();
  (void)qpfAddObject(file, object);
  qpfLOD* lod = qpfCreateLOD();
  (void)qpfAddLOD(object, lod);
  qpfPatch* patch = qpfCreatePatch();
  (void)qpfAddPatch(lod, patch);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      // Both halves of a square share the diagonal from (x, y) to (x+1, y+1) and run
      // counter-clockwise seen from +z, so the whole grid has one normal. The triangle count is 2
      // * n * n: 32 for n = 4, 8 for n = 2.
      const float x = static_cast<float>(i), y = static_cast<float>(j);
      (void)checkmodel::addVertices(patch, kqpfPolygon, {{{x, y, 0}}, {{x + 1, y, 0}}, {{x + 1, y + 1, 0}}});
      (void)checkmodel::addVertices(patch, kqpfPolygon, {{{x, y, 0}}, {{x + 1, y + 1, 0}}, {{x, y + 1, 0}}});
    }
  }
  // The same three corners as the first triangle of square (0, 0), listed in the opposite order,
  // so it faces the other way.
  if (reversed) (void)checkmodel::addVertices(patch, kqpfPolygon, {{{0, 0, 0}}, {{1, 1, 0}}, {{1, 0, 0}}});
  // Keeps the patch from being empty while the file still holds no triangle at all.
  if (n == 0) (void)checkmodel::addSpheres(patch, {{0, 0, 0, 1}});
  // The long side spans the whole bottom edge and the tip lies 0.01 below its middle. For n = 2
  // the two sharp angles are atan(0.01 / 1), about 0.57 degrees: above the default -ta of 0.01,
  // below the -ta5 used in Summaries.
  if (sliver) {
    const float top = static_cast<float>(n);
    (void)checkmodel::addVertices(patch, kqpfPolygon, {{{top, 0, 0}}, {{0, 0, 0}}, {{top / 2, -0.01f, 0}}});
  }
  kqttest::stampFixedDate(file);
  return file;
}

class ReduceTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // The edition is state of the whole process, so it is set before each test instead of relying
    // on what an earlier one left.
    kqt::qSetEdition(kqt::kEditionHqm);
    // Running inside the scratch directory lets tests pass the bare name a.hqm, which is also how
    // the name then appears in the expected log lines.
    options_.cwd = dir_.path();
  }
  RunResult run(const std::string& tool, std::vector<std::string> args) {
    // The program started is hqmtool in every case; the name in argv[0] is what makes it act as
    // hqmreduce or hqmstrip.
    options_.argv0 = dir_ / tool;
    return kqttest::runProgram("hqmtool", args, options_);
  }
  ScratchDir dir_;
  // Kept between calls of run() within one test, so a stdinText that was set stays in force until
  // it is overwritten.
  RunOptions options_;
};

// The page after the banner (its first two lines).
std::string afterBanner(const std::string& page) {
  const size_t end = page.find("\n\n");
  // Skips exactly two newlines. The pages have a third one there, which is why the expected texts
  // start with a newline. A page without a blank line comes back whole, so the failure message
  // shows it.
  return end == std::string::npos ? page : page.substr(end + 2);
}

const std::string kCommonEntries =
    "  @<file>    : Read further options and file names from a response file.\n"
    "  -?, -h     : for this help screen.\n"
    "  -b         : Disable back-up creation.\n"
    "  -Dc        : Disable pre-coalescing.\n"
    "  -Dr        : Switch rounding off.\n";

TEST_F(ReduceTool, HelpPagesByteForByte) {
  RunResult r = run("hqmreduce", {"-h"});
  EXPECT_EQ(r.status, 1);
  // rfind with position 0 can match only at the start, so a result of 0 means "starts with".
  EXPECT_EQ(r.out.rfind("hqmreduce v3.06", 0), 0u) << r.out;
  const std::string reduce = afterBanner(r.out);
  EXPECT_EQ(reduce.rfind("\nFiles in:  .hqm\nFiles out: .hqm\n\nCommand Line : hqmreduce [options] [files]\n\n"
                         "where options can be :-\n" + kCommonEntries, 0), 0u)
      << reduce;
  const std::string ownEntries =
      "  -vw[n]     : Increment or set the warning reporting level, see -ve\n"
      "  -m<t..>    : Select reduction methods, where t can be one or more of\n"
      "                   d    : Remove duplicate triangles\n"
      "                   r    : Use Rectangle reduction method\n"
      "                   1    : Use 180 degree reduction method\n"
      "                   3    : Use 360 degree reduction method\n"
      "               Default setting is -md13\n"
      "  -P         : Print information and pause between each reduction cycle \n"
      "               (allowing user to end the reduction process).\n"
      "  -s         : Create only single faced triangles when reversed duplicates\n"
      "               are found\n"
      "  -t<c,e,n,t>: Set all 4 reduction Tolerences, see tc, te, tn and tt options\n"
      "  -tc<col>   : Cooked colour tolerence (0-1), default 0.005\n"
      "  -te<ang>   : Straight Edge tolerence (0-90), default 1\n"
      "  -ti<no>    : Sets the number of reducing iterations to perform, the default\n"
      "               is until there are no more reductions.\n"
      "  -tn<ang>   : Triangle Normal tolerence (0-90), default 1\n"
      "  -tt<ang>   : Triangle shape tolerence (0-60), default 2\n"
      "  -tw<ang>   : Set Warm-up Increment (for large normal tol) (0-tn), default 5\n"
      "  -v         : Switch verbose mode on.\n"
      "\nIf no files are given, input is assumed to be from stdin and output is to\nstdout unless -o option is used\n\n"
      "Note * This utility destroys all normal information\n\n";
  EXPECT_NE(reduce.find(ownEntries), std::string::npos) << reduce;
  // The distance from the match to the end equals the length of the block, so nothing may follow
  // it on the page.
  EXPECT_EQ(reduce.size() - reduce.find(ownEntries), ownEntries.size());

  r = run("hqmstrip", {"-h"});
  EXPECT_EQ(r.status, 1);
  const std::string strip = afterBanner(r.out);
  EXPECT_EQ(strip.rfind("\nRemove problematic small triangle formations from the geometry file.\n"
                        "\nFiles in:  .hqm\nFiles out: .hqm\n\nCommand Line : hqmstrip [options] [files]\n\n"
                        "where options can be :-\n" + kCommonEntries, 0), 0u)
      << strip;
  const std::string stripEnd =
      "  -vw[n]     : Increment or set the warning reporting level, see -ve\n"
      "  -ta<ang>   : Set smallest angle tolerence, default 0.01\n"
      "  -v         : Switch verbose mode on.\n"
      "\nIf no files are given, input is assumed to be from stdin and output is to\nstdout unless -o option is used\n\n";
  // Must stop the test here: on a shorter page the subtraction below would wrap and substr would
  // throw.
  ASSERT_GE(strip.size(), stripEnd.size());
  EXPECT_EQ(strip.substr(strip.size() - stripEnd.size()), stripEnd);
}

TEST_F(ReduceTool, FatalOptionErrorsEndWithStatus1) {
  // A readable input file exists, so that the status of 1 comes from the option and not from a
  // missing model.
  ASSERT_TRUE(kqttest::writeModel(gridFile(2), dir_ / "a.hqm"));
  struct Case {
    std::string tool;
    std::vector<std::string> args;
    std::string message;
  };
  // Covers a -m with no known letter, a list of three values instead of four, both limits as
  // exclusive (0 for -tw, 60 for -ta), and text that is not a number.
  const Case cases[] = {
      {"hqmreduce", {"-mxy"}, "No reduction method specified.\nOption -h gives further help\n"},
      {"hqmreduce", {"-t0.01,2,3"}, "4 tolerences expected with the -t option\nOption -h gives further help\n"},
      {"hqmreduce", {"-tw0"}, "Invalid value (0) given for option -tw, it must be greater than 0.\n"},
      {"hqmreduce", {"-tnabc"}, "Invalid value (abc) given for option -tn.\n"},
      {"hqmstrip", {"-ta60"}, "Invalid value (60) given for option -ta, it must be below 60.\n"},
      {"hqmstrip", {"-tafive"}, "Invalid value (five) given for option -ta.\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("a.hqm");
    const RunResult r = run(c.tool, args);
    EXPECT_EQ(r.status, 1) << c.args[0];
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args[0] << ": " << r.err;
  }
}

// The parser's settings, read in process.
TEST(ReduceOptions, MethodLettersToleranceListAndSingleFaced) {
  kqt::qSetEdition(kqt::kEditionHqm);
  struct Case {
    std::vector<std::string> args;
    uint32_t methods;
  };
  // The letters add up as d = 2, r = 4, 1 = 8 and 3 = 16, so the default d13 is 26. With -s the 2
  // is replaced by 1, giving 25. A later -m replaces the whole mask, including the part set by -s,
  // hence 8. Unknown characters are passed over: r-d?1 is 4 + 2 + 8 = 14.
  const Case cases[] = {
      {{}, 26}, {{"-s"}, 25}, {{"-s", "-m1"}, 8}, {{"-m3r"}, 20}, {{"-mr-d?1"}, 14}, {{"-P"}, 26},
  };
  for (const Case& c : cases) {
    // The parser works on global settings and a global iterator; without these resets a case would
    // start from the mask and position left by the one before.
    qtlResetSettings();
    qtlRedReset();
    qgpResetIterator();
    std::vector<std::string> words{"hqmreduce"};
    words.insert(words.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    // The pointers refer to the strings' own buffers, so words must be complete before this loop
    // and stay unchanged until the parser returns.
    for (std::string& w : words) argv.push_back(w.data());
    // Ends the array as main's argv does; it is not part of the count, which is taken from words.
    argv.push_back(nullptr);
    qtlGetHqmreduceOptions(static_cast<int>(words.size()), argv.data());
    EXPECT_EQ(qtlRedState.methods, c.methods) << (c.args.empty() ? "" : c.args[0]);
  }
  qtlResetSettings();
  qtlRedReset();
  qgpResetIterator();
  std::string a0 = "hqmreduce", a1 = "-t0.01,2,3,4";
  char* argv[] = {a0.data(), a1.data(), nullptr};
  qtlGetHqmreduceOptions(2, argv);
  // The list is read in the order colour, edge, normal, shape, matching <c,e,n,t> in the help
  // page.
  EXPECT_FLOAT_EQ(qtlRedState.colourTolerance, 0.01f);
  EXPECT_FLOAT_EQ(qtlRedState.edgeTolerance, 2);
  EXPECT_FLOAT_EQ(qtlRedState.normalTolerance, 3);
  EXPECT_FLOAT_EQ(qtlRedState.shapeTolerance, 4);
  // Leaves default settings for whatever test runs next in this process.
  qtlResetSettings();
  qtlRedReset();
}

TEST_F(ReduceTool, Summaries) {
  struct Case {
    std::string tool;
    // A plain function pointer is enough because the lambdas capture nothing; each case builds its
    // own model when its turn comes.
    qpfFile* (*model)();
    std::vector<std::string> args;
    std::string summary;
  };
  // The percentage is the share removed, to one decimal: 30 of 32 is 93.75, shown as 93.8. A
  // single square is already two triangles and cannot shrink.
  const Case cases[] = {
      {"hqmreduce", [] { return gridFile(4); }, {}, "hqmreduce - 32 Triangles -> 2 Triangles (93.8% reduction)\n"},
      {"hqmreduce", [] { return gridFile(1); }, {}, "hqmreduce - No Reduction\n"},
      {"hqmreduce",
       [] {
         // Three points on one line, away from the square, raise the count to 3; dropping that
         // triangle leaves 2, and 1 of 3 is 33.3%.
         qpfFile* f = gridFile(1);
         qpfPatch* p = qpfGetFrstPatch(qpfGetFrstLOD(qpfGetFrstObject(f)));
         (void)checkmodel::addVertices(p, kqpfPolygon, {{{5, 0, 0}}, {{6, 0, 0}}, {{7, 0, 0}}});  // no area
         return f;
       },
       {},
       "hqmreduce - 1 Small triangle dropped.\n3 Triangles -> 2 Triangles (33.3% reduction)\n"},
      {"hqmstrip", [] { return gridFile(2); }, {}, "hqmstrip - No Triangles Dropped\n"},
      {"hqmstrip", [] { return gridFile(2, true); }, {"-ta5"}, "hqmstrip - 1 Small triangle removed,9 -> 8 triangles\n"},
      {"hqmstrip", [] { return gridFile(0); }, {}, "hqmstrip - No Triangles Dropped\n"},
  };
  for (const Case& c : cases) {
    // The tools write over their input, so the model is written afresh for each case.
    ASSERT_TRUE(kqttest::writeModel(c.model(), dir_ / "a.hqm"));
    std::vector<std::string> args = c.args;
    args.push_back("a.hqm");
    const RunResult r = run(c.tool, args);
    EXPECT_EQ(r.status, 0) << r.err;
    // Compares the whole error stream, so any extra warning also fails the case.
    EXPECT_EQ(r.err, c.tool + " : [a.hqm] -> [a.hqm]\n" + c.summary);
  }
}

// A reversed duplicate goes into a new two-sided patch; the walk over the
// patches does not take up the patch it appended, and ends.
TEST_F(ReduceTool, ReversedDuplicateMakesATwoSidedPatch) {
  ASSERT_TRUE(kqttest::writeModel(gridFile(1, false, true), dir_ / "a.hqm"));
  const RunResult r = run("hqmreduce", {"-Dc", "a.hqm"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The square's two triangles plus the reversed one make 3; the opposed pair counts as one
  // afterwards.
  EXPECT_EQ(r.err, "hqmreduce : [a.hqm] -> [a.hqm]\nhqmreduce - 3 Triangles -> 2 Triangles (33.3% reduction)\n");
  qpfFile* out = nullptr;
  ASSERT_EQ(qpfLoadFile((dir_ / "a.hqm").c_str(), &out), 0);
  qpfLOD* lod = qpfGetFrstLOD(qpfGetFrstObject(out));
  // Has to be fatal, since the next line dereferences the second patch.
  ASSERT_EQ(checkmodel::countPatches(lod), 2);
  EXPECT_EQ(qpfGetNextPatch(qpfGetFrstPatch(lod))->backKind, 3);
  qpfFreeFile(out);
  // Takes the file the first run wrote, which already holds the two-sided patch; only a normal end
  // is required.
  const RunResult single = run("hqmreduce", {"-s", "a.hqm"});
  EXPECT_EQ(single.status, 0) << single.err;
}

TEST_F(ReduceTool, PauseWithoutVerticesAndOnStandardInput) {
  ASSERT_TRUE(kqttest::writeModel(gridFile(0), dir_ / "a.hqm"));
  RunResult r = run("hqmreduce", {"-P", "a.hqm"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "hqmreduce : [a.hqm] -> [a.hqm]\nNo triangles in file\n");
  // Without -P the same model gives just the file line: the message about missing triangles
  // belongs to the pause mode.
  r = run("hqmreduce", {"a.hqm"});
  EXPECT_EQ(r.err, "hqmreduce : [a.hqm] -> [a.hqm]\n");
  // With no file name the model would come from standard input, which -P needs for the user's
  // replies, so the combination is refused.
  r = run("hqmreduce", {"-P"});
  EXPECT_EQ(r.status, 1) << r.err;
}

TEST_F(ReduceTool, PauseAnsweredFromStandardInput) {
  ASSERT_TRUE(kqttest::writeModel(gridFile(4), dir_ / "a.hqm"));
  options_.stdinText = "q";
  // With -m3 alone the 360 method is the only one that could run, so its progress line shows
  // whether any cycle was started.
  RunResult r = run("hqmreduce", {"-P", "-m3", "a.hqm"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Type 'q' to quit reduction, any other to continue : "), std::string::npos) << r.out;
  // The prompt comes before the first cycle, so answering q there means no reduction is reported.
  EXPECT_EQ(r.err.find("360 reduction no 1"), std::string::npos) << r.err;
  // No reply is available at the prompt; the tool must still come to a normal end instead of
  // waiting or asking for ever.
  options_.stdinText = "";
  r = run("hqmreduce", {"-P", "-m3", "a.hqm"});
  EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
