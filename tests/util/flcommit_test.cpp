// The commit of a temporary file: a failure, and in a child process a kill,
// at every step of the sequence, with the backup folder beside the file,
// elsewhere on the same file system, backups disabled and backups off. After
// each, the name holds the old or the new file whole, an earlier backup is
// intact or replaced by a complete one, and no temporary file is left but
// the one a message names.
#include "util/flcommit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/env.h"
#include "support/logcapture.h"
#include "support/scratch.h"
#include "util/flfile.h"
#include "util/flname.h"

namespace {

using kqttest::exists;
using kqttest::listDir;
using kqttest::readFile;
using kqttest::ScratchDir;
using kqttest::ScopedEnv;
using kqttest::writeFile;

const std::string kOld = "old model bytes\n";
const std::string kNew = std::string(200000, 'n') + "new model bytes\n";  // more than one copy chunk
const std::string kEarlier = "an earlier backup\n";

enum class Backups { Beside, Elsewhere, Disabled, Off };

struct CommitSetup {
  Backups backups;
  bool earlier;    // an earlier backup exists
  bool forceCopy;  // the link fails (another file system), so the backup is copied
};

struct Layout {
  std::string dir;        // the output's folder
  std::string output;     // dir/x.hqm
  std::string temp;       // dir/x.0
  std::string backupDir;  // where the backup goes
  std::string backup;     // the backup's name
};

Layout makeLayout(const ScratchDir& scratch, const CommitSetup& setup) {
  Layout l;
  l.dir = scratch / "models";
  l.output = l.dir + "/x.hqm";
  l.temp = l.dir + "/x.0";
  l.backupDir = setup.backups == Backups::Elsewhere ? scratch / "keep" : l.dir + "/morvaine.sav";
  l.backup = l.backupDir + "/x.hqm";
  ::mkdir(l.dir.c_str(), 0777);
  writeFile(l.output, kOld);
  if (setup.earlier) {
    ::mkdir(l.backupDir.c_str(), 0777);
    writeFile(l.backup, kEarlier);
  }
  return l;
}

std::optional<std::string> envValue(const CommitSetup& setup, const Layout& l) {
  switch (setup.backups) {
    case Backups::Elsewhere: return l.backupDir;
    case Backups::Disabled: return std::string("DISABLE");
    default: return std::nullopt;
  }
}

// What a program does: write the temporary file (every write and the close
// checked, a failed one removes it), then commit.
int writeAndCommit(const Layout& l, int backupFlag) {
  qflFile* out = qflOpen(l.temp.c_str(), "wb", 0);
  if (out == nullptr) return -1;
  bool ok = qflWriteRaw(out, kNew.data(), kNew.size()) == kNew.size();
  if (qflClose(out) != 0) ok = false;
  if (!ok) {
    std::remove(l.temp.c_str());
    return -1;
  }
  return qflCommitFile(l.temp.c_str(), l.output.c_str(), backupFlag);
}

// The temporary names "x.N" in a folder.
std::vector<std::string> temporaries(const std::string& folder) {
  std::vector<std::string> found;
  for (const std::string& name : listDir(folder)) {
    if (name.size() < 3 || name.compare(0, 2, "x.") != 0) continue;
    if (name.find_first_not_of("0123456789", 2) == std::string::npos) found.push_back(folder + "/" + name);
  }
  return found;
}

struct Fault {
  QflStep step;
  int nth;
};

const Fault kFaults[] = {
    {QflStep::Write, 1},  {QflStep::Close, 1},   {QflStep::Fsync, 1},   {QflStep::Fsync, 2},
    {QflStep::Link, 1},   {QflStep::Copy, 1},    {QflStep::Rename, 1},  {QflStep::Rename, 2},
    {QflStep::DirSync, 1}, {QflStep::DirSync, 2},
};

const CommitSetup kSetups[] = {
    {Backups::Beside, false, false},   {Backups::Beside, true, false},   {Backups::Beside, true, true},
    {Backups::Elsewhere, false, true}, {Backups::Elsewhere, true, false}, {Backups::Elsewhere, true, true},
    {Backups::Disabled, true, false},  {Backups::Off, true, false},      {Backups::Off, false, false},
};

std::string describe(const CommitSetup& s, const Fault& f, bool kill) {
  return "backups " + std::to_string(static_cast<int>(s.backups)) + " earlier " + std::to_string(s.earlier) +
         " copy " + std::to_string(s.forceCopy) + " step " + std::to_string(static_cast<int>(f.step)) + "#" +
         std::to_string(f.nth) + (kill ? " kill" : " fail");
}

bool backupsOn(const CommitSetup& s) { return s.backups == Backups::Beside || s.backups == Backups::Elsewhere; }

// The state every outcome must leave, committed or not.
void expectWhole(const CommitSetup& setup, const Layout& l) {
  std::string output = readFile(l.output);
  EXPECT_TRUE(output == kOld || output == kNew) << "output holds " << output.size() << " bytes";
  if (setup.earlier) {
    std::string backup = readFile(l.backup);
    if (backupsOn(setup)) {
      EXPECT_TRUE(backup == kEarlier || backup == kOld) << "backup holds " << backup.size() << " bytes";
    } else {
      EXPECT_EQ(backup, kEarlier);  // with backups off an earlier one is left alone
    }
  } else if (exists(l.backup)) {
    EXPECT_TRUE(backupsOn(setup));
    EXPECT_EQ(readFile(l.backup), kOld);
  }
}

class CommitFaults : public ::testing::Test {
 protected:
  void TearDown() override { qflResetFaults(); }
};

TEST_F(CommitFaults, AFailureAtEveryStepLeavesTheOldOrTheNewFileWhole) {
  for (const CommitSetup& setup : kSetups) {
    for (const Fault& fault : kFaults) {
      SCOPED_TRACE(describe(setup, fault, false));
      ScratchDir scratch;
      Layout l = makeLayout(scratch, setup);
      ScopedEnv env("MORVAINESAVE", envValue(setup, l));
      kqttest::LogCapture log;
      qflResetFaults();
      if (setup.forceCopy) qflSetStepFault(QflStep::Link, 1, EXDEV);
      if (!(setup.forceCopy && fault.step == QflStep::Link)) qflSetStepFault(fault.step, fault.nth, ENOSPC);
      const int result = writeAndCommit(l, setup.backups == Backups::Off ? 0 : 1);
      const bool fired = qflStepCount(fault.step) >= fault.nth;
      qflResetFaults();

      expectWhole(setup, l);
      if (result == 0) {
        EXPECT_EQ(readFile(l.output), kNew);
        if (backupsOn(setup)) {
          EXPECT_EQ(readFile(l.backup), kOld);
        }
        EXPECT_TRUE(temporaries(l.dir).empty());
      } else {
        EXPECT_TRUE(fired) << "a commit failed without a fault";
        // Only a failed folder flush after the rename leaves the new file.
        if (fault.step != QflStep::DirSync) {
          EXPECT_EQ(readFile(l.output), kOld);
        }
        for (const std::string& kept : temporaries(l.dir)) {
          EXPECT_NE(log.text().find(kept), std::string::npos) << kept << " is left and not named";
          EXPECT_EQ(readFile(kept), kNew);
        }
        // The system's reason stands on a line of its own after the text.
        if (fault.step != QflStep::Write && fault.step != QflStep::Close) {
          EXPECT_NE(log.text().find("\nNo space left on device\n"), std::string::npos) << log.text();
        }
      }
      if (exists(l.backupDir)) {
        EXPECT_TRUE(temporaries(l.backupDir).empty());
      }
      // A link that the copy replaces is no failure at all.
      if (setup.forceCopy && fault.step == QflStep::Link) {
        EXPECT_EQ(result, 0);
      }
    }
  }
}

TEST_F(CommitFaults, AKillAtEveryStepLeavesTheOldOrTheNewFileWhole) {
  for (const CommitSetup& setup : kSetups) {
    for (const Fault& fault : kFaults) {
      SCOPED_TRACE(describe(setup, fault, true));
      ScratchDir scratch;
      Layout l = makeLayout(scratch, setup);
      ScopedEnv env("MORVAINESAVE", envValue(setup, l));
      pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        qpgLogState.errorLevel = -1;
        qflResetFaults();
        if (setup.forceCopy) qflSetStepFault(QflStep::Link, 1, EXDEV);
        if (!(setup.forceCopy && fault.step == QflStep::Link)) qflSetStepFault(fault.step, fault.nth, 0, true);
        _exit(writeAndCommit(l, setup.backups == Backups::Off ? 0 : 1) == 0 ? 0 : 1);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      // The first write, close, flush, rename and folder flush happen in
      // every commit, so a kill there must have ended the child.
      const bool everyCommit = fault.nth == 1 && fault.step != QflStep::Link && fault.step != QflStep::Copy;
      if (everyCommit) {
        EXPECT_TRUE(WIFSIGNALED(status));
      }
      expectWhole(setup, l);
      if (WIFEXITED(status)) {
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(readFile(l.output), kNew);
      }
      // A killed copy leaves at most a partial file under a temporary name,
      // never under the backup's own name.
      if (exists(l.backupDir) && !temporaries(l.backupDir).empty()) {
        EXPECT_TRUE(WIFSIGNALED(status));
      }
    }
  }
}

TEST(Commit, BackupsOffLeaveAnEarlierBackupAlone) {
  for (Backups backups : {Backups::Off, Backups::Disabled}) {
    ScratchDir scratch;
    CommitSetup setup{backups, true, false};
    Layout l = makeLayout(scratch, setup);
    ScopedEnv env("MORVAINESAVE", envValue(setup, l));
    ASSERT_EQ(writeAndCommit(l, backups == Backups::Off ? 0 : 1), 0);
    EXPECT_EQ(readFile(l.output), kNew);
    EXPECT_EQ(readFile(l.backup), kEarlier);
    EXPECT_EQ(listDir(l.backupDir), std::vector<std::string>{"x.hqm"});
    EXPECT_EQ(listDir(l.dir), (std::vector<std::string>{"morvaine.sav", "x.hqm"}));
  }
}

TEST(Commit, TheBackupKeepsTheOldFileWhileItsNameTakesTheNew) {
  ScratchDir scratch;
  CommitSetup setup{Backups::Beside, false, false};
  Layout l = makeLayout(scratch, setup);
  ScopedEnv env("MORVAINESAVE", std::nullopt);
  struct stat before;
  ASSERT_EQ(::stat(l.output.c_str(), &before), 0);
  ASSERT_EQ(writeAndCommit(l, 1), 0);
  EXPECT_EQ(readFile(l.output), kNew);
  EXPECT_EQ(readFile(l.backup), kOld);
  struct stat backup;
  ASSERT_EQ(::stat(l.backup.c_str(), &backup), 0);
  EXPECT_EQ(backup.st_ino, before.st_ino);  // a link: the old file itself, not a copy
}

TEST(Commit, TargetsThatCannotBeReplacedAreRefusedAndTheTemporaryFileGoes) {
  ScratchDir scratch;
  ScopedEnv env("MORVAINESAVE", std::nullopt);
  kqttest::LogCapture log;
  const std::string folder = scratch / "out.hqm";
  ::mkdir(folder.c_str(), 0777);
  writeFile(scratch / "out.0", kNew);
  EXPECT_EQ(qflCommitFile((scratch / "out.0").c_str(), folder.c_str(), 1), -1);
  EXPECT_NE(log.text().find("is a directory"), std::string::npos);
  EXPECT_FALSE(exists(scratch / "out.0"));

  const std::string readOnly = scratch / "ro.hqm";
  writeFile(readOnly, kOld);
  ::chmod(readOnly.c_str(), 0444);
  writeFile(scratch / "ro.0", kNew);
  EXPECT_EQ(qflCommitFile((scratch / "ro.0").c_str(), readOnly.c_str(), 1), -1);
  EXPECT_NE(log.text().find("No write permission for file"), std::string::npos);
  EXPECT_EQ(readFile(readOnly), kOld);
  EXPECT_FALSE(exists(scratch / "ro.0"));
}

TEST(Commit, ANamedPipeOrDeviceIsWrittenInPlace) {
  ScratchDir scratch;
  ScopedEnv env("MORVAINESAVE", std::nullopt);
  writeFile(scratch / "n.0", kNew);
  EXPECT_EQ(qflCommitFile((scratch / "n.0").c_str(), "/dev/null", 1), 0);
  EXPECT_FALSE(exists(scratch / "n.0"));
  EXPECT_TRUE(exists("/dev/null"));

  kqttest::LogCapture log;
  writeFile(scratch / "f.0", kNew);
  EXPECT_EQ(qflCommitFile((scratch / "f.0").c_str(), "/dev/full", 1), -1);
  EXPECT_NE(log.text().find("File [/dev/full] write failue\nNo space left on device\n"), std::string::npos)
      << log.text();
}

TEST(Commit, MovingAFileAsideMakesTheBackupWholeFirst) {
  // qflBackupFile (a file that is to go): a failed copy leaves the file and
  // the earlier backup as they were.
  ScratchDir scratch;
  CommitSetup setup{Backups::Beside, true, true};
  Layout l = makeLayout(scratch, setup);
  ScopedEnv env("MORVAINESAVE", std::nullopt);
  kqttest::LogCapture log;
  qflResetFaults();
  qflSetStepFault(QflStep::Link, 1, EXDEV);
  qflSetStepFault(QflStep::Copy, 1, ENOSPC);
  std::string name;
  EXPECT_EQ(qflBackupFile(l.output.c_str(), &name), -1);
  qflResetFaults();
  EXPECT_NE(log.text().find("Failed to copy ["), std::string::npos) << log.text();
  EXPECT_EQ(readFile(l.output), kOld);
  EXPECT_EQ(readFile(l.backup), kEarlier);
  EXPECT_TRUE(temporaries(l.backupDir).empty());
  EXPECT_EQ(qflBackupFile(l.output.c_str(), &name), 0);
  EXPECT_EQ(name, l.backup);
  EXPECT_FALSE(exists(l.output));
  EXPECT_EQ(readFile(l.backup), kOld);
}

}  // namespace

// An old file of some megabytes has its cached pages dropped while the commit
// flushes the new one: the name still holds it whole at every failure before
// the rename, a second link to it reads its bytes unchanged after the
// commit, and with a backup made it is the backup, whole.
TEST_F(CommitFaults, ALargeOldFileStaysWholeWhileItsPagesAreDropped) {
  std::string large(size_t{3} << 20, '\0');
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>('a' + i * 7 % 26);
  const Fault none{QflStep::Write, 1000};
  const Fault faults[] = {none, {QflStep::Fsync, 1}, {QflStep::Rename, 1}, {QflStep::DirSync, 1}};
  for (const Backups backups : {Backups::Off, Backups::Beside}) {
    for (const Fault& fault : faults) {
      SCOPED_TRACE(describe({backups, false, false}, fault, false));
      ScratchDir scratch;
      Layout l = makeLayout(scratch, {backups, false, false});
      ScopedEnv env("MORVAINESAVE", std::nullopt);
      writeFile(l.output, large);
      const std::string other = scratch / "other.hqm";
      ASSERT_EQ(::link(l.output.c_str(), other.c_str()), 0);
      qflResetFaults();
      qflSetStepFault(fault.step, fault.nth, ENOSPC);
      const int result = writeAndCommit(l, backups == Backups::Off ? 0 : 1);
      qflResetFaults();
      EXPECT_EQ(result == 0, fault.step == QflStep::Write);
      const std::string now = readFile(l.output);
      const bool beforeRename = fault.step == QflStep::Fsync || fault.step == QflStep::Rename;
      EXPECT_TRUE(result == 0 ? now == kNew : beforeRename ? now == large : now == kNew || now == large);
      EXPECT_TRUE(readFile(other) == large);
      if (backups == Backups::Beside && now == kNew) {
        EXPECT_TRUE(readFile(l.backup) == large);
      }
    }
  }
}

// A commit prepared ahead (the old file's pages dropped while the temporary
// file is written) leaves what the commit alone leaves: the prepared name's
// commit, a commit of another name, a prepare never followed by its commit
// (a failed write), and one asked with a backup kept.
TEST_F(CommitFaults, ACommitPreparedAheadEndsAsTheCommitAlone) {
  std::string large(size_t{3} << 20, '\0');
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>('a' + i * 11 % 26);
  enum class Prepared { ThisName, OtherName, NeverCommitted, WithBackup };
  const struct {
    Prepared prepared;
    Fault fault;
  } cases[] = {
      {Prepared::ThisName, {QflStep::Write, 1000}}, {Prepared::ThisName, {QflStep::Fsync, 1}},
      {Prepared::ThisName, {QflStep::Rename, 1}},   {Prepared::OtherName, {QflStep::Write, 1000}},
      {Prepared::NeverCommitted, {QflStep::Write, 1}}, {Prepared::WithBackup, {QflStep::Write, 1000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(describe({Backups::Beside, false, false}, c.fault, false) + " prepared " +
                 std::to_string(static_cast<int>(c.prepared)));
    ScratchDir scratch;
    Layout l = makeLayout(scratch, {Backups::Beside, false, false});
    ScopedEnv env("MORVAINESAVE", std::nullopt);
    writeFile(l.output, large);
    const std::string other = scratch / "other.hqm";
    writeFile(other, large);
    const std::string link = scratch / "link.hqm";
    ASSERT_EQ(::link(l.output.c_str(), link.c_str()), 0);
    const int backupFlag = c.prepared == Prepared::WithBackup ? 1 : 0;
    qflPrepareCommit((c.prepared == Prepared::OtherName ? other : l.output).c_str(), backupFlag);
    qflResetFaults();
    qflSetStepFault(c.fault.step, c.fault.nth, ENOSPC);
    const int result = writeAndCommit(l, backupFlag);
    qflResetFaults();
    const bool committed = c.fault.step == QflStep::Write && c.fault.nth > 1;
    EXPECT_EQ(result == 0, committed);
    EXPECT_TRUE(readFile(l.output) == (committed ? kNew : large));
    EXPECT_TRUE(readFile(link) == large);
    EXPECT_TRUE(readFile(other) == large);
    EXPECT_EQ(exists(l.backup), committed && backupFlag == 1);
    EXPECT_EQ(temporaries(l.dir).size(), c.fault.step == QflStep::Rename ? 1u : 0u);
    // the next prepare or commit waits for one that was never taken
    qflPrepareCommit(other.c_str(), 0);
  }
}

// The pages of an output dropped ahead of its commit: the file keeps its
// bytes, whether they reached the disk or are still only cached, through a
// second link too; with backups on, the earlier backup's pages go instead,
// and it keeps its bytes as well; a missing name or a small file asks for
// nothing, and nothing fails.
TEST(Commit, AFileWhosePagesAreDroppedAheadKeepsItsBytes) {
  std::string large(size_t{3} << 20, '\0');
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>('a' + i * 11 % 26);
  ScratchDir scratch;
  ScopedEnv env("MORVAINESAVE", std::nullopt);
  const std::string flushed = scratch / "flushed.rqm";
  const std::string cached = scratch / "cached.rqm";
  const std::string other = scratch / "other.rqm";
  writeFile(flushed, large);
  ASSERT_EQ(qflSyncFile(flushed.c_str()), 0);
  writeFile(cached, large);
  ASSERT_EQ(::link(cached.c_str(), other.c_str()), 0);
  writeFile(scratch / "small.rqm", kOld);
  const std::string earlier = qflBackupName(cached.c_str());
  ASSERT_GE(qflCreatePath(earlier.c_str(), 0), 0);
  writeFile(earlier, large);
  for (int backupFlag : {0, 1}) {
    {
      QflPagesDropAhead a(flushed.c_str(), backupFlag);
      QflPagesDropAhead b(cached.c_str(), backupFlag);
      QflPagesDropAhead missing((scratch / "missing.rqm").c_str(), backupFlag);
      QflPagesDropAhead small((scratch / "small.rqm").c_str(), backupFlag);
      QflPagesDropAhead none(nullptr, backupFlag);
      a.wait();
    }
    EXPECT_TRUE(readFile(flushed) == large);
    EXPECT_TRUE(readFile(cached) == large);
    EXPECT_TRUE(readFile(other) == large);
    EXPECT_TRUE(readFile(earlier) == large);
    EXPECT_EQ(readFile(scratch / "small.rqm"), kOld);
    EXPECT_FALSE(exists(scratch / "missing.rqm"));
  }
}
