// Version-2 text writer: golden layout of small models, the data-string and
// header rules, and the version stamp.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "pfile/pfmodel.h"
#include "pfile/pfv2writ.h"
#include "tests/convert/support/textfix.h"
#include "util/edition.h"
#include "util/pgeneral.h"

namespace {

std::string readData(const char* name) {
  std::ifstream in(std::string(KQT_TEST_DATA) + "/convert/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class TextWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    kqt::qSetEdition(kqt::kEditionConverterNewest);
    textfix::useFullVertexLayout();
  }
  void TearDown() override { kqt::qSetEdition(kqt::kEditionHqm); }
};

TEST_F(TextWrite, MaterialFileMatchesGolden) {
  qpfFile* f = textfix::makeMaterialModel();
  std::string text = textfix::writeText(f);
  if (std::getenv("KQT_DUMP")) std::fputs(text.c_str(), stdout);
  EXPECT_EQ(text, readData("materials.rqv"));
  qpfFreeFile(f);
}

TEST_F(TextWrite, GeometryFileMatchesGolden) {
  qpfFile* f = textfix::makeGeometryModel();
  std::string text = textfix::writeText(f);
  if (std::getenv("KQT_DUMP")) std::fputs(text.c_str(), stdout);
  EXPECT_EQ(text, readData("model.rqm"));
  qpfFreeFile(f);
}

}  // namespace
