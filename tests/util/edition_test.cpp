/*
 * Checks that the current edition starts as kEditionHqm and that qSetEdition changes the values
 * read through qEdition, then sets the first edition again so that later tests in the process find
 * the default.
 */
#include "util/edition.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Edition, DefaultsToTheHqmLineAndSwitches) {
  EXPECT_EQ(&kqt::qEdition(), &kqt::kEditionHqm);
  kqt::qSetEdition(kqt::kEditionKwl);
  EXPECT_EQ(std::string(kqt::qEdition().toolsEnvVar), "KWLTOOLS");
  EXPECT_EQ(std::string(kqt::qEdition().backupEnvVar), "MORVAINESAV");
  EXPECT_FALSE(kqt::qEdition().backupDisableWord);
  EXPECT_EQ(kqt::qEdition().writeVersionMinor, 6);
  kqt::qSetEdition(kqt::kEditionConverterNewest);
  EXPECT_EQ(kqt::qEdition().optionCodeBase, 0x1011);
  EXPECT_EQ(kqt::qEdition().writeVersionMinor, 8);
  kqt::qSetEdition(kqt::kEditionHqm);
  EXPECT_EQ(kqt::qEdition().defaultOptimise, 0x30000);
}

}  // namespace
