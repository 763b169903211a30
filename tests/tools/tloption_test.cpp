// The shared options of every tool and the environment flags.
#include "tools/tloption.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "pfile/pfvertex.h"
#include "tools/tlenviron.h"
#include "tools/tlsettings.h"
#include "util/edition.h"
#include "util/getparam.h"
#include "util/pgeneral.h"

namespace {

// A meshing tool's table: common, output and meshing groups.
const qtlToolRecord kTool = {"hqmnorm", ""};

std::vector<int> ownCodes;
// Stands in for a tool's own option handler: it notes each code it is handed and accepts only
// kQtlOptVerbose.
bool recordOwn(int code, const char*, const char*) {
  ownCodes.push_back(code);
  return code == kQtlOptVerbose;
}

void noHelp() { std::fputs("HELP PAGE\n", stdout); }

class Options : public ::testing::Test {
 protected:
  void SetUp() override {
    // The edition has to be set before the reset, since the default of optimise differs between
    // the editions.
    kqt::qSetEdition(kqt::kEditionHqm);
    qtlResetSettings();
    qpgResetLogState();
    qgpResetIterator();
    ownCodes.clear();
  }
  void TearDown() override {
    // Some tests switch the edition or set the variables, and both would reach later tests in the
    // same process.
    kqt::qSetEdition(kqt::kEditionHqm);
    qpgResetLogState();
    unsetenv("MORVAINETOOLS");
    unsetenv("KWLTOOLS");
  }
  // Parses words (the tool's name first) with the meshing tool's table.
  void parse(std::vector<std::string> words) {
    words.insert(words.begin(), "hqmnorm");
    argv_.clear();
    // argv_ points into words, so the tool's name is inserted before the pointers are taken.
    for (std::string& w : words) argv_.push_back(w.data());
    argv_.push_back(nullptr);
    // The table is built anew for each parse because the meshing entries depend on the current
    // edition.
    table_ = qtlBuildOptionTable({kQtlCommonEntries, kQtlOutputEntries, qtlMeshingEntries()});
    // Lets a test parse more than once. The settings are not reset here, so later calls add to
    // what earlier ones left.
    qgpResetIterator();
    qtlParseToolOptions(static_cast<int>(words.size()), argv_.data(), table_.data(), kTool, noHelp, recordOwn);
  }
  std::vector<char*> argv_;
  std::vector<qgpOption> table_;
};

TEST_F(Options, TableKeepsGroupOrderAndEndsWithKindZero) {
  std::vector<qgpOption> table = qtlBuildOptionTable({kQtlCommonEntries, kQtlOutputEntries, qtlMeshingEntries()});
  // 8 common, 3 output and 8 meshing entries plus the closing one make 20, so the groups start at
  // index 0, 8 and 11.
  ASSERT_EQ(table.size(), 8u + 3u + 8u + 1u);
  EXPECT_STREQ(table[0].name, "L");
  EXPECT_STREQ(table[7].name, "vw");
  EXPECT_STREQ(table[8].name, "b");
  EXPECT_STREQ(table[11].name, "Dc");
  EXPECT_STREQ(table[15].name, "Op");
  EXPECT_STREQ(table[16].name, "Ot");
  EXPECT_EQ(table.back().kind, 0);
  kqt::qSetEdition(kqt::kEditionKwl);
  std::span<const qgpOption> kwl = qtlMeshingEntries();
  // In this edition Opf selects pmesh and Op tristrips. The longer name stands ahead of the
  // shorter one that is its prefix.
  EXPECT_STREQ(kwl[4].name, "Opf");
  EXPECT_EQ(kwl[4].code, kQtlOptPmesh);
  EXPECT_STREQ(kwl[5].name, "Op");
  EXPECT_EQ(kwl[5].code, kQtlOptTristrips);
}

TEST_F(Options, OptimiseSettings) {
  struct Case {
    const char* option;
    std::int32_t expected;
  };
  // The count sits in the low bits beside the pmesh bit 0x10000: -Op4 gives 0x10004 and -Op255
  // gives 0x100ff. Without a count the low bits stay 0, and -Ot clears the whole value.
  const Case cases[] = {{"-Op", 0x10000}, {"-Op4", 0x10004}, {"-Op255", 0x100ff}, {"-Ot", 0}};
  for (const Case& c : cases) {
    qtlResetSettings();
    parse({c.option});
    EXPECT_EQ(qtlSettings.optimise, c.expected) << c.option;
  }
}

TEST_F(Options, KwlLinePmeshOptions) {
  kqt::qSetEdition(kqt::kEditionKwl);
  qtlResetSettings();
  EXPECT_EQ(qtlSettings.optimise, 0);
  parse({"-Opf8"});
  EXPECT_EQ(qtlSettings.optimise, 0x10008);
  parse({"-Op"});
  // -Op replaces the 0x10008 left by the parse before it; neither the pmesh bit nor the count 8
  // survives.
  EXPECT_EQ(qtlSettings.optimise, 0x20000);
  parse({"-Op6"});
  EXPECT_EQ(qtlSettings.optimise, 0x20006);
}

TEST_F(Options, SharedSettingsAndOwnedValues) {
  std::string out = "out.rqm";
  // -o takes its value from the next word, while -p, -td, -ts and -H have theirs attached.
  parse({"-b", "-o", out, "-pdir", "-Dc", "-Dr", "-td3", "-ts5", "-H1023", "a.hqm", "b.hqm"});
  out.assign("changed");
  EXPECT_EQ(qtlSettings.backup, 0);
  // The words given to parse are destroyed when it returns, so the names have to be the settings'
  // own copies.
  EXPECT_EQ(qtlSettings.outputName.value_or(""), "out.rqm");
  EXPECT_EQ(qtlSettings.outputDir.value_or(""), "dir");
  EXPECT_EQ(qtlSettings.preCoalesce, 0);
  EXPECT_EQ(qtlSettings.preRound, 0);
  EXPECT_EQ(qtlSettings.roundDecimals, 3);
  EXPECT_EQ(qtlSettings.roundSigFigs, 5);
  EXPECT_EQ(qtlSettings.hashSize, 1023);
  EXPECT_EQ(qtlSettings.files, (std::vector<std::string>{"a.hqm", "b.hqm"}));
  EXPECT_EQ(qtlSettings.fileCount, 2);
  // A second parser appends its files to the run's list.
  parse({"c.hqm"});
  EXPECT_EQ(qtlSettings.fileCount, 3);
}

TEST_F(Options, FlagGroupGoesToTheOwnHandler) {
  // Two flags in one word: b is a shared option and sets backup, v is passed on to recordOwn.
  parse({"-bv"});
  EXPECT_EQ(qtlSettings.backup, 0);
  EXPECT_EQ(ownCodes, std::vector<int>{kQtlOptVerbose});
}

TEST_F(Options, ReportingLevelsAndMonitorMask) {
  parse({"-ve", "-ve"});
  EXPECT_EQ(qpgLogState.errorLevel, 3);
  // A number after -ve or -vw sets the level directly and may be negative. The monitor mask is
  // read as hexadecimal, so 1000 means 0x1000, and text without a hex digit gives 0.
  parse({"-ve-1", "-vw2", "-vm1000"});
  EXPECT_EQ(qpgLogState.errorLevel, -1);
  EXPECT_EQ(qpgLogState.warningLevel, 2);
  EXPECT_EQ(qpgLogState.monitorMask, 0x1000u);
  parse({"-vmzz"});
  EXPECT_EQ(qpgLogState.monitorMask, 0u);
}

TEST_F(Options, VertexLayout) {
  parse({"-Lpnt"});
  const qpfVertexLayout* layout = qpfGetVertexLayout();
  EXPECT_EQ(layout->flags, 9);
  // The order of the letters does not matter; c and s on top of p, n and t raise the flags from 9
  // to 11.
  parse({"-Lctpsn"});
  EXPECT_EQ(qpfGetVertexLayout()->flags, 11);
  // SetUp does not reset the vertex layout, so the test clears the bits it has set: 0x0b is the 11
  // from above.
  EXPECT_TRUE(qpfSetVertexFlag(0x0b, 1, 0) == 0);  // back to the default
}

using OptionsDeath = Options;

TEST_F(OptionsDeath, UsageErrorsEndWithStatusOneAndTheirMessage) {
  struct Case {
    const char* option;
    const char* message;
  };
  // The messages are regular expressions, hence the escaped brackets and dots. 3 and 256 lie just
  // outside 4 to 255, and 99999999999 is cut to the largest 32-bit value before it is refused and
  // printed.
  const Case cases[] = {
      {"-Op3", "Invalid value \\(3\\) given for option -Op \\(4-255\\)\\.\nOption -h gives further help"},
      {"-Op256", "Invalid value \\(256\\) given for option -Op \\(4-255\\)"},
      {"-H0", "Invalid value \\(0\\) given for option -H"},
      {"-H99999999999", "Invalid value \\(2147483647\\) given for option -H"},
      {"-Lnc", "Invalid Vertex length setting -L, must have points \\(p\\)\\.\nOption -h gives further help"},
      {"-zz", "unrecognised parameter zz\n.*Option -h gives further help"},
      {"-x", "Option -h gives further help"},
  };
  for (const Case& c : cases) {
    // The parse runs in a child process, so its exit and the settings it changes do not touch this
    // one.
    EXPECT_EXIT(parse({c.option}), ::testing::ExitedWithCode(1), c.message) << c.option;
  }
}

TEST_F(OptionsDeath, HelpEndsWithOneAndVersionWithZero) {
  // Only stderr is compared and the empty pattern matches whatever it holds, so the status alone
  // decides; the help page goes to stdout.
  EXPECT_EXIT(
      {
        parse({"-h"});
      },
      ::testing::ExitedWithCode(1), "");
  // stdout is redirected in the child process only.
  EXPECT_EXIT(
      {
        std::freopen("/dev/null", "w", stdout);
        parse({"-b", "-I"});
      },
      ::testing::ExitedWithCode(0), "");
}

// --- environment ---------------------------------------------------------

class Environment : public Options {
 protected:
  // Sets the variable, lets the environment be read with the log going to a temporary file, and
  // returns what was logged. The settings keep the result for the caller to check, and TearDown
  // unsets the variable.
  std::string logOf(const char* value, const char* variable = "MORVAINETOOLS") {
    setenv(variable, value, 1);
    // note: one name per process, since ctest runs these tests side by side.
    std::string path = ::testing::TempDir() + "/env_log." + std::to_string(getpid()) + ".txt";
    qpgSetLogFile(path.c_str());
    qtlReadEnvironment();
    // The text has to be flushed to the file before the log state is reset and the file is read
    // back.
    std::fflush(qpgLogStream());
    qpgResetLogState();
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::remove(path.c_str());
    return text.str();
  }
};

TEST_F(Environment, FlagsAndTheirMessages) {
  // -D turns the messages on; the flags take effect without it, but silently.
  std::string log = logOf("-D -b -H1023 -Op8");
  EXPECT_EQ(log,
            "MORVAINETOOLS Env: Disable backup\n"
            "MORVAINETOOLS Env: Setting Hash table size to 1023\n"
            "MORVAINETOOLS Env: Optimising to Pmesh with pcount 8\n");
  EXPECT_EQ(qtlSettings.backup, 0);
  EXPECT_EQ(qtlSettings.hashSize, 1023);
  // A valid count replaces the former value, so only the pmesh bit and 8 are left.
  EXPECT_EQ(qtlSettings.optimise, 0x10008);
}

TEST_F(Environment, BarePmeshKeepsTheStripBitAndBadCountsAreIgnored) {
  EXPECT_EQ(logOf("-D -Op"), "MORVAINETOOLS Env: Optimising to Pmesh with pcount 3\n");
  // 0x30000 is the pmesh bit 0x10000 added to the strip bit 0x20000; the 3 in the message is not
  // stored in the low bits.
  EXPECT_EQ(qtlSettings.optimise, 0x30000);
  qtlResetSettings();
  EXPECT_EQ(logOf("-Op300"), "");
  // 300 is above 255, so the result is the same as for -Op without a count.
  EXPECT_EQ(qtlSettings.optimise, 0x30000);
  qtlResetSettings();
  EXPECT_EQ(logOf("-v -w3 -Ot -Q"), "");
  EXPECT_EQ(qtlSettings.verbose, 1);
  EXPECT_EQ(qtlSettings.textureWraps, 3);
  EXPECT_EQ(qtlSettings.optimise, 0);
}

TEST_F(Environment, PmeshCountIsReadAsANumberAfterThePAndKeptOnlyInRange) {
  struct Case {
    const char* value;
    std::int32_t optimise;
  };
  // A leading space or plus sign is accepted as part of the number. 3, 256, -8 and x give no count
  // from 4 to 255 and end up like a bare -Op.
  const Case cases[] = {
      {"-Op4", 0x10004}, {"-Op255", 0x100ff}, {"-Op 8", 0x10008}, {"-Op+8", 0x10008},
      {"-Op3", 0x30000}, {"-Op256", 0x30000}, {"-Op-8", 0x30000}, {"-Opx", 0x30000},
  };
  for (const Case& c : cases) {
    qtlResetSettings();
    logOf(c.value);
    EXPECT_EQ(qtlSettings.optimise, c.optimise) << c.value;
  }
}

TEST_F(Environment, HashSizeOutOfRangeIsRefusedWithAWarning) {
  std::string log = logOf("-H0");
  // This warning appears without -D, and the default of 511 stays in place.
  EXPECT_NE(log.find("Hash table size 0 out of range"), std::string::npos) << log;
  EXPECT_EQ(qtlSettings.hashSize, 511);
  logOf("-H-5");
  EXPECT_EQ(qtlSettings.hashSize, 511);
  logOf("-Hx");
  EXPECT_EQ(qtlSettings.hashSize, 511);
}

TEST_F(Environment, KwlLineReadsItsOwnVariable) {
  kqt::qSetEdition(kqt::kEditionKwl);
  qtlResetSettings();
  // The other edition's variable is set as well; backup staying at 1 below shows that it was not
  // read.
  setenv("MORVAINETOOLS", "-b", 1);
  EXPECT_EQ(logOf("-D -Op8 -Ot", "KWLTOOLS"), "KWLTOOLS Env: Optimising to Pmesh with pcount 8\n");
  // A pmesh count goes with bit 0x20000 in this edition, where the other one gives 0x10008, and
  // the -Ot that follows does not clear it.
  EXPECT_EQ(qtlSettings.optimise, 0x20008);
  EXPECT_EQ(qtlSettings.backup, 1);
}

TEST(EnvFlag, FindsTheTextAfterTheFirstDashLetter) {
  // The result is the rest of the whole text from the first match on, not just the value, so the
  // caller has to stop at the end of the number.
  EXPECT_STREQ(qtlEnvFlag("-a -H12 -H13", 'H'), "12 -H13");
  EXPECT_EQ(qtlEnvFlag("H12", 'H'), nullptr);
  // The dash may stand inside a word. An empty result means the flag is there without a value,
  // null that it is absent.
  EXPECT_STREQ(qtlEnvFlag("x-b", 'b'), "");
  EXPECT_EQ(qtlEnvFlag(nullptr, 'b'), nullptr);
}

}  // namespace
