// The per-file chain of hqmtool, its cat mode, the totals and the exit status.
#include "tools/ptlchain.h"

#include <cstdio>
#include <string>

#include "pfile/pffile.h"
#include "tools/ptltool.h"
#include "tools/tldrop.h"
#include "tools/tlenviron.h"
#include "tools/tlinput.h"
#include "tools/tloutput.h"
#include "tools/tlsettings.h"
#include "tools/toolreg.h"
#include "util/edition.h"
#include "util/pgeneral.h"

namespace {

bool kwlLine() { return kqt::qEdition().toolLine == kqt::ToolLine::Kwl; }

const char* partExtension() { return kwlLine() ? "k2l" : "hqm"; }

// "-> [dir base # .hqm]": the pattern of hqmdiv's part names.
void printPartPattern(const char* lead, const QtlPartHooks& parts) {
  qpgPrint("%s-> [%s%s%s.%s]\n", lead, qtlSettings.partDir ? qtlSettings.partDir->c_str() : "",
           qtlSettings.partBase ? qtlSettings.partBase->c_str() : "", parts.multipleFiles() ? "#" : "",
           partExtension());
}

void releasePartNames() {
  qtlSettings.partDir.reset();
  qtlSettings.partBase.reset();
}

void releaseOutputNames() {
  qtlSettings.tempName.reset();
  qtlSettings.finalName.reset();
}

bool userQuit(const QtlToolDescriptor& tool) { return tool.userQuit != nullptr && tool.userQuit(); }

// Step 5 of the entry: the other tools run once on the joined record.
// Gives the exit status to end with now (1), or -1 to go on to the totals.
int runCatMode(const QtlToolDescriptor& cat) {
  qpfFile* record = cat.cat->record();
  if (record == nullptr) return -1;
  cat.cat->mergeLevels();
  bool failed = false;
  for (const char* name : kQtlCatOrder) {
    const QtlToolDescriptor* tool = qtlSelectedTool(name);
    if (tool == nullptr || tool->worker == nullptr) continue;
    int result = tool->worker(record);
    if (userQuit(*tool)) {
      cat.cat->release();
      return 1;
    }
    if (result != 0) {
      failed = true;
      break;
    }
  }
  bool statisticsOnly = qtlStatisticsOnlyRun();
  const QtlToolDescriptor* div = qtlSelectedTool("hqmdiv");
  if (!failed && !statisticsOnly && div != nullptr && div->parts != nullptr) {
    // note: with no input name the parts are named after the joined record
    // (-o, else the cat tool's name).
    div->parts->setUpNames(qpfGetFileName(record));
    printPartPattern((qtlLineName("hqmcat") + " ").c_str(), *div->parts);
    if (div->parts->divide(record) != 0) qtlSettings.runFailed = true;
    releasePartNames();
    cat.cat->release();
  } else if (!failed && !statisticsOnly) {
    if (cat.cat->write() != 0) qtlSettings.runFailed = true;
  } else {
    cat.cat->release();
  }
  return -1;
}

}  // namespace

int qtlPtlProcessFile(const char* inputName) {
  qpgPrint("%s : [%s] ", qpgLogState.programName.c_str(), inputName != nullptr ? inputName : "stdin");
  qpgLogState.pendingLine = 1;
  qpfFile* loaded = nullptr;
  if (qtlLoadInput(inputName, &loaded) != 0) return 0;
  qpfFilePtr file(loaded);
  const QtlDropAtExit drop{file};
  qpgLogState.pendingLine = 0;

  int format = qpfGetFileFormat(file.get());
  if ((qtlAcceptedKinds & qtlKindBit(format)) == 0) {
    qpgPrint("-- %s\n", qtlKindName(format));
    return 0;
  }
  ++qtlSettings.filesRead;

  const QtlToolDescriptor* div = qtlSelectedTool("hqmdiv");
  bool dividing = div != nullptr && div->parts != nullptr;
  if (qtlDriver.write != 0) {
    if (dividing) {
      div->parts->setUpNames(inputName);
      printPartPattern("", *div->parts);
    } else {
      if (qtlOutputNames(inputName, qtlSettings.outputDir, qtlSettings.outputName, file.get(), &qtlSettings.tempName,
                         &qtlSettings.finalName) != 0) {
        return 0;
      }
      qpgPrint("-> [%s]\n", qtlSettings.finalName ? qtlSettings.finalName->c_str() : "stdout");
    }
  } else {
    const QtlToolDescriptor* single = qtlToolAtRow(qtlDriver.singleTool);
    if (single == nullptr || !single->continuesLine) qpgPrint("\n");
  }

  bool allPassed = true;
  for (const char* name : kQtlFileOrder) {
    const QtlToolDescriptor* tool = qtlSelectedTool(name);
    if (tool == nullptr || tool->worker == nullptr) continue;
    if (tool->parts != nullptr) continue;  // hqmdiv divides after the others (below)
    if (tool->cat != nullptr) {
      // The join takes the file's content over; nothing else runs on it.
      int joined = tool->worker(file.get());
      releaseOutputNames();
      return joined != 0 ? 1 : 0;
    }
    if (tool->segmentPrefix != nullptr && qtlDriver.singleTool < 0) {
      std::string prefix = tool->segmentPrefix;
      if (kwlLine() && prefix.compare(0, 3, "Hqm") == 0) prefix.replace(0, 3, "Kwl");
      qpgPrint("%s", prefix.c_str());
    }
    int result = tool->worker(file.get());
    if (userQuit(*tool)) {
      releaseOutputNames();
      return 1;
    }
    if (result != 0) {
      allPassed = false;
      break;
    }
    if (tool->repairedFile != nullptr && tool->repairedFile() && qtlDriver.write == 0) {
      // A repaired file is written back though the run writes nothing else.
      if (qtlOutputNames(inputName, qtlSettings.outputDir, qtlSettings.outputName, file.get(),
                         &qtlSettings.tempName, &qtlSettings.finalName) != 0) {
        return 0;
      }
      // note: a repair whose closing check gave 0 left a file that a second
      // check would not change, so the write need not check it again.
      const bool checked = tool->repairChecked != nullptr && tool->repairChecked();
      (void)(checked ? qtlWriteCheckedOutput : qtlWriteOutput)(file.get(), qtlSettings.tempName,
                                                                qtlSettings.finalName, qtlSettings.backup);
      releaseOutputNames();
    }
  }

  if (qtlDriver.write != 0 && !dividing) {
    if (allPassed) (void)qtlWriteOutput(file.get(), qtlSettings.tempName, qtlSettings.finalName, qtlSettings.backup);
    releaseOutputNames();
  } else if (qtlDriver.write != 0 && dividing) {
    if (allPassed && div->parts->divide(file.get()) != 0) qtlSettings.runFailed = true;
    releasePartNames();
  }
  return 0;
}

int qtlHqmtoolMain(int argc, char** argv) {
  qtlReadEnvironment();
  qtlGetHqmtoolOptions(argc, argv);

  const QtlToolDescriptor* cat = qtlSelectedTool("hqmcat");
  bool catMode = cat != nullptr && cat->cat != nullptr;
  // note: the menu (segment mode only: a -m before -s has no effect) reads its
  // answers from standard input, which then cannot carry a model.
  bool menuRan = qtlDriver.menu != 0 && qtlDriver.singleTool < 0;
  bool stdinAllowed = !catMode && !menuRan;
  for (int row = 0; row < kQtlToolRows; ++row) {
    const QtlToolDescriptor* tool = qtlToolAtRow(row);
    if (tool == nullptr || qtlDriver.selected[row] == 0) continue;
    if (tool->refusesStdin != nullptr && tool->refusesStdin()) stdinAllowed = false;
  }
  qtlCheckInputFiles(stdinAllowed, catMode);

  // Which runs put a model on standard output: keep everything else off it.
  bool writesModel = qtlDriver.write != 0 || catMode || qtlToolSelected("hqmcheck");
  if (writesModel && !qtlSettings.outputName && (qtlSettings.files.empty() || catMode)) qtlModelOnStdout();
  for (int row = 0; row < kQtlToolRows; ++row) {
    const QtlToolDescriptor* tool = qtlToolAtRow(row);
    if (tool != nullptr && qtlDriver.selected[row] != 0 && tool->runStart != nullptr) tool->runStart();
  }

  if (qtlSettings.fileCount == 1 || catMode) {
    for (int row = 0; row < kQtlToolRows; ++row) {
      const QtlToolDescriptor* tool = qtlToolAtRow(row);
      if (tool != nullptr && qtlDriver.selected[row] != 0 && tool->printEveryFile != nullptr) {
        tool->printEveryFile(QtlHost::Driver);
      }
    }
  }

  bool quit = false;
  if (qtlSettings.files.empty()) {
    qtlMarkLastInput(true);
    quit = qtlPtlProcessFile(nullptr) != 0;
  } else {
    for (const std::string& name : qtlSettings.files) {
      qtlMarkLastInput(&name == &qtlSettings.files.back());
      if (qtlPtlProcessFile(name.c_str()) != 0) {
        quit = true;
        break;
      }
    }
  }
  qtlMarkLastInput(false);
  if (quit) return qtlExitStatus(kQtlExitQuit);

  if (catMode) {
    int status = runCatMode(*cat);
    if (status >= 0) return qtlExitStatus(status);
  }

  int status = kQtlExitDone;
  QtlRunEnd end{qtlSettings.fileCount, QtlHost::Driver, catMode, qtlSettings.filesRead};
  for (const char* name : kQtlTotalsOrder) {
    const QtlToolDescriptor* tool = qtlFindDescriptor(name);
    if (tool == nullptr || tool->endOfRun == nullptr) continue;
    bool statistics = tool->statisticsOnly != nullptr && tool->statisticsOnly();
    if (!qtlToolSelected(name) && !statistics) continue;
    if (tool->endOfRun(end) != 0) status = kQtlExitQuit;
  }
  std::fflush(qpgLogStream());
  return qtlExitStatus(status);
}
