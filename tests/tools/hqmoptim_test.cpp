// hqmoptim through hqmtool: summary lines, monitor output, the output file
// read back with the same triangles, and a generated model of a million
// triangles.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "pfile/pfbody.h"
#include "pfile/pffile.h"
#include "pfile/pfgeom.h"
#include "pfile/pfnodes.h"
#include "pfile/pfobject.h"
#include "pfile/pfplist.h"
#include "pfile/pfsurface.h"
#include "pfile/pfvertex.h"
#include "support/toolfixture.h"
#include "util/edition.h"

namespace {

using kqttest::RunOptions;
using kqttest::RunResult;
using kqttest::ScratchDir;
using Tri = std::array<std::array<float, 3>, 3>;

// Every triangle of the file as its three points, each rotated so the
// smallest point comes first, sorted. The model's own conversion to
// triangle pmeshes does the work, independently of the mesh.
std::vector<Tri> fileTriangles(qpfFile* file) {
  std::vector<Tri> out;
  for (qpfObject* o = qpfGetFrstObject(file); o != nullptr; o = qpfGetNextObject(o)) {
    for (qpfLOD* l = qpfGetFrstLOD(o); l != nullptr; l = qpfGetNextLOD(l)) {
      for (qpfPatch* p = qpfGetFrstPatch(l); p != nullptr; p = qpfGetNextPatch(p)) {
        for (qpfGeometry* g = qpfGetFrstGeometry(p); g != nullptr; g = qpfGetNextGeometry(g)) {
          // The conversion changes the geometry in place, so the file handed in is no longer as
          // loaded afterwards. A geometry that can't be converted adds no triangles.
          if (qpfMakePmesh(g) != 0) continue;
          qpfVertex** table = nullptr;
          // The call allocates the table and this function frees it below. The entries point at
          // the file's own vertices, whose coordinates are copied out before that.
          const int32_t count = qpfCreateVertexTable(g, &table);
          for (qpfCList* cl = qpfGetFrstCList(g); cl != nullptr; cl = qpfGetNextCList(cl)) {
            for (int32_t f = 0; f < cl->faceCount; ++f) {
              const int32_t* face = qpfGetCListFace(cl, f);
              // Splits a face into a fan around its first corner: one with 4 corners gives (0, 1,
              // 2) and (0, 2, 3), and one with n corners gives n - 2 triangles.
              for (int32_t j = 2; j < cl->pcount; ++j) {
                const int32_t corners[3] = {face[0], face[j - 1], face[j]};
                Tri t{};
                for (int k = 0; k < 3; ++k) {
                  EXPECT_LT(corners[k], count);
                  // 12 bytes are the three floats of a point.
                  std::memcpy(t[k].data(), table[corners[k]]->point, 12);
                }
                while (t[0] > t[1] || t[0] > t[2]) std::rotate(t.begin(), t.begin() + 1, t.end());
                // Rotating keeps the winding: (b, c, a) becomes (a, b, c), but the turned-over (a,
                // c, b) remains different, so a flipped face shows up as a mismatch. Two rotations
                // at most are needed.
                out.push_back(t);
              }
            }
          }
          std::free(table);
        }
      }
    }
  }
  // Sorting makes the comparison independent of the order in which patches, geometries and faces
  // were written, while duplicates still count.
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<Tri> loadTriangles(const std::string& path) {
  qpfFile* file = nullptr;
  // A failed load gives an empty list, which looks like a file without triangles, so a caller
  // needs to check the size of its reference list.
  if (qpfLoadFile(path.c_str(), &file) != 0) return {};
  std::vector<Tri> out = fileTriangles(file);
  qpfFreeFile(file);
  return out;
}

// Fixture for hqmoptim: SetUp writes a known strip model and keeps its triangles in before_, as
// the reference against which the tests compare the file the tool has written over it.
class Optim : public ::testing::Test {
 protected:
  void SetUp() override {
    kqt::qSetEdition(kqt::kEditionHqm);
    // Two patches of equal surfaces, three bands of eight triangles each.
    ASSERT_TRUE(kqttest::writeModel(kqttest::buildStripModel(1, 1, 2, 3, 10), dir_ / "a.hqm"));
    before_ = loadTriangles(dir_ / "a.hqm");
    // 2 patches of 3 bands, each band a strip of 10 vertices with 8 triangles: 2 * 3 * 8 = 48.
    ASSERT_EQ(before_.size(), 48u);
    options_.cwd = dir_.path();
    options_.argv0 = dir_ / "hqmoptim";
  }
  // The file name goes last, after the options. Tests that need another program or another file
  // call runProgram themselves.
  RunResult run(std::vector<std::string> args) {
    args.push_back("a.hqm");
    return kqttest::runProgram("hqmtool", args, options_);
  }
  ScratchDir dir_;
  RunOptions options_;
  std::vector<Tri> before_;
};

struct SummaryCase {
  std::vector<std::string> args;
  std::string summary;
  bool sameTriangles;  // polygons re-triangulate their faces
};

TEST_F(Optim, SummaryLinesAndTheSameTriangles) {
  // The 48 triangles stay the same in number while their grouping changes. Merged into one patch
  // they form one geometry of 48; -Dc prevents the merge and its summary line, leaving two
  // geometries of 3 * 8 = 24; -Ot keeps six of 8.
  const SummaryCase cases[] = {
      {{"-v"},
       "Hqmmerge - 2 Patches (3 geometries per patch) -> 1 Patches (1)\n"
       "Hqmoptim - 6 Geometries (8 triangles per geometry) -> 1 Geometries (48)\n",
       true},
      {{"-v", "-Dc"}, "Hqmoptim - 6 Geometries (8 triangles per geometry) -> 2 Geometries (24)\n", true},
      {{"-v", "-Ot"},
       "Hqmmerge - 2 Patches (3 geometries per patch) -> 1 Patches (6)\n"
       "Hqmoptim - 6 Geometries (8 triangles per geometry) -> 6 Geometries (8)\n",
       true},
      {{"-v", "-Op4", "-D"},
       "Hqmmerge - 2 Patches (3 geometries per patch) -> 1 Patches (1)\n"
       "Hqmoptim - 6 Geometries (8 triangles per geometry) -> 1 Geometries (48)\n",
       false},
      {{}, "", true},
  };
  for (const SummaryCase& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "quiet" : c.args.back());
    // Each case needs the unoptimised model, and the previous run has replaced a.hqm.
    ASSERT_TRUE(kqttest::writeModel(kqttest::buildStripModel(1, 1, 2, 3, 10), dir_ / "a.hqm"));
    RunResult r = run(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "hqmoptim : [a.hqm] -> [a.hqm]\n" + c.summary);
    const std::vector<Tri> after = loadTriangles(dir_ / "a.hqm");
    // The number of triangles must hold even for polygons, which may cut the same faces along
    // other diagonals; the exact comparison below is left out for them.
    EXPECT_EQ(after.size(), before_.size());
    if (c.sameTriangles) {
      EXPECT_EQ(after, before_);
    }
  }
}

// The kwl tool line: its own names on the summary lines, tristrips by
// default, -Op for a pmesh in every patch, -Opf only where the vertices
// carry normals or colours, and its -Op[f][n] help entry without -Ot.
TEST_F(Optim, KwlLine) {
  // Replaces the hqm name from SetUp; this and the program name kwltool select the other line of
  // tools.
  options_.argv0 = dir_ / "kwloptim";
  struct KwlCase {
    std::vector<std::string> args;
    std::string summary;
  };
  // The default keeps the six strips of 8 triangles, as -Ot does on the hqm line, and -Op joins
  // them into one pmesh of 48. With -Opf the strips stay, because the vertices of this model carry
  // neither normals nor colours.
  const KwlCase cases[] = {
      {{"-v"},
       "Kwlmerge - 2 Patches (3 geometries per patch) -> 1 Patches (6)\n"
       "Kwloptim - 6 Geometries (8 triangles per geometry) -> 6 Geometries (8)\n"},
      {{"-v", "-Op"},
       "Kwlmerge - 2 Patches (3 geometries per patch) -> 1 Patches (1)\n"
       "Kwloptim - 6 Geometries (8 triangles per geometry) -> 1 Geometries (48)\n"},
      {{"-v", "-Opf"},
       "Kwlmerge - 2 Patches (3 geometries per patch) -> 1 Patches (6)\n"
       "Kwloptim - 6 Geometries (8 triangles per geometry) -> 6 Geometries (8)\n"},
  };
  for (const KwlCase& c : cases) {
    SCOPED_TRACE(c.args.back());
    ASSERT_TRUE(kqttest::writeModel(kqttest::buildStripModel(1, 1, 2, 3, 10), dir_ / "a.hqm"));
    std::vector<std::string> args = c.args;
    args.push_back("a.hqm");
    RunResult r = kqttest::runProgram("kwltool", args, options_);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "kwloptim : [a.hqm] -> [a.hqm]\n" + c.summary);
    EXPECT_EQ(loadTriangles(dir_ / "a.hqm"), before_);
  }
  // The stage messages name the kwl line's tools too.
  RunResult r = kqttest::runProgram("kwltool", {"-vm1", "a.hqm"}, options_);
  EXPECT_EQ(r.status, 0);
  // The three messages are searched for as one string, so they have to follow one another with
  // nothing in between.
  EXPECT_NE(r.err.find("kwloptim MONITOR: Rounding Points.\nkwloptim MONITOR: Kwlmerge.\nkwloptim MONITOR: Kwloptim\n"),
            std::string::npos)
      << r.err;
  r = kqttest::runProgram("kwltool", {"-h"}, options_);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("  -Op[f][n]  : Optimize geometry with Pmeshes (-Opf to disable flat shaded\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("  -p<path>   : Set output path\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("  -Ot "), std::string::npos) << r.out;
}

TEST_F(Optim, MonitorShowsStagesAndTimes) {
  RunResult r = run({"-vm1"});
  EXPECT_EQ(r.status, 0);
  const std::string m = "hqmoptim MONITOR: ";
  // Carried from one search to the next: each line is looked for from where the previous one was
  // found, so the test checks the order as well as the presence.
  size_t at = 0;
  // The mesh counts follow from the model: 2 * 3 * 8 = 48 triangles, and 2 * 3 * 10 = 60 vertices,
  // as points shared by bands are still counted per strip.
  for (const std::string& line :
       {m + "Rounding Points.\n", m + "Hqmmerge.\n", m + "Hqmoptim\n", m + "Building connected mesh of triangles.\n",
        m + "Patch mesh stats\n", std::string("NoTriangles 48, NoVertices 60, Hash table size 511\n"),
        m + "Now building the new patch\n", m + "Done\n", m + "optimised in ", std::string(" to round file\n"),
        std::string(" to hqmmerge file\n"), std::string(" to hqmoptim file\n")}) {
    at = r.err.find(line, at);
    ASSERT_NE(at, std::string::npos) << line << " in\n" << r.err;
  }
  // Without -vm1 no monitor line may appear.
  r = run({});
  EXPECT_EQ(r.err.find("MONITOR"), std::string::npos);
}

TEST_F(Optim, FileWithoutVertices) {
  qpfFile* file = qpfNewFile("spheres");
  kqttest::stampFixedDate(file);
  qpfObject* object = qpfCreateObject();
  qpfAddObject(file, object);
  qpfLOD* lod = qpfCreateLOD();
  qpfAddLOD(object, lod);
  qpfPatch* patch = qpfCreatePatch();
  qpfAddPatch(lod, patch);
  // The patch does hold a geometry, but a sphere list has no triangles, so the tool has nothing to
  // rebuild. That is not an error: the status is 0 and only a verbose run mentions it.
  qpfGeometry* spheres = qpfCreateSphere();
  qpfSphereNode* node = qpfCreateSphereNode();
  const float centre[3] = {1, 2, 3};
  qpfSetSphereNodeData(node, 1.0f, centre);
  qpfAddSphere(spheres, node);
  qpfAddGeometry(patch, spheres);
  ASSERT_TRUE(kqttest::writeModel(file, dir_ / "a.hqm"));
  RunResult r = run({"-v"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "hqmoptim : [a.hqm] -> [a.hqm]\nNo triangles in file\n");
  r = run({});
  EXPECT_EQ(r.err, "hqmoptim : [a.hqm] -> [a.hqm]\n");
}

// A file of polygons alone holds no pool or strip vertices, yet it is just
// what the tool is for: it is rebuilt, not passed over as empty.
TEST_F(Optim, PolygonsAloneAreRebuilt) {
  qpfFile* file = qpfNewFile("polygons");
  kqttest::stampFixedDate(file);
  qpfObject* object = qpfCreateObject();
  qpfAddObject(file, object);
  qpfLOD* lod = qpfCreateLOD();
  qpfAddLOD(object, lod);
  qpfPatch* patch = qpfCreatePatch();
  qpfAddPatch(lod, patch);
  for (int q = 0; q < 3; ++q) {
    qpfGeometry* polygon = qpfCreatePolygon();
    const float corners[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    for (const auto& c : corners) {
      // Moves the unit square by q along x, so the three squares lie side by side from x = 0 to 3
      // and share edges.
      const float point[3] = {c[0] + static_cast<float>(q), c[1], c[2]};
      qpfVertex* v = qpfCreateVertex();
      qpfSetVertexPoint(v, point);
      qpfAddVERTEX(polygon, v);
    }
    qpfAddGeometry(patch, polygon);
  }
  ASSERT_TRUE(kqttest::writeModel(file, dir_ / "a.hqm"));
  const std::vector<Tri> before = loadTriangles(dir_ / "a.hqm");
  RunResult r = run({"-v", "-Ot"});
  EXPECT_EQ(r.status, 0);
  // Polygons count as 0 triangles on the way in. After the rebuild the three squares give 3 * 2 =
  // 6, all in one geometry.
  EXPECT_EQ(r.err,
            "hqmoptim : [a.hqm] -> [a.hqm]\n"
            "Hqmmerge - 1 Patches (3 geometries per patch) -> 1 Patches (1)\n"
            "Hqmoptim - 3 Geometries (0 triangles per geometry) -> 1 Geometries (6)\n");
  EXPECT_EQ(loadTriangles(dir_ / "a.hqm"), before);
}

TEST_F(Optim, HelpPage) {
  RunResult r = run({"-h"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("\nOptimise geometry files by restructuring patches (loss-less).\n\nFiles in:  .hqm\nFiles out: .hqm\n"),
            std::string::npos)
      << r.out;
  const char* order[] = {"  -?, -h", "  -b ", "  -Dc", "  -Dr", "  -Lp[nctso]", "  -Op[n]", "  -Ot", "  -o<name>",
                         "  -p<path>", "  -td<dps>", "  -ts<sig>", "  -v  ", "  -ve[n]", "  -vl<file>", "  -vw[n]",
                         "\nIf no files are given"};
  // As the search resumes at the last match, an entry that stands out of order is reported as
  // missing.
  size_t at = 0;
  for (const char* entry : order) {
    at = r.out.find(entry, at);
    ASSERT_NE(at, std::string::npos) << entry << " in\n" << r.out;
  }
}

TEST_F(Optim, ExampleModels) {
  struct ExampleCase {
    const char* name;
    std::vector<std::string> args;
    std::string summary;
    bool sameTriangles;
  };
  // The averages can be checked by hand. The cube has 6 * 2 = 12 triangles and ends with 2
  // geometries of 6. The bracket starts with 7 geometries in 4 patches, or 1.75, and 26 counted
  // triangles, or 3.71429 each; afterwards there are 28, which is 5.6 over 5 geometries or 4.66667
  // over 6.
  const ExampleCase cases[] = {
      {"cube.hqm", {"-v"},
       "Hqmmerge - 2 Patches (3 geometries per patch) -> 2 Patches (1)\n"
       "Hqmoptim - 6 Geometries (2 triangles per geometry) -> 2 Geometries (6)\n",
       true},
      // The polygon's two triangles count only after the rebuild.
      {"bracket.hqm", {"-v"},
       "Hqmmerge - 4 Patches (1.75 geometries per patch) -> 3 Patches (1.66667)\n"
       "Hqmoptim - 7 Geometries (3.71429 triangles per geometry) -> 5 Geometries (5.6)\n",
       true},
      {"bracket.hqm", {"-v", "-Dc", "-Op8"},
       "Hqmoptim - 7 Geometries (3.71429 triangles per geometry) -> 6 Geometries (4.66667)\n", false},
  };
  for (const ExampleCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = std::string(KQT_SOURCE_DIR) + "/examples/" + c.name;
    // The tool writes over its input, so it is given a copy and the example in the source tree
    // stays as it is; the reference triangles are read from that original.
    kqttest::writeFile(dir_ / c.name, kqttest::readFile(source));
    const std::vector<Tri> before = loadTriangles(source);
    std::vector<std::string> args = c.args;
    args.push_back(c.name);
    RunResult r = kqttest::runProgram("hqmtool", args, options_);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, std::string("hqmoptim : [") + c.name + "] -> [" + c.name + "]\n" + c.summary);
    const std::vector<Tri> after = loadTriangles(dir_ / c.name);
    EXPECT_EQ(after.size(), before.size());
    if (c.sameTriangles) {
      EXPECT_EQ(after, before);
    }
  }
}

TEST_F(Optim, MillionTriangles) {
  // 500 bands of 2000 triangles.
  ASSERT_TRUE(kqttest::writeModel(kqttest::buildStripModel(1, 1, 1, 500, 2002), dir_ / "a.hqm"));
  const std::vector<Tri> before = loadTriangles(dir_ / "a.hqm");
  // 500 * (2002 - 2) triangles. Asserting it also rules out an empty list from a failed load.
  ASSERT_EQ(before.size(), 1000000u);
  RunResult r = run({"-v"});
  EXPECT_EQ(r.status, 0);
  // The total is printed in short form as 1e+06, so the summary alone would not reveal a few lost
  // triangles; the comparison after it does.
  EXPECT_EQ(r.err, "hqmoptim : [a.hqm] -> [a.hqm]\n"
                       "Hqmmerge - 1 Patches (500 geometries per patch) -> 1 Patches (1)\n"
                       "Hqmoptim - 500 Geometries (2000 triangles per geometry) -> 1 Geometries (1e+06)\n");
  EXPECT_EQ(loadTriangles(dir_ / "a.hqm"), before);
}

}  // namespace
