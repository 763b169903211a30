// hqmdiv: its parser's fatal messages, part names, and runs through hqmtool
// by LOD, by patch, by cell counts, by cell sizes and by sections, with and
// without -M, read back part by part.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pfile/pfbody.h"
#include "pfile/pfmodel.h"
#include "support/fatal.h"
#include "support/logcapture.h"
#include "tools/hqmdiv.h"
#include "tools/support/toolfixture.h"
#include "tools/tlsettings.h"
#include "util/edition.h"
#include "util/getparam.h"

namespace {

using kqttest::RunOptions;
using kqttest::RunResult;
using kqttest::ScratchDir;

// Runs the parser in this process; the fatal text, empty when it returned.
std::string parseFatal(std::vector<std::string> args, int* status) {
  // The parser keeps its results in globals, so the edition, the shared settings, the divide state
  // and the parameter iterator are all reset first. Without this, a case would inherit the method
  // chosen by the one before it, and a pair such as -ml followed by -mp could clash across two
  // calls.
  kqt::qSetEdition(kqt::kEditionHqm);
  qtlResetSettings();
  qtlPdvReset();
  qgpResetIterator();
  args.insert(args.begin(), "hqmdiv");
  // The pointers refer to the strings inside args, so they are collected only after the program
  // name has been inserted, as that insertion may move the strings. The closing null pointer is
  // not part of the count passed on.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Declared outside the try block so that the captured text can still be read in the handler. The
  // scope object on the next line turns a fatal exit into a FatalExit exception, which keeps the
  // test process alive.
  kqttest::LogCapture capture;
  kqttest::FatalThrowScope fatal;
  try {
    qtlGetHqmdivOptions(static_cast<int>(args.size()), argv.data());
  } catch (const kqttest::FatalExit& e) {
    *status = e.status;
    // The status is written only on this path. A caller that expects success sees its own starting
    // value unchanged and must test for the empty string.
    return capture.text();
  }
  return "";
}

// The rows cover a missing method, two methods at once, too few factors, a factor that is not a
// number, and factors that are zero or negative.
TEST(DivOptions, UsageErrorsEndWithStatusOne) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"a.hqm"}, "No morvaine method specified.\nOption -h gives further help\n"},
      {{"-ml", "-mp"}, "Cannot use more than one texturing method at the same time\nOption -h gives further help\n"},
      {{"-mn1,2"}, "3 morvaine factors x,y,z expect in -mo option\nOption -h gives further help\n"},
      {{"-mnx,2,3"}, "3 morvaine factors x,y,z expect in -mo option\nOption -h gives further help\n"},
      {{"-mu1,2"}, "3 unit factors x,y,z expected in -mu option\nOption -h gives further help\n"},
      {{"-mn0,1,1"}, "Bad dimensions given (0,1,1), must be greater than 0\n"},
      {{"-mu1,-2.5,1"}, "Bad dimensions given (1,-2.5,1), must be greater than 0\n"},
  };
  for (const auto& c : cases) {
    // Starts at -1 so that a parser that returns normally cannot pass for one that ended with
    // status 1.
    int status = -1;
    const std::string text = parseFatal(c.args, &status);
    EXPECT_EQ(status, 1) << c.message;
    // A search rather than an equality, so text logged around the message does not matter.
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
  }
}

TEST(DivOptions, WaysAndNames) {
  int status = 0;
  // The three factors land in x, y, z order, so grid[1] below is the y count, 4.
  ASSERT_EQ(parseFatal({"-mn3,4,5", "-M", "-R"}, &status), "");
  EXPECT_EQ(qtlPdvState.mode, 2);
  EXPECT_EQ(qtlPdvState.letter, 'N');
  EXPECT_EQ(qtlPdvState.grid[1], 4.0f);
  EXPECT_EQ(qtlPdvState.multiple, 1);
  EXPECT_EQ(qtlPdvState.replaceRefs, 1);
  // Each row gives the options, the input name, and the directory and base expected from them.
  // With -ml, bigmodel is cut to seven characters, while -ms without -M keeps eight of
  // verylongname. A directory in -o replaces that of the input, -p replaces both, and -ox.hqm,
  // which has no directory, falls back to in/.
  struct Case {
    std::vector<std::string> args;
    const char* input;
    const char* dir;
    const char* base;
  } cases[] = {
      {{"-ml"}, "models/car.hqm", "models/", "car_L"},
      {{"-ml"}, "bigmodel.hqm", "", "bigmode"},
      {{"-ms"}, "dir/verylongname.hqm", "dir/", "verylong"},
      {{"-ms", "-M", "-oout/x.hqm"}, "in/a.hqm", "out/", "x_S"},
      {{"-mp", "-pparts", "-oout/x.hqm"}, "in/a.hqm", "parts", "x_P"},
      {{"-mp", "-ox.hqm"}, "in/a.hqm", "in/", "x_P"},
  };
  for (const Case& c : cases) {
    // Parsing again for each row also resets the settings, so the names set up for one row do not
    // reach the next.
    ASSERT_EQ(parseFatal(c.args, &status), "");
    qtlPdvSetUpNames(c.input);
    // An unset directory or base compares as the empty string, which is how the table writes
    // "none".
    EXPECT_EQ(qtlSettings.partDir.value_or(""), c.dir) << c.input;
    EXPECT_EQ(qtlSettings.partBase.value_or(""), c.base) << c.input;
  }
}

// Gives every LOD of the file distances of its own (a counted LOD).
qpfFile* distances(qpfFile* file) {
  // The distance runs on across objects instead of restarting at each one. Two objects of five
  // LODs get 0 to 10, 10 to 20 and so on up to 90 to 100, so no two LODs of the file share a
  // range.
  float in = 0;
  for (qpfObject* o = qpfGetFrstObject(file); o != nullptr; o = qpfGetNextObject(o))
    for (qpfLOD* l = qpfGetFrstLOD(o); l != nullptr; l = qpfGetNextLOD(l), in += 10) qpfSetLODDistance(l, in, in + 10);
  return file;
}

// A file of one patch of triangles with their centroids at the points given.
qpfFile* triangles(const std::vector<std::array<float, 3>>& centres, int patches = 1) {
  qpfFile* file = qpfNewFile("t");
  kqttest::stampFixedDate(file);
  qpfObject* o = qpfCreateObject();
  qpfAddObject(file, o);
  qpfLOD* l = qpfCreateLOD();
  qpfAddLOD(o, l);
  std::vector<qpfPatch*> ps;
  for (int i = 0; i < patches; ++i) {
    ps.push_back(qpfCreatePatch());
    qpfAddPatch(l, ps.back());
  }
  for (size_t i = 0; i < centres.size(); ++i) {
    const auto& c = centres[i];
    qpfGeometry* g = qpfCreatePolygon();
    // The offsets sum to zero on each axis, which puts the centroid exactly on the given point.
    // For 2,2,0 the corners are 1.7,1.7 and 2.3,1.7 and 2,2.6, whose mean is 2,2.
    const float pts[3][3] = {{c[0] - 0.3f, c[1] - 0.3f, c[2]}, {c[0] + 0.3f, c[1] - 0.3f, c[2]}, {c[0], c[1] + 0.6f, c[2]}};
    for (const auto& p : pts) {
      qpfVertex* v = qpfCreateVertex();
      qpfSetVertexPoint(v, p);
      qpfAddVERTEX(g, v);
    }
    // Triangles are dealt to the patches in turn. With two patches, the first, third and fifth go
    // to patch 1 and the second and fourth to patch 2.
    qpfAddGeometry(ps[i % ps.size()], g);
  }
  return file;
}

// Each test has its own scratch directory, which is also the working directory of the runs, so
// bare file names in arguments and in messages refer to it.
class DivRun : public ::testing::Test {
 protected:
  void SetUp() override { options_.cwd = dir_.path(); }
  RunResult run(std::vector<std::string> args) {
    args.insert(args.begin(), "-hqmdiv");
    return kqttest::runProgram("hqmtool", args, options_);
  }
  // ASSERT_TRUE returns from this helper only; the test that called it carries on after a failed
  // write.
  void write(qpfFile* f, const std::string& name) { ASSERT_TRUE(kqttest::writeModel(f, dir_ / name)); }
  qpfFile* load(const std::string& name) {
    // A failed load is recorded with EXPECT, since ASSERT cannot be used in a function that
    // returns a value. On success the caller frees the file.
    qpfFile* f = nullptr;
    EXPECT_EQ(qpfLoadFile((dir_ / name).c_str(), &f), 0) << name;
    return f;
  }
  // Objects, LODs, patches and triangles of a written part.
  std::vector<int> counts(const std::string& name) {
    qpfFile* f = load(name);
    // An empty vector equals none of the expected four-number lists, so a part that cannot be
    // loaded also fails the comparison.
    if (f == nullptr) return {};
    int lods = 0;
    for (qpfObject* o = qpfGetFrstObject(f); o != nullptr; o = qpfGetNextObject(o))
      for (qpfLOD* l = qpfGetFrstLOD(o); l != nullptr; l = qpfGetNextLOD(l)) ++lods;
    std::vector<int> out = {qpfGetFileNoObjects(f), lods, qpfGetFileNoPatches(f), qpfGetFileTotNoTriangles(f)};
    qpfFreeFile(f);
    return out;
  }
  // The listing holds the inputs as well as the parts, so callers must filter it by prefix.
  std::vector<std::string> parts() const {
    std::vector<std::string> names = kqttest::listDir(dir_.path());
    std::sort(names.begin(), names.end());
    return names;
  }
  ScratchDir dir_;
  RunOptions options_;
};

TEST_F(DivRun, ByLevelsOfDetail) {
  // Puts a file into models/ so that the directory exists before the model is written there.
  dir_.write("models/.keep", "");
  write(distances(kqttest::buildStripModel(1, 3, 2, 1, 6)), "models/car.hqm");
  const RunResult r = run({"-ml", "-v", "models/car.hqm"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(kqttest::missingInOrder(r.err + r.out, {"-> [models/car_L#.hqm]\n", "LOD  1 ,File  1 -> [models/car_L1.hqm]\n",
                                                    "LOD  2 ,File  2 -> [models/car_L2.hqm]\n",
                                                    "LOD  3 ,File  3 -> [models/car_L3.hqm]\n"}),
            "")
      << r.err << r.out;
  // Every part keeps one LOD with both of its patches. A strip of 6 vertices makes 4 triangles,
  // hence 8 in all.
  for (const char* name : {"models/car_L1.hqm", "models/car_L2.hqm", "models/car_L3.hqm"}) {
    EXPECT_EQ(counts(name), (std::vector<int>{1, 1, 2, 8})) << name;
  }
}

TEST_F(DivRun, EightCharacterNamesAndTwoObjects) {
  write(distances(kqttest::buildStripModel(2, 5, 1, 1, 4)), "bigmodel.hqm");
  const RunResult r = run({"-ml", "bigmodel.hqm"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Two objects of five LODs give ten parts, numbered on across the objects. The name stays at
  // eight characters: one digit leaves seven letters of the stem, and two digits leave six, as in
  // bigmod10.
  for (int i = 1; i <= 9; ++i) EXPECT_EQ(counts("bigmode" + std::to_string(i) + ".hqm"), (std::vector<int>{1, 1, 1, 2}));
  EXPECT_EQ(counts("bigmod10.hqm"), (std::vector<int>{1, 1, 1, 2}));
}

TEST_F(DivRun, ByPatch) {
  write(distances(kqttest::buildStripModel(1, 2, 3, 1, 5)), "a.hqm");
  const RunResult r = run({"-mp", "-v", "a.hqm"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Patch numbers restart in each LOD while file numbers run on, so patch 1 of LOD 2 is file 4
  // after the three patches of LOD 1.
  EXPECT_EQ(kqttest::missingInOrder(r.err + r.out, {"LOD  1 Patch  1, File  1 -> [a_P1.hqm]\n", "Patch  3, File  3 -> [a_P3.hqm]\n",
                                                    "LOD  2 Patch  1, File  4 -> [a_P4.hqm]\n"}),
            "")
      << r.out;
  for (int i = 1; i <= 6; ++i) EXPECT_EQ(counts("a_P" + std::to_string(i) + ".hqm"), (std::vector<int>{1, 1, 1, 3}));
}

TEST_F(DivRun, PartsNeverReplaceEachOther) {
  write(distances(kqttest::buildStripModel(1, 1, 1, 1, 5)), "building1.hqm");
  write(distances(kqttest::buildStripModel(1, 1, 1, 1, 7)), "building2.hqm");
  write(distances(kqttest::buildStripModel(1, 2, 1, 1, 5)), "my.model.hqm");
  // Both building names shorten to buildin, so each would write buildin1.hqm.
  const RunResult r = run({"-ml", "building1.hqm", "building2.hqm", "my.model.hqm"});
  EXPECT_NE(r.err.find("Part [buildin1.hqm] was already written in this run, not replaced\n"), std::string::npos) << r.err;
  // Three triangles come from the 5-vertex strip of building1. The 7-vertex strip of building2
  // would give five, so the count shows which file was kept.
  EXPECT_EQ(counts("buildin1.hqm"), (std::vector<int>{1, 1, 1, 3}));
  // Only the last extension is removed: the stem is my.model, and its inner dot survives the cut
  // to seven characters.
  EXPECT_EQ(counts("my.mode1.hqm"), (std::vector<int>{1, 1, 1, 3}));
  EXPECT_EQ(counts("my.mode2.hqm"), (std::vector<int>{1, 1, 1, 3}));
}

TEST_F(DivRun, CellCountsWithMultipleFiles) {
  write(triangles({{2, 2, 0}, {8, 2, 0}, {2, 8, 0}, {8, 8, 0}, {7, 7, 0}}), "q.hqm");
  // Two cells on x and y separate the centres at 2 from those at 7 and 8, so 7,7 shares a cell
  // with 8,8. The three digits of a part name are the x, y and z cell numbers, and x advances
  // fastest.
  const RunResult r = run({"-mn2,2,1", "-M", "-v", "q.hqm"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(kqttest::missingInOrder(r.err + r.out, {"-> [q_N#.hqm]\n", "Voxel 0 0 0 -   1 Triangles -> [q_N000.hqm]\n",
                                                    "Voxel 1 0 0 -   1 Triangles -> [q_N100.hqm]\n",
                                                    "Voxel 0 1 0 -   1 Triangles -> [q_N010.hqm]\n",
                                                    "Voxel 1 1 0 -   2 Triangles -> [q_N110.hqm]\n"}),
            "")
      << r.out;
  EXPECT_EQ(counts("q_N110.hqm"), (std::vector<int>{1, 1, 1, 2}));
  // An empty cell says so.
  const RunResult e = run({"-mn3,1,1", "-M", "-v", "q.hqm"});
  EXPECT_NE((e.err + e.out).find("Voxel 1 0 0 - No Triangles\n"), std::string::npos) << e.out;
}

TEST_F(DivRun, GridWaysWithoutMultipleFilesGiveOnePatchPerCell) {
  write(triangles({{2, 2, 0}, {8, 2, 0}, {2, 8, 0}, {8, 8, 0}, {7, 7, 0}}, 2), "q.hqm");
  // Here -Dc keeps the two patches apart, so cell 110 is counted once for each of them.
  RunResult r = run({"-mn2,2,1", "-Dc", "q.hqm"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ((r.err + r.out).find("#"), std::string::npos);
  // Patch 1 holds cells 000, 010, 110 (its triangles at 2,2 2,8 7,7); patch
  // 2 holds 100 and 110.
  EXPECT_EQ(counts("q.hqm"), (std::vector<int>{1, 1, 5, 5}));
  // Pre-coalescing joins the two like patches first: one patch per cell.
  write(triangles({{2, 2, 0}, {8, 2, 0}, {2, 8, 0}, {8, 8, 0}, {7, 7, 0}}, 2), "q.hqm");
  // The first run replaced q.hqm, so the input had to be written afresh. Two or three cells per
  // axis would both separate the same four groups of triangles.
  r = run({"-mu3,3,3", "q.hqm"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(counts("q.hqm"), (std::vector<int>{1, 1, 4, 5}));
}

TEST_F(DivRun, CellSizesGiveCountsUpTo36) {
  write(kqttest::buildStripModel(1, 1, 1, 1, 191), "w.hqm");  // 95 wide in x
  // A width of 95 in cells of 10 needs ten of them, so the last index is 9.
  RunResult r = run({"-mu10,10,10", "-M", "-v", "w.hqm"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE((r.err + r.out).find("Voxel 9 0 0 - "), std::string::npos);
  EXPECT_EQ((r.err + r.out).find("Voxel 10 0 0 - "), std::string::npos);
  write(kqttest::buildStripModel(1, 1, 1, 1, 2001, 0, 1.0f), "k.hqm");  // 1000 wide
  // A width of 1000 would need 100 cells of this size; the count stops at 36, so the last index is
  // 35.
  r = run({"-mu10,10,10", "-M", "-v", "k.hqm"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE((r.err + r.out).find("Voxel 35 0 0 - "), std::string::npos);
  EXPECT_EQ((r.err + r.out).find("Voxel 36 0 0 - "), std::string::npos);
}

TEST_F(DivRun, SpatialPartsHoldEveryTriangleOnce) {
  write(kqttest::buildStripModel(1, 2, 3, 4, 30), "s.hqm");
  // Taken from the written input before the run, so both sides of the final comparison are counted
  // in the same way.
  const int total = counts("s.hqm")[3];
  const RunResult r = run({"-mn3,3,2", "-M", "s.hqm"});
  ASSERT_EQ(r.status, 0) << r.err;
  int sum = 0;
  int files = 0;
  for (const std::string& name : parts()) {
    // Passes over names that do not start with s_N, the input among them.
    if (name.rfind("s_N", 0) != 0) continue;
    sum += counts(name)[3];
    ++files;
  }
  EXPECT_EQ(sum, total);
  // Guards against a run that puts everything into one part, for which the sums would still agree.
  EXPECT_GT(files, 3);
}

TEST_F(DivRun, SectionsWithAndWithoutMultipleFiles) {
  write(distances(triangles({{1, 1, 0}, {5, 5, 0}})), "two.hqm");
  // The two triangles share no vertex and lie apart, so each forms a section.
  RunResult r = run({"-ms", "-M", "-v", "two.hqm"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(kqttest::missingInOrder(r.err + r.out, {"Spatial area  1 -   1 Triangle -> [two_S1.hqm]\n",
                                                    "Spatial area  2 -   1 Triangle -> [two_S2.hqm]\n"}),
            "")
      << r.out;
  EXPECT_EQ(counts("two_S1.hqm"), (std::vector<int>{1, 1, 1, 1}));
  qpfFile* f = load("two_S2.hqm");
  ASSERT_NE(f, nullptr);
  float ref[3] = {0, 0, 0};
  EXPECT_EQ(qpfGetLODReference(qpfGetFrstLOD(qpfGetFrstObject(f)), ref), 1);
  // The undivided LOD spans 0.7 to 5.3 in x, with its middle at 3. The triangle in this part is
  // centred on 5, so the reference point comes from the whole LOD and not from the part.
  EXPECT_FLOAT_EQ(ref[0], 3.0f);
  qpfFreeFile(f);
  // Without -M the file itself becomes one patch per source patch and section.
  r = run({"-ms", "-DR", "two.hqm"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(counts("two.hqm"), (std::vector<int>{1, 1, 2, 2}));
}

TEST_F(DivRun, FaceLessGeometryIsNotLost) {
  qpfFile* file = triangles({{1, 1, 0}});
  qpfPatch* p = qpfGetFrstPatch(qpfGetFrstLOD(qpfGetFrstObject(file)));
  qpfGeometry* s = qpfCreateSphere();
  qpfSphereNode* n = qpfCreateSphereNode();
  const float c[3] = {9, 9, 0};
  qpfSetSphereNodeData(n, 0.5f, c);
  qpfAddSphere(s, n);
  qpfAddGeometry(p, s);
  write(file, "f.hqm");
  RunResult r = run({"-mn2,2,1", "-M", "f.hqm"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(counts("f_N000.hqm"), (std::vector<int>{1, 1, 1, 1}));
  // The sphere adds no triangles, so its part is recognised by the patch count, index 2, instead
  // of the triangle count.
  EXPECT_EQ(counts("f_N110.hqm")[2], 1);
  // With -M the parts go to files of their own, so f.hqm still holds the original model for this
  // second run.
  r = run({"-ms", "-M", "f.hqm"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(counts("f_S1.hqm")[3], 1);
  EXPECT_EQ(counts("f_S2.hqm")[2], 1);
}

TEST_F(DivRun, RefusalsAndTheCellNameLimit) {
  write(triangles({{1, 1, 0}, {5, 5, 0}}), "t.hqm");
  RunResult r = run({"-ms"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("No input files given."), std::string::npos) << r.err;
  // The limit of 62 concerns cell names and is met with -M. The next run leaves -M out, and its
  // 256 cells are refused by the division itself with a different message.
  r = run({"-mn63,1,1", "-M", "t.hqm"});
  EXPECT_NE(r.err.find("Cannot name more than 62 cells on an axis (63,1,1)\n"), std::string::npos) << r.err;
  r = run({"-mn256,1,1", "t.hqm"});
  EXPECT_NE(r.err.find("Failed to divide file\n"), std::string::npos) << r.err;
  r = run({"-h"});
  // Help is printed on standard output, yet the run still ends with status 1.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(kqttest::missingInOrder(r.out, {"\nDivide a geometry file into multiple files using LOD, patch or geometry\ninformation.\n",
                                            "  -DR        : Diable LOD reference point addition (-M).\n",
                                            "  -mu<x,y,z> : Divide the file into x by y by z sized voxels, no default\n",
                                            "  -R         : Replace LOD reference point even if already given (-M).\n",
                                            "\nIf no files are given, input is assumed to be from stdin and the -o option\nmust be used.\n\n"}),
            "")
      << r.out;
}

TEST_F(DivRun, KwlLine) {
  write(distances(kqttest::buildStripModel(1, 2, 1, 1, 5)), "a.hqm");
  RunResult r = kqttest::runProgram("kwltool", {"-kwldiv", "-ml", "a.hqm"}, options_);
  ASSERT_EQ(r.status, 0) << r.err;
  // The parts take the extension of this tool line, .k2l, even though the input is a .hqm file.
  EXPECT_NE((r.out + r.err).find("-> [a_L#.k2l]\n"), std::string::npos) << r.out << r.err;
  // The same -ms and -DR pair succeeds under hqmtool in the sections test above.
  r = kqttest::runProgram("kwltool", {"-kwldiv", "-DR", "-ms", "a.hqm"}, options_);
  EXPECT_EQ(r.status, 1);
  r = kqttest::runProgram("kwltool", {"-kwldiv", "-h"}, options_);
  EXPECT_NE(r.out.find("\nDivide a geometry file into multiple files using LOD or patch information.\n"),
            std::string::npos);
  EXPECT_EQ(r.out.find("-DR"), std::string::npos);
}

}  // namespace
