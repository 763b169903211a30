// The two-pass writer: the worked example byte for byte, the "written when"
// rules, the length forms, the decisions on content the format cannot carry,
// round trips and failed writes.
#include "pfile/pfb2writ.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pfile/pfb2fmt.h"
#include "pfile/pfb2read.h"
#include "pfile/pfbody.h"
#include "pfile/pfcheck.h"
#include "pfile/support/binfixture.h"
#include "pfile/support/modelfixture.h"
#include "tests/support/scratch.h"
#include "util/edition.h"
#include "util/flfile.h"
#include "util/pgeneral.h"

namespace {

using kqtbin::blk;
using kqtbin::Bytes;
using kqtbin::cat;
using kqtbin::f32;
using kqtbin::u8;

class BinWrite : public kqtmodel::ModelTest {};

bool contains(const Bytes& haystack, const Bytes& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// Fails the n-th write request, n rising from 1, until the write of `file`
// completes: every write cut short is a failure with fewer bytes than
// `whole`, and the write that completes gives `whole`. Gives that n.
int64_t failWritesUntilWhole(qpfFile* file, const Bytes& whole) {
  for (int64_t n = 1;; ++n) {
    kqtmodel::Log log;
    qflResetFaults();
    qflSetWriteFault(n, 0);
    int result = -9;
    const Bytes bytes = kqtbin::writeBody(file, 0, &result);
    qflResetFaults();
    if (result == 0) {
      EXPECT_EQ(bytes, whole);
      return n;
    }
    EXPECT_EQ(result, -1) << n;
    EXPECT_LT(bytes.size(), whole.size()) << n;
    if (n >= 100) {
      ADD_FAILURE() << "no write completed";
      return n;
    }
  }
}

// The worked example: a single-precision material file with the ramp sky.
TEST_F(BinWrite, WorkedExampleRampFileByteForByte) {
  kqtmodel::Log log;
  qpfFilePtr file(qpfNewFile("sky.hqv"));
  qpfSetFileFormat(file.get(), kqpfFormatMaterial);
  qpfSetFileDate(file.get(), 26, 12, 126);
  qpfSetFileTime(file.get(), 7, 5);
  qpfRamp* ramp = qpfCreateRamp();
  qpfSetRampName(ramp, qpfDupName("sky"));
  const float red[4] = {1, 0, 0, 1};
  const float blue[4] = {0, 0, 1, 1};
  qpfSetRampColours(ramp, red, blue);
  ASSERT_EQ(qpfAddRamp(file.get(), ramp), ramp);

  int result = -9;
  const Bytes bytes = kqtbin::writeBody(file.get(), 0, &result);
  EXPECT_EQ(result, 0);
  const Bytes expected = cat({
      Bytes(kKwl2Magic, kKwl2Magic + 8),
      u8({0x03, 0x00, 0x14}),
      u8({0x02, 0x20, 0x02, 0x02, 0x07}),
      u8({0x03, 0x20, 0x03, 26, 12, 126}),
      u8({0x04, 0x20, 0x02, 7, 5}),
      u8({0x07, 0x20, 0x01, 0x01}),
      u8({0x30, 0x00, 0x22}),
      u8({0x08, 0x20, 0x04, 0x73, 0x6B, 0x79, 0x00}),
      u8({0x31, 0x00, 0x18}),
      f32({1, 0, 0, 0, 0, 1}),
      u8({0x05, 0x00, 0x00}),
  });
  EXPECT_EQ(bytes.size(), 8u + 63u);
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(log.text(), "");

  // And it reads back.
  qpfFilePtr back = kqtbin::readBody(bytes, &result);
  ASSERT_EQ(result, 0);
  qpfRamp* sky = qpfGetFrstRamp(back.get());
  ASSERT_NE(sky, nullptr);
  EXPECT_STREQ(sky->name, "sky");
  EXPECT_EQ(sky->first[0], 1.0f);
  EXPECT_EQ(sky->second[2], 1.0f);
  EXPECT_EQ(back->day, 26);
  EXPECT_EQ(back->minute, 5);
}

// The HEADER block's length form switches at 255/256 and 65535/65536.
TEST_F(BinWrite, HeaderLengthFormsAtTheThresholds) {
  struct Case {
    int64_t body;  // header body length wanted
    Bytes head;    // the HEADER block's header
  };
  const Case cases[] = {{255, u8({0x03, 0x00, 0xFF})},
                        {256, u8({0x03, 0x40, 0x00, 0x01})},
                        {65535, u8({0x03, 0x40, 0xFF, 0xFF})},
                        {65536, u8({0x03, 0x80, 0x00, 0x00, 0x01, 0x00})}};
  for (const Case& c : cases) {
    qpfFilePtr file(qpfNewFile("h.hqm"));
    qpfAddGeometry(kqtbin::simplePatch(file.get()), kqtmodel::withVertices(qpfCreatePolygon(), 3));
    // Version, date and time take 16 bytes; the special block the rest.
    const int64_t specialHeader = c.body - 16 - 3 <= 255 ? 3 : 4;
    const auto n = static_cast<int32_t>(c.body - 16 - specialHeader);
    auto* data = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(n), 1));
    qpfString* special = qpfCreateString();
    qpfSetString(special, n, data);
    qpfSetFileSpecial(file.get(), special);
    int result = -9;
    const Bytes bytes = kqtbin::writeBody(file.get(), 0, &result);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(Bytes(bytes.begin() + 8, bytes.begin() + 8 + static_cast<long>(c.head.size())), c.head)
        << c.body;
    qpfFilePtr back = kqtbin::readBody(bytes, &result);
    ASSERT_EQ(result, 0) << c.body;
    EXPECT_EQ(qpfGetStringLength(back->special), n);
  }
}

TEST_F(BinWrite, OneTriangleSizesAddUp) {
  kqtmodel::Log log;
  qpfFilePtr file(qpfNewFile("tri.hqm"));
  qpfPatch* patch = kqtbin::simplePatch(file.get());
  qpfAddGeometry(patch, kqtmodel::withVertices(qpfCreatePolygon(), 3));
  int result = -9;
  const Bytes bytes = kqtbin::writeBody(file.get(), 0, &result);
  EXPECT_EQ(result, 0);
  // The vertex list of 3 points: tag 0x80, one-byte length 36.
  EXPECT_TRUE(contains(bytes, u8({0x43, 0x00, 39, 0x80, 0x00, 36})));
  EXPECT_EQ(log.text(), "");
  // The sizing pass noted every body length in its record.
  qpfGeometry* polygon = qpfGetFrstGeometry(patch);
  EXPECT_EQ(qpfGeometryVertexList(polygon)->blockLength, 36);
  EXPECT_EQ(polygon->scratch, 39);
  EXPECT_EQ(patch->blockLength, 42);
  EXPECT_EQ(patch->lod->object->blockLength, 4 + 45);
  EXPECT_EQ(file->headerLength, 16);
  qpfFilePtr back = kqtbin::readBody(bytes, &result);
  EXPECT_EQ(result, 0);
}

TEST_F(BinWrite, ElevenVerticesWithNormalsAndTexturesUseTheU16Form) {
  qpfFilePtr file(qpfNewFile("v.hqm"));
  qpfPatch* patch = kqtbin::simplePatch(file.get());
  qpfSetSurfaceVertex(patch->lod->object, 9, 1);
  qpfSetSurfaceVertex(patch, 9, 1);
  qpfAddGeometry(patch, kqtmodel::withVertices(qpfCreatePolygon(), 11));
  const Bytes bytes = kqtbin::writeBody(file.get());
  // 11 * (3 + 3 + 2) * 4 = 352 bytes: tag word 0x4089, u16 length 0x0160.
  EXPECT_TRUE(contains(bytes, u8({0x89, 0x40, 0x60, 0x01})));
}

TEST_F(BinWrite, SurfaceVariablesWrittenWhen) {
  qpfFilePtr file(qpfNewFile("s.hqm"));
  qpfPatch* same = kqtbin::simplePatch(file.get());
  qpfObject* object = same->lod->object;
  qpfSetSurfaceDrawMode(object, 2, 1);
  qpfCopySurface(same, object);
  qpfAddGeometry(same, kqtmodel::withVertices(qpfCreatePolygon(), 3));
  qpfPatch* wide = qpfCreatePatch();
  qpfCopySurface(wide, object);
  qpfSetSurfaceDrawMode(wide, 2, 4);
  qpfAddPatch(same->lod, wide);
  qpfAddGeometry(wide, kqtmodel::withVertices(qpfCreatePolygon(), 3));
  const Bytes bytes = kqtbin::writeBody(file.get());
  // Full form: mode and width always, here 2, 1.
  EXPECT_TRUE(contains(bytes, u8({0x33, 0x20, 0x02, 0x02, 0x01})));
  // The first patch equals its object: no variables at all, not even 0x2036.
  EXPECT_TRUE(contains(bytes, u8({0x42, 0x00, 42, 0x43, 0x00, 39, 0x80})));
  // The second differs only by line width: 0x2033 with 2 and its width.
  EXPECT_TRUE(contains(bytes, u8({0x33, 0x20, 0x02, 0x02, 0x04, 0x36, 0x20, 0x01, 0x00})));
}

TEST_F(BinWrite, TextBlocksWrittenWhenNotDefault) {
  qpfFilePtr file(qpfNewFile("t.hqm"));
  qpfPatch* patch = kqtbin::simplePatch(file.get());
  qpfGeometry* text = qpfCreateText();
  qpfSetTextFont(text, 2);
  const float orient[3] = {0, 0, 90};
  qpfSetTextOrientation(text, orient);
  qpfTextNode* node = qpfCreateTextNode();
  qpfSetTextNodeString(node, qpfDupName("ab"));
  qpfAddText(text, node);
  qpfAddGeometry(patch, text);
  const Bytes bytes = kqtbin::writeBody(file.get());
  EXPECT_TRUE(contains(bytes, u8({0x43, 0x20, 0x01, 0x02})));
  EXPECT_TRUE(contains(bytes, cat({u8({0x45, 0x20, 12}), f32({0, 0, 90})})));
  EXPECT_FALSE(contains(bytes, u8({0x44, 0x20})));
  EXPECT_TRUE(contains(bytes, cat({u8({0x4C, 0x00, 15}), f32({0, 0, 0}), kqtbin::str("ab")})));
}

TEST_F(BinWrite, PrecisionComesFromTheOutputRecord) {
  qpfFilePtr file(qpfNewFile("d.hqm"));
  qpfSetFilePrecision(file.get(), 1);  // as read from a double-precision file
  qpfAddGeometry(kqtbin::simplePatch(file.get()), kqtmodel::withVertices(qpfCreatePolygon(), 3));
  const Bytes single = kqtbin::writeBody(file.get(), 0);
  EXPECT_FALSE(contains(single, u8({0x06, 0x20})));
  EXPECT_TRUE(contains(single, u8({0x80, 0x00, 36})));
  const Bytes twice = kqtbin::writeBody(file.get(), 1);
  EXPECT_TRUE(contains(twice, u8({0x06, 0x20, 0x01, 0x01})));
  EXPECT_TRUE(contains(twice, u8({0x80, 0x00, 72})));
}

TEST_F(BinWrite, UnknownValuesAreReportedAndLeftOut) {
  kqtmodel::Log log;
  qpfFilePtr file(qpfNewFile("u.hqm"));
  qpfPatch* patch = kqtbin::simplePatch(file.get());
  qpfLOD* lod = patch->lod;
  qpfSetLODDistance(lod, 0, 10);
  lod->transition = 3;
  qpfObject* object = lod->object;
  object->plane = 5;
  object->facet = 9;
  object->drawMode = 7;
  object->frontKind = 4;
  qpfCopySurface(patch, object);
  qpfAddGeometry(patch, kqtmodel::withVertices(qpfCreatePolygon(), 3));
  int result = -9;
  const Bytes bytes = kqtbin::writeBody(file.get(), 0, &result);
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(contains(bytes, u8({0x48, 0x20})));
  EXPECT_FALSE(contains(bytes, u8({0x32, 0x20})));
  const std::string text = log.text();
  for (const char* message :
       {"Unknown LOD transition type (3).\n", "Unknown plane type (5).\n", "Unknown facet type (9).\n",
        "Unknown draw mode type (7).\n", "Unknown material type (4).\n"}) {
    EXPECT_NE(text.find(std::string("prog Error: ") + message), std::string::npos) << message;
  }
  EXPECT_EQ(qpgLogState.lastError, kErrWriter);
}

TEST_F(BinWrite, MaterialFileOrderAndWrittenWhen) {
  qpfFilePtr file(kqtbin::richMaterials());
  const Bytes bytes = kqtbin::writeBody(file.get());
  const auto at = [&](const Bytes& pattern) {
    return std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end()) - bytes.begin();
  };
  const auto texture = at(u8({0x10, 0x00}));
  const auto ramp = at(u8({0x30, 0x00}));
  const auto material = at(u8({0x20, 0x00}));
  EXPECT_LT(texture, ramp);
  EXPECT_LT(ramp, material);
  // The detail kind 2 and its name; the texture kind 2 and its name.
  EXPECT_TRUE(contains(bytes, cat({u8({0x17, 0x00, 6, 2}), kqtbin::str("fine")})));
  EXPECT_TRUE(contains(bytes, cat({u8({0x21, 0x00, 7, 2}), kqtbin::str("grain")})));
  EXPECT_TRUE(contains(bytes, cat({u8({0x25, 0x00, 16}), f32({0.1f, 0.2f, 0.3f, 40})})));

  // A specular power alone is lost when the colour is black.
  qpfFilePtr black(qpfNewFile("b.hqv"));
  qpfSetFileFormat(black.get(), kqpfFormatMaterial);
  qpfMaterial* m = qpfCreateMaterial();
  qpfSetMaterialName(m, qpfDupName("m"));
  qpfSetMaterialSpecular(m, 0, 0, 0, 50);
  qpfAddMaterial(black.get(), m);
  EXPECT_FALSE(contains(kqtbin::writeBody(black.get()), u8({0x25, 0x00})));
}

// A reference of a named kind without its name is written with the NUL
// alone, so the block still reads back; the material's case is reported.
TEST_F(BinWrite, NamedReferencesWithoutNames) {
  kqtmodel::Log log;
  qpfFilePtr materials(qpfNewFile("lib.hqv"));
  qpfSetFileFormat(materials.get(), kqpfFormatMaterial);
  qpfMaterial* m = qpfCreateMaterial();
  qpfSetMaterialName(m, qpfDupName("bare"));
  m->textureKind = 2;
  qpfAddMaterial(materials.get(), m);
  int result = -9;
  Bytes bytes = kqtbin::writeBody(materials.get(), 0, &result);
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(contains(bytes, u8({0x21, 0x00, 0x02, 0x02, 0x00})));
  EXPECT_NE(log.text().find("Material [bare] of texture kind 2 has no texture name in file [lib.hqv].\n"),
            std::string::npos);
  qpfFilePtr back = kqtbin::readBody(bytes, &result);
  ASSERT_EQ(result, 0);
  EXPECT_STREQ(qpfGetFrstMaterial(back.get())->textureName, "");

  qpfFilePtr geometry(qpfNewFile("g.hqm"));
  qpfPatch* patch = kqtbin::simplePatch(geometry.get());
  patch->lod->object->frontKind = 1;
  qpfCopySurface(patch, patch->lod->object);
  qpfAddGeometry(patch, kqtmodel::withVertices(qpfCreatePolygon(), 3));
  bytes = kqtbin::writeBody(geometry.get(), 0, &result);
  EXPECT_TRUE(contains(bytes, u8({0x30, 0x20, 0x02, 0x01, 0x00})));
  back = kqtbin::readBody(bytes, &result);
  ASSERT_EQ(result, 0);
  EXPECT_STREQ(qpfGetFrstObject(back.get())->frontName, "");
}

TEST_F(BinWrite, MonitorTraces) {
  kqtmodel::Log log;
  qpgLogState.monitorMask = kMonitorBinWrite;
  qpfFilePtr file(qpfNewFile("m.hqm"));
  qpfAddGeometry(kqtbin::simplePatch(file.get()), kqtmodel::withVertices(qpfCreateTristrip(), 4));
  (void)kqtbin::writeBody(file.get());
  EXPECT_EQ(log.text(),
            "prog MONITOR: Writing vertex list section of length 48, vertex types 128.\n"
            "prog MONITOR: Writing tristrip section of length 51.\n");
}

TEST_F(BinWrite, DirectFormOnlyForAnUnnamedImplicitLOD) {
  for (const float in : {-1.0f, 0.0f}) {
    qpfFilePtr file(qpfNewFile("l.hqm"));
    qpfPatch* patch = kqtbin::simplePatch(file.get());
    qpfSetLODDistance(patch->lod, in, 10);
    qpfAddGeometry(patch, kqtmodel::withVertices(qpfCreatePolygon(), 3));
    const Bytes bytes = kqtbin::writeBody(file.get());
    EXPECT_EQ(contains(bytes, u8({0x41, 0x00})), in >= 0) << in;
  }
  // A lone implicit level that blends or has a reference point keeps its
  // LOD block, so neither is lost on a round trip.
  for (const bool reference : {false, true}) {
    qpfFilePtr file(qpfNewFile("l.hqm"));
    qpfPatch* patch = kqtbin::simplePatch(file.get());
    qpfLOD* lod = patch->lod;
    if (reference) {
      lod->referenceFlag = 1;
      lod->reference[0] = 5.0f;
    } else {
      lod->transition = 1;
    }
    qpfAddGeometry(patch, kqtmodel::withVertices(qpfCreatePolygon(), 3));
    const Bytes bytes = kqtbin::writeBody(file.get());
    EXPECT_TRUE(contains(bytes, u8({0x41, 0x00}))) << reference;
    int result = -9;
    qpfFilePtr back = kqtbin::readBody(bytes, &result);
    ASSERT_EQ(result, 0);
    const qpfLOD* read = back->firstObject->firstLOD;
    EXPECT_EQ(read->inDistance, -1.0f);
    EXPECT_EQ(read->referenceFlag, reference ? 1 : 0);
    EXPECT_EQ(read->reference[0], reference ? 5.0f : 0.0f);
    EXPECT_EQ(read->transition, reference ? 0 : 1);
    EXPECT_EQ(kqtbin::writeBody(back.get()), kqtbin::writeBody(file.get()));
  }
}

TEST_F(BinWrite, StampsTheWritersVersionOnTheRecord) {
  for (const kqt::Edition* edition : {&kqt::kEditionHqm, &kqt::kEditionKwl}) {
    kqt::qSetEdition(*edition);
    qpfFilePtr file(qpfNewFile("v.hqm"));
    qpfSetFileVersion(file.get(), 2, 3);
    qpfAddGeometry(kqtbin::simplePatch(file.get()), kqtmodel::withVertices(qpfCreatePolygon(), 3));
    const Bytes bytes = kqtbin::writeBody(file.get());
    EXPECT_TRUE(
        contains(bytes, u8({0x02, 0x20, 0x02, 2, static_cast<unsigned>(edition->writeVersionMinor)})));
    EXPECT_EQ(file->versionMinor, edition->writeVersionMinor);
  }
  kqt::qSetEdition(kqt::kEditionHqm);
}

// The kwl tool line has no point lists and no strip lists: neither is
// written, so its own reader takes the file back.
TEST_F(BinWrite, KwlLineWritesNoPointOrStripLists) {
  kqt::qSetEdition(kqt::kEditionKwl);
  {
    kqtmodel::Log log;
    qpfFilePtr file(qpfNewFile("k.hqm"));
    qpfPatch* patch = kqtbin::simplePatch(file.get());
    qpfAddGeometry(patch, kqtmodel::withVertices(qpfCreatePoint(), 3));
    qpfGeometry* mesh = kqtmodel::withVertices(qpfCreatePmesh(), 3);
    qpfAddCList(mesh, kqtmodel::clistOf(3, {0, 1, 2}));
    qpfAddSList(mesh, qpfCreateSList(3, 3));
    qpfAddGeometry(patch, mesh);
    int result = -9;
    const Bytes bytes = kqtbin::writeBody(file.get(), 0, &result);
    EXPECT_EQ(result, 0);
    EXPECT_NE(log.text().find("Unknown geometry type (80).\n"), std::string::npos);
    EXPECT_FALSE(contains(bytes, u8({0x4E, 0x00})));
    qpfFilePtr back = kqtbin::readBody(bytes, &result);
    EXPECT_EQ(result, 0) << log.text();
  }
  kqt::qSetEdition(kqt::kEditionHqm);
}

// Decision: the format has no vertex list for normals and colours together;
// the cooked colours are written and the file reads back.
TEST_F(BinWrite, NormalsWithColoursWriteTheColoursOnly) {
  kqtmodel::Log log;
  qpfFilePtr file(qpfNewFile("nc.hqm"));
  qpfPatch* patch = kqtbin::simplePatch(file.get());
  qpfSetSurfaceVertex(patch->lod->object, 3, 1);
  qpfSetSurfaceVertex(patch, 3, 1);
  qpfGeometry* g = kqtmodel::withVertices(qpfCreatePolygon(), 3);
  const float colour[4] = {0.25f, 0.5f, 0.75f, 1};
  for (qpfVertex* v = qpfGetFrstVERTEX(g); v != nullptr; v = qpfVertexNext(v)) qpfSetVertexColour(v, colour);
  qpfAddGeometry(patch, g);
  int result = -9;
  const Bytes bytes = kqtbin::writeBody(file.get(), 0, &result);
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(contains(bytes, u8({0x83})));
  EXPECT_TRUE(contains(bytes, u8({0x36, 0x20, 0x01, 0x02})));
  EXPECT_TRUE(contains(bytes, u8({0x82, 0x00, 84})));
  EXPECT_NE(log.text().find("only the colours are written"), std::string::npos);
  qpfFilePtr back = kqtbin::readBody(bytes, &result);
  ASSERT_EQ(result, 0);
  qpfPatch* p = qpfGetFrstPatch(qpfGetFrstLOD(qpfGetFrstObject(back.get())));
  EXPECT_EQ(p->vertexFlags, 2);
  float got[4];
  qpfGetVertexColour(qpfGetFrstVERTEX(qpfGetFrstGeometry(p)), got);
  EXPECT_EQ(got[1], 0.5f);
}

// Decision: a bound tree nested beyond the reader's block-end stack would
// make an unreadable file; the write is refused before any byte goes out.
TEST_F(BinWrite, DeepBoundTreeIsRefusedWholeAtTheLimit) {
  for (const int levels : {9, 10}) {
    kqtmodel::Log log;
    qpfFilePtr file(qpfNewFile("deep.hqm"));
    qpfAddGeometry(kqtbin::simplePatch(file.get()), kqtmodel::withVertices(qpfCreatePolygon(), 3));
    qpfBound* parent = qpfCreateBound();
    qpfAddBound(file.get(), parent);
    for (int i = 1; i < levels; ++i) {
      qpfBound* child = qpfCreateBound();
      qpfAddBoundChild(parent, child);
      parent = child;
    }
    int result = -9;
    const Bytes bytes = kqtbin::writeBody(file.get(), 0, &result);
    if (levels == 9) {
      EXPECT_EQ(result, 0);
      qpfFilePtr back = kqtbin::readBody(bytes, &result);
      EXPECT_EQ(result, 0) << log.text();
    } else {
      EXPECT_EQ(result, -1);
      EXPECT_TRUE(bytes.empty());
      EXPECT_NE(log.text().find("nested deeper than 9 levels"), std::string::npos);
    }
  }
}

TEST_F(BinWrite, PmeshIndexOutsideItsPoolIsRefused) {
  kqtmodel::Log log;
  qpfFilePtr file(qpfNewFile("bad.hqm"));
  qpfGeometry* mesh = kqtmodel::withVertices(qpfCreatePmesh(), 3);
  qpfAddCList(mesh, kqtmodel::clistOf(3, {0, 1, 3}));
  qpfAddGeometry(kqtbin::simplePatch(file.get()), mesh);
  int result = -9;
  const Bytes bytes = kqtbin::writeBody(file.get(), 0, &result);
  EXPECT_EQ(result, -1);
  EXPECT_TRUE(bytes.empty());
  EXPECT_NE(log.text().find("Pmesh index 3 outside its vertex pool of 3 vertices"), std::string::npos);
}

// A pmesh read from a file skips the writer's index check while its lists
// stay as read; each kind of edit after the read brings the check back, so a
// bad index is still refused with the same report.
TEST_F(BinWrite, PmeshIndicesEditedAfterTheReadAreCheckedAgain) {
  const auto readMesh = [](qpfFilePtr* holder) {
    qpfFilePtr file(qpfNewFile("mesh.hqm"));
    qpfGeometry* mesh = kqtmodel::withVertices(qpfCreatePmesh(), 4);
    qpfAddCList(mesh, kqtmodel::clistOf(3, {0, 1, 2, 1, 2, 3}));
    qpfAddGeometry(kqtbin::simplePatch(file.get()), mesh);
    int result = -9;
    *holder = kqtbin::readBody(kqtbin::writeBody(file.get(), 0, &result), &result);
    EXPECT_EQ(result, 0);
    return qpfGetFrstGeometry(qpfGetFrstPatch(qpfGetFrstLOD(qpfGetFrstObject(holder->get()))));
  };
  const struct {
    const char* edit;
    void (*apply)(qpfGeometry* mesh, qpfCList* cl, qpfGeometry* small);
    const char* report;
  } cases[] = {
      {"face set",
       [](qpfGeometry*, qpfCList* cl, qpfGeometry*) {
         const int32_t face[3] = {0, 1, 9};
         ASSERT_EQ(qpfSetCListFace(cl, 0, face), 0);
       },
       "Pmesh index 9 outside its vertex pool of 4 vertices"},
      {"face written through its address",
       [](qpfGeometry*, qpfCList* cl, qpfGeometry*) { qpfGetCListFace(cl, 1)[2] = 7; },
       "Pmesh index 7 outside its vertex pool of 4 vertices"},
      {"face added", [](qpfGeometry*, qpfCList* cl, qpfGeometry*) { qpfCreateCListFace(cl)[1] = 4; },
       "Pmesh index 4 outside its vertex pool of 4 vertices"},
      {"whole array written", [](qpfGeometry*, qpfCList* cl, qpfGeometry*) { qpfGetCListIndices(cl)[0] = -1; },
       "Pmesh index -1 outside its vertex pool of 4 vertices"},
      {"face deleted, then one written",
       [](qpfGeometry*, qpfCList* cl, qpfGeometry*) {
         ASSERT_EQ(qpfDeleteCListFace(cl, 0), 0);
         const int32_t face[3] = {5, 1, 2};
         ASSERT_EQ(qpfSetCListFace(cl, 0, face), 0);
       },
       "Pmesh index 5 outside its vertex pool of 4 vertices"},
      {"pool shrunk", [](qpfGeometry* mesh, qpfCList*, qpfGeometry*) { qpfFreeVertex(qpfGetNthVERTEX(mesh, 3)); },
       "Pmesh index 3 outside its vertex pool of 3 vertices"},
      {"list moved to a smaller pmesh",
       [](qpfGeometry*, qpfCList* cl, qpfGeometry* small) { ASSERT_EQ(qpfAddCList(small, cl), 0); },
       "Pmesh index 3 outside its vertex pool of 3 vertices"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.edit);
    kqtmodel::Log log;
    qpfFilePtr file;
    qpfGeometry* mesh = readMesh(&file);
    ASSERT_NE(mesh, nullptr);
    qpfCList* cl = qpfGetFrstCList(mesh);
    ASSERT_NE(cl, nullptr);
    // As read, the list needs no second look.
    EXPECT_TRUE(qpfCListKnownInPool(cl, 4));
    qpfGeometry* small = kqtmodel::withVertices(qpfCreatePmesh(), 3);
    qpfAddGeometry(qpfGetFrstPatch(qpfGetFrstLOD(qpfGetFrstObject(file.get()))), small);
    c.apply(mesh, cl, small);
    int result = -9;
    const Bytes bytes = kqtbin::writeBody(file.get(), 0, &result);
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(bytes.empty());
    EXPECT_NE(log.text().find(c.report), std::string::npos) << log.text();
  }
  // Unedited, a grown pool still holds every index and the file is written.
  qpfFilePtr file;
  qpfGeometry* mesh = readMesh(&file);
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(qpfAddVERTEX(mesh, qpfCreateVertex()), 0);
  EXPECT_TRUE(qpfCListKnownInPool(qpfGetFrstCList(mesh), 5));
  int result = -9;
  EXPECT_FALSE(kqtbin::writeBody(file.get(), 0, &result).empty());
  EXPECT_EQ(result, 0);
}

// Mended losses: a patch's name alone, its lock alone and a named material
// of another name under the same kind are written and read back.
TEST_F(BinWrite, PatchDifferencesTheCompareIgnoresSurviveARoundTrip) {
  qpfFilePtr file(qpfNewFile("names.hqm"));
  qpfPatch* patch = kqtbin::simplePatch(file.get());
  qpfObject* object = patch->lod->object;
  qpfSetSurfaceName(object, qpfDupName("obj"));
  qpfSetSurfaceF_Material(object, 1, qpfDupName("red"));
  qpfCopySurface(patch, object);
  qpfSetSurfaceName(patch, qpfDupName("part"));
  qpfAddGeometry(patch, kqtmodel::withVertices(qpfCreatePolygon(), 3));
  qpfPatch* locked = qpfCreatePatch();
  qpfCopySurface(locked, object);
  qpfSetSurfaceLock(locked, 256);
  qpfSetSurfaceF_Material(locked, 1, qpfDupName("blue"));
  qpfAddPatch(patch->lod, locked);
  qpfAddGeometry(locked, kqtmodel::withVertices(qpfCreatePolygon(), 3));
  int result = -9;
  qpfFilePtr back = kqtbin::readBody(kqtbin::writeBody(file.get()), &result);
  ASSERT_EQ(result, 0);
  qpfPatch* first = qpfGetFrstPatch(qpfGetFrstLOD(qpfGetFrstObject(back.get())));
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->name, "part");
  qpfPatch* second = qpfGetNextPatch(first);
  ASSERT_NE(second, nullptr);
  EXPECT_STREQ(second->name, "obj");
  EXPECT_EQ(second->lock, 255);
  EXPECT_STREQ(second->frontName, "blue");
}

// What the format cannot carry: an unnamed patch of a named object takes the
// object's name, a patch without special data gets the single byte 0.
TEST_F(BinWrite, LossesTheFormatForces) {
  qpfFilePtr file(qpfNewFile("loss.hqm"));
  qpfPatch* patch = kqtbin::simplePatch(file.get());
  qpfObject* object = patch->lod->object;
  qpfSetSurfaceName(object, qpfDupName("obj"));
  qpfString* special = qpfCreateString();
  auto* data = static_cast<uint8_t*>(std::malloc(2));
  data[0] = 4;
  data[1] = 2;
  qpfSetString(special, 2, data);
  qpfSetSurfaceSpecial(object, special);
  qpfSetSurfacePlane(patch, 2);
  qpfAddGeometry(patch, kqtmodel::withVertices(qpfCreatePolygon(), 3));
  int result = -9;
  qpfFilePtr back = kqtbin::readBody(kqtbin::writeBody(file.get()), &result);
  ASSERT_EQ(result, 0);
  qpfPatch* p = qpfGetFrstPatch(qpfGetFrstLOD(qpfGetFrstObject(back.get())));
  EXPECT_STREQ(p->name, "obj");
  ASSERT_NE(p->special, nullptr);
  EXPECT_EQ(p->special->length, 1);
  EXPECT_EQ(p->special->data[0], 0);
  EXPECT_EQ(p->plane, 2);
}

// A geometry without vertices is written without a vertex list; it reads
// back as an empty geometry (which the content check then removes).
TEST_F(BinWrite, GeometriesWithoutVerticesReadBack) {
  qpfFilePtr file(qpfNewFile("e.hqm"));
  qpfPatch* patch = kqtbin::simplePatch(file.get());
  qpfAddGeometry(patch, qpfCreatePolygon());
  qpfAddGeometry(patch, qpfCreatePmesh());
  qpfAddGeometry(patch, kqtmodel::withVertices(qpfCreateLine(), 2));
  int result = -9;
  const Bytes bytes = kqtbin::writeBody(file.get(), 0, &result);
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(contains(bytes, u8({0x43, 0x00, 0x00, 0x46, 0x00, 0x00})));
  qpfFilePtr back = kqtbin::readBody(bytes, &result);
  ASSERT_EQ(result, 0);
  qpfGeometry* g = qpfGetFrstGeometry(qpfGetFrstPatch(qpfGetFrstLOD(qpfGetFrstObject(back.get()))));
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->kind, kqpfPolygon);
  EXPECT_EQ(qpfGetVertexCount(g), 0);
  EXPECT_EQ(qpfGetNextGeometry(g)->kind, kqpfPmesh);
  EXPECT_EQ(qpfCheckFile(back.get()), 0);
  EXPECT_EQ(qpfGetFileNoGeometries(back.get()), 1);
}

// Index arrays longer than the output buffer go out in one request.
TEST_F(BinWrite, LargeConnectionListsRoundTripAndFailCleanly) {
  // An index array past the writer's buffer is written as it lies, in
  // parts of at most 4 MiB: the head, its parts and the tail are the write
  // requests, and a failure at any of them fails the whole write.
  const struct {
    int32_t faces;
    int64_t requests;
  } cases[] = {{100000, 3}, {400000, 4}};  // 1.2 MB: one part; 4.8 MB: two
  for (const auto& c : cases) {
    qpfFilePtr file(qpfNewFile("big.hqm"));
    qpfGeometry* mesh = kqtmodel::withVertices(qpfCreatePmesh(), 3);
    qpfCList* faces = qpfCreateCList(3, c.faces);
    int32_t* indices = qpfGetCListIndices(faces);
    for (int i = 0; i < 3 * c.faces; ++i) indices[i] = i % 3;
    qpfAddCList(mesh, faces);
    qpfAddGeometry(kqtbin::simplePatch(file.get()), mesh);
    int result = -9;
    const Bytes bytes = kqtbin::writeBody(file.get(), 0, &result);
    ASSERT_EQ(result, 0);
    qpfFilePtr back = kqtbin::readBody(bytes, &result);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(kqtbin::writeBody(back.get()), bytes);
    for (int64_t n = 1; n <= c.requests + 1; ++n) {
      kqtmodel::Log log;
      qflSetWriteFault(n, 0);
      const Bytes cut = kqtbin::writeBody(file.get(), 0, &result);
      qflResetFaults();
      EXPECT_EQ(result, n <= c.requests ? -1 : 0) << c.faces << " " << n;
      EXPECT_EQ(cut.size() == bytes.size(), n > c.requests) << c.faces << " " << n;
    }
  }
}

// A named file written in many pieces (buffered ones and index arrays as
// they lie, the disk's copy started as it goes) holds exactly the bytes of
// the same write to memory.
TEST_F(BinWrite, AFileOnDiskHoldsTheBytesOfTheWriteToMemory) {
  qpfFilePtr file(qpfNewFile("disk.hqm"));
  qpfPatch* patch = kqtbin::simplePatch(file.get());
  for (int i = 0; i < 120000; ++i) qpfAddGeometry(patch, kqtmodel::withVertices(qpfCreatePolygon(), 3));
  qpfGeometry* mesh = kqtmodel::withVertices(qpfCreatePmesh(), 3);
  qpfCList* faces = qpfCreateCList(3, 700000);
  int32_t* indices = qpfGetCListIndices(faces);
  for (int i = 0; i < 3 * 700000; ++i) indices[i] = (i * 7) % 3;
  qpfAddCList(mesh, faces);
  qpfAddGeometry(patch, mesh);
  const kqttest::ScratchDir dir;
  // note: the file's write checks the model first (its root bound comes
  // in), so the memory write follows it.
  ASSERT_EQ(qpfWriteFile(dir.at("disk.hqm").c_str(), file.get()), 0);
  const Bytes bytes = kqtbin::writeBody(file.get());
  ASSERT_GT(bytes.size(), size_t{12} << 20);
  EXPECT_TRUE(kqttest::readBytes(dir.at("disk.hqm")) == bytes);
}

// A file on disk large enough for its disk copy to be followed as it grows
// fails as a whole at a failed write anywhere (the buffered head, an index
// array's part, the tail), and is whole when no write fails.
TEST_F(BinWrite, ALargeFileOnDiskFailsWholeAtAnyFailedWrite) {
  qpfFilePtr file(qpfNewFile("follow.hqm"));
  qpfGeometry* mesh = kqtmodel::withVertices(qpfCreatePmesh(), 3);
  qpfCList* faces = qpfCreateCList(3, 800000);
  int32_t* indices = qpfGetCListIndices(faces);
  for (int i = 0; i < 3 * 800000; ++i) indices[i] = i % 3;
  qpfAddCList(mesh, faces);
  qpfAddGeometry(kqtbin::simplePatch(file.get()), mesh);
  const kqttest::ScratchDir dir;
  // note: the file's write checks the model first (its root bound comes
  // in), so the memory write to compare with follows the whole one.
  for (const int64_t n : {1, 2, 3, 4, 0}) {
    kqtmodel::Log log;
    if (n > 0) qflSetWriteFault(n, 0);
    const int result = qpfWriteFile(dir.at("follow.hqm").c_str(), file.get());
    qflResetFaults();
    EXPECT_EQ(result == 0, n == 0) << n;
    if (n == 0) {
      EXPECT_TRUE(kqttest::readBytes(dir.at("follow.hqm")) == kqtbin::writeBody(file.get()));
    }
  }
}

// Points are written in link order wherever the records lie: a pool list
// whose records are now next to each other, now apart (vertices of two
// meshes made in turn), longer than the writer's buffer.
TEST_F(BinWrite, PointsFollowTheLinksWhereverTheRecordsLie) {
  qpfFilePtr file(qpfNewFile("apart.hqm"));
  qpfGeometry* meshes[2] = {qpfCreatePmesh(), qpfCreatePmesh()};
  Bytes expected;
  const auto add = [](qpfGeometry* g, float x) {
    qpfVertex* v = qpfCreateVertex();
    const float point[3] = {x, 1.0f, 2.0f};
    qpfSetVertexPoint(v, point);
    qpfAddVERTEX(g, v);
  };
  for (int i = 0; i < 7000; ++i) {
    add(meshes[0], static_cast<float>(i));
    const Bytes point = f32({static_cast<float>(i), 1.0f, 2.0f});
    expected.insert(expected.end(), point.begin(), point.end());
    if (i % 3 == 0 || (i > 3000 && i < 3100)) add(meshes[1], -static_cast<float>(i));
  }
  for (qpfGeometry* g : meshes) {
    qpfCList* face = qpfCreateCList(3, 1);
    int32_t* indices = qpfGetCListIndices(face);
    indices[0] = 0, indices[1] = 1, indices[2] = 2;
    qpfAddCList(g, face);
  }
  qpfPatch* patch = kqtbin::simplePatch(file.get());
  qpfAddGeometry(patch, meshes[0]);
  qpfAddGeometry(patch, meshes[1]);
  int result = -9;
  const Bytes bytes = kqtbin::writeBody(file.get(), 0, &result);
  ASSERT_EQ(result, 0);
  EXPECT_TRUE(contains(bytes, expected));
  qpfFilePtr back = kqtbin::readBody(bytes, &result);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(kqtbin::writeBody(back.get()), bytes);
}

// Vertex lists of a megabyte and more are formatted while the writer
// writes: their values come out in link order wherever the records lie,
// with and without attributes; a failed write anywhere fails the whole
// write, and a list that ends before its count is reported as before.
TEST_F(BinWrite, LongVertexListsHoldTheirValuesInLinkOrder) {
  constexpr int kVertices = 110000;  // 1.3 MB of points alone
  for (const int flags : {0, 9}) {
    qpfFilePtr file(qpfNewFile("long.hqm"));
    qpfPatch* patch = kqtbin::simplePatch(file.get());
    qpfSetSurfaceVertex(patch->lod->object, flags, 1);
    qpfSetSurfaceVertex(patch, flags, 1);
    qpfGeometry* meshes[2] = {qpfCreatePmesh(), qpfCreatePmesh()};
    Bytes expected;
    const auto append = [&expected](std::initializer_list<float> values) {
      const Bytes b = f32(values);
      expected.insert(expected.end(), b.begin(), b.end());
    };
    for (int i = 0; i < kVertices; ++i) {
      const auto x = static_cast<float>(i);
      const float point[3] = {x, 0.5f, -x};
      const float normal[3] = {0.0f, 1.0f, x};
      const float uv[2] = {x * 0.25f, 2.0f};
      qpfVertex* v = qpfCreateVertex();
      qpfSetVertexPoint(v, point);
      if (flags != 0) {
        ASSERT_EQ(qpfSetVertexNormal(v, normal), 0);
        ASSERT_EQ(qpfSetVertexTexture(v, uv), 0);
      }
      qpfAddVERTEX(meshes[0], v);
      append({point[0], point[1], point[2]});
      if (flags != 0) append({normal[0], normal[1], normal[2], uv[0], uv[1]});
      // note: records of the second mesh between some of the first's.
      if (i % 3 == 0 || (i > 50000 && i < 50500)) qpfAddVERTEX(meshes[1], kqtmodel::vertexAt(-x, 0, 0));
    }
    for (qpfGeometry* g : meshes) {
      qpfAddCList(g, kqtmodel::clistOf(3, {0, 1, 2}));
      qpfAddGeometry(patch, g);
    }
    int result = -9;
    const Bytes whole = kqtbin::writeBody(file.get(), 0, &result);
    ASSERT_EQ(result, 0);
    EXPECT_TRUE(contains(whole, expected)) << flags;
    qpfFilePtr back = kqtbin::readBody(whole, &result);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(kqtbin::writeBody(back.get()), whole);
    EXPECT_GT(failWritesUntilWhole(file.get(), whole), 4);
    kqtmodel::Log log;
    qpfPmesh* pool = qpfGeometryPmesh(meshes[0]);
    ++pool->vertexCount;
    kqtbin::writeBody(file.get(), 0, &result);
    --pool->vertexCount;
    EXPECT_EQ(result, -1);
    EXPECT_NE(log.text().find("incorrect block length"), std::string::npos) << log.text();
  }
}

// Write, read, write: the same bytes, in both precisions.
TEST_F(BinWrite, RoundTripIsByteIdentical) {
  for (const int precision : {0, 1}) {
    for (qpfFile* (*make)() : {kqtbin::richGeometry, kqtbin::richMaterials}) {
      kqtmodel::Log log;
      qpfFilePtr file(make());
      int result = -9;
      const Bytes first = kqtbin::writeBody(file.get(), precision, &result);
      ASSERT_EQ(result, 0);
      EXPECT_GT(first.size(), 200u);
      qpfFilePtr back = kqtbin::readBody(first, &result);
      ASSERT_EQ(result, 0) << log.text();
      EXPECT_EQ(back->precision, precision);
      const Bytes second = kqtbin::writeBody(back.get(), precision, &result);
      EXPECT_EQ(result, 0);
      EXPECT_EQ(first, second) << "precision " << precision;
      EXPECT_EQ(log.text(), "");
    }
  }
}

TEST_F(BinWrite, FailedWritesAreFailures) {
  qpfFilePtr file(kqtbin::richGeometry());
  const Bytes whole = kqtbin::writeBody(file.get());
  EXPECT_GT(failWritesUntilWhole(file.get(), whole), 1);
}

}  // namespace

namespace {

// Polygons and strips are sized and written in place unless the monitor
// reports each block; both ways give the same bytes, result and reports,
// for lists of every header form, empty lists, lists that end before their
// count, and every vertex format.
TEST_F(BinWrite, VertexGeometryInPlaceWritesAsBlockByBlock) {
  struct Fixture {
    const char* what;
    void (*fill)(qpfFile*);
  };
  const Fixture fixtures[] = {
      {"rich model", nullptr},
      {"lists of each length form",
       [](qpfFile* f) {
         qpfPatch* p = kqtbin::simplePatch(f);
         for (int n : {0, 3, 21, 22, 5461, 5462, 30000}) {
           qpfAddGeometry(p, kqtmodel::withVertices(qpfCreatePolygon(), n));
           qpfAddGeometry(p, kqtmodel::withVertices(qpfCreateTristrip(), n));
           qpfAddGeometry(p, kqtmodel::withVertices(qpfCreatePolystrip(), n));
         }
       }},
      {"triangles across the buffer's end",
       [](qpfFile* f) {
         qpfPatch* p = kqtbin::simplePatch(f);
         for (int i = 0; i < 3000; ++i)
           qpfAddGeometry(p, kqtmodel::withVertices(qpfCreatePolygon(), 3 + i % 15));
       }},
      {"list ending before its count",
       [](qpfFile* f) {
         qpfGeometry* g = kqtmodel::withVertices(qpfCreatePolygon(), 4);
         (void)qpfIncVertexCount(g, 2);
         qpfAddGeometry(kqtbin::simplePatch(f), g);
       }},
      {"textured surface",
       [](qpfFile* f) {
         qpfPatch* p = kqtbin::simplePatch(f);
         p->vertexFlags = kqpfVertexTexture;
         qpfAddGeometry(p, kqtmodel::withVertices(qpfCreateTristrip(), 7));
       }},
  };
  for (const Fixture& f : fixtures) {
    SCOPED_TRACE(f.what);
    for (int precision = 0; precision < 2; ++precision) {
      std::string reports[2];
      int results[2] = {-9, -9};
      Bytes written[2];
      for (int monitored = 0; monitored < 2; ++monitored) {
        qpfFilePtr file(f.fill != nullptr ? qpfNewFile("w.hqm") : kqtbin::richGeometry());
        if (f.fill != nullptr) f.fill(file.get());
        kqtmodel::Log log;
        qpgLogState.monitorMask = monitored != 0 ? kMonitorBinWrite : 0;
        written[monitored] = kqtbin::writeBody(file.get(), precision, &results[monitored]);
        qpgLogState.monitorMask = 0;
        reports[monitored] = kqtbin::withoutMonitorLines(log.text());
      }
      EXPECT_EQ(results[0], results[1]);
      EXPECT_EQ(reports[0], reports[1]);
      EXPECT_EQ(written[0], written[1]);
    }
  }
}

}  // namespace
