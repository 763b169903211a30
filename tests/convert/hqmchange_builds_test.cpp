// The converter's middle and earliest builds as programs: help page, -I
// lines, which environment variables count, the library version they stamp,
// their up-to-date wording, their own and their missing options, and the
// exit statuses they share with the newest build.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/scratch.h"

namespace fs = std::filesystem;

namespace {

using kqttest::readFile;
using kqttest::writeFile;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

struct Build {
  const char* program;
  const char* date;
};

const Build kMiddle{"hqmchange-middle", "Jul 25 1995"};
const Build kEarliest{"hqmchange-earliest", "May 19 1995"};

// A version-2 text file of the given version in inches, with a material.
std::string textFile(const char* version) {
  return std::string("MRV-RWL2\nHEADER (VERSION=") + version +
         "; DATE=1:2:95; TIME=3:4; UNIT=INCH) {}\n"
         "MATERIAL (NAME=red) { DIFFUSE {1 0 0} }\n"
         "OBJECT (F_MATERIAL=red) { GEOGROUP { POLYGON {{1 0 0}{2 0 0}{2 3 0}} } }\n";
}

// The same without its material (a 2.5 or later geometry file holds none).
std::string geometryFile(const char* version) {
  return std::string("MRV-RWL2\nHEADER (VERSION=") + version +
         "; UNIT=INCH) {}\nOBJECT (F_MATERIAL=red) { GEOGROUP { POLYGON {{1 0 0}{2 0 0}{2 3 0}} } }\n";
}

class HqmchangeBuilds : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("hqmchange_builds_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs `program` in the scratch directory with only the variables of
  // `env` among the suite's own.
  Outcome run(const char* program, const std::string& args, const std::string& env = "") {
    Outcome r;
    std::string command = "cd '" + dir_.string() +
                          "' && env -u MORVAINETOOLS -u HQMTOOLS -u MORVAINE_HQMCHANGE -u MORVAINESAVE -u MORVAINESAV " +
                          env + " '" + std::string(KQT_BIN_DIR) + "/" + program + "' " + args +
                          " </dev/null >out.txt 2>err.txt";
    int raw = std::system(command.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = readFile(dir_ / "out.txt");
    r.err = readFile(dir_ / "err.txt");
    return r;
  }

  fs::path dir_;
};

TEST_F(HqmchangeBuilds, HelpPageOpensWithTheRuntimeBanner) {
  for (const Build& b : {kMiddle, kEarliest}) {
    Outcome help = run(b.program, "-h");
    EXPECT_EQ(help.status, 1) << b.program;
    EXPECT_EQ(help.out.rfind("hqmchange v3.06 - Morvaine kQT geometry tools\n\n"
                             "Changes between all Morvaine geometry file formats.\n\n",
                             0),
              0u)
        << help.out;
    EXPECT_NE(help.out.find("Command Line : hqmchange [options] [files]\n"), std::string::npos);
    EXPECT_NE(help.out.find("  -VM:m      : Forces the version number of input files to M:m\n"), std::string::npos);
    EXPECT_EQ(help.out.find("-_X"), std::string::npos);
    EXPECT_EQ(help.out.find("-v1"), std::string::npos);  // the earliest's verbosity is not on the page
    const bool lt = help.out.find("  -lt<name>  : Set the name of the texture map") != std::string::npos;
    EXPECT_EQ(lt, std::string(b.program) == kMiddle.program) << b.program;
  }
}

TEST_F(HqmchangeBuilds, InfoIsTheRuntimeVersionBanner) {
  for (const Build& b : {kMiddle, kEarliest}) {
    Outcome info = run(b.program, "-I a.rqm");
    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(info.out, std::string("hqmchange v3.06 - Morvaine kQT geometry tools\n\n"
                                    "\nhqmchange v3.06 : 2:07 : 2:04 : ") +
                            b.date + "\n\n")
        << b.program;  // no library version records
    EXPECT_EQ(info.err, "");
  }
}

TEST_F(HqmchangeBuilds, OptionsTheBuildsLack) {
  struct Case {
    const Build* build;
    const char* args;
    const char* word;
  };
  const Case cases[] = {
      {&kMiddle, "-_X a.rqm", "_X"},
      {&kEarliest, "-_X a.rqm", "_X"},
      {&kEarliest, "-lt wood a.rqm", "lt"},
      {&kMiddle, "-v2 a.rqm", "v2"},
  };
  for (const Case& c : cases) {
    Outcome r = run(c.build->program, c.args);
    EXPECT_EQ(r.status, 1) << c.build->program << " " << c.args;
    EXPECT_NE(r.err.find(std::string("unrecognised parameter ") + c.word + "\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Option -h gives further help\n"), std::string::npos);
  }
  // The middle build keeps -lt.
  writeFile(dir_ / "a.rqm", textFile("2:03"));
  EXPECT_EQ(run(kMiddle.program, "-lt wood a.rqm").status, 0);
}

TEST_F(HqmchangeBuilds, EarliestVerbosityPrintsTheTextureMapList) {
  writeFile(dir_ / "maps.sqo", "VISUAL { GEOMETRY \"a/chair.kwl\" F_TEXTURE \"t/oak.tga\" }");
  writeFile(dir_ / "a.rqm", textFile("2:03"));
  const std::string line = "Texture map file [chair] with oak front (map t/oak.tga), NO back (map )\n";
  for (const char* level : {"-v2", "-v3"}) {
    Outcome r = run(kEarliest.program, std::string(level) + " -m maps.sqo a.rqm");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find(line), std::string::npos) << level << r.err;
  }
  Outcome quiet = run(kEarliest.program, "-v1 -vm1 -m maps.sqo a.rqm");
  EXPECT_EQ(quiet.err.find("Texture map file"), std::string::npos) << quiet.err;  // the monitor bit does not count
  Outcome middle = run(kMiddle.program, "-vm1 -m maps.sqo a.rqm");
  EXPECT_NE(middle.err.find(line), std::string::npos) << middle.err;
}

// The tools variable of each build counts (its -b drops the converter's
// backups); the per-program option words do not.
TEST_F(HqmchangeBuilds, WhichVariablesCount) {
  struct Case {
    const Build* build;
    const char* env;
    bool backup;
  };
  const Case cases[] = {
      {&kMiddle, "", true},
      {&kMiddle, "MORVAINETOOLS=-b", false},
      {&kMiddle, "HQMTOOLS=-b", true},
      {&kMiddle, "MORVAINE_HQMCHANGE=-b", true},
      {&kEarliest, "HQMTOOLS=-b", false},
      {&kEarliest, "MORVAINETOOLS=-b", true},
      {&kEarliest, "MORVAINE_HQMCHANGE=-b", true},
      {&kEarliest, "MORVAINESAV=DISABLE", false},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    writeFile(dir_ / "g.rqm", textFile("2:03"));
    writeFile(dir_ / "g.hqm", "old output");
    Outcome r = run(c.build->program, "g.rqm", c.env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(fs::exists(dir_ / "morvaine.sav" / "g.hqm"), c.backup) << c.build->program << " " << c.env;
  }
  // Option words of MORVAINE_HQMCHANGE are not read: the output stays binary.
  for (const Build& b : {kMiddle, kEarliest}) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    writeFile(dir_ / "g.rqm", textFile("2:03"));
    EXPECT_EQ(run(b.program, "g.rqm", "MORVAINE_HQMCHANGE=-fv2").status, 0);
    EXPECT_TRUE(fs::exists(dir_ / "g.hqm")) << b.program;
  }
  // The backup directory variable: MORVAINESAVE in the middle build,
  // MORVAINESAV in the earliest.
  const struct {
    const Build* build;
    const char* env;
  } dirs[] = {{&kMiddle, "MORVAINESAVE=keep"}, {&kEarliest, "MORVAINESAV=keep"}};
  for (const auto& d : dirs) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    writeFile(dir_ / "g.rqm", textFile("2:03"));
    writeFile(dir_ / "g.hqm", "old output");
    EXPECT_EQ(run(d.build->program, "g.rqm", d.env).status, 0);
    EXPECT_EQ(readFile(dir_ / "keep" / "g.hqm"), "old output") << d.build->program;
  }
}

// Both builds stamp 2.7 and take a 2.7 file for up to date, each with its
// own wording.
TEST_F(HqmchangeBuilds, LibraryVersionAndUpToDateWording) {
  struct Case {
    const Build* build;
    const char* args;
    const char* line;
  };
  const Case cases[] = {
      {&kMiddle, "-fv2 g.rqm", "hqmchange : [g.rqm] (2:07) - Already an up to date v2 rwl file\n"},
      {&kEarliest, "-fv2 g.rqm", "hqmchange : [g.rqm] (2:07) - Already an up to date v2 rqm file\n"},
      {&kMiddle, "g.hqm", "hqmchange : [g.hqm] (2:07) - Already an up to date v2 kwl file\n"},
      {&kEarliest, "g.hqm", "hqmchange : [g.hqm] (2:07) - Already an up to date v2 hqm file\n"},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    writeFile(dir_ / "old.rqm", textFile("2:03"));
    Outcome first = run(c.build->program, "-o g old.rqm");
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.err.find("hqmchange : [old.rqm] (2:03) -> [g.hqm] (2:07)\n"), std::string::npos) << first.err;
    writeFile(dir_ / "g.rqm", geometryFile("2:07"));
    Outcome r = run(c.build->program, c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find(c.line), std::string::npos) << c.build->program << "\n" << r.err;
  }
  // A 2.8 file is newer than both builds: up to date as well.
  writeFile(dir_ / "n.rqm", geometryFile("2:08"));
  EXPECT_NE(run(kMiddle.program, "-fv2 n.rqm").err.find("(2:08) - Already an up to date v2 rwl file\n"),
            std::string::npos);
}

// The exit status of a run with good, missing and corrupt inputs is the one
// the newest build gives.
TEST_F(HqmchangeBuilds, ExitStatusesAsTheNewestBuild) {
  const char* runs[] = {"good.rqm", "missing.rqm good.rqm", "bad.rqm", "-fb1 mats.rqv", "-Zq good.rqm"};
  for (const char* args : runs) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    writeFile(dir_ / "good.rqm", textFile("2:03"));
    writeFile(dir_ / "bad.rqm", "MRV-RWL2\nHEADER (VERSION=2:05) {} OBJECT { GEOGROUP { POLYGON {{1 0 0}{2 0 0}{2 3 0}}");
    writeFile(dir_ / "mats.rqv", "MRV-RWL2\nHEADER (VERSION=2:07; FILETYPE=MATERIAL) {}\nMATERIAL (NAME=red) { DIFFUSE {1 0 0} }\n");
    const int newest = run("hqmchange", args).status;
    for (const Build& b : {kMiddle, kEarliest}) {
      fs::remove_all(dir_ / "good.hqm");
      EXPECT_EQ(run(b.program, args).status, newest) << b.program << " " << args;
    }
  }
}

// Named loss: a 2.8 material file's environment maps do not survive the
// older builds, whose binary reader skips them and whose writers know none.
TEST_F(HqmchangeBuilds, NewerMaterialEnvironmentsAreLost) {
  writeFile(dir_ / "m.rqv",
            "MRV-RWL2\nHEADER (VERSION=2:08; FILETYPE=MATERIAL) {}\n"
            "MATERIAL (NAME=chrome) { DIFFUSE {1 1 1} ENVIRONMENT {STANDARD \"sky.nqr\"} }\n");
  ASSERT_EQ(run("hqmchange", "m.rqv").status, 0);
  ASSERT_TRUE(fs::exists(dir_ / "m.hqv"));
  ASSERT_EQ(run("hqmchange", "-fv2 -U -o newest m.hqv").status, 0);
  EXPECT_NE(readFile(dir_ / "newest.rqv").find("sky.nqr"), std::string::npos);
  for (const Build& b : {kMiddle, kEarliest}) {
    Outcome r = run(b.program, "-fv2 -U -o older m.hqv");
    EXPECT_EQ(r.status, 0) << b.program << r.err;
    const std::string out = readFile(dir_ / "older.rqv");
    EXPECT_NE(out.find("chrome"), std::string::npos) << b.program;
    EXPECT_EQ(out.find("sky.nqr"), std::string::npos) << b.program;
    EXPECT_EQ(out.find("ENVIRONMENT"), std::string::npos) << b.program;
  }
}

// The earliest build reads text through its own readers: it refuses a
// version-2.7 text file with mixed content that the middle build converts,
// and drops an empty version-1 patch with its message.
TEST_F(HqmchangeBuilds, EarliestReadsTextWithItsOwnReaders) {
  writeFile(dir_ / "mixed.rqm", textFile("2:07"));
  Outcome middle = run(kMiddle.program, "-U mixed.rqm");
  EXPECT_EQ(middle.status, 0);
  EXPECT_TRUE(fs::exists(dir_ / "mixed.hqm"));
  fs::remove(dir_ / "mixed.hqm");
  Outcome earliest = run(kEarliest.program, "-U -ve32770 mixed.rqm");
  EXPECT_NE(earliest.err.find("Material information found in geometry file [mixed.rqm]\n"), std::string::npos)
      << earliest.err;
  EXPECT_NE(earliest.err.find("File [mixed.rqm] was corrupt\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "mixed.hqm"));
  writeFile(dir_ / "v1.rwl",
            "OBJECT { PATCH { } PATCH (COLOUR = {0, 1, 0}) { POLYSTRIP { {0,0,0} {1,0,0} {1,1,0} } } }\n");
  Outcome v1 = run(kEarliest.program, "v1.rwl");
  EXPECT_EQ(v1.status, 0) << v1.err;
  EXPECT_NE(v1.err.find("Patch found with no geometries in file [v1.rwl] line 1.\n"), std::string::npos) << v1.err;
  EXPECT_TRUE(fs::exists(dir_ / "v1.hqm"));
  Outcome grammar = run(kEarliest.program, "-fv2 -o back v1.hqm");
  EXPECT_EQ(grammar.status, 0) << grammar.err;
  EXPECT_EQ(run(kEarliest.program, "-U -fb2 -o again back.rqm").status, 0);
  EXPECT_TRUE(fs::exists(dir_ / "again.hqm"));
}

}  // namespace
