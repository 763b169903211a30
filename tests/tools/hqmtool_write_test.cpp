// hqmtool runs that write: the arrow line, standard input to standard
// output, the commit with MORVAINESAVE unset, relative, absolute and
// "DISABLE", -b, and an output that cannot be written. They use hqmmerge,
// the simplest writing tool (it merges like patches and changes no geometry).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "support/toolfixture.h"
#include "tools/toolreg.h"
#include "util/edition.h"

namespace {

using kqttest::exists;
using kqttest::listDir;
using kqttest::readFile;
using kqttest::RunOptions;
using kqttest::RunResult;
using kqttest::runProgram;
using kqttest::ScratchDir;

class Writing : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp, and the test body is then not run either, so a build without
    // hqmmerge skips these tests instead of failing them.
    if (qtlFindDescriptor("hqmmerge") == nullptr) GTEST_SKIP() << "this build has no hqmmerge";
    kqt::qSetEdition(kqt::kEditionHqm);
    ASSERT_TRUE(kqttest::writeModel(kqttest::buildStripModel(1, 1, 2, 1, 4), dir_ / "a.hqm"));
    // The bytes are kept because hqmmerge replaces a.hqm in place. A correct backup has to equal
    // this copy exactly.
    original_ = readFile(dir_ / "a.hqm");
    options_.cwd = dir_.path();
    options_.argv0 = "hqmtool";
  }
  RunResult run(const std::vector<std::string>& args) { return runProgram("hqmtool", args, options_); }
  ScratchDir dir_;
  RunOptions options_;
  std::string original_;
};

TEST_F(Writing, ReplacesTheFileAndKeepsABackup) {
  RunResult r = run({"-hqmmerge", "a.hqm"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The whole of standard error is compared, so a successful run may print nothing but the arrow
  // line.
  EXPECT_EQ(r.err, "hqmtool : [a.hqm] -> [a.hqm]\n");
  EXPECT_EQ(readFile(dir_ / "morvaine.sav/a.hqm"), original_);
  // This is read before the second run and serves as its reference. That run takes the merged
  // a.hqm as input and writes to again.hqm, so equal bytes show that a second merge changes
  // nothing.
  std::string merged = readFile(dir_ / "a.hqm");
  EXPECT_NE(merged, "");
  EXPECT_EQ(listDir(dir_.path()), (std::vector<std::string>{"a.hqm", "morvaine.sav"}));
  // The merged file reads back and merges to itself.
  r = run({"-hqmmerge", "-o", "again.hqm", "a.hqm"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(dir_ / "again.hqm"), merged);
}

TEST_F(Writing, BackupPlacesFromTheEnvironmentAndWithout) {
  // It is declared outside the loop so that the absolute backup place lies outside the model's own
  // directory and lives through all the cases.
  ScratchDir elsewhere;
  struct Case {
    std::optional<std::string> save;
    std::vector<std::string> extra;
    std::string backup;  // beside the file unless absolute; empty: none kept
  };
  // Relative names are taken from the file's directory and created there, an absolute one is used
  // as it stands. The word DISABLE and the option -b have the same result: no backup at all.
  const Case cases[] = {
      {std::nullopt, {}, "morvaine.sav/a.hqm"},
      {std::string("keep"), {}, "keep/a.hqm"},
      {elsewhere / "abs", {}, elsewhere / "abs/a.hqm"},
      {std::string("DISABLE"), {}, ""},
      {std::nullopt, {"-b"}, ""},
  };
  for (const Case& c : cases) {
    // A new directory for each case keeps a backup made by one case from satisfying the check of
    // the next.
    ScratchDir place;
    ASSERT_TRUE(kqttest::writeModel(kqttest::buildStripModel(1, 1, 2, 1, 4), place / "a.hqm"));
    options_.cwd = place.path();
    options_.env = {{"MORVAINESAVE", c.save}};
    std::vector<std::string> args = {"-hqmmerge"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    args.push_back("a.hqm");
    RunResult r = runProgram("hqmtool", args, options_);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(exists(place / "a.hqm"));
    if (c.backup.empty()) {
      // With backups off, the listing must hold the model alone: neither a backup directory nor a
      // temporary file may remain.
      EXPECT_EQ(listDir(place.path()), std::vector<std::string>{"a.hqm"}) << c.save.value_or("unset");
    } else {
      std::string backup = c.backup[0] == '/' ? c.backup : place / c.backup;
      EXPECT_EQ(readFile(backup), original_) << c.save.value_or("unset");
    }
  }
}

TEST_F(Writing, BackupsOffLeaveAnEarlierRunsBackupAlone) {
  for (const char* how : {"-b", "DISABLE"}) {
    // The loop uses one directory for both passes, so the second pass finds morvaine.sav already
    // there and accepts that.
    ASSERT_EQ(::mkdir((dir_ / "morvaine.sav").c_str(), 0777) == 0 || exists(dir_ / "morvaine.sav"), true);
    kqttest::writeFile(dir_ / "morvaine.sav/a.hqm", "old\n");
    // Working on a copy keeps the DISABLE entry out of options_, so the two ways of switching
    // backups off are tested separately.
    RunOptions options = options_;
    std::vector<std::string> args = {"-hqmmerge", "a.hqm"};
    if (std::string(how) == "-b") {
      // The option goes in after "-hqmmerge" and before the file name, where it is read as that
      // tool's option.
      args.insert(args.begin() + 1, "-b");
    } else {
      options.env.push_back({"MORVAINESAVE", std::string(how)});
    }
    RunResult r = runProgram("hqmtool", args, options);
    EXPECT_EQ(r.status, 0) << how << r.err;
    // Switching backups off means that an existing backup is neither replaced nor removed, though
    // a.hqm itself is rewritten.
    EXPECT_EQ(readFile(dir_ / "morvaine.sav/a.hqm"), "old\n") << how;
    EXPECT_EQ(listDir(dir_ / "morvaine.sav"), std::vector<std::string>{"a.hqm"}) << how;
    EXPECT_EQ(listDir(dir_.path()), (std::vector<std::string>{"a.hqm", "morvaine.sav"})) << how;
  }
}

TEST_F(Writing, StandardInputGoesToStandardOutputAlone) {
  options_.stdinText = original_;
  // With no file named and text on standard input, the model comes from there and the result goes
  // to standard output. The arrow line goes to standard error, so the two do not mix.
  RunResult r = run({"-hqmmerge"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "hqmtool : [stdin] -> [stdout]\n");
  EXPECT_EQ(r.out.rfind("MRV-KWL2", 0), 0u);
  // The log asked for on standard output is moved off it.
  r = run({"-vlstdout", "-hqmmerge"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("MRV-KWL2", 0), 0u);
  // A log line inside the model stream would spoil the file, so its absence matters as much as the
  // magic at the start.
  EXPECT_EQ(r.out.find("hqmtool :"), std::string::npos);
  // The written model reads back.
  kqttest::writeFile(dir_ / "piped.hqm", r.out);
  options_.stdinText.reset();
  r = run({"-hqmstat", "piped.hqm"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("  2 Geometries"), std::string::npos) << r.err;
}

TEST_F(Writing, OutputThatCannotBeWrittenLeavesEverythingAsItWas) {
  // A first run leaves a backup; the second cannot create its output in a
  // directory that is not there (the path question reads the end of input
  // as "no").
  RunResult r = run({"-hqmmerge", "a.hqm"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string output = readFile(dir_ / "a.hqm");
  r = run({"-hqmmerge", "-p", "no/such/dir", "a.hqm"});
  // The failure concerns one file and not the command line, so the status is 2. The message names
  // the temporary file, "a.0" in the requested directory, because that is what is created first.
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("Failed to create or write to temporary file no/such/dir/a.0\n"), std::string::npos) << r.err;
  EXPECT_EQ(readFile(dir_ / "a.hqm"), output);
  // The backup still holds the bytes from before the first run. Had the second run moved a.hqm
  // aside before its output existed, the backup would now hold the merged file.
  EXPECT_EQ(readFile(dir_ / "morvaine.sav/a.hqm"), original_);
  EXPECT_EQ(listDir(dir_.path()), (std::vector<std::string>{"a.hqm", "morvaine.sav"}));
}

TEST_F(Writing, CommitRefusedAfterTheWriteLeavesOutputBackupAndNoTemporaryFile) {
  // The temporary file is written, but the old backup may not be replaced
  // (no owner write permission), so the old output cannot be moved aside.
  RunResult r = run({"-hqmmerge", "a.hqm"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string output = readFile(dir_ / "a.hqm");
  ASSERT_EQ(chmod((dir_ / "morvaine.sav/a.hqm").c_str(), 0444), 0);
  r = run({"-hqmmerge", "a.hqm"});
  EXPECT_EQ(r.status, 2) << r.err;
  // The arrow line is printed before the commit is tried, so it appears even though the output is
  // never put in place.
  EXPECT_EQ(r.err,
            "hqmtool : [a.hqm] -> [a.hqm]\n"
            "hqmtool Error: No write permission for backup file morvaine.sav/a.hqm\n");
  EXPECT_EQ(readFile(dir_ / "a.hqm"), output);
  EXPECT_EQ(readFile(dir_ / "morvaine.sav/a.hqm"), original_);
  // The new model had already been written to a temporary file when the commit was refused, so
  // this listing shows that it is removed again.
  EXPECT_EQ(listDir(dir_.path()), (std::vector<std::string>{"a.hqm", "morvaine.sav"}));
  EXPECT_EQ(listDir(dir_ / "morvaine.sav"), std::vector<std::string>{"a.hqm"});
  ASSERT_EQ(chmod((dir_ / "morvaine.sav/a.hqm").c_str(), 0644), 0);
}

TEST_F(Writing, SeveralInputsWithOneOutputNameAreRefused) {
  ASSERT_TRUE(kqttest::writeModel(kqttest::buildStripModel(1, 1, 1, 1, 4), dir_ / "b.hqm"));
  RunResult r = run({"-hqmmerge", "-o", "out.hqm", "a.hqm", "b.hqm"});
  // Two inputs would write to the same name, one over the other. This is refused as a usage error,
  // and no out.hqm may appear.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Cannot specify output file name for multiple input files\nOption -h gives further help\n"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(exists(dir_ / "out.hqm"));
}

TEST_F(Writing, MissingCorruptMaterialAndGoodFilesInOneRun) {
  ASSERT_TRUE(kqttest::writeModel(kqttest::buildMaterialFile(1, 0), dir_ / "paint.hqv"));
  kqttest::writeFile(dir_ / "cut.hqm", original_.substr(0, original_.size() - 9));
  RunResult r = run({"-hqmmerge", "missing.hqm", "cut.hqm", "paint.hqv", "a.hqm"});
  EXPECT_EQ(r.status, 2);
  const std::vector<std::string> expected = {
      "hqmtool : [missing.hqm] \nhqmtool Error: File [missing.hqm] was not found\n",
      "hqmtool : [cut.hqm] \n",
      "hqmtool Error: File [cut.hqm] is corrupt\n",
      "hqmtool : [paint.hqv] -- material file\n",
      "hqmtool : [a.hqm] -> [a.hqm]\n",
  };
  EXPECT_EQ(kqttest::missingInOrder(r.err, expected), "") << r.err;
  EXPECT_EQ(readFile(dir_ / "morvaine.sav/a.hqm"), original_);
  // A corrupt input is left byte for byte as it was, because the run fails before anything is
  // written over it.
  EXPECT_EQ(readFile(dir_ / "cut.hqm"), original_.substr(0, original_.size() - 9));
}

TEST_F(Writing, MaterialFileIsSkippedByAGeometryTool) {
  ASSERT_TRUE(kqttest::writeModel(kqttest::buildMaterialFile(1, 0), dir_ / "paint.hqv"));
  // hqmstat alone accepts a material file, but together with hqmmerge the file is skipped for the
  // whole chain, so no statistics follow the line.
  RunResult r = run({"-hqmmerge", "paint.hqv", "-hqmstat"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "hqmtool : [paint.hqv] -- material file\n");
}

}  // namespace
