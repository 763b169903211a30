// hqmshow through hqmtool: each add and remove alone and together, adding
// twice leaves one set, the dicing option, a file without a root bound, the
// -ln library (new, existing with its backup, a geometry file refused, a
// failed write), and the usage errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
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

// A model: one patch with normals holding a triangle, a root bound with box
// and sphere, and a child bound with a box and a pmesh.
bool writeBoundModel(const std::string& path, bool withBound = true) {
  // The FilePtr owns the model while it is built. The release in the return statement gives that
  // ownership up and passes the bare pointer to writeModel.
  checkmodel::FilePtr file = checkmodel::newFile(path.c_str());
  // The patch is created with kqpfVertexNormal because -Avn needs normals to show. The triangle's
  // three vertices match the three show_Normal geometries expected below.
  qpfPatch* p = checkmodel::addPatch(checkmodel::addLOD(checkmodel::addObject(file.get())), kqpfVertexNormal);
  checkmodel::addVertices(p, kqpfPolygon, checkmodel::triangle());
  if (withBound) {
    qpfBound* root = qpfCreateBound();
    // Root and child share one unit box, so the tests tell them apart only by number. Boxes on
    // both bounds give show_BBox 2, the sphere on the root alone gives show_BSphere 1, and the
    // pmesh on the child alone gives show_BPmesh 1.
    const float lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1}, turn[3] = {0, 0, 0}, centre[3] = {0.5f, 0.5f, 0.5f};
    qpfSetBoundBox(root, 1, lo, hi, turn);
    qpfSetBoundSphere(root, 1, 0.9f, centre);
    qpfAddBound(file.get(), root);
    qpfBound* child = qpfCreateBound();
    qpfSetBoundBox(child, 1, lo, hi, turn);
    qpfGeometry* pmesh = qpfCreatePmesh();
    for (const V& v : checkmodel::triangle()) qpfAddVERTEX(pmesh, checkmodel::makeVertex(v));
    qpfCList* cl = qpfCreateCList(3, 1);
    // These indices refer to the three vertices added to the pmesh just above, in that order.
    const int32_t face[3] = {0, 1, 2};
    qpfSetCListFace(cl, 0, face);
    qpfAddCList(pmesh, cl);
    qpfSetBoundPmesh(child, pmesh);
    // The child hangs from the root and is not added to the file itself, so a tool finds its box
    // and pmesh only by descending from the root bound.
    qpfAddBoundChild(root, child);
  }
  return kqttest::writeModel(file.release(), path);
}

// What the tests read back from a written file. The maps are keyed by surface name, so looking up
// an absent patch with operator[] gives 0 or an empty string. The dice values stay -1 unless some
// patch begins with a sphere list.
struct Loaded {
  std::map<std::string, int> geometriesByPatch;  // surface name -> geometries
  std::map<std::string, std::string> frontByPatch;
  int patches = 0;
  int diceU = -1, diceV = -1;
};

// Walks objects, levels and patches of a freshly loaded file and copies out what the tests
// compare. A file that fails to load gives the default Loaded, with no patches.
Loaded load(const std::string& path) {
  Loaded out;
  qpfFile* file = nullptr;
  if (qpfLoadFile(path.c_str(), &file) != 0) return out;
  for (qpfObject* o = qpfGetFrstObject(file); o != nullptr; o = qpfGetNextObject(o)) {
    for (qpfLOD* l = qpfGetFrstLOD(o); l != nullptr; l = qpfGetNextLOD(l)) {
      for (qpfPatch* p = qpfGetFrstPatch(l); p != nullptr; p = qpfGetNextPatch(p)) {
        // Counted before the name is checked, so unnamed patches are included. The model's own
        // patch therefore always adds one to the show patches.
        ++out.patches;
        const char* name = qpfGetSurfaceName(p);
        // A null name cannot be made into the std::string key used below.
        if (name == nullptr) continue;
        // Adds up rather than assigns, so a second patch of the same name raises the count. Two
        // sets of boxes would read as 4, not 2.
        out.geometriesByPatch[name] += checkmodel::countGeometries(p);
        char* front = nullptr;
        if (qpfGetSurfaceF_Material(p, &front) == 1 && front != nullptr) out.frontByPatch[name] = front;
        qpfGeometry* g = qpfGetFrstGeometry(p);
        // Only the first geometry of a patch is examined, and a later patch that starts with a
        // sphere list replaces the dicing of an earlier one.
        if (g != nullptr && qpfGetGeometryType(g) == kqpfSphereList) {
          uint8_t u = 0, v = 0;
          qpfGetSphereDice(g, &u, &v);
          out.diceU = u;
          out.diceV = v;
        }
      }
    }
  }
  // Names and materials have been copied into std::string by now, so the result does not depend on
  // the file.
  qpfFreeFile(file);
  return out;
}

// Returns the material names in file order, which the library tests compare exactly. The format is
// stored only after a successful load, so a caller's starting value of -1 survives a failure.
std::vector<std::string> materialNames(const std::string& path, int* format = nullptr) {
  std::vector<std::string> out;
  qpfFile* file = nullptr;
  if (qpfLoadFile(path.c_str(), &file) != 0) return out;
  if (format != nullptr) *format = qpfGetFileFormat(file);
  for (qpfMaterial* m = qpfGetFrstMaterial(file); m != nullptr; m = qpfGetNextMaterial(m)) {
    out.push_back(qpfGetMaterialName(m));
  }
  qpfFreeFile(file);
  return out;
}

// Gives each test its own scratch directory with a fresh a.hqm. The programs run with that
// directory as current, so the tests pass bare file names as arguments and use dir_ only for their
// own access.
class ShowTool : public ::testing::Test {
 protected:
  void SetUp() override {
    kqt::qSetEdition(kqt::kEditionHqm);
    options_.cwd = dir_.path();
    // The name the program is started under selects the tool, so hqmtool acts as hqmshow without a
    // -hqmshow argument.
    options_.argv0 = dir_ / "hqmshow";
    ASSERT_TRUE(writeBoundModel(dir_ / "a.hqm"));
  }
  RunResult run(std::vector<std::string> args) { return kqttest::runProgram("hqmtool", args, options_); }
  ScratchDir dir_;
  RunOptions options_;
};

TEST_F(ShowTool, AddsAndRemovesEachKind) {
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, int> shown;  // show patches and their geometries after the run
    bool fromAll = false;              // start from a file with every kind added
  };
  // In the fourth case with fromAll set, the file starts with 2 boxes, 1 pmesh, 1 sphere and 3
  // normals. Then -Abb replaces the boxes, which stay at 2, and -Rbp takes the pmesh away, leaving
  // 2, 1 and 3.
  const Case cases[] = {
      {{"-Abb"}, {{"show_BBox", 2}}},
      {{"-Abp"}, {{"show_BPmesh", 1}}},
      {{"-Abs"}, {{"show_BSphere", 1}}},
      {{"-Avn"}, {{"show_Normal", 3}}},
      {{"-Abb", "-Abp", "-Abs", "-Avn"}, {{"show_BBox", 2}, {"show_BPmesh", 1}, {"show_BSphere", 1}, {"show_Normal", 3}}},
      {{"-Rbb"}, {{"show_BPmesh", 1}, {"show_BSphere", 1}, {"show_Normal", 3}}, true},
      {{"-Rvn"}, {{"show_BBox", 2}, {"show_BPmesh", 1}, {"show_BSphere", 1}}, true},
      {{"-Rvn", "-Rbs"}, {{"show_BBox", 2}, {"show_BPmesh", 1}}, true},
      {{"-Abb", "-Rbp"}, {{"show_BBox", 2}, {"show_BSphere", 1}, {"show_Normal", 3}}, true},
      {{"-Rbb", "-Rbp", "-Rbs", "-Rvn"}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    // The tool writes its result over a.hqm, so each case needs the model anew or it would inherit
    // the show patches of the one before.
    ASSERT_TRUE(writeBoundModel(dir_ / "a.hqm"));
    if (c.fromAll) {
      ASSERT_EQ(run({"-Abb", "-Abp", "-Abs", "-Avn", "a.hqm"}).status, 0);
    }
    std::vector<std::string> args = c.args;
    args.push_back("a.hqm");
    RunResult r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "hqmshow : [a.hqm] -> [a.hqm]\n");
    Loaded after = load(dir_ / "a.hqm");
    std::map<std::string, int> shown;
    for (const auto& [name, count] : after.geometriesByPatch) {
      // Finding the prefix at position 0 keeps the show patches only. The map comparison then also
      // fails on a kind that was not asked for.
      if (name.rfind("show_", 0) == 0) shown[name] = count;
    }
    EXPECT_EQ(shown, c.shown);
  }
}

TEST_F(ShowTool, AddingTwiceLeavesOneSet) {
  ASSERT_EQ(run({"-Abb", "a.hqm"}).status, 0);
  ASSERT_EQ(run({"-Abb", "a.hqm"}).status, 0);
  Loaded after = load(dir_ / "a.hqm");
  // One patch of the model and one show_BBox patch.
  EXPECT_EQ(after.patches, 2);
  EXPECT_EQ(after.geometriesByPatch["show_BBox"], 2);
}

TEST_F(ShowTool, SphereDicing) {
  ASSERT_EQ(run({"-Abs", "-ts32,16", "a.hqm"}).status, 0);
  EXPECT_EQ(load(dir_ / "a.hqm").diceU, 32);
  EXPECT_EQ(load(dir_ / "a.hqm").diceV, 16);
  // Without -ts the second run must return to 16 by 8. Keeping 32 by 16 would mean that the old
  // spheres, or their dicing, had survived.
  ASSERT_EQ(run({"-Abs", "a.hqm"}).status, 0);
  EXPECT_EQ(load(dir_ / "a.hqm").diceU, 16);
  EXPECT_EQ(load(dir_ / "a.hqm").diceV, 8);
}

// A file written without bounds is given its automatic root bound when it is
// loaded: one box and one sphere, no pmesh. (A file without a root bound at
// all gets no bound patches: Show.NoRootBoundNoBoundPatches.)
TEST_F(ShowTool, AutomaticRootBoundOfTheLoad) {
  ASSERT_TRUE(writeBoundModel(dir_ / "a.hqm", false));
  ASSERT_EQ(run({"-Abb", "-Abp", "-Abs", "a.hqm"}).status, 0);
  Loaded after = load(dir_ / "a.hqm");
  EXPECT_EQ(after.patches, 3);  // the empty pmesh patch does not survive the check of the next load
  EXPECT_EQ(after.geometriesByPatch["show_BBox"], 1);
  EXPECT_EQ(after.geometriesByPatch["show_BSphere"], 1);
  // The lookup yields 0 for an absent patch, in agreement with the total of 3: the model's own
  // patch, the boxes and the sphere.
  EXPECT_EQ(after.geometriesByPatch["show_BPmesh"], 0);
}

TEST_F(ShowTool, NewLibrary) {
  // The library name is joined to -ln, while -le takes the argument after it.
  RunResult r = run({"-Abb", "-lnmats.hqv", "-le", "lib/dir", "a.hqm"});
  EXPECT_EQ(r.status, 0) << r.err;
  int format = -1;
  // The library receives all four show materials although only -Abb was given.
  EXPECT_EQ(materialNames(dir_ / "mats.hqv", &format),
            (std::vector<std::string>{"show_Normal", "show_BBox", "show_BSphere", "show_BPmesh"}));
  EXPECT_EQ(format, 1);
  // The reference is built from the -le text, a slash, the library name without its extension, a
  // colon and the patch name.
  EXPECT_EQ(load(dir_ / "a.hqm").frontByPatch["show_BBox"], "lib/dir/mats:show_BBox");
  // no temporary file is left beside it
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) files += entry.is_regular_file() ? 1 : 0;
  // The two files are a.hqm and mats.hqv.
  EXPECT_EQ(files, 2);
}

TEST_F(ShowTool, ExistingLibraryBackedUpAndExtended) {
  checkmodel::FilePtr library = checkmodel::newFile("mats.hqv");
  qpfSetFileFormat(library.get(), 1);
  qpfMaterial* other = qpfCreateMaterial();
  qpfSetMaterialName(other, qpfDupName("brick"));
  qpfAddMaterial(library.get(), other);
  ASSERT_TRUE(kqttest::writeModel(library.release(), dir_ / "mats.hqv"));
  // The same file is given twice so that one run handles two inputs. The library must still be
  // extended once, with no show material repeated.
  RunResult r = run({"-Avn", "-lnmats.hqv", "a.hqm", "a.hqm"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(materialNames(dir_ / "mats.hqv"),
            (std::vector<std::string>{"brick", "show_Normal", "show_BBox", "show_BSphere", "show_BPmesh"}));
  // The backup holds brick alone, the library as it was before the run. A second backup within the
  // run would have stored the extended list.
  EXPECT_EQ(materialNames(dir_ / "morvaine.sav/mats.hqv"), (std::vector<std::string>{"brick"}));
  EXPECT_EQ(load(dir_ / "a.hqm").frontByPatch["show_Normal"], "mats:show_Normal");
}

// The library is written when the run starts, and only when hqmshow still
// runs: switched off in the menu, it writes none.
TEST_F(ShowTool, NoLibraryWhenTheMenuSwitchesTheToolOff) {
  // Started under its own name, hqmtool takes its tools from the arguments, which lets this test
  // line up hqmshow and hqmtmap. The input text answers the menu opened by -m.
  options_.argv0 = dir_ / "hqmtool";
  options_.stdinText = "p\n1\n";
  RunResult r = run({"-m", "-hqmshow", "-Abb", "-lnmats.hqv", "-hqmtmap", "a.hqm"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "mats.hqv"));
  // Uses count, since operator[] would not tell a missing patch from one with no geometries.
  EXPECT_EQ(load(dir_ / "a.hqm").geometriesByPatch.count("show_BBox"), 0u);
}

TEST_F(ShowTool, GeometryFileRefusedAsLibrary) {
  ASSERT_TRUE(writeBoundModel(dir_ / "b.hqm"));
  // Taken before the run. The same size and the single patch afterwards show that the refused file
  // was left as it was.
  const std::uintmax_t size = std::filesystem::file_size(dir_ / "b.hqm");
  RunResult r = run({"-Abb", "-lnb.hqm", "a.hqm"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "\nhqmshow Fatal: Failed to load material library [b.hqm]\n");
  EXPECT_EQ(std::filesystem::file_size(dir_ / "b.hqm"), size);
  EXPECT_EQ(load(dir_ / "b.hqm").patches, 1);
}

TEST_F(ShowTool, LibraryThatCannotBeWritten) {
  // The directory missing/dir does not exist in the scratch directory, so the library cannot be
  // created there.
  RunResult r = run({"-Abb", "-lnmissing/dir/mats.hqv", "a.hqm"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Failed to create or write to material file missing/dir/mats.hqv\n"), std::string::npos)
      << r.err;
}

TEST_F(ShowTool, UsageErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Both scaling and dicing need two numbers, so a single 2 or 3 is refused, whereas SphereDicing
  // passes 32,16.
  const Case cases[] = {
      {{"a.hqm"}, "No Add or Remove option found\n"},
      {{"-Abb", "-tn2", "a.hqm"}, "2 scaling factors h,w not found in -tn option\n"},
      {{"-Abb", "-ts3", "a.hqm"}, "2 Dicing factors u,v not found in -ts option\n"},
  };
  for (const Case& c : cases) {
    RunResult r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "\nhqmshow Fatal: " + c.message + "Option -h gives further help\n");
  }
  RunResult version = run({"-I"});
  EXPECT_NE(version.out.find("Jul 25 1995"), std::string::npos);
}

TEST_F(ShowTool, KwlLine) {
  // Calls runProgram directly because run() is tied to hqmtool. The help text goes to standard
  // output, yet the status is 1.
  options_.argv0 = dir_ / "kwlshow";
  RunResult help = kqttest::runProgram("kwltool", {"-h"}, options_);
  EXPECT_EQ(help.status, 1);
  EXPECT_NE(help.out.find("kwlshow v3.05"), std::string::npos);
  EXPECT_NE(help.out.find("  -p<path>   : Set output path\n"), std::string::npos);
  RunResult version = kqttest::runProgram("kwltool", {"-I"}, options_);
  EXPECT_NE(version.out.find("Apr 28 1995"), std::string::npos);
}

}  // namespace
