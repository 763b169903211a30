// hqmtmap through hqmtool: the co-ordinates written for the option sets, the
// distortion line, the planar axes chosen anew per file, every fatal usage
// error with its text and status 1, the file without vertices, and the kwl
// line's options, help and date.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "pfile/pfbody.h"
#include "pfile/pfmodel.h"
#include "ptool/support/checkmodel.h"
#include "support/toolfixture.h"
#include "util/edition.h"

namespace {

using checkmodel::V;
using kqttest::RunOptions;
using kqttest::RunResult;
using kqttest::ScratchDir;
using UVs = std::vector<std::array<float, 2>>;

// A file of one geometry of `kind` per entry of `geometries`.
bool writePolygons(const std::string& path, const std::vector<std::vector<V>>& geometries,
                   int32_t kind = kqpfPolygon) {
  // All geometries go into one patch of one object, so loadUVs returns their vertices in the order
  // of the lists passed in.
  checkmodel::FilePtr file = checkmodel::newFile(path.c_str());
  qpfPatch* p = checkmodel::addPatch(checkmodel::addLOD(checkmodel::addObject(file.get())));
  for (const std::vector<V>& vs : geometries) checkmodel::addVertices(p, kind, vs);
  return kqttest::writeModel(file.release(), path);
}

// Extends 2 in x, 1 in y and 0.5 in z, the last from the fourth corner alone. No two extents are
// equal, so the default planar axes are definite: u from x and v from y.
const std::vector<V> kQuadXY = {V{{0, 0, 0}}, V{{2, 0, 0}}, V{{2, 1, 0}}, V{{0, 1, 0.5f}}};

// The texture co-ordinates of every vertex of the file, in order.
UVs loadUVs(const std::string& path) {
  // The result is one flat list, without any mark between geometries or patches. A file that fails
  // to load gives an empty list, which the tests' comparisons reject.
  UVs out;
  qpfFile* file = nullptr;
  if (qpfLoadFile(path.c_str(), &file) != 0) return out;
  for (qpfObject* o = qpfGetFrstObject(file); o != nullptr; o = qpfGetNextObject(o)) {
    for (qpfLOD* l = qpfGetFrstLOD(o); l != nullptr; l = qpfGetNextLOD(l)) {
      for (qpfPatch* p = qpfGetFrstPatch(l); p != nullptr; p = qpfGetNextPatch(p)) {
        // Values stored on the vertices are not enough: each surface must also declare that its
        // vertices carry texture co-ordinates.
        EXPECT_NE(qpfGetSurfaceVertex(p) & kqpfVertexTexture, 0);
        for (qpfGeometry* g = qpfGetFrstGeometry(p); g != nullptr; g = qpfGetNextGeometry(g)) {
          for (qpfVertex* v = qpfGetFrstVERTEX(g); v != nullptr; v = qpfGetNextVERTEX(v)) {
            std::array<float, 2> t{};
            qpfGetVertexTexture(v, t.data());
            out.push_back(t);
          }
        }
      }
    }
  }
  qpfFreeFile(file);
  return out;
}

// Writes no model in SetUp, unlike the hqmshow fixture, so a test that needs a.hqm has to make it
// first.
class Tmap : public ::testing::Test {
 protected:
  void SetUp() override {
    kqt::qSetEdition(kqt::kEditionHqm);
    options_.cwd = dir_.path();
    options_.argv0 = dir_ / "hqmtmap";
  }
  // Reads program_ and options_ at the time of the call, so a test can switch to the kwl line by
  // setting them beforehand.
  RunResult run(std::vector<std::string> args) { return kqttest::runProgram(program_, args, options_); }
  ScratchDir dir_;
  RunOptions options_;
  std::string program_ = "hqmtool";
};

TEST_F(Tmap, CoordinatesWritten) {
  struct Case {
    std::vector<std::string> args;
    UVs expected;
    std::vector<V> quad = kQuadXY;
    int32_t kind = kqpfPolygon;
  };
  // Size and wraps combine as follows. With -s4,2 the far corner (2, 1) becomes 2/4 and 1/2. Axial
  // -w2 on kQuadXY turns x = 2 into -2, and adding the 2 repeats gives 0, while x = 0 becomes 2.
  // The cylinder's ring is centred on x 3, z 5, so its points lie a quarter turn apart. A start of
  // 90 degrees adds 0.25, and 0.75 becomes 1, not 0.
  const Case cases[] = {
      {{}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
      {{"-w3"}, {{0, 0}, {3, 0}, {3, 3}, {0, 3}}},
      {{"-w", "2", "-tw2,1"}, {{0, 0}, {2, 0}, {2, 1}, {0, 1}}},
      {{"-s4,2"}, {{0, 0}, {0.5f, 0}, {0.5f, 0.5f}, {0, 0.5f}}},
      {{"-r1,0,0", "-s1,1", "-w4"}, {{2, 0}, {4, 0}, {4, 1}, {2, 1}}},
      {{"-mpy,x", "-w2"}, {{0, 0}, {0, 2}, {2, 2}, {2, 0}}},
      {{"-mpZ,X"}, {{0, 0}, {0, 1}, {0, 1}, {1, 0}}},
      {{"-mp"}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
      // axial: one face facing -z: u from x, v from y, sizes from the largest extent
      {{"-ma", "-w2"}, {{0, 0}, {0, 1}, {2, 1}, {2, 0}}, {V{{0, 0, 0}}, V{{0, 1, 0}}, V{{2, 1, 0}}, V{{2, 0, 0}}}},
      // facing +z: u negated, then shifted up one repeat
      {{"-ma", "-w2"}, {{2, 0}, {0, 0}, {0, 1}, {2, 1}}, kQuadXY},
      // facing -z with the words z,z,y: u from y, v from x
      {{"-maz,z,y", "-w2"}, {{0, 0}, {1, 0}, {1, 2}, {0, 2}}, {V{{0, 0, 0}}, V{{0, 1, 0}}, V{{2, 1, 0}}, V{{2, 0, 0}}}},
      // cylindrical about y, u and v exchanged, a quarter turn on: u is v
      // (height), v the angle
      {{"-mcy,v,90"},
       {{0, 0.25f}, {0, 0.5f}, {0, 0.75f}, {0, 1}, {1, 0.25f}},
       {V{{3, 0, 6}}, V{{4, 0, 5}}, V{{3, 0, 4}}, V{{2, 0, 5}}, V{{3, 2, 6}}},
       kqpfPointList},
      {{"-mc"},
       {{0, 0}, {0.25f, 0}, {0.5f, 0}, {0.75f, 0}, {0, 1}},
       {V{{3, 0, 6}}, V{{4, 0, 5}}, V{{3, 0, 4}}, V{{2, 0, 5}}, V{{3, 2, 6}}},
       kqpfPointList},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "defaults" : c.args[0]);
    // Each case gets a new file because the tool writes its result over the input. The cylindrical
    // cases use a point list, as their five points form no face.
    ASSERT_TRUE(writePolygons(dir_ / "a.hqm", {c.quad}, c.kind));
    std::vector<std::string> args = c.args;
    args.push_back("a.hqm");
    RunResult r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "hqmtmap : [a.hqm] -> [a.hqm]\n (no distortions)\n");
    const UVs uvs = loadUVs(dir_ / "a.hqm");
    // Stops the test when the counts differ, since the loop below indexes both lists with the same
    // i.
    ASSERT_EQ(uvs.size(), c.expected.size());
    for (size_t i = 0; i < uvs.size(); ++i) {
      EXPECT_NEAR(uvs[i][0], c.expected[i][0], 1e-6) << i;
      EXPECT_NEAR(uvs[i][1], c.expected[i][1], 1e-6) << i;
    }
  }
}

TEST_F(Tmap, DistortionLine) {
  // With the size fixed at 1, this polygon spans 3 in u and the narrow one spans 1. The line
  // counts polygons, not vertices, so two wide ones give 2.
  const std::vector<V> wide = {V{{0, 0, 0}}, V{{3, 0, 0}}, V{{3, 1, 0}}, V{{0, 1, 0}}};
  const std::vector<V> narrow = {V{{0, 0, 0}}, V{{1, 0, 0}}, V{{1, 1, 0}}, V{{0, 1, 0}}};
  struct Case {
    std::vector<std::vector<V>> polygons;
    std::string line;
  };
  const Case cases[] = {
      {{narrow}, " (no distortions)\n"},
      {{wide}, " (1 distortion)\n"},
      {{wide, wide}, " (2 distortions)\n"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(writePolygons(dir_ / "a.hqm", c.polygons));
    // The explicit size is essential. Left to itself the tool fits the size to the extent, as the
    // default case of CoordinatesWritten shows, and the wide polygon would then span just 1.
    RunResult r = run({"-s1,1", "-r0,0,0", "a.hqm"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "hqmtmap : [a.hqm] -> [a.hqm]\n" + c.line);
  }
}

TEST_F(Tmap, PlanarAxesChosenAnewPerFile) {
  ASSERT_TRUE(writePolygons(dir_ / "a.hqm", {kQuadXY}));
  // Here z extends 2, y 1 and x only 0.5, so u must come from z. If the axes chosen for a.hqm were
  // kept, u would be taken from x, where three of the four corners are 0.
  ASSERT_TRUE(writePolygons(dir_ / "b.hqm", {{V{{0, 0, 0}}, V{{0, 0, 2}}, V{{0, 1, 2}}, V{{0.5f, 1, 0}}}}));
  RunResult r = run({"a.hqm", "b.hqm"});
  EXPECT_EQ(r.status, 0) << r.err;
  const UVs expected = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  EXPECT_EQ(loadUVs(dir_ / "a.hqm"), expected);  // u from x
  EXPECT_EQ(loadUVs(dir_ / "b.hqm"), expected);  // u from z
}

TEST_F(Tmap, NoVerticesInFile) {
  checkmodel::FilePtr file = checkmodel::newFile();
  // A sphere list holds centres and radii but no vertices, so there is nothing to map. The run
  // still succeeds, and the notice takes the place of the distortion line.
  checkmodel::addSpheres(checkmodel::addPatch(checkmodel::addLOD(checkmodel::addObject(file.get()))),
                         {{0, 0, 0, 1}});
  ASSERT_TRUE(kqttest::writeModel(file.release(), dir_ / "a.hqm"));
  RunResult r = run({"a.hqm"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "hqmtmap : [a.hqm] -> [a.hqm]\nNo vertices in file\n");
}

TEST_F(Tmap, FatalUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The value follows the option letters directly, so -max,z,x is -ma with x,z,x. Axis letters
  // match in either case, which makes X,x the same axis twice. Naming a method twice is refused
  // even when both are the same.
  const Case cases[] = {
      {{"-ma", "-mp"}, "Cannot use more than one texturing method at the same time\n"},
      {{"-mp", "-mp"}, "Cannot use more than one texturing method at the same time\n"},
      {{"-mpX,x"}, "Cannot use same axis for u and v texture coordinates\n"},
      {{"-max,z,x"}, "Bad value x given with -ma option\n"},
      {{"-maY,Z,q"}, "Bad value q given with -ma option\n"},
      {{"-may,z"}, "Bad parameter y,z given with -ma option\n"},
      {{"-mcy,w,0"}, "Bad value w given with -mc option\n"},
      {{"-mcq,u,0"}, "Bad value q given with -mc option\n"},
      {{"-mcy,u"}, "Bad parameter y,u given with -mc option\n"},
      {{"-mpx"}, "Bad parameter x given with -mp option\n"},
      {{"-mpx,w"}, "Bad value w given with -mp option\n"},
      {{"-r1,2"}, "Bad parameter 1,2 given with -r option\n"},
      {{"-s1"}, "Bad parameter 1 given with -s option\n"},
      {{"-s0,1"}, "Bad parameter 0,1 given with -s option\n"},
      {{"-s1,-2"}, "Bad parameter 1,-2 given with -s option\n"},
      {{"-tw2"}, "Bad parameter 2 given with -tw option\n"},
      {{"-tw2,0"}, "Bad parameter 2,0 given with -tw option\n"},
      {{"-w0"}, "Number of texture wraps must be 1 or greater\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::vector<std::string> args = c.args;
    // No a.hqm exists while this loop runs. An exact match of the error text therefore shows that
    // the options are checked before any file is opened.
    args.push_back("a.hqm");
    RunResult r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "\nhqmtmap Fatal: " + c.message + "Option -h gives further help\n");
  }
  // -tw with u 0 or less takes both from the wraps: accepted.
  ASSERT_TRUE(writePolygons(dir_ / "a.hqm", {kQuadXY}));
  // Now a model is needed, because the run is expected to go through. Compare -tw2,0 above, where
  // a positive u makes the 0 for v an error.
  EXPECT_EQ(run({"-tw0,0", "a.hqm"}).status, 0);
}

TEST_F(Tmap, KwlLine) {
  // The kwl line lacks -tw, both in its help and as an accepted option, so the last run fails with
  // the usage hint although the hqm line takes such a value.
  program_ = "kwltool";
  options_.argv0 = dir_ / "kwltmap";
  RunResult help = run({"-h"});
  EXPECT_EQ(help.status, 1);
  EXPECT_EQ(help.out.find("-tw"), std::string::npos);
  EXPECT_NE(help.out.find("  -p<path>   : Set output path\n"), std::string::npos);
  EXPECT_NE(help.out.find("  -w<wrap>   : Set the number of texture wraps allowed, default 1\n"), std::string::npos);
  RunResult version = run({"-I"});
  EXPECT_NE(version.out.find("Apr 28 1995"), std::string::npos);
  RunResult tw = run({"-tw2,2", "a.hqm"});
  EXPECT_EQ(tw.status, 1);
  EXPECT_NE(tw.err.find("Option -h gives further help\n"), std::string::npos);
}

TEST_F(Tmap, HqmVersionDate) {
  // The version text is read from standard output, whereas the messages of ordinary runs are read
  // from the error stream.
  RunResult version = run({"-I"});
  EXPECT_NE(version.out.find("Jul 25 1995"), std::string::npos);
}

}  // namespace
