// Any-encoding file layer: detection by magic, dispatch, the empty-file
// refusal and the refusal of unknown types.
#include "convert/pfalfile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "pfile/pfmodel.h"
#include "tests/convert/support/textfix.h"
#include "util/edition.h"
#include "util/flfile.h"
#include "util/pgeneral.h"

namespace fs = std::filesystem;

namespace {

// Checks how files of both versions, text and binary, are recognised, read and written through one
// set of entry points. Models are built in memory, turned into bytes and opened again with
// qpfOpenAnyHandle, which settles the type before qpfGetFileBody reads the records; for writing,
// the type field of the record picks the encoding. Set-up chooses the converter edition and the
// full vertex layout before a model is made, and tear-down puts back only the edition. A test
// frees the records it makes and removes its temporary files.
class AnyFile : public ::testing::Test {
 protected:
  void SetUp() override {
    kqt::qSetEdition(kqt::kEditionConverterNewest);
    textfix::useFullVertexLayout();
  }
  void TearDown() override { kqt::qSetEdition(kqt::kEditionHqm); }
};

TEST_F(AnyFile, MagicChoosesTheReader) {
  struct Case {
    std::string bytes;
    std::int32_t type;
    int result;
    std::int32_t code;  // last error after a failed body
    const char* message;
  };
  qpfFile* model = textfix::makeGeometryModel();
  // The third case is the version-1 banner followed by the word 0x25, which is 37, the end tag, so
  // it holds no records at all. The length 4 is given because the zero bytes would otherwise cut
  // the string short.
  const Case cases[] = {
      {textfix::writeBinary(model), kqpfTypeBinary2, 0, 0, ""},
      {textfix::writeText(model), kqpfTypeText2, 0, 0, ""},
      {std::string(kqpfV1Banner, sizeof kqpfV1Banner) + std::string("\x25\0\0\0", 4), kqpfTypeBinary1, -1,
       kErrEmptyFile, ""},
      // A near miss is version-1 text, read there and refused.
      {"MRV-KWL3 something", kqpfTypeText1, -1, kErrFormat, "Expect OBJECT or EOF in file [m] line 1\n"},
      {"", kqpfTypeText1, -1, kErrEmptyFile, ""},
  };
  qpfFreeFile(model);
  for (const Case& c : cases) {
    textfix::LogCapture log;
    qpfFile* f = qpfOpenAnyHandle(qflOpenMemory(c.bytes.data(), c.bytes.size(), "m"), "m", 0, 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->type, c.type);
    EXPECT_EQ(qpfGetFileBody(f, "wood"), c.result);
    // The default texture is expected in the failing cases too, so setting it must not depend on
    // the body being read.
    EXPECT_STREQ(qpfGetDefaultTexture(), "wood");
    if (c.result != 0) {
      EXPECT_EQ(qpgLogState.lastError, c.code);
      // Where the expected message is an empty string the search succeeds at position 0, so those
      // cases test the error code alone.
      EXPECT_NE(log.text().find(c.message), std::string::npos) << log.text();
    }
    qpfFreeFile(f);
  }
}

TEST_F(AnyFile, ForcedVersionIsKeptByTheBinaryReader) {
  qpfFile* model = textfix::makeGeometryModel();
  std::string bytes = textfix::writeBinary(model);
  qpfFreeFile(model);
  // Here 2 and 4 are the forced major and minor version; the same bytes opened with major 0 below
  // report minor 8.
  qpfFile* f = qpfOpenAnyHandle(qflOpenMemory(bytes.data(), bytes.size(), "m"), "m", 2, 4);
  ASSERT_EQ(qpfGetFileBody(f, nullptr), 0);
  std::int32_t major = 0, minor = 0;
  qpfGetFileVersion(f, &major, &minor);
  EXPECT_EQ(minor, 4);
  qpfFreeFile(f);
  // Major 0 forces nothing.
  qpfFile* g = qpfOpenAnyHandle(qflOpenMemory(bytes.data(), bytes.size(), "m"), "m", 0, 4);
  ASSERT_EQ(qpfGetFileBody(g, nullptr), 0);
  qpfGetFileVersion(g, &major, &minor);
  EXPECT_EQ(minor, 8);
  qpfFreeFile(g);
}

TEST_F(AnyFile, EmptyAndUnknownRecordsAreNotWritten) {
  fs::path out = fs::temp_directory_path() / ("pfalfile_test_" + std::to_string(::getpid()) + ".rqm");
  // A file left by an earlier run under the same process number would make the later check for no
  // output fail.
  fs::remove(out);
  qpfFile* empty = qpfNewFile("empty");
  // The type is one that can be written, so the refusal can only come from the record being empty.
  empty->type = kqpfTypeText2;
  {
    textfix::LogCapture log;
    EXPECT_EQ(qpfWriteAnyFile(out.c_str(), empty, nullptr), -1);
    EXPECT_EQ(qpgLogState.lastError, kErrEmptyFile);
    EXPECT_NE(log.text().find("Attmept to write empty file [" + out.string() + "].\n"), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(out));
  qpfFreeFile(empty);

  qpfFile* model = textfix::makeGeometryModel();
  for (std::int32_t type : {std::int32_t{kqpfTypeText1}, std::int32_t{kqpfTypeBinary1}}) {
    model->type = type;
    EXPECT_EQ(qpfWriteAnyFile(out.c_str(), model, nullptr), 0) << type;
  }
  {
    model->type = 9;
    textfix::LogCapture log;
    EXPECT_EQ(qpfWriteAnyFile(out.c_str(), model, nullptr), -1);
    EXPECT_NE(log.text().find("File [model] has invalid file type for qpfPutFileBody."), std::string::npos);
  }
  fs::remove(out);
  model->type = 9;
  EXPECT_EQ(qpfGetFileBody(model, nullptr), -1);
  EXPECT_EQ(qpgLogState.lastError, kErrWrongState);
  qpfFreeFile(model);
}

// A model that its read's check changed (a polygon of two vertices and the
// patch it leaves empty go) is written the same with and without a second
// check, in every encoding.
TEST_F(AnyFile, WriteOfACheckedModelSkipsTheCheckWithTheSameBytes) {
  qpfFile* model = textfix::makeGeometryModel();
  qpfPatch* lonely = qpfCreatePatch();
  qpfGeometry* degenerate = qpfCreatePolygon();
  for (int i = 0; i < 2; ++i) {
    qpfVertex* v = qpfCreateVertex();
    const float p[3] = {static_cast<float>(i), 1.0f, 2.0f};
    qpfSetVertexPoint(v, p);
    qpfAddVERTEX(degenerate, v);
  }
  qpfAddGeometry(lonely, degenerate);
  qpfAddPatch(qpfGetFrstLOD(qpfGetFrstObject(model)), lonely);
  const std::string bytes = textfix::writeBinary(model);
  qpfFreeFile(model);
  const fs::path dir = fs::temp_directory_path() / ("pfalfile_checked_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  auto contents = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  for (std::int32_t type : {std::int32_t{kqpfTypeBinary2}, std::int32_t{kqpfTypeText2},
                            std::int32_t{kqpfTypeText1}, std::int32_t{kqpfTypeBinary1}}) {
    qpfFile* f = qpfOpenAnyHandle(qflOpenMemory(bytes.data(), bytes.size(), "m"), "m", 0, 0);
    ASSERT_EQ(qpfGetFileBody(f, nullptr), 0);
    f->type = type;
    const fs::path plain = dir / "plain", checked = dir / "checked";
    // The checked write goes first, while the model has had only the check of its read. After
    // qpfWriteAnyFile it would have had a second one, and the comparison would prove nothing.
    ASSERT_EQ(qpfWriteAnyCheckedFile(checked.c_str(), f, nullptr), 0) << type;
    ASSERT_EQ(qpfWriteAnyFile(plain.c_str(), f, nullptr), 0) << type;
    // Reading a file that is not there gives an empty string, so without this two absent files
    // would count as equal.
    EXPECT_FALSE(contents(plain).empty());
    EXPECT_EQ(contents(checked), contents(plain)) << type;
    qpfFreeFile(f);
  }
  fs::remove_all(dir);
}

}  // namespace
