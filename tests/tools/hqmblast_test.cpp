// hqmblast through hqmtool: the option fatals, the summary lines, the
// cylinder table of -Cstat over several files, and the kwl line's
// differences.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pfile/pfbody.h"
#include "pfile/pfmodel.h"
#include "ptool/ptcyl.h"
#include "support/logcapture.h"
#include "tools/hqmblast.h"
#include "ptool/support/checkmodel.h"
#include "ptool/support/shapes.h"
#include "support/toolfixture.h"
#include "util/edition.h"

namespace {

using kqttest::RunOptions;
using kqttest::RunResult;
using kqttest::ScratchDir;
using shapes::Tris;

// A file of one patch per shape list (vertex flags as given), each triangle a polygon.
qpfFile* buildFile(const std::vector<Tris>& patches, int32_t flags = 0) {
  checkmodel::useSeparateLayout();
  qpfFile* f = qpfNewFile("model");
  qpfLOD* l = checkmodel::addLOD(checkmodel::addObject(f));
  // An empty list still yields an object, an LOD and one patch holding a single sphere, so the "no
  // vertices" cases in SummaryLines run on a real patch rather than on a bare record.
  if (patches.empty()) checkmodel::addSpheres(checkmodel::addPatch(l, flags), {{0, 0, 0, 1}});  // faceless
  for (const Tris& tris : patches) {
    qpfPatch* p = checkmodel::addPatch(l, flags);
    for (const shapes::Tri& t : tris) {
      // The corners go in by position alone and each triangle becomes its own polygon, so the
      // triangle counts in the tests follow directly from the shape: a tube of 24 sides and 4
      // segments is 24 * 4 * 2 = 192.
      std::vector<checkmodel::V> vs;
      for (const shapes::P& q : t) vs.push_back(checkmodel::V{{q[0], q[1], q[2]}});
      checkmodel::addVertices(p, kqpfPolygon, vs);
    }
  }
  kqttest::stampFixedDate(f);
  return f;
}

// Binary mode keeps the comparison byte for byte. A file that cannot be opened reads as an empty
// string.
std::string bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Blast : public ::testing::Test {
 protected:
  void SetUp() override {
    kqt::qSetEdition(kqt::kEditionHqm);
    options_.cwd = dir_.path();
    // The program started is hqmtool, but it gets this path as its own name; that selects the
    // blast tool and gives the "hqmblast" prefix the summary lines expect. The kwl tests replace
    // it before they run.
    options_.argv0 = dir_ / "hqmblast";
  }
  void write(const std::string& name, const std::vector<Tris>& patches, int32_t flags = 0) {
    // ASSERT_TRUE leaves this helper but not the test that called it, so after a failed write the
    // test goes on with whatever file is there.
    ASSERT_TRUE(kqttest::writeModel(buildFile(patches, flags), dir_ / name));
  }
  RunResult run(const std::vector<std::string>& args, const char* program = "hqmtool") {
    return kqttest::runProgram(program, args, options_);
  }
  ScratchDir dir_;
  RunOptions options_;
};

// Each case is one bad command line. Ranges are numbered from 0 in the messages: "-C0,1,6:1,-1"
// has a complete first range and two values in the second, so the text names range 1. The -Cstat
// fatals come without the line pointing to -h.
TEST_F(Blast, EveryOptionFatalGivesItsTextAndStatusOne) {
  struct Case {
    std::vector<std::string> args;
    std::string text;
  } cases[] = {
      {{}, "Neither box or cylinder hqmblasting selected. (-B, -C or -Cstat option)\nOption -h gives further help\n"},
      {{"-Bt1,2"}, "3 tolerences expected in -Bt option\nOption -h gives further help\n"},
      {{"-Bx"}, "Maximum Side tolerence expected in -B option\nOption -h gives further help\n"},
      {{"-C", "-Ccyl1"}, "2 tolerences expected in -Ccyl option\nOption -h gives further help\n"},
      {{"-C", "-Cpipe1,2"}, "3 tolerences expected in -Cpipe option\nOption -h gives further help\n"},
      {{"-C", "-Cface6"}, "2 tolerences expected in -Cface option\nOption -h gives further help\n"},
      {{"-C0,1"}, "3 values expected in range 0 option -Crange\nOption -h gives further help\n"},
      {{"-C0,1,6:1,-1"}, "3 values expected in range 1 option -Crange\nOption -h gives further help\n"},
      {{"-Cstat0"}, "Option -Cstats must have a positive number of ranges\n"},
      {{"-Cstat", "-B"}, "Cannot Box hqmblast with -Cstats option\n"},
      {{"-Cstat", "-C0,1,6:1,-1,8"}, "Only one raduis range can be specified with the -Cstat option\n"},
  };
  // One tube serves all the cases, since no case may change it. The file exists and can be read,
  // so status 1 has to come from the options.
  write("a.hqm", {shapes::tube(12, 2, 1.0, 4.0)});
  const std::string before = bytesOf(dir_ / "a.hqm");
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("a.hqm");
    SCOPED_TRACE(c.text);
    RunResult r = run(args);
    EXPECT_EQ(r.status, 1);
    // The text is searched for behind "Fatal: " instead of comparing the whole of stderr, which
    // leaves room for other output around it.
    EXPECT_NE(r.err.find("Fatal: " + c.text), std::string::npos) << r.err;
    EXPECT_EQ(bytesOf(dir_ / "a.hqm"), before);
  }
}

// Expected counts come from faces times two. The 24-sided tube has 192 triangles; -C joins its
// four segments and rebuilds them with 6 faces, giving 12, and 1 - 12/192 is 93.8%. With two
// ranges the radius 1.0 falls in the second, from 0.5 upwards with 8 faces, giving 16 triangles.
// Patches with flag 8 or 2 are passed over, hence "No Reduction".
TEST_F(Blast, SummaryLines) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<Tris> model;
    int32_t flags;
    std::string err;
  };
  const Case cases[] = {
      {"tube", {"-C"}, {shapes::tube(24, 4, 1.0, 8.0)}, 0,
       "hqmblast : [a.hqm] -> [a.hqm]\nhqmblast - 192 Triangles -> 12 Triangles (93.8% reduction)\n"},
      {"two ranges", {"-C0,0.5,6:0.5,-1,8"}, {shapes::tube(24, 4, 1.0, 8.0)}, 0,
       "hqmblast : [a.hqm] -> [a.hqm]\nhqmblast - 192 Triangles -> 16 Triangles (91.7% reduction)\n"},
      {"box", {"-B"}, {shapes::box(0.5, 4, 20)}, 0,
       "hqmblast : [a.hqm] -> [a.hqm]\nhqmblast - 12 Triangles -> 2 Triangles (83.3% reduction)\n"},
      {"textured patches skipped", {"-C", "-B"}, {shapes::tube(24, 4, 1.0, 8.0)}, 8,
       "hqmblast : [a.hqm] -> [a.hqm]\nhqmblast - No Reduction\n"},
      {"cooked patches skipped", {"-C"}, {shapes::tube(24, 4, 1.0, 8.0)}, 2,
       "hqmblast : [a.hqm] -> [a.hqm]\nhqmblast - No Reduction\n"},
      {"no vertices", {"-C"}, {}, 0, "hqmblast : [a.hqm] -> [a.hqm]\n"},
      {"no vertices, verbose", {"-C", "-v"}, {}, 0, "hqmblast : [a.hqm] -> [a.hqm]\nNo triangles in file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A run rewrites a.hqm in place, so each case needs a fresh model.
    write("a.hqm", c.model, c.flags);
    std::vector<std::string> args = c.args;
    args.push_back("a.hqm");
    RunResult r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    // The whole of stderr is compared here, so an extra line fails the case as well. That is how
    // the quiet run without vertices shows that it prints no summary.
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(Blast, VisitedPatchesLoseNormalFlagsAndSkippedOnesKeepTheirs) {
  checkmodel::useSeparateLayout();
  qpfFile* f = qpfNewFile("model");
  qpfLOD* l = checkmodel::addLOD(checkmodel::addObject(f));
  // Flag 1 marks the patch that gets blasted and flag 8 the one that is skipped. The flag is also
  // added to the radius, so the two tubes have radii 2 and 9 and cannot be mistaken for one
  // another.
  for (int32_t flags : {1, 8}) {
    qpfPatch* p = checkmodel::addPatch(l, flags);
    Tris tris = shapes::tube(24, 1, 1.0 + flags, 2.0);
    // The lone triangle belongs to no cylinder. It gives the blasted patch something to hold after
    // its tube has gone, so its flags can still be read back.
    tris.push_back({shapes::P{50, 50, 0}, shapes::P{51, 50, 0}, shapes::P{50, 51, 0}});  // stays in the patch
    for (const shapes::Tri& t : tris) {
      std::vector<checkmodel::V> vs;
      for (const shapes::P& q : t) vs.push_back(checkmodel::V{{q[0], q[1], q[2]}});
      checkmodel::addVertices(p, kqpfPolygon, vs);
    }
  }
  kqttest::stampFixedDate(f);
  ASSERT_TRUE(kqttest::writeModel(f, dir_ / "a.hqm"));
  RunResult r = run({"-C", "-Dc", "a.hqm"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Each patch starts with 48 tube triangles and the lone one, 98 in all. The first patch's tube
  // drops from 48 to 12 while the textured patch keeps its 49, so 12 + 1 + 49 = 62 remain, and
  // 36/98 is 36.7%.
  EXPECT_NE(r.err.find("hqmblast - 98 Triangles -> 62 Triangles (36.7% reduction)\n"), std::string::npos) << r.err;
  qpfFile* out = nullptr;
  ASSERT_EQ(qpfLoadFile((dir_ / "a.hqm").c_str(), &out), 0);
  std::vector<int> flags;
  // The patches are read in list order, which the expected vector relies on: the two original ones
  // first, then the patch added for the rebuilt cylinder.
  for (qpfPatch* p = qpfGetFrstPatch(qpfGetFrstLOD(qpfGetFrstObject(out))); p != nullptr; p = qpfGetNextPatch(p)) {
    flags.push_back(qpfGetSurfaceVertex(p));
  }
  EXPECT_EQ(flags, (std::vector<int>{0, 8, 0}));  // blasted, skipped (textured), the new cylinder patch
  qpfFreeFile(out);
}

// Three files of 4, 3 and no cylinders: the per-file tables with -v, the
// run's table over all seven, nothing written and status 0.
TEST_F(Blast, StatisticsTablesOverThreeFiles) {
  // Statistics count each segment as a cylinder, with no joining: four here, then two of radius 3
  // and one of radius 0.5 in b.hqm, which makes the total of seven.
  write("a.hqm", {shapes::tube(24, 4, 1.0, 8.0)});
  write("b.hqm", {shapes::tube(12, 2, 3.0, 8.0), shapes::tube(16, 1, 0.5, 2.0, shapes::along({1, 0, 0}, {9, 9, 9}))});
  write("c.hqm", {shapes::box(1, 1, 1)});
  const std::string a = bytesOf(dir_ / "a.hqm"), b = bytesOf(dir_ / "b.hqm"), c = bytesOf(dir_ / "c.hqm");
  const std::string heading = "    Radius Range   No.|  Min Rad  Max Rad Mean Rad SD Rad| MnF MxF MeanF  SD F\n";
  // The tail of a row whose count is 0: dashes stand in for the figures, as there is nothing to
  // average.
  const std::string empty = "|        -        -        -      -|   -   -     -     -\n";
  for (bool verbose : {true, false}) {
    SCOPED_TRACE(verbose ? "verbose" : "quiet");
    // With no radius range given, the five buckets run from 0 to the largest radius found. For
    // a.hqm that is 1.0/5 = 0.2 a bucket; for b.hqm and for the whole run it is 3.0/5 = 0.6. The
    // largest radius itself belongs to the last bucket, so 1.0 is counted under 0.8 to 1.0.
    std::vector<std::string> args = {"-Cstat5", "a.hqm", "b.hqm", "c.hqm"};
    if (verbose) args.insert(args.begin(), "-v");
    RunResult r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> parts;
    if (verbose) {
      parts = {"Cylinder stats for file [a.hqm] - 4 cylinders found\n", heading,
               "    0.000    0.200   0" + empty,
               "    0.800    1.000   4|    1.000    1.000    1.000  0.000|  24  24  24.0  0.00\n",
               "Cylinder stats for file [b.hqm] - 3 cylinders found\n", heading,
               "    0.000    0.600   1|    0.500    0.500    0.500  0.000|  16  16  16.0  0.00\n",
               "    2.400    3.000   2|    3.000    3.000    3.000  0.000|  12  12  12.0  0.00\n",
               "Cylinder stats for file [c.hqm] - No cylinders found\n"};
    }
    // From here to the end of the loop body this name hides the fixture's run(), so the tool has
    // to be started above it.
    const std::vector<std::string> run = {
        "Cylinder stats for 3 files - 7 cylinders found\n", heading,
        "    0.000    0.600   1|    0.500    0.500    0.500  0.000|  16  16  16.0  0.00\n",
        "    0.600    1.200   4|    1.000    1.000    1.000  0.000|  24  24  24.0  0.00\n",
        "    1.200    1.800   0" + empty, "    1.800    2.400   0" + empty,
        "    2.400    3.000   2|    3.000    3.000    3.000  0.000|  12  12  12.0  0.00\n"};
    parts.insert(parts.end(), run.begin(), run.end());
    EXPECT_EQ(kqttest::missingInOrder(r.err, parts), "") << r.err;
    // With -v the first per-file heading must be the one for a.hqm; without it both sides are
    // npos, meaning no per-file table at all. The run's own heading reads "for 3 files" and does
    // not match the search text.
    EXPECT_EQ(r.err.find("Cylinder stats for file"), verbose ? r.err.find("Cylinder stats for file [a.hqm]") : std::string::npos);
    EXPECT_EQ(bytesOf(dir_ / "a.hqm"), a);
    EXPECT_EQ(bytesOf(dir_ / "b.hqm"), b);
    EXPECT_EQ(bytesOf(dir_ / "c.hqm"), c);
  }
}

TEST_F(Blast, StatisticsOfOneFileAndOneRangeOfRadius) {
  // A finite range: only cylinders inside it are found.
  write("a.hqm", {shapes::tube(12, 1, 1.875, 8.0), shapes::tube(8, 1, 0.625, 2.0, shapes::along({1, 0, 0}, {9, 9, 9})),
                  shapes::tube(8, 1, 3.0, 2.0, shapes::along({0, 1, 0}, {-9, 9, 9}))});
  // The two buckets split 0.5 to 2 into steps of (2 - 0.5)/2 = 0.75. Radius 0.625 lands in the
  // first and 1.875 in the second, while the tube of radius 3 is missing from the total of 2.
  RunResult r = run({"-Cstat2", "-C0.5,2,6", "a.hqm"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(kqttest::missingInOrder(r.err, {"Cylinder stats for 1 file - 2 cylinders found\n",
                                           "    0.500    1.250   1|    0.625    0.625    0.625  0.000|   8   8   8.0  0.00\n",
                                           "    1.250    2.000   1|    1.875    1.875    1.875  0.000|  12  12  12.0  0.00\n"}),
            "")
      << r.err;
}

// The table on hand-made nodes: radii outside a finite range go to the
// nearest bucket, no width puts everything in bucket 0, and the list keeps
// every node, regrouped by range.
TEST(BlastTable, RadiiOutsideTheRangeGoToTheNearestBucket) {
  struct Case {
    float lo, hi;
    std::vector<float> radii;
    // The SD column is the sample deviation, dividing by n - 1: radii 0.5 and 1.5 have mean 1 and
    // give sqrt(0.5/1) = 0.707, where dividing by n would give 0.5.
    std::vector<std::string> lines;
    // Nodes are grouped by bucket and keep their creation order inside it: 0.5, 2.5, 9.0, 1.5 over
    // the range 1 to 3 becomes 0.5, 1.5 and then 2.5, 9.0.
    std::vector<float> regrouped;
  } cases[] = {
      {1, 3, {0.5f, 2.5f, 9.0f, 1.5f},
       {"    1.000    2.000   2|    0.500    1.500    1.000  0.707|   8   8   8.0  0.00\n",
        "    2.000    3.000   2|    2.500    9.000    5.750  4.596|   8   8   8.0  0.00\n"},
       {0.5f, 1.5f, 2.5f, 9.0f}},
      {2, 2, {2.0f, 2.0f}, {"    2.000    2.000   2|    2.000    2.000    2.000  0.000|   8   8   8.0  0.00\n",
                            "    2.000    2.000   0|        -        -        -      -|   -   -     -     -\n"},
       {2.0f, 2.0f}},
  };
  for (const Case& c : cases) {
    // The settings and the node list are globals. Without the reset, the nodes of the previous
    // case would be counted in this one; the reset after the loop does the same for later tests.
    qtlBltReset();
    qtlBltState.tableRanges = 2;
    qtlBltSettings.minRadius = {c.lo};
    qtlBltSettings.maxRadius = {c.hi};
    const float v[3] = {0, 0, 1};
    // The new node is reached through the settings' list, so the return value is dropped. Both
    // radii are r, and the 8 is what the table shows as face count. One vector fills all the
    // vector arguments, as the expected lines depend on radius and faces alone.
    for (float r : c.radii) (void)CreateCylinder(&qtlBltSettings, 8, 6, kQptCylTube, 1, v, r, r, v, v, v, v);
    kqttest::LogCapture log;
    qtlBltPrintCylStats(&qtlBltSettings);
    EXPECT_EQ(kqttest::missingInOrder(log.text(), c.lines), "") << log.text();
    std::vector<float> order;
    for (const qptCylinderNode* n = qtlBltSettings.firstNode; n != nullptr; n = n->next) order.push_back(n->largerRadius);
    EXPECT_EQ(order, c.regrouped);
    // The tail pointer must follow the regrouping. In the first case the node created last has
    // radius 1.5, but the list has to end with 9.0.
    EXPECT_EQ(qtlBltSettings.lastNode->largerRadius, c.regrouped.back());
  }
  qtlBltReset();
}

TEST_F(Blast, JoinCountsUnderTheMonitorBitInTheHqmLineOnly) {
  Tris model = shapes::tube(8, 3, 1.0, 6.0);
  // The disk shares the tube's radius and side count and closes one end, which accounts for the
  // one disk join. The tube's three segments need two joins to become one, and the final zero line
  // reports a pass that found nothing more to join.
  shapes::append(model, shapes::disk(8, 1.0, 6.0, true, true));
  write("a.hqm", {model});
  RunResult r = run({"-C", "-vm1000000", "a.hqm"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(kqttest::missingInOrder(r.err, {"There where 1 Disk Joins\n", "There where 2 Tube Joins\n",
                                           "There where 0 Tube Joins\n"}),
            "")
      << r.err;
  // The first run has already replaced the model with its reduced form, so the kwl run needs it
  // written again.
  write("a.hqm", {model});
  options_.argv0 = dir_ / "kwlblast";
  RunResult kwl = run({"-C", "-vm1000000", "a.hqm"}, "kwltool");
  EXPECT_EQ(kwl.status, 0) << kwl.err;
  EXPECT_EQ(kwl.err.find("There where"), std::string::npos) << kwl.err;
}

TEST_F(Blast, HelpShowsTheCurrentDefaults) {
  // Here -h comes last, so the page shows the values set by the options before it: 2.5, 1.5, 12,
  // 5, 90 and 7. The other defaults it lists were left alone. Help ends the run with status 1
  // before -B and -Cstat together can raise their fatal.
  RunResult r = run({"-B2.5", "-Ccyl1.5,12", "-Cface5,90", "-Cstat7", "-h"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(kqttest::missingInOrder(
                r.out, {"\nOptimise cylindrical and box sections in a geometry file by facet removal.\n",
                        "  -B[m]      : Select Box Blasting.\n", "               <m>  Maximum small side size. Default 2.5\n",
                        "               <r>  Ratio tolerence, default 2\n",
                        "               <r>  Edge length Ratio tolerence (>= 1), default 1.5\n",
                        "               <n>  Face Normal tolerence (0 > 90), default 12\n",
                        "               <m>  Minimum number of faces, default 5\n",
                        "               <M>  Maximum number of faces, default 90\n",
                        "               <t>  Pipe segment Turn : radius error ratio, default 0.1\n",
                        "               Default number of ranges 7\n", "  -v         : Switch verbose mode on.\n",
                        "Note * This utility destroys all normal information\n\n"}),
            "")
      << r.out;
}

TEST_F(Blast, KwlLineSavesRingsAndConesAloud) {
  options_.argv0 = dir_ / "kwlblast";
  write("a.hqm", {shapes::annulus(8, 1.0, 2.0, 0.0), shapes::cone(8, 1.0, 2.0, shapes::along({0, 0, 1}, {9, 0, 0}))});
  RunResult r = run({"-C", "a.hqm"}, "kwltool");
  EXPECT_EQ(r.status, 0) << r.err;
  // The records are printed on standard output, while the summary checked next goes to stderr.
  EXPECT_EQ(kqttest::missingInOrder(r.out, {"saving a ring\npart ", "Centre (", "), Norm (", "Centre (", "saving a cone\n"}), "")
      << r.out;
  EXPECT_NE(r.err.find("kwlblast - "), std::string::npos) << r.err;
  // every record rebuilt by itself: four segments of twelve triangles
  write("a.hqm", {shapes::tube(24, 4, 1.0, 8.0)});
  // The same tube gives 12 triangles under hqmblast, where its segments are joined first. Here
  // each of the four keeps its own 6 faces, so 4 * 6 * 2 = 48 remain, and 1 - 48/192 is 75%.
  RunResult single = run({"-C", "a.hqm"}, "kwltool");
  EXPECT_NE(single.err.find("kwlblast - 192 Triangles -> 48 Triangles (75.0% reduction)\n"), std::string::npos)
      << single.err;
  RunResult help = run({"-h"}, "kwltool");
  // The kwl page words this entry differently from the hqm page, which calls it a pipe segment's
  // turn to radius error ratio. The -Ot option must not be listed here.
  EXPECT_NE(help.out.find("               <t>  Cylinder segment Turn tolerence, default 0.1\n"), std::string::npos);
  EXPECT_EQ(help.out.find("  -Ot"), std::string::npos);
}

}  // namespace
