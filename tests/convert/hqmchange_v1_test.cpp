// hqmchange with the version-1 encodings: every encoding to -fb1 and -fv1,
// version-1 inputs to version 2 with a sibling material file or a library,
// -U, metric inputs, and the texture-map list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/hqmchange.h"
#include "pfile/pfmodel.h"
#include "support/process.h"
#include "support/scratch.h"
#include "tests/convert/support/textfix.h"
#include "tests/convert/support/v1fix.h"
#include "util/edition.h"
#include "util/flfile.h"
#include "util/pgeneral.h"

namespace {

using kqttest::readFile;
using kqttest::RunResult;

// Version-1 text with no header. Each vertex is a point followed by two texture co-ordinates, so
// {2 3 0 1 1} is the point (2, 3, 0) at (1, 1).
const char kRwl[] =
    "OBJECT ( TEXTURE = 1 ) {\n"
    "  PATCH ( COLOUR = { 0 1 0 } ) { POLYSTRIP { {1 0 0 0 0} {2 0 0 1 0} {2 3 0 1 1} } }\n"
    "}\n";

// A version-2.3 text file in metres with a named material.
const char kMetric[] =
    "MRV-RWL2\nHEADER (VERSION=2:03; DATE=1:2:95; TIME=3:4; UNIT=m) {}\n"
    "MATERIAL (NAME=red) { DIFFUSE {1 0 0} AMBIENT {1 0 0} }\n"
    "OBJECT { GEOGROUP (F_MATERIAL=red) { POLYGON {{1000 0 0}{2000 0 0}{2000 3000 0}} } }\n";

// Tests work in a scratch directory of their own, either through run(), which starts the built
// program, or by calling qtlChgConvertFile() in this process. The edition, converter settings, log
// level and write faults are global to the process, so whatever a test changes must be put back
// before the next one starts.
class HqmchangeV1 : public ::testing::Test {
 protected:
  void SetUp() override {
    kqt::qSetEdition(kqt::kEditionConverterNewest);
    textfix::useFullVertexLayout();
  }
  // The edition is set to a fixed value, not to the one found in SetUp, so later tests in the same
  // binary start from kEditionHqm.
  void TearDown() override { kqt::qSetEdition(kqt::kEditionHqm); }

  // Relative names in args resolve in the scratch directory. MORVAINE_HQMCHANGE gets no value,
  // because option words found there would join those of the test and could change the output
  // format.
  RunResult run(std::vector<std::string> args) {
    kqttest::RunOptions options;
    options.cwd = dir_.path();
    options.env = {{"MORVAINE_HQMCHANGE", std::nullopt}};
    return kqttest::runProgram("hqmchange", args, options);
  }

  // A failed read is recorded but does not stop the test, and the model is still returned. The
  // caller owns it and must release it with qpfFreeFile().
  qpfFile* read(const std::string& name, const char* texture = nullptr) {
    int result = -1;
    qpfFile* f = v1fix::read(readFile(dir_ / name), &result, name.c_str(), texture);
    EXPECT_EQ(result, 0) << name;
    return f;
  }

  kqttest::ScratchDir dir_;
};

TEST_F(HqmchangeV1, EveryEncodingToVersionOne) {
  qpfFile* model = textfix::makeGeometryModel();
  dir_.write("a.hqm", textfix::writeBinary(model));
  dir_.write("b.rqm", textfix::writeText(model));
  qpfFreeFile(model);
  dir_.write("c.rwl", kRwl);
  // One run takes version-2 binary, version-2 text and version-1 text, and each output takes its
  // input's base name with the extension .kwl.
  RunResult r = run({"-fb1", "-lt", "wood", "a.hqm", "b.rqm", "c.rwl"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("hqmchange : [a.hqm] (2:08) -> [a.kwl] (1:00)\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("hqmchange : [c.rwl] (1:00) -> [c.kwl] (1:00)\n"), std::string::npos) << r.err;
  EXPECT_EQ(readFile(dir_ / "a.kwl").compare(0, 8, "kwl v1.0"), 0);
  EXPECT_EQ(readFile(dir_ / "b.kwl").compare(0, 8, "kwl v1.0"), 0);
  EXPECT_FALSE(kqttest::exists(dir_ / "a.hqv"));
  // The converted text file keeps its colours and texture co-ordinates.
  qpfFile* c = read("c.kwl", "wood");
  qpfPatch* p = qpfGetFrstPatch(qpfGetFrstLOD(qpfGetFrstObject(c)));
  EXPECT_EQ(qpfGetSurfaceVertex(p), kqpfVertexTexture);
  qpfFreeFile(c);

  // The order of the arguments matters: converting c.kwl writes c.rwl, which is then the second
  // input of the same run.
  RunResult text = run({"-fv1", "c.kwl", "c.rwl"});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.err.find("hqmchange : [c.kwl] (1:00) -> [c.rwl] (1:00)\n"), std::string::npos) << text.err;
  // c.rwl was replaced before it was read: it is now in the output form.
  EXPECT_NE(text.err.find("hqmchange : [c.rwl] (1:00) - File already rwl v1.0\n"), std::string::npos) << text.err;
  EXPECT_EQ(readFile(dir_ / "c.rwl").compare(0, 11, "/* rwl v1.0"), 0);
  EXPECT_TRUE(kqttest::exists(dir_ / "morvaine.sav/c.rwl"));  // the old one, backed up
}

TEST_F(HqmchangeV1, FilesAlreadyInTheFormAreLeftUnlessForced) {
  dir_.write("c.rwl", kRwl);
  ASSERT_EQ(run({"-fb1", "c.rwl"}).status, 0);
  const std::string before = readFile(dir_ / "c.kwl");
  RunResult r = run({"-fb1", "c.kwl"});
  EXPECT_NE(r.err.find("hqmchange : [c.kwl] (1:00) - File already kwl v1.0\n"), std::string::npos) << r.err;
  // -o gives a name without extension; the .kwl comes from the output encoding.
  RunResult forced = run({"-fb1", "-U", "-o", "d", "c.kwl"});
  EXPECT_EQ(forced.status, 0);
  EXPECT_NE(forced.err.find("hqmchange : [c.kwl] (1:00)(FORCED) -> [d.kwl] (1:00)\n"), std::string::npos)
      << forced.err;
  // Reading a version-1 binary file and writing it again must reproduce it byte for byte.
  EXPECT_EQ(readFile(dir_ / "d.kwl"), before);
  // Material files have no version-1 form.
  qpfFile* mats = textfix::makeMaterialModel();
  dir_.write("m.hqv", textfix::writeBinary(mats));
  qpfFreeFile(mats);
  RunResult m = run({"-fv1", "m.hqv"});
  // A skipped material file does not fail the run.
  EXPECT_EQ(m.status, 0);
  EXPECT_NE(m.err.find("hqmchange : [m.hqv] (2:08) - Material file\n"), std::string::npos) << m.err;
  EXPECT_FALSE(kqttest::exists(dir_ / "m.rwl"));
}

TEST_F(HqmchangeV1, VersionOneInputsToVersionTwo) {
  dir_.write("chair.rwl", kRwl);
  RunResult r = run({"-fv2", "-lt", "maps/oak.tga", "chair.rwl"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("hqmchange : [chair.rwl] (1:00) -> [chair.rqm] (2:08)\n"), std::string::npos) << r.err;
  const std::string geometry = readFile(dir_ / "chair.rqm");
  const std::string materials = readFile(dir_ / "chair.rqv");
  // Without -ln, the library part of a material reference is the base name of the output, here
  // chair.
  EXPECT_NE(geometry.find("F_MATERIAL=\"chair:"), std::string::npos) << geometry;
  // The texture's name is the map path without directory and extension, so maps/oak.tga gives oak,
  // while MAP keeps the whole path.
  EXPECT_NE(materials.find("TEXTURE(NAME=\"oak\")"), std::string::npos) << materials;
  EXPECT_NE(materials.find("MAP {\"maps/oak.tga\"}"), std::string::npos) << materials;

  // With a library: the materials go there, written once at the end.
  dir_.write("table.kwl", v1fix::Kwl()
                              .patch({0, 0, 1, 0, 1}, {0, 0, 0, 0, 1}, 0, 0, 0, 3)
                              .strip(1, 3, 3)
                              .reals({0, 0, 0, 1, 0, 0, 1, 1, 0})
                              .end()
                              .bytes());
  // No -f option is given, so the outputs are version-2 binary: table.kwl becomes table.hqm.
  RunResult lib = run({"-ln", "shared.hqv", "-le", "kitchen", "table.kwl", "chair.rwl"});
  EXPECT_EQ(lib.status, 0) << lib.err;
  EXPECT_TRUE(kqttest::exists(dir_ / "shared.hqv"));
  EXPECT_FALSE(kqttest::exists(dir_ / "table.hqv"));
  int result = -1;
  qpfFile* t = v1fix::read(readFile(dir_ / "table.hqm"), &result);
  ASSERT_EQ(result, 0);
  char* name = nullptr;
  qpfGetSurfaceF_Material(qpfGetFrstPatch(qpfGetFrstLOD(qpfGetFrstObject(t))), &name);
  // Searching backwards from position 0 can only match at the start, so this is a prefix test. The
  // prefix joins the -le word and the base name of the -ln file.
  EXPECT_EQ(std::string(name).rfind("kitchen/shared:", 0), 0u) << name;
  qpfFreeFile(t);
  qpfFile* shared = v1fix::read(readFile(dir_ / "shared.hqv"), &result);
  int count = 0;
  for (qpfMaterial* m = qpfGetFrstMaterial(shared); m != nullptr; m = qpfGetNextMaterial(m)) ++count;
  EXPECT_EQ(count, 2);  // blue of the table, green of the chair
  qpfFreeFile(shared);
}

TEST_F(HqmchangeV1, MetricInputsBecomeInches) {
  dir_.write("old.rqm", kMetric);
  RunResult r = run({"-fv1", "old.rqm"});
  EXPECT_EQ(r.status, 0) << r.err;
  // 1000 mm = 1 m = 39.370079 inches.
  const std::string text = readFile(dir_ / "old.rwl");
  // The first vertex has x = 1000; the text holds seven significant digits, so 39.370079 appears
  // as 39.37008.
  EXPECT_NE(text.find("      { 39.37008, 0, 0 }\n"), std::string::npos) << text;
  // The named material becomes a plain colour. DIFFUSE and AMBIENT are equal in the input, so this
  // does not show which of them supplies it.
  EXPECT_NE(text.find("COLOUR = { 1, 0, 0 }"), std::string::npos) << text;
}

TEST_F(HqmchangeV1, TextureMapListFromTheOptions) {
  dir_.write("maps.sqo",
             "VISUAL { GEOMETRY \"geo/chair.kwl\" F_TEXTURE \"tex/oak.tga\" }\n"
             "VISUAL { GEOMETRY \"lamp.kwl\" }\n"
             "VISUAL { GEOMETRY \"geo\\\\desk.kwl\" F_TEXTURE \"a.tga\" B_TEXTURE \"b.tga\" }\n");
  dir_.write("chair.rwl", kRwl);
  RunResult r = run({"-vm1", "-m", "maps.sqo", "-fv2", "chair.rwl"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Entries go by the base name of the geometry, whichever slash precedes it, so geo/chair.kwl
  // serves chair.rwl. The lamp entry names no texture and has no line between the other two.
  EXPECT_NE(r.err.find("Texture map file [chair] with oak front (map tex/oak.tga), NO back (map )\n"
                       "Texture map file [desk] with a front (map a.tga), b back (map b.tga)\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(readFile(dir_ / "chair.rqv").find("TEXTURE(NAME=\"oak\")"), std::string::npos);
  // A list that cannot be opened is no error: the default texture serves.
  RunResult missing = run({"-m", "none.sqo", "-lt", "pine", "-fv2", "-U", "chair.rwl"});
  EXPECT_EQ(missing.status, 0) << missing.err;
  // The forced run replaces the material file of the first run, which named oak.
  EXPECT_NE(readFile(dir_ / "chair.rqv").find("TEXTURE(NAME=\"pine\")"), std::string::npos);
}

// For each encoding, the write that fails moves one further on each pass, until a conversion gets
// through. By then every earlier write has been the failing one.
TEST_F(HqmchangeV1, AFailedWriteCommitsNothing) {
  for (std::int32_t encoding : {2, 3}) {
    // Encoding 2 writes version-1 text and 3 version-1 binary; the input is the other form, so
    // each conversion really changes the file's encoding.
    const std::string output = dir_ / (encoding == 2 ? "c.rwl" : "c.kwl");
    const std::string input = dir_ / (encoding == 2 ? "c.kwl" : "c.rwl");
    for (std::int64_t n = 1;; ++n) {
      // Ends the test if no conversion ever succeeds.
      ASSERT_LT(n, 100);
      dir_.write(encoding == 2 ? "c.kwl" : "c.rwl",
                 encoding == 2 ? v1fix::Kwl()
                                     .patch({0, 0, 1, 0, 1}, {0, 0, 0, 0, 1}, 0, 0, 0, 3)
                                     .strip(1, 3, 3)
                                     .reals({0, 0, 0, 1, 0, 0, 1, 1, 0})
                                     .end()
                                     .bytes()
                               : std::string(kRwl));
      // Both files are written afresh on each pass, so the old output is known before every fault.
      dir_.write(encoding == 2 ? "c.rwl" : "c.kwl", "old output");
      qtlChgResetSettings();
      qtlChgGetSettings().outputEncoding = encoding;
      // A backup would add an entry to the directory and upset the count of two below.
      qtlChgGetSettings().backup = 0;
      const int saved = qpgLogState.errorLevel;
      qpgLogState.errorLevel = -1;
      qflResetFaults();
      qflSetWriteFault(n, 0);
      const int result = qtlChgConvertFile(input.c_str());
      // The fault and the log level are cleared before the checks, so neither can affect them or a
      // later pass.
      qflResetFaults();
      qpgLogState.errorLevel = saved;
      EXPECT_EQ(kqttest::listDir(dir_.path()).size(), 2u) << n;  // no temporary file left behind
      if (result == 0) {
        EXPECT_NE(readFile(output), "old output");
        // Success at n = 1 would mean that no fault was ever met, and the loop would have proved
        // nothing.
        EXPECT_GT(n, 1);  // the first write request was the one refused
        break;
      }
      EXPECT_EQ(readFile(output), "old output") << n;
    }
  }
  qtlChgResetSettings();
}

}  // namespace
