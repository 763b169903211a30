// Version-2 text reader: round trips through the writer, the reader's rules
// on small hand-made files, syntax errors with their reports and recovery,
// and hostile input (depth, indexes, counts, numbers).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "convert/pfalfile.h"
#include "convert/pfv2read.h"
#include "pfile/pfcheck.h"
#include "pfile/pfcount.h"
#include "pfile/pfmodel.h"
#include "util/flfile.h"
#include "tests/convert/support/textfix.h"
#include "tests/support/scratch.h"
#include "util/edition.h"
#include "util/pgeneral.h"

namespace {

using textfix::describe;
using textfix::LogCapture;
using textfix::readBytes;
using textfix::writeText;

// Edition, vertex layout and log levels are set through process-wide state, so SetUp puts them in
// place before each test. A test may change them midway: MissingBracesWarnOnlyWhenAsked raises the
// warning level and EnvironmentItemFollowsTheBuild switches the edition. The next SetUp resets the
// levels, and TearDown puts the edition back for tests outside this fixture.
class TextRead : public ::testing::Test {
 protected:
  void SetUp() override {
    kqt::qSetEdition(kqt::kEditionConverterNewest);
    textfix::useFullVertexLayout();
    qpgLogState.errorLevel = 1;
    qpgLogState.warningLevel = 1;
  }
  void TearDown() override { kqt::qSetEdition(kqt::kEditionHqm); }
};

const char kHeader[] = "MRV-RWL2\nHEADER (VERSION=2:08; DATE=1:2:95; TIME=3:4) {}\n";

// Reads a geometry body given after the standard header.
struct Read {
  // Owned by this struct and freed in its destructor. A failed read can still leave a file here:
  // several tests expect result -1 and then look at the records that were kept.
  qpfFile* file = nullptr;
  int result = 0;
  std::string log;
  // The capture lives just for this constructor, so log holds the reports of this one read, copied
  // out before the capture ends. With header false the body must bring its own first line. Reports
  // quote the name "t.rqm" given here.
  explicit Read(const std::string& body, bool header = true) {
    LogCapture capture;
    file = readBytes((header ? std::string(kHeader) : std::string()) + body, &result, "t.rqm");
    log = capture.text();
  }
  ~Read() {
    if (file != nullptr) qpfFreeFile(file);
  }
};

// Two separate checks: the records read back describe the same as the originals, and writing them
// again gives the identical text. The second would catch a difference that describe does not
// print.
TEST_F(TextRead, WrittenFilesReadBackToTheSameRecords) {
  for (bool material : {false, true}) {
    qpfFile* original = material ? textfix::makeMaterialModel() : textfix::makeGeometryModel();
    std::string text = writeText(original);
    std::string want = describe(original);
    int result = -1;
    qpfFile* back = readBytes(text, &result);
    EXPECT_EQ(result, 0);
    std::string got = describe(back);
    // Known loss: a patch without special data under an object with some is
    // written SPECIAL="" and reads back with an empty block.
    if (!material) {
      auto at = want.find("special=<none>\n    geometry F");
      ASSERT_NE(at, std::string::npos);
      want.replace(at, 14, "special=[]");
    }
    EXPECT_EQ(got, want) << text;
    // Writing again gives the same text.
    EXPECT_EQ(writeText(back), text);
    qpfFreeFile(back);
    qpfFreeFile(original);
  }
}

// Follows the first object and its first level without checking either, so the file must have
// both. The patch itself may be null, which PatchWordAndLodOrder tests for.
qpfPatch* firstPatch(qpfFile* f) { return f->firstObject->firstLOD->firstPatch; }

// A file of several MiB is written through the writer's helper thread and
// read back through the reader's read-ahead: the bytes on disk are those
// written to memory, and the records read from the file those read from
// memory.
TEST_F(TextRead, LargeFilesOnDiskMatchTheMemoryPaths) {
  qpfFile* original = textfix::makeGeometryModel();
  qpfPatch* patch = qpfCreatePatch();
  qpfAddPatch(original->firstObject->firstLOD, patch);
  for (int i = 0; i < 60000; ++i) {  // about 6 MiB of text
    qpfGeometry* g = qpfCreatePolygon();
    for (int k = 0; k < 3; ++k) {
      qpfVertex* v = qpfCreateVertex();
      // The divisor is at least 1, at i = 0 and k = 0. The thirds, sevenths and so on that follow
      // give reals with many digits, which brings the text to its size and makes a damaged byte
      // likely to show.
      const float p[3] = {static_cast<float>(i) * 0.37f, static_cast<float>(k) - 0.5f, 1.0f / static_cast<float>(i + k + 1)};
      qpfSetVertexPoint(v, p);
      qpfAddVERTEX(g, v);
    }
    qpfAddGeometry(patch, g);
  }
  const std::string text = writeText(original);
  // Guards the point of the test: should the text ever shrink below 5 MiB (5242880 bytes), the
  // test stops here rather than pass on a file too small to be worth comparing.
  ASSERT_GT(text.size(), std::size_t{5} << 20);
  kqttest::ScratchDir dir;
  const std::string path = dir.at("large.rqm");
  original->type = kqpfTypeText2;
  ASSERT_EQ(qpfWriteAnyFile(path.c_str(), original, nullptr), 0);
  // Compared inside EXPECT_TRUE, not with EXPECT_EQ, so that a mismatch does not print two strings
  // of several MiB. The comparison of the descriptions below does the same.
  EXPECT_TRUE(kqttest::readFile(path) == text);

  qpfFile* fromFile = qpfOpenAnyFile(path.c_str(), 0, 0);
  ASSERT_NE(fromFile, nullptr);
  EXPECT_EQ(qpfGetFileBody(fromFile, nullptr), 0);
  // The records outlive the close: describe walks them afterwards, and qpfFreeFile is what ends
  // them.
  EXPECT_EQ(qpfCloseFile(fromFile), 0);
  int result = -1;
  qpfFile* fromMemory = readBytes(text, &result);
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(describe(fromFile) == describe(fromMemory));
  qpfFreeFile(fromFile);
  qpfFreeFile(fromMemory);
  qpfFreeFile(original);
}

TEST_F(TextRead, UnitWordsAndHeaderItems) {
  struct Case {
    const char* unit;
    int units;
  };
  // Items are accepted with "=" or with a space before the value, as in "UNIT=MM" and "UNIT m".
  // Millimetres and metres both come back as 1, inches as 0.
  for (Case c : {Case{"UNIT=MM", 1}, Case{"UNIT m", 1}, Case{"UNIT=INCH", 0}}) {
    Read r(std::string("MRV-RWL2 HEADER (") + c.unit + "; SCALE=0.5; PRECISION DOUBLE; FILETYPE=MATERIAL) {}\n",
           false);
    EXPECT_EQ(r.result, -1) << r.log;  // an empty file fails the content check
    EXPECT_EQ(qpfGetFileUnits(r.file), c.units) << c.unit;
    // 0.5 has an exact binary form, so the float can be compared for equality.
    EXPECT_EQ(qpfGetFileScale(r.file), 0.5f);
    EXPECT_EQ(qpfGetFilePrecision(r.file), 1);
    EXPECT_EQ(qpfGetFileFormat(r.file), 1);
    EXPECT_EQ(r.log, "");
  }
}

// Despite the name it has three corners, the fewest that let a polygon pass the content check. Its
// vertices carry points alone, so it fits a patch whose vertex format asks for nothing more.
const char kSquare[] = "POLYGON {{0 0 0}{1 0 0}{1 1 0}}";

TEST_F(TextRead, PatchWordAndLodOrder) {
  // PATCH stands for GEOGROUP directly inside an object, but inside a LOD it is an unknown word:
  // the second read reports it and fails, though a good GEOGROUP follows.
  Read objectPatch(std::string("OBJECT { PATCH { ") + kSquare + " } }");
  EXPECT_EQ(objectPatch.result, 0) << objectPatch.log;
  ASSERT_NE(firstPatch(objectPatch.file), nullptr);

  Read lodPatch(std::string("OBJECT { LOD (DISTANCE=0,10) { PATCH { } } GEOGROUP { ") + kSquare + " } }");
  EXPECT_EQ(lodPatch.result, -1);
  EXPECT_NE(lodPatch.log.find("Reading lod.\nError occurred on token [PATCH] of file [t.rqm] line 3\n"),
            std::string::npos)
      << lodPatch.log;

  // The bare GEOGROUP comes first in the text, yet its implicit level ends up behind the named
  // one. It is recognised by its in distance of -1, while "far" heads the list.
  Read order(std::string("OBJECT { GEOGROUP { ") + kSquare + " } LOD (DISTANCE=5, 50; NAME=far) { GEOGROUP { " +
             kSquare + " } } }");
  EXPECT_EQ(order.result, 0) << order.log;
  qpfLOD* first = order.file->firstObject->firstLOD;
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->name, "far");
  ASSERT_NE(first->next, nullptr);
  EXPECT_EQ(first->next->inDistance, -1.0f);
}

TEST_F(TextRead, SurfaceItems) {
  struct Case {
    const char* items;
    int mode;
    int width;
    int facet;
    int vertex;
  };
  // The vertex column is a sum of flags: NORMALS is 1 and RGB is 2, and adding 2D_TEXTURE to
  // NORMALS gives 9, so the texture flag is 8. In the last case the list stops at the stray 2,
  // which leaves RGB alone and the value 2.
  const Case cases[] = {
      {"DRAWMODE=WIREFRAME", 1, 1, 0, 0},
      {"DRAWMODE=WIREFRAME 3", 1, 3, 0, 0},
      {"DRAWMODE=DOTTED,2; FACET=BACKFACE", 2, 2, 1, 0},  // the older writer's facet word
      {"DRAWMODE=FILLED; FACETED FRONTFACE", 0, 0, 2, 0},
      {"VERTEX=NORMALS 2D_TEXTURE", 0, 1, 0, 9},
      {"VERTEX=RGB 2 NORMALS", 0, 1, 0, 2},  // a 2 without D_TEXTURE ends the list
  };
  for (const Case& c : cases) {
    // The patch sets VERTEX=NONE so that the three-number corners of kSquare stay valid whatever
    // vertex format the object under test asks for.
    Read r(std::string("OBJECT (") + c.items + ") { GEOGROUP (VERTEX=NONE) { " + kSquare + " } }");
    // Just the row with the stray 2 contains "2 NORMALS" and must fail; "NORMALS 2D_TEXTURE" does
    // not match the search. Its object is still kept, so the fields below are checked for it as
    // well.
    EXPECT_EQ(r.result, std::string(c.items).find("2 NORMALS") == std::string::npos ? 0 : -1) << c.items << r.log;
    const qpfSurface* s = r.file->firstObject;
    EXPECT_EQ(s->drawMode, c.mode) << c.items;
    // For mode 0 the width column is not compared, so the 0 and 1 written there carry no meaning.
    if (c.mode != 0) {
      EXPECT_EQ(s->lineWidth, c.width) << c.items;
    }
    EXPECT_EQ(s->facet, c.facet) << c.items;
    EXPECT_EQ(s->vertexFlags, c.vertex) << c.items;
  }
}

TEST_F(TextRead, PatchVertexListReplacesTheObjectFormat) {
  // Each vertex has six numbers, a point and a normal. Had the patch's list been added to the
  // object's, the colour would call for four more and every vertex would be malformed; result 0
  // and flags of 1 show that the list replaces it.
  Read r(std::string("OBJECT (VERTEX=NORMALS RGB;) { GEOGROUP (VERTEX=NORMALS;) { POLYGON {{0 0 0 0 0 1}{1 0 0 0 0 1}{1 1 0 0 0 1}} } }"));
  EXPECT_EQ(r.result, 0) << r.log;
  EXPECT_EQ(firstPatch(r.file)->vertexFlags, 1);
}

TEST_F(TextRead, MalformedVertexIsDroppedAndTheRestRead) {
  // The first of four groups has a fourth number where the format allows three. The report names
  // that extra token, the group is dropped, and the three left are still enough for a polygon to
  // survive the content check.
  Read r("OBJECT { GEOGROUP { POLYGON {{0 0 0 9}{1 0 0}{1 1 0}{0 1 0}} } }");
  EXPECT_EQ(r.result, -1);
  EXPECT_NE(r.log.find("Reading { <3 numbers> }.\nError occurred on token [9] of file [t.rqm] line 3\n"),
            std::string::npos)
      << r.log;
  EXPECT_EQ(qpfGetVertexCount(firstPatch(r.file)->firstGeometry), 3);
}

// Long vertex lists with every attribute, a malformed group in the middle:
// each group becomes one vertex, in order, with its values bit for bit,
// however many the reader gathers before it appends them.
TEST_F(TextRead, LongVertexListsKeepEveryGroupInOrder) {
  // The counts sit on both sides of 256, with one far above it, to catch a vertex lost, doubled or
  // misplaced where a batch might end. For 1, count / 2 is 0, so the malformed group comes before
  // the only good one.
  for (const int count : {1, 255, 256, 257, 700}) {
    std::string body = "OBJECT { GEOGROUP (VERTEX=NORMALS RGB 2D_TEXTURE;) { POLYGON {";
    for (int i = 0; i < count; ++i) {
      if (i == count / 2) body += "{1 2 3}";  // too few numbers: dropped
      // Twelve numbers: point, normal, colour with alpha, texture. For i = 7 the group is {7 -7.5
      // 0.25 0 0 1 0.5 0.25 1 0.125 7e-3 -0}. Apart from 7e-3 these values are exact in binary, so
      // the checks below can use plain equality; that one is compared with strtof of the same
      // digits.
      body += "{" + std::to_string(i) + " -" + std::to_string(i) + ".5 0.25 0 0 1 0.5 0.25 1 0.125 " +
              std::to_string(i) + "e-3 -0}\n";
    }
    body += "} } }";
    Read r(body);
    ASSERT_EQ(r.result, -1);  // the malformed group is reported
    qpfGeometry* g = firstPatch(r.file)->firstGeometry;
    ASSERT_NE(g, nullptr) << count;
    ASSERT_EQ(qpfGetVertexCount(g), count);
    int i = 0;
    qpfVertex* previous = nullptr;
    // The step stores the current vertex in previous before moving on; in the other order the
    // check of the back links would compare each vertex with itself. The first vertex must have a
    // null predecessor.
    for (qpfVertex* v = qpfGetFrstVERTEX(g); v != nullptr; previous = v, v = qpfGetNextVERTEX(v), ++i) {
      EXPECT_EQ(qpfGetPrevVERTEX(v), previous);
      float point[3], normal[3], colour[4], uv[2];
      ASSERT_EQ(qpfGetVertexPoint(v, point), 0);
      ASSERT_EQ(qpfGetVertexNormal(v, normal), 0);
      ASSERT_EQ(qpfGetVertexColour(v, colour), 0);
      ASSERT_EQ(qpfGetVertexTexture(v, uv), 0);
      EXPECT_EQ(point[0], static_cast<float>(i));
      EXPECT_EQ(point[1], -(static_cast<float>(i) + 0.5f));
      EXPECT_EQ(normal[2], 1.0f);
      EXPECT_EQ(colour[3], 0.125f);
      EXPECT_EQ(uv[0], std::strtof((std::to_string(i) + "e-3").c_str(), nullptr));
      EXPECT_TRUE(std::signbit(uv[1]));  // "-0" keeps its sign
      EXPECT_EQ(qpfGetVertexParent(v), g);
    }
    // The walk must meet as many vertices as the stored count claimed above, so the list and the
    // count cannot drift apart unnoticed.
    EXPECT_EQ(i, count);
  }
}

// The counts the reader gathers stand in for the check's walks: every count
// and every record as after a read followed by the whole check, on files
// with and without what the check removes (short polygons, empty patches,
// levels and objects, pmeshes with empty lists).
TEST_F(TextRead, CountsGatheredByTheReadAreTheCheckCounts) {
  qpfFile* model = textfix::makeGeometryModel();
  const std::string whole = writeText(model);
  qpfFreeFile(model);
  // Every text must read with result 0: what the check removes is no error. Each hand-made one
  // therefore keeps at least one sound geometry, since a file left empty would fail the check.
  const std::string cases[] = {
      whole,
      std::string(kHeader) + "OBJECT { GEOGROUP { POLYGON {{0 0 0}{1 0 0}{1 1 0}} TRISTRIP {{0 0 0}{1 0 0}{1 1 0}{0 1 1}} } }",
      std::string(kHeader) + "OBJECT { GEOGROUP { POLYGON {{0 0 0}{1 0 0}} POLYGON {{0 0 0}{1 0 0}{1 1 0}} } }",
      std::string(kHeader) + "OBJECT { GEOGROUP { } GEOGROUP { LINE {{0 0 0}{1 0 0}} } } OBJECT { }",
      std::string(kHeader) + "OBJECT { LOD (DISTANCE=1 5;) { } LOD (DISTANCE=-1 5;) { GEOGROUP { POINTLIST {{1 2 3}} } } }",
      std::string(kHeader) +
          "OBJECT { GEOGROUP { PMESH { VERTEX_POOL {{0 0 0}{1 0 0}{1 1 0}} CONNECTION_LIST { } "
          "CONNECTION_LIST {{0 1 2}} } } }",
      std::string(kHeader) + "OBJECT { GEOGROUP { PMESH { VERTEX_POOL {{0 0 0}{1 0 0}{1 1 0}} "
                             "CONNECTION_LIST {{0 1 2}{2 1 0}} } } }",
  };
  for (const std::string& text : cases) {
    int result = 0;
    qpfFile* counted = readBytes(text, &result);
    ASSERT_EQ(result, 0) << text;
    qpfFile* plain = qpfOpenAnyHandle(qflOpenMemory(text.data(), text.size(), "plain"), "plain", 0, 0);
    // On this side the body reader and the content check are called as two steps, which makes it
    // the yardstick for the counts and records that readBytes yields.
    ASSERT_EQ(qpfV2ReadFileBody(plain), 0) << text;
    ASSERT_EQ(qpfCheckFile(plain), 0) << text;
    (void)qpfCloseFile(plain);
    for (int slot = 0; slot < kqpfCountSlots; ++slot) EXPECT_EQ(counted->counts[slot], plain->counts[slot]) << slot << " " << text;
    // Equal counts alone could hide different records, so both files are also written out and
    // compared as text.
    EXPECT_EQ(textfix::writeTextRaw(counted), textfix::writeTextRaw(plain)) << text;
    qpfFreeFile(counted);
    qpfFreeFile(plain);
  }
}

TEST_F(TextRead, MaterialWithoutClosingBraceIsStillAdded) {
  // The text ends after the brace that closes AMBIENT, so the material's own brace is the missing
  // one. The read fails, but the material with its name and ambient colour is already in the
  // file's list and is freed with it.
  Read r("MATERIAL (NAME=red) { AMBIENT {1 0 0}");
  EXPECT_EQ(r.result, -1);
  ASSERT_NE(r.file->firstMaterial, nullptr);
  EXPECT_STREQ(r.file->firstMaterial->name, "red");
  EXPECT_EQ(r.file->firstMaterial->ambient[1], 0.0f);
  EXPECT_NE(r.log.find("Unexpected End Of File during MATERIAL of [t.rqm] line 3\n"), std::string::npos) << r.log;
}

TEST_F(TextRead, CarriageReturnLineEndsReadTheSame) {
  qpfFile* original = textfix::makeGeometryModel();
  std::string text = writeText(original);
  std::string crlf;
  for (char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  int a = -1, b = -1;
  qpfFile* lf = readBytes(text, &a);
  qpfFile* cr = readBytes(crlf, &b);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(describe(cr), describe(lf));
  qpfFreeFile(lf);
  qpfFreeFile(cr);
  qpfFreeFile(original);
}

TEST_F(TextRead, CommentsAndQuotedSlashes) {
  // The brace in the line comment and the parenthesis in the block comment must not count as open
  // brackets, one comment runs across a line end, and "//" inside quotes belongs to the name.
  Read r(std::string("// a comment line {\n/* a block ( comment */ OBJECT (NAME=\"//server/share\") { /* x\n*/ GEOGROUP { ") +
         kSquare + " } }");
  EXPECT_EQ(r.result, 0) << r.log;
  EXPECT_STREQ(r.file->firstObject->name, "//server/share");
  // A block comment that never ends reaches the parser as a [PARSER_ERROR] token and not as a
  // quiet end of file.
  Read open("OBJECT { /* never closed");
  EXPECT_EQ(open.result, -1);
  EXPECT_NE(open.log.find("[PARSER_ERROR]"), std::string::npos) << open.log;
}

TEST_F(TextRead, ReportsNameTheTokenAndLineAndRecover) {
  struct Case {
    const char* body;
    const char* report;  // the report after the prefix
    bool objectRead;
  };
  const Case cases[] = {
      {"JUNK { a { b } } OBJECT { GEOGROUP { POLYGON {{0 0 0}{1 0 0}{1 1 0}} } }",
       "Reading main.\nError occurred on token [JUNK] of file [t.rqm] line 3\n", true},
      {"OBJECT (FOO=1; NAME=x) { GEOGROUP { POLYGON {{0 0 0}{1 0 0}{1 1 0}} } }",
       "Reading surface variables.\nError occurred on token [FOO] of file [t.rqm] line 3\n", true},
      {"OBJECT {\n GEOGROUP {\n POLYGON {{0 0 0}{1 0 0}{1 1 0}}\n SQUARE\n } }",
       "Reading geogroup.\nError occurred on token [SQUARE] of file [t.rqm] line 6\n", true},
      {"TEXTURE (NAME=t) { MINIFY {LINEAR} MAP {a.nqr} }",
       "Reading texture.\nError occurred on token [LINEAR] of file [t.rqm] line 3\n", false},
      {"OBJECT { GEOGROUP { PMESH { VERTEX_POOL {{0 0 0}{1 0 0}{1 1 0}} CONNECTION_LIST (PCOUNT=0) {{0 1 2}} } } }",
       "Reading Pmesh list config.\nError occurred on token [0] of file [t.rqm] line 3\n", true},
      {"OBJECT { GEOGROUP { PMESH { VERTEX_POOL {{0 0 0}{1 0 0}{1 1 0}} CONNECTION_LIST {{0 1 3}{0 1 2}} } } }",
       "Reading Pmesh LIST.\nError occurred on token [3] of file [t.rqm] line 3\n", true},
      {"OBJECT { GEOGROUP { PMESH { VERTEX_POOL {{0 0 0}{1 0 0}{1 1 0}} STRIP_LIST {0 1 2 -1} } } }",
       "Reading Pmesh LIST.\nError occurred on token [}] of file [t.rqm] line 3\n", false},
      {"OBJECT (NAME=\"abc) { }", "Reading surface variables.\nError occurred on token [PARSER_ERROR] of file [t.rqm] line 3\n",
       false},
      {"OBJECT (DECAL=1e40;) { }", "Reading surface variables.\nError occurred on token [PARSER_ERROR] of file [t.rqm] line 3\n",
       false},
  };
  for (const Case& c : cases) {
    Read r(c.body);
    EXPECT_EQ(r.result, -1) << c.body;
    // Searches from " Error: " on, so whatever the log puts before it does not matter, nor do
    // further reports after the first.
    EXPECT_NE(r.log.find(std::string(" Error: ") + c.report), std::string::npos) << c.body << "\n" << r.log;
    // Two codes are possible because a read that drops its faulty part may leave an empty file,
    // which the content check then refuses with an error of its own.
    EXPECT_EQ(qpgLogState.lastError == kErrFormat || qpgLogState.lastError == kErrEmptyFile, true);
    // False means that the row makes no claim about the object, either because the text has none
    // or because its outcome is not tested.
    if (c.objectRead) {
      ASSERT_NE(r.file->firstObject, nullptr) << c.body;
      EXPECT_NE(r.file->firstObject->firstLOD, nullptr) << c.body;
    }
  }
}

TEST_F(TextRead, PcountRangeAndIndexes) {
  // PCOUNT is tested at its upper edge: 255 passes and 256 fails. The lower edge is in the report
  // table above, where 0 is refused. The second list keeps the file from being empty.
  Read ok("OBJECT { GEOGROUP { PMESH { VERTEX_POOL {{0 0 0}{1 0 0}{1 1 0}} CONNECTION_LIST (PCOUNT=255) { } "
          "CONNECTION_LIST {{0 1 2}} } } }");
  EXPECT_EQ(ok.result, 0) << ok.log;
  Read big("OBJECT { GEOGROUP { PMESH { VERTEX_POOL {{0 0 0}{1 0 0}{1 1 0}} CONNECTION_LIST (PCOUNT=256) {{0 1 2}} } } }");
  EXPECT_EQ(big.result, -1);
  Read fraction("OBJECT { GEOGROUP { PMESH { VERTEX_POOL {{0 0 0}{1 0 0}{1 1 0}} CONNECTION_LIST {{0 1 1.5}} } } }");
  EXPECT_EQ(fraction.result, -1);
  // 16777217 is 2^24 + 1, the first whole number a float cannot hold; it would round to 16777216.
  // It is also far outside the pool of three vertices.
  Read huge("OBJECT { GEOGROUP { PMESH { VERTEX_POOL {{0 0 0}{1 0 0}{1 1 0}} STRIP_LIST {0 1 16777217} } } }");
  EXPECT_EQ(huge.result, -1);
}

TEST_F(TextRead, BoundNestingIsLimited) {
  // Opens depth sections one inside the other, closes them, then adds a sound object. nested(2)
  // gives "BOUNDARY { SPHERE {0 0 0 1} BOUNDARY { SPHERE {0 0 0 1} } } " and the object, which
  // shows whether reading goes on at the right brace.
  auto nested = [](int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "BOUNDARY { SPHERE {0 0 0 1} ";
    for (int i = 0; i < depth; ++i) s += "} ";
    return s + "OBJECT { GEOGROUP { POLYGON {{0 0 0}{1 0 0}{1 1 0}} } }";
  };
  // The limit itself is still allowed; one level more is the first to be refused.
  Read deepest(nested(kqpfV2MaxBoundDepth));
  EXPECT_EQ(deepest.result, 0) << deepest.log;
  Read tooDeep(nested(kqpfV2MaxBoundDepth + 1));
  EXPECT_EQ(tooDeep.result, -1);
  EXPECT_NE(tooDeep.log.find("Reading boundary."), std::string::npos);
  Read hostile(nested(100000));
  EXPECT_EQ(hostile.result, -1);
  ASSERT_NE(hostile.file->firstObject, nullptr);  // the skip ends where the nesting does
}

TEST_F(TextRead, SecondTopLevelBoundJoinsTheFirst) {
  // The two sections stand side by side in the text, but the file has a single root bound, so the
  // second becomes its child. The radius is the fourth number of SPHERE: 2 belongs to the second
  // section.
  Read r(std::string("BOUNDARY (AUTO=OFF) { SPHERE {0 0 0 1} } BOUNDARY (AUTO=OFF) { SPHERE {1 1 1 2} } OBJECT { GEOGROUP { ") +
         kSquare + " } }");
  EXPECT_EQ(r.result, 0) << r.log;
  ASSERT_NE(r.file->bound, nullptr);
  ASSERT_NE(r.file->bound->firstChild, nullptr);
  EXPECT_EQ(r.file->bound->firstChild->radius, 2.0f);
}

TEST_F(TextRead, MissingBracesWarnOnlyWhenAsked) {
  Read quiet("OBJECT (NAME=a) ; OBJECT { }");
  EXPECT_EQ(quiet.log.find("No braces"), std::string::npos) << quiet.log;
  // Both reads get the same text, an object ended by ";" where its braces should be. At the level
  // 1 of SetUp nothing is said, at 3 the warning appears.
  qpgLogState.warningLevel = 3;
  Read loud("OBJECT (NAME=a) ; OBJECT { }");
  EXPECT_NE(loud.log.find("No braces found after object of file [t.rqm] line 3\n"), std::string::npos) << loud.log;
}

}  // namespace

namespace {

TEST_F(TextRead, BinaryAndTextRoundTripsAgree) {
  for (bool material : {false, true}) {
    // Patches without both normals and colours: the binary encoding carries
    // only one of the two per vertex.
    qpfFile* original = material ? textfix::makeMaterialModel() : textfix::makeGeometryModel();
    if (!material) qpfSetSurfaceVertex(original->firstObject->firstLOD->firstPatch, kqpfVertexNormal, 0);
    int r1 = -1, r2 = -1, r3 = -1;
    // binary -> text -> binary
    qpfFile* fromBinary = readBytes(textfix::writeBinary(original), &r1);
    std::string text = writeText(fromBinary);
    qpfFile* viaText = readBytes(text, &r2);
    EXPECT_EQ(r1, 0);
    EXPECT_EQ(r2, 0);
    std::string a = describe(fromBinary), b = describe(viaText);
    // Known loss of the text encoding: an absent patch special under an
    // object special reads back as an empty block.
    // And an implicit LOD (in -1) has no out distance in the text: it reads
    // back with the record's default.
    for (std::string* s : {&a, &b}) {
      // Both strings are treated, since either may hold either form. Each search starts from the
      // front again and ends because the new text no longer contains the old. The lengths 10 and
      // 13 are those of the searched strings, the trailing space included.
      for (std::size_t at; (at = s->find("special=[]")) != std::string::npos;) s->replace(at, 10, "special=<none>");
      for (std::size_t at; (at = s->find("in=-1 out=-1 ")) != std::string::npos;) s->replace(at, 13, "in=-1 out=0 ");
    }
    EXPECT_EQ(b, a) << text;
    // text -> binary -> text
    qpfFile* again = readBytes(textfix::writeBinary(viaText), &r3);
    EXPECT_EQ(r3, 0);
    EXPECT_EQ(writeText(again), text);
    qpfFreeFile(again);
    qpfFreeFile(viaText);
    qpfFreeFile(fromBinary);
    qpfFreeFile(original);
  }
}

}  // namespace

namespace {

// Random sign, mantissa and exponent, subnormals included. note: the
// exponent stays below 2^60, so the bounding sphere the content check
// computes from the points stays finite.
float randomReal(std::mt19937& random) {
  std::uint32_t bits = static_cast<std::uint32_t>(random());
  // The exponent field is taken modulo 187, so it runs from 0 to 186, and 186 - 127 = 59 keeps
  // each value below 2^60. A field of 255, which would mean infinity or NaN, becomes 68; a field
  // of 0 gives a subnormal or a zero.
  std::uint32_t exponent = (bits >> 23 & 0xffu) % (127u + 60u);
  // The mask keeps the sign bit and the 23 mantissa bits and clears the old exponent, so the
  // reduced one can be put in its place.
  bits = (bits & 0x807fffffu) | exponent << 23;
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

TEST_F(TextRead, RandomFloatBitsSurviveBinaryTextBinary) {
  // The seed is fixed, so every run draws the same values and a failure can be repeated. Braced
  // lists are evaluated from left to right, which keeps the order of the draws fixed too.
  std::mt19937 random(2805125);
  qpfFile* original = qpfNewFile("random");
  qpfObject* o = qpfCreateObject();
  qpfAddObject(original, o);
  qpfLOD* lod = qpfCreateLOD();
  qpfAddLOD(o, lod);
  qpfPatch* p = qpfCreatePatch();
  qpfAddPatch(lod, p);
  // Points, normals and texture co-ordinates (the binary encoding carries
  // normals or colours, not both).
  qpfSetSurfaceVertex(p, kqpfVertexNormal | kqpfVertexTexture, 1);
  for (int polygon = 0; polygon < 200; ++polygon) {
    qpfGeometry* g = qpfCreatePolygon();
    for (int corner = 0; corner < 3; ++corner) {
      qpfVertex* v = qpfCreateVertex();
      const float xyz[3] = {randomReal(random), randomReal(random), randomReal(random)};
      // These normals are not of unit length, so a step that normalised them on the way would show
      // up as changed bits.
      const float normal[3] = {randomReal(random), randomReal(random), randomReal(random)};
      const float uv[2] = {randomReal(random), randomReal(random)};
      qpfSetVertexPoint(v, xyz);
      qpfSetVertexNormal(v, normal);
      qpfSetVertexTexture(v, uv);
      qpfAddVERTEX(g, v);
    }
    qpfAddGeometry(p, g);
  }
  int r1 = -1, r2 = -1, r3 = -1;
  qpfFile* fromBinary = readBytes(textfix::writeBinary(original), &r1);
  ASSERT_EQ(r1, 0);
  const std::string text = writeText(fromBinary);
  qpfFile* viaText = readBytes(text, &r2);
  EXPECT_EQ(r2, 0);
  qpfFile* back = readBytes(textfix::writeBinary(viaText), &r3);
  EXPECT_EQ(r3, 0);
  // Measured against the file already read from binary and not against the original, so that what
  // is tested is the way through text and back.
  EXPECT_EQ(describe(back, 9), describe(fromBinary, 9));
  // The binary files agree byte for byte.
  EXPECT_EQ(textfix::writeBinary(back), textfix::writeBinary(fromBinary));
  qpfFreeFile(back);
  qpfFreeFile(viaText);
  qpfFreeFile(fromBinary);
  qpfFreeFile(original);
}

TEST_F(TextRead, TextWithSixDigitRealsStillReads) {
  // Written before reals kept every digit: each number reads as the float
  // nearest to its six digits.
  int result = -1;
  qpfFile* file =
      readBytes("MRV-RWL2 OBJECT { GEOGROUP { POLYGON {{2.80512 0.1 1e+06}{1 0 0}{1 1 0}} } }\n", &result);
  EXPECT_EQ(result, 0);
  const std::string dump = describe(file, 9);
  for (const char* six : {"2.80512", "0.1", "1e+06"}) {
    char nine[32];
    // Builds the digits the dump should show for the float nearest to the short number: 0.1
    // becomes 0.100000001, and 1e+06 becomes 1000000.
    std::snprintf(nine, sizeof nine, "%.9g", static_cast<double>(std::strtof(six, nullptr)));
    EXPECT_NE(dump.find(nine), std::string::npos) << six << "\n" << dump;
  }
  qpfFreeFile(file);
}

// Evens out the two differences the text encoding is known to make, as
// BinaryAndTextRoundTripsAgree does, so that descriptions taken before and after a trip through
// text can be compared directly.
std::string normalised(std::string s) {
  for (std::size_t at; (at = s.find("special=[]")) != std::string::npos;) s.replace(at, 10, "special=<none>");
  for (std::size_t at; (at = s.find("in=-1 out=-1 ")) != std::string::npos;) s.replace(at, 13, "in=-1 out=0 ");
  return s;
}

TEST_F(TextRead, ExampleModelsSurviveTextAndBack) {
  for (const char* name : {"cube.hqm", "bracket.hqm", "paints.hqv"}) {
    std::ifstream in(std::string(KQT_SOURCE_DIR) + "/examples/" + name, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    // A file that cannot be opened leaves the stream empty, so a missing example stops the test
    // here with its name.
    ASSERT_FALSE(bytes.str().empty()) << name;
    int r1 = -1, r2 = -1, r3 = -1;
    qpfFile* original = readBytes(bytes.str(), &r1, name);
    ASSERT_EQ(r1, 0) << name;
    std::string text = writeText(original);
    qpfFile* viaText = readBytes(text, &r2, name);
    EXPECT_EQ(r2, 0) << name;
    // Every real comes back bit for bit (nine digits tell all floats apart).
    EXPECT_EQ(normalised(describe(viaText, 9)), normalised(describe(original, 9))) << name;
    qpfFile* back = readBytes(textfix::writeBinary(viaText), &r3, name);
    EXPECT_EQ(r3, 0) << name;
    EXPECT_EQ(normalised(describe(back, 9)), normalised(describe(original, 9))) << name;
    qpfFreeFile(back);
    qpfFreeFile(viaText);
    qpfFreeFile(original);
  }
}

}  // namespace

namespace {

// Every prefix of a valid file, each in a buffer of its own so that the
// sanitizers see an over-read: a cut inside a section is reported and
// refused, never read as if whole.
TEST_F(TextRead, EveryPrefixIsReadSafely) {
  qpfFile* model = textfix::makeGeometryModel();
  const std::string text = writeText(model);
  qpfFreeFile(model);
  const std::size_t lastObject = text.rfind("OBJECT");
  int saved = qpgLogState.errorLevel;
  // Nearly every prefix is a broken file; reports are switched off for the loop and the old level
  // is put back after it.
  qpgLogState.errorLevel = -1;
  for (std::size_t n = 0; n <= text.size(); ++n) {
    std::string prefix = text.substr(0, n);
    prefix.shrink_to_fit();
    int result = 1;
    qpfFile* f = readBytes(prefix, &result);
    // Past the word OBJECT (6 letters) of the last object the cut lies inside an open section, so
    // the read must fail. Shorter prefixes may end between two sections and be whole files, so
    // their result is left open. The last two lengths are left out as well: the full text and the
    // text without its final character.
    if (n > lastObject + 6 && n + 1 < text.size()) {
      EXPECT_EQ(result, -1) << n;
    }
    // A prefix may be too short to give a file at all, hence the test for null.
    if (f != nullptr) qpfFreeFile(f);
  }
  qpgLogState.errorLevel = saved;
  int result = 1;
  qpfFile* whole = readBytes(text, &result);
  EXPECT_EQ(result, 0);
  qpfFreeFile(whole);
}

}  // namespace

namespace {

// The environment item exists only where the build reads environments: the
// middle converter build has neither the item nor its two keywords.
TEST_F(TextRead, EnvironmentItemFollowsTheBuild) {
  const std::string body = std::string("MATERIAL (NAME=red) { ENVIRONMENT {STANDARD, \"env.nqr\"} } OBJECT { GEOGROUP { ") +
                           kSquare + " } }";
  {
    // The inner block frees this file before the edition changes below, so nothing read under the
    // newest edition is still alive under the middle one.
    Read newest(body);
    EXPECT_EQ(newest.result, 0) << newest.log;
    ASSERT_NE(newest.file->firstMaterial, nullptr);
    EXPECT_EQ(newest.file->firstMaterial->environmentKind, 1);
    EXPECT_STREQ(newest.file->firstMaterial->environmentName, "env.nqr");
  }
  kqt::qSetEdition(kqt::kEditionConverterMiddle);
  Read middle(body);
  EXPECT_EQ(middle.result, -1);
  EXPECT_NE(middle.log.find("Reading material.\nError occurred on token [ENVIRONMENT] of file [t.rqm] line 3\n"),
            std::string::npos)
      << middle.log;
  // The unknown item costs the read its result but not the material, which stays in the list with
  // its environment kind at 0.
  ASSERT_NE(middle.file->firstMaterial, nullptr);
  EXPECT_EQ(middle.file->firstMaterial->environmentKind, 0);
  // STANDARD is an ordinary name there.
  Read name(std::string("OBJECT (F_MATERIAL=STANDARD) { GEOGROUP { ") + kSquare + " } }");
  EXPECT_EQ(name.result, 0) << name.log;
  EXPECT_STREQ(name.file->firstObject->frontName, "STANDARD");
}

}  // namespace
