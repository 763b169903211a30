// Hand-written version-1 text reader: the tokenizer's codes and messages,
// the clamps and recoveries of the reader, and the records it builds against
// those of the other version-1 text reader.
#include "grammar/pgv1read.h"

#include <gtest/gtest.h>

#include <string>

#include "convert/support/textfix.h"
#include "convert/support/v1fix.h"
#include "pfile/pfcheck.h"
#include "pfile/pfmodel.h"
#include "util/edition.h"
#include "util/pgeneral.h"

namespace {

struct Lexed {
  std::string codes;
  std::string log;
};

Lexed lex(const std::string& text) {
  Lexed out;
  textfix::LogCapture capture;
  qgrV1Lexer l;
  l.text = text;
  for (int guard = 0; guard < 50; ++guard) {
    int t = qpfV1Token(&l);
    out.codes += std::to_string(t);
    if (t == kV1Integer) out.codes += "=" + std::to_string(l.integer);
    if (t == kV1Real) out.codes += "~" + std::to_string(l.value);
    out.codes += " ";
    if (t == kV1Eof) break;
  }
  out.log = capture.text();
  return out;
}

TEST(V1Tokenizer, CodesAndMessages) {
  struct Case {
    std::string text;
    std::string codes;
    std::string message;
  };
  const Case cases[] = {
      {"OBJECT PATCH POLYSTRIP TRISTRIP COLOUR B_COLOUR KS B_KS POWER B_POWER NORMALS COOKED TEXTURE OPACITY",
       "0 1 2 3 4 5 6 7 8 9 10 11 12 13 50 ", ""},
      {"(){},=", "30 31 32 33 34 35 50 ", ""},
      {"7 -2 +3 1.5 .5 -3e2 7E+1 2.", "21=7 21=-2 21=3 20~1.500000 20~0.500000 20~-300.000000 20~70.000000 20~2.000000 50 ",
       ""},
      {"/* a\n comment */ KS", "6 50 ", ""},
      {"COLOUR2", "4 21=2 50 ", ""},  // a word ends at a digit
      {"Colour KS", "6 50 ", "Error -  line 1 : Unknown keyword.\n"},
      {"- KS", "6 50 ", "Error -  line 1 : Illegal character 45.\n"},
      {". +", "50 ", "Illegal character 46.\n"},
      {"/ KS", "6 50 ", "Illegal character 47.\n"},
      {"KS /* never closed", "6 100 50 ", "Error -  line 1 : Missing close comment.\n"},
      {std::string(255, 'A'), "100 50 ", "Error -  line 1 : String ID to long.\n"},
      {std::string(254, 'A'), "50 ", "Unknown keyword.\n"},
      {"1" + std::string(254, '0'), "100 50 ", "Error: Number too long in , line 1"},
      {std::string(254, '1'), "21=2147483647 50 ", ""},
  };
  for (const Case& c : cases) {
    Lexed l = lex(c.text);
    EXPECT_EQ(l.codes, c.codes) << c.text;
    if (!c.message.empty()) {
      EXPECT_NE(l.log.find(c.message), std::string::npos) << c.text << "\n" << l.log;
    }
  }
}

struct Read {
  int result = -1;
  std::string log;
  qpfFile* file = nullptr;
};

Read parse(const std::string& text, int warningLevel = 0) {
  Read r;
  r.file = qpfNewFile("t.rwl");
  textfix::LogCapture capture;
  const int saved = qpgLogState.warningLevel;
  qpgLogState.warningLevel = warningLevel;
  r.result = qpfV1ParseText(r.file, text);
  qpgLogState.warningLevel = saved;
  r.log = capture.text();
  return r;
}

const char* const kStrip = "POLYSTRIP { {0,0,0} {1,0,0} {1,1,0} }";

std::size_t strips(const qpfFile* f) {
  std::size_t n = 0;
  for (const qpfObject* o = f->firstObject; o != nullptr; o = o->next)
    for (const qpfLOD* l = o->firstLOD; l != nullptr; l = l->next)
      for (const qpfPatch* p = l->firstPatch; p != nullptr; p = p->next)
        for (const qpfGeometry* g = p->firstGeometry; g != nullptr; g = g->next) ++n;
  return n;
}

class V1Grammar : public ::testing::Test {
 protected:
  void SetUp() override {
    kqt::qSetEdition(kqt::kEditionConverterEarliest);
    textfix::useFullVertexLayout();
  }
  void TearDown() override { kqt::qSetEdition(kqt::kEditionHqm); }
};

TEST_F(V1Grammar, ClampsAndFlags) {
  Read r = parse(std::string("OBJECT { PATCH (COLOUR = {2, 0.5, -1}, KS = 3, POWER = 0, OPACITY = 0.5, NORMALS = 0.7) { ") +
                     kStrip + " } }",
                 3);
  ASSERT_EQ(r.result, 0) << r.log;
  EXPECT_NE(r.log.find("File [t.rwl] line 1: colour value 2.000000 greater than max 1.000000.\n"), std::string::npos) << r.log;
  EXPECT_NE(r.log.find("File [t.rwl] line 1: colour value -1.000000 less than min 0.000000.\n"), std::string::npos);
  EXPECT_NE(r.log.find("Expected int, found float in file [t.rwl] line 1.\n"), std::string::npos);
  const qpfPatch* p = r.file->firstObject->firstLOD->firstPatch;
  EXPECT_EQ(p->vertexFlags, 0);  // 0.7 truncates to 0
  const qpfMaterial* m = r.file->firstMaterial;
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->diffuse[0], 1.0f);
  EXPECT_EQ(m->diffuse[1], 0.5f);
  EXPECT_EQ(m->diffuse[2], 0.0f);
  EXPECT_EQ(m->specular[0], 0.0f);  // a power of 0 blackens the specular colour
  EXPECT_EQ(m->opacity[0], 0.5f);
  qpfFreeFile(r.file);
  // Quiet below warning level 3.
  Read quiet = parse(std::string("OBJECT (COLOUR = {2, 0, 0}) { PATCH { ") + kStrip + " } }");
  EXPECT_EQ(quiet.log.find("greater than max"), std::string::npos);
  qpfFreeFile(quiet.file);
}

TEST_F(V1Grammar, RecoveriesAndFailures) {
  struct Case {
    const char* what;
    std::string text;
    int result;
    std::size_t strips;
    std::string message;
  };
  const std::string s = kStrip;
  const std::string bad = "TRISTRIP { {0,0,0} {1,x,0} {1,1,0} }";
  const std::string shortStrip = "POLYSTRIP { {0,0,0} {1,0,0} }";
  const Case cases[] = {
      {"no commas", "OBJECT { PATCH { POLYSTRIP { {0 0 0} {1,0,0} {1,1,0} } } }", 0, 1,
       "Expected ',' in file [t.rwl] line 1.\n"},
      {"missing first OBJECT", "PATCH { }", -1, 0, "Expect OBJECT token in file [t.rwl] line 1\n"},
      {"bad strip first", "OBJECT { PATCH { " + bad + s + s + " } }", 0, 2, "Invalid vertex found in file [t.rwl] line 1.\n"},
      {"bad strip middle", "OBJECT { PATCH { " + s + bad + s + " } }", 0, 2, "Invalid vertex found"},
      {"bad strip last", "OBJECT { PATCH { " + s + s + bad + " } }\nOBJECT { PATCH { " + s + " } }", 0, 3,
       "Invalid vertex found"},
      {"short strip last", "OBJECT { PATCH { " + s + shortStrip + " } }", 0, 1,
       "Strip found with less than 3 vertices in file [t.rwl] line 1.\n"},
      {"empty patch", "OBJECT { PATCH { } PATCH { " + s + " } }", 0, 1,
       "Patch found with no geometries in file [t.rwl] line 1.\n"},
      {"empty object", "OBJECT { }\nOBJECT { PATCH { " + s + " } }", 0, 1,
       "Object found with no patches in file [t.rwl] line 1.\n"},
      {"object brace", "OBJECT ( KS = 1 ) PATCH", -1, 0, "Expected '{' in file [t.rwl] line 1.\n"},
      {"patch brace", "OBJECT { PATCH { " + s + "\n", -1, 0, "Expected '}' in file [t.rwl] line 2.\n"},
      {"unexpected attribute", "OBJECT { PATCH ( = , KS = 1) { " + s + " } }", 0, 1,
       "Unexpected token 35 in file [t.rwl] line 1.\n"},
      {"both flags", "OBJECT { PATCH ( COOKED = 1, NORMALS = 1 ) { POLYSTRIP { {0,0,0,0,0,1,1,1,1} {1,0,0,0,0,1,1,1,1} "
                     "{1,1,0,0,0,1,1,1,1} } } }",
       0, 1, "Patch with both COOKED and NORMALS in file [t.rwl] line 1.\n"},
      {"trailing token", "OBJECT { PATCH { " + s + " } } }", -1, 1, "Expect OBJECT token in file [t.rwl] line 1\n"},
  };
  for (const Case& c : cases) {
    Read r = parse(c.text);
    EXPECT_EQ(r.result, c.result) << c.what << "\n" << r.log;
    EXPECT_EQ(strips(r.file), c.strips) << c.what << "\n" << r.log;
    EXPECT_NE(r.log.find(c.message), std::string::npos) << c.what << "\n" << r.log;
    qpfFreeFile(r.file);
  }
}

// Files of the version-1 writer read to the same records through both
// version-1 text readers.
TEST_F(V1Grammar, SameRecordsAsTheOtherReader) {
  const std::string source =
      "OBJECT ( COLOUR = { 0, 0, 1 }, KS = 0.5, POWER = 8 ) {\n"
      "  PATCH ( NORMALS = 1, TEXTURE = 1 ) {\n"
      "    TRISTRIP { { 0, 0, 0, 0, 0, 1, 0, 0 } { 1, 0, 0, 0, 0, 1, 1, 0 } { 1, 1, 0.5, 0, 0, 1, 1, 1 } }\n"
      "    POLYSTRIP { { 0, 0, 0, 0, 0, 1, 0, 0 } { 1, 0, 0, 0, 0, 1, 1, 0 } { 1, 1, 0, 0, 0, 1, 1, 1 } "
      "{ 0, 1, 0, 0, 0, 1, 0, 1 } }\n"
      "  }\n"
      "  PATCH ( COLOUR = { 0.25, 0.5, 0.75 }, B_COLOUR = { 0.25, 0.5, 0.75 }, COOKED = 1 ) {\n"
      "    POLYSTRIP { { 0, 0, 0, 0.1, 0.2, 0.3 } { 2, 0, 0, 0.4, 0.5, 0.6 } { 2, 2, 0, 0.7, 0.8, 0.9 } }\n"
      "  }\n"
      "}\n"
      "OBJECT { PATCH ( B_COLOUR = { 1, 1, 0 }, B_KS = 0.25, B_POWER = 4 ) { POLYSTRIP { {0,0,0} {3,0,0} {3,3,0} } } }\n";
  int result = -1;
  qpfFile* original = v1fix::read(source, &result, "o.rwl");
  ASSERT_EQ(result, 0);
  const std::string written = v1fix::write(original, 2, &result);
  ASSERT_EQ(result, 0);
  qpfFreeFile(original);
  qpfFile* reference = v1fix::read(written, &result, "t.rwl");
  ASSERT_EQ(result, 0);
  Read r = parse(written);
  EXPECT_EQ(r.result, 0) << r.log;
  EXPECT_EQ(qpfCheckFile(r.file), 0);
  EXPECT_EQ(textfix::describe(r.file), textfix::describe(reference)) << written;
  qpfFreeFile(r.file);
  qpfFreeFile(reference);
}

}  // namespace
