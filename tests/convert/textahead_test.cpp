// Version-2 text written while the binary read goes on: the file holds the
// bytes of the plain write for every model, whether what was written ahead
// is taken or written over, and a read that fails commits nothing.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "convert/pfalfile.h"
#include "pfile/pfbody.h"
#include "pfile/pfcheck.h"
#include "pfile/pfmodel.h"
#include "pfile/pfv2writ.h"
#include "support/scratch.h"
#include "tests/convert/support/textfix.h"
#include "util/edition.h"
#include "util/flfile.h"

namespace fs = std::filesystem;

namespace {

// More geometries than a patch needs before its text goes ahead.
constexpr int kPolygons = 12000;

class TextAhead : public textfix::ConverterTest {
 protected:
  TextAhead() : ConverterTest("textahead_test") {}
};

// A polygon of one vertex, which the content check removes.
qpfGeometry* degeneratePolygon() {
  qpfGeometry* g = qpfCreatePolygon();
  qpfVertex* v = qpfCreateVertex();
  const float p[3] = {1.0f, 2.0f, 3.0f};
  qpfSetVertexPoint(v, p);
  qpfAddVERTEX(g, v);
  return g;
}

// A patch of `count` triangles on a grid, with the attributes of `flags`
// in its vertices and its vertex format; a degenerate polygon before the
// one at `degenerateAt`, if any.
qpfPatch* gridPatch(int count, unsigned flags, float lift, int degenerateAt = -1) {
  qpfPatch* patch = qpfCreatePatch();
  if (flags != 0) qpfSetSurfaceVertex(patch, static_cast<std::int32_t>(flags), 1);
  for (int i = 0; i < count; ++i) {
    if (i == degenerateAt) qpfAddGeometry(patch, degeneratePolygon());
    qpfGeometry* g = qpfCreatePolygon();
    for (int corner = 0; corner < 3; ++corner) {
      qpfVertex* v = qpfCreateVertex();
      const float x = static_cast<float>(i % 100) * 0.25f + (corner == 1 ? 0.25f : 0.0f);
      const float y = static_cast<float>(i / 100) * 0.5f + (corner == 2 ? 0.5f : 0.0f);
      const float p[3] = {x, y, lift + static_cast<float>((i * 7 + corner) % 11) * 0.1f};
      qpfSetVertexPoint(v, p);
      if (flags & kqpfVertexNormal) {
        const float n[3] = {0.0f, 0.6f, 0.8f};
        qpfSetVertexNormal(v, n);
      }
      if (flags & kqpfVertexColour) {
        const float c[4] = {0.25f, 0.5f, static_cast<float>(corner) / 3.0f, 1.0f};
        qpfSetVertexColour(v, c);
      }
      if (flags & kqpfVertexTexture) {
        const float uv[2] = {x / 25.0f, y / 3.0f};
        qpfSetVertexTexture(v, uv);
      }
      qpfAddVERTEX(g, v);
    }
    qpfAddGeometry(patch, g);
  }
  return patch;
}

qpfFile* soupModel(unsigned flags, int degenerateAt = -1) {
  qpfFile* f = qpfNewFile("soup");
  qpfSetFileDate(f, 1, 2, 103);
  qpfSetFileTime(f, 4, 5);
  qpfObject* o = qpfCreateObject();
  qpfAddObject(f, o);
  qpfLOD* lod = qpfCreateLOD();
  qpfAddLOD(o, lod);
  qpfAddPatch(lod, gridPatch(kPolygons, flags, 0.0f, degenerateAt));
  return f;
}

// The text of a model read from `bytes`, through the plain write.
std::string plainText(const std::string& bytes) {
  int result = -1;
  qpfFile* f = textfix::readBytes(bytes, &result);
  EXPECT_EQ(result, 0);
  const std::string text = textfix::writeTextRaw(f);
  qpfFreeFile(f);
  return text;
}

// The text of a model read from `bytes` with its text written ahead to
// `path` (which first holds `oldBytes` of old bytes where text goes ahead);
// *passed the bytes taken from what went ahead.
std::string aheadText(const std::string& bytes, const fs::path& path, std::size_t oldBytes, std::uint64_t* passed) {
  qpfFile* f = qpfOpenAnyHandle(qflOpenMemory(bytes.data(), bytes.size(), "mem"), "mem", 0, 0);
  struct Opener {
    fs::path path;
    std::size_t oldBytes;
    static qflFile* open(void* context, const qpfFile*) {
      const auto* self = static_cast<Opener*>(context);
      qflFile* out = qflOpen(self->path.c_str(), "w+", 0);
      if (out == nullptr) return nullptr;
      qflWriteUnbuffered(out);
      const std::string old(self->oldBytes, '#');
      EXPECT_EQ(qflWriteRaw(out, old.data(), old.size()), old.size());
      return out;
    }
  } opener{path, oldBytes};
  RWLTextAhead* ahead = RWLbeginTextAhead(f, &Opener::open, &opener);
  EXPECT_NE(ahead, nullptr);
  EXPECT_EQ(qpfGetFileBody(f, nullptr), 0);
  (void)qpfCloseFile(f);
  if (RWLtextAheadOpened(ahead)) {
    EXPECT_EQ(RWLwriteTextAhead(ahead, f), 0);
  } else {
    qflFile* out = qflOpen(path.c_str(), "w+", 0);
    qpfFile* record = qpfCreateFileHandle(out, "out", f->format, kqpfTypeText2);
    EXPECT_EQ(RWLfileWrite(record, f), 0);
    qpfFreeFile(record);
  }
  *passed = RWLtextAheadBytesPassed(ahead);
  RWLendTextAhead(ahead);
  qpfFreeFile(f);
  return kqttest::readFile(path);
}

// The binary file of a model as it stands, without the content check
// (which would remove what a case keeps), its root bound as `bound` leaves
// the one the check makes.
std::string rawBinary(qpfFile* f, const std::function<void(qpfBound*)>& bound = {}) {
  EXPECT_EQ(qpfCalcFileBound(f), 0);
  if (bound) bound(f->bound);
  std::vector<std::uint8_t> bytes;
  qpfFile* out = qpfCreateFileHandle(qflOpenMemoryWrite(&bytes, "out"), "out", f->format, kqpfTypeBinary2);
  EXPECT_EQ(qpfPutFileBody(out, f), 0);
  EXPECT_EQ(qpfCloseFile(out), 0);
  qpfFreeFile(out);
  qpfFreeFile(f);
  return std::string(bytes.begin(), bytes.end());
}

TEST_F(TextAhead, TheFileHoldsThePlainWritesBytes) {
  struct Case {
    const char* what;
    std::function<std::string()> bytes;
    bool taken;  // some text written ahead stands
  };
  const Case cases[] = {
      {"soup", [] {
         qpfFile* f = soupModel(0);
         std::string b = textfix::writeBinary(f);
         qpfFreeFile(f);
         return b;
       },
       true},
      {"attributes, a second patch and the objects of every kind after", [] {
         qpfFile* f = soupModel(kqpfVertexNormal | kqpfVertexColour | kqpfVertexTexture);
         qpfLOD* lod = f->firstObject->firstLOD;
         qpfPatch* second = gridPatch(20, kqpfVertexTexture, 3.0f);
         qpfSetSurfaceName(second, qpfDupName("second"));
         qpfAddPatch(lod, second);
         qpfFile* all = textfix::makeGeometryModel();
         while (all->firstObject != nullptr) {
           qpfObject* o = all->firstObject;
           EXPECT_EQ(qpfUnlinkObject(o), 0);
           qpfAddObject(f, o);
         }
         qpfFreeFile(all);
         std::string b = textfix::writeBinary(f);
         qpfFreeFile(f);
         return b;
       },
       true},
      {"long patches one after another, of other formats and surfaces", [] {
         qpfFile* f = soupModel(kqpfVertexNormal);
         qpfLOD* lod = f->firstObject->firstLOD;
         qpfPatch* second = gridPatch(kPolygons, kqpfVertexColour | kqpfVertexTexture, 2.0f);
         qpfSetSurfaceName(second, qpfDupName("second"));
         qpfAddPatch(lod, second);
         qpfAddPatch(lod, gridPatch(kPolygons / 2, 0, 4.0f));
         return rawBinary(f);
       },
       true},
      {"objects one after another, each of long patches", [] {
         qpfFile* f = soupModel(0);
         qpfAddPatch(f->firstObject->firstLOD, gridPatch(kPolygons / 2, kqpfVertexTexture, 1.0f));
         qpfObject* o = qpfCreateObject();
         qpfSetSurfaceName(o, qpfDupName("other"));
         qpfAddObject(f, o);
         qpfLOD* lod = qpfCreateLOD();
         qpfAddLOD(o, lod);
         qpfAddPatch(lod, gridPatch(kPolygons, kqpfVertexNormal, 2.0f));
         return rawBinary(f);
       },
       true},
      {"a stored root bound without its box and sphere, which the check makes", [] {
         return rawBinary(soupModel(0), [](qpfBound* b) {
           b->boxValid = 0;
           b->sphereValid = 0;
         });
       },
       false},
      {"a stored root bound the check keeps as it is", [] {
         return rawBinary(soupModel(0), [](qpfBound* b) { b->maximum[0] = 25.123457f; });
       },
       true},
      // note: written ahead, its text makes the file longer than the write's.
      {"a degenerate polygon the check removes", [] { return rawBinary(soupModel(0, 10)); }, false},
      {"a named level of detail", [] {
         qpfFile* f = soupModel(0);
         qpfSetLODName(f->firstObject->firstLOD, qpfDupName("near"));
         std::string b = textfix::writeBinary(f);
         qpfFreeFile(f);
         return b;
       },
       true},
      {"levels of detail written out, of long patches, then an object of one plain level", [] {
         qpfFile* f = soupModel(kqpfVertexNormal);
         qpfObject* o = f->firstObject;
         qpfSetLODName(o->firstLOD, qpfDupName("near"));
         qpfAddPatch(o->firstLOD, gridPatch(kPolygons / 2, 0, 1.0f));
         qpfLOD* far = qpfCreateLOD();
         qpfSetLODDistance(far, 100.0f, 200.0f);
         qpfAddLOD(o, far);
         qpfAddPatch(far, gridPatch(kPolygons, kqpfVertexTexture, 2.0f));
         qpfObject* next = qpfCreateObject();
         qpfAddObject(f, next);
         qpfLOD* plain = qpfCreateLOD();
         qpfAddLOD(next, plain);
         qpfAddPatch(plain, gridPatch(kPolygons, 0, 3.0f));
         return rawBinary(f);
       },
       true},
      {"an object of one plain level, then one of named levels", [] {
         qpfFile* f = soupModel(0);
         qpfObject* next = qpfCreateObject();
         qpfAddObject(f, next);
         qpfLOD* named = qpfCreateLOD();
         qpfSetLODName(named, qpfDupName("far"));
         qpfAddLOD(next, named);
         qpfAddPatch(named, gridPatch(kPolygons * 2, kqpfVertexColour, 2.0f));
         return rawBinary(f);
       },
       true},
      // note: the first level, plain, is taken for the object's only one
      // while it is read; the second shows it is written out after all.
      {"a plain level of detail, then another", [] {
         qpfFile* f = soupModel(0);
         qpfLOD* second = qpfCreateLOD();
         qpfSetLODDistance(second, 10.0f, 20.0f);
         qpfAddLOD(f->firstObject, second);
         qpfAddPatch(second, gridPatch(kPolygons, 0, 1.0f));
         return rawBinary(f);
       },
       false},
  };
  for (const Case& c : cases) {
    const std::string bytes = c.bytes();
    const std::string plain = plainText(bytes);
    // note: old bytes past the text's end must go, and old bytes where
    // the text before the patch goes must be written over.
    for (std::size_t oldBytes : {std::size_t{0}, 2 * plain.size()}) {
      std::uint64_t passed = 0;
      const std::string ahead = aheadText(bytes, dir_ / "ahead.rqm", oldBytes, &passed);
      EXPECT_TRUE(ahead == plain) << c.what << ", " << oldBytes << " old bytes: " << ahead.size()
                                  << " bytes against " << plain.size();
      EXPECT_EQ(passed > 0, c.taken) << c.what << ": " << passed;
      if (c.taken) {
        EXPECT_GT(passed, plain.size() * 9 / 10) << c.what;
      }
    }
  }
}

// hqmchange: the text the program writes is the plain write's, and a read
// that fails after text went ahead leaves the old output and no other file.
TEST_F(TextAhead, HqmchangeWritesThePlainTextAndCommitsNothingOfAFailedRead) {
  qpfFile* model = soupModel(kqpfVertexTexture);
  const std::string bytes = textfix::writeBinary(model);
  qpfFreeFile(model);
  auto run = [&](const std::string& input) {
    kqttest::writeFile(dir_ / "soup.hqm", input);
    const std::string command = "cd '" + dir_.string() + "' && env -u MORVAINETOOLS -u MORVAINE_HQMCHANGE '" +
                                std::string(KQT_BIN_DIR) + "/hqmchange' -fv2 -b soup.hqm >/dev/null 2>&1";
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  };
  ASSERT_EQ(run(bytes), 0);
  const std::string written = kqttest::readFile(dir_ / "soup.rqm");
  EXPECT_TRUE(written == plainText(bytes)) << written.size();
  // note: an old output this large has its cached pages dropped while the
  // failed reads below go on.
  ASSERT_GE(written.size(), std::size_t{1} << 20);

  std::string cut = bytes.substr(0, bytes.size() * 3 / 4);
  std::string corrupt = bytes;
  corrupt.replace(bytes.size() * 3 / 4, 96, 96, '\xff');  // over a polygon's block header
  for (const std::string& input : {cut, corrupt}) {
    EXPECT_EQ(run(input), 2);
    EXPECT_TRUE(kqttest::readFile(dir_ / "soup.rqm") == written);
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      ++files;
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "soup.hqm" || name == "soup.rqm") << name;
    }
    EXPECT_EQ(files, 2u);
  }
}

}  // namespace
