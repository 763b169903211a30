// Version records printed once each in their order, the banner, and the
// option words of the environment.
#include "convert/pversion.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The length is taken with ftell after the printer has run, so the string can be sized before the
// rewind and filled in one read. A printer that writes nothing gives length 0 and an empty string.
std::string printed(void (*print)(std::FILE*)) {
  std::FILE* f = std::tmpfile();
  print(f);
  std::fflush(f);
  std::string out(static_cast<std::size_t>(std::ftell(f)), '\0');
  std::rewind(f);
  out.resize(std::fread(out.data(), 1, out.size(), f));
  std::fclose(f);
  return out;
}

TEST(VersionRecords, EachRecordPrintsOnceInDependencyOrder) {
  qpgResetVersionFlags();
  EXPECT_EQ(printed(qpfPrintVersion),
            "Morvaine kQT. qpf - HQM/HQV File Utility Library. Version 2.8.3. Feb 23 1996\n"
            "Morvaine kQT. qpp - File Parser Library. Version 1.0.1. Feb 23 1996\n"
            "Morvaine kQT. qpg - General Utility Library. Version 1.0.1. Feb 23 1996\n"
            "Morvaine kQT. qfl - File Utility Library. Version 1.0.1. Feb 23 1996\n"
            "Morvaine kQT. qu - Utilities Library. Version 2.3.0b. Dec  9 1995\n");
  // The printed flags carry over from the qpfPrintVersion call above, so only the two records not
  // yet shown are expected here, and none on the repeat below.
  EXPECT_EQ(printed(qptPrintVersion),
            "Morvaine kQT. qpt - HQM/HQV Tools Library. Version 2.5.2. Feb 23 1996\n"
            "Morvaine kQT. qm - Maths library.. Version 2.2.0b. Dec 10 1995\n");
  EXPECT_EQ(printed(qptPrintVersion), "");
  EXPECT_EQ(std::string(kQppVersionRecord, 4), "@(#)");
}

TEST(OptionWords, SplitUpperCaseAndEnvironment) {
  std::vector<char*> words;
  char text[] = "\x1a -b  file.hqm\r\n-fv2\t";
  // The count includes the empty first slot: one slot plus -b, file.hqm and -fv2 makes 4. The
  // leading 0x1a byte must not become a word.
  EXPECT_EQ(qpgReadString(text, 0, &words), 4);
  ASSERT_EQ(words.size(), 4u);
  EXPECT_EQ(words[0], nullptr);  // the program name's slot
  EXPECT_STREQ(words[1], "-b");
  EXPECT_STREQ(words[3], "-fv2");
  char name[] = "hqmChange2";
  qpgUpperCase(name);
  EXPECT_STREQ(name, "HQMCHANGE2");

  const std::string longName(40, 'x');
  ::setenv("KQT_TEST_SHARED", "-b one", 1);
  ::setenv(("MORVAINE_" + std::string(40, 'X')).c_str(), "-fv2", 1);
  std::vector<char*> env;
  // The program's own variable is named by the prefix and its upper-cased name. Its words follow
  // the shared ones: slot, -b, one, -fv2.
  EXPECT_EQ(qpgReadEnvOptions("KQT_TEST_SHARED", longName.c_str(), &env), 4);
  EXPECT_STREQ(env[1], "-b");
  EXPECT_STREQ(env[3], "-fv2");
  std::vector<char*> none;
  // With no words found the count is 0, not 1 for the slot.
  EXPECT_EQ(qpgReadEnvOptions(nullptr, "nosuchprogram", &none), 0);
}

}  // namespace
