// hqmtool's driver and per-file chain: the built program run with scripted
// standard input, and the chain in process where a test needs to steer it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "pfile/pffile.h"
#include "support/toolfixture.h"
#include "tools/hqmstat.h"
#include "tools/ptlchain.h"
#include "tools/ptltool.h"
#include "tools/tlsettings.h"
#include "tools/toolreg.h"
#include "util/edition.h"
#include "util/pgeneral.h"

namespace {

using kqttest::readFile;
using kqttest::RunOptions;
using kqttest::RunResult;
using kqttest::runProgram;
using kqttest::ScratchDir;
using kqttest::writeFile;

const std::string kHqmtool = std::string(KQT_BIN_DIR) + "/hqmtool";

// A file of the binary encoding with an empty header and no content: the
// magic, the header block (tag 3, length 0) and the end block.
const std::string kNoContent("MRV-KWL2\x03\x00\x00\x05\x00\x00", 14);

// Each test gets its own fixture object, so the scratch directory starts with just the three
// models from SetUp, and changes to options_ last until the end of that test. Within a test they
// carry over from one run to the next, which is why the tests reset stdinText and argv0
// explicitly.
class Driver : public ::testing::Test {
 protected:
  void SetUp() override {
    kqt::qSetEdition(kqt::kEditionHqm);
    ASSERT_TRUE(kqttest::writeModel(kqttest::buildStripModel(1, 1, 1, 2, 4), dir_ / "a.hqm"));
    ASSERT_TRUE(kqttest::writeModel(kqttest::buildStripModel(1, 1, 2, 1, 3), dir_ / "b.hqm"));
    // The 2 and the 1 come back in BadFilesAreReportedAndTheRunGoesOn as "2 Materials" and "1
    // Texture", so changing the arguments here changes that expected total.
    ASSERT_TRUE(kqttest::writeModel(kqttest::buildMaterialFile(2, 1), dir_ / "paint.hqv"));
    // Running inside the scratch directory lets the tests pass bare file names, and the expected
    // messages then show [a.hqm] with no path.
    options_.cwd = dir_.path();
    options_.argv0 = "hqmtool";
  }
  // The program started is hqmtool whatever options_.argv0 says; argv0 changes just the name it
  // believes it was called by. Tests of the kwl line call runProgram with "kwltool" themselves.
  RunResult run(const std::vector<std::string>& args) { return runProgram("hqmtool", args, options_); }
  ScratchDir dir_;
  RunOptions options_;
};

// The per-file line of hqmstat run by the driver under the name hqmtool.
std::string fileLine(const std::string& program, const std::string& name) {
  // The blank after the bracket is part of the line. A run without output ends the line there,
  // while a writing run goes on with "-> [name]" and a skipped file with "-- material file".
  return program + " : [" + name + "] \n";
}

TEST_F(Driver, SelectsByProgramNameOptionSAndSegments) {
  struct Case {
    std::string argv0;
    std::vector<std::string> args;
    std::string program;  // name on the file's line
  };
  // The program name decides both the tool and the prefix of the file line. A path loses its
  // directory but keeps its extension, so "/some/where/hqmstat.exe" prints as "hqmstat.exe". After
  // a separate -s the tool's name becomes the prefix; with the joined form the whole word
  // "-shqmstat" does; with a plain -hqmstat segment the prefix stays hqmtool.
  const Case cases[] = {
      {"hqmstat", {"a.hqm"}, "hqmstat"},
      {"/some/where/hqmstat.exe", {"a.hqm"}, "hqmstat.exe"},
      {"hqmtool", {"-s", "hqmstat", "a.hqm"}, "hqmstat"},
      {"hqmtool", {"-shqmstat", "a.hqm"}, "-shqmstat"},
      {"hqmtool", {"b.hqm", "-s", "hqmstat", "a.hqm"}, "hqmstat"},  // files before -s are not used
      {"hqmtool", {"-hqmstat", "a.hqm"}, "hqmtool"},
      {"hqmtool", {"-vw2", "-hqmstat", "a.hqm"}, "hqmtool"},
  };
  for (const Case& c : cases) {
    options_.argv0 = c.argv0;
    RunResult r = run(c.args);
    EXPECT_EQ(r.status, 0) << c.argv0 << " " << c.args[0];
    EXPECT_EQ(r.out, "");
    // rfind with position 0 can match at the very start and nowhere else, so this is a prefix
    // test: nothing may be printed before the file line, and the statistics must follow it
    // directly.
    EXPECT_EQ(r.err.rfind(fileLine(c.program, "a.hqm") + "Version 2:07", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find("[b.hqm]"), std::string::npos) << r.err;
  }
}

TEST_F(Driver, UsageErrorsEndWithStatusOne) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The same kind of mistake is tried on both sides of the first tool: -zz stands before -hqmstat,
  // -Q and -Zq after it. The message names the parameter without its dash. Entries that leave out
  // the program prefix still match because the text is searched for anywhere in the log.
  const Case cases[] = {
      {{"a.hqm"}, "hqmtool Fatal: No tools selected\n"},
      {{}, "hqmtool Fatal: No tools selected\n"},
      {{"-hqmstat", "a.hqm", "-hqmstat", "b.hqm"}, "Fatal: Can't execute tool hqmstat twice\n"},
      {{"-hqmstat", "a.hqm", "-Zq", "b.hqm"}, "Error: unrecognised parameter Zq\nOption -h gives further help\n"},
      {{"-s", "hqmnothing", "a.hqm"}, "Fatal: Tool name expected after -s\nOption -h gives further help\n"},
      {{"a.hqm", "-s"}, "Fatal: Tool name expected after -s\nOption -h gives further help\n"},
      {{"-zz", "-hqmstat", "a.hqm"}, "Error: unrecognised parameter zz\nOption -h gives further help\n"},
      {{"-hqmstat", "-Q", "a.hqm"}, "Error: unrecognised parameter Q\nOption -h gives further help\n"},
      {{"@missing.txt", "-hqmstat"}, "Fatal: Failed to open [missing.txt] for reading\n"},
  };
  for (const Case& c : cases) {
    RunResult r = run(c.args);
    // Status 1 stands for a command line that cannot be run. Failures of single files give status
    // 2 instead, as the tests with missing files show.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // The whole command line is checked before work starts: in the -Zq case a.hqm comes before the
    // bad option and still must not be processed.
    EXPECT_EQ(r.err.find(" : [a.hqm]"), std::string::npos) << r.err;
  }
}

TEST_F(Driver, HelpVersionAndAllPages) {
  RunResult r = run({"-h"});
  // A help page ends with status 1 even though it was asked for, whereas the -I runs below end
  // with 0.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.rfind("hqmtool v3.06 - ", 0), 0u);
  EXPECT_NE(r.out.find("\nAll tools in one\n\nFiles in:  .hqm, hqv\nFiles out: .hqm, hqv\n\n"
                       "Command Line : hqmtool [options] <tool>|[files]\n\nWhere options can be :-\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("Valid tools             Order of execution\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n  -hqmstat                "), std::string::npos) << r.out;

  r = run({"-ah"});
  EXPECT_EQ(r.status, 1);
  std::size_t formFeed = r.out.find("\f\nhqmstat v3.06 - ");
  EXPECT_NE(formFeed, std::string::npos);
  EXPECT_NE(r.out.find("\nDetermine the statistics of a geometry file in terms of facet count etc.\n", formFeed),
            std::string::npos);
  // One page per tool of this build, in table order, each after a form feed.
  std::vector<std::string> pages = {"hqmtool v3.06 - "};
  // A table row whose tool is not part of this build yields a null descriptor and gets no page, so
  // the expected list adapts to the build.
  for (int row = 0; row < kQtlToolRows; ++row) {
    if (qtlToolAtRow(row) != nullptr) pages.push_back(std::string("\f\n") + kQtlTableOrder[row] + " v3.06");
  }
  EXPECT_EQ(kqttest::missingInOrder(r.out, pages), "") << r.out;
  // The driver's own page comes first and has no form feed before it. With three tools there would
  // be four pages and three form feeds.
  EXPECT_EQ(static_cast<std::size_t>(std::count(r.out.begin(), r.out.end(), '\f')), pages.size() - 1);

  // Before the first tool -I reports on the driver, and after a tool, as in the next run, on that
  // tool. The empty standard error shows that a.hqm is not processed although it is named.
  r = run({"-vw2", "-I", "-hqmstat", "a.hqm"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("hqmtool v3.06 - ", 0), 0u);
  EXPECT_NE(r.out.find("\n\nhqmtool v3.06 : 2:07 : 2:04 : "), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");

  r = run({"-hqmstat", "-I"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("\nhqmstat v3.06 : 2:07 : 2:04 : Jul 25 1995\n\n"), std::string::npos) << r.out;

  r = runProgram("kwltool", {"-I"}, options_);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("kwltool v3.05 - ", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\nkwltool v3.05 : 2:06 : 2:03 : Apr 28 1995\n\n"), std::string::npos) << r.out;
}

TEST_F(Driver, DriverOptionsBeforeTheFirstToolAndFilesNamedTwice) {
  // -vl takes the next word; -vw only a joined value, so a separate 2 is a file.
  RunResult r = run({"-vw2", "-vl", "log.txt", "-hqmstat", "a.hqm", "a.hqm"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  std::string log = readFile(dir_ / "log.txt");
  // With -vl the file lines and the totals go to log.txt, which is why standard error has to be
  // empty above. The name given twice produces two lines and counts as two files.
  EXPECT_EQ(log.rfind("hqmtool : [a.hqm] \nhqmtool : [a.hqm] \n\nTotal Hqmstat statistics for 2 files\n", 0), 0u)
      << log;
  EXPECT_NE(log.find("  2 Objects,\n"), std::string::npos) << log;  // the list is not de-duplicated

  // The word 2 becomes the first input file and is not found, which gives status 2. It still
  // counts in the "2 files" of the total, and a.hqm is processed after it.
  r = run({"-vw", "2", "-hqmstat", "a.hqm"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(kqttest::missingInOrder(r.err, {"hqmtool : [2] \nhqmtool Error: File [2] was not found\n",
                                            "hqmtool : [a.hqm] \n", "\nTotal Hqmstat statistics for 2 files\n"}),
            "")
      << r.err;
}

TEST_F(Driver, KwlLineNamesItsTools) {
  options_.argv0 = "kwltool";
  RunResult r = runProgram("kwltool", {"-kwlstat", "a.hqm", "b.hqm"}, options_);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("\nTotal Kwlstat statistics for 2 files\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Patches, ("), std::string::npos) << r.err;
  // kwltool does not know the hqm tool names, so -hqmstat is a usage error with status 1 here.
  r = runProgram("kwltool", {"-hqmstat", "a.hqm"}, options_);
  EXPECT_EQ(r.status, 1);
  // The same kwltool binary called as kwlstat selects that tool by its name, so -I reports on
  // kwlstat with no tool option given.
  options_.argv0 = "kwlstat";
  r = runProgram("kwltool", {"-I"}, options_);
  EXPECT_NE(r.out.find("\nkwlstat v3.05 : 2:06 : 2:03 : Apr 28 1995\n\n"), std::string::npos) << r.out;
}

TEST_F(Driver, ResponseFilesBeforeTheFirstTool) {
  // The words are parted by a carriage return with line feed, a tab and a run of blanks, so each
  // kind of separator has to end a word without leaving an empty one between.
  writeFile(dir_ / "resp.txt", "-hqmstat\r\n\ta.hqm   b.hqm\n");
  RunResult r = run({"@resp.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("hqmtool : [a.hqm] \nhqmtool : [b.hqm] \n\nTotal Hqmstat statistics for 2 files\n"),
            std::string::npos)
      << r.err;

  // Nested files expand in turn; one that names itself is reported, not looped.
  writeFile(dir_ / "outer.txt", "@inner.txt b.hqm");
  // The words of a response file take the place of its @ word. The expansion is -vw2, -hqmstat,
  // a.hqm from this file and then b.hqm from the outer one, hence a.hqm before b.hqm in the log.
  // The refused self-reference costs a message but not the status.
  writeFile(dir_ / "inner.txt", "-vw2 @inner.txt -hqmstat a.hqm");
  r = run({"@outer.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Error: Response file [inner.txt] names itself, not read again\n"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("hqmtool : [a.hqm] \nhqmtool : [b.hqm] \n"), std::string::npos) << r.err;
}

// The menu as printed with only hqmstat selected, from the tools this build has.
std::string menuWithStat() {
  std::string menu = "\n\n";
  std::string letters;
  for (int row = 0; row < kQtlToolRows; ++row) {
    if (qtlToolAtRow(row) == nullptr) continue;
    // The letter follows the table row and not the position in the printed menu. hqmstat is row
    // 16, so it is 'a' + 16 = 'q' in every build, and a tool that is absent leaves its letter
    // unused.
    char letter = static_cast<char>('a' + row);
    // "[NO] " carries a blank to make it as wide as "[YES]", which keeps the names in one column.
    menu += std::string(" ") + letter + ") " + (row == qtlToolRow("hqmstat") ? "[YES]" : "[NO] ") + " - " +
            kQtlTableOrder[row] + " file\n";
    letters += letter;
  }
  // The letters are followed by 1 and 0, the start and exit choices, in that order.
  return menu + "\n 0) Exit\n 1) Start\n\nEnter option ? Invalid option z, valid options are [" + letters + "10] ? ";
}

TEST_F(Driver, MenuDrivenFromStandardInput) {
  options_.stdinText = "z\n1\n";
  RunResult r = run({"-m", "-hqmstat", "a.hqm"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, menuWithStat());
  EXPECT_NE(r.err.find("hqmtool : [a.hqm] \nVersion"), std::string::npos) << r.err;

  // Off, then on again with a command line naming one more file.
  options_.stdinText = "q\nQ\nb.hqm\n1\n";
  r = run({"-m", "-hqmstat", "a.hqm"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(" q) [NO]  - hqmstat file\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Enter option ? Enter command line : "), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("hqmtool : [a.hqm] \nhqmtool : [b.hqm] \n\nTotal Hqmstat statistics for 2 files\n"),
            std::string::npos)
      << r.err;

  struct Case {
    const char* answers;
    int status;
  };
  // No answer list here leads to a run: 0 leaves the menu, an empty input and "q\nq\n" come to
  // their end before a 1 is read, and "q\n1\n" starts with no tool selected. Each gives status 1
  // and no file line.
  for (Case c : {Case{"0\n", 1}, Case{"", 1}, Case{"q\nq\n", 1}, Case{"q\n1\n", 1}}) {
    options_.stdinText = c.answers;
    r = run({"-m", "-hqmstat", "a.hqm"});
    EXPECT_EQ(r.status, c.status) << c.answers;
    EXPECT_EQ(r.err.find(" : [a.hqm]"), std::string::npos) << c.answers << r.err;
  }
}

TEST_F(Driver, BadFilesAreReportedAndTheRunGoesOn) {
  std::string good = readFile(dir_ / "a.hqm");
  // Three kinds of bad content are told apart: a model that stops early is corrupt, a file of zero
  // bytes is not a geometry file at all, and a well-formed file without content is reported as
  // empty.
  writeFile(dir_ / "cut.hqm", good.substr(0, good.size() - 7));
  writeFile(dir_ / "empty.hqm", "");
  writeFile(dir_ / "nothing.hqm", kNoContent);
  RunResult r = run({"-hqmstat", "missing.hqm", "cut.hqm", "empty.hqm", "nothing.hqm", "paint.hqv", "a.hqm"});
  EXPECT_EQ(r.status, 2);
  // missingInOrder wants these pieces in this order but allows other text between them, so a line
  // and its error are separate entries where more output may come in between. The total counts all
  // six names, including the ones that failed.
  const std::vector<std::string> expected = {
      "hqmtool : [missing.hqm] \nhqmtool Error: File [missing.hqm] was not found\n",
      "hqmtool : [cut.hqm] \n",
      "hqmtool Error: File [cut.hqm] is corrupt\n",
      "hqmtool : [empty.hqm] \n",
      "hqmtool Error: File [empty.hqm] is not a k2l geometry file\n",
      "hqmtool : [nothing.hqm] \nhqmtool Error: File [nothing.hqm] is empty\n",
      "hqmtool : [paint.hqv] \n",
      "hqmtool : [a.hqm] \n",
      "\nTotal Hqmstat statistics for 6 files\n  Unit = inch, Scale = 1\n  2 Materials\n  1 Texture\n  1 Object,\n",
  };
  EXPECT_EQ(kqttest::missingInOrder(r.err, expected), "") << r.err;

  // The kwl line has no empty-file report: such a file is corrupt there.
  options_.argv0 = "kwltool";
  r = runProgram("kwltool", {"-kwlstat", "nothing.hqm", "a.hqm"}, options_);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(kqttest::missingInOrder(r.err, {"kwltool : [nothing.hqm] \nkwltool Error: File [nothing.hqm] is corrupt\n",
                                            "kwltool : [a.hqm] \n"}),
            "")
      << r.err;
}

TEST_F(Driver, StandardInputIsReadWhenRedirected) {
  options_.stdinText = readFile(dir_ / "a.hqm");
  RunResult r = run({"-hqmstat"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("hqmtool : [stdin] \nVersion 2:07", 0), 0u) << r.err;
  // A console is no model input.
  options_.stdinText.reset();
  options_.stdinTerminal = true;
  r = run({"-hqmstat"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Fatal: No input files given.\nOption -h gives further help\n"), std::string::npos) << r.err;
  options_.stdinTerminal = false;
  // The menu reads its answers from standard input: no model from there.
  options_.stdinText = "1\n";
  // The answer 1 starts the run with hqmstat selected and no file named. Reading a model from
  // standard input would compete with the menu for the same stream, so this is a usage error.
  r = run({"-m", "-hqmstat"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("No input files given.\nOption -h gives further help\n"), std::string::npos) << r.err;
  // A -m before -s has no effect: no menu, and the model may come from there.
  options_.stdinText = readFile(dir_ / "a.hqm");
  r = run({"-m", "-s", "hqmstat"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("hqmstat : [stdin] \nVersion 2:07", 0), 0u) << r.err;
}

// --- the chain in process --------------------------------------------------

class Chain : public ::testing::Test {
 protected:
  void SetUp() override {
    kqt::qSetEdition(kqt::kEditionHqm);
    qtlResetSettings();
    qtlResetDriver();
    qtlStaReset();
    qpgResetLogState();
    // A MORVAINESAVE inherited from the caller's environment would send backups elsewhere, and the
    // test that looks in morvaine.sav would fail.
    unsetenv("MORVAINESAVE");
    logPath_ = dir_ / "log.txt";
    // The log file, the program name and the tool selection are set after the resets, so that the
    // resets cannot undo them.
    qpgSetLogFile(logPath_.c_str());
    qpgSetProgramName("hqmtool");
    qtlDriver.selected[qtlToolRow("hqmstat")] = 1;
  }
  void TearDown() override {
    qpgResetLogState();
    qtlResetDriver();
    qtlResetSettings();
  }
  std::string log() {
    // The log stream is still open while the file is read back by name, so buffered text has to be
    // pushed out first or the test would see a shortened log.
    std::fflush(qpgLogStream());
    return readFile(logPath_);
  }
  ScratchDir dir_;
  std::string logPath_;
};

TEST_F(Chain, KindRefusedByTheMaskIsSkippedOnItsLine) {
  std::string name = dir_ / "paint.hqv";
  ASSERT_TRUE(kqttest::writeModel(kqttest::buildMaterialFile(1, 0), name));
  qtlAcceptedKinds = kQtlKindGeometry;
  // A skipped file returns 0, which lets the run go on to the next name. A return of 1, as in
  // UserQuitEndsTheRun, ends the run.
  EXPECT_EQ(qtlPtlProcessFile(name.c_str()), 0);
  EXPECT_EQ(log(), "hqmtool : [" + name + "] -- material file\n");
}

TEST_F(Chain, WritingRunNamesTheOutputWritesAndCommits) {
  std::string name = dir_ / "a.hqm";
  ASSERT_TRUE(kqttest::writeModel(kqttest::buildStripModel(1, 1, 1, 2, 4), name));
  std::string before = readFile(name);
  qtlDriver.write = 1;
  // The given extension is not kept: "renamed.rqm" becomes "renamed.hqm". As the name has no
  // directory, the output is placed beside the input file.
  qtlSettings.outputName = "renamed.rqm";
  EXPECT_EQ(qtlPtlProcessFile(name.c_str()), 0);
  std::string out = dir_ / "renamed.hqm";
  EXPECT_EQ(log(), "hqmtool : [" + name + "] -> [" + out + "]\n");
  EXPECT_EQ(readFile(out), before);  // a statistics pass changes nothing
  EXPECT_EQ(readFile(name), before);
  // The full listing proves two things: no temporary file is left after the commit, and no backup
  // directory is made when there was no earlier output to save.
  EXPECT_EQ(kqttest::listDir(dir_.path()), (std::vector<std::string>{"a.hqm", "log.txt", "renamed.hqm"}));
  // Both names belong to one file's write and must be empty again afterwards, so that the next
  // call starts fresh. The second call below depends on this.
  EXPECT_FALSE(qtlSettings.tempName.has_value());
  EXPECT_FALSE(qtlSettings.finalName.has_value());

  // Again: the old output goes to the backup directory.
  EXPECT_EQ(qtlPtlProcessFile(name.c_str()), 0);
  EXPECT_EQ(readFile(dir_ / "morvaine.sav/renamed.hqm"), before);
}

TEST_F(Chain, UserQuitEndsTheRun) {
  std::string name = dir_ / "a.hqm";
  ASSERT_TRUE(kqttest::writeModel(kqttest::buildStripModel(1, 1, 1, 2, 4), name));
  qtlStaState.prompt = -1;  // as after a quit in the pause
  EXPECT_EQ(qtlPtlProcessFile(name.c_str()), 1);
}

TEST(FindTool, ComparesAtMostEightCharactersOfTheLineName) {
  kqt::qSetEdition(kqt::kEditionHqm);
  EXPECT_EQ(qtlPtlFindTool("hqmstat"), 16);
  // Within eight characters the end of the name counts too: "hqmstatx" differs from "hqmstat" at
  // the eighth, and "hqmsta" ends too early.
  EXPECT_EQ(qtlPtlFindTool("hqmstatx"), -1);
  EXPECT_EQ(qtlPtlFindTool("hqmsta"), -1);
  EXPECT_EQ(qtlPtlFindTool("hqmtool"), -1);
  EXPECT_EQ(qtlPtlFindTool("kwlstat"), -1);
  // Eight characters of an eight-letter name decide: what follows is not looked at.
  EXPECT_EQ(qtlPtlFindTool("hqmmerge"), 9);
  EXPECT_EQ(qtlPtlFindTool("hqmmergeX"), 9);
  // The first eight characters, "hqmoptim", are enough to find row 11.
  EXPECT_EQ(qtlPtlFindTool("hqmoptimise"), 11);
  EXPECT_EQ(qtlPtlFindTool("Hqmmerge"), -1);
  kqt::qSetEdition(kqt::kEditionKwl);
  // Both editions use the same row numbers, so the stat tool is row 16 under either name, but each
  // finds just its own names.
  EXPECT_EQ(qtlPtlFindTool("kwlstat"), 16);
  EXPECT_EQ(qtlPtlFindTool("hqmstat"), -1);
  // The edition is shared by the whole process, so it is put back for the tests that run after
  // this one.
  kqt::qSetEdition(kqt::kEditionHqm);
}

TEST(TokenString, SplitsAtEverySeparatorRun) {
  std::vector<std::string> words = qtlPtlTokenString(" \t-o  out\r\nx.hqm\n");
  // Separators at the start produce one empty first word, while those at the end add none. An
  // empty string likewise gives one word, so the result has a first element in both cases.
  EXPECT_EQ(words, (std::vector<std::string>{"", "-o", "out", "x.hqm"}));
  EXPECT_EQ(qtlPtlTokenString("").size(), 1u);
}

}  // namespace
