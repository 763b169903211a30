// Platform layer: wildcard matching and search, status bits, move with its
// copy fallback, rename faults and the prompt read at the end of input.
#include "util/platform.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "util/support/utilfixture.h"

namespace {

using kqttest::exists;
using kqttest::readFile;
using kqttest::ScratchDir;

TEST(Wildcards, MatchStarAndQuestionOnly) {
  // The text has no b, so a matcher that retried each star independently would go through all ways
  // of sharing out the 60 letters before failing. The string is a named local because the table
  // keeps a pointer into it.
  const std::string manyA(60, 'a');  // a hostile pattern must not take exponential time
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  } cases[] = {
      {"*.hqm", "car.hqm", true},
      {"*.hqm", "car.hqv", false},
      {"c?r.*", "car.x", true},
      {"c?r.*", "cr.x", false},
      {"*", "", true},
      {"", "a", false},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbY", false},
      {"[ab]", "a", false},  // no character sets
      {"[ab]", "[ab]", true},
      {"*a*a*a*a*a*b", manyA.c_str(), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(qsysMatchWild(c.pattern, c.text), c.match) << c.pattern << " " << c.text;
}

TEST(Wildcards, SearchGivesSortedRegularFiles) {
  ScratchDir dir;
  for (const char* name : {"b2.hqm", "a1.hqm", "B0.hqm"}) dir.write(name, "");
  // This makes c.hqm a directory. Its name fits the pattern, so its absence from the results shows
  // that the file type is checked too.
  dir.write("c.hqm/inside", "");
  // The order is by byte value, so capital B comes before small a, and the names come back without
  // their directory.
  EXPECT_EQ(qsysFindFiles(dir.at("*.hqm").c_str()), (std::vector<std::string>{"B0.hqm", "a1.hqm", "b2.hqm"}));
  EXPECT_EQ(qsysFindFiles(dir.at("a1.hqm").c_str()), std::vector<std::string>{"a1.hqm"});
  EXPECT_TRUE(qsysFindFiles(dir.at("c.hqm").c_str()).empty());
  EXPECT_TRUE(qsysFindFiles(dir.at("nodir/*.hqm").c_str()).empty());
}

TEST(Status, DirectoryAndOwnerWriteBits) {
  ScratchDir dir;
  dir.write("f", "abc");
  QsysStat st;
  ASSERT_TRUE(qsysStat(dir.at("f").c_str(), &st));
  EXPECT_TRUE(st.isRegular);
  EXPECT_TRUE(st.ownerWrite);
  EXPECT_EQ(st.size, 3);
  // Mode 0444 takes away the owner's write bit, and the status has to be read again because st
  // holds the earlier answer.
  ASSERT_EQ(chmod(dir.at("f").c_str(), 0444), 0);
  ASSERT_TRUE(qsysStat(dir.at("f").c_str(), &st));
  EXPECT_FALSE(st.ownerWrite);
  ASSERT_TRUE(qsysStat(dir.path().c_str(), &st));
  EXPECT_TRUE(st.isDirectory);
  EXPECT_FALSE(qsysStat(dir.at("none").c_str(), &st));
  EXPECT_EQ(qsysMkdir(dir.at("d").c_str()), 0);
  EXPECT_EQ(qsysMkdir(dir.at("d").c_str()), -1);
  EXPECT_EQ(qsysRmdir(dir.at("d").c_str()), 0);
}

TEST(Move, RenamesAndFaultsLeaveTheSource) {
  ScratchDir dir;
  dir.write("a", "payload");
  ASSERT_EQ(qsysMove(dir.at("a").c_str(), dir.at("b").c_str()), 0);
  EXPECT_EQ(readFile(dir.at("b")), "payload");
  EXPECT_FALSE(exists(dir.at("a")));
  // The fault counts renames: the first one works, the second fails once, and the third works
  // again. The move below uses up the second, and it must report the failure instead of falling
  // back to a copy, with the source left in place.
  qsysSetRenameFault(2);
  EXPECT_EQ(qsysRename(dir.at("b").c_str(), dir.at("c").c_str()), 0);
  EXPECT_EQ(qsysMove(dir.at("c").c_str(), dir.at("d").c_str()), -1);  // the second fails
  EXPECT_TRUE(exists(dir.at("c")));
  EXPECT_FALSE(exists(dir.at("d")));
  EXPECT_EQ(qsysMove(dir.at("c").c_str(), dir.at("d").c_str()), 0);  // then they work again
  // The fault setting outlives the test, so it is cleared for whatever runs next.
  qsysSetRenameFault(0);
}

TEST(Move, CopiesAcrossFileSystemsWhenRenameCannot) {
  // /dev/shm and the temporary area are usually different file systems.
  if (!exists("/dev/shm")) GTEST_SKIP() << "no second file system to move across";
  ScratchDir dir;
  dir.write("src", std::string(100000, 'k'));
  // The process id keeps test runs going on at the same time from sharing one target.
  std::string target = "/dev/shm/kqt-util-move-" + std::to_string(getpid());
  // If both places happen to be on one file system, a plain rename does the work and the checks
  // below still hold.
  ASSERT_EQ(qsysMove(dir.at("src").c_str(), target.c_str()), 0);
  EXPECT_EQ(readFile(target), std::string(100000, 'k'));
  EXPECT_FALSE(exists(dir.at("src")));
  std::remove(target.c_str());
}

TEST(Console, ReadCharGivesEofAtTheEnd) {
  kqttest::ConsoleInput input("y");
  EXPECT_EQ(qsysReadChar(), 'y');
  EXPECT_EQ(qsysReadChar(), EOF);
  // Reading past the end is repeatable, so a prompt loop can meet the end of input more than once.
  EXPECT_EQ(qsysReadChar(), EOF);
}

TEST(Environment, GetenvDistinguishesUnsetFromEmpty) {
  kqttest::ScopedEnv set("KQT_TEST_VAR", "");
  // The fallback text differs from the empty value, so getting "" back proves that the variable
  // was reported as set.
  EXPECT_EQ(qsysGetenv("KQT_TEST_VAR").value_or("unset"), "");
  kqttest::ScopedEnv unset("KQT_TEST_VAR2", std::nullopt);
  EXPECT_FALSE(qsysGetenv("KQT_TEST_VAR2"));
  std::tm now = qsysLocalTime();
  // tm_year counts from 1900, so 100 stands for the year 2000.
  EXPECT_GE(now.tm_year, 100);
}

}  // namespace
