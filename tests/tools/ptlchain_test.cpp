// hqmtool's chain with stand-in tools: the fixed order, a failing worker, a
// reporting tool that repairs or quits, the end-of-run status, cat mode,
// hqmdiv's parts and a statistics-only run. The stand-ins record what they
// are asked to do; the chain runs in process through qtlHqmtoolMain.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pfile/pffile.h"
#include "pfile/pfgeom.h"
#include "support/toolfixture.h"
#include "tools/hqmstat.h"
#include "tools/ptlchain.h"
#include "tools/ptltool.h"
#include "tools/tloption.h"
#include "tools/tlsettings.h"
#include "tools/toolreg.h"
#include "util/edition.h"
#include "util/getparam.h"
#include "util/pgeneral.h"

namespace {

using kqttest::exists;
using kqttest::readFile;
using kqttest::ScratchDir;

std::vector<std::string> calls;  // "tool" per worker call, in order
bool failNorm = false;
bool emptyOnScale = false;  // the scale stand-in removes every object
bool checkRepaired = false;
bool checkQuits = false;
int checkStatus = 0;
bool blastStatistics = false;
// Made by hqmcat's parser and freed by the write or the release hook. Whoever frees it must also
// clear the pointer, since TearDown frees whatever is left.
qpfFile* catRecord = nullptr;

const qtlToolRecord kFakeRecord = {"fake", ""};

void parseAny(int argc, char** argv) {
  static const std::vector<qgpOption> table = qtlBuildOptionTable({kQtlCommonEntries, kQtlOutputEntries});
  qtlParseToolOptions(argc, argv, table.data(), kFakeRecord, nullptr, nullptr);
}
void parseGeometry(int argc, char** argv) {
  // Masking with &= can only take kinds away, so several geometry tools on one command line may do
  // this in any order.
  qtlAcceptedKinds &= ~kQtlKindMaterial;
  parseAny(argc, argv);
}
void noHelp() {}

int scaleWorker(qpfFile* file) {
  calls.push_back("scale");
  // The worker still returns 0, so the chain carries on with an empty record and the failure shows
  // up only at the write.
  if (emptyOnScale) (void)qpfFreeFileGeometry(file);
  return 0;
}
int flipWorker(qpfFile*) { return calls.push_back("flip"), 0; }
// The call is recorded before the result is chosen, so a failing run still shows that the worker
// was reached.
int normWorker(qpfFile*) { return calls.push_back("norm"), failNorm ? -1 : 0; }
int checkWorker(qpfFile*) {
  calls.push_back("check");
  // The text starts with a dash because it continues the line on which the driver has just printed
  // the file name.
  qpgPrint("- No errors found\n");
  // Together with userQuit this -1 ends the whole run; without it, as in normWorker, it stands for
  // a failed file.
  return checkQuits ? -1 : 0;
}

// Its parser leaves the material bit: the driver still narrows the mask.
const QtlToolDescriptor kScale = {.name = "hqmscale", .versionSuffix = "", .writesFile = true, .help = noHelp,
                                  .parseOptions = parseAny, .worker = scaleWorker};
const QtlToolDescriptor kFlip = {.name = "hqmflip", .versionSuffix = "", .writesFile = true, .help = noHelp,
                                 .parseOptions = parseGeometry, .worker = flipWorker};
const QtlToolDescriptor kNorm = {.name = "hqmnorm", .versionSuffix = "", .writesFile = true, .help = noHelp,
                                 .parseOptions = parseGeometry, .worker = normWorker};
// writesFile is false, so a run of this tool alone writes the file back only when repairedFile
// answers true. segmentPrefix names the tool in a run made of several segments.
const QtlToolDescriptor kCheck = {
    .name = "hqmcheck",
    .versionSuffix = "",
    .acceptsMaterial = true,
    .writesFile = false,
    .help = noHelp,
    .parseOptions = parseAny,
    .worker = checkWorker,
    .userQuit = [] { return checkQuits; },
    .repairedFile = [] { return checkRepaired; },
    .endOfRun = [](const QtlRunEnd&) { return checkStatus; },
    .offForStatistics = true,
    .segmentPrefix = "Hqmcheck - ",
    .continuesLine = true,
};

// hqmcat: the joined record is made by the parser and counts the joins.
const QtlCatHooks kCatHooks = {
    .record = [] { return catRecord; },
    .mergeLevels = [] { calls.push_back("merge"); },
    .write =
        [] {
          // The hook takes over the record: it frees it and clears the pointer, so that TearDown
          // does not free it a second time.
          calls.push_back("catwrite");
          qpfFreeFile(catRecord);
          catRecord = nullptr;
          return 0;
        },
    .release =
        [] {
          // The counterpart of the write hook for runs that do not write the joined record, such
          // as one divided into parts. It has the same duty to free and clear.
          calls.push_back("catrelease");
          qpfFreeFile(catRecord);
          catRecord = nullptr;
        },
};
const QtlToolDescriptor kCat = {
    .name = "hqmcat",
    .versionSuffix = "",
    .acceptsMaterial = true,
    .writesFile = true,
    .help = noHelp,
    .parseOptions =
        [](int argc, char** argv) {
          parseAny(argc, argv);
          catRecord = qpfNewFile("hqmcat");
        },
    .worker = [](qpfFile*) { return calls.push_back("join"), 0; },
    .refusesStdin = [] { return true; },
    .cat = &kCatHooks,
};

// setUpNames leaves the directory and base name in qtlSettings, from which the log's output name
// is put together: "parts/" and "base_L" give parts/base_L#.hqm.
const QtlPartHooks kPartHooks = {
    .setUpNames =
        [](const char* input) {
          calls.push_back(std::string("names:") + (input != nullptr ? "input" : "none"));
          qtlSettings.partDir = "parts/";
          qtlSettings.partBase = "base_L";
        },
    .multipleFiles = [] { return true; },
    .divide = [](qpfFile*) { return calls.push_back("divide"), 0; },
};
// The worker records nothing, so in the expected call lists hqmdiv appears only through its part
// hooks.
const QtlToolDescriptor kDiv = {.name = "hqmdiv", .versionSuffix = "", .writesFile = true, .help = noHelp,
                                .parseOptions = parseGeometry, .worker = [](qpfFile*) { return 0; },
                                .offForStatistics = true, .parts = &kPartHooks};

// In statistics mode the worker returns -1 to keep the file from being written, yet the run goes
// on to the next file and ends with status 0. The end-of-run hook records the file count, so two
// files give "cylinders:2".
const QtlToolDescriptor kBlast = {
    .name = "hqmblast",
    .versionSuffix = "a",
    .writesFile = true,
    .help = noHelp,
    .parseOptions = parseGeometry,
    .worker = [](qpfFile*) { return calls.push_back("blast"), blastStatistics ? -1 : 0; },
    .endOfRun =
        [](const QtlRunEnd& end) {
          calls.push_back("cylinders:" + std::to_string(end.fileCount));
          return 0;
        },
    .statisticsOnly = [] { return blastStatistics; },
};

// The null pointer ends the list. hqmstat is the real tool, so it leaves no entry in calls.
const QtlToolDescriptor* const kStandIns[] = {&kScale, &kFlip, &kNorm, &kCheck, &kCat, &kDiv, &kBlast,
                                              &kQtlHqmstatTool, nullptr};

class StandIns : public ::testing::Test {
 protected:
  void SetUp() override {
    // The edition is set before the settings are reset, because their defaults depend on it.
    kqt::qSetEdition(kqt::kEditionHqm);
    qtlSetToolsForTests(kStandIns);
    qtlResetSettings();
    // The chain runs inside the test process, so the driver, statistics, iterator and log state of
    // an earlier test would otherwise carry over into this one.
    qtlResetDriver();
    qtlStaReset();
    qgpResetIterator();
    qpgResetLogState();
    calls.clear();
    failNorm = checkRepaired = checkQuits = blastStatistics = emptyOnScale = false;
    checkStatus = 0;
    // A strip of 4 vertices makes 2 triangles, so both models hold 4 of them: a.hqm as two strips
    // in one object, b.hqm as one strip in each of two objects.
    ASSERT_TRUE(kqttest::writeModel(kqttest::buildStripModel(1, 1, 1, 2, 4), dir_ / "a.hqm"));
    ASSERT_TRUE(kqttest::writeModel(kqttest::buildStripModel(2, 1, 1, 1, 4), dir_ / "b.hqm"));
    ASSERT_TRUE(kqttest::writeModel(kqttest::buildMaterialFile(1, 0), dir_ / "paint.hqv"));
    a_ = dir_ / "a.hqm";
    b_ = dir_ / "b.hqm";
    // The bytes are kept so that tests can tell an untouched file, or a backup, from a rewritten
    // one.
    original_ = readFile(a_);
    // The log has a scratch directory of its own, so a listing of dir_ shows only the models and
    // what the tools leave beside them.
    logPath_ = log_ / "log.txt";
  }
  void TearDown() override {
    qtlSetToolsForTests(nullptr);
    qpgResetLogState();
    qtlResetDriver();
    qtlResetSettings();
    // A record is still here when the run ended before either hook freed it.
    if (catRecord != nullptr) qpfFreeFile(catRecord);
    catRecord = nullptr;
  }
  // Runs hqmtool with the words, its log going to a file.
  int run(std::vector<std::string> words) {
    words.insert(words.begin(), {"hqmtool", "-vl", logPath_});
    argv_.clear();
    // The pointers are taken only after the insert above, which moves the strings. words has to
    // stay unchanged while the chain runs.
    for (std::string& w : words) argv_.push_back(w.data());
    // The closing null pointer is not counted in the argc passed below, as for a real main.
    argv_.push_back(nullptr);
    return qtlHqmtoolMain(static_cast<int>(words.size()), argv_.data());
  }
  std::string log() {
    // The driver's log stream may still hold text in its buffer, so it is flushed before the file
    // is read.
    std::fflush(qpgLogStream());
    return readFile(logPath_);
  }
  ScratchDir dir_;
  ScratchDir log_;
  std::string a_, b_, original_, logPath_;
  std::vector<char*> argv_;
};

TEST_F(StandIns, WorkersRunInTheFixedOrderAndEachFileIsCommitted) {
  EXPECT_EQ(run({"-hqmnorm", a_, "-hqmflip", "-hqmscale", b_}), 0);
  // The command line names norm, flip and scale, but the chain keeps its own order and finishes
  // the first file before it starts the second.
  EXPECT_EQ(calls, (std::vector<std::string>{"scale", "flip", "norm", "scale", "flip", "norm"}));
  EXPECT_EQ(log(), "hqmtool : [" + a_ + "] -> [" + a_ + "]\nhqmtool : [" + b_ + "] -> [" + b_ + "]\n");
  // The backup directory stands beside the input and holds the bytes from before the run.
  EXPECT_EQ(readFile(dir_ / "morvaine.sav/a.hqm"), original_);
}

TEST_F(StandIns, FailingWorkerStopsTheFileAndWritesNothing) {
  failNorm = true;
  // The run still ends with 0 although norm returned -1; the failure shows in the unchanged file
  // and the absent backup directory.
  EXPECT_EQ(run({"-hqmflip", a_, "-hqmnorm", "-hqmstat"}), 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"flip", "norm"}));
  EXPECT_EQ(readFile(a_), original_);
  EXPECT_FALSE(exists(dir_ / "morvaine.sav"));
}

TEST_F(StandIns, FileEmptiedByTheToolsIsNotWrittenAndTheRunGoesOn) {
  emptyOnScale = true;
  EXPECT_EQ(run({"-hqmscale", a_, b_, "-hqmflip"}), 2);
  // The second scale and flip show that the failed write of a.hqm did not end the run.
  EXPECT_EQ(calls, (std::vector<std::string>{"scale", "flip", "scale", "flip"}));
  // missingInOrder returns the first part it cannot find, so the empty string means that the four
  // lines stand in this order.
  EXPECT_EQ(kqttest::missingInOrder(log(), {"hqmtool : [" + a_ + "] -> [" + a_ + "]\n",
                                            "Error: Failed to create or write to temporary file " + (dir_ / "a.0") + "\n",
                                            "hqmtool : [" + b_ + "] -> [" + b_ + "]\n",
                                            "Error: Failed to create or write to temporary file " + (dir_ / "b.0") + "\n"}),
            "")
      << log();
  EXPECT_EQ(readFile(a_), original_);
  // Neither the temporary files a.0 and b.0 nor a backup directory may remain.
  EXPECT_EQ(kqttest::listDir(dir_.path()), (std::vector<std::string>{"a.hqm", "b.hqm", "paint.hqv"}));
}

TEST_F(StandIns, GeometryToolSkipsAMaterialFile) {
  // hqmflip's parser clears the material bit itself and hqmscale's does not; the file has to be
  // skipped in both cases.
  for (const char* tool : {"-hqmflip", "-hqmscale"}) {
    calls.clear();
    // Each pass is a run of its own, so the state left by the previous tool is cleared here as
    // well as in SetUp.
    qtlResetDriver();
    qtlResetSettings();
    EXPECT_EQ(run({tool, dir_ / "paint.hqv", a_}), 0);
    // The single call is for a.hqm; paint.hqv reached no worker.
    EXPECT_EQ(calls.size(), 1u) << tool;
    // Searching backwards from position 0 can match only at the start, so this checks how the log
    // begins.
    EXPECT_EQ(log().rfind("hqmtool : [" + (dir_ / "paint.hqv") + "] -- material file\n", 0), 0u) << log();
  }
}

TEST_F(StandIns, ReportingToolAloneContinuesItsLineAndWritesARepairedFile) {
  checkRepaired = true;
  // With -s the chain acts as the one tool named, which is why the log line starts with hqmcheck
  // and not hqmtool.
  EXPECT_EQ(run({"-s", "hqmcheck", a_}), 0);
  EXPECT_EQ(log(), "hqmcheck : [" + a_ + "] - No errors found\n");
  EXPECT_EQ(readFile(dir_ / "morvaine.sav/a.hqm"), original_);  // written back
}

TEST_F(StandIns, ReportingToolInSegmentsNamesItselfAndRepairsNothingWhenTheRunWrites) {
  checkRepaired = true;
  EXPECT_EQ(run({"-hqmcheck", a_, "-hqmstat"}), 0);
  // In a run of segments the file's line is ended first and the segment prefix follows. The prefix
  // ends in a dash and the worker's text starts with one, hence the two in a row.
  EXPECT_EQ(log().rfind("hqmtool : [" + a_ + "] \nHqmcheck - - No errors found\n", 0), 0u) << log();
  checkRepaired = false;
  qtlResetDriver();
  qtlResetSettings();
  calls.clear();
  EXPECT_EQ(run({"-hqmflip", a_, "-hqmcheck"}), 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"flip", "check"}));
}

TEST_F(StandIns, QuitEndsTheRunAndTheEndOfRunHookSetsTheStatus) {
  checkQuits = true;
  EXPECT_EQ(run({"-hqmcheck", a_, b_}), 1);
  // Quitting at a.hqm means that b.hqm is not checked.
  EXPECT_EQ(calls, std::vector<std::string>{"check"});
  checkQuits = false;
  checkStatus = 1;
  qtlResetDriver();
  qtlResetSettings();
  calls.clear();
  // No worker fails or quits this time, so the 1 comes from the endOfRun hook alone.
  EXPECT_EQ(run({"-hqmcheck", a_, b_}), 1);
  EXPECT_EQ(calls, (std::vector<std::string>{"check", "check"}));
}

TEST_F(StandIns, CatModeJoinsEveryFileThenRunsTheOthersOnceAndWrites) {
  EXPECT_EQ(run({"-hqmflip", "-hqmcat", "-o", dir_ / "all.hqm", a_, b_, "-hqmscale"}), 0);
  // Each input is joined first; then the levels are merged once, and scale and flip run once on
  // the joined record, again in the chain's order.
  EXPECT_EQ(calls, (std::vector<std::string>{"join", "join", "merge", "scale", "flip", "catwrite"}));
  // The lines carry no arrow because an input is only read in this mode, not written.
  EXPECT_EQ(log(), "hqmtool : [" + a_ + "] \nhqmtool : [" + b_ + "] \n");
  EXPECT_EQ(readFile(a_), original_);
}

TEST_F(StandIns, CatModeWithPartsDividesTheJoinedRecord) {
  EXPECT_EQ(run({"-hqmcat", a_, "-hqmdiv"}), 0);
  // The parts take the place of the joined write, so the record goes through the release hook. The
  // name set-up is given an input name here too.
  EXPECT_EQ(calls, (std::vector<std::string>{"join", "merge", "names:input", "divide", "catrelease"}));
  EXPECT_NE(log().find("hqmcat -> [parts/base_L#.hqm]\n"), std::string::npos) << log();
}

TEST_F(StandIns, PartsReplaceTheNormalWrite) {
  EXPECT_EQ(run({"-hqmdiv", a_, "-hqmflip"}), 0);
  // The names are set up before the workers run and the record is divided after them.
  EXPECT_EQ(calls, (std::vector<std::string>{"names:input", "flip", "divide"}));
  EXPECT_EQ(log(), "hqmtool : [" + a_ + "] -> [parts/base_L#.hqm]\n");
  // The directory set by the hook does not outlast the run.
  EXPECT_FALSE(qtlSettings.partDir.has_value());
  // The input is not replaced, so there is nothing to back up.
  EXPECT_FALSE(exists(dir_ / "morvaine.sav"));
}

TEST_F(StandIns, StatisticsOnlyRunWritesNothingAndSwitchesToolsOff) {
  blastStatistics = true;
  EXPECT_EQ(run({"-hqmblast", a_, b_, "-hqmnorm", "-hqmflip"}), 0);
  // norm is missing although the command line asks for it, while flip still runs ahead of blast
  // for both files.
  EXPECT_EQ(calls, (std::vector<std::string>{"flip", "blast", "flip", "blast", "cylinders:2"}));
  EXPECT_FALSE(qtlToolSelected("hqmnorm"));
  EXPECT_EQ(readFile(a_), original_);
  EXPECT_FALSE(exists(dir_ / "morvaine.sav"));
}

TEST_F(StandIns, KwlLineNamesItsToolsAndParts) {
  kqt::qSetEdition(kqt::kEditionKwl);
  // The settings are reset again because SetUp filled them with the other edition's defaults.
  qtlResetSettings();
  EXPECT_EQ(run({"-kwldiv", a_, "-kwlcheck"}), 0);
  EXPECT_EQ(log(), "hqmtool : [" + a_ + "] -> [parts/base_L#.k2l]\nKwlcheck - - No errors found\n");
  EXPECT_EQ(calls, (std::vector<std::string>{"names:input", "check", "divide"}));
  // The edition is global to the process, so it is put back for the tests that follow.
  kqt::qSetEdition(kqt::kEditionHqm);
}

}  // namespace
