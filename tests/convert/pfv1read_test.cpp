// Version-1 text reader: the error table with its exact messages, the
// missing number, attribute defaults and shared materials, textures once
// per file, and the vertex-layout checks.
#include "convert/pfv1read.h"

#include <gtest/gtest.h>

#include <string>

#include "convert/pfalfile.h"
#include "convert/pftexmap.h"
#include "pfile/pfmodel.h"
#include "tests/convert/support/textfix.h"
#include "tests/convert/support/v1fix.h"
#include "util/edition.h"
#include "util/flfile.h"
#include "util/pgeneral.h"

namespace {

// Gives each test the full vertex layout and the newest converter edition. Both are settings
// outside the fixture object, and some tests narrow the layout, so TearDown restores them; it runs
// even when an ASSERT has left the test early.
class V1Text : public ::testing::Test {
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

// Counts from 0 within the first LOD of the first object. Running past the end gives null, because
// the pointer is tested before each step.
qpfPatch* patchAt(qpfFile* f, int n) {
  qpfPatch* p = qpfGetFrstPatch(qpfGetFrstLOD(qpfGetFrstObject(f)));
  while (p != nullptr && n-- > 0) p = qpfGetNextPatch(p);
  return p;
}

// Goes from the patch's front to the material in the file by name. It returns the file's own
// material, not a copy, so two patches that share one give equal pointers. A front that is not
// named is recorded as a failure, but the lookup still runs.
const qpfMaterial* frontOf(qpfFile* f, qpfPatch* p) {
  char* name = nullptr;
  EXPECT_EQ(qpfGetSurfaceF_Material(p, &name), kqpfMaterialNamed);
  return qpfFindMaterial(f, name);
}

int materialCount(const qpfFile* f) {
  int n = 0;
  for (const qpfMaterial* m = qpfGetFrstMaterial(f); m != nullptr; m = qpfGetNextMaterial(m)) ++n;
  return n;
}

TEST_F(V1Text, ErrorsEndTheReadWithTheirMessage) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"PATCH {}", "Expect OBJECT or EOF in file [m] line 1\n"},
      {"OBJECT ( COLOUR = 1 ) {}", "Expect '= { r, g, b }' in file [m] line 1\n"},
      {"OBJECT ( COLOUR = { 1 0 } ) {}", "Expect '= { r, g, b }' in file [m] line 1\n"},
      {"OBJECT ( KS 1 ) {}", "Expect '= <num>' in file [m] line 1\n"},
      {"OBJECT ( NORMALS = x ) {}", "Expect '= <num>' in file [m] line 1\n"},
      {"OBJECT ( KS = 1; ) {}", "Unexpect token [;] in file [m] line 1\n"},
      {"OBJECT ( POWER = 2 \n\n", "Unexpect EOF in file [m] line 3\n"},
      {"OBJECT ( ) PATCH", "Expect '{' in file [m] line 1\n"},
      {"OBJECT { PATCH ( ) }", "Expect '{' in file [m] line 1\n"},
      {"OBJECT { PATCH { POLYSTRIP x } } }", "Expected opening STRIP '{' in file [m] line 1\n"},
      {"OBJECT { PATCH { POLYSTRIP { ( } } }", "Expected closing STRIP '}' in file [m] line 1\n"},
      {"OBJECT { PATCH { POLYSTRIP { {0 0 0 0} } } }", "Expected closing vertex '}' in file [m] line 1\n"},
      {"OBJECT { PATCH { OBJECT } }", "Expected closing PATCH '}' in file [m] line 1\n"},
      {"OBJECT { POLYSTRIP }", "Expected closing OBJECT '}' in file [m] line 1\n"},
      {"OBJECT { PATCH { TRISTRIP { {0 0 0}", "Expected closing STRIP '}' in file [m] line 1\n"},
  };
  for (const Case& c : cases) {
    textfix::LogCapture log;
    // Starts at the success value, so the -1 below has to come from the read. Tests that expect
    // success start at -1 for the same reason.
    int result = 0;
    qpfFile* f = v1fix::read(c.text, &result);
    EXPECT_EQ(result, -1) << c.text;
    EXPECT_EQ(qpgLogState.lastError, kErrFormat) << c.text;
    EXPECT_NE(log.text().find(c.message), std::string::npos) << c.text << "\n" << log.text();
    // The file is handed back even when the read fails, and the caller still has to free it.
    qpfFreeFile(f);
  }
}

TEST_F(V1Text, AMissingNumberTakesTheLastOneAndTheTokenIsReadAgain) {
  textfix::LogCapture log;
  int result = -1;
  // The third vertex has no z. The reader meets '}' instead, reuses the last number, 2, and then
  // takes the same '}' as the end of the vertex, giving (1, 2, 2). The message is logged but the
  // read succeeds.
  qpfFile* f = v1fix::read("OBJECT { PATCH { POLYSTRIP {\n{0 0 0} {1 0 0} {1 2 } } } }", &result);
  EXPECT_EQ(result, 0) << log.text();
  EXPECT_NE(log.text().find("Expected float in file [m] line 2.\n"), std::string::npos) << log.text();
  // Tested with ASSERT because the vertex calls below need a strip.
  qpfGeometry* g = qpfGetFrstGeometry(patchAt(f, 0));
  ASSERT_NE(g, nullptr);
  float xyz[3];
  qpfGetVertexPoint(qpfGetNthVERTEX(g, 2), xyz);
  EXPECT_EQ(xyz[0], 1.0f);
  EXPECT_EQ(xyz[1], 2.0f);
  EXPECT_EQ(xyz[2], 2.0f);
  qpfFreeFile(f);
}

// Vertex groups are read in runs where they are plain and token by token
// where they are not (a comment inside, a numeral of more digits than the
// quick conversion takes): both give the same vertices, with every
// attribute the patch names, and count the same lines (CR LF ends too).
TEST_F(V1Text, PlainAndTokenVertexGroupsReadTheSame) {
  // The three attributes make a vertex eleven numbers long: point, normal, cooked colour, then two
  // texture coordinates. The first vertex splits into (0.5, -1, 2), (0, 0.6, 0.8), (1, 0.25, 0)
  // and (0.125, 7).
  const std::string head = "OBJECT { PATCH ( COOKED = 1, NORMALS = 1, TEXTURE = 1 ) {\n";
  const char* plain =
      "POLYSTRIP {\n{ 0.5, -1, 2, 0, 0.6, 0.8, 1, 0.25, 0, 0.125, 7 }\n{ 1e-3, 3, 4, 1, 0, 0, 0.5, 0.5, 0.5, 1, 1 }\n"
      "{ 9, 8, 7, 0, 0, 1, 0, 1, 0, 0.75, 0.5 }\n}\n";
  // The same values as the plain strip, with a comment in the first vertex, a long numeral ending
  // the second, and a line end inside the third.
  const char* tokens =
      "POLYSTRIP {\r\n{ 0.5, -1, 2, /* c */ 0, 0.6, 0.8, 1, 0.25, 0, 0.125, 7 }\r\n{ 1e-3, 3, 4, 1, 0, 0, 0.5, 0.5, "
      "0.5, 1, 1.0000000000000000 }\n{ 9, 8, 7, 0, 0, 1, 0, 1, 0, 0.75,\n0.5 }\n}\n";
  textfix::LogCapture log;
  int result = -1;
  qpfFile* f = v1fix::read(head + plain + tokens + "} }\n", &result);
  ASSERT_EQ(result, 0) << log.text();
  qpfGeometry* a = qpfGetFrstGeometry(patchAt(f, 0));
  ASSERT_NE(a, nullptr);
  qpfGeometry* b = qpfGetNextGeometry(a);
  ASSERT_NE(b, nullptr);
  // Compared exactly, without a tolerance: the two ways of converting a numeral must agree to the
  // last bit.
  for (int i = 0; i < 3; ++i) {
    const qpfVertex* va = qpfGetNthVERTEX(a, i);
    const qpfVertex* vb = qpfGetNthVERTEX(b, i);
    float pa[3], pb[3], na[3], nb[3], ca[4], cb[4], ta[2], tb[2];
    qpfGetVertexPoint(va, pa);
    qpfGetVertexPoint(vb, pb);
    qpfGetVertexNormal(va, na);
    qpfGetVertexNormal(vb, nb);
    qpfGetVertexColour(va, ca);
    qpfGetVertexColour(vb, cb);
    qpfGetVertexTexture(va, ta);
    qpfGetVertexTexture(vb, tb);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(pa[k], pb[k]) << i;
      EXPECT_EQ(na[k], nb[k]) << i;
      EXPECT_EQ(ca[k], cb[k]) << i;
    }
    // The text gives only red, green and blue, so the fourth component is filled in as 1.
    EXPECT_EQ(ca[3], 1.0f);
    EXPECT_EQ(cb[3], 1.0f);
    EXPECT_EQ(ta[0], tb[0]) << i;
    EXPECT_EQ(ta[1], tb[1]) << i;
  }
  // Comparing the strips with each other would miss a mistake common to both, so some values are
  // also checked against the numbers in the text.
  float p[3], n[3], c[4], t[2];
  qpfGetVertexPoint(qpfGetNthVERTEX(a, 1), p);
  EXPECT_EQ(p[0], 1e-3f);
  qpfGetVertexNormal(qpfGetNthVERTEX(a, 0), n);
  qpfGetVertexColour(qpfGetNthVERTEX(a, 0), c);
  qpfGetVertexTexture(qpfGetNthVERTEX(a, 0), t);
  EXPECT_EQ(n[1], 0.6f);
  EXPECT_EQ(n[2], 0.8f);
  EXPECT_EQ(c[0], 1.0f);
  EXPECT_EQ(c[1], 0.25f);
  EXPECT_EQ(t[0], 0.125f);
  EXPECT_EQ(t[1], 7.0f);
  qpfFreeFile(f);
  // A message after both strips names the line the tokens reached.
  textfix::LogCapture late;
  f = v1fix::read(head + plain + tokens + "x", &result);
  EXPECT_NE(late.text().find("Expected closing PATCH '}' in file [m] line 13\n"), std::string::npos) << late.text();
  qpfFreeFile(f);
}

TEST_F(V1Text, AttributesDefaultsAndSharedMaterials) {
  // The attributes on OBJECT are defaults for its patches. An empty "( )" changes nothing, and
  // what one patch sets does not pass to the next: the last patch is blue again after the green
  // one. The opening comment holds a keyword, a brace and quotes, which must be skipped as a
  // whole.
  const char* text =
      "/* rwl v1.0 a comment with OBJECT { and \"quotes\" */\n"
      "OBJECT ( COLOUR = { 0, 0, 1 } KS = 0.5 POWER = 8 TEXTURE = 0.3 ) {\n"
      "  PATCH { POLYSTRIP { {0 0 0} {1 0 0} {1 1 0} } }\n"
      "  PATCH ( ) { TRISTRIP { {0 0 1} {1 0 1} {1 1 1} } }\n"
      "  PATCH ( COLOUR = { 0 1 0 } B_COLOUR = { 0 1 0 } B_KS = 0.5 B_POWER = 8 ) { POLYSTRIP { {0 0 2} {1 0 2} {1 1 2} } }\n"
      "  PATCH ( B_COLOUR = { 1 1 0 } B_KS = 1 OPACITY = 0.4 NORMALS = 1 )\n"
      "  { /*x*/ POLYSTRIP { {0 0 3 0 0 1} {1 0 3 0 0 1} {1 1 3 0 0 1} } }\n"
      "}\n";
  textfix::LogCapture log;
  int result = -1;
  qpfFile* f = v1fix::read(text, &result);
  ASSERT_EQ(result, 0) << log.text();
  std::int32_t major = 0, minor = 0;
  EXPECT_NE(qpfGetFileVersion(f, &major, &minor), 0);
  EXPECT_EQ(major, 1);
  EXPECT_EQ(minor, 0);
  // Blue from the object, shared by the first two patches; no back.
  const qpfMaterial* blue = frontOf(f, patchAt(f, 0));
  ASSERT_NE(blue, nullptr);
  // COLOUR fills both ambient and diffuse; KS goes to the specular colour and POWER to its fourth
  // component.
  EXPECT_EQ(blue->ambient[2], 1.0f);
  EXPECT_EQ(blue->diffuse[2], 1.0f);
  EXPECT_EQ(blue->specular[0], 0.5f);
  EXPECT_EQ(blue->specular[3], 8.0f);
  // Equal pointers, not just equal values: the second patch reuses the material made for the
  // first.
  EXPECT_EQ(frontOf(f, patchAt(f, 1)), blue);
  char* name = nullptr;
  // The first patch has no B_ attribute, and the object gives none either.
  EXPECT_EQ(qpfGetSurfaceB_Material(patchAt(f, 0), &name), kqpfMaterialNone);
  EXPECT_EQ(qpfGetSurfaceVertex(patchAt(f, 0)), 0);  // TEXTURE = 0.3 sets nothing
  // A back equal to the front is "same as front".
  EXPECT_EQ(qpfGetSurfaceB_Material(patchAt(f, 2), &name), kqpfMaterialSameAsFront);
  // A back of its own; the opacity goes to the front only.
  qpfPatch* last = patchAt(f, 3);
  EXPECT_EQ(qpfGetSurfaceB_Material(last, &name), kqpfMaterialNamed);
  const qpfMaterial* yellow = qpfFindMaterial(f, name);
  ASSERT_NE(yellow, nullptr);
  EXPECT_EQ(yellow->diffuse[0], 1.0f);
  EXPECT_EQ(yellow->specular[1], 1.0f);
  EXPECT_EQ(yellow->opacity[0], 1.0f);
  EXPECT_FLOAT_EQ(frontOf(f, last)->opacity[0], 0.4f);
  EXPECT_EQ(qpfGetSurfaceVertex(last), kqpfVertexNormal);
  float normal[3];
  // NORMALS = 1 makes each vertex six numbers long, and the last three, 0 0 1, are the normal.
  qpfGetVertexNormal(qpfGetFrstVERTEX(qpfGetFrstGeometry(last)), normal);
  EXPECT_EQ(normal[2], 1.0f);
  // Four fronts and two backs would make six. The blue shared by two patches and the back that
  // equals its front bring it down to four.
  EXPECT_EQ(materialCount(f), 4);  // blue, green, blue with opacity 0.4, yellow
  qpfFreeFile(f);
}

TEST_F(V1Text, TexturesAreResolvedOncePerFile) {
  // Used by both halves of the test. TEXTURE = 1 on the object gives each vertex five numbers, and
  // the second patch has different front and back colours, so three materials need a texture.
  const char* text =
      "OBJECT ( TEXTURE = 1 ) {\n"
      "  PATCH { POLYSTRIP { {0 0 0 0 0} {1 0 0 1 0} {1 1 0 1 1} } }\n"
      "  PATCH ( COLOUR = { 0 1 0 } B_COLOUR = { 0 0 1 } ) { POLYSTRIP { {0 0 0 0 0} {1 0 0 1 0} {1 1 0 1 1} } }\n"
      "}\n";
  // The default texture: named by its base name, mapped by its text.
  {
    int result = -1;
    qpfFile* f = v1fix::read(text, &result, "chair.rwl", "c:maps/wood.tga");
    ASSERT_EQ(result, 0);
    const qpfTexture* t = qpfGetFrstTexture(f);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->name, "wood");
    EXPECT_STREQ(t->map, "c:maps/wood.tga");
    // Three materials name wood, but the file holds one texture.
    EXPECT_EQ(qpfGetNextTexture(t), nullptr);
    for (int n = 0; n < 2; ++n) EXPECT_STREQ(frontOf(f, patchAt(f, n))->textureName, "wood");
    char* back = nullptr;
    ASSERT_EQ(qpfGetSurfaceB_Material(patchAt(f, 1), &back), kqpfMaterialNamed);
    EXPECT_STREQ(qpfFindMaterial(f, back)->textureName, "wood");
    float uv[2];
    qpfGetVertexTexture(qpfGetNthVERTEX(qpfGetFrstGeometry(patchAt(f, 0)), 2), uv);
    EXPECT_EQ(uv[1], 1.0f);
    qpfFreeFile(f);
  }
  // A list entry for the file wins over the default, front and back.
  qpfTextureMap* maps = qpfReadTextureMapText(
      "VISUAL { GEOMETRY \"/models/chair.kwl\" F_TEXTURE \"t/oak.tga\" B_TEXTURE \"t/pine.tga\" }");
  ASSERT_NE(maps, nullptr);
  qflFile* in = qflOpenMemory(text, std::char_traits<char>::length(text), "dir/chair.rwl");
  // Opened step by step because the list has to be attached after the file exists and before its
  // body is read, which is when textures are chosen.
  qpfFile* f = qpfOpenAnyHandle(in, "dir/chair.rwl", 0, 0);
  qpfSetTextureMaps(f, maps);
  // Passes wood as the default, which must lose to the list entry.
  ASSERT_EQ(qpfGetFileBody(f, "wood"), 0);
  EXPECT_STREQ(frontOf(f, patchAt(f, 1))->textureName, "oak");
  char* back = nullptr;
  ASSERT_EQ(qpfGetSurfaceB_Material(patchAt(f, 1), &back), kqpfMaterialNamed);
  EXPECT_STREQ(qpfFindMaterial(f, back)->textureName, "pine");
  EXPECT_STREQ(qpfFindTexture(f, "pine")->map, "t/pine.tga");
  // The unused default is not even added to the file.
  EXPECT_EQ(qpfFindTexture(f, "wood"), nullptr);
  // The file goes before the list it was given, and the list is still the test's to free.
  qpfFreeFile(f);
  qpfFreeTextureMaps(maps);
}

TEST_F(V1Text, FlagsTheLayoutLacksAreAnErrorOfTheFile) {
  // The layout is replaced in two steps: the existing vertices are released first, then the new
  // flags are set. Flags of 0 leave no room for the normals that the patch below asks for.
  qpfFreeAllVertices();
  ASSERT_EQ(qpfSetVertexFlag(0, 0, 0), 0);
  textfix::LogCapture log;
  int result = 0;
  qpfFile* f = v1fix::read("OBJECT { PATCH ( NORMALS = 1 ) { POLYSTRIP { {0 0 0 0 0 1} } } }", &result);
  EXPECT_EQ(result, -1);
  EXPECT_NE(log.text().find("Vertex load flags set wrong (0 1) in file [m]\n"), std::string::npos) << log.text();
  qpfFreeFile(f);
  // With the override the values are read and dropped.
  qpfFreeAllVertices();
  // The third argument is the override. Each vertex still has six numbers, and the normal must be
  // read past for '}' to be found; the patch then reports no normals.
  ASSERT_EQ(qpfSetVertexFlag(0, 0, 1), 0);
  f = v1fix::read("OBJECT { PATCH ( NORMALS = 1 ) { POLYSTRIP { {0 0 0 0 0 1} {1 0 0 0 0 1} {1 1 0 0 0 1} } } }",
                  &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(qpfGetSurfaceVertex(patchAt(f, 0)), 0);
  qpfFreeFile(f);
}

TEST_F(V1Text, SharedStorageKeepsTheColourAndWarns) {
  qpfFreeAllVertices();
  // This layout keeps normals and cooked colours in the same place, so a vertex can hold only one
  // of them.
  ASSERT_EQ(qpfSetVertexFlag(0x03, 1, 0), 0);
  textfix::LogCapture log;
  int result = -1;
  // Nine numbers a vertex: point, normal (0, 0, 1), then colour (.5, .25, .125).
  qpfFile* f = v1fix::read(
      "OBJECT ( NORMALS = 1 COOKED = 1 ) { PATCH { POLYSTRIP { {0 0 0 0 0 1 .5 .25 .125} {1 0 0 0 0 1 .5 .25 .125} "
      "{1 1 0 0 0 1 .5 .25 .125} } } }",
      &result);
  // Losing the normals is only a warning, so the read succeeds.
  EXPECT_EQ(result, 0);
  EXPECT_NE(log.text().find("Normals and cooked colours share storage: the normals of file [m] are lost\n"),
            std::string::npos)
      << log.text();
  float rgba[4];
  qpfGetVertexColour(qpfGetFrstVERTEX(qpfGetFrstGeometry(patchAt(f, 0))), rgba);
  // The normal would give 0 here and 1 in the third component; 0.5 and 0.125 show that the colour
  // is what was kept.
  EXPECT_EQ(rgba[0], 0.5f);
  EXPECT_EQ(rgba[2], 0.125f);
  EXPECT_EQ(rgba[3], 1.0f);  // an opaque cooked colour
  qpfFreeFile(f);
}

}  // namespace
