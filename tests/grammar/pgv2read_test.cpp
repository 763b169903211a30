// Grammar-driven version-2 text reader: the scanner's rule priorities, the
// language accepted and refused with the exact messages, and the records it
// builds against those of the recursive-descent reader.
#include "grammar/pgv2read.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/support/textfix.h"
#include "grammar/pgv2scan.h"
#include "pfile/pfmodel.h"
#include "util/edition.h"
#include "util/pgeneral.h"

namespace {

// The tokens of `text`, each as kind:text.
std::string tokens(const std::string& text) {
  qgrV2Scanner scanner(text);
  qgrToken t;
  std::string out;
  for (int guard = 0; guard < 100 && scanner.next(&t) != kQgrEof; ++guard) {
    const char* kind = t.kind == kQgrName     ? "name"
                       : t.kind == kQgrQuoted ? "quoted"
                       : t.kind == kQgrFloat  ? "float"
                       : t.kind == kQgrInt    ? "int"
                       : t.kind == kQgrTooLong ? "toolong"
                       : qgrIsKeyword(t.kind) ? kQgrKeywords[t.kind - kQgrKeywordBase]
                                              : "char";
    out += std::string(out.empty() ? "" : " ") + kind + ":" + t.text + "@" + std::to_string(t.line);
  }
  return out;
}

TEST(GrammarScanner, RulePriorities) {
  struct Case {
    std::string text;
    std::string expect;
  };
  const Case cases[] = {
      {".5", "name:.5@1"},
      {"-.5 +2. 1.5e+06 3e-2 7 -8", "float:-.5@1 float:+2.@1 float:1.5e+06@1 float:3e-2@1 int:7@1 int:-8@1"},
      {"2D_TEXTURE 2", "2D_TEXTURE:2D_TEXTURE@1 int:2@1"},
      {"m mm MM GEOGROUP PATCH", "MM:m@1 name:mm@1 MM:MM@1 PATCH:GEOGROUP@1 PATCH:PATCH@1"},
      {"LINEX LINE line", "name:LINEX@1 LINE:LINE@1 name:line@1"},
      {"a-b/c.d_9 _x", "name:a-b/c.d_9@1 name:_x@1"},
      {"1.5.3", "float:1.5@1 name:.3@1"},
      {"{a,b;c}=(:)", "char:{@1 name:a@1 name:b@1 char:;@1 name:c@1 char:}@1 char:=@1 char:(@1 char::@1 char:)@1"},
      {"/* x\n */ 5 // rest\n6", "int:5@2 int:6@3"},
      {"\"a\" \"b\"\n\"c\"", "quoted:abc@1"},
      {"\"\\0x41\\101\\n\\q\"", "quoted:AA\nq@1"},
      {"- +", "char:-@1 char:+@1"},
      {"5 /* never closed", "int:5@1"},
      {"\"never closed", "quoted:never closed@1"},
      {"\x1a\f\r\n x", "name:x@2"},
  };
  for (const Case& c : cases) EXPECT_EQ(tokens(c.text), c.expect) << c.text;
}

TEST(GrammarScanner, TokenLengthLimit) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(tokens(std::string(200, 'n')), "name:" + std::string(200, 'n') + "@1");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  testing::internal::CaptureStdout();
  EXPECT_EQ(tokens(std::string(201, 'n') + " 5").substr(0, 8), "toolong:");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Input string too long, limit 200\n");
  // Quoted strings have no limit; they may hold NUL bytes.
  const std::string text = "\"" + std::string(5000, 'q') + "\\0x00\"";  // the scanner borrows it
  qgrV2Scanner scanner(text);
  qgrToken t;
  EXPECT_EQ(scanner.next(&t), kQgrQuoted);
  EXPECT_EQ(t.text.size(), 5001u);
  EXPECT_EQ(t.text.back(), '\0');
}

struct Parsed {
  int result = -1;
  std::string err;
  std::string out;
  qpfFile* file = nullptr;
};

Parsed parse(const std::string& text, int errorLevel = 1) {
  Parsed p;
  p.file = qpfNewFile("t.rqm");
  const int saved = qpgLogState.errorLevel;
  qpgLogState.errorLevel = errorLevel;
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  p.result = qpfV2ParseText(p.file, text);
  p.out = testing::internal::GetCapturedStdout();
  p.err = testing::internal::GetCapturedStderr();
  qpgLogState.errorLevel = saved;
  return p;
}

const char* const kTriangle = "POLYGON {{0 0 0}{1 0 0}{1 1 0}}";

std::string withTriangle(const char* before, const char* after = "") {
  return std::string(before) + kTriangle + after;
}

class GrammarParser : public ::testing::Test {
 protected:
  void SetUp() override { kqt::qSetEdition(kqt::kEditionConverterEarliest); }
  void TearDown() override { kqt::qSetEdition(kqt::kEditionHqm); }
};

TEST_F(GrammarParser, AcceptsAndRefuses) {
  struct Case {
    const char* what;
    std::string text;
    int result;
    std::string message;  // in standard error, standard output or the log
  };
  const Case cases[] = {
      {"metre words", "HEADER (UNIT=m; VERSION=2:3) {} HEADER (UNIT=MM) {}", 0, ""},
      {"UNIT without =", "HEADER (UNIT m) {}", -1,
       "Syntax error at line 1 of file t.rqm\nThe text that follows is: m\n"},
      {"four numbers", "OBJECT { PATCH { POLYGON {{0 0 0 1}} } }", -1,
       "Syntax error at line 1 of file t.rqm\nThe text that follows is: }\n"},
      {"integer point size", "OBJECT { PATCH { POINTLIST (SIZE=2) {{0 0 0}} } }", -1,
       "The text that follows is: 2\n"},
      {"real point size", "OBJECT { PATCH { POINTLIST (SIZE=2.0) {{0 0 0}} } }", 0, ""},
      {"unknown section", "STUFF (a=1; b) { x { y } \"}\" }\n" + withTriangle("OBJECT { PATCH { ", " } }"), 0, ""},
      {"unknown keyword section", "SPHERE { 1 }", 0, ""},
      {"bogus commands", withTriangle("OBJECT { PATCH { FOO = 3 BAR {1 2} (x) ", " SCALE 2 } }"), 0, ""},
      {"keyword command without a value", withTriangle("OBJECT { PATCH { SCALE ", " } }"), -1,
       "The text that follows is: POLYGON\n"},
      {"LOD with a list after a patch", withTriangle("OBJECT { PATCH { ", " } LOD (NAME=x) { } }"), -1,
       "The text that follows is: (\n"},
      {"wrong count", "OBJECT { PATCH (VERTEX=NORMALS) { POLYGON {{0 0 0}{1 0 0}{1 1 0}} } }", -1,
       "Line 1 of file t.rqm: found wrong number of floats [3] for patch type [1], skipping.\n"},
      {"normals and colour", "OBJECT { PATCH (VERTEX=NORMALS RGB) {\nPOLYGON {{0 0 0}} } }", -1,
       "Line 2 of file t.rqm: found patch with both normals and colour values"},
      {"too few indices",
       "OBJECT { PATCH { PMESH { VERTEX_POOL {{0 0 0}{1 0 0}{1 1 0}} CONNECTION_LIST { {0 1} } } } }", -1,
       "Wrong number of indices found in Pmesh Connection on line 1 of file t.rqm\n"},
      {"too many indices",
       "OBJECT { PATCH { PMESH { VERTEX_POOL {{0 0 0}{1 0 0}{1 1 0}} CONNECTION_LIST { {0 1 2 0} } } } }", -1,
       "Too many indices found in Pmesh Connection on line 1 of file t.rqm\n"},
      {"index past the pool",
       "OBJECT { PATCH { PMESH { VERTEX_POOL {{0 0 0}{1 0 0}{1 1 0}} STRIP_LIST { 0 1 3 } } } }", -1,
       "Index 3 outside the vertex pool of 3 in Pmesh on line 1 of file t.rqm\n"},
      {"negative index",
       "OBJECT { PATCH { PMESH { VERTEX_POOL {{0 0 0}{1 0 0}{1 1 0}} CONNECTION_LIST { {0 -1 2} } } } }", -1,
       "Index -1 outside the vertex pool"},
      {"PCOUNT zero",
       "OBJECT { PATCH { PMESH { VERTEX_POOL {{0 0 0}{1 0 0}{1 1 0}} CONNECTION_LIST (PCOUNT=0) { } } } }", -1,
       "PCOUNT 0 out of range (1-255) on line 1 of file t.rqm\n"},
      {"unknown data in a vertex list", withTriangle("OBJECT { PATCH { POLYGON { {0 0 0} {x {y}} {1 0 0} {1 1 0} } ", "} }"),
       0, ""},
      {"comment to the end", "OBJECT { /* never closed", -1, "The text that follows is: \n"},
      {"skip to the end", "JUNK { { {", -1, "Syntax error"},
      {"201-character name", "HEADER (FILETYPE=MATERIAL) {} MATERIAL (NAME=" + std::string(201, 'n') + ") {}", -1,
       "Input string too long, limit 200\n"},
      {"200-character name", "HEADER (FILETYPE=MATERIAL) {} MATERIAL (NAME=" + std::string(200, 'n') + ") {}", 0, ""},
      {"mixed content in 2.5", withTriangle("HEADER (VERSION=2:5) {} MATERIAL (NAME=red) {} OBJECT { PATCH { ", "} }"),
       -1, ""},
      {"mixed content in 2.4", withTriangle("HEADER (VERSION=2:4) {} MATERIAL (NAME=red) {} OBJECT { PATCH { ", "} }"),
       0, ""},
      {"geometry in a 2.5 material file",
       withTriangle("HEADER (VERSION=2:5; FILETYPE=MATERIAL) {} OBJECT { PATCH { ", "} }"), -1, ""},
      {"SCOPE", "HEADER (FILETYPE=MATERIAL) {} TEXTURE (NAME=t; SCOPE=GLOBAL) { MAP {\"a.nqr\"} MINIFY {FOO} } RAMP (SCOPE=LOCAL; NAME=r) {}", 0, ""},
      {"ENVIRONMENT is no keyword", "HEADER (FILETYPE=MATERIAL) {} MATERIAL (NAME=chrome) { ENVIRONMENT { STANDARD \"sky\" } }", 0, ""},
      {"ENVIRONMENT value", "HEADER (FILETYPE=MATERIAL) {} MATERIAL (NAME=chrome) { ENVIRONMENT \"sky\" }", 0, ""},
      {"optional = refused", "OBJECT (PLANE OVERLAY) { }", -1, "The text that follows is: OVERLAY\n"},
      {"GEOGROUP in a LOD", withTriangle("OBJECT { LOD { GEOGROUP { ", "} PATCH { ") + kTriangle + "} } }", 0, ""},
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.text);
    EXPECT_EQ(p.result, c.result) << c.what << "\n" << p.err << p.out;
    if (!c.message.empty()) {
      EXPECT_NE((p.err + p.out).find(c.message), std::string::npos) << c.what << "\n" << p.err << p.out;
    }
    qpfFreeFile(p.file);
  }
}

TEST_F(GrammarParser, SkipAndContentNoticesAtDeepLevels) {
  Parsed quiet = parse("STUFF { }");
  EXPECT_EQ(quiet.err, "");
  Parsed loud = parse("STUFF { }\nLOD { }", 32774);
  EXPECT_EQ(loud.result, 0);
  EXPECT_NE(loud.err.find("Found bogus block STUFF on Line 1 of file t.rqm, skipping.\n"), std::string::npos) << loud.err;
  EXPECT_NE(loud.err.find("Found bogus block with token LOD as name on Line 2 of file t.rqm, skipping.\n"),
            std::string::npos);
  qpfFreeFile(quiet.file);
  qpfFreeFile(loud.file);
  Parsed mixed = parse(withTriangle("HEADER (VERSION=2:5) {} RAMP (NAME=r) {} OBJECT { PATCH { ", "} }"), 32770);
  EXPECT_NE(mixed.err.find("Material information found in geometry file [t.rqm]\n"), std::string::npos) << mixed.err;
  qpfFreeFile(mixed.file);
}

std::vector<float> distances(qpfFile* f) {
  std::vector<float> out;
  for (qpfLOD* l = f->firstObject->firstLOD; l != nullptr; l = l->next) {
    std::int32_t patches = 0;
    for (qpfPatch* p = l->firstPatch; p != nullptr; p = p->next) ++patches;
    out.push_back(l->inDistance);
    out.push_back(static_cast<float>(patches));
  }
  return out;
}

TEST_F(GrammarParser, LodOrderAndLostSections) {
  Parsed three = parse(withTriangle("OBJECT { LOD (DISTANCE=1 2) { PATCH {", "} } LOD (DISTANCE=3 4) { PATCH {") +
                       kTriangle + "} } PATCH {" + kTriangle + "} }");
  ASSERT_EQ(three.result, 0) << three.err;
  EXPECT_EQ(distances(three.file), (std::vector<float>{1, 1, 3, 1, -1, 1}));
  qpfFreeFile(three.file);
  // A LOD after a bare patch is skipped with its patches; the loss is warned.
  Parsed lost = parse(withTriangle("OBJECT { PATCH {", "} LOD { PATCH {") + kTriangle + "} } }");
  ASSERT_EQ(lost.result, 0) << lost.err;
  EXPECT_EQ(distances(lost.file), (std::vector<float>{-1, 1}));
  EXPECT_NE(lost.err.find("LOD section after patches of file [t.rqm] line 1 skipped: its patches are lost\n"),
            std::string::npos)
      << lost.err;
  qpfFreeFile(lost.file);
  // An empty patch leaves none.
  Parsed empty = parse("OBJECT { PATCH { } }");
  ASSERT_EQ(empty.result, 0);
  EXPECT_EQ(distances(empty.file), (std::vector<float>{-1, 0}));
  qpfFreeFile(empty.file);
}

TEST_F(GrammarParser, SurfaceQuirks) {
  Parsed p = parse(withTriangle("OBJECT (VERTEX=NORMALS; F_MATERIAL=F_MATERIAL; B_MATERIAL=\"lib:blue\") { PATCH (VERTEX=NONE) { ",
                                "} }"));
  // The patch keeps its object's normals (NONE has no effect): its
  // three-number vertices are refused.
  EXPECT_EQ(p.result, -1);
  ASSERT_NE(p.file->firstObject, nullptr);
  EXPECT_EQ(p.file->firstObject->frontKind, 3);
  EXPECT_EQ(p.file->firstObject->backKind, 1);
  EXPECT_STREQ(p.file->firstObject->backName, "lib:blue");
  qpfFreeFile(p.file);
  Parsed draw = parse(withTriangle("OBJECT (DRAWMODE=WIREFRAME; LOCK=ON) { PATCH (DRAWMODE=DOTTED 3) { ", "} }"));
  ASSERT_EQ(draw.result, 0) << draw.err;
  EXPECT_EQ(draw.file->firstObject->drawMode, 1);
  EXPECT_EQ(draw.file->firstObject->lineWidth, 1);
  const qpfPatch* patch = draw.file->firstObject->firstLOD->firstPatch;
  EXPECT_EQ(patch->drawMode, 2);
  EXPECT_EQ(patch->lineWidth, 3);
  qpfFreeFile(draw.file);
}

TEST_F(GrammarParser, BoundsNestWithinTheLimit) {
  auto nested = [](int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "BOUNDARY { SPHERE {0 0 0 1} ";
    for (int i = 0; i < depth; ++i) text += "} ";
    return text;
  };
  Parsed ok = parse(nested(kQgrMaxBoundDepth));
  EXPECT_EQ(ok.result, 0);
  qpfFreeFile(ok.file);
  Parsed deep = parse(nested(kQgrMaxBoundDepth + 1));
  EXPECT_EQ(deep.result, -1);
  qpfFreeFile(deep.file);
  Parsed crafted = parse(std::string(100000, '{'));  // skips are no recursion
  EXPECT_EQ(crafted.result, -1);
  qpfFreeFile(crafted.file);
}

TEST_F(GrammarParser, PatchFormatBeyondTheLayoutFailsTheFile) {
  qpfFreeAllVertices();  // an earlier test's vertices fix the layout
  ASSERT_EQ(qpfSetVertexFlag(0x01, 1, 0), 0);
  Parsed p = parse(withTriangle("OBJECT { PATCH (VERTEX=2D_TEXTURE) { ", "} }"));
  EXPECT_EQ(p.result, -1);
  EXPECT_NE(p.err.find("Vertex load flags set wrong (1 8) in file [t.rqm] line 1\n"), std::string::npos) << p.err;
  qpfFreeFile(p.file);
  textfix::useFullVertexLayout();
}

// Files of the newest text writer read to the same records through both
// readers, but for the named losses (the grammar knows no ENVIRONMENT, and
// a patch may not carry both normals and colours).
TEST_F(GrammarParser, SameRecordsAsTheRecursiveReader) {
  textfix::useFullVertexLayout();
  for (qpfFile* model : {textfix::makeGeometryModel(), textfix::makeMaterialModel()}) {
    // Named loss: no patch of this reader carries normals and colours. Its
    // VERTEX list adds to the object's format (the other reader's replaces
    // it), so the objects here carry none.
    for (qpfObject* o = model->firstObject; o != nullptr; o = o->next) {
      o->vertexFlags = 0;
      for (qpfLOD* l = o->firstLOD; l != nullptr; l = l->next)
        for (qpfPatch* p = l->firstPatch; p != nullptr; p = p->next)
          if ((p->vertexFlags & kqpfVertexNormal) != 0) p->vertexFlags &= ~kqpfVertexColour;
    }
    const std::string text = textfix::writeText(model);
    qpfFreeFile(model);
    int result = -1;
    kqt::qSetEdition(kqt::kEditionConverterMiddle);
    qpfFile* reference = textfix::readBytes(text, &result, "t.rqm");
    ASSERT_EQ(result, 0);
    kqt::qSetEdition(kqt::kEditionConverterEarliest);
    Parsed p = parse(text.substr(text.find('\n') + 1));
    EXPECT_EQ(p.result, 0) << p.err;
    // The implicit LOD of this reader has both distances at -1.
    std::string grammar = textfix::describe(p.file);
    for (std::size_t at = grammar.find("in=-1 out=-1 "); at != std::string::npos; at = grammar.find("in=-1 out=-1 "))
      grammar.replace(at, 13, "in=-1 out=0 ");
    EXPECT_EQ(grammar, textfix::describe(reference)) << text;
    qpfFreeFile(p.file);
    qpfFreeFile(reference);
  }
}

}  // namespace
