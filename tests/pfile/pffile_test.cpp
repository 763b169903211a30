// File record: the template and time stamp, magic detection of every
// encoding, opening only the version-2 binary encoding, joining files (what
// moves, what is freed, refused records, header differences) and freeing.
#include "pfile/pffile.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "pfile/pfparser.h"
#include "pfile/support/modelfixture.h"
#include "util/edition.h"
#include "util/flfile.h"
#include "util/pgeneral.h"

namespace {

using kqtmodel::heapText;
using kqtmodel::Log;
using kqtmodel::ModelTest;
using kqtmodel::withVertices;

// The tests make file records, from the template or from a stream, fill them with small models and
// then join, close or free them. Detection reads the leading bytes of a stream and leaves it where
// the chosen reader goes on, and opening builds on that. Ownership decides how a test holds a
// record: qpfFilePtr frees it at scope end, while a source that a join will consume is a plain
// pointer, because a successful join frees it. Log collects the messages, so silence can be
// checked as well as reports.
class FileRecord : public ModelTest {};

TEST_F(FileRecord, NewRecordFromTheTemplate) {
  // The clock is read before the record is made, so the expected year comes from the same moment
  // or just before it.
  std::time_t before = std::time(nullptr);
  qpfFilePtr file(qpfNewFile("model.hqm"));
  std::tm local{};
  localtime_r(&before, &local);
  EXPECT_STREQ(qpfGetFileName(file.get()), "model.hqm");
  int32_t major = 0;
  int32_t minor = 0;
  // The return value only tells whether a header was read. The version numbers are filled in
  // either way, here from the template.
  EXPECT_EQ(qpfGetFileVersion(file.get(), &major, &minor), 0);  // no header read
  EXPECT_EQ(major, 2);
  EXPECT_EQ(minor, 7);
  int32_t day = 0;
  int32_t month = 0;
  int32_t year = 0;
  qpfGetFileDate(file.get(), &day, &month, &year);
  // The year is kept as std::tm keeps it, counted from 1900, so 2000 would be 100. The month
  // differs from std::tm in running from 1 to 12.
  EXPECT_EQ(year, local.tm_year);
  EXPECT_GE(month, 1);
  EXPECT_LE(month, 12);
  EXPECT_EQ(qpfGetFileScale(file.get()), 1.0f);
  EXPECT_EQ(qpfGetFilePrecision(file.get()), 0);
  EXPECT_EQ(qpfGetFileFormat(file.get()), kqpfFormatGeometry);
  EXPECT_EQ(qpfGetFileType(file.get()), kqpfTypeBinary2);
  // Each slot starts at -1, the mark by which the count getters know that nothing was counted yet.
  for (int32_t count : file->counts) EXPECT_EQ(count, -1);
  file->headerRead = 1;
  EXPECT_EQ(qpfGetFileVersion(file.get(), &major, &minor), 1);
  qpfFilePtr nameless(qpfNewFile(nullptr));
  EXPECT_EQ(qpfGetFileName(nameless.get()), nullptr);
}

TEST_F(FileRecord, VersionFollowsTheEdition) {
  struct Case {
    const kqt::Edition* edition;
    int minor;
  } cases[] = {{&kqt::kEditionHqm, 7}, {&kqt::kEditionKwl, 6}, {&kqt::kEditionConverterNewest, 8}};
  for (const Case& c : cases) {
    // The edition is a shared setting, so it has to be set before the record is made. The new
    // record takes its minor version from it.
    kqt::qSetEdition(*c.edition);
    int32_t major = 0;
    int32_t minor = 0;
    qpfGetLibraryVersion(&major, &minor);
    EXPECT_EQ(major, 2);
    EXPECT_EQ(minor, c.minor);
    qpfFilePtr file(qpfNewFile("f"));
    qpfGetFileVersion(file.get(), &major, &minor);
    EXPECT_EQ(minor, c.minor);
  }
}

// One detection case: the stream's bytes, the encoding expected, and the offset at which detection
// must leave the stream.
struct Detect {
  std::string bytes;
  int32_t type;
  int64_t positionAfter;
};

TEST(Detection, EveryMagicAndTheFallback) {
  // The length is passed so that the string takes the whole array and does not stop at a zero
  // byte.
  std::string banner(kqpfV1Banner, sizeof kqpfV1Banner);
  // A full match leaves the stream after the magic. On a mismatch only the differing byte is given
  // back: for "MRV-X" four bytes match, the fifth is read and returned, and the offset is 4, not
  // 0. When the input ends inside a magic there is no byte to give back, so "MRV-KWL" stays at 7.
  const Detect cases[] = {
      {"MRV-KWL2rest", kqpfTypeBinary2, 8},
      {"MRV-RWL2\n", kqpfTypeText2, 8},
      {banner + "xx", kqpfTypeBinary1, 31},
      {"OBJECT", kqpfTypeText1, 0},      // the first byte matched nothing: back at the start
      {"MRV-X", kqpfTypeText1, 4},       // steps back over the one byte that differed
      {"kwl v1.0 other", kqpfTypeText1, 9},
      {"", kqpfTypeText1, 0},
      {"MRV-KWL", kqpfTypeText1, 7},     // ends inside the magic
  };
  for (const Detect& c : cases) {
    qflFile* stream = qflOpenMemory(c.bytes.data(), c.bytes.size(), "mem");
    EXPECT_EQ(qpfDetectFileType(stream), c.type) << c.bytes;
    EXPECT_EQ(qflTell(stream), c.positionAfter) << c.bytes;
    // Reading on shows that the byte given back is really delivered again, which the offset alone
    // would not prove. Cases that stop at the end of the input have no byte to compare.
    if (c.type == kqpfTypeText1 && c.positionAfter < static_cast<int64_t>(c.bytes.size())) {
      EXPECT_EQ(qflGetc(stream), static_cast<unsigned char>(c.bytes[static_cast<size_t>(c.positionAfter)]));
    }
    qflClose(stream);
  }
}

TEST(Detection, StepBackWorksOnAStream) {
  FILE* tmp = std::tmpfile();
  std::fputs("OBJ", tmp);
  // The writes left the position at the end, and C also requires a reposition between writing and
  // reading the same stream.
  std::rewind(tmp);
  qflFile* stream = qflOpenStream(tmp, false, "tmp");
  EXPECT_EQ(qpfDetectFileType(stream), kqpfTypeText1);
  EXPECT_EQ(qflGetc(stream), 'O');
  // The FILE remains the test's own, so the wrapper is closed first and the FILE after it.
  qflClose(stream);
  std::fclose(tmp);
}

TEST(Opening, OnlyTheBinaryVersionTwoEncodingIsAccepted) {
  struct Case {
    // The second case is a known encoding, yet it is refused just like empty input and garbage.
    // Recognising a magic is not enough to open a file.
    std::string bytes;
    bool accepted;
  } cases[] = {{"MRV-KWL2\x03", true}, {"MRV-RWL2\n", false}, {"", false}, {"garbage", false}};
  for (const Case& c : cases) {
    // A new Log for each case keeps one refusal's message out of the next comparison.
    Log log;
    qflFile* stream = qflOpenMemory(c.bytes.data(), c.bytes.size(), "mem");
    qpfFilePtr file(qpfOpenFileHandle(stream, "in.hqm"));
    EXPECT_EQ(file != nullptr, c.accepted) << c.bytes;
    if (file) {
      EXPECT_EQ(file->mode, kqpfModeRead);
      EXPECT_EQ(qflTell(file->stream), 8);
      EXPECT_EQ(log.text(), "");
    } else {
      EXPECT_EQ(qpgLogState.lastError, kErrFormat);
      EXPECT_EQ(log.text(), "prog Error: Source file [in.hqm] is not kwl v2.0 format\n");
    }
  }
  Log log;
  // The eight bytes of the magic alone are enough to open: nothing after them is read at this
  // point.
  qflFile* stream = qflOpenMemory("MRV-KWL2", 8, "mem");
  qpfFilePtr standardInput(qpfOpenFileHandle(stream, nullptr));
  EXPECT_STREQ(qpfGetFileName(standardInput.get()), "Std In");
  EXPECT_EQ(qpfOpenFile("/nonexistent/dir/file.hqm"), nullptr);
  EXPECT_EQ(log.text(), "");  // an open failure is the caller's to report
}

TEST(Opening, ByNameFromDisk) {
  // mkstemp writes the chosen name into this array, so it must be writable and cannot be a pointer
  // to a literal.
  char path[] = "/tmp/kqt-model-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // The length is 8 bytes of magic plus 3 more. It is given as a number because the data holds
  // zero bytes, at which strlen would stop.
  ASSERT_EQ(write(fd, "MRV-KWL2\x03\x00\x00", 11), 11);
  close(fd);
  qpfFilePtr file(qpfOpenFile(path));
  ASSERT_NE(file, nullptr);
  EXPECT_STREQ(qpfGetFileName(file.get()), path);
  EXPECT_EQ(qpfGetFileType(file.get()), kqpfTypeBinary2);
  EXPECT_EQ(qflGetc(file->stream), 0x03);  // positioned after the magic
  // Closing ends only the stream. The record stays valid and is freed later by its holder.
  EXPECT_EQ(qpfCloseFile(file.get()), 0);
  unlink(path);
}

// Builds a record of the given shape, with one patch and one triangle polygon under each LOD. For
// example, 2 objects with 2 LODs each give 4 patches and 4 polygons. The caller owns the result
// and either wraps it in qpfFilePtr or hands it to a join.
qpfFile* fileWithObjects(const char* name, int objects, int lodsEach) {
  qpfFile* file = qpfNewFile(name);
  for (int i = 0; i < objects; ++i) {
    qpfObject* o = qpfCreateObject();
    qpfAddObject(file, o);
    for (int j = 0; j < lodsEach; ++j) {
      qpfLOD* l = qpfCreateLOD();
      qpfAddLOD(o, l);
      qpfPatch* p = qpfCreatePatch();
      qpfAddPatch(l, p);
      qpfAddGeometry(p, withVertices(qpfCreatePolygon(), 3));
    }
  }
  return file;
}

// Only the name and the red value vary, so two results with the same name are equal exactly when
// their red values are.
qpfMaterial* material(const char* name, float red) {
  qpfMaterial* m = qpfCreateMaterial();
  qpfSetMaterialName(m, heapText(name));
  qpfSetMaterialAmbient(m, red, 1, 1, 0);
  return m;
}

TEST_F(FileRecord, JoinMovesEverythingIntoTheFirstObject) {
  qpfFilePtr dst(fileWithObjects("dst", 1, 1));
  qpfFile* src = fileWithObjects("src", 2, 1);
  // These pointers are taken before the join, since the source cannot be walked once it is freed.
  // Finding the same addresses afterwards shows that the LODs were moved and not copied.
  qpfLOD* dstLod = qpfGetFrstLOD(qpfGetFrstObject(dst.get()));
  qpfLOD* srcLod0 = qpfGetFrstLOD(qpfGetFrstObject(src));
  qpfLOD* srcLod1 = qpfGetFrstLOD(qpfGetNextObject(qpfGetFrstObject(src)));
  qpfAddMaterial(dst.get(), material("red", 1));
  qpfAddMaterial(src, material("blue", 1));
  qpfAddMaterial(src, material("red", 1));  // equal to the destination's: dropped silently
  qpfTexture* t = qpfCreateTexture();
  qpfSetTextureName(t, heapText("wood"));
  qpfAddTexture(src, t);
  auto ramp = [](const char* name) {
    qpfRamp* r = qpfCreateRamp();
    qpfSetRampName(r, heapText(name));
    return r;
  };
  qpfAddRamp(dst.get(), ramp("sky"));
  qpfAddRamp(src, ramp("sky"));  // equal to the destination's: dropped silently
  qpfAddRamp(src, ramp("sea"));
  qpfAddBound(src, qpfCreateBound());
  qpfSetFileComment(src, qpfCreateString());
  Log log;
  ASSERT_EQ(qpfJoinFile(dst.get(), src), 0);  // src is freed
  EXPECT_EQ(log.text(), "");
  qpfObject* only = qpfGetFrstObject(dst.get());
  // The source's objects do not survive as objects. Their LODs are appended to the destination's
  // one object.
  EXPECT_EQ(qpfGetNextObject(only), nullptr);
  std::vector<qpfLOD*> lods;
  for (qpfLOD* l = qpfGetFrstLOD(only); l != nullptr; l = qpfGetNextLOD(l)) lods.push_back(l);
  // The destination's LOD stays first and the source's follow in the order of their objects.
  EXPECT_EQ(lods, (std::vector<qpfLOD*>{dstLod, srcLod0, srcLod1}));
  std::vector<std::string> names;
  for (qpfMaterial* m = qpfGetFrstMaterial(dst.get()); m != nullptr; m = qpfGetNextMaterial(m)) {
    names.push_back(m->name);
    // The parent must be changed with the move, or it would still point at the freed source.
    EXPECT_EQ(qpfGetMaterialParent(m), dst.get());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"red", "blue"}));
  EXPECT_EQ(qpfGetTextureParent(qpfFindTexture(dst.get(), "wood")), dst.get());
  qpfRamp* sky = qpfGetFrstRamp(dst.get());
  ASSERT_NE(sky, nullptr);
  EXPECT_STREQ(qpfGetRampName(sky), "sky");
  ASSERT_NE(qpfGetNextRamp(sky), nullptr);
  EXPECT_STREQ(qpfGetRampName(qpfGetNextRamp(sky)), "sea");
  EXPECT_EQ(qpfGetRampParent(qpfGetNextRamp(sky)), dst.get());
  EXPECT_EQ(qpfGetNextRamp(qpfGetNextRamp(sky)), nullptr);
}

// The materials of a join go over as one add each would take them: the
// same reports in the same order and the same list; the join stops at a
// nameless record (freed), leaving the later ones in the source, wherever
// it lies among runs of many records.
TEST_F(FileRecord, JoinMovesMaterialsAsOneAddEach) {
  // What a join left behind, copied into strings because both records are gone by the time two
  // outcomes are compared.
  struct Outcome {
    int result = 0;
    std::string log;
    std::vector<std::string> kept;  // the destination's, with their red
    std::vector<std::string> left;  // still in the source
  };
  // Lists the materials in order as name and red, such as "m3/0.500000", so that one comparison
  // covers order, names and which of two same-named records was kept.
  auto describe = [](qpfFile* f) {
    std::vector<std::string> all;
    for (qpfMaterial* m = qpfGetFrstMaterial(f); m != nullptr; m = qpfGetNextMaterial(m)) {
      all.push_back(std::string(m->name != nullptr ? m->name : "(none)") + "/" + std::to_string(m->ambient[0]));
    }
    return all;
  };
  // Builds the same two records on each call and moves the materials either with qpfJoinFile or
  // with a loop of single adds. The loop is the reference that the join is measured against.
  auto join = [&](int count, int nameless, bool plain) {
    qpfFilePtr dst(fileWithObjects("dst", 1, 1));
    qpfFile* src = fileWithObjects("src", 1, 1);
    // The destination already holds every seventh name, all with red 1.
    for (int i = 0; i < count; i += 7) qpfAddMaterial(dst.get(), material(("m" + std::to_string(i)).c_str(), 1));
    for (int i = 0; i < count; ++i) {
      // Every third source record has red 0.5. Names whose number divides by 7 therefore clash in
      // two ways: m7 is equal to the destination's, while m0 and m21 differ from theirs.
      qpfMaterial* m = material(("m" + std::to_string(i)).c_str(), i % 3 == 0 ? 0.5f : 1.0f);
      // The add returns the record itself when it takes it. With any other result the record is
      // still the caller's to free.
      if (qpfAddMaterial(src, m) != m) qpfFreeMaterial(m);
      // The name is removed only after the add, because a record without a name would have been
      // refused by the source too.
      if (i == nameless) {
        qpfFreeName(m->name);  // behind the setters: the index is not told
        m->name = nullptr;
      }
    }
    Outcome out;
    // Logging starts after the setup, so only what the transfer reports is compared.
    Log log;
    if (plain) {
      // One add a record, stopping at the first refused.
      out.result = 0;
      // Taking the first record each time ends only because every pass removes it from the source:
      // a successful add moves it to the destination, and a duplicate is freed. A walk by next
      // would follow links that the add has just changed.
      while (qpfMaterial* r = qpfGetFrstMaterial(src)) {
        qpfMaterial* kept = qpfAddMaterial(dst.get(), r);
        if (kept == r) continue;
        // The record is freed before the reason is looked at, so a refused nameless one goes as
        // well, just as in the join.
        qpfFreeMaterial(r);
        if (kept == nullptr) {
          out.result = -1;
          break;
        }
      }
    } else {
      out.result = qpfJoinFile(dst.get(), src);
    }
    out.log = log.text();
    out.kept = describe(dst.get());
    // After a successful join the source no longer exists and must not be touched. After a
    // failure, or after the loop, it is still there and has to be freed here.
    if (out.result != 0 || plain) {
      out.left = describe(src);
      qpfFreeFile(src);
    }
    return out;
  };
  // The second number is the index of the nameless record, and -1 matches none. The cases put it
  // first, last, in the middle of a short run and on both sides of index 256. With {40, 20} the
  // join stops at m20, frees it and leaves m21 to m39, 19 records, in the source.
  for (const auto& [count, nameless] : std::vector<std::pair<int, int>>{{600, -1}, {600, 0}, {600, 255}, {600, 256}, {600, 599}, {40, 20}}) {
    const Outcome run = join(count, nameless, false);
    const Outcome one = join(count, nameless, true);
    EXPECT_EQ(run.result, nameless < 0 ? 0 : -1) << count << " " << nameless;
    EXPECT_EQ(run.log, one.log) << count << " " << nameless;
    EXPECT_EQ(run.kept, one.kept) << count << " " << nameless;
    EXPECT_EQ(run.left, one.left) << count << " " << nameless;
  }
}

TEST_F(FileRecord, JoinReportsDifferentMaterialsAndHeaderValues) {
  qpfFilePtr dst(fileWithObjects("dst", 1, 1));
  qpfFile* src = fileWithObjects("src", 1, 1);
  qpfAddMaterial(dst.get(), material("red", 1));
  qpfAddMaterial(src, material("red", 0.5f));
  qpfSetFileUnits(src, 1);
  qpfSetFileScale(src, 0.001f);
  Log log;
  // Differences in units, scale or material values are reported but do not make the join fail.
  ASSERT_EQ(qpfJoinFile(dst.get(), src), 0);
  std::string text = log.text();
  EXPECT_NE(text.find("prog Warning: File [src] has units 1 and scale 0.001, joined into [dst] with units 0 and "
                      "scale 1 without conversion\n"),
            std::string::npos);
  EXPECT_NE(text.find("2 materials with the same name [red]"), std::string::npos);
  EXPECT_EQ(qpfGetFrstMaterial(dst.get())->ambient[0], 1.0f);  // the destination's stays
  EXPECT_EQ(qpfGetFileUnits(dst.get()), 0);
}

TEST_F(FileRecord, JoinRefusals) {
  Log log;
  qpfFilePtr a(fileWithObjects("a", 1, 1));
  // The self-join has to be caught before anything moves, since a normal join ends by freeing its
  // source, which here is also the destination.
  EXPECT_EQ(qpfJoinFile(a.get(), a.get()), -1);  // into itself: nothing freed
  EXPECT_EQ(qpgLogState.lastError, kErrWrongState);
  EXPECT_NE(qpfGetFrstObject(a.get()), nullptr);
  qpfFilePtr empty(qpfNewFile("empty"));
  // A refused join leaves the source with its caller, so this one is held by qpfFilePtr.
  qpfFilePtr src(fileWithObjects("src", 1, 1));
  EXPECT_EQ(qpfJoinFile(empty.get(), src.get()), -1);  // no object to join into
  EXPECT_NE(qpfGetFrstObject(src.get()), nullptr);
  EXPECT_EQ(qpfJoinFile(nullptr, src.get()), -1);
  // A material file joins into an empty record.
  qpfFile* mats = qpfNewFile("mats");
  qpfAddMaterial(mats, material("m", 1));
  // The missing object matters only when the source has objects to bring. This one has just a
  // material, so the same empty destination now accepts it, and the source is freed.
  EXPECT_EQ(qpfJoinFile(empty.get(), mats), 0);
  EXPECT_NE(qpfFindMaterial(empty.get(), "m"), nullptr);
}

TEST_F(FileRecord, CloseAndFree) {
  Log log;
  qpfFile* file = fileWithObjects("f", 2, 2);
  file->stream = qflOpenMemory("x", 1, "mem");
  EXPECT_EQ(qpfCloseFile(file), 0);
  // Clearing the pointer is what makes the second close harmless: it finds no stream and still
  // returns 0.
  EXPECT_EQ(file->stream, nullptr);
  EXPECT_EQ(qpfCloseFile(file), 0);  // nothing left to close
  qpfSetFileComment(file, qpfCreateString());
  qpfSetFileComment(file, qpfCreateString());  // the first is released
  qpfSetFileSpecial(file, qpfCreateString());
  // The name is heap memory that the record owns, so freeing the record has to release it with the
  // strings and the bound.
  file->frontMaterialName = heapText("front");
  qpfAddBound(file, qpfCreateBound());
  EXPECT_EQ(qpfFreeFile(file), 0);
  EXPECT_EQ(qpfFreeFile(nullptr), -1);

  // A tokenizer on the record is closed with it (leak checker).
  static const qppKeyword keywords[] = {{258, "OBJECT", 1}, {0, nullptr, 0}};
  qpfFile* text = qpfNewFile("t.rqm");
  // Here the record's input is a tokenizer and not a stream, and closing must clear that pointer
  // too, or freeing the record would close it twice.
  text->parser = qppOpenMemory("t.rqm", "OBJECT", 6, 0, " ", "O", " ", 0, keywords);
  ASSERT_NE(text->parser, nullptr);
  EXPECT_EQ(qpfCloseFile(text), 0);
  EXPECT_EQ(text->parser, nullptr);
  qpfFreeFile(text);
  // This is the whole log, so every other close and free in the test was silent.
  EXPECT_EQ(log.text(), "prog Error: Null pointer given to qpfFreeFile\n");
}

TEST_F(FileRecord, FreeAfterAFailedCloseStillReleasesTheTokenizer) {
  // Leak checker: a stream whose close fails is reported, and freeing the
  // record still closes the tokenizer that the failed close left behind.
  static const qppKeyword keywords[] = {{258, "OBJECT", 1}, {0, nullptr, 0}};
  // The stream writes into this vector, so it must live until the record is freed.
  std::vector<uint8_t> sink;
  qpfFile* file = qpfNewFile("out.rqm");
  file->stream = qflOpenMemoryWrite(&sink, "out.rqm");
  ASSERT_EQ(qflWriteRaw(file->stream, "x", 1), 1u);
  file->parser = qppOpenMemory("out.rqm", "OBJECT", 6, 0, " ", "O", " ", 0, keywords);
  ASSERT_NE(file->parser, nullptr);
  Log log;
  // The fault is set after the write has succeeded, so the failure first shows when the stream is
  // closed.
  qflSetWriteFault(0, 1);
  // Freeing returns 0 although the close inside it failed. The failure is visible only in the last
  // error and the log.
  EXPECT_EQ(qpfFreeFile(file), 0);
  // The fault setting belongs to no single stream, so it is reset at once to keep it from reaching
  // later tests.
  qflResetFaults();
  EXPECT_EQ(qpgLogState.lastError, kErrClose);
  EXPECT_EQ(log.text(), "prog Error: Failed to close file [out.rqm]\nInput/output error\n");
}

}  // namespace
