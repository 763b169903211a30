// Option iterator: every kind, prefix matching in table order, flag groups,
// "--", response files (nested, self-naming), wildcard gathering, owned
// values, and the environment words of the newest converter build.
#include "util/getparam.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "util/edition.h"
#include "util/pgeneral.h"
#include "util/support/utilfixture.h"

namespace {

using kqttest::LogCapture;
using kqttest::ScratchDir;

// The first entry whose name begins the option text wins, so a longer name has to stand before its
// own prefix: "ve" before "v", "bad" before "b". Kind 0 closes the table. The empty name alone
// does not, as a later test uses an empty name with a real kind.
const qgpOption kTable[] = {
    {"ve", kOptJoinedOrNext, 10},  // before "v", or "v" would always win
    {"v", kOptFlag, 11},
    {"o", kOptJoinedOrNext, 20},
    {"j", kOptJoined, 30},
    {"n", kOptNext, 40},
    {"bad", 12, 110},  // an entry of an invalid kind
    {"b", kOptJoinedAndNext, 50},
    {"p", kOptJoinedOrNextOpt, 60},
    {"q", kOptJoinedOpt, 70},
    {"r", kOptNextOpt, 80},
    {"x", kOptJoinedNextOpt, 90},
    {"a", kOptFlag, 100},
    {"c", kOptFlag, 101},
    {"", 0, 0},
};

// One parse of a whole vector: "code:first:second" per option, then the
// files, or "ERR" at a -1.
struct Parse {
  std::vector<std::string> events;
  std::vector<std::string> files;
  // Copied from the global log state, which parse does not clear first. It therefore has a meaning
  // only after a parse that ended in "ERR".
  int32_t lastError = 0;
};

Parse parse(std::vector<std::string> words, const qgpOption* table = kTable) {
  std::vector<std::string> storage = std::move(words);
  // Scanning starts after the program name, so one is put in front. Its last part, "prog", begins
  // the log messages the tests compare.
  storage.insert(storage.begin(), "/usr/bin/prog");
  std::vector<const char*> argv;
  // The pointers are taken only after the insertion above, which moves the strings and would leave
  // earlier pointers dangling. The storage has to live as long as they are in use.
  for (const std::string& w : storage) argv.push_back(w.c_str());
  argv.push_back(nullptr);
  // The iterator keeps its place between calls. Without the reset, a new vector could be mistaken
  // for the one before if it landed at the same address.
  qgpResetIterator();
  qgpArgList files;
  Parse result;
  for (;;) {
    // An option without a value must set both pointers to null, shown as "-". If one were left
    // untouched, "unset" would turn up in the event.
    const char* first = "unset";
    const char* second = "unset";
    // The count leaves out the closing null pointer, as main's argc does.
    int code = qgpGetopt(static_cast<int>(argv.size() - 1), argv.data(), table, &files, &first, &second);
    if (code == 0) break;
    if (code < 0) {
      result.events.push_back("ERR");
      break;
    }
    result.events.push_back(std::to_string(code) + ":" + (first ? first : "-") + ":" +
                            (second ? second : "-"));
  }
  result.files = files.names;
  result.lastError = qpgLogState.lastError;
  return result;
}

using Events = std::vector<std::string>;

TEST(Getopt, KindsTakeTheirValues) {
  struct Case {
    std::vector<std::string> args;
    Events events;
    std::vector<std::string> files;
  } cases[] = {
      {{"-ofoo"}, {"20:foo:-"}, {}},     {{"-o", "foo", "f"}, {"20:foo:-"}, {"f"}},
      {{"-o", "-x"}, {"20:-x:-"}, {}},  // the next argument is never examined for a dash
      {{"-jabc"}, {"30:abc:-"}, {}},     {{"-n", "v"}, {"40:v:-"}, {}},
      {{"-bA", "B"}, {"50:A:B"}, {}},    {{"-pz"}, {"60:z:-"}, {}},
      {{"-p", "z"}, {"60:z:-"}, {}},     {{"-p"}, {"60:-:-"}, {}},
      {{"-qz", "f"}, {"70:z:-"}, {"f"}}, {{"-q", "f"}, {"70:-:-"}, {"f"}},
      {{"-rjunk", "v"}, {"80:v:-"}, {}},  // joined text ignored
      {{"-r"}, {"80:-:-"}, {}},          {{"-xa", "b"}, {"90:a:b"}, {}},
      {{"-x", "b"}, {"90:b:-"}, {}},     {{"-xa"}, {"90:a:-"}, {}},
      {{"-x"}, {"90:-:-"}, {}},          {{"-ve", "3"}, {"10:3:-"}, {}},  // "ve" stands before "v"
      {{"-v"}, {"11:-:-"}, {}},
  };
  LogCapture log;
  for (const Case& c : cases) {
    // What follows an option shows whether it was used as its value. "-o foo f" takes foo and
    // leaves f as a file, while "-q f" takes only joined text, so f goes to the files. "-xa b"
    // fills both values, but "-x b" puts b into the first.
    Parse p = parse(c.args);
    EXPECT_EQ(p.events, c.events) << c.args[0];
    EXPECT_EQ(p.files, c.files) << c.args[0];
  }
  EXPECT_EQ(log.text(), "");
}

TEST(Getopt, MissingValuesAreReportedWithTheEntryName) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"-o"}, "prog Error: String expected joining or after option o\n"},
      {{"-j", "x"}, "prog Error: String expected joining option j\n"},
      {{"-nfoo", "x"}, "prog Error: String expected after option n\n"},
      {{"-n"}, "prog Error: String expected after option n\n"},
      {{"-bA"}, "prog Error: String expected joining and after option b\n"},
      {{"-b", "B"}, "prog Error: String expected joining and after option b\n"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    // Joined text is an error for the kind that needs the next argument, although the optional
    // form of that kind ignores it. The message gives the name from the table, so "-nfoo" is
    // reported as n.
    Parse p = parse(c.args);
    EXPECT_EQ(p.events, Events{"ERR"}) << c.args[0];
    EXPECT_EQ(p.lastError, 0x3001);
    EXPECT_EQ(log.text(), c.message);
  }
}

TEST(Getopt, FlagGroupsUnknownOptionsAndBadKinds) {
  LogCapture log;
  // After a flag matches, the rest of the word is looked up again as option text: "-ac" gives a
  // and then c. That is why the error for "-az" comes after the event for a and names only z.
  EXPECT_EQ(parse({"-ac"}).events, (Events{"100:-:-", "101:-:-"}));
  Parse p = parse({"-az"});
  EXPECT_EQ(p.events, (Events{"100:-:-", "ERR"}));
  EXPECT_EQ(p.lastError, 0x3002);
  // A flag group's rest may be an option with a value.
  EXPECT_EQ(parse({"-aofoo"}).events, (Events{"100:-:-", "20:foo:-"}));
  // The invalid kind shows up only when its entry is matched. It stands before "b" in the table,
  // so "-bad" is not read as b with the value "ad".
  p = parse({"-bad"});
  EXPECT_EQ(p.lastError, 0x3003);
  // A lone dash is the empty option text.
  p = parse({"-"});
  EXPECT_EQ(p.lastError, 0x3002);
  EXPECT_EQ(log.text(),
            "prog Error: unrecognised parameter z\n"
            "prog Error: Option bad is an invalid type [12]\n"
            "prog Error: unrecognised parameter \n");
}

TEST(Getopt, ALoneDashMatchesAnEmptyName) {
  // The first entry has an empty name but a valid kind, so it can match the lone dash; the second,
  // with kind 0, ends the table.
  const qgpOption table[] = {{"", kOptFlag, 7}, {"", 0, 0}};
  EXPECT_EQ(parse({"-"}, table).events, Events{"7:-:-"});
}

TEST(Getopt, TwoDashesEndOptions) {
  ScratchDir dir;
  dir.write("r", "-v");
  // Behind the two dashes even the @ word is an ordinary file name. The response file exists, so a
  // parse that opened it would show a second event for its -v.
  Parse p = parse({"-v", "--", "-o", "@" + dir.at("r"), "f"});
  EXPECT_EQ(p.events, Events{"11:-:-"});
  EXPECT_EQ(p.files, (std::vector<std::string>{"-o", "@" + dir.at("r"), "f"}));
  // A word only has to begin with two dashes to end the options. The word itself is dropped and
  // does not appear among the files.
  p = parse({"--whatever", "-v"});
  EXPECT_EQ(p.files, std::vector<std::string>{"-v"});
}

TEST(Getopt, ResponseFileWordsStandInPlace) {
  ScratchDir dir;
  // The carriage return separates words like any blank; otherwise the value would be "out" with a
  // stray character behind it.
  dir.write("resp", "-o out\r\n");
  Parse p = parse({"@" + dir.at("resp"), "x.hqm"});
  EXPECT_EQ(p.events, Events{"20:out:-"});
  EXPECT_EQ(p.files, std::vector<std::string>{"x.hqm"});
}

TEST(Getopt, DosResponseFileFixture) {
  Parse p = parse({"@" KQT_TEST_DATA "/util/dos_response.txt", "-v"});
  EXPECT_EQ(p.events, (Events{"10:2:-", "20:out.hqm:-", "11:-:-"}));
  // note: the 0x1A ends only a first word; standing alone at the end it is a
  // word of its own, as the reader of these files always took it.
  EXPECT_EQ(p.files, (std::vector<std::string>{"in1.hqm", "in2.hqm", "\x1a"}));
}

TEST(Getopt, ValueAtTheEndOfAResponseFileIsMissing) {
  ScratchDir dir;
  dir.write("resp", "-o");
  LogCapture log;
  // The x that follows in the outer vector is not borrowed: an option takes its value from the
  // same source it stands in.
  Parse p = parse({"@" + dir.at("resp"), "x"});
  EXPECT_EQ(p.events, Events{"ERR"});
}

TEST(Getopt, NestedResponseFilesKeepEveryWord) {
  ScratchDir dir;
  dir.write("inner", "-ja\nin.hqm");
  // The inner words are taken where the @ word stands, then the outer file goes on after it, then
  // the vector. This gives b, a, c, d for the options and the same nesting for the files.
  dir.write("outer", "-jb @" + dir.at("inner") + " after.hqm -jc");
  Parse p = parse({"@" + dir.at("outer"), "last.hqm", "-jd"});
  EXPECT_EQ(p.events, (Events{"30:b:-", "30:a:-", "30:c:-", "30:d:-"}));
  EXPECT_EQ(p.files, (std::vector<std::string>{"in.hqm", "after.hqm", "last.hqm"}));
}

TEST(Getopt, ResponseFileNamingItselfIsReportedNotLooped) {
  ScratchDir dir;
  dir.write("a", "-ja @" + dir.at("b"));
  dir.write("b", "-jb @" + dir.at("a"));
  dir.write("self", "@" + dir.at("self"));
  LogCapture log;
  // File a opens b, and b names a while a is still being read, so the third step fails. The
  // options met on the way have already been delivered. The message names the file that would be
  // opened again, not the one containing the word.
  Parse p = parse({"@" + dir.at("a")});
  EXPECT_EQ(p.events, (Events{"30:a:-", "30:b:-", "ERR"}));
  EXPECT_EQ(p.lastError, 0x3004);
  p = parse({"@" + dir.at("self")});
  EXPECT_EQ(p.events, Events{"ERR"});
  EXPECT_EQ(log.text(), "prog Error: Response file [" + dir.at("a") +
                            "] names itself\nprog Error: Response file [" + dir.at("self") +
                            "] names itself\n");
}

TEST(Getopt, MissingResponseFileIsAnError) {
  LogCapture log;
  Parse p = parse({"@/nonexistent/resp"});
  EXPECT_EQ(p.events, Events{"ERR"});
  EXPECT_EQ(p.lastError, 0x3004);
  ScratchDir dir;
  p = parse({"@" + dir.path()});  // a directory is no response file
  EXPECT_EQ(p.lastError, 0x3004);
  EXPECT_EQ(log.text(),
            "prog Error: Failed to open [/nonexistent/resp] for reading\nprog Error: Failed to open [" +
                dir.path() + "] for reading\n");
}

TEST(Getopt, ValuesOutliveTheirResponseFile) {
  ScratchDir dir;
  dir.write("resp", "-o value-from-file -j" + std::string(300, 'z'));
  std::vector<std::string> storage = {"prog", "@" + dir.at("resp"), "f"};
  std::vector<const char*> argv = {storage[0].c_str(), storage[1].c_str(), storage[2].c_str(), nullptr};
  qgpResetIterator();
  qgpArgList files;
  const char* v1 = nullptr;
  const char* v2 = nullptr;
  ASSERT_EQ(qgpGetopt(3, argv.data(), kTable, &files, &v1, &v2), 20);
  // A caller may hold on to a value pointer while it goes on parsing, so the text must not belong
  // to the word list of the response file. A short and a 300-letter value are both checked after
  // that list is gone.
  const char* kept = v1;
  ASSERT_EQ(qgpGetopt(3, argv.data(), kTable, &files, &v1, &v2), 30);
  const char* keptLong = v1;
  ASSERT_EQ(qgpGetopt(3, argv.data(), kTable, &files, &v1, &v2), 0);  // the file's words are released
  EXPECT_STREQ(kept, "value-from-file");
  EXPECT_EQ(std::string(keptLong), std::string(300, 'z'));
}

TEST(Getopt, NewVectorStartsAfreshAndSetsTheProgramName) {
  LogCapture log;
  std::vector<const char*> a = {"C:\\tools\\hqmtool.exe", "f1", nullptr};
  std::vector<const char*> b = {"/bin/other", "f2", nullptr};
  // This is the only reset: the second vector has to be recognised as new without one. A new
  // vector also empties the file list, or f1 would still stand before f2.
  qgpResetIterator();
  qgpArgList files;
  const char* v1;
  const char* v2;
  EXPECT_EQ(qgpGetopt(2, a.data(), kTable, &files, &v1, &v2), 0);
  // The program name is what follows the last slash or backslash, with its extension kept.
  EXPECT_EQ(qpgLogState.programName, "hqmtool.exe");
  EXPECT_EQ(files.names, std::vector<std::string>{"f1"});
  EXPECT_EQ(qgpGetopt(2, b.data(), kTable, &files, &v1, &v2), 0);
  EXPECT_EQ(qpgLogState.programName, "other");
  EXPECT_EQ(files.names, std::vector<std::string>{"f2"});
}

TEST(Getopt, NextValueMayLieBeyondTheCount) {
  // A caller that parses only a prefix of the vector still gives an option at
  // its end the following entry.
  std::vector<const char*> argv = {"prog", "-o", "beyond", nullptr};
  qgpResetIterator();
  qgpArgList files;
  const char* v1;
  const char* v2;
  EXPECT_EQ(qgpGetopt(2, argv.data(), kTable, &files, &v1, &v2), 20);
  EXPECT_STREQ(v1, "beyond");
}

TEST(Getopt, CallsAfterTheEndNeverReadPastTheTerminator) {
  // A count larger than the vector: the terminating null ends the scan, and
  // further calls stay there (under AddressSanitizer a read past it fails).
  auto argv = std::make_unique<const char*[]>(3);
  argv[0] = "prog";
  argv[1] = "f.hqm";
  argv[2] = nullptr;
  qgpResetIterator();
  qgpArgList files;
  const char* v1;
  const char* v2;
  for (int call = 0; call < 3; ++call) EXPECT_EQ(qgpGetopt(6, argv.get(), kTable, &files, &v1, &v2), 0);
  // The name appears once, so the later calls neither gather it again nor start the scan over.
  EXPECT_EQ(files.names, std::vector<std::string>{"f.hqm"});
}

TEST(Getopt, MonitorBitsReportOptionsAndFiles) {
  LogCapture log;
  qpgLogState.monitorMask = 0x3000;
  std::vector<const char*> argv = {"prog", "-bA", "B", "-v", "f.hqm", nullptr};
  qgpResetIterator();
  qgpArgList files;
  const char* v1;
  const char* v2;
  // The loop runs for the two options. The file is gathered and logged during the third call,
  // which returns 0 and ends it.
  while (qgpGetopt(5, argv.data(), kTable, &files, &v1, &v2) > 0) {
  }
  EXPECT_EQ(log.text(),
            "prog MONITOR: Got option b, Arguments: A B\n"
            "prog MONITOR: Got option v, Arguments:  \n"
            "prog MONITOR: Got file [f.hqm]\n");
}

TEST(AddFile, WildcardsExpandSortedKeepingTheDirectory) {
  ScratchDir dir;
  for (const char* name : {"b.hqm", "a.hqm", "c.hqv", "ab.hqm", ".hidden.hqm"}) dir.write(name, "x");
  dir.write("sub.hqm/inner", "x");  // a directory never matches
  qgpArgList files;
  // The backslash is accepted as a separator, but the names found come back with a slash. A star
  // does not match a leading dot, so .hidden.hqm stays out.
  EXPECT_EQ(qgpAddFile((dir.path() + "\\*.hqm").c_str(), &files), 0);
  EXPECT_EQ(files.names, (std::vector<std::string>{dir.at("a.hqm"), dir.at("ab.hqm"), dir.at("b.hqm")}));
  // qgpAddFile appends, so the list is emptied between the checks.
  files.names.clear();
  // Each question mark stands for exactly one character: ab.hqm is left out, and c.hqv now matches
  // through its last letter.
  EXPECT_EQ(qgpAddFile(dir.at("?.hq?").c_str(), &files), 0);
  EXPECT_EQ(files.names, (std::vector<std::string>{dir.at("a.hqm"), dir.at("b.hqm"), dir.at("c.hqv")}));
  files.names.clear();
  // Nothing matches: the name goes through unchanged (an output yet to be made).
  EXPECT_EQ(qgpAddFile(dir.at("*.rqm").c_str(), &files), 0);
  EXPECT_EQ(files.names, std::vector<std::string>{dir.at("*.rqm")});
}

TEST(AddFile, AnExistingLiteralNameIsTakenAsItIs) {
  ScratchDir dir;
  dir.write("odd*.hqm", "x");
  dir.write("odd1.hqm", "x");
  qgpArgList files;
  // Read as a pattern, the name would bring in odd1.hqm too. A single result shows that an
  // existing file of that very name is looked for before any expansion.
  EXPECT_EQ(qgpAddFile(dir.at("odd*.hqm").c_str(), &files), 0);
  EXPECT_EQ(files.names, std::vector<std::string>{dir.at("odd*.hqm")});
}

TEST(FindFirst, WalksTheMatchesInOrder) {
  ScratchDir dir;
  dir.write("y.hqm", "");
  dir.write("x.hqm", "");
  qgpFindRecord record;
  ASSERT_EQ(qgpFindFirst(dir.at("*.hqm").c_str(), &record), 0);
  EXPECT_EQ(record.name, "x.hqm");
  // The next call takes no argument and fills the record given to qgpFindFirst, so that record has
  // to stay alive for the whole walk. The files were written in reverse order to show the sorting.
  ASSERT_EQ(qgpFindNext(), 0);
  EXPECT_EQ(record.name, "y.hqm");
  EXPECT_EQ(qgpFindNext(), -1);
  EXPECT_EQ(qgpFindFirst(dir.at("*.none").c_str(), &record), -1);
}

TEST(ResponseFile, WordsAndTheFirstWordsEndOfFileByte) {
  ScratchDir dir;
  // Some literals below are split because a hex escape takes in every hex digit after it: "\x1ab"
  // in one piece would not be 0x1A followed by b. The case with a NUL gives its length, or the
  // string would already end at the NUL.
  struct Case {
    std::string text;
    std::vector<std::string> words;
  } cases[] = {
      {"", {}},
      {" \t\r\n", {}},
      {"a  b\tc\r\nd", {"a", "b", "c", "d"}},
      {"a\x1a"
       "b c\x1a"
       "d",
       {"a", "b",
        "c\x1a"
        "d"}},  // 0x1A ends only the first word
      {"\x1a"
       "a",
       {"a"}},
      {std::string("a b\0c d", 7), {"a", "b"}},  // the text ends at a NUL
  };
  for (const Case& c : cases) {
    dir.write("r", c.text);
    std::vector<std::string> words;
    // The result is the number of words plus one: an empty file gives 1, and four words give 5.
    EXPECT_EQ(qgpReadResourceFile(dir.at("r").c_str(), &words), static_cast<int>(c.words.size()) + 1);
    EXPECT_EQ(words, c.words);
  }
}

TEST(Getopt, NewestConverterCodesAndEnvironmentWords) {
  kqt::qSetEdition(kqt::kEditionConverterNewest);
  // The words of MORVAINETOOLS come first, then those of the variable built from the program name
  // in capitals, then the command line. Only options count there: ignored.hqm does not reach the
  // files.
  kqttest::ScopedEnv tools("MORVAINETOOLS", "-ve 2 ignored.hqm -zz -v");
  kqttest::ScopedEnv own("MORVAINE_PROG", "-jenv");
  LogCapture log;
  Parse p = parse({"-ofoo", "f.hqm"});
  EXPECT_EQ(p.events, (Events{"10:2:-", "11:-:-", "30:env:-", "20:foo:-"}));
  EXPECT_EQ(p.files, std::vector<std::string>{"f.hqm"});
  EXPECT_EQ(log.text(), "");  // the unknown -zz is ignored there
  // The same unknown option is an error when it stands on the command line, under this build's own
  // code 0x1012 where the other tests see 0x3002. A missing value likewise gives 0x1011, not
  // 0x3001.
  p = parse({"-zz"});
  EXPECT_EQ(p.lastError, 0x1012);
  p = parse({"-o"});
  EXPECT_EQ(p.lastError, 0x1011);
  kqt::qSetEdition(kqt::kEditionHqm);
  // Both variables are still set at this point, so the single event shows that the edition decides
  // whether they are read.
  p = parse({"-ofoo"});
  EXPECT_EQ(p.events, Events{"20:foo:-"});  // other builds take no environment words
}

}  // namespace
