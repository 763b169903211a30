// Version-2 text reader: round trips through the writer, the reader's rules
// on small hand-made files, syntax errors with their reports and recovery,
// and hostile input (depth, indexes, counts, numbers).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/pfalfile.h"
#include "convert/pfv2read.h"
#include "pfile/pfmodel.h"
#include "tests/convert/support/textfix.h"
#include "util/edition.h"
#include "util/pgeneral.h"

namespace {

using textfix::describe;
using textfix::LogCapture;
using textfix::readBytes;
using textfix::writeText;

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
  qpfFile* file = nullptr;
  int result = 0;
  std::string log;
  explicit Read(const std::string& body, bool header = true) {
    LogCapture capture;
    file = readBytes((header ? std::string(kHeader) : std::string()) + body, &result, "t.rqm");
    log = capture.text();
  }
  ~Read() { qpfKillFile(file); }
};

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

}  // namespace
