// hqmweld through hqmtool: the summaries of both methods on a cracked model,
// the verbose blank field, usage errors, the empty file and the help page.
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

// Builds one object with one LOD and one patch, and puts each point list in as a polygon of its
// own. Corners at the same place stay separate vertices, which gives the weld something to work
// on. An empty list gives a patch without geometry.
qpfFile* polygonModel(const std::vector<std::vector<P>>& polygons) {
  qpfFile* file = qpfNewFile("model");
  kqttest::stampFixedDate(file);
  qpfObject* object = qpfCreateObject();
  qpfAddObject(file, object);
  qpfLOD* lod = qpfCreateLOD();
  qpfAddLOD(object, lod);
  qpfPatch* patch = qpfCreatePatch();
  qpfAddPatch(lod, patch);
  qpfSetSurfaceVertex(qpfGetPatchSurface(patch), 0xff, 0);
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

// Two triangles meeting at the origin, their far ends 0.001 apart.
qpfFile* crackModel() {
  // The cracked corners are (1, 0, 0) and (1, 0.001, 0). Their distance of 0.001 lies within the
  // default tolerance of 0.25 but beyond the 0.0001 used in two cases, hence 1 join or 0. The
  // outer corners are 2 apart and stay separate, and the exactly equal corners at the origin do
  // not add to the count.
  return polygonModel({{{0, 0, 0}, {1, 0, 0}, {0.5f, -1, 0}}, {{0, 0, 0}, {0.5f, 1, 0}, {1, 0.001f, 0}}});
}

class Weld : public ::testing::Test {
 protected:
  void SetUp() override {
    kqt::qSetEdition(kqt::kEditionHqm);
    options_.cwd = dir_.path();
    // hqmtool is started under the name hqmweld, which selects the tool without an option. The
    // directory part is dropped, so the log lines begin with plain "hqmweld".
    options_.argv0 = dir_ / "hqmweld";
  }
  RunResult run(std::vector<std::string> args) { return kqttest::runProgram("hqmtool", args, options_); }
  kqttest::ScratchDir dir_;
  kqttest::RunOptions options_;
};

TEST_F(Weld, SummariesOfBothMethods) {
  struct Case {
    std::vector<std::string> args;
    std::string summary;
  };
  // With no option the local method runs, so the first two cases share a summary. Its blanks
  // before the line end are expected as they stand; the global summary has none.
  const Case cases[] = {
      {{}, "Local hqmweld - 1 join   \n"},
      {{"-ml"}, "Local hqmweld - 1 join   \n"},
      {{"-mg"}, "Global hqmweld - 1 join\n"},
      {{"-t0.0001,5"}, "Local hqmweld - 0 joins   \n"},
      {{"-mg", "-t0.0001,5"}, "Global hqmweld - 0 joins\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.summary);
    // A run replaces a.hqm with the welded model, so the crack has to be written anew. Otherwise
    // the next case would start from a file that is already joined.
    ASSERT_TRUE(kqttest::writeModel(crackModel(), dir_ / "a.hqm"));
    std::vector<std::string> args = c.args;
    args.push_back("a.hqm");
    RunResult r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "hqmweld : [a.hqm] -> [a.hqm]\n" + c.summary);
  }
  // Verbose: the progress field is blanked and taken back.
  ASSERT_TRUE(kqttest::writeModel(crackModel(), dir_ / "a.hqm"));
  RunResult r = run({"-v", "a.hqm"});
  // The field is nine characters wide. Nine blanks are followed by nine backspaces, then the count
  // text of nine characters, " 1 -" and five blanks.
  EXPECT_NE(r.err.find("Local hqmweld -          \b\b\b\b\b\b\b\b\b 1 -     "), std::string::npos) << r.err;
  // Nine backspaces take the count back. "1 join" has six characters, and the three blanks after
  // it cover the rest of the field.
  EXPECT_NE(r.err.find("\b\b\b\b\b\b\b\b\b1 join   \n"), std::string::npos) << r.err;
}

TEST_F(Weld, UsageErrorsAndTheEmptyFile) {
  ASSERT_TRUE(kqttest::writeModel(crackModel(), dir_ / "a.hqm"));
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Naming the same method twice is refused just like naming two different ones. A single value
  // after -t is an error too, since the distance and the angle have to be given together.
  const Case cases[] = {
      {{"-mg", "-ml"}, "Cannot use more than one welding method at the same time\nOption -h gives further help\n"},
      {{"-ml", "-ml"}, "Cannot use more than one welding method at the same time\n"},
      {{"-t0.5"}, "2 tolerences expected with the -t option\nOption -h gives further help\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("a.hqm");
    RunResult r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // A sphere is added so that the patch does have geometry but still no polygon vertex to weld.
  qpfFile* empty = polygonModel({});
  qpfGeometry* spheres = qpfCreateSphere();
  qpfSphereNode* node = qpfCreateSphereNode();
  const float centre[3] = {1, 2, 3};
  qpfSetSphereNodeData(node, 0.5f, centre);
  qpfAddSphere(spheres, node);
  // This chain of first members relies on polygonModel making the object, the LOD and the patch
  // even for an empty list.
  qpfAddGeometry(empty->firstObject->firstLOD->firstPatch, spheres);
  ASSERT_TRUE(kqttest::writeModel(empty, dir_ / "e.hqm"));
  RunResult r = run({"e.hqm"});
  EXPECT_EQ(r.status, 0);
  // Without vertices there is no join summary, yet the file is still written and the status is 0.
  // The reason is given just in verbose mode, as the next run shows.
  EXPECT_EQ(r.err, "hqmweld : [e.hqm] -> [e.hqm]\n");
  r = run({"-v", "e.hqm"});
  EXPECT_EQ(r.err, "hqmweld : [e.hqm] -> [e.hqm]\nNo vertices in file\n");
}

TEST_F(Weld, HelpPage) {
  // The tolerance option is accepted first and the page is printed all the same. As with the
  // driver's own help, the status is 1.
  RunResult r = run({"-t0.25,10", "-h"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(kqttest::missingInOrder(
                r.out, {"\nPerforms a local or global vertex joining operation to remove modelling cracks.\n",
                        "  -Dc        : Disable pre-coalescing.\n", "  -Lp[nctso]",
                        "  -mg        : Set the joining method to global (slower)\n",
                        "  -ml        : Set the joining method to local (not as robust) (default)\n",
                        "  -t<dist>,<ang>\n             : Set local and global method tolerences, <dist> distance "
                        "and\n               <ang> angle tolerence, default is 0.25,10\n",
                        "  -v         : Switch verbose mode on.\n"}),
            "");
  // The options -Dr and -td have to be absent from the page.
  EXPECT_EQ(r.out.find("-Dr"), std::string::npos);
  EXPECT_EQ(r.out.find("-td"), std::string::npos);
}

}  // namespace
