// Version-1 writers: golden bytes of a small model in both forms, the
// flattening cases as a table, the pmesh expansion and its index check,
// round trips between the two forms, and what version 2 loses in version 1.
#include "convert/pfb1writ.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "convert/pfalfile.h"
#include "pfile/pfbody.h"
#include "pfile/pfmodel.h"
#include "tests/convert/support/textfix.h"
#include "tests/convert/support/v1fix.h"
#include "tests/support/scratch.h"
#include "util/edition.h"
#include "util/flfile.h"
#include "util/pgeneral.h"

namespace {

using v1fix::Kwl;

// Builds small models in memory, writes them as version-1 text and binary, and compares the output
// with golden bytes, with expected fragments or with a second trip through the reader. Most tests
// start from model() or polygonModel(), which fix one patch and one material, so an expected
// number can be worked out from the values set there. The vertex layout and the write faults
// outlive a single call: set-up and tear-down both set the full layout, and a test that plants a
// fault clears it again before it goes on.
class V1Write : public ::testing::Test {
 protected:
  void SetUp() override {
    kqt::qSetEdition(kqt::kEditionConverterNewest);
    textfix::useFullVertexLayout();
  }
  void TearDown() override {
    textfix::useFullVertexLayout();
    kqt::qSetEdition(kqt::kEditionHqm);
  }
};

void addVertex(qpfGeometry* g, float x, float y, float z) {
  qpfVertex* v = qpfCreateVertex();
  const float p[3] = {x, y, z};
  qpfSetVertexPoint(v, p);
  qpfAddVERTEX(g, v);
}

qpfGeometry* triangle(qpfGeometry* g) {
  addVertex(g, 0, 0, 0);
  addVertex(g, 1, 0, 0);
  addVertex(g, 1, 1, 0.5f);
  return g;
}

// A file of one object whose first LOD holds one patch with front material
// "mat" (ambient red, diffuse blue, power 100, front opacity 0.4) and no
// back, its geometry made by `fill`.
template <class Fill>
qpfFile* model(Fill fill) {
  qpfFile* f = qpfNewFile("model");
  qpfMaterial* m = qpfCreateMaterial();
  // The material and the surface that refers to it each get their own copy of the name; the writer
  // joins them by comparing names.
  qpfSetMaterialName(m, qpfDupName("mat"));
  qpfSetMaterialAmbient(m, 1, 0, 0, 0);
  qpfSetMaterialDiffuse(m, 0, 0, 1, 0);
  qpfSetMaterialSpecular(m, 0.25f, 0.25f, 0.25f, 100);
  qpfSetMaterialOpacity(m, 0.4f, 0.4f, 0.4f, 0);
  qpfAddMaterial(f, m);
  qpfObject* o = qpfCreateObject();
  qpfAddObject(f, o);
  qpfLOD* lod = qpfCreateLOD();
  qpfAddLOD(o, lod);
  qpfPatch* p = qpfCreatePatch();
  qpfAddPatch(lod, p);
  qpfSetSurfaceF_Material(p, kqpfMaterialNamed, qpfDupName("mat"));
  // The patch is already in the file and has its material when fill runs, so fill only needs to
  // add geometry or change the surface.
  fill(p);
  return f;
}

qpfFile* polygonModel() {
  return model([](qpfPatch* p) { qpfAddGeometry(p, triangle(qpfCreatePolygon())); });
}

// Version 1 has one colour a side, the mean of ambient and diffuse: red (1, 0, 0) and blue (0, 0,
// 1) give 0.5, 0, 0.5. Opacity is the mean of front and back, and no back counts as 1: (0.4 + 1) /
// 2 = 0.7. The power of 100 comes out as 32. No back is written as black with power 1 and strength
// 0, and the polygon becomes a polystrip.
const char kGoldenText[] =
    "/* rwl v1.0 Morvaine kQT geometry */\n"
    "OBJECT {\n"
    "  PATCH ( COOKED = 0, NORMALS = 0, TEXTURE = 0, OPACITY = 0.7,\n"
    "            COLOUR = { 0.5, 0, 0.5 },   POWER = 32,   KS = 0.25,\n"
    "          B_COLOUR = { 0, 0, 0 }, B_POWER = 1, B_KS = 0)\n"
    "  {\n"
    "    POLYSTRIP {\n"
    "      { 0, 0, 0 }\n"
    "      { 1, 0, 0 }\n"
    "      { 1, 1, 0.5 }\n"
    "    }\n"
    "  }\n"
    "}\n";

std::string goldenBinary() {
  Kwl k;
  k.patch({0.5f, 0, 0.5f, 0.25f, 32}, {0, 0, 0, 0, 1}, 0, 0, 0, 3);  // opacity 0.7: no transparency bit
  k.strip(1, 3, 3).reals({0, 0, 0, 1, 0, 0, 1, 1, 0.5f});
  return k.end().bytes();
}

TEST_F(V1Write, GoldenBytesOfBothForms) {
  qpfFile* f = polygonModel();
  int result = -1;
  EXPECT_EQ(v1fix::write(f, kqpfTypeText1, &result), kGoldenText);
  EXPECT_EQ(result, 0);
  // The same record is written a second time, so the text write must leave the model as it was.
  EXPECT_EQ(v1fix::write(f, kqpfTypeBinary1, &result), goldenBinary());
  EXPECT_EQ(result, 0);
  qpfFreeFile(f);
}

TEST_F(V1Write, FlatteningCases) {
  struct Case {
    const char* what;
    void (*change)(qpfFile* f);
    std::vector<std::string> textHas;
    std::vector<std::string> textLacks;
  };
  // Each change is a lambda without captures, so it converts to a plain function pointer and can
  // be compared below to tell which case is running.
  const Case cases[] = {
      {"a second LOD is dropped",
       [](qpfFile* f) {
         qpfLOD* second = qpfCreateLOD();
         qpfAddLOD(qpfGetFrstObject(f), second);
         qpfPatch* p = qpfCreatePatch();
         qpfAddPatch(second, p);
         qpfGeometry* g = qpfCreateTristrip();
         addVertex(g, 7, 7, 7);
         addVertex(g, 8, 7, 7);
         addVertex(g, 8, 8, 7);
         qpfAddGeometry(p, g);
       },
       {"{ 1, 1, 0.5 }"},
       {"TRISTRIP", "{ 7, 7, 7 }"}},
      {"sphere lists and lines are dropped",
       [](qpfFile* f) {
         qpfPatch* p = qpfGetFrstPatch(qpfGetFrstLOD(qpfGetFrstObject(f)));
         qpfGeometry* line = qpfCreateLine();
         addVertex(line, 5, 5, 5);
         addVertex(line, 6, 5, 5);
         qpfAddGeometry(p, line);
         qpfGeometry* spheres = qpfCreateSphere();
         qpfSphereNode* s = qpfCreateSphereNode();
         const float c[3] = {1, 2, 3};
         qpfSetSphereNodeData(s, 1, c);
         qpfAddSphere(spheres, s);
         qpfAddGeometry(p, spheres);
       },
       {"POLYSTRIP {\n      { 0, 0, 0 }"},
       {"{ 5, 5, 5 }"}},
      {"a missing material takes the defaults",
       [](qpfFile* f) {
         // No material has this name, so the patch falls back to red with power 1 and strength 0,
         // and the opacity entry is left out.
         qpfSetSurfaceF_Material(qpfGetFrstPatch(qpfGetFrstLOD(qpfGetFrstObject(f))), kqpfMaterialNamed,
                                 qpfDupName("lib:gone"));
       },
       {"COLOUR = { 1, 0, 0 },   POWER = 1,   KS = 0,"},
       {"OPACITY"}},
      {"a back same as the front and vertex switches",
       [](qpfFile* f) {
         // The back repeats the front, so the opacity is (0.4 + 0.4) / 2 = 0.4 and both sides have
         // the same colour, power and strength. Normals and texture are switched on but not set on
         // the vertices, so five zeros follow each point.
         qpfPatch* p = qpfGetFrstPatch(qpfGetFrstLOD(qpfGetFrstObject(f)));
         qpfSetSurfaceB_Material(p, kqpfMaterialSameAsFront, nullptr);
         qpfSetSurfaceVertex(p, kqpfVertexNormal | kqpfVertexTexture, 1);
       },
       {"  PATCH ( COOKED = 0, NORMALS = 1, TEXTURE = 1, OPACITY = 0.4,",
        "B_COLOUR = { 0.5, 0, 0.5 }, B_POWER = 32, B_KS = 0.25)", "      { 1, 1, 0.5, 0, 0, 0, 0, 0 }\n"},
       {}},
  };
  for (const Case& c : cases) {
    qpfFile* f = polygonModel();
    c.change(f);
    textfix::LogCapture log;
    qpgLogState.warningLevel = 3;
    int result = -1;
    std::string text = v1fix::write(f, kqpfTypeText1, &result);
    // What version 1 cannot hold is dropped with at most a warning, so each of these writes must
    // still succeed.
    EXPECT_EQ(result, 0) << c.what;
    for (const std::string& has : c.textHas) EXPECT_NE(text.find(has), std::string::npos) << c.what << "\n" << text;
    for (const std::string& lacks : c.textLacks) EXPECT_EQ(text.find(lacks), std::string::npos) << c.what << "\n" << text;
    // The log checks pick their case by its place in the table: index 1 is the dropped geometry
    // and index 2 the material that is not found. Reordering the table means changing these too.
    if (c.change == cases[1].change) {
      EXPECT_NE(log.text().find("qpfPutB1Geometry ignoring geometry type [74]\n"), std::string::npos) << log.text();
      EXPECT_NE(log.text().find("qpfPutB1Geometry ignoring geometry type [72]\n"), std::string::npos);
    }
    if (c.change == cases[2].change) {
      // The error code is set although the write returned 0, so a caller cannot take lastError
      // alone as a sign of failure.
      EXPECT_EQ(qpgLogState.lastError, kErrNoMaterial);
      EXPECT_NE(log.text().find("Material lib:gone not found for file model.\nCan't convert this to kwl v1.0. Patch "
                                "will have default colours.\n"),
                std::string::npos)
          << log.text();
    }
    qpfFreeFile(f);
  }
}

TEST_F(V1Write, TheLibraryHoldsMaterialsTheFileLacks) {
  qpfFile* f = polygonModel();
  qpfFile* library = qpfNewFile("lib");
  qpfMaterial* m = qpfCreateMaterial();
  qpfSetMaterialName(m, qpfDupName("green"));
  qpfSetMaterialAmbient(m, 0, 1, 0, 0);
  qpfSetMaterialDiffuse(m, 0, 1, 0, 0);
  qpfAddMaterial(library, m);
  qpfPatch* p = qpfGetFrstPatch(qpfGetFrstLOD(qpfGetFrstObject(f)));
  // The library record is called lib and its material green, yet kitchen:green has to find it, so
  // the part before the colon need not match the record's name.
  qpfSetSurfaceB_Material(p, kqpfMaterialNamed, qpfDupName("kitchen:green"));
  // With no front material the front takes the default colours and a warning is logged, while the
  // back is still looked up in the library.
  qpfSetSurfaceF_Material(p, kqpfMaterialNone, nullptr);
  textfix::LogCapture log;
  int result = -1;
  std::string text = v1fix::write(f, kqpfTypeText1, &result, library);
  EXPECT_EQ(result, 0);
  EXPECT_NE(text.find("B_COLOUR = { 0, 1, 0 }"), std::string::npos) << text;
  EXPECT_NE(log.text().find("Patch found with no front Material in file model.\nCan't convert this to kwl v1.0. "
                            "Patch will have default colours.\n"),
            std::string::npos);
  qpfFreeFile(library);
  qpfFreeFile(f);
}

// Six vertices (i, i % 2, 0) are indexed by two strips, 0 to 3 and 1 to 4, and by four triangles,
// 0 1 2 up to 3 4 5. badIndex replaces the very last index, so 5 leaves the mesh correct, while
// any value outside 0 to 5 spoils only the final triangle, after much valid geometry.
qpfGeometry* pmesh(std::int32_t badIndex) {
  qpfGeometry* g = qpfCreatePmesh();
  for (int i = 0; i < 6; ++i) addVertex(g, float(i), float(i % 2), 0);
  for (int s = 0; s < 2; ++s) {
    qpfSList* sl = qpfCreateSList(1, 4);
    for (int i = 0; i < 4; ++i) sl->indices[i] = s + i;
    qpfAddSList(g, sl);
  }
  qpfCList* cl = qpfCreateCList(3, 4);
  for (int face = 0; face < 4; ++face) {
    std::int32_t* at = qpfGetCListFace(cl, face);
    for (int i = 0; i < 3; ++i) at[i] = face + i;
  }
  qpfGetCListFace(cl, 3)[2] = badIndex;
  qpfAddCList(g, cl);
  return g;
}

TEST_F(V1Write, PmeshesBecomeStripsAndABadIndexFailsTheWrite) {
  qpfFile* f = model([](qpfPatch* p) { qpfAddGeometry(p, pmesh(5)); });
  int result = -1;
  std::string text = v1fix::write(f, kqpfTypeText1, &result);
  EXPECT_EQ(result, 0);
  auto count = [&text](const std::string& word) {
    int n = 0;
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
  };
  // The two strip lists stay tristrips, and each of the four triangles becomes a polystrip of its
  // own.
  EXPECT_EQ(count("TRISTRIP {"), 2);
  EXPECT_EQ(count("POLYSTRIP {"), 4);
  // This is the second strip with its indices 1, 2, 3, 4 replaced by the points they refer to.
  EXPECT_NE(text.find("    TRISTRIP {\n      { 1, 1, 0 }\n      { 2, 0, 0 }\n      { 3, 1, 0 }\n      { 4, 0, 0 }\n"),
            std::string::npos)
      << text;
  qpfFreeFile(f);
  // With six vertices, 6 is the first index past the end, and -1 tries the lower bound.
  for (std::int32_t bad : {6, -1}) {
    for (std::int32_t type : {std::int32_t{kqpfTypeText1}, std::int32_t{kqpfTypeBinary1}}) {
      qpfFile* g = model([bad](qpfPatch* p) { qpfAddGeometry(p, pmesh(bad)); });
      textfix::LogCapture log;
      std::vector<std::uint8_t> bytes;
      // The output handle is made by hand here, so the type is given both to the model and to the
      // handle.
      g->type = type;
      qpfFile* out = qpfCreateFileHandle(qflOpenMemoryWrite(&bytes, "out"), "out", kqpfFormatGeometry, type);
      EXPECT_EQ(qpfPutFileBody(out, g, nullptr), -1) << bad;
      EXPECT_EQ(qpgLogState.lastError, kErrWrongState);
      EXPECT_NE(log.text().find("Attempt to reference more vertices than given in a Pmesh.\n"), std::string::npos);
      (void)qpfCloseFile(out);
      qpfFreeFile(out);
      qpfFreeFile(g);
    }
  }
}

TEST_F(V1Write, SharedStorageWritesTheColourAsNormalAndWarns) {
  qpfFreeAllVertices();
  // 0x03 asks for normals and colours, and the 1 makes them share storage. The vertices below get
  // a colour only, so the normal columns repeat 0.5, 0.25, 0.125 ahead of the colour columns.
  ASSERT_EQ(qpfSetVertexFlag(0x03, 1, 0), 0);
  qpfFile* f = model([](qpfPatch* p) {
    qpfSetSurfaceVertex(p, kqpfVertexNormal | kqpfVertexColour, 1);
    qpfGeometry* g = triangle(qpfCreatePolystrip());
    const float rgba[4] = {0.5f, 0.25f, 0.125f, 1};
    for (qpfVertex* v = qpfGetFrstVERTEX(g); v != nullptr; v = qpfGetNextVERTEX(v)) qpfSetVertexColour(v, rgba);
    qpfAddGeometry(p, g);
  });
  textfix::LogCapture log;
  std::string text = v1fix::write(f, kqpfTypeText1);
  EXPECT_NE(text.find("      { 0, 0, 0, 0.5, 0.25, 0.125, 0.5, 0.25, 0.125 }\n"), std::string::npos) << text;
  EXPECT_NE(log.text().find("Normals and cooked colours share storage: the normals written for file [model] are the "
                            "colours\n"),
            std::string::npos)
      << log.text();
  qpfFreeFile(f);
}

TEST_F(V1Write, OnlyWhatTheLayoutHoldsIsWritten) {
  qpfFreeAllVertices();
  // The layout has room for normals alone, although the patch asks for normals, colours and
  // texture. The writer must switch off what is not stored, leaving six numbers a vertex: the
  // point and a normal of zeros.
  ASSERT_EQ(qpfSetVertexFlag(kqpfVertexNormal, 0, 0), 0);
  qpfFile* f = model([](qpfPatch* p) {
    qpfSetSurfaceVertex(p, kqpfVertexNormal | kqpfVertexColour | kqpfVertexTexture, 1);
    qpfAddGeometry(p, triangle(qpfCreatePolystrip()));
  });
  std::string text = v1fix::write(f, kqpfTypeText1);
  EXPECT_NE(text.find("  PATCH ( COOKED = 0, NORMALS = 1, TEXTURE = 0,"), std::string::npos) << text;
  EXPECT_NE(text.find("      { 1, 1, 0.5, 0, 0, 0 }\n"), std::string::npos) << text;
  qpfFreeFile(f);
}

TEST_F(V1Write, AFailedWriteIsReported) {
  qpfFile* f = polygonModel();
  for (std::int32_t type : {std::int32_t{kqpfTypeText1}, std::int32_t{kqpfTypeBinary1}}) {
    textfix::LogCapture log;
    // Makes the first write fail. The fault is cleared before the check so that it cannot reach
    // the next round or another test.
    qflSetWriteFault(1, 0);
    int result = 0;
    (void)v1fix::write(f, type, &result);
    qflResetFaults();
    EXPECT_EQ(result, -1) << type;
  }
  qpfFreeFile(f);
}

// A strip too long for one buffer is handed over in several writes, some in
// the middle of the strip: whichever of them fails, the write fails, and
// without a fault the bytes are those of a run with no fault counting.
TEST_F(V1Write, AFailedWriteInsideALongStripIsReported) {
  qpfFile* f = model([](qpfPatch* p) {
    qpfGeometry* g = qpfCreatePolystrip();
    for (int i = 0; i < 100000; ++i)
      addVertex(g, static_cast<float>(i) / 7.0f, 1.0f / static_cast<float>(i + 1), 0.5f);
    qpfAddGeometry(p, g);
  });
  for (std::int32_t type : {std::int32_t{kqpfTypeText1}, std::int32_t{kqpfTypeBinary1}}) {
    // The count has to start from zero, since it gives the number of places where the loop below
    // plants a fault.
    qflResetFaults();
    const std::string whole = v1fix::write(f, type);
    const std::int64_t writes = qflWriteCount();
    ASSERT_GE(writes, 2) << type;  // the case needs the buffer handed over before the end
    for (std::int64_t n = 1; n <= writes; ++n) {
      textfix::LogCapture log;
      // Starts the count again, so that n means the nth write of this run and not of all the runs
      // so far.
      qflResetFaults();
      qflSetWriteFault(n, 0);
      int result = 0;
      (void)v1fix::write(f, type, &result);
      qflResetFaults();
      EXPECT_EQ(result, -1) << type << " " << n;
    }
    int result = -1;
    // Writing once more after the failures shows that they left neither the model nor the writer
    // in a changed state.
    EXPECT_EQ(v1fix::write(f, type, &result), whole) << type;
    EXPECT_EQ(result, 0) << type;
  }
  qpfFreeFile(f);
}

// Past a buffer the pieces of a file are written on a helper thread: the
// bytes on disk are those written to memory, in both forms, and whichever
// write fails, the write fails with one report of it and leaves no output.
TEST_F(V1Write, LargeFilesOnDiskAreTheMemoryBytesAndAFailedWriteIsReportedOnce) {
  // Four strips of 60000 vertices at 12 bytes each make 2,880,000 bytes of binary vertices, above
  // the 2 MiB that the size check below asks for.
  qpfFile* f = model([](qpfPatch* p) {
    for (int s = 0; s < 4; ++s) {
      qpfGeometry* g = qpfCreatePolystrip();
      for (int i = 0; i < 60000; ++i)
        addVertex(g, static_cast<float>(i) / 7.0f, 1.0f / static_cast<float>(i + s + 1), 0.5f * static_cast<float>(s));
      qpfAddGeometry(p, g);
    }
  });
  kqttest::ScratchDir dir;
  for (std::int32_t type : {std::int32_t{kqpfTypeText1}, std::int32_t{kqpfTypeBinary1}}) {
    const std::string whole = v1fix::write(f, type);
    ASSERT_GT(whole.size(), std::size_t{2} << 20) << type;  // several buffers
    const std::string path = dir.at(type == kqpfTypeText1 ? "large.rwl" : "large.kwl");
    f->type = type;
    qflResetFaults();
    ASSERT_EQ(qpfWriteAnyFile(path.c_str(), f, nullptr), 0) << type;
    const std::int64_t writes = qflWriteCount();
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of contents.
    EXPECT_TRUE(kqttest::readFile(path) == whole) << type;
    // Tries the first two writes, one in the middle and the last, rather than all of them.
    for (std::int64_t n : {std::int64_t{1}, std::int64_t{2}, writes / 2, writes}) {
      textfix::LogCapture log;
      qflResetFaults();
      qflSetWriteFault(n, 0);
      const int result = qpfWriteAnyFile(path.c_str(), f, nullptr);
      qflResetFaults();
      EXPECT_NE(result, 0) << type << " " << n;
      const std::string text = log.text();
      const std::size_t first = text.find("write failue");
      EXPECT_NE(first, std::string::npos) << type << " " << n << text;
      // Searching on from just after the first match finds a second report if the failure was
      // logged twice.
      EXPECT_EQ(text.find("write failue", first + 1), std::string::npos) << type << " " << n << text;
    }
  }
  qpfFreeFile(f);
}

TEST_F(V1Write, RoundTripsBetweenTheTwoFormsKeepTheBytes) {
  // The text avoids what a trip would change: there is no opacity, and the powers are 1 and 12.
  // The value 1.0000001 is the next float above 1, so it is kept only if the writer gives enough
  // digits.
  const std::string text =
      "/* rwl v1.0 Morvaine kQT geometry */\n"
      "OBJECT {\n"
      "  PATCH ( COOKED = 1, NORMALS = 1, TEXTURE = 1,\n"
      "            COLOUR = { 0.2, 0.4, 0.6 },   POWER = 12,   KS = 0.3,\n"
      "          B_COLOUR = { 0.1, 0.7, 0.123 }, B_POWER = 1, B_KS = 0)\n"
      "  {\n"
      "    TRISTRIP {\n"
      "      { 0.1, 0, 0, 0, 0, 1, 0.5, 0.25, 0.125, 0, 1 }\n"
      "      { 1, 0, 0, 0, 0, 1, 0.5, 0.25, 0.125, 1, 1 }\n"
      "      { 1, 1.0000001, 0, 0, 0, 1, 0.5, 0.25, 0.125, 1, 0 }\n"
      "    }\n"
      "  }\n"
      "  PATCH ( COOKED = 0, NORMALS = 0, TEXTURE = 0,\n"
      "            COLOUR = { 1, 0, 0 },   POWER = 1,   KS = 0,\n"
      "          B_COLOUR = { 0, 0, 0 }, B_POWER = 1, B_KS = 0)\n"
      "  {\n"
      "    POLYSTRIP {\n"
      "      { 3, 0, 0 }\n"
      "      { 4, 0, 0 }\n"
      "      { 4, 1, 0 }\n"
      "    }\n"
      "  }\n"
      "}\n";
  int result = -1;
  // The texture name is passed to every read here because the first patch is textured and the
  // version-1 file only has a flag for it.
  qpfFile* fromText = v1fix::read(text, &result, "m", "wood");
  ASSERT_EQ(result, 0);
  EXPECT_EQ(v1fix::write(fromText, kqpfTypeText1), text);  // rwl -> rwl
  const std::string kwl = v1fix::write(fromText, kqpfTypeBinary1);
  qpfFile* fromBinary = v1fix::read(kwl, &result, "m", "wood");
  ASSERT_EQ(result, 0);
  EXPECT_EQ(v1fix::write(fromBinary, kqpfTypeText1), text);  // rwl -> kwl -> rwl
  EXPECT_EQ(v1fix::write(fromBinary, kqpfTypeBinary1), kwl);  // kwl -> kwl
  qpfFile* again = v1fix::read(v1fix::write(fromBinary, kqpfTypeText1), &result, "m", "wood");
  EXPECT_EQ(v1fix::write(again, kqpfTypeBinary1), kwl);  // kwl -> rwl -> kwl
  qpfFreeFile(again);
  qpfFreeFile(fromBinary);
  qpfFreeFile(fromText);
}

TEST_F(V1Write, OpacityDriftsOnEveryTextRoundTrip) {
  // The writer averages front and back, the reader sets the front only.
  qpfFile* f = polygonModel();
  // The first write gives (0.4 + 1) / 2 = 0.7. Reading sets the front to 0.7 and makes no back, so
  // the next write gives (0.7 + 1) / 2 = 0.85, and each further trip halves the distance to 1.
  std::string once = v1fix::write(f, kqpfTypeText1);
  EXPECT_NE(once.find("OPACITY = 0.7,"), std::string::npos);
  int result = -1;
  qpfFile* back = v1fix::read(once, &result);
  ASSERT_EQ(result, 0);
  EXPECT_NE(v1fix::write(back, kqpfTypeText1).find("OPACITY = 0.85,"), std::string::npos);
  qpfFreeFile(back);
  qpfFreeFile(f);
}

// Level counts, names and geometry kinds of a file.
struct Census {
  int objects = 0, lods = 0, named = 0;
  std::vector<std::int32_t> kinds;
  // Objects, LODs and patches each add to named when they have a name, so a count of 0 means that
  // no level kept one. Kinds are listed in file order, with repeats.
  explicit Census(qpfFile* f) {
    for (qpfObject* o = qpfGetFrstObject(f); o != nullptr; o = qpfGetNextObject(o)) {
      ++objects;
      if (qpfGetSurfaceName(o) != nullptr) ++named;
      for (qpfLOD* l = qpfGetFrstLOD(o); l != nullptr; l = qpfGetNextLOD(l)) {
        ++lods;
        if (qpfGetLODName(l) != nullptr) ++named;
        for (qpfPatch* p = qpfGetFrstPatch(l); p != nullptr; p = qpfGetNextPatch(p)) {
          if (qpfGetSurfaceName(p) != nullptr) ++named;
          for (qpfGeometry* g = qpfGetFrstGeometry(p); g != nullptr; g = qpfGetNextGeometry(g))
            kinds.push_back(qpfGetGeometryType(g));
        }
      }
    }
  }
  bool has(std::int32_t kind) const { return std::find(kinds.begin(), kinds.end(), kind) != kinds.end(); }
};

TEST_F(V1Write, WhatVersionTwoLosesInVersionOne) {
  qpfFile* f = textfix::makeGeometryModel();
  // A second LOD in the first object makes sure that there are more LODs than objects, so their
  // loss can be seen after the trip.
  qpfLOD* far = qpfCreateLOD();
  qpfAddLOD(qpfGetFrstObject(f), far);
  qpfPatch* farPatch = qpfCreatePatch();
  qpfAddPatch(far, farPatch);
  qpfAddGeometry(farPatch, triangle(qpfCreateTristrip()));
  // The model holds what is to be lost.
  const Census before(f);
  // If the model stopped holding these things, the checks after the read would pass without
  // showing any loss.
  EXPECT_GT(before.lods, before.objects);
  EXPECT_GT(before.named, 0);
  for (std::int32_t kind : {kqpfSphereList, kqpfLine, kqpfText, kqpfPointList}) EXPECT_TRUE(before.has(kind)) << kind;
  int result = -1;
  std::string text = v1fix::write(f, kqpfTypeText1, &result);
  ASSERT_EQ(result, 0);
  qpfFile* back = v1fix::read(text, &result);
  ASSERT_EQ(result, 0);
  // Kinds and records that version 1 cannot hold.
  const Census after(back);
  EXPECT_EQ(after.lods, after.objects);  // one LOD per object: every later LOD is lost
  EXPECT_EQ(after.objects, before.objects);
  EXPECT_EQ(after.named, 0);  // names are lost
  for (std::int32_t kind : after.kinds) {
    EXPECT_TRUE(kind == kqpfTristrip || kind == kqpfPolystrip) << kind;  // no spheres, lines, text, points
  }
  // A black back with its specular is no back at all in version 1.
  for (qpfObject* o = qpfGetFrstObject(back); o != nullptr; o = qpfGetNextObject(o))
    for (qpfPatch* p = qpfGetFrstPatch(qpfGetFrstLOD(o)); p != nullptr; p = qpfGetNextPatch(p)) {
      char* name = nullptr;
      // A back that was read as a named material must have some colour, since a black one is taken
      // as no back.
      if (qpfGetSurfaceB_Material(p, &name) == kqpfMaterialNamed) {
        const qpfMaterial* m = qpfFindMaterial(back, name);
        EXPECT_TRUE(m->diffuse[0] != 0 || m->diffuse[1] != 0 || m->diffuse[2] != 0);
      }
    }
  qpfFreeFile(back);
  qpfFreeFile(f);
  // The black back with a specular of its own: written, then read as none.
  qpfFile* g = polygonModel();
  qpfMaterial* black = qpfCreateMaterial();
  qpfSetMaterialName(black, qpfDupName("shiny-black"));
  qpfSetMaterialAmbient(black, 0, 0, 0, 0);
  qpfSetMaterialDiffuse(black, 0, 0, 0, 0);
  // The strength of 1 and power of 20 are meant to reach the file, so that the reader has to drop
  // the back for its black colour alone.
  qpfSetMaterialSpecular(black, 1, 1, 1, 20);
  qpfAddMaterial(g, black);
  qpfSetSurfaceB_Material(qpfGetFrstPatch(qpfGetFrstLOD(qpfGetFrstObject(g))), kqpfMaterialNamed,
                          qpfDupName("shiny-black"));
  std::string kwl = v1fix::write(g, kqpfTypeBinary1);
  qpfFile* h = v1fix::read(kwl, &result);
  ASSERT_EQ(result, 0);
  char* name = nullptr;
  EXPECT_EQ(qpfGetSurfaceB_Material(qpfGetFrstPatch(qpfGetFrstLOD(qpfGetFrstObject(h))), &name), kqpfMaterialNone);
  qpfFreeFile(h);
  qpfFreeFile(g);
}

}  // namespace
