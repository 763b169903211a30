// hqmchange: the program's acceptance cases run on files made in a scratch
// directory, and the no-loss rule of material files under write faults.
#include "convert/hqmchange.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "convert/pfalfile.h"
#include "pfile/pfmodel.h"
#include "support/scratch.h"
#include "tests/convert/support/textfix.h"
#include "util/edition.h"
#include "util/flfile.h"
#include "util/pgeneral.h"

namespace fs = std::filesystem;

namespace {

using kqttest::readFile;
using kqttest::writeFile;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

class Hqmchange : public textfix::ConverterTest {
 protected:
  Hqmchange() : ConverterTest("hqmchange_test") {}

  Outcome run(const std::string& args, const std::string& input = "") {
    Outcome r;
    std::string in = input.empty() ? "/dev/null" : (dir_ / "stdin.bin").string();
    if (!input.empty()) writeFile(dir_ / "stdin.bin", input);
    std::string command = "cd '" + dir_.string() + "' && env -u MORVAINETOOLS -u MORVAINE_HQMCHANGE '" +
                          std::string(KQT_BIN_DIR) + "/hqmchange' " + args + " <'" + in + "' >out.txt 2>err.txt";
    int raw = std::system(command.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = readFile(dir_ / "out.txt");
    r.err = readFile(dir_ / "err.txt");
    return r;
  }

  // The model written in an encoding under `name`.
  void make(const char* name, qpfFile* f, bool text) {
    writeFile(dir_ / name, text ? textfix::writeText(f) : textfix::writeBinary(f));
    qpfFreeFile(f);
  }

  qpfFile* read(const char* name) {
    int result = -1;
    qpfFile* f = textfix::readBytes(readFile(dir_ / name), &result, name);
    EXPECT_EQ(result, 0) << name;
    return f;
  }
};

// A text file of the given version, in metres, with a named patch material.
std::string oldMetricFile(const char* version) {
  return std::string("MRV-RWL2\nHEADER (VERSION=") + version +
         "; DATE=1:2:95; TIME=3:4; UNIT=m) {}\n"
         "MATERIAL (NAME=red) { DIFFUSE {1 0 0} }\n"
         "OBJECT (F_MATERIAL=red) { GEOGROUP (B_MATERIAL=\"old:blue\") { POLYGON {{1000 0 0}{2000 0 0}{2000 3000 0}} } }\n";
}

TEST_F(Hqmchange, TwoFormatOptionsEndTheRunFirst) {
  writeFile(dir_ / "a.rqm", oldMetricFile("2:08"));
  Outcome r = run("-fb1 -fv2 a.rqm");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("hqmchange Fatal: Cannot output to more than out format at the same time.\nOption -h gives further help\n"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "a.hqm"));
}

TEST_F(Hqmchange, VertexLayoutMustHavePoints) {
  Outcome r = run("-Lnc a.rqm");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Invalid Vertex length setting -L, must have points (p).\nOption -h gives further help\n"),
            std::string::npos)
      << r.err;
  // Points only: the colours of a file are not kept, its points are.
  writeFile(dir_ / "c.rqm", "MRV-RWL2 OBJECT (VERTEX=RGB) { GEOGROUP { POLYGON {{0 0 0 1 0 0 1}{1 0 0 1 0 0 1}{1 1 0 1 0 0 1}} } }\n");
  Outcome points = run("-Lp -o p c.rqm");
  EXPECT_EQ(points.status, 0) << points.err;
  EXPECT_TRUE(fs::exists(dir_ / "p.hqm"));
}

TEST_F(Hqmchange, FrontEndModeLogsToStandardOutput) {
  writeFile(dir_ / "a.rqm", oldMetricFile("2:08"));
  Outcome r = run("-_X a.rqm");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("hqmchange : [a.rqm] (2:08) -> [a.hqm] (2:08)\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(fs::exists(dir_ / "a.hqm"));
  // A model written to standard output would be mixed with the log.
  Outcome piped = run("-_X", oldMetricFile("2:08"));
  EXPECT_EQ(piped.status, 1);
  EXPECT_NE(piped.err.find("Cannot write to stdout in front-end mode (-_X): give an output file name with -o\n"),
            std::string::npos)
      << piped.err;
  Outcome named = run("-_X -o b", oldMetricFile("2:08"));
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_TRUE(fs::exists(dir_ / "b.hqm"));
}

TEST_F(Hqmchange, UpToDateFilesAreLeftUnlessForced) {
  make("car.hqm", textfix::makeGeometryModel(), false);
  std::string before = readFile(dir_ / "car.hqm");
  Outcome r = run("-fb2 car.hqm");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("hqmchange : [car.hqm] (2:08) - Already an up to date v2 kwl file\n"), std::string::npos) << r.err;
  EXPECT_EQ(readFile(dir_ / "car.hqm"), before);

  Outcome forced = run("-U car.hqm");
  EXPECT_EQ(forced.status, 0);
  EXPECT_NE(forced.err.find("hqmchange : [car.hqm] (2:08)(FORCED) -> [car.hqm] (2:08)\n"), std::string::npos) << forced.err;
  EXPECT_TRUE(fs::exists(dir_ / "morvaine.sav" / "car.hqm"));
  EXPECT_FALSE(fs::exists(dir_ / "car.hqv"));  // no materials: no material file

  make("car.rqm", textfix::makeGeometryModel(), true);
  Outcome text = run("-fv2 car.rqm");
  EXPECT_NE(text.err.find(" - Already an up to date v2 rwl file\n"), std::string::npos) << text.err;
}

TEST_F(Hqmchange, OldMetricFilesAreScaledAndGetLibraryReferences) {
  writeFile(dir_ / "old.rqm", oldMetricFile("2:03"));
  Outcome r = run("old.rqm");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("hqmchange : [old.rqm] (2:03) -> [old.hqm] (2:08)\n"), std::string::npos) << r.err;
  qpfFile* g = read("old.hqm");
  qpfPatch* p = g->firstObject->firstLOD->firstPatch;
  EXPECT_FLOAT_EQ(qpfGeometryVertexList(p->firstGeometry)->first->point[0], 1.0f);
  EXPECT_STREQ(p->frontName, "old:red");   // the output's base name as library
  EXPECT_STREQ(p->backName, "old:blue");
  EXPECT_STREQ(g->firstObject->frontName, "red");  // object surfaces are not touched
  qpfFreeFile(g);
  qpfFile* m = read("old.hqv");
  ASSERT_NE(m->firstMaterial, nullptr);
  EXPECT_STREQ(m->firstMaterial->name, "red");
  qpfFreeFile(m);

  // A 2.5 file keeps its units and references.
  writeFile(dir_ / "new.rqm", oldMetricFile("2:05"));
  EXPECT_EQ(run("new.rqm").status, 0);
  qpfFile* n = read("new.hqm");
  EXPECT_FLOAT_EQ(qpfGeometryVertexList(n->firstObject->firstLOD->firstPatch->firstGeometry)->first->point[0], 1000.0f);
  EXPECT_STREQ(n->firstObject->firstLOD->firstPatch->frontName, "red");
  qpfFreeFile(n);
}

TEST_F(Hqmchange, ForcedVersionMakesFilesOld) {
  writeFile(dir_ / "a.rqm", oldMetricFile("2:08"));
  make("b.hqm", textfix::makeGeometryModel(), false);
  fs::create_directories(dir_ / "lib");  // missing directories are offered at the console
  Outcome r = run("-V 2:4 -ln lib/shared.rql -le kitchen a.rqm b.hqm");
  EXPECT_EQ(r.status, 0) << r.err;
  // The text reader takes the version of its header; the binary file counts as 2.4.
  EXPECT_NE(r.err.find("[a.rqm] (2:08)"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("[b.hqm] (2:04) -> [b.hqm] (2:08)"), std::string::npos) << r.err;
  qpfFile* b = read("b.hqm");
  EXPECT_STREQ(b->firstObject->firstLOD->firstPatch->frontName, "kitchen/shared:red");
  qpfFreeFile(b);
  // The library is written once at the end, in the output's encoding.
  qpfFile* lib = read("lib/shared.hqv");
  int materials = 0;
  for (qpfMaterial* m = lib->firstMaterial; m != nullptr; m = m->next) ++materials;
  EXPECT_EQ(materials, 1);  // "red" of a.rqm; b.hqm held no materials
  qpfFreeFile(lib);
  EXPECT_FALSE(fs::exists(dir_ / "a.hqv"));

  for (const char* bad : {"-V 2", "-V x"}) {
    Outcome e = run(std::string(bad) + " a.rqm");
    EXPECT_EQ(e.status, 1) << bad;
    if (std::string(bad) == "-V 2") {
      EXPECT_NE(e.err.find("Format error for version number! -V M:m expected.\nOption -h gives further help\n"),
                std::string::npos)
          << e.err;
    }
  }
}

TEST_F(Hqmchange, MaterialFilesAndSiblings) {
  make("mats.rqv", textfix::makeMaterialModel(), true);
  Outcome r = run("mats.rqv");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir_ / "mats.hqv"));
  EXPECT_FALSE(fs::exists(dir_ / "mats.hqm"));

  writeFile(dir_ / "g.rqm", oldMetricFile("2:08"));
  fs::create_directories(dir_ / "out");
  Outcome text = run("-fv2 -U -o out/g2 g.rqm");
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_TRUE(fs::exists(dir_ / "out" / "g2.rqm"));
  EXPECT_TRUE(fs::exists(dir_ / "out" / "g2.rqv"));
  EXPECT_EQ(readFile(dir_ / "out" / "g2.rqm").find("MATERIAL("), std::string::npos);
  EXPECT_NE(readFile(dir_ / "out" / "g2.rqv").find("MATERIAL(NAME=\"red\")"), std::string::npos);
}

TEST_F(Hqmchange, InputProblemsAreReportedAndSkipped) {
  writeFile(dir_ / "v1.rwl", "a version-1 text file\n");
  writeFile(dir_ / "bad.rqm", "MRV-RWL2 OBJECT { GEOGROUP { POLYGON {{0 0 0}{1 0 0}{1 1 0} } }\n");
  writeFile(dir_ / "good.rqm", oldMetricFile("2:08"));
  writeFile(dir_ / "nohead.rqm", "MRV-RWL2 OBJECT { GEOGROUP { POLYGON {{0 0 0}{1 0 0}{1 1 0}} } }\n");
  writeFile(dir_ / "empty.hqm", "");
  fs::create_directory(dir_ / "folder.hqm");
  Outcome r = run("missing.hqm v1.rwl bad.rqm empty.hqm folder.hqm /dev/null good.rqm nohead.rqm");
  // The good files are done; the others fail the run.
  EXPECT_EQ(r.status, 2);
  // An empty file, a folder and a device are what they are, not version-1 files.
  for (const char* line : {"hqmchange : [empty.hqm] \nhqmchange Error: File [empty.hqm] is empty\nhqmchange : [",
                           "hqmchange : [folder.hqm] \nhqmchange Error: File [folder.hqm] is a directory\nhqmchange : [",
                           "hqmchange : [/dev/null] \nhqmchange Error: File [/dev/null] is a device\nhqmchange : ["}) {
    EXPECT_NE(r.err.find(line), std::string::npos) << line << r.err;
  }
  EXPECT_NE(r.err.find("hqmchange : [missing.hqm] \nhqmchange Error: File [missing.hqm] was not found\n"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("Expect OBJECT or EOF in file [v1.rwl] line 1\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("File [v1.rwl] was corrupt\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("File [bad.rqm] was corrupt\n"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "bad.hqm"));
  EXPECT_TRUE(fs::exists(dir_ / "good.hqm"));
  EXPECT_NE(r.err.find("hqmchange : [nohead.rqm] (unknown) -> [nohead.hqm] (2:08)\n"), std::string::npos) << r.err;
}

TEST_F(Hqmchange, EmptyLibraryIsNotWritten) {
  writeFile(dir_ / "plain.rqm", "MRV-RWL2 OBJECT { GEOGROUP { POLYGON {{0 0 0}{1 0 0}{1 1 0}} } }\n");
  Outcome r = run("-fv2 -ln shared.hqv plain.rqm");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir_ / "plain.rqm"));
  EXPECT_FALSE(fs::exists(dir_ / "shared.rqv"));
  EXPECT_FALSE(fs::exists(dir_ / "shared.hqv"));
}

TEST_F(Hqmchange, StandardInputToStandardOutput) {
  Outcome r = run("-fv2", oldMetricFile("2:03"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("hqmchange : [stdin] (2:03) -> [stdout] (2:08)\n"), std::string::npos) << r.err;
  // The geometry, then the materials, one after the other.
  auto geometry = r.out.find("OBJECT");
  auto material = r.out.find("MATERIAL(NAME=\"red\")");
  ASSERT_NE(geometry, std::string::npos) << r.out;
  ASSERT_NE(material, std::string::npos);
  EXPECT_LT(geometry, material);
  EXPECT_NE(r.out.find("F_MATERIAL=\"red\""), std::string::npos);  // no library name exists
}

TEST_F(Hqmchange, HelpAndVersionRecords) {
  Outcome help = run("-h");
  EXPECT_EQ(help.status, 1);
  EXPECT_EQ(help.out.rfind("hqmchange v3.0.8 - ", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("Changes between all Morvaine geometry file formats.\n\nFiles in:  .kwl, .k2l, .hqm, .hqv, .rwl, .r2l, .rqm, .rqv\n"),
            std::string::npos);
  EXPECT_NE(help.out.find("  -VM:m      : Forces the version number of input files to M:m\n"), std::string::npos);
  Outcome info = run("-I -I");
  EXPECT_EQ(info.status, 0);
  EXPECT_NE(info.out.find("Morvaine kQT. hqmchange. Version 3.0.8. Feb 23 1996\n"
                          "Morvaine kQT. qpt - HQM/HQV Tools Library. Version 2.5.2. Feb 23 1996\n"
                          "Morvaine kQT. qpf - HQM/HQV File Utility Library. Version 2.8.3. Feb 23 1996\n"
                          "Morvaine kQT. qpp - File Parser Library. Version 1.0.1. Feb 23 1996\n"
                          "Morvaine kQT. qpg - General Utility Library. Version 1.0.1. Feb 23 1996\n"
                          "Morvaine kQT. qfl - File Utility Library. Version 1.0.1. Feb 23 1996\n"
                          "Morvaine kQT. qu - Utilities Library. Version 2.3.0b. Dec  9 1995\n"
                          "Morvaine kQT. qm - Maths library.. Version 2.2.0b. Dec 10 1995\n"),
            std::string::npos)
      << info.out;
}

// Fault injection: whichever write fails, either both new outputs are in
// place or both old ones are untouched, and no temporary file remains.
TEST_F(Hqmchange, MaterialFileIsNeverLostUnderWriteFaults) {
  const std::string oldGeometry = "old geometry", oldMaterial = "old material";
  for (std::int64_t n = 1;; ++n) {
    ASSERT_LT(n, 10000);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    writeFile(dir_ / "g.rqm", oldMetricFile("2:08"));
    writeFile(dir_ / "g.hqm", oldGeometry);
    writeFile(dir_ / "g.hqv", oldMaterial);
    qtlChgResetSettings();
    qtlChgGetSettings().backup = 0;
    const std::string input = (dir_ / "g.rqm").string();
    int saved = qpgLogState.errorLevel;
    qpgLogState.errorLevel = -1;
    qflResetFaults();
    qflSetWriteFault(n, 0);
    int result = qtlChgConvertFile(input.c_str());
    qflResetFaults();
    qpgLogState.errorLevel = saved;
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir_)) {
      (void)e;
      ++files;
    }
    if (result == 0) {
      EXPECT_NE(readFile(dir_ / "g.hqm"), oldGeometry);
      EXPECT_NE(readFile(dir_ / "g.hqv"), oldMaterial);
      EXPECT_EQ(files, 3u);
      break;
    }
    EXPECT_EQ(readFile(dir_ / "g.hqm"), oldGeometry) << n;
    EXPECT_EQ(readFile(dir_ / "g.hqv"), oldMaterial) << n;
    EXPECT_EQ(files, 3u) << n;  // no temporary file left behind
  }
  qtlChgResetSettings();
}

}  // namespace

namespace {

TEST_F(Hqmchange, OptionWordsFromTheEnvironment) {
  writeFile(dir_ / "g.rqm", oldMetricFile("2:08"));
  // Per-program words: every run of hqmchange writes version-2 text.
  std::string command = "cd '" + dir_.string() + "' && MORVAINE_HQMCHANGE='-fv2 -Zq' MORVAINETOOLS='-b stray.hqm' '" +
                        std::string(KQT_BIN_DIR) + "/hqmchange' -U g.rqm >out.txt 2>err.txt </dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << readFile(dir_ / "err.txt");
  EXPECT_TRUE(fs::exists(dir_ / "g.rqv"));         // -fv2 from the environment
  EXPECT_EQ(readFile(dir_ / "err.txt").find("stray"), std::string::npos);  // a word that is no option is ignored
  // The same unknown option on the command line is an error.
  Outcome unknown = run("-Zq g.rqm");
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.err.find("unrecognised parameter Zq\n"), std::string::npos) << unknown.err;
  EXPECT_NE(unknown.err.find("Option -h gives further help\n"), std::string::npos);
}

}  // namespace

namespace {

// The up-to-date rule and the version after the output name follow the
// build: a 2.7 file is old for the newest build (2.8) and up to date for the
// older ones (2.7), and the earliest build names the version-2 extensions.
TEST_F(Hqmchange, VersionRulesFollowTheBuild) {
  struct Case {
    const kqt::Edition* edition;
    const char* report;
  };
  const Case cases[] = {
      {&kqt::kEditionConverterNewest, "(2:07) -> ["},
      {&kqt::kEditionConverterMiddle, "(2:07) - Already an up to date v2 rwl file\n"},
      {&kqt::kEditionConverterEarliest, "(2:07) - Already an up to date v2 rqm file\n"},
  };
  for (const Case& c : cases) {
    kqt::qSetEdition(*c.edition);
    writeFile(dir_ / "g.rqm", oldMetricFile("2:07"));
    qtlChgResetSettings();
    qtlChgGetSettings().outputEncoding = 1;
    qtlChgGetSettings().backup = 0;
    const std::string input = (dir_ / "g.rqm").string();
    std::string log;
    {
      textfix::LogCapture capture;
      EXPECT_EQ(qtlChgConvertFile(input.c_str()), 0);
      log = capture.text();
    }
    EXPECT_NE(log.find(c.report), std::string::npos) << c.edition->profileName << "\n" << log;
    if (c.edition == &kqt::kEditionConverterNewest) {
      EXPECT_NE(log.find("] (2:08)\n"), std::string::npos) << log;
    }
  }
  // Binary output of the earliest build names hqm.
  make("b.hqm", textfix::makeGeometryModel(), false);
  kqt::qSetEdition(kqt::kEditionConverterEarliest);
  qtlChgResetSettings();
  qpfFile* f = read("b.hqm");
  qpfSetFileVersion(f, 2, 7);
  make("b.hqm", f, false);
  const std::string input = (dir_ / "b.hqm").string();
  std::string log;
  {
    textfix::LogCapture capture;
    EXPECT_EQ(qtlChgConvertFile(input.c_str()), 0);
    log = capture.text();
  }
  EXPECT_NE(log.find(" - Already an up to date v2 hqm file\n"), std::string::npos) << log;
  qtlChgResetSettings();
}

}  // namespace

namespace {

// An existing library is loaded, keeps its own record where an input has
// one of the same name, takes the others, and is written once after the
// last file: its backup is the library as it was before the run.
TEST_F(Hqmchange, ExistingLibraryKeepsItsRecordsAndIsWrittenOnce) {
  make("shared.hqv", textfix::makeMaterialModel(), false);
  const std::string before = readFile(dir_ / "shared.hqv");
  writeFile(dir_ / "a.rqm", oldMetricFile("2:08"));
  std::string blue = oldMetricFile("2:08");
  blue.replace(blue.find("NAME=red"), 8, "NAME=blue");
  writeFile(dir_ / "b.rqm", blue);
  Outcome r = run("-ln shared.hqv a.rqm b.rqm");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "a.hqv"));
  EXPECT_FALSE(fs::exists(dir_ / "b.hqv"));
  EXPECT_EQ(readFile(dir_ / "morvaine.sav" / "shared.hqv"), before);
  qpfFile* lib = read("shared.hqv");
  std::string names;
  for (qpfMaterial* m = lib->firstMaterial; m != nullptr; m = m->next) {
    names += std::string(m->name) + " ";
    if (std::string(m->name) == "red") {
      EXPECT_EQ(m->diffuse[0], 0.5f);  // the library's own
    }
  }
  EXPECT_EQ(names, "red grey blue ");
  qpfFreeFile(lib);
}

}  // namespace
