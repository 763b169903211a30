// The single-tool programs' entry and their per-file functions.
#include "standalone/tlsingle.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "pfile/pffile.h"
#include "tools/tldrop.h"
#include "tools/tlenviron.h"
#include "tools/tlinput.h"
#include "tools/tlloop.h"
#include "tools/tloutput.h"
#include "tools/tlsettings.h"
#include "util/edition.h"
#include "util/pgeneral.h"

namespace {

bool kwlLine() { return kqt::qEdition().toolLine == kqt::ToolLine::Kwl; }

const char* shownInput(const char* inputName) { return inputName != nullptr ? inputName : "stdin"; }

bool refuses(const QtlToolDescriptor& tool) { return tool.refusesStdin != nullptr && tool.refusesStdin(); }

// Every input in list order, standard input when there is none; `perFile`
// gives true to end the run at once (a user's quit).
// Each input is marked when it is the run's last (its model then goes with
// the process).
template <typename PerFile>
bool forEachInput(PerFile perFile) {
  bool quit = false;
  if (qtlSettings.files.empty()) {
    qtlMarkLastInput(true);
    quit = perFile(nullptr);
  } else {
    for (const std::string& name : qtlSettings.files) {
      qtlMarkLastInput(&name == &qtlSettings.files.back());
      if (perFile(name.c_str())) {
        quit = true;
        break;
      }
    }
  }
  qtlMarkLastInput(false);
  return quit;
}

void startRun(const QtlToolDescriptor& tool) {
  if (tool.runStart != nullptr) tool.runStart();
}

// A run whose model goes to standard output (no -o, and standard input or
// the joined record) keeps its questions and messages off it.
void modelOnStdoutWhen(bool joined) {
  if (!qtlSettings.outputName && (joined || qtlSettings.files.empty())) qtlModelOnStdout();
}

QtlRunEnd runEnd() {
  return QtlRunEnd{qtlSettings.fileCount, QtlHost::Program, false, qtlSettings.filesRead};
}

// hqmcheck's per-file function: the check's report continues the file's
// line; a repaired file is written through the temporary name and the commit.
// Gives true when the user quit.
bool checkFile(const QtlToolDescriptor& tool, const char* inputName) {
  qpgPrint("%s : [%s] ", qpgLogState.programName.c_str(), shownInput(inputName));
  qpgLogState.pendingLine = 1;
  qpfFile* loaded = nullptr;
  if (qtlLoadInput(inputName, &loaded) != 0) return false;
  qpfFilePtr file(loaded);
  const QtlDropAtExit drop{file};
  ++qtlSettings.filesRead;
  if (tool.worker(file.get()) != 0) return tool.userQuit != nullptr && tool.userQuit();
  if (tool.repairedFile != nullptr && tool.repairedFile()) {
    std::optional<std::string> tempName, finalName;
    // note: a repair whose closing check gave 0 left a file that a second
    // check would not change, so the write need not check it again.
    const bool checked = tool.repairChecked != nullptr && tool.repairChecked();
    if (qtlOutputNames(inputName, qtlSettings.outputDir, qtlSettings.outputName, file.get(), &tempName, &finalName) ==
        0)
      (void)(checked ? qtlWriteCheckedOutput : qtlWriteOutput)(file.get(), tempName, finalName, qtlSettings.backup);
  }
  return false;
}

// hqmdiv's per-file function: the part names' pattern, then the division.
void divideFile(const QtlToolDescriptor& tool, const char* inputName) {
  qpgPrint("%s : [%s] ", qpgLogState.programName.c_str(), shownInput(inputName));
  qpgLogState.pendingLine = 1;
  qpfFile* loaded = nullptr;
  if (qtlLoadInput(inputName, &loaded) != 0) return;
  qpfFilePtr file(loaded);
  const QtlDropAtExit drop{file};
  const int format = qpfGetFileFormat(file.get());
  if ((qtlAcceptedKinds & qtlKindBit(format)) == 0) {
    qpgLogState.pendingLine = 0;
    qpgPrint("-- %s\n", qtlKindName(format));
    return;
  }
  ++qtlSettings.filesRead;
  tool.parts->setUpNames(inputName);
  qpgLogState.pendingLine = 0;
  qpgPrint("-> [%s%s%s.%s]\n", qtlSettings.partDir ? qtlSettings.partDir->c_str() : "",
           qtlSettings.partBase ? qtlSettings.partBase->c_str() : "", tool.parts->multipleFiles() ? "#" : "",
           kwlLine() ? "k2l" : "hqm");
  if (tool.parts->divide(file.get()) != 0) qtlSettings.runFailed = true;
  qtlSettings.partDir.reset();
  qtlSettings.partBase.reset();
}

int runCat(const QtlToolDescriptor& tool) {
  qtlCheckInputFiles(false, true);
  modelOnStdoutWhen(true);
  startRun(tool);
  (void)forEachInput([&](const char* name) {
    // note: a join that fails is reported by the tool; the next file is
    // still joined.
    (void)qtlRunReadTool(name, tool.worker);
    return false;
  });
  if (tool.cat->write() != 0) return 255;
  return qtlExitStatus(kQtlExitDone);
}

int runDivide(const QtlToolDescriptor& tool) {
  // note: the parts are named after the input, so standard input needs -o.
  qtlCheckInputFiles(qtlSettings.outputName.has_value() && !refuses(tool), false);
  startRun(tool);
  (void)forEachInput([&](const char* name) {
    divideFile(tool, name);
    return false;
  });
  return qtlExitStatus(kQtlExitDone);
}

int runReport(const QtlToolDescriptor& tool) {
  qtlCheckInputFiles(!refuses(tool), false);
  if (qtlSettings.fileCount == 1 && tool.printEveryFile != nullptr) tool.printEveryFile(QtlHost::Program);
  startRun(tool);
  const bool quit = forEachInput([&](const char* name) {
    if (qtlRunReadTool(name, tool.worker) == 0) ++qtlSettings.filesRead;
    return tool.userQuit != nullptr && tool.userQuit();
  });
  if (quit) return qtlExitStatus(kQtlExitQuit);
  const int status = tool.endOfRun != nullptr ? tool.endOfRun(runEnd()) : 0;
  return qtlExitStatus(status != 0 ? kQtlExitQuit : kQtlExitDone);
}

int runCheck(const QtlToolDescriptor& tool) {
  qtlCheckInputFiles(!refuses(tool), false);
  modelOnStdoutWhen(false);
  startRun(tool);
  const bool quit = forEachInput([&](const char* name) { return checkFile(tool, name); });
  if (quit) return qtlExitStatus(kQtlExitQuit);
  const int status = tool.endOfRun != nullptr ? tool.endOfRun(runEnd()) : 0;
  return qtlExitStatus(status != 0 ? kQtlExitQuit : kQtlExitDone);
}

int runModify(const QtlToolDescriptor& tool) {
  // note: the editor as a program of its own takes its model from standard
  // input even when interactive; its answers then follow on the same input.
  const bool stdinAllowed = std::strcmp(tool.name, "hqmedit") == 0 || !refuses(tool);
  qtlCheckInputFiles(stdinAllowed, false);
  modelOnStdoutWhen(false);
  startRun(tool);
  (void)forEachInput([&](const char* name) {
    if (qtlRunModifyTool(name, tool.worker) == 0) ++qtlSettings.filesRead;
    return false;
  });
  // The cylinder table of a statistics run comes after the last file.
  if (tool.endOfRun != nullptr && tool.statisticsOnly != nullptr && tool.statisticsOnly())
    (void)tool.endOfRun(runEnd());
  return qtlExitStatus(kQtlExitDone);
}

}  // namespace

int qtlSingleToolMain(const QtlToolDescriptor& tool, int argc, char** argv) {
  qtlReadEnvironment();
  tool.parseOptions(argc, argv);
  int status = 0;
  if (tool.cat != nullptr) {
    status = runCat(tool);
  } else if (tool.parts != nullptr) {
    status = runDivide(tool);
  } else if (tool.repairedFile != nullptr) {
    status = runCheck(tool);
  } else if (!tool.writesFile) {
    status = runReport(tool);
  } else {
    status = runModify(tool);
  }
  std::fflush(stdout);
  std::fflush(qpgLogStream());
  return status;
}

int qtlSingleToolMain(const char* hqmName, int argc, char** argv) {
  const QtlToolDescriptor* tool = qtlFindDescriptor(hqmName);
  if (tool == nullptr) qpgFatal("Tool %s is not in this build\n", hqmName);
  return qtlSingleToolMain(*tool, argc, argv);
}
