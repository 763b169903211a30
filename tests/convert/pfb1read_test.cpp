// Version-1 binary reader: records into one object, the warnings and
// errors with their exact messages, hostile counts, and every prefix of a
// file failing cleanly.
#include "convert/pfb1read.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "pfile/pfmodel.h"
#include "tests/convert/support/textfix.h"
#include "tests/convert/support/v1fix.h"
#include "convert/pfalfile.h"
#include "util/edition.h"
#include "util/flfile.h"
#include "util/pgeneral.h"

namespace {

using v1fix::Kwl;

// Assembles version-1 binaries word by word with the Kwl builder, reads them through v1fix::read
// and compares the records, the result and the captured log with what is expected. The messages
// carry byte positions, so adding or removing a word in a builder chain shifts the numbers
// expected after it. One test narrows the vertex layout, which outlives the test body, so the full
// layout is set both before and after each test. A record is freed by the test even when its read
// failed.
class V1Binary : public ::testing::Test {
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

// A triangle strip of three plain vertices.
Kwl& triangle(Kwl& k, std::int32_t type = 0, float z = 0) {
  // Type 0 is read as a tristrip and type 1 as a polystrip. The two threes are the vertex count
  // and the floats per vertex.
  return k.strip(type, 3, 3).reals({0, 0, z, 1, 0, z, 1, 1, z});
}

// Counts n from 0 in the first LOD of the first object and gives null once n is past the last
// patch.
qpfPatch* patchAt(qpfFile* f, int n) {
  qpfPatch* p = qpfGetFrstPatch(qpfGetFrstLOD(qpfGetFrstObject(f)));
  while (p != nullptr && n-- > 0) p = qpfGetNextPatch(p);
  return p;
}

int countPatches(qpfFile* f) {
  int n = 0;
  for (qpfPatch* p = patchAt(f, 0); p != nullptr; p = qpfGetNextPatch(p)) ++n;
  return n;
}

TEST_F(V1Binary, PatchesOfEveryGroupGoIntoOneObject) {
  Kwl k;
  // The arguments are the front and the back as red, green, blue, specular strength and power,
  // then the flags for cooked colours, normals and texture, then the floats per vertex. A black
  // back gives no back material.
  k.patch({1, 0, 0, 0.5f, 4}, {0, 0, 0, 0, 1}, 0, 0, 0, 3);
  triangle(k);
  triangle(k, 1, 1);
  k.patch({0, 1, 0, 0.5f, 0}, {0, 0, 1, 1, 2}, 0, 0, 0, 3);  // power 0: black specular
  triangle(k);
  k.end();
  int result = -1;
  qpfFile* f = v1fix::read(k.bytes(), &result);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(qpfGetNextObject(qpfGetFrstObject(f)), nullptr);
  ASSERT_EQ(countPatches(f), 2);
  qpfGeometry* g = qpfGetFrstGeometry(patchAt(f, 0));
  EXPECT_EQ(qpfGetGeometryType(g), kqpfTristrip);
  EXPECT_EQ(qpfGetGeometryType(qpfGetNextGeometry(g)), kqpfPolystrip);
  char* name = nullptr;
  ASSERT_EQ(qpfGetSurfaceF_Material(patchAt(f, 0), &name), kqpfMaterialNamed);
  const qpfMaterial* red = qpfFindMaterial(f, name);
  EXPECT_EQ(red->ambient[0], 1.0f);
  EXPECT_EQ(red->specular[0], 0.5f);
  EXPECT_EQ(red->specular[3], 4.0f);
  EXPECT_EQ(qpfGetSurfaceB_Material(patchAt(f, 0), &name), kqpfMaterialNone);
  ASSERT_EQ(qpfGetSurfaceF_Material(patchAt(f, 1), &name), kqpfMaterialNamed);
  EXPECT_EQ(qpfFindMaterial(f, name)->specular[0], 0.0f);
  ASSERT_EQ(qpfGetSurfaceB_Material(patchAt(f, 1), &name), kqpfMaterialNamed);
  EXPECT_EQ(qpfFindMaterial(f, name)->diffuse[2], 1.0f);
  qpfFreeFile(f);
}

TEST_F(V1Binary, ColoursAndPowersAreJudgedAsTheMaterialKeepsThem) {
  // A back colour that rounds to black is no back; a power below 1 (kept as
  // 0) makes the specular black: written back, each reads the same again.
  Kwl k;
  k.patch({1, 0, 0, 0.5f, 0.25f}, {0.0004f, 0, 0, 1, 1}, 0, 0, 0, 3);
  triangle(k).end();
  int result = -1;
  qpfFile* f = v1fix::read(k.bytes(), &result);
  ASSERT_EQ(result, 0);
  char* name = nullptr;
  EXPECT_EQ(qpfGetSurfaceB_Material(patchAt(f, 0), &name), kqpfMaterialNone);
  ASSERT_EQ(qpfGetSurfaceF_Material(patchAt(f, 0), &name), kqpfMaterialNamed);
  EXPECT_EQ(qpfFindMaterial(f, name)->specular[0], 0.0f);
  const std::string once = v1fix::write(f, kqpfTypeBinary1);
  qpfFile* back = v1fix::read(once, &result);
  // The second writing is compared with the first, not with the bytes built above, because 0.0004
  // and 0.25 are already lost in the first read.
  EXPECT_EQ(v1fix::write(back, kqpfTypeBinary1), once);
  qpfFreeFile(back);
  qpfFreeFile(f);
}

TEST_F(V1Binary, TextureWordThreeIsTexturedAndHalfTransparent) {
  Kwl k;
  // With all three flags set a vertex has 3 floats of point, 3 of normal, 3 of colour and 2 of
  // texture, which makes 11.
  k.patch({1, 1, 1, 0, 1}, {1, 1, 1, 0, 1}, 1, 1, 3, 11);
  k.strip(0, 3, 11);
  for (int i = 0; i < 3; ++i) k.reals({float(i), float(i % 2), 0, 0, 0, 1, 0.5f, 0.25f, 0.125f, 0.75f, float(i)});
  k.end();
  int result = -1;
  qpfFile* f = v1fix::read(k.bytes(), &result, "m", "stone");
  ASSERT_EQ(result, 0);
  qpfPatch* p = patchAt(f, 0);
  EXPECT_EQ(qpfGetSurfaceVertex(p), kqpfVertexNormal | kqpfVertexColour | kqpfVertexTexture);
  char* name = nullptr;
  ASSERT_EQ(qpfGetSurfaceF_Material(p, &name), kqpfMaterialNamed);
  const qpfMaterial* m = qpfFindMaterial(f, name);
  EXPECT_EQ(m->opacity[0], 0.5f);
  EXPECT_STREQ(m->textureName, "stone");
  EXPECT_EQ(qpfGetSurfaceB_Material(p, &name), kqpfMaterialSameAsFront);
  // Vertex 2 was built as 2, 0, 0, then normal 0, 0, 1, colour 0.5, 0.25, 0.125 and texture 0.75,
  // 2. The file has no alpha, so the reader must supply the 1 expected in rgba[3].
  qpfVertex* v = qpfGetNthVERTEX(qpfGetFrstGeometry(p), 2);
  float n[3], rgba[4], uv[2];
  qpfGetVertexNormal(v, n);
  qpfGetVertexColour(v, rgba);
  qpfGetVertexTexture(v, uv);
  EXPECT_EQ(n[2], 1.0f);
  EXPECT_EQ(rgba[1], 0.25f);
  EXPECT_EQ(rgba[3], 1.0f);
  EXPECT_EQ(uv[0], 0.75f);
  EXPECT_EQ(uv[1], 2.0f);
  qpfFreeFile(f);
}

TEST_F(V1Binary, WarningsDoNotStopTheRead) {
  Kwl k;
  k.patch({1, 0, 0, 0, 1}, {0, 0, 0, 0, 1}, 0, 0, 0, 7);  // wrong floats per vertex
  k.strip(0, 2, 3).reals({0, 0, 0, 1, 0, 0});             // too short
  k.strip(1, 3, 5).reals({0, 0, 0, 1, 0, 0, 1, 1, 0});    // wrong field, read by the words
  k.patch({1, 0, 0, 0, 1}, {0, 0, 0, 0, 1}, 0, 0, 0, 3);  // empty
  k.end();
  textfix::LogCapture log;
  qpgLogState.warningLevel = 2;
  int result = -1;
  qpfFile* f = v1fix::read(k.bytes(), &result);
  ASSERT_EQ(result, 0) << log.text();
  EXPECT_EQ(countPatches(f), 1);
  EXPECT_EQ(qpfGetGeometryType(qpfGetFrstGeometry(patchAt(f, 0))), kqpfPolystrip);
  EXPECT_EQ(qpfGetNextGeometry(qpfGetFrstGeometry(patchAt(f, 0))), nullptr);
  const std::string& text = log.text();
  // The positions follow from the record sizes. The banner takes 31 bytes and a patch 60, giving
  // 91. The short strip has a 16-byte header and 24 bytes of vertices, so it ends at 131 and is
  // reported after the next tag, at 135. The next strip header ends at 147, its nine floats at
  // 183, the second patch at 243, and the end tag at 247.
  for (const char* message : {"Patch found with wrong No. floats per vertex in file [m] point 91\n",
                              "Strip found with less than 3 vertices in file [m] point 135\n",
                              "Found strip with wrong No. of floats per vertex in file [m] point 147\n",
                              "Empty Patch found in file [m] point 247\n"}) {
    EXPECT_NE(text.find(message), std::string::npos) << message << "\n" << text;
  }
  qpfFreeFile(f);
  // An object without patches is dropped: the file is empty.
  textfix::LogCapture empty;
  qpgLogState.warningLevel = 2;
  // Only the banner and the end tag are read here: 31 + 4 = 35, the position in the message.
  f = v1fix::read(Kwl().end().bytes(), &result);
  EXPECT_EQ(result, -1);
  EXPECT_NE(empty.text().find("Empty Object found in file [m] point 35\n"), std::string::npos) << empty.text();
  qpfFreeFile(f);
}

TEST_F(V1Binary, ErrorsEndTheRead) {
  struct Case {
    std::string bytes;
    const char* message;
  };
  Kwl patch;
  // Cases that need a strip start from a copy of this patch, which ends at byte 91. A strip's tag
  // and type then end at 99, and its count and floats per vertex at 107, the two positions in the
  // messages.
  patch.patch({1, 0, 0, 0, 1}, {0, 0, 0, 0, 1}, 0, 0, 0, 3);
  const Case cases[] = {
      {Kwl().i32(99).bytes(), "Attempt to get patch with tag of 99 in file m byte 35\nExiting file\n"},
      {Kwl(patch).strip(2, 3, 3).bytes(), "Strip type was not 1 or 0 in file m point 99\n"},
      {Kwl(patch).strip(0, -1, 3).bytes(), "Strip with a vertex count of -1 in file m point 107\n"},
      {Kwl(patch).strip(0, 0x7fffffff, 3).reals({1, 2, 3}).bytes(),
       "Strip with a vertex count of 2147483647 in file m point 107\n"},
      // note: a count the bytes left cannot hold fails before any vertex.
      {Kwl(patch).strip(0, 3, 3).reals({1, 2, 3}).bytes(), "Strip with a vertex count of 3 in file m point 107\n"},
      {Kwl().i32(34).reals({1, 2}).bytes(), "Read failure\n"},
  };
  for (const Case& c : cases) {
    textfix::LogCapture log;
    // Starts at 0 so that the -1 expected below must come from the reader.
    int result = 0;
    qpfFile* f = v1fix::read(c.bytes, &result);
    EXPECT_EQ(result, -1);
    EXPECT_NE(log.text().find(c.message), std::string::npos) << c.message << "\n" << log.text();
    qpfFreeFile(f);
  }
}

TEST_F(V1Binary, FlagsTheLayoutLacksAreAnErrorOfTheFile) {
  qpfFreeAllVertices();
  // The layout now holds points only. The vertices are freed before each change of it.
  ASSERT_EQ(qpfSetVertexFlag(0, 0, 0), 0);
  Kwl k;
  k.patch({1, 0, 0, 0, 1}, {0, 0, 0, 0, 1}, 0, 1, 0, 6);
  k.strip(0, 3, 6).reals({0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 1}).end();
  textfix::LogCapture log;
  int result = 0;
  qpfFile* f = v1fix::read(k.bytes(), &result);
  EXPECT_EQ(result, -1);
  EXPECT_NE(log.text().find("Vertex load flags set wrong (0 1) in file [m]\n"), std::string::npos) << log.text();
  qpfFreeFile(f);
  // With the override the normals are skipped and the surface says so.
  qpfFreeAllVertices();
  ASSERT_EQ(qpfSetVertexFlag(0, 0, 1), 0);
  f = v1fix::read(k.bytes(), &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(qpfGetSurfaceVertex(patchAt(f, 0)), 0);
  float xyz[3];
  // Proves that the three normal floats of each vertex are stepped over. Vertex 2 starts at float
  // 12, which gives 1, 1, 0; steps of three would start at float 6 and give y = 0.
  qpfGetVertexPoint(qpfGetNthVERTEX(qpfGetFrstGeometry(patchAt(f, 0)), 2), xyz);
  EXPECT_EQ(xyz[1], 1.0f);
  qpfFreeFile(f);
}

TEST_F(V1Binary, TagsAreTracedUnderTheirMonitorBit) {
  Kwl k;
  k.patch({1, 0, 0, 0, 1}, {0, 0, 0, 0, 1}, 0, 0, 0, 3);
  triangle(k).end();
  textfix::LogCapture log;
  qpgLogState.monitorMask = 0x100000;
  int result = -1;
  qpfFile* f = v1fix::read(k.bytes(), &result);
  EXPECT_EQ(result, 0);
  EXPECT_NE(log.text().find("m - Got KWL tag 34, position 35\n"), std::string::npos) << log.text();
  EXPECT_NE(log.text().find("m - Got KWL tag 37, position "), std::string::npos);
  qpfFreeFile(f);
}

TEST_F(V1Binary, EveryPrefixFailsCleanly) {
  Kwl k;
  k.patch({1, 0, 0, 0.5f, 4}, {0, 1, 0, 0, 1}, 1, 1, 1, 11);
  k.strip(0, 3, 11);
  for (int i = 0; i < 3; ++i) k.reals({float(i), 0, 1, 0, 0, 1, 0.5f, 0.5f, 0.5f, 0, 1});
  k.patch({0, 0, 1, 0, 1}, {0, 0, 0, 0, 1}, 0, 0, 0, 3);
  triangle(k, 1).end();
  const std::string& whole = k.bytes();
  textfix::LogCapture log;
  // The lengths run from 0 to one byte short of the whole, so the empty file and a file cut inside
  // the end tag are both tried.
  for (std::size_t n = 0; n < whole.size(); ++n) {
    int result = 0;
    qpfFile* f = v1fix::read(whole.substr(0, n), &result);
    EXPECT_EQ(result, -1) << n;
    qpfFreeFile(f);
  }
  int result = -1;
  // The whole file must read, or the failures above would not be due to the cut.
  qpfFreeFile(v1fix::read(whole, &result));
  EXPECT_EQ(result, 0);
}

TEST_F(V1Binary, APipeReadsUntilTheFirstShortRead) {
  // Through a pipe the size is unknown: a huge count reads on to the end.
  Kwl k;
  k.patch({1, 0, 0, 0, 1}, {0, 0, 0, 0, 1}, 0, 0, 0, 3);
  k.strip(0, 0x7fffffff, 3).reals({0, 0, 0, 1, 0, 0, 1, 1, 0});
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // The bytes are few enough for the pipe to hold, so the write can finish before anything reads.
  ASSERT_EQ(::write(fds[1], k.bytes().data(), k.bytes().size()), static_cast<ssize_t>(k.bytes().size()));
  ::close(fds[1]);
  // The write end has to be closed by now, or the reader would wait for more data and not see the
  // end.
  FILE* stream = ::fdopen(fds[0], "rb");
  ASSERT_NE(stream, nullptr);
  textfix::LogCapture log;
  qpfFile* f = qpfOpenAnyHandle(qflOpenStream(stream, false, "pipe"), "pipe", 0, 0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->type, kqpfTypeBinary1);
  EXPECT_EQ(qpfGetFileBody(f, nullptr), -1);
  // 31 bytes of banner, 60 of patch, 16 of strip header and 36 of vertices make 143, the end of
  // the data. In memory the same count is refused at the header, before a vertex is read.
  EXPECT_NE(log.text().find("File [pipe] position 143, Read failure\n"), std::string::npos) << log.text();
  qpfFreeFile(f);
  std::fclose(stream);
}

}  // namespace
