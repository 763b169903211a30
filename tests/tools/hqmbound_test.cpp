// hqmbound through hqmtool: the three ways (the file itself, -f and -k),
// the sources that fail or are material files, and the help page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pfile/pfbody.h"
#include "pfile/pfmodel.h"
#include "tools/support/toolfixture.h"

namespace {

using kqttest::RunOptions;
using kqttest::RunResult;
using kqttest::ScratchDir;

// Counts direct children only, without going deeper. A null bound gives 0, the same as a bound
// with no children, so tests that need to tell them apart check the root first.
int children(const qpfBound* b) {
  int n = 0;
  for (const qpfBound* c = b != nullptr ? b->firstChild : nullptr; c != nullptr; c = c->next) ++n;
  return n;
}

// Counts over every object, LOD and patch, so a test can tell that building bounds neither dropped
// nor added geometry.
int geometries(qpfFile* f) {
  int n = 0;
  for (qpfObject* o = qpfGetFrstObject(f); o != nullptr; o = qpfGetNextObject(o))
    for (qpfLOD* l = qpfGetFrstLOD(o); l != nullptr; l = qpfGetNextLOD(l))
      for (qpfPatch* p = qpfGetFrstPatch(l); p != nullptr; p = qpfGetNextPatch(p))
        for (qpfGeometry* g = qpfGetFrstGeometry(p); g != nullptr; g = qpfGetNextGeometry(g)) ++n;
  return n;
}

class BoundRun : public ::testing::Test {
 protected:
  void SetUp() override { options_.cwd = dir_.path(); }
  // The arguments are taken by value because the tool switch is put in front of them. Options for
  // a further tool in the chain follow that tool's own switch, as with -hqmscale below.
  RunResult run(std::vector<std::string> args) {
    args.insert(args.begin(), "-hqmbound");
    return kqttest::runProgram("hqmtool", args, options_);
  }
  // A failed load is reported but does not stop the test, so f may come back null. The caller
  // frees the record with qpfFreeFile.
  qpfFile* load(const std::string& name) {
    qpfFile* f = nullptr;
    EXPECT_EQ(qpfLoadFile((dir_ / name).c_str(), &f), 0);
    return f;
  }
  ScratchDir dir_;
  RunOptions options_;
};

TEST_F(BoundRun, TheFileItselfWithAndWithoutOrientation) {
  // Strips laid along x, turned by nothing: -t0 keeps the box aligned.
  ASSERT_TRUE(kqttest::writeModel(kqttest::buildStripModel(1, 1, 3, 2, 6), dir_ / "a.hqm"));
  RunResult r = run({"-t0", "-T", "a.hqm"});
  ASSERT_EQ(r.status, 0) << r.err;
  qpfFile* f = load("a.hqm");
  ASSERT_NE(f, nullptr);
  const qpfBound* root = qpfGetFileBound(f);
  ASSERT_NE(root, nullptr);
  // The model has 3 patches of 2 strips each. With -T each patch gets one child bound, hence 3
  // children, and the 6 geometries must still be there.
  EXPECT_EQ(children(root), 3);
  EXPECT_EQ(root->orientation[0], 0.0f);
  EXPECT_EQ(root->orientation[2], 0.0f);
  EXPECT_EQ(geometries(f), 6);
  qpfFreeFile(f);

  // The input is now the file just written, which already holds three child bounds. Without -T
  // they have to be gone afterwards, so the old hierarchy is replaced and not kept.
  r = run({"a.hqm"});
  ASSERT_EQ(r.status, 0) << r.err;
  f = load("a.hqm");
  EXPECT_EQ(children(qpfGetFileBound(f)), 0);
  qpfFreeFile(f);
}

TEST_F(BoundRun, KeepBuildsPmeshBoundsFromTheRecordAndKeepsTheGeometry) {
  ASSERT_TRUE(kqttest::writeModel(kqttest::buildStripModel(1, 1, 2, 1, 5), dir_ / "a.hqm"));
  // hqmscale runs first in the chain: the pmeshes follow the scaled record.
  options_.stdinText = "";
  // With -k each child bound carries a pmesh as well. The -s10 after -hqmscale belongs to the
  // scaling, whose result the bounds have to be built from.
  const RunResult r = run({"-k", "-T", "-t0", "-hqmscale", "-s10", "a.hqm"});
  ASSERT_EQ(r.status, 0) << r.err;
  qpfFile* f = load("a.hqm");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(geometries(f), 2);
  const qpfBound* root = qpfGetFileBound(f);
  ASSERT_EQ(children(root), 2);
  const qpfGeometry* pmesh = root->firstChild->pmesh;
  ASSERT_NE(pmesh, nullptr);
  float maxX = 0;
  // The cast is there because the getter takes a non-const geometry; the loop just reads the
  // points.
  for (const qpfVertex* v = qpfGetFrstVERTEX(const_cast<qpfGeometry*>(pmesh)); v != nullptr; v = qpfVertexNext(v))
    maxX = std::max(maxX, v->point[0]);
  qpfBound box{};
  ASSERT_EQ(qpfGetPatchBBox(&box, qpfGetFrstPatch(qpfGetFrstLOD(qpfGetFrstObject(f)))), 0);
  // The first child's pmesh must reach exactly as far along x as the first patch's scaled
  // vertices. A pmesh taken before the scaling would have a different extent.
  EXPECT_EQ(maxX, box.maximum[0]);
  qpfFreeFile(f);
}

TEST_F(BoundRun, KeepWorksOnStandardInput) {
  ASSERT_TRUE(kqttest::writeModel(kqttest::buildStripModel(1, 1, 2, 1, 5), dir_ / "a.hqm"));
  options_.stdinText = kqttest::readFile(dir_ / "a.hqm");
  const RunResult r = run({"-k", "-T"});
  ASSERT_EQ(r.status, 0) << r.err;
  // With no file named, the result comes back on standard output. It is saved under a name so that
  // it can be loaded and checked like the others.
  dir_.write("out.hqm", r.out);
  qpfFile* f = load("out.hqm");
  ASSERT_NE(f, nullptr);
  const qpfBound* root = qpfGetFileBound(f);
  ASSERT_EQ(children(root), 2);
  EXPECT_NE(root->firstChild->pmesh, nullptr);
  EXPECT_EQ(geometries(f), 2);
  qpfFreeFile(f);
}

TEST_F(BoundRun, SourceFileGivesItsBoundsToEveryInput) {
  ASSERT_TRUE(kqttest::writeModel(kqttest::buildStripModel(1, 1, 4, 1, 5), dir_ / "src.hqm"));
  ASSERT_TRUE(kqttest::writeModel(kqttest::buildStripModel(1, 1, 1, 1, 5), dir_ / "a.hqm"));
  ASSERT_TRUE(kqttest::writeModel(kqttest::buildStripModel(1, 1, 1, 1, 5), dir_ / "b.hqm"));
  // The source has 4 patches and each input has 1. Four children with one geometry therefore means
  // the bounds came from src.hqm while the input kept its own contents.
  const RunResult r = run({"-fsrc.hqm", "-T", "-t2", "a.hqm", "b.hqm"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The source's name must appear twice, once for each input. Both streams are searched together,
  // so the test does not depend on which one carries it.
  EXPECT_EQ(kqttest::missingInOrder(r.err + r.out, {"[src.hqm]\n", "[src.hqm]\n"}), "") << r.err << r.out;
  for (const char* name : {"a.hqm", "b.hqm"}) {
    qpfFile* f = load(name);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(children(qpfGetFileBound(f)), 4) << name;
    EXPECT_EQ(geometries(f), 1);
    qpfFreeFile(f);
  }
}

TEST_F(BoundRun, FailedAndMaterialSourcesLeaveTheInputUnwritten) {
  ASSERT_TRUE(kqttest::writeModel(kqttest::buildMaterialFile(1, 1), dir_ / "m.hqv"));
  ASSERT_TRUE(kqttest::writeModel(kqttest::buildStripModel(1, 1, 2, 1, 5), dir_ / "a.hqm"));
  // Both refused sources are checked against these bytes: first the material file, then a name
  // that does not exist.
  const std::string before = kqttest::readFile(dir_ / "a.hqm");
  RunResult r = run({"-fm.hqv", "-T", "a.hqm"});
  EXPECT_NE((r.out + r.err).find(" -- material file\n"), std::string::npos) << r.out << r.err;
  EXPECT_EQ(kqttest::readFile(dir_ / "a.hqm"), before);
  r = run({"-fmissing.hqm", "-T", "a.hqm"});
  EXPECT_EQ(kqttest::readFile(dir_ / "a.hqm"), before);
  // A good source afterwards does not carry the failure along.
  ASSERT_TRUE(kqttest::writeModel(kqttest::buildStripModel(1, 1, 3, 1, 5), dir_ / "src.hqm"));
  r = run({"-fsrc.hqm", "-T", "a.hqm"});
  ASSERT_EQ(r.status, 0) << r.err;
  qpfFile* f = load("a.hqm");
  // The input has 2 patches and the source 3, so a count of 3 shows that the bounds came from the
  // source.
  EXPECT_EQ(children(qpfGetFileBound(f)), 3);
  qpfFreeFile(f);
}

TEST_F(BoundRun, HelpPage) {
  const RunResult r = run({"-h"});
  // Asking for help ends with status 1, and the page goes to standard output. The listed pieces
  // must appear in this order, with other text allowed between them.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(kqttest::missingInOrder(
                r.out, {"\nCreates and optimises boundary information for a geometry file\n", "Files in:  .hqm\n",
                        "Files out: .hqm\n", "  -f<name>   : Geometry file to use to get boundary information\n",
                        "  -k         : Keep P-mesh information\n",
                        "  -T         : Create boundary hierarchy using patches in first LOD\n",
                        "  -t<res>    : Set minimum bounding box resolution tolorence. The range is\n"
                        "               (0-n) where 0 disables the calculation. Default is 15\n",
                        "\nIf no files are given, input is assumed to be from stdin and output is to\n"}),
            "")
      << r.out;
}

}  // namespace
