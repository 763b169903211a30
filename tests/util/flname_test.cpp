// File names: split, compose, kind names, path creation with its prompt,
// backups (beside the file, MORVAINESAVE absolute, relative, DISABLE, the kwl
// line's MORVAINESAV), backup removal, temporary and numbered base names.
#include "util/flname.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>

#include "util/edition.h"
#include "util/pgeneral.h"
#include "util/platform.h"
#include "util/support/utilfixture.h"

namespace {

using kqttest::ConsoleInput;
using kqttest::exists;
using kqttest::LogCapture;
using kqttest::readFile;
using kqttest::ScopedEnv;
using kqttest::ScratchDir;

// The directory keeps its closing slash or drive colon, and the extension starts after the last
// dot of the last part. So "dir.d/file" has no extension, while "name.tar.x" splits into
// "name.tar" and "x". "name." loses its dot, so joining the parts again need not give the same
// name.
TEST(NameSplit, PartsOfNames) {
  struct Case {
    const char* name;
    const char* dir;
    const char* base;
    const char* ext;
  } cases[] = {
      {"c:dir/sub/name.tar.x", "c:dir/sub/", "name.tar", "x"},
      {"name", "", "name", ""},
      {"name.", "", "name", ""},
      {"c:name.hqm", "c:", "name", "hqm"},
      {"/abs/file", "/abs/", "file", ""},
      {"dir.d/file", "dir.d/", "file", ""},
      {"odd:name/x.y", "odd:name/", "x", "y"},  // only a one-letter drive is a prefix
  };
  for (const Case& c : cases) {
    // The question marks show that an absent part is written as an empty string and not merely
    // left alone.
    std::string dir = "?", base = "?", ext = "?";
    qflNameSplit(c.name, &dir, &base, &ext);
    EXPECT_EQ(dir, c.dir) << c.name;
    EXPECT_EQ(base, c.base) << c.name;
    EXPECT_EQ(ext, c.ext) << c.name;
  }
  std::string onlyBase;
  // A caller may pass null for the parts it does not want.
  qflNameSplit("a/b.c", nullptr, &onlyBase, nullptr);
  EXPECT_EQ(onlyBase, "b");
}

TEST(ComposeName, JoinsTheParts) {
  struct Case {
    const char* dir;
    const char* base;
    const char* ext;
    const char* expected;
  } cases[] = {
      {"dir", "a", "", "dir/a"},     {"dir/", "a", "b", "dir/a.b"}, {"dir", "/abs", "b", "/abs.b"},
      {nullptr, "a", "b", "a.b"},    {"c:", "a", "b", "c:/a.b"},    {"", "a", nullptr, "a"},
      {"d", nullptr, nullptr, "d/"},
  };
  // A slash is put in only when the directory is not empty and does not end in one, even after
  // "c:". A base that starts with a slash drops the directory: "dir" and "/abs" give "/abs.b". A
  // null or empty extension adds no dot.
  for (const Case& c : cases) EXPECT_EQ(qflComposeName(c.dir, c.base, c.ext), c.expected);
}

TEST(KindNames, DirectoriesAndExtensions) {
  // The flag after the root adds the kind's own directory, here "geometry". The last number picks
  // the extension: 0 hqm, 1 rqm, 2 rwl, 3 kwl.
  EXPECT_EQ(qflGeometryName("out", 1, "lev1", "car", 1), "out/geometry/lev1/car.rqm");
  EXPECT_EQ(qflGeometryName("out", 0, nullptr, "car", 0), "out/car.hqm");
  EXPECT_EQ(qflGeometryName(nullptr, 0, nullptr, "car", 3), "car.kwl");
  EXPECT_EQ(qflGeometryName(nullptr, 0, nullptr, "car", 2), "car.rwl");
  // Two switches shape the extension. The first turns the leading h into r, the second turns the
  // closing v into l, which gives hqv, rqv, hql and rql.
  EXPECT_EQ(qflMaterialName("r/", 1, nullptr, "m", 1, 0), "r/material/m.rqv");
  // An empty root must not put a slash in front, or the relative name would become an absolute
  // one.
  EXPECT_EQ(qflMaterialName("", 1, nullptr, "m", 0, 0), "material/m.hqv");
  EXPECT_EQ(qflMaterialName(nullptr, 0, nullptr, "lib", 1, 1), "lib.rql");
  EXPECT_EQ(qflMaterialName(nullptr, 0, nullptr, "lib", 0, 1), "lib.hql");
  EXPECT_EQ(qflTextureName("r", 1, "s/", "t"), "r/texture/s/t.nqr");
  EXPECT_EQ(qflSceneName("r", 1, "s", "w", 0), "r/wykfiles/w.wyk");  // no subdirectory
  EXPECT_EQ(qflSceneName("r", 1, "s", "w", 1), "r/wykfiles/s/w.wyl");
}

TEST(CreatePath, MakesEveryMissingDirectoryButTheLastPart) {
  ScratchDir dir;
  // The result is the number of directories made: a, a/b and a/b/c give 3. The last part is taken
  // as a file name and left alone, so a repeated call finds nothing to do and returns 0.
  EXPECT_EQ(qflCreatePath(dir.at("a/b/c/file.hqm").c_str(), 0), 3);
  QsysStat st;
  ASSERT_TRUE(qsysStat(dir.at("a/b/c").c_str(), &st));
  EXPECT_TRUE(st.isDirectory);
  EXPECT_FALSE(exists(dir.at("a/b/c/file.hqm")));
  EXPECT_EQ(qflCreatePath(dir.at("a/b/c/file.hqm").c_str(), 0), 0);
}

TEST(CreatePath, AsksAndHonoursTheAnswers) {
  struct Case {
    const char* input;
    int result;
    const char* prompts;
  } cases[] = {
      {"y", 1, "Create path [@/new] (y/n) ? "},
      {"Y", 1, "Create path [@/new] (y/n) ? "},
      {"n", -1, "Create path [@/new] (y/n) ? "},
      {"xy", 1, "Create path [@/new] (y/n) ? Invalid entry: (y/n) ? "},
      {"", -1, "Create path [@/new] (y/n) ? "},  // end of input is no, never a loop
      {"qqq", -1,
       "Create path [@/new] (y/n) ? Invalid entry: (y/n) ? Invalid entry: (y/n) ? Invalid entry: (y/n) ? "},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    // Only "new" is missing, so each case is asked about one directory. An invalid character
    // repeats the question: "xy" is refused once and then accepted, while "qqq" is refused three
    // times before the input ends and counts as no.
    std::string target = dir.at("new/file");
    ConsoleInput input(c.input);
    LogCapture log;
    testing::internal::CaptureStdout();
    EXPECT_EQ(qflCreatePath(target.c_str(), 1), c.result) << c.input;
    std::string prompts = testing::internal::GetCapturedStdout();
    std::string expected = c.prompts;
    // The @ in the table stands for the scratch directory, whose path is known only once the case
    // runs.
    expected.replace(expected.find('@'), 1, dir.path());
    EXPECT_EQ(prompts, expected);
    EXPECT_EQ(exists(dir.at("new")), c.result == 1);
    EXPECT_EQ(log.text(), "");  // "n" is not reported
  }
}

TEST(CreatePath, FailureIsReported) {
  ScratchDir dir;
  dir.write("file", "x");
  LogCapture log;
  // A plain file stands where a directory is needed, so making "file/sub" fails. The message names
  // that directory and not the whole path that was passed in.
  EXPECT_EQ(qflCreatePath(dir.at("file/sub/x").c_str(), 0), -1);
  EXPECT_EQ(qpgLogState.lastError, 0x2003);
  // The system's reason follows on a line of its own.
  EXPECT_EQ(log.text(), "prog Error: Failed to create path [" + dir.at("file/sub") + "]\nNot a directory\n");
}

TEST(CreateKindDirs, MakesTheFourKinds) {
  ScratchDir dir;
  // Zero means success here. It is not a count of directories made, as qflCreatePath returns,
  // although several are created.
  EXPECT_EQ(qflCreateKindDirs(dir.path().c_str(), 1, "lev"), 0);
  for (const char* sub : {"wykfiles/lev", "geometry/lev", "material/lev", "texture/lev"})
    EXPECT_TRUE(exists(dir.at(sub))) << sub;
}

class Backup : public testing::Test {
 protected:
  // Each test starts with models/car.hqm holding "old". A successful backup moves the file away,
  // so tests that make several write it again in between. The edition is global and some tests
  // change it, hence the reset both before and after.
  void SetUp() override {
    kqt::qSetEdition(kqt::kEditionHqm);
    dir_.write("models/car.hqm", "old");
  }
  void TearDown() override { kqt::qSetEdition(kqt::kEditionHqm); }
  std::string model() const { return dir_.at("models/car.hqm"); }
  ScratchDir dir_;
};

TEST_F(Backup, BesideTheFileThenReplacingAnOlderBackup) {
  // The variable is taken out of the environment, so that a setting on the machine running the
  // test cannot move the backup elsewhere.
  ScopedEnv env("MORVAINESAVE", std::nullopt);
  std::string backup;
  EXPECT_EQ(qflBackupFile(model().c_str(), &backup), 1);  // one directory made
  EXPECT_EQ(backup, dir_.at("models/morvaine.sav/car.hqm"));
  EXPECT_EQ(readFile(backup), "old");
  EXPECT_FALSE(exists(model()));
  dir_.write("models/car.hqm", "newer");
  // The directory is there already, so the count is 0, and the earlier backup holding "old" is
  // replaced.
  EXPECT_EQ(qflBackupFile(model().c_str(), &backup), 0);
  EXPECT_EQ(readFile(backup), "newer");
}

TEST_F(Backup, NoFileGivesOne) {
  std::string backup = "stale";
  // This 1 does not mean a directory was made. A caller tells the two cases apart by the backup
  // name, which is emptied even if it held something before.
  EXPECT_EQ(qflBackupFile(dir_.at("models/none.hqm").c_str(), &backup), 1);
  EXPECT_EQ(backup, "");
}

TEST_F(Backup, VariableAbsoluteRelativeAndDrive) {
  {
    ScopedEnv env("MORVAINESAVE", dir_.at("keep"));
    std::string backup;
    EXPECT_EQ(qflBackupFile(model().c_str(), &backup), 1);
    EXPECT_EQ(backup, dir_.at("keep/car.hqm"));
  }
  dir_.write("models/car.hqm", "old");
  {
    // A relative value is taken from the directory of the file, not from the current one: "keep"
    // becomes models/keep.
    ScopedEnv env("MORVAINESAVE", "keep");
    std::string backup;
    EXPECT_EQ(qflBackupFile(model().c_str(), &backup), 1);
    EXPECT_EQ(backup, dir_.at("models/keep/car.hqm"));
  }
  dir_.write("models/car.hqm", "old");
  {
    // A drive prefix makes the value absolute, so it is not put under models. On a POSIX system
    // "d:" is an ordinary directory name relative to the current directory, and working inside the
    // scratch directory keeps it there.
    kqttest::ScopedCwd cwd(dir_.path());
    ScopedEnv env("MORVAINESAVE", "d:/keep");
    std::string backup;
    EXPECT_EQ(qflBackupFile("models/car.hqm", &backup), 2);  // "d:" and "d:/keep" are made here
    EXPECT_EQ(backup, "d:/keep/car.hqm");
  }
}

TEST_F(Backup, DisabledKeepsTheOldFileUntilTheNewOneIsInPlace) {
  ScopedEnv env("MORVAINESAVE", "DISABLE");
  EXPECT_TRUE(qflBackupIsDisabled());
  std::string backup;
  // No directory is made, hence 0. The old file is only renamed to the first free numbered name,
  // and the caller deletes it later through qflRemoveBackup with a count of 0.
  EXPECT_EQ(qflBackupFile(model().c_str(), &backup), 0);
  ASSERT_FALSE(backup.empty());
  EXPECT_EQ(readFile(backup), "old");  // still on disk, beside the file
  EXPECT_EQ(backup, dir_.at("models/car.0"));
  EXPECT_FALSE(exists(dir_.at("models/morvaine.sav")));
  EXPECT_EQ(qflRemoveBackup(backup.c_str(), 0), 0);
  EXPECT_FALSE(exists(backup));
  // Without an address there is nothing to restore: deleted at once.
  dir_.write("models/car.hqm", "old");
  EXPECT_EQ(qflBackupFile(model().c_str(), nullptr), 0);
  EXPECT_FALSE(exists(model()));
}

TEST_F(Backup, KwlLineTakesItsVariableAsTheDirectoryAlways) {
  kqt::qSetEdition(kqt::kEditionKwl);
  // The hqm variable asks for no backup at all, yet the backups below are still made, because the
  // kwl line reads MORVAINESAV instead.
  ScopedEnv hqm("MORVAINESAVE", "DISABLE");  // not the kwl line's variable
  {
    ScopedEnv env("MORVAINESAV", dir_.at("kwlkeep"));
    std::string backup;
    EXPECT_EQ(qflBackupFile(model().c_str(), &backup), 1);
    EXPECT_EQ(backup, dir_.at("kwlkeep/car.hqm"));
  }
  dir_.write("models/car.hqm", "old");
  {
    ScopedEnv env("MORVAINESAV", "DISABLE");  // a directory of that name
    kqttest::ScopedCwd cwd(dir_.path());
    std::string backup;
    EXPECT_FALSE(qflBackupIsDisabled());
    EXPECT_EQ(qflBackupFile("models/car.hqm", &backup), 1);
    // The relative directory counts from the current one here, so the result is DISABLE/car.hqm
    // and not models/DISABLE/car.hqm as the hqm line would place it.
    EXPECT_EQ(backup, "DISABLE/car.hqm");
  }
}

TEST_F(Backup, ABackupThatIsTheFileItselfLeavesTheFileAlone) {
  struct Case {
    const kqt::Edition* edition;
    const char* variable;
    const char* value;
  } cases[] = {
      {&kqt::kEditionHqm, "MORVAINESAVE", ""},
      {&kqt::kEditionHqm, "MORVAINESAVE", "."},
      {&kqt::kEditionHqm, "MORVAINESAVE", "../models"},
      {&kqt::kEditionKwl, "MORVAINESAV", "."},
  };
  for (const Case& c : cases) {
    kqt::qSetEdition(*c.edition);
    ScopedEnv env(c.variable, c.value);
    // From inside models, each value in the table leads back to car.hqm itself, though "." and
    // "../models" spell the path differently. On POSIX, renaming a file onto itself succeeds and
    // does nothing, so without a refusal the caller would believe the old content was put aside
    // and write over it.
    kqttest::ScopedCwd cwd(dir_.at("models"));
    LogCapture log;
    std::string backup = "stale";
    EXPECT_EQ(qflBackupFile("car.hqm", &backup), -1) << c.value;
    EXPECT_EQ(qpgLogState.lastError, 0x2005);
    EXPECT_EQ(backup, "");
    EXPECT_EQ(readFile("car.hqm"), "old") << c.value;
    EXPECT_NE(log.text().find("Could not rename [car.hqm] -> ["), std::string::npos) << log.text();
  }
}

TEST_F(Backup, RefusalsAreReported) {
  LogCapture log;
  // Writing a file below it turns dir.hqm into a directory, which is refused as a source.
  dir_.write("models/dir.hqm/x", "");
  EXPECT_EQ(qflBackupFile(dir_.at("models/dir.hqm").c_str(), nullptr), -1);
  EXPECT_EQ(qpgLogState.lastError, 0x2006);
  // A rename needs write permission on the directory, not on the file, so the refusal of a
  // read-only file comes from a separate check.
  ASSERT_EQ(chmod(model().c_str(), 0444), 0);
  EXPECT_EQ(qflBackupFile(model().c_str(), nullptr), -1);
  EXPECT_EQ(qpgLogState.lastError, 0x2005);
  // Writable again, or the last case would stop at the permission check and never reach the
  // directory standing in the backup's place.
  ASSERT_EQ(chmod(model().c_str(), 0644), 0);
  dir_.write("models/morvaine.sav/car.hqm/x", "");  // a directory stands where the backup goes
  EXPECT_EQ(qflBackupFile(model().c_str(), nullptr), -1);
  EXPECT_EQ(qpgLogState.lastError, 0x2006);
  EXPECT_EQ(log.text(), "prog Error: File [" + dir_.at("models/dir.hqm") +
                            "] is a directory\n"
                            "prog Error: No write permission for file [" +
                            model() + "]\nprog Error: Backup file " + dir_.at("models/morvaine.sav/car.hqm") +
                            " is a directory\n");
  EXPECT_EQ(readFile(model()), "old");
}

TEST(RemoveBackup, RemovesTheFileAndItsDirectories) {
  ScratchDir dir;
  dir.write("a/b/c.hqm", "x");
  // The count says how many directories to remove upwards after the file: 2 takes b and then a.
  EXPECT_EQ(qflRemoveBackup(dir.at("a/b/c.hqm").c_str(), 2), 0);
  EXPECT_FALSE(exists(dir.at("a")));
  // A null name means that there is no backup to remove, so the count is ignored and the call
  // succeeds.
  EXPECT_EQ(qflRemoveBackup(nullptr, 3), 0);
  LogCapture log;
  dir.write("x.hqm", "x");
  kqttest::ScopedCwd cwd(dir.path());
  // The name has no directory part, so a count of 1 cannot be met. The file is deleted before this
  // is noticed, which is why the next call finds no such file and fails with another code.
  EXPECT_EQ(qflRemoveBackup("x.hqm", 1), -1);
  EXPECT_EQ(qpgLogState.lastError, 0x2009);
  EXPECT_EQ(qflRemoveBackup("x.hqm", 0), -1);
  EXPECT_EQ(qpgLogState.lastError, 0x2007);
  EXPECT_EQ(log.text(),
            "prog Error: Invalid number of dirs given to qflRemoveBackup for file [x.hqm] (1)\n"
            "prog Error: Failed to remove backup file [x.hqm]\nNo such file or directory\n");
}

TEST(TempName, FirstFreeNumber) {
  ScratchDir dir;
  std::string out = dir.at("out/car.hqm");
  // The number takes the place of the extension. The out directory does not exist yet, so the
  // search asks only whether the name is free.
  EXPECT_EQ(qflTempName(out.c_str()).value_or(""), dir.at("out/car.0"));
  dir.write("out/car.0", "");
  dir.write("out/car.1", "");
  EXPECT_EQ(qflTempName(out.c_str()).value_or(""), dir.at("out/car.2"));
  // With 0 to 999 all taken the search gives up and returns no name, rather than go on to a fourth
  // digit.
  for (int n = 0; n < 1000; ++n) dir.write("out/car." + std::to_string(n), "");
  LogCapture log;
  EXPECT_FALSE(qflTempName(out.c_str()));
  EXPECT_EQ(qpgLogState.lastError, 0x2004);
  EXPECT_FALSE(qflTempName(nullptr));
  EXPECT_EQ(qpgLogState.lastError, 0x1001);
  EXPECT_EQ(log.text(),
            "prog Error: qflNameTemp failed to create temporary name\nprog Error: Null pointer given to "
            "qflTempName\n");
}

TEST(CreateBaseName, FitsDosNames) {
  // A DOS base name holds eight characters. Two digits leave six for the letters, so "longname" is
  // cut to "longna". A last argument of 0 turns the limit off.
  EXPECT_EQ(qflCreateBaseName("longname", 12, 1).value_or("?"), "longna12");
  EXPECT_EQ(qflCreateBaseName("ab", 12, 1).value_or("?"), "ab12");
  // A negative number means no digits, whereas 0 is a number like any other and gives "ab0".
  EXPECT_EQ(qflCreateBaseName("ab", -1, 1).value_or("?"), "ab");
  // Without digits the base alone must still fit a DOS name.
  EXPECT_EQ(qflCreateBaseName("longername", -1, 1).value_or("?"), "longerna");
  EXPECT_EQ(qflCreateBaseName("longername", -1, 0).value_or("?"), "longername");
  EXPECT_EQ(qflCreateBaseName("longname", 12, 0).value_or("?"), "longname12");
  // Eight digits fill the name and push the base out entirely; nine, as below, cannot fit and are
  // refused.
  EXPECT_EQ(qflCreateBaseName("ab", 12345678, 1).value_or("?"), "12345678");
  EXPECT_EQ(qflCreateBaseName("ab", 0, 1).value_or("?"), "ab0");
  LogCapture log;
  EXPECT_FALSE(qflCreateBaseName("ab", 123456789, 1));
  EXPECT_EQ(log.text(), "prog Error: qflCreateBaseName numeric 123456789 is to great for a dos name\n");
}

}  // namespace
