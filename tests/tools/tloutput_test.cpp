// Output and temporary names, the commit with its backups, the write through
// a temporary file, the input check and loading, and the per-file loops.
#include "tools/tloutput.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "pfile/pffile.h"
#include "pfile/pfgeom.h"
#include "support/toolfixture.h"
#include "tools/tlinput.h"
#include "tools/tlloop.h"
#include "tools/tlsettings.h"
#include "util/edition.h"
#include "util/flfile.h"
#include "util/pgeneral.h"
#include "util/platform.h"

namespace {

using kqttest::exists;
using kqttest::readFile;
using kqttest::ScratchDir;
using kqttest::writeFile;

// Every test begins with the Hqm edition, reset settings, a cleared log state and no MORVAINESAVE,
// inside a scratch folder of its own. The log is written to log.txt in that same folder, which is
// why the directory listings checked below include that name.
class Runtime : public ::testing::Test {
 protected:
  void SetUp() override {
    kqt::qSetEdition(kqt::kEditionHqm);
    qtlResetSettings();
    qpgResetLogState();
    unsetenv("MORVAINESAVE");
    logPath_ = dir_ / "log.txt";
    qpgSetLogFile(logPath_.c_str());
  }
  // Faults and the environment variable outlive the fixture object. Clearing them here also covers
  // a test that an ASSERT ended early, so that a pending rename or write failure can't hit the
  // next test.
  void TearDown() override {
    qpgResetLogState();
    qflResetFaults();
    qsysSetRenameFault(0);
    unsetenv("MORVAINESAVE");
  }
  // The log stream is buffered, so without the flush the last lines could be missing from the file
  // read here. The text covers everything logged since SetUp, not just the latest call.
  std::string log() {
    std::fflush(qpgLogStream());
    return readFile(logPath_);
  }
  ScratchDir dir_;
  std::string logPath_;
};

// --- names ---------------------------------------------------------------

TEST_F(Runtime, OutputNames) {
  // A null input stands for standard input, and a null directory or name for an option that was
  // not given.
  struct Case {
    const char* input;
    const char* outputDir;
    const char* outputName;
    int format;
    int type;
    const char* final;
    const char* temp;
  };
  // The extension comes from the file's format and type, not from the given names: format picks
  // the last letter (0 m, 1 v) and type the first (0 h, 1 r), so out.rqm with 0 and 0 becomes
  // out.hqm. An output directory replaces any directory in the output name: dest with other/out
  // gives dest/out.hqm. Without one, a bare output name lands beside the input, as models/out.hqm
  // does.
  const Case cases[] = {
      {"models/car.hqm", nullptr, nullptr, 0, 0, "models/car.hqm", "models/car.0"},
      {"models/car.hqm", nullptr, "out.rqm", 0, 0, "models/out.hqm", "models/out.0"},
      {"models/car.hqm", nullptr, "other/out.rqm", 0, 0, "other/out.hqm", "other/out.0"},
      {"models/car.hqm", "dest", "other/out", 0, 0, "dest/out.hqm", "dest/out.0"},
      {"models/car.hqm", "dest/", nullptr, 0, 0, "dest/car.hqm", "dest/car.0"},
      {"car.hqm", nullptr, nullptr, 0, 0, "car.hqm", "car.0"},
      {"lib/paint.hqv", nullptr, nullptr, 1, 0, "lib/paint.hqv", "lib/paint.0"},
      {"a.hqm", nullptr, nullptr, 0, 1, "a.rqm", "a.0"},
      {nullptr, nullptr, "o.hqm", 0, 0, "o.hqm", "o.0"},
      {nullptr, "dest", "o.hqm", 1, 1, "dest/o.rqv", "dest/o.0"},
  };
  for (const Case& c : cases) {
    qpfFilePtr file(qpfNewFile("x"));
    qpfSetFileFormat(file.get(), c.format);
    qpfSetFileType(file.get(), c.type);
    std::optional<std::string> dirOption;
    std::optional<std::string> nameOption;
    if (c.outputDir != nullptr) dirOption = c.outputDir;
    if (c.outputName != nullptr) nameOption = c.outputName;
    std::optional<std::string> temp;
    std::optional<std::string> final;
    // These names are relative, so the expected .0 endings hold only while the working directory
    // has no such files; a car.0 there would move the result to car.1.
    ASSERT_EQ(qtlOutputNames(c.input, dirOption, nameOption, file.get(), &temp, &final), 0);
    EXPECT_EQ(final.value_or("none"), c.final) << (c.input ? c.input : "stdin");
    EXPECT_EQ(temp.value_or("none"), c.temp) << (c.input ? c.input : "stdin");
  }
}

TEST_F(Runtime, StandardInputWithoutOutputNameGoesToStandardOutput) {
  qpfFilePtr file(qpfNewFile("x"));
  // Both results start out filled, to show that the call clears them rather than leaving them as
  // they were. An output directory alone does not make a file name.
  std::optional<std::string> temp = "stale";
  std::optional<std::string> final = "stale";
  EXPECT_EQ(qtlOutputNames(nullptr, std::string("dest"), std::nullopt, file.get(), &temp, &final), 0);
  EXPECT_FALSE(temp.has_value());
  EXPECT_FALSE(final.has_value());
}

TEST_F(Runtime, TemporaryNameSkipsTakenNumbers) {
  qpfFilePtr file(qpfNewFile("x"));
  writeFile(dir_ / "car.0", "x");
  writeFile(dir_ / "car.1", "x");
  std::optional<std::string> temp;
  std::optional<std::string> final;
  ASSERT_EQ(qtlOutputNames((dir_ / "car.hqm").c_str(), std::nullopt, std::nullopt, file.get(), &temp, &final), 0);
  // Numbers are tried upwards from 0 and the first one without a file is taken, so an existing
  // file is not overwritten.
  EXPECT_EQ(*temp, dir_ / "car.2");
}

// --- commit --------------------------------------------------------------

class Commit : public Runtime {
 protected:
  // The base SetUp has to run first, as it prepares the log and settings. The contents "old" and
  // "new" then tell which file ended up under which name.
  void SetUp() override {
    Runtime::SetUp();
    final_ = dir_ / "out.hqm";
    temp_ = dir_ / "out.0";
    writeFile(*final_, "old");
    writeFile(*temp_, "new");
  }
  // Optional because qtlCommitOutput takes an empty final name to mean standard output.
  std::optional<std::string> final_;
  std::optional<std::string> temp_;
};

TEST_F(Commit, KeepsTheOldOutputInTheBackupDirectory) {
  ASSERT_EQ(qtlCommitOutput(temp_, final_, 1), 0);
  EXPECT_EQ(readFile(*final_), "new");
  EXPECT_FALSE(exists(*temp_));
  EXPECT_EQ(readFile(dir_ / "morvaine.sav/out.hqm"), "old");
  // A second commit replaces the older backup.
  writeFile(*temp_, "newer");
  ASSERT_EQ(qtlCommitOutput(temp_, final_, 1), 0);
  // Only one generation is kept: the first commit left "new" in out.hqm, so that is what the
  // second one backs up, and "old" is gone.
  EXPECT_EQ(readFile(dir_ / "morvaine.sav/out.hqm"), "new");
}

TEST_F(Commit, BackupsOffRemoveTheBackupAndTheDirectoryMadeForIt) {
  ASSERT_EQ(qtlCommitOutput(temp_, final_, 0), 0);
  EXPECT_EQ(readFile(*final_), "new");
  EXPECT_FALSE(exists(dir_ / "morvaine.sav"));
  // Comparing the whole listing also catches a leftover temporary file.
  EXPECT_EQ(kqttest::listDir(dir_.path()), (std::vector<std::string>{"log.txt", "out.hqm"}));
}

TEST_F(Commit, NoOldOutputMakesNoBackup) {
  std::remove(final_->c_str());
  ASSERT_EQ(qtlCommitOutput(temp_, final_, 1), 0);
  EXPECT_EQ(readFile(*final_), "new");
  EXPECT_FALSE(exists(dir_ / "morvaine.sav"));
}

TEST_F(Commit, BackupDirectoryFromTheEnvironment) {
  ScratchDir elsewhere;
  struct Case {
    std::string value;
    std::string backup;  // empty: no backup anywhere
  };
  // A relative value is taken from the output's folder, an absolute one is used as it stands, and
  // DISABLE turns backups off although the flag passed is 1.
  const Case cases[] = {{"keep", dir_ / "keep/out.hqm"},
                        {elsewhere / "abs", elsewhere / "abs/out.hqm"},
                        {"DISABLE", ""}};
  // Both files are written again in each round because the commit before used up out.0 and
  // replaced out.hqm. The rounds share one folder, so keep from the first is still in the final
  // listing.
  for (const Case& c : cases) {
    writeFile(*final_, "old");
    writeFile(*temp_, "new");
    setenv("MORVAINESAVE", c.value.c_str(), 1);
    ASSERT_EQ(qtlCommitOutput(temp_, final_, 1), 0) << c.value;
    EXPECT_EQ(readFile(*final_), "new") << c.value;
    if (!c.backup.empty()) {
      EXPECT_EQ(readFile(c.backup), "old") << c.value;
    }
  }
  // DISABLE leaves nothing beside the output.
  EXPECT_EQ(kqttest::listDir(dir_.path()), (std::vector<std::string>{"keep", "log.txt", "out.hqm"}));
}

// Once the old output is back in place, the temporary file is the only copy of the new data, so it
// stays and the message names it.
TEST_F(Commit, FailedRenameRestoresTheOldOutputAndKeepsTheTemporaryFile) {
  qsysSetRenameFault(2);  // the first rename makes the backup, the second fails
  EXPECT_EQ(qtlCommitOutput(temp_, final_, 1), -1);
  EXPECT_EQ(readFile(*final_), "old");
  EXPECT_EQ(readFile(*temp_), "new");
  EXPECT_EQ(qpgLogState.lastError, 1);
  EXPECT_NE(log().find("Could not rename output file " + *temp_ + " to " + *final_ + "\n"), std::string::npos);
}

// Unlike a failed rename, a target that can't be replaced costs the temporary file, and no backup
// folder is made.
TEST_F(Commit, OutputThatIsADirectoryIsLeftAndTheTemporaryFileRemoved) {
  std::remove(final_->c_str());
  ASSERT_EQ(qsysMkdir(final_->c_str()), 0);
  EXPECT_EQ(qtlCommitOutput(temp_, final_, 1), -1);
  EXPECT_FALSE(exists(*temp_));
  EXPECT_EQ(kqttest::listDir(dir_.path()), (std::vector<std::string>{"log.txt", "out.hqm"}));
  EXPECT_NE(log().find("is a directory"), std::string::npos) << log();
}

// With no final name the commit succeeds and leaves out.hqm alone, even when a temporary name is
// given.
TEST_F(Commit, StandardOutputCommitsNothing) {
  EXPECT_EQ(qtlCommitOutput(std::nullopt, std::nullopt, 1), 0);
  EXPECT_EQ(qtlCommitOutput(temp_, std::nullopt, 1), 0);
  EXPECT_EQ(readFile(*final_), "old");
}

// --- write through the temporary name -------------------------------------

TEST_F(Runtime, FailedWriteLeavesOutputAndBackupAndNoTemporaryFile) {
  std::string final = dir_ / "model.hqm";
  ASSERT_TRUE(kqttest::writeModel(kqttest::buildStripModel(1, 1, 1, 1, 4), final));
  std::string before = readFile(final);
  ASSERT_EQ(qsysMkdir((dir_ / "morvaine.sav").c_str()), 0);
  // An earlier backup is put in place to show that a failed write never gets as far as replacing
  // it.
  writeFile(dir_ / "morvaine.sav/model.hqm", "older backup");
  // This model differs from the one on disk, so bytes that reached the output would show in the
  // comparison.
  qpfFilePtr file(kqttest::buildStripModel(2, 1, 1, 1, 4));
  // The writer's first write, or the close of the written file, fails.
  for (int failAt = 1; failAt <= 2; ++failAt) {
    // The first argument fails a write and the second the close; 0 leaves that step working. The
    // close counts as well because buffered data may reach the file only then.
    qflSetWriteFault(failAt == 1 ? 1 : 0, failAt == 2 ? 1 : 0);
    std::optional<std::string> temp;
    std::optional<std::string> out;
    ASSERT_EQ(qtlOutputNames(final.c_str(), std::nullopt, std::nullopt, file.get(), &temp, &out), 0);
    EXPECT_EQ(qtlWriteOutput(file.get(), temp, out, 1), -1) << failAt;
    qflResetFaults();
    EXPECT_EQ(readFile(final), before);
    EXPECT_EQ(readFile(dir_ / "morvaine.sav/model.hqm"), "older backup");
    EXPECT_EQ(kqttest::listDir(dir_.path()), (std::vector<std::string>{"log.txt", "model.hqm", "morvaine.sav"}));
    EXPECT_NE(log().find("Failed to create or write to temporary file " + *temp + "\n"), std::string::npos);
  }
}

TEST_F(Runtime, EmptyFileIsRefusedByTheWriter) {
  qpfFilePtr file(qpfNewFile("empty"));
  std::optional<std::string> temp = dir_ / "e.0";
  std::optional<std::string> final = dir_ / "e.hqm";
  EXPECT_EQ(qtlWriteOutput(file.get(), temp, final, 1), -1);
  EXPECT_FALSE(exists(*temp));
  EXPECT_FALSE(exists(*final));
}

// --- loading -------------------------------------------------------------

TEST_F(Runtime, LoadReportsEachKindOfBadInput) {
  std::string good = dir_ / "good.hqm";
  ASSERT_TRUE(kqttest::writeModel(kqttest::buildStripModel(1, 1, 1, 1, 4), good));
  std::string bytes = readFile(good);
  // Half of the file keeps its beginning, so it is still recognised and then reported as corrupt,
  // while text.rqm is not recognised at all.
  writeFile(dir_ / "cut.hqm", bytes.substr(0, bytes.size() / 2));
  writeFile(dir_ / "text.rqm", "MRV-RWL2\n");
  struct Case {
    std::string name;
    std::string message;
  };
  const Case cases[] = {
      {dir_ / "missing.hqm", "File [" + (dir_ / "missing.hqm") + "] was not found\n"},
      {dir_ / "text.rqm", "File [" + (dir_ / "text.rqm") + "] is not a k2l geometry file\n"},
      {dir_ / "cut.hqm", "File [" + (dir_ / "cut.hqm") + "] is corrupt\n"},
  };
  for (const Case& c : cases) {
    // A pointer that is not null, and is never followed, shows that a failed load sets the result
    // to null.
    qpfFile* file = reinterpret_cast<qpfFile*>(1);
    EXPECT_EQ(qtlLoadInput(c.name.c_str(), &file), -1);
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(qpgLogState.lastError, 1);
    EXPECT_NE(log().find(c.message), std::string::npos) << c.message << "\n" << log();
  }
  qpfFile* file = nullptr;
  ASSERT_EQ(qtlLoadInput(good.c_str(), &file), 0);
  // After a successful load the caller owns the file and must free it.
  qpfFreeFile(file);
}

// --- the modify loop -------------------------------------------------------

int emptyingWorker(qpfFile* file) { return qpfFreeFileGeometry(file); }
// A worker's 0 lets the loop go on to write and commit; -1 makes it leave the file as it is.
int keepingWorker(qpfFile*) { return 0; }
int failingWorker(qpfFile*) { return -1; }

TEST_F(Runtime, ModifyLoopWritesCommitsAndHandlesAnEmptiedFile) {
  std::string name = dir_ / "m.hqm";
  ASSERT_TRUE(kqttest::writeModel(kqttest::buildStripModel(1, 1, 1, 2, 4), name));
  std::string before = readFile(name);
  qpgSetProgramName("hqmtest");
  EXPECT_EQ(qtlRunModifyTool(name.c_str(), keepingWorker), 0);
  EXPECT_EQ(readFile(dir_ / "morvaine.sav/m.hqm"), before);
  EXPECT_TRUE(exists(name));
  EXPECT_EQ(log(), "hqmtest : [" + name + "] -> [" + name + "]\n");

  std::string written = readFile(name);
  // The loop returns 0 even though the worker failed; the last call below shows that an input it
  // can't load does give a nonzero result.
  EXPECT_EQ(qtlRunModifyTool(name.c_str(), failingWorker), 0);
  EXPECT_EQ(readFile(name), written);  // a failing worker writes nothing

  EXPECT_EQ(qtlRunModifyTool(name.c_str(), emptyingWorker), 0);
  EXPECT_FALSE(exists(name));
  // The emptied file's last contents replace the backup made by the first run.
  EXPECT_EQ(readFile(dir_ / "morvaine.sav/m.hqm"), written);
  EXPECT_NE(log().find("hqmtest Warning: File is now empty, backing up and removing\n"), std::string::npos);
  EXPECT_NE(qtlRunModifyTool(name.c_str(), keepingWorker), 0);  // now missing
}

TEST_F(Runtime, KwlModifyLoopWritesRightAfterTheWorker) {
  // No check for an emptied file: the writer refuses it, and the old output
  // stays where it is.
  kqt::qSetEdition(kqt::kEditionKwl);
  qtlResetSettings();
  std::string name = dir_ / "m.hqm";
  ASSERT_TRUE(kqttest::writeModel(kqttest::buildStripModel(1, 1, 1, 2, 4), name));
  std::string before = readFile(name);
  qpgSetProgramName("kwltest");
  // The refused write is logged but does not change the loop's result, which is still 0.
  EXPECT_EQ(qtlRunModifyTool(name.c_str(), emptyingWorker), 0);
  std::string text = log();
  EXPECT_NE(text.find("Failed to create or write to temporary file " + (dir_ / "m.0") + "\n"), std::string::npos)
      << text;
  EXPECT_EQ(text.find("File is now empty"), std::string::npos) << text;
  EXPECT_EQ(readFile(name), before);
  EXPECT_FALSE(exists(dir_ / "morvaine.sav"));
  EXPECT_FALSE(exists(dir_ / "m.0"));
  // TearDown does not restore the edition, so it is put back here.
  kqt::qSetEdition(kqt::kEditionHqm);
}

TEST_F(Runtime, LoopsSkipAKindTheMaskRefuses) {
  std::string name = dir_ / "paint.hqv";
  ASSERT_TRUE(kqttest::writeModel(kqttest::buildMaterialFile(2, 0), name));
  qpgSetProgramName("hqmtest");
  // Only geometry is accepted and paint.hqv holds materials, so each loop logs one line with the
  // kind and moves on without an error.
  qtlAcceptedKinds = kQtlKindGeometry;
  qtlRunReadTool(name.c_str(), failingWorker);
  EXPECT_EQ(qtlRunModifyTool(name.c_str(), failingWorker), 0);
  EXPECT_EQ(log(), "hqmtest : [" + name + "] -- material file\nhqmtest : [" + name + "] -- material file\n");
  EXPECT_FALSE(exists(dir_ / "morvaine.sav"));
}

}  // namespace
