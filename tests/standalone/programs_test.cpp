// The single-tool programs end to end: every program of both tool lines
// answers -h, -I and an unknown option, runs over a good, a missing and a
// corrupt file, names itself after its first argument and reads standard
// input; then the programs' own rules (hqmcat, hqmstat, hqmcheck, hqmdiv,
// hqmblast's statistics) and the kwl line's environment and version.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "pfile/pfbody.h"
#include "pfile/pfmodel.h"
#include "ptool/ptcheck.h"
#include "ptool/support/checkmodel.h"
#include "tools/support/toolfixture.h"
#include "util/edition.h"

using namespace checkmodel;

namespace {
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
}  // namespace

namespace {

struct Program {
  const char* tool;              // the tool's name after "hqm" / "kwl"
  std::vector<std::string> run;  // options that make a run do something
  bool writes;                   // writes each file back (load-modify-write loop)
};

const std::vector<Program>& programs() {
  static const std::vector<Program> list = {
      {"blast", {"-C"}, true},   {"cat", {"-o", "all.hqm"}, false}, {"centre", {}, true},
      {"check", {}, false},      {"edit", {"-ui"}, true},           {"flip", {"-mg"}, true},
      {"icon", {}, true},        {"merge", {}, true},               {"norm", {}, true},
      {"optim", {}, true},       {"reduce", {}, true},              {"rot", {"-z90"}, true},
      {"scale", {"-s2"}, true},  {"strip", {}, true},
      {"show", {"-Abb"}, true},  {"stat", {}, false},               {"tmap", {}, true},
      {"weld", {}, true},        {"xlate", {"-x1"}, true},
  };
  return list;
}

// Every program name: the hqm and kwl lines, and hqmdump (hqm line only).
std::vector<std::pair<std::string, Program>> allPrograms() {
  std::vector<std::pair<std::string, Program>> all;
  for (const Program& p : programs()) {
    all.emplace_back(std::string("hqm") + p.tool, p);
    all.emplace_back(std::string("kwl") + p.tool, p);
  }
  all.emplace_back("hqmdump", Program{"dump", {"-ms0.1"}, true});
  return all;
}

class Programs : public ::testing::Test {
 protected:
  void SetUp() override {
    kqt::qSetEdition(kqt::kEditionHqm);
    useSeparateLayout();
    ASSERT_TRUE(kqttest::writeModel(kqttest::buildStripModel(1, 1, 2, 2, 6), dir_ / "good.hqm"));
    good_ = kqttest::readFile(dir_ / "good.hqm");
    kqttest::writeFile(dir_ / "corrupt.hqm", good_.substr(0, good_.size() / 2));
    options_.cwd = dir_.path();
  }
  kqttest::RunResult run(const std::string& program, const std::vector<std::string>& args) {
    return kqttest::runProgram(program, args, options_);
  }
  kqttest::ScratchDir dir_;
  kqttest::RunOptions options_;
  std::string good_;
};

TEST_F(Programs, EveryProgramHelpVersionAndUsage) {
  for (const auto& [name, p] : allPrograms()) {
    kqttest::RunResult r = run(name, {"-h"});
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_NE(r.out.find("\nCommand Line : " + name + " [options] [files]\n"), std::string::npos) << name << r.out;
    r = run(name, {"-I"});
    EXPECT_EQ(r.status, 0) << name;
    EXPECT_EQ(r.out.rfind(name + " v", 0), 0u) << name << ": " << r.out;
    r = run(name, {"-Qx", "good.hqm"});
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_NE(r.err.find("Option -h gives further help\n"), std::string::npos) << name << r.err;
  }
}

TEST_F(Programs, EveryProgramOverGoodMissingAndCorruptFiles) {
  for (const auto& [name, p] : allPrograms()) {
    kqttest::writeFile(dir_ / "good.hqm", good_);
    std::vector<std::string> args = p.run;
    for (const char* f : {"good.hqm", "missing.hqm", "corrupt.hqm"}) args.push_back(f);
    options_.argv0 = "renamed";
    kqttest::RunResult r = run(name, args);
    options_.argv0.clear();
    // A file that could not be read fails the run; the good one is done.
    EXPECT_EQ(r.status, 2) << name << "\n" << r.err;
    EXPECT_NE(r.err.find("renamed : [good.hqm]"), std::string::npos) << name << "\n" << r.err;
    EXPECT_NE(r.err.find("renamed : [missing.hqm]"), std::string::npos) << name;
    if (p.writes) {
      EXPECT_NE(r.err.find("renamed : [good.hqm] -> [good.hqm]\n"), std::string::npos) << name << r.err;
    }
  }
  EXPECT_TRUE(kqttest::exists(dir_ / "all.hqm"));
}

// The run's last model is read no more once its file is written (its pages
// are given back while the file is committed): every writing program ends
// as it should with that file last, and the file reads back.
TEST_F(Programs, TheLastFileWrittenEndsTheRunAndReadsBack) {
  for (const auto& [name, p] : allPrograms()) {
    if (!p.writes) continue;
    kqttest::writeFile(dir_ / "good.hqm", good_);
    std::vector<std::string> args = p.run;
    for (const char* f : {"missing.hqm", "good.hqm"}) args.push_back(f);
    const kqttest::RunResult r = run(name, args);
    EXPECT_EQ(r.status, 2) << name << "\n" << r.err;
    EXPECT_NE(r.err.find(" : [good.hqm] -> [good.hqm]\n"), std::string::npos) << name << r.err;
    const kqttest::RunResult read = run(name.substr(0, 3) + "stat", {"good.hqm"});
    EXPECT_EQ(read.status, 0) << name << "\n" << read.err;
  }
}

TEST_F(Programs, StandardInputToStandardOutput) {
  for (const auto& [name, p] : allPrograms()) {
    if (!p.writes) continue;
    options_.stdinText = good_;
    kqttest::RunResult r = run(name, p.run);
    options_.stdinText.reset();
    EXPECT_EQ(r.status, 0) << name << r.err;
    EXPECT_NE(r.err.find(name + " : [stdin] -> [stdout]\n"), std::string::npos) << name << r.err;
    EXPECT_EQ(r.out.substr(0, 8), "MRV-KWL2") << name;
  }
}

// The editor as a program takes its model from standard input even when
// interactive; its questions then stay off the model on standard output,
// and the end of the answers leaves the menus.
TEST_F(Programs, InteractiveEditorKeepsTheModelOnStandardOutputClean) {
  options_.stdinText = good_ + "x\n";
  kqttest::RunResult r = run("hqmedit", {"-i", "-ui"});
  options_.stdinText.reset();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, 8), "MRV-KWL2");
  EXPECT_EQ(r.out.find("E(x)it"), std::string::npos);
  EXPECT_NE(r.err.find("\n(D)elete (E)dit or (V)iew LODs or E(x)it ? "), std::string::npos) << r.err;
  // The joined record on standard output: messages stay on the log.
  r = run("hqmcat", {"-vlstdout", "good.hqm"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, 8), "MRV-KWL2") << r.out.substr(0, 80);
}

TEST_F(Programs, CatJoinsOnceAndGivesTheWritesResult) {
  kqttest::RunResult r = run("hqmcat", {});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("No input files given.\nOption -h gives further help\n"), std::string::npos) << r.err;
  kqttest::writeFile(dir_ / "b.hqm", good_);
  kqttest::writeFile(dir_ / "c.hqm", good_);
  r = run("hqmcat", {"-o", "all.hqm", "good.hqm", "b.hqm", "c.hqm"});
  EXPECT_EQ(r.status, 0) << r.err;
  qpfFile* loaded = nullptr;
  ASSERT_EQ(qpfLoadFile((dir_ / "all.hqm").c_str(), &loaded), 0);
  FilePtr all(loaded);
  // One object; the equal levels of detail are merged, their patches kept.
  int32_t patches = 0;
  for (qpfLOD* l = qpfGetFrstLOD(qpfGetFrstObject(all.get())); l != nullptr; l = qpfGetNextLOD(l)) patches += countPatches(l);
  EXPECT_EQ(patches, 6);
  EXPECT_FALSE(kqttest::exists(dir_ / "morvaine.sav/all.hqm"));  // written once
  // A join never stops the program; a write that fails gives 255.
  kqttest::writeFile(dir_ / "plain", "x");
  r = run("hqmcat", {"-o", "plain/all.hqm", "good.hqm", "missing.hqm", "b.hqm"});
  EXPECT_EQ(r.status, 255) << r.err;
}

TEST_F(Programs, StatisticsOfOneAndOfTwoFiles) {
  kqttest::RunResult r = run("hqmstat", {"good.hqm"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err.rfind("hqmstat : [good.hqm]\nVersion 2:07", 0), 0u) << r.err;
  kqttest::writeFile(dir_ / "b.hqm", good_);
  r = run("hqmstat", {"good.hqm", "b.hqm"});
  EXPECT_EQ(r.err.rfind("hqmstat : [good.hqm]\nhqmstat : [b.hqm]\n\nTotal statistics for 2 files\n", 0), 0u) << r.err;
  // Through hqmtool the heading names the tool.
  r = run("hqmtool", {"-hqmstat", "good.hqm", "b.hqm"});
  EXPECT_NE(r.err.find("\nTotal Hqmstat statistics for 2 files\n"), std::string::npos);
}

TEST_F(Programs, CheckQuitsAndWritesOnlyRepairedFiles) {
  qpfFile* bad = qpfNewFile("bad");
  V a{{0, 0, 0}}, b{{1, 0, 0}};
  a.n[2] = 0;
  b.n[2] = 0;
  addVertices(addPatch(addLOD(addObject(bad)), kqpfVertexNormal), kqpfPolygon, {a, b, V{{0, 1, 0}}});
  kqttest::stampFixedDate(bad);
  ASSERT_TRUE(kqttest::writeModel(bad, dir_ / "bad.hqm"));
  const std::string badBytes = kqttest::readFile(dir_ / "bad.hqm");
  options_.stdinText = "q";
  kqttest::RunResult r = run("hqmcheck", {"-P", "bad.hqm", "good.hqm"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Auto-fix file (y/n/a/v/q) ? ");
  EXPECT_EQ(r.err.find("good.hqm"), std::string::npos);
  options_.stdinText = "";  // end of input answers no
  r = run("hqmcheck", {"-P", "bad.hqm"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(kqttest::readFile(dir_ / "bad.hqm"), badBytes);
  options_.stdinText.reset();
  r = run("hqmcheck", {"-a", "bad.hqm", "good.hqm"});
  EXPECT_NE(r.err.find("\nTotal statistics for 2 files "), std::string::npos) << r.err;
  EXPECT_NE(kqttest::readFile(dir_ / "bad.hqm"), badBytes);  // repaired and written
  EXPECT_EQ(kqttest::readFile(dir_ / "good.hqm"), good_);     // nothing to repair: not written
}

// A repaired file is written without a second check only when the repair's
// closing check gave 0: the bytes are those of the checking write of the
// same repair. A repair that leaves the file empty still goes through the
// checking write, which refuses the empty file.
TEST_F(Programs, CheckWritesARepairedFileAsTheCheckingWriteDoes) {
  qpfFile* bad = qpfNewFile("bad");
  V a{{0, 0, 0}}, b{{1, 0, 0}};
  a.n[2] = 0;
  qpfLOD* lod = addLOD(addObject(bad));
  addVertices(addPatch(lod, kqpfVertexNormal), kqpfPolygon, {a, b, V{{0, 1, 0}}});
  addVertices(addPatch(lod), kqpfPointList, {V{{kNaN, 0, 0}}});  // dropped with its patch
  kqttest::stampFixedDate(bad);
  ASSERT_TRUE(kqttest::writeModel(bad, dir_ / "bad.hqm"));
  const std::string badBytes = kqttest::readFile(dir_ / "bad.hqm");
  qpfFile* repaired = nullptr;
  ASSERT_EQ(qpfLoadFile((dir_ / "bad.hqm").c_str(), &repaired), 0);
  qptCheckStats stats{};
  ASSERT_EQ(qptNormalCheck(repaired, &stats, 4, 1, 1, 0, 0), 0);
  ASSERT_EQ(stats.droppedPatches, 1);
  ASSERT_EQ(qpfWriteFile((dir_ / "expected.hqm").c_str(), repaired), 0);
  qpfFreeFile(repaired);
  kqttest::RunResult r = run("hqmcheck", {"-a", "bad.hqm"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(kqttest::readFile(dir_ / "bad.hqm"), kqttest::readFile(dir_ / "expected.hqm"));
  // The same through the tool chain, which writes a repaired file back.
  kqttest::writeFile(dir_ / "bad.hqm", badBytes);
  r = run("hqmtool", {"-hqmcheck", "-a", "bad.hqm"});
  EXPECT_EQ(kqttest::readFile(dir_ / "bad.hqm"), kqttest::readFile(dir_ / "expected.hqm")) << r.err;

  qpfFile* empty = qpfNewFile("empty");
  addVertices(addPatch(addLOD(addObject(empty))), kqpfPointList, {V{{kNaN, 0, 0}}});
  kqttest::stampFixedDate(empty);
  ASSERT_TRUE(kqttest::writeModel(empty, dir_ / "empty.hqm"));
  const std::string emptyBytes = kqttest::readFile(dir_ / "empty.hqm");
  const std::pair<const char*, std::vector<std::string>> runs[] = {
      {"hqmcheck", {"-a", "empty.hqm"}},
      {"hqmtool", {"-hqmcheck", "-a", "empty.hqm"}},
  };
  for (const auto& [program, args] : runs) {
    SCOPED_TRACE(program);
    r = run(program, args);
    EXPECT_NE(r.err.find("Attmept to write empty file ["), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Failed to create or write to temporary file "), std::string::npos) << r.err;
    EXPECT_EQ(kqttest::readFile(dir_ / "empty.hqm"), emptyBytes);  // nothing committed
  }
}

TEST_F(Programs, BlastStatisticsWriteNothing) {
  kqttest::RunResult r = run("hqmblast", {"-Cstat", "good.hqm"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(kqttest::readFile(dir_ / "good.hqm"), good_);
  EXPECT_NE(r.err.find("Cylinder stats for 1 file - "), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Failed to"), std::string::npos) << r.err;
}

TEST_F(Programs, DivisionOfAMaterialFileAndOfStandardInput) {
  ASSERT_TRUE(kqttest::writeModel(kqttest::buildMaterialFile(2, 1), dir_ / "paints.hqv"));
  kqttest::RunResult r = run("hqmdiv", {"-mp", "paints.hqv"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "hqmdiv : [paints.hqv] -- material file\n");
  // The parts are named after the input: standard input needs -o.
  options_.stdinText = good_;
  r = run("hqmdiv", {"-ml"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("No input files given.\nOption -h gives further help\n"), std::string::npos) << r.err;
  r = run("hqmdiv", {"-mp", "-o", "parts"});
  options_.stdinText.reset();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("hqmdiv : [stdin] -> ["), std::string::npos) << r.err;
  r = run("kwldiv", {"-mp", "good.hqm"});
  EXPECT_NE(r.err.find(".k2l]\n"), std::string::npos) << r.err;
}

TEST_F(Programs, KwlLineEnvironmentAndVersion) {
  // KWLTOOLS is read and MORVAINETOOLS ignored: -b there switches backups off.
  options_.env = {{"KWLTOOLS", "-b"}};
  kqttest::RunResult r = run("kwlmerge", {"good.hqm"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(kqttest::exists(dir_ / "morvaine.sav/good.hqm"));
  options_.env = {{"MORVAINETOOLS", "-b"}};
  r = run("kwlmerge", {"good.hqm"});
  EXPECT_TRUE(kqttest::exists(dir_ / "morvaine.sav/good.hqm")) << r.err;
  qpfFile* loaded = nullptr;
  ASSERT_EQ(qpfLoadFile((dir_ / "good.hqm").c_str(), &loaded), 0);
  FilePtr f(loaded);
  int32_t major = 0, minor = 0;
  qpfGetFileVersion(f.get(), &major, &minor);
  EXPECT_EQ(major * 10 + minor, 26);
  r = run("kwlmerge", {"-h"});
  EXPECT_NE(r.out.find("kwlmerge v3.05"), std::string::npos) << r.out;
}

}  // namespace
