// hqmedit's global edits: the parser's settings and fatal texts, each edit of
// the worker on small models in memory, the worker's fixed order, the help
// page of both lines, and the program end to end (a material file left
// empty is not written; the units code changes without scaling).
#include "tools/hqmedit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pfile/pfbody.h"
#include "pfile/pfmodel.h"
#include "ptool/support/checkmodel.h"
#include "support/fatal.h"
#include "support/logcapture.h"
#include "tools/support/toolfixture.h"
#include "tools/tlsettings.h"
#include "util/edition.h"
#include "util/getparam.h"
#include "util/pgeneral.h"

using namespace checkmodel;

namespace {

// Parses the arguments as hqmedit's command line in a fresh run.
void parse(std::vector<std::string> args) {
  qtlResetSettings();
  qtlEdtResetSettings();
  qgpResetIterator();
  args.insert(args.begin(), "hqmedit");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  (void)qtlGetHqmeditOptions(static_cast<int>(args.size()), argv.data());
}

// The fatal text and status of a command line, or "" when it parses.
std::string fatalOf(const std::vector<std::string>& args) {
  kqttest::LogCapture log;
  kqttest::FatalThrowScope scope;
  try {
    parse(args);
  } catch (const kqttest::FatalExit& e) {
    EXPECT_EQ(e.status, 1);
    return log.text();
  }
  return "";
}

// A model: two objects of two LODs each, every patch with a polygon and a
// line, a material, a ramp and a texture.
FilePtr model() {
  FilePtr f = newFile();
  for (int o = 0; o < 2; ++o) {
    qpfObject* object = addObject(f.get());
    for (int l = 0; l < 2; ++l) {
      qpfLOD* lod = addLOD(object, -1, 0);
      qpfPatch* p = addPatch(lod, 0x0b);
      addVertices(p, kqpfPolygon, triangle(static_cast<float>(o * 10 + l)));
      addVertices(p, kqpfLine, {V{{0, 0, 0}}, V{{4, 2, 8}}});
      const float point[3] = {1, 2, 3};
      qpfSetLODReference(lod, 1, point);
      qpfSetLODDistance(lod, 5.0f * l, 5.0f * l + 5);
    }
  }
  qpfMaterial* m = qpfCreateMaterial();
  qpfSetMaterialName(m, qpgStrdup("paint", "test"));
  qpfAddMaterial(f.get(), m);
  qpfRamp* r = qpfCreateRamp();
  qpfSetRampName(r, qpgStrdup("ramp", "test"));
  qpfAddRamp(f.get(), r);
  qpfTexture* t = qpfCreateTexture();
  qpfSetTextureName(t, qpgStrdup("wood", "test"));
  qpfAddTexture(f.get(), t);
  return f;
}

int geometriesOfKind(const qpfFile* f, int32_t kind) {
  int n = 0;
  for (qpfObject* o = qpfGetFrstObject(f); o; o = qpfGetNextObject(o))
    for (qpfLOD* l = qpfGetFrstLOD(o); l; l = qpfGetNextLOD(l))
      for (qpfPatch* p = qpfGetFrstPatch(l); p; p = qpfGetNextPatch(p))
        for (qpfGeometry* g = qpfGetFrstGeometry(p); g; g = qpfGetNextGeometry(g))
          if (qpfGetGeometryType(g) == kind) ++n;
  return n;
}

class Edit : public ::testing::Test {
 protected:
  void SetUp() override {
    kqt::qSetEdition(kqt::kEditionHqm);
    useSeparateLayout();
  }
  void TearDown() override { qtlEdtResetSettings(); }
};

TEST_F(Edit, ParserFatalTexts) {
  struct Case {
    std::vector<std::string> args;
    std::string text;
  };
  const Case cases[] = {
      {{"a.hqm"}, "No edit specified.\nOption -h gives further help\n"},
      {{"-Avc1,2,3", "a.hqm"}, "Colour r,g,b,a expected with -Avc option\nOption -h gives further help\n"},
      {{"-slr1,2", "a.hqm"}, "Reference x,y,z expected in -slr option\nOption -h gives further help\n"},
      {{"-sp/a/b", "a.hqm"}, "Bad substitute pattern (bad third '/')\nOption -h gives further help\n"},
      {{"-ssm/a/F_MATERIAL/", "a.hqm"}, "Cannot substitute /F_MATERIAL/ on a front surface\nOption -h gives further help\n"},
  };
  for (const Case& c : cases) {
    const std::string text = fatalOf(c.args);
    EXPECT_NE(text.find(c.text), std::string::npos) << c.text << " in " << text;
  }
  EXPECT_EQ(fatalOf({"-ui", "a.hqm"}), "");
  EXPECT_EQ(qtlEdtState.editCount, 1);
  EXPECT_EQ(fatalOf({"-sli", "12.5", "-slo", "x", "-slr", "-Rm", "a.hqm"}), "");
  EXPECT_EQ(qtlEdtState.switchIn, 12);
  EXPECT_EQ(qtlEdtState.switchOut, 0);
  EXPECT_EQ(qtlEdtState.lodBits, 7);
  EXPECT_EQ(qtlEdtState.editCount, 4);
  EXPECT_EQ(fatalOf({"-slr1,2,3", "-Avc0.5,0.25,1,1", "a.hqm"}), "");
  EXPECT_EQ(qtlEdtState.lodBits, 12);
  EXPECT_EQ(qtlEdtState.colour[1], 0.25f);
}

TEST_F(Edit, RemovalsTakeWhatTheyName) {
  parse({"-Rm", "-Rr", "-Rt", "-Rgl", "-Rvn", "-Rvt", "a.hqm"});
  FilePtr f = model();
  ASSERT_EQ(qtlEdtEditFile(f.get()), 0);
  EXPECT_EQ(qpfGetFrstMaterial(f.get()), nullptr);
  EXPECT_EQ(qpfGetFrstRamp(f.get()), nullptr);
  EXPECT_EQ(qpfGetFrstTexture(f.get()), nullptr);
  EXPECT_EQ(geometriesOfKind(f.get(), kqpfLine), 0);
  EXPECT_EQ(geometriesOfKind(f.get(), kqpfPolygon), 4);
  qpfPatch* p = qpfGetFrstPatch(qpfGetFrstLOD(qpfGetFrstObject(f.get())));
  EXPECT_EQ(qpfGetSurfaceVertex(qpfGetPatchSurface(p)) & 0x0b, 0x02);  // the colour bit stays
}

TEST_F(Edit, LodInformationAndReferencePoints) {
  // -Rli with -Rlr clears the distances only: the reference points stay, and
  // the levels that now compare equal are joined.
  parse({"-Rli", "-Rlr", "a.hqm"});
  FilePtr f = model();
  ASSERT_EQ(qtlEdtEditFile(f.get()), 0);
  qpfLOD* lod = qpfGetFrstLOD(qpfGetFrstObject(f.get()));
  EXPECT_EQ(countLODs(qpfGetFrstObject(f.get())), 1);
  float in = 0, out = 0;
  qpfGetLODDistance(lod, &in, &out);
  // note: a level with a reference point keeps an in distance of 0 at least
  // (the model's rule for a set point); the out distance is unset.
  EXPECT_LE(in, 0.0f);
  EXPECT_EQ(out, -1.0f);
  EXPECT_EQ(lod->referenceFlag, 1);

  parse({"-Rlr", "a.hqm"});
  f = model();
  ASSERT_EQ(qtlEdtEditFile(f.get()), 0);
  EXPECT_EQ(qpfGetFrstLOD(qpfGetFrstObject(f.get()))->referenceFlag, 0);

  parse({"-sli10", "-slo200", "a.hqm"});
  f = model();
  ASSERT_EQ(qtlEdtEditFile(f.get()), 0);
  for (qpfObject* o = qpfGetFrstObject(f.get()); o; o = qpfGetNextObject(o)) {
    qpfGetLODDistance(qpfGetFrstLOD(o), &in, &out);
    EXPECT_EQ(in, 10.0f);
    EXPECT_EQ(out, 200.0f);
  }

  // -slo alone on a level whose in distance is unset stores in 0.
  parse({"-slo200", "a.hqm"});
  f = newFile();
  qpfLOD* unset = addLOD(addObject(f.get()), -1, 0);
  addVertices(addPatch(unset), kqpfPolygon, triangle(0));
  ASSERT_EQ(qtlEdtEditFile(f.get()), 0);
  qpfGetLODDistance(qpfGetFrstLOD(qpfGetFrstObject(f.get())), &in, &out);
  EXPECT_EQ(in, 0.0f);
  EXPECT_EQ(out, 200.0f);

  // -slr without a point: the centre of the file's box.
  parse({"-slr", "a.hqm"});
  f = model();
  ASSERT_EQ(qtlEdtEditFile(f.get()), 0);
  const float* ref = qpfGetFrstLOD(qpfGetFrstObject(f.get()))->reference;
  EXPECT_FLOAT_EQ(ref[0], 2.0f);
  EXPECT_FLOAT_EQ(ref[1], 1.0f);
  EXPECT_FLOAT_EQ(ref[2], 0.5f * 11.0f);
}

TEST_F(Edit, UnitsCookingAndSubstitutionsInTheirOrder) {
  // The cooking runs before the substitutions, whatever the command line's
  // order; the units code changes without any scaling.
  parse({"-ssm/paint/varnish/", "-um", "-Avc0.5,0.5,0.5,1", "a.hqm"});
  FilePtr f = model();
  qpfPatch* p = qpfGetFrstPatch(qpfGetFrstLOD(qpfGetFrstObject(f.get())));
  char* name = qpgStrdup("paint", "test");
  qpfSetSurfaceF_Material(qpfGetPatchSurface(p), kqpfMaterialNamed, name);
  ASSERT_EQ(qtlEdtEditFile(f.get()), 0);
  EXPECT_EQ(qpfGetFileUnits(f.get()), 1);
  qpfGeometry* g = qpfGetFrstGeometry(p);
  float point[3], colour[4];
  qpfGetVertexPoint(qpfGetFrstVERTEX(g), point);
  EXPECT_EQ(point[0], 0.0f);
  qpfGetVertexColour(qpfGetFrstVERTEX(g), colour);
  EXPECT_EQ(colour[0], 0.5f);
  char* front = nullptr;
  EXPECT_EQ(qpfGetSurfaceF_Material(qpfGetPatchSurface(p), &front), kqpfMaterialNamed);
  EXPECT_STREQ(front, "varnish");
}

TEST_F(Edit, ABoundRemovalThatLeavesNothingFailsTheFile) {
  parse({"-Rm", "-Rb", "a.hqv"});
  FilePtr f = newFile("lib");
  qpfSetFileFormat(f.get(), 1);
  qpfMaterial* m = qpfCreateMaterial();
  qpfSetMaterialName(m, qpgStrdup("paint", "test"));
  qpfAddMaterial(f.get(), m);
  kqttest::LogCapture log;
  EXPECT_EQ(qtlEdtEditFile(f.get()), -1);
  EXPECT_NE(log.text().find("Failed to hqmedit file lib\n"), std::string::npos) << log.text();
}

TEST_F(Edit, HelpPagesOfBothLines) {
  auto r = kqttest::runProgram("hqmtool", {"-s", "hqmedit", "-h"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(kqttest::missingInOrder(
                r.out, {"\nGlobally or interactively edit attributes of a geometry or material file.\n",
                        "\nFiles in:  .hqm, .hqv\n", "  -Avc<r,g,b,a>", "  -b ", "  -i ", "  -Lp[nctso]", "  -o<name>",
                        "  -p<path>", "  -Rb ", "  -Rgl", "  -Rli", "  -Rlr", "  -Rm ", "  -Rr ", "  -Rt ", "  -Rvc",
                        "  -Rvn", "  -Rvt", "  -sli<dist>", "  -slo<dist>", "  -slr[ref]",
                        "\n-sp/p1/p2/   : Substitute all paths p1 to p2. (Any character may be used\n"
                        "               instead of /)\n"
                        "-sml/m1/m2/  : Substitute all referances to material library m1 to m2 (/*/ & // can be used).\n"
                        "-ssm/m1/m2/  : substitute all referances to material m1 in a surface to m2\n"
                        "-ssFm/m1/m2/   the names can be //, /DEFAULT/, /F_MATERIAL/, /B_MATERIAL/, /*/\n"
                        "-ssBm/m1/m2/   or a user defined material.\n", "  -ui", "  -um", "  -ve[n]", "  -vl<file>",
                        "  -vw[n]", "\nFiles cannot be given through stdin if in inter-active mode.\n\n",
                        "NOTE:- command shells often alter arguements with '*'s, enclose any option with\n"
                        "       a '*' in \"s, i.e. -ssm/*// -> \"-ssm/*//\"\n\n"}),
            "");
  r = kqttest::runProgram("kwltool", {"-s", "kwledit", "-h"});
  EXPECT_EQ(kqttest::missingInOrder(r.out, {"\nGlobally edit attributes of a geometry file.\n",
                                            "  -Avc       : Add colour values to the vertices (Front diffuse colour)\n",
                                            "  -Ro        : Remove all Objects (inc. lods, patches, geometries).\n"}),
            "");
  EXPECT_EQ(r.out.find("-sli"), std::string::npos);
}

TEST_F(Edit, ProgramWritesEditedFilesAndSkipsFailedOnes) {
  kqttest::ScratchDir dir;
  kqttest::RunOptions options;
  options.cwd = dir.path();
  options.argv0 = "hqmedit";
  {
    FilePtr f = model();
    qpfSetFileUnits(f.get(), 1);
    kqttest::stampFixedDate(f.get());
    ASSERT_TRUE(kqttest::writeModel(f.release(), dir / "a.hqm"));
  }
  ASSERT_TRUE(kqttest::writeModel(kqttest::buildMaterialFile(2, 0), dir / "m.hqv"));
  const std::string materialBytes = kqttest::readFile(dir / "m.hqv");
  auto r = kqttest::runProgram("hqmtool", {"-ui", "-Rm", "-Rb", "a.hqm", "m.hqv"}, options);
  EXPECT_EQ(kqttest::missingInOrder(r.err, {"hqmedit : [a.hqm] -> [a.hqm]\n", "hqmedit : [m.hqv] -> [m.hqv]\n",
                                            "Failed to hqmedit file"}),
            "")
      << r.err;
  EXPECT_EQ(kqttest::readFile(dir / "m.hqv"), materialBytes);  // not written
  qpfFile* loaded = nullptr;
  ASSERT_EQ(qpfLoadFile((dir / "a.hqm").c_str(), &loaded), 0);
  FilePtr a(loaded);
  EXPECT_EQ(qpfGetFileUnits(a.get()), 0);
  EXPECT_EQ(qpfGetFrstMaterial(a.get()), nullptr);
  EXPECT_EQ(geometriesOfKind(a.get(), kqpfPolygon), 4);
  // Standard input is taken unless the run is interactive.
  r = kqttest::runProgram("hqmtool", {"-ui"}, [&] {
    kqttest::RunOptions o = options;
    o.stdinText = kqttest::readFile(dir / "a.hqm");
    return o;
  }());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, 8), "MRV-KWL2");

  // Interactive: the answers come on standard input, so the model cannot.
  r = kqttest::runProgram("hqmtool", {"-i"}, [&] {
    kqttest::RunOptions o = options;
    o.stdinText = kqttest::readFile(dir / "a.hqm");
    return o;
  }());
  EXPECT_EQ(r.status, 1);
  // Leaving at once: with -i alone the file is left alone, with an edit too
  // it is written with that edit.
  const std::string before = kqttest::readFile(dir / "a.hqm");
  kqttest::RunOptions answers = options;
  answers.stdinText = "x\n";
  r = kqttest::runProgram("hqmtool", {"-i", "a.hqm"}, answers);
  EXPECT_EQ(kqttest::readFile(dir / "a.hqm"), before) << r.out << r.err;
  r = kqttest::runProgram("hqmtool", {"-i", "-um", "a.hqm"}, answers);
  ASSERT_EQ(qpfLoadFile((dir / "a.hqm").c_str(), &loaded), 0) << r.err;
  a.reset(loaded);
  EXPECT_EQ(qpfGetFileUnits(a.get()), 1);
}

}  // namespace
