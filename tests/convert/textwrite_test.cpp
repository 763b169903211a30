// Version-2 text writer: golden layout of small models, the data-string and
// header rules, and the version stamp.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <vector>

#include "convert/pfalfile.h"
#include "util/flfile.h"
#include <sstream>
#include <string>

#include "pfile/pfmodel.h"
#include "pfile/pfrealtxt.h"
#include "pfile/pfv2writ.h"
#include "tests/convert/support/textfix.h"
#include "util/edition.h"
#include "util/pgeneral.h"

namespace {

std::string readData(const char* name) {
  std::ifstream in(std::string(KQT_TEST_DATA) + "/convert/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class TextWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    kqt::qSetEdition(kqt::kEditionConverterNewest);
    textfix::useFullVertexLayout();
  }
  void TearDown() override { kqt::qSetEdition(kqt::kEditionHqm); }
};

TEST_F(TextWrite, MaterialFileMatchesGolden) {
  qpfFile* f = textfix::makeMaterialModel();
  std::string text = textfix::writeText(f);
  if (std::getenv("KQT_DUMP")) std::fputs(text.c_str(), stdout);
  EXPECT_EQ(text, readData("materials.rqv"));
  qpfFreeFile(f);
}

TEST_F(TextWrite, GeometryFileMatchesGolden) {
  qpfFile* f = textfix::makeGeometryModel();
  std::string text = textfix::writeText(f);
  if (std::getenv("KQT_DUMP")) std::fputs(text.c_str(), stdout);
  EXPECT_EQ(text, readData("model.rqm"));
  qpfFreeFile(f);
}

// A file record of geometry format with the given header values only.
qpfFile* headerOnly() {
  qpfFile* f = qpfNewFile("h");
  qpfSetFileDate(f, 1, 2, 95);
  qpfSetFileTime(f, 3, 4);
  return f;
}

std::string headerOf(const std::string& text) { return text.substr(0, text.find("\n}\n") + 3); }

TEST_F(TextWrite, DataStringsBreakIntoJoinedLines) {
  qpfFile* f = headerOnly();
  qpfString* blanks = qpfCreateString();
  auto* data = static_cast<std::uint8_t*>(std::malloc(200));
  std::memset(data, ' ', 200);
  (void)qpfSetString(blanks, 200, data);
  qpfSetFileSpecial(f, blanks);
  std::string text = textfix::writeTextRaw(f);
  // Every continuation line ends in a backslash and is a little over 60 columns.
  std::size_t start = text.find("SPECIAL=\"");
  ASSERT_NE(start, std::string::npos);
  std::size_t lines = 0;
  for (std::size_t at = text.find("\\\n", start); at != std::string::npos && at < text.find(")", start);
       at = text.find("\\\n", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 3u) << text;
  EXPECT_NE(text.find("  SPECIAL=\"" + std::string(50, ' ') + "\\\n" + std::string(61, ' ') + "\\\n"), std::string::npos)
      << text;
  // The header of a geometry file in inches, scale 1, single precision.
  qpfFile* plain = headerOnly();
  EXPECT_EQ(headerOf(textfix::writeTextRaw(plain)),
            "MRV-RWL2 \nHEADER\n(\n  VERSION=2:08;\n  DATE=1:2:95;\n  TIME=3:4\n)\n{\n}\n");
  qpfFreeFile(plain);
  // The blanks come back whole.
  std::string text2 = text + "OBJECT { GEOGROUP { POLYGON {{0 0 0}{1 0 0}{1 1 0}} } }";
  int result = -1;
  qpfFile* back = textfix::readBytes(text2, &result);
  EXPECT_EQ(result, 0);
  ASSERT_NE(qpfGetFileSpecial(back), nullptr);
  EXPECT_EQ(qpfGetStringLength(qpfGetFileSpecial(back)), 200);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(qpfGetStringData(qpfGetFileSpecial(back))), 200), std::string(200, ' '));
  qpfFreeFile(back);
  qpfFreeFile(f);
}

TEST_F(TextWrite, VersionStampFollowsTheEdition) {
  kqt::Edition tenth = kqt::kEditionConverterNewest;
  tenth.writeVersionMinor = 10;
  kqt::qSetEdition(tenth);
  qpfFile* f = headerOnly();
  EXPECT_NE(textfix::writeTextRaw(f).find("  VERSION=2:10;\n"), std::string::npos);
  std::int32_t major = 0, minor = 0;
  qpfGetFileVersion(f, &major, &minor);
  EXPECT_EQ(minor, 10);  // the source record is stamped
  kqt::qSetEdition(kqt::kEditionHqm);
  EXPECT_NE(textfix::writeTextRaw(f).find("  VERSION=2:07;\n"), std::string::npos);
  qpfFreeFile(f);
}

// A patch long enough for the helper threads, of every geometry kind, with
// texts of an unknown font among them (each reported) and one polygon of
// more values than a run takes: with any number of helpers the bytes and
// the messages, in their order, are those of writing on the caller's
// thread alone; the patch after it is written after it.
TEST_F(TextWrite, LongPatchesOnHelperThreadsGiveTheSameBytesAndMessages) {
  qpfFile* f = textfix::makeGeometryModel();
  qpfPatch* patch = qpfCreatePatch();
  qpfAddPatch(f->firstObject->firstLOD, patch);
  auto vertex = [](qpfGeometry* g, float x, float y, float z) {
    qpfVertex* v = qpfCreateVertex();
    const float p[3] = {x, y, z};
    qpfSetVertexPoint(v, p);
    qpfAddVERTEX(g, v);
  };
  for (int i = 0; i < 21000; ++i) {
    const float x = static_cast<float>(i) * 0.37f;
    qpfGeometry* g = nullptr;
    switch (i % 7) {
      case 0:
      case 1:
      case 2: g = qpfCreatePolygon(); break;
      case 3: g = qpfCreateTristrip(); break;
      case 4: g = qpfCreateLine(); break;
      case 5: {
        g = qpfCreateSphere();
        qpfSphereNode* s = qpfCreateSphereNode();
        const float c[3] = {x, 1.0f / (x + 1.0f), -x};
        (void)qpfSetSphereNodeData(s, 0.5f + x, c);
        (void)qpfAddSphere(g, s);
        break;
      }
      default: {
        g = qpfCreateText();
        qpfTextNode* t = qpfCreateTextNode();
        const float p[3] = {x, 2.0f, 3.0f};
        (void)qpfSetTextNodePoint(t, p);
        (void)qpfSetTextNodeString(t, qpfDupName("label"));
        (void)qpfAddText(g, t);
        if ((i / 7) % 450 == 0) qpfGeometryText(g)->font = 40 + i / 3150;  // reported, in list order
        break;
      }
    }
    // note: a geometry of more values than a run holds is written in its place.
    const int vertices = i == 10003 ? 70000 : 3;
    if (g->kind != kqpfSphereList && g->kind != kqpfText)
      for (int k = 0; k < vertices; ++k)
        vertex(g, x + static_cast<float>(k), 1.0f / (x + static_cast<float>(k) + 1.0f), 0.25f);
    qpfAddGeometry(patch, g);
  }
  qpfPatch* after = qpfCreatePatch();
  qpfAddPatch(f->firstObject->firstLOD, after);
  qpfGeometry* last = qpfCreatePolygon();
  for (int k = 0; k < 3; ++k) vertex(last, 7.0f, static_cast<float>(k), 1.0f);
  qpfAddGeometry(after, last);

  std::string single, singleLog;
  for (int helpers : {0, 1, 2, 3}) {
    RWLsetWriterHelpers(helpers);
    textfix::LogCapture log;
    const std::string text = textfix::writeTextRaw(f);
    if (helpers == 0) {
      single = text;
      singleLog = log.text();
      EXPECT_NE(singleLog.find("Unknown font type (46)"), std::string::npos) << singleLog;
      continue;
    }
    EXPECT_TRUE(text == single) << helpers;
    EXPECT_EQ(log.text(), singleLog) << helpers;
  }
  RWLsetWriterHelpers(2);
  qpfFreeFile(f);
}

TEST_F(TextWrite, NamedLodGetsASectionAndUnknownCodesAreReported) {
  qpfFile* f = textfix::makeGeometryModel();
  qpfObject* plain = f->firstObject->next;
  qpfSetLODName(plain->firstLOD, qpfDupName("only"));
  qpfTexture* t = qpfCreateTexture();
  std::string text;
  {
    textfix::LogCapture log;
    qpfSetSurfacePlane(plain->firstLOD->firstPatch, 7);
    text = textfix::writeText(f);
    EXPECT_NE(log.text().find("Unknown plane type (7)\n"), std::string::npos) << log.text();
  }
  EXPECT_NE(text.find("OBJECT\n(\n)\n{\n  LOD (DISTANCE= -1, 0; NAME=\"only\") \n  {\n    GEOGROUP \n"), std::string::npos)
      << text;
  qpfFreeTexture(t);
  qpfFreeFile(f);
}

TEST_F(TextWrite, RealsAreWrittenAsPrintfGWithTheDigitsTheyNeed) {
  const float values[] = {1e-5f, 123456789.0f, 0.1f, -0.0f, 1e38f, 3.4028235e38f, 1.17549435e-38f, 1e-45f,
                          100000.0f, 1000000.0f, -2.5e-7f, 0.000123456f, 65536.5f, 7.0f};
  qpfFile* f = qpfNewFile("r");
  qpfObject* o = qpfCreateObject();
  qpfAddObject(f, o);
  qpfLOD* lod = qpfCreateLOD();
  qpfAddLOD(o, lod);
  qpfPatch* p = qpfCreatePatch();
  qpfAddPatch(lod, p);
  qpfGeometry* g = qpfCreatePoint();
  std::string want;
  for (float v : values) {
    qpfVertex* vertex = qpfCreateVertex();
    const float xyz[3] = {v, -v, 1};
    qpfSetVertexPoint(vertex, xyz);
    qpfAddVERTEX(g, vertex);
    // "%g", or with up to nine digits where six do not read back the same.
    auto shortest = [](float x) {
      char text[32];
      for (int digits = 6; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(x));
        if (std::strtof(text, nullptr) == x) break;
      }
      return std::string(text);
    };
    want += "      {" + shortest(v) + ", " + shortest(-v) + ", 1}\n";
  }
  qpfAddGeometry(p, g);
  std::string text = textfix::writeTextRaw(f);
  EXPECT_NE(text.find(want), std::string::npos) << text;
  qpfFreeFile(f);
}

// Repeated values (copied from the writer's recent texts) and values that
// share a place there (more values than places) come out as each one's own.
TEST_F(TextWrite, RepeatedRealsKeepTheirOwnText) {
  qpfFile* f = qpfNewFile("r");
  qpfObject* o = qpfCreateObject();
  qpfAddObject(f, o);
  qpfLOD* lod = qpfCreateLOD();
  qpfAddLOD(o, lod);
  qpfPatch* p = qpfCreatePatch();
  qpfAddPatch(lod, p);
  qpfGeometry* g = qpfCreatePoint();
  std::mt19937 random(3);
  std::vector<float> values;
  for (int i = 0; i < 6000; ++i) values.push_back(static_cast<float>(random() % 100000) / 64.0f - 700.0f);
  std::string want;
  auto text = [](float x) {
    char t[kQpfRealTextBytes];
    return std::string(t, qpfFormatReal(x, t));
  };
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = 0; i + 2 < values.size(); i += 3) {
      qpfVertex* vertex = qpfCreateVertex();
      qpfSetVertexPoint(vertex, &values[i]);
      qpfAddVERTEX(g, vertex);
      want += "      {" + text(values[i]) + ", " + text(values[i + 1]) + ", " + text(values[i + 2]) + "}\n";
    }
  }
  qpfAddGeometry(p, g);
  EXPECT_NE(textfix::writeTextRaw(f).find(want), std::string::npos);
  qpfFreeFile(f);
}

// Index lines of every length come out whole: a short face, and faces far
// longer than the writer's buffer takes in one piece.
TEST_F(TextWrite, ConnectionListLinesOfEveryLength) {
  for (const std::int32_t pcount : {3, 5000, 70000}) {
    qpfFile* f = qpfNewFile("c");
    qpfObject* o = qpfCreateObject();
    qpfAddObject(f, o);
    qpfLOD* lod = qpfCreateLOD();
    qpfAddLOD(o, lod);
    qpfPatch* p = qpfCreatePatch();
    qpfAddPatch(lod, p);
    qpfGeometry* g = qpfCreatePmesh();
    qpfVertex* vertex = qpfCreateVertex();
    const float xyz[3] = {1, 2, 3};
    qpfSetVertexPoint(vertex, xyz);
    qpfAddVERTEX(g, vertex);
    qpfCList* c = qpfCreateCList(pcount, 2);
    std::vector<std::int32_t> face(static_cast<std::size_t>(pcount));
    std::string want;
    for (std::int32_t n = 0; n < 2; ++n) {
      want += "        {";
      for (std::int32_t i = 0; i < pcount; ++i) {
        face[static_cast<std::size_t>(i)] = n == 0 ? 2147483647 - i : i;
        want += (i > 0 ? ", " : "") + std::to_string(face[static_cast<std::size_t>(i)]);
      }
      want += "}\n";
      ASSERT_EQ(qpfSetCListFace(c, n, face.data()), 0);
    }
    ASSERT_EQ(qpfAddCList(g, c), 0);
    qpfAddGeometry(p, g);
    const std::string text = textfix::writeTextRaw(f);
    EXPECT_NE(text.find(want), std::string::npos) << pcount;
    qpfFreeFile(f);
  }
}

// Integers of every digit count and sign come out as their decimal text
// (zero: the connection lists).
TEST_F(TextWrite, IntegersOfEveryLengthAndSign) {
  // Each side of every power of ten (where the digit count changes), both
  // signs, and the ends of the 32-bit range.
  std::vector<std::int32_t> decals = {1, -1, 7, -7, 12345, 2147483647, -2147483647 - 1};
  for (std::int32_t p = 10; p <= 1000000000; p *= 10) {
    for (const std::int32_t v : {p - 1, p, p + 1}) {
      decals.push_back(v);
      decals.push_back(-v);
    }
    if (p == 1000000000) break;
  }
  for (const std::int32_t decal : decals) {
    qpfFile* f = qpfNewFile("d");
    qpfObject* o = qpfCreateObject();
    qpfSetSurfaceDecal(o, decal);
    qpfAddObject(f, o);
    const std::string text = textfix::writeTextRaw(f);
    EXPECT_NE(text.find("DECAL=" + std::to_string(decal) + ";\n"), std::string::npos) << decal;
    qpfFreeFile(f);
  }
}

TEST_F(TextWrite, FailedWritesAreReported) {
  qpfFile* f = textfix::makeGeometryModel();
  // Every failing write request up to the first run that succeeds.
  for (std::int64_t n = 1;; ++n) {
    ASSERT_LT(n, 1000);
    std::vector<std::uint8_t> bytes;
    qflFile* sink = qflOpenMemoryWrite(&bytes, "out");
    qflResetFaults();
    qflSetWriteFault(n, 0);
    f->type = kqpfTypeText2;
    int saved = qpgLogState.errorLevel;
    qpgLogState.errorLevel = -1;
    int result = qpfWriteAnyHandle(sink, "out", f, nullptr);
    qpgLogState.errorLevel = saved;
    qflResetFaults();
    if (result == 0) {
      EXPECT_GT(n, 1);
      break;
    }
  }
  qpfFreeFile(f);
}

}  // namespace

namespace {

// One object, one implicit LOD, one patch with a triangle.
qpfFile* triangleModel() {
  qpfFile* f = qpfNewFile("tri");
  qpfSetFileDate(f, 1, 2, 95);
  qpfSetFileTime(f, 3, 4);
  qpfObject* o = qpfCreateObject();
  qpfAddObject(f, o);
  qpfLOD* lod = qpfCreateLOD();
  qpfAddLOD(o, lod);
  qpfPatch* p = qpfCreatePatch();
  qpfAddPatch(lod, p);
  qpfGeometry* g = qpfCreatePolygon();
  const float points[3][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
  for (const auto& xyz : points) {
    qpfVertex* v = qpfCreateVertex();
    qpfSetVertexPoint(v, xyz);
    qpfAddVERTEX(g, v);
  }
  qpfAddGeometry(p, g);
  return f;
}

// Values the plain layout would drop come back through a read: a patch
// that differs from its object only in its name, its lock or its material's
// name, and a lone LOD without distances that blends or has a reference.
TEST_F(TextWrite, WhatTheLayoutWouldDropReadsBack) {
  struct Case {
    const char* what;
    void (*change)(qpfFile*);
  };
  const Case cases[] = {
      {"patch name", [](qpfFile* f) { qpfSetSurfaceName(f->firstObject->firstLOD->firstPatch, qpfDupName("own")); }},
      {"patch lock", [](qpfFile* f) { qpfSetSurfaceLock(f->firstObject->firstLOD->firstPatch, 1); }},
      {"material name",
       [](qpfFile* f) {
         qpfSetSurfaceF_Material(f->firstObject, 1, qpfDupName("lib:red"));
         qpfSetSurfaceF_Material(f->firstObject->firstLOD->firstPatch, 1, qpfDupName("lib:blue"));
       }},
      {"blending LOD", [](qpfFile* f) { f->firstObject->firstLOD->transition = 1; }},
      {"LOD reference",
       [](qpfFile* f) {
         qpfLOD* lod = f->firstObject->firstLOD;
         lod->referenceFlag = 1;
         lod->reference[0] = 5.0f;
       }},
      {"names with escapes",
       [](qpfFile* f) { qpfSetSurfaceF_Material(f->firstObject->firstLOD->firstPatch, 1, qpfDupName("a\\b \"c\"")); }},
  };
  for (const Case& c : cases) {
    qpfFile* f = triangleModel();
    c.change(f);
    const std::string text = textfix::writeText(f);  // checks the file (bound) first
    const std::string want = textfix::describe(f, 6);  // reals keep six digits
    int result = -1;
    qpfFile* back = textfix::readBytes(text, &result);
    EXPECT_EQ(result, 0) << c.what;
    EXPECT_EQ(textfix::describe(back, 6), want) << c.what << "\n" << text;
    qpfFreeFile(back);
    qpfFreeFile(f);
  }
}

}  // namespace

namespace {

// The kwl tool line stamps 2.6 and has neither point lists nor strip lists:
// a point list is an unknown geometry there and strip lists are left out.
TEST_F(TextWrite, KwlLineWritesItsOwnSubset) {
  qpfFile* f = textfix::makeGeometryModel();
  kqt::qSetEdition(kqt::kEditionKwl);
  std::string text;
  {
    textfix::LogCapture log;
    text = textfix::writeTextRaw(f);
    EXPECT_NE(log.text().find("Unknown geometry type (80).\n"), std::string::npos) << log.text();
  }
  EXPECT_NE(text.find("  VERSION=2:06;\n"), std::string::npos);
  EXPECT_EQ(text.find("STRIP_LIST"), std::string::npos);
  EXPECT_EQ(text.find("POINTLIST"), std::string::npos);
  EXPECT_NE(text.find("CONNECTION_LIST (PCOUNT=4){"), std::string::npos);  // the rest is written
  qpfFreeFile(f);
}

}  // namespace
