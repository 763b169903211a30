// The read-only and the load-modify-write loops of the single-tool programs.
#include "tools/tlloop.h"

#include <string>

#include "pfile/pfbody.h"
#include "pfile/pfcheck.h"
#include "pfile/pffile.h"
#include "tools/tldrop.h"
#include "tools/tlinput.h"
#include "tools/tloutput.h"
#include "tools/tlsettings.h"
#include "tools/toolreg.h"
#include "util/edition.h"
#include "util/flname.h"
#include "util/pgeneral.h"

int qtlRunReadTool(const char* inputName, QtlWorker worker) {
  qpgPrint("%s : [%s]", qpgLogState.programName.c_str(), inputName != nullptr ? inputName : "stdin");
  qpgLogState.pendingLine = 1;
  qpfFile* loaded = nullptr;
  const int loadResult = qtlLoadInput(inputName, &loaded);
  if (loadResult != 0) return loadResult;
  qpfFilePtr file(loaded);
  const QtlDropAtExit drop{file};
  qpgLogState.pendingLine = 0;
  int format = qpfGetFileFormat(file.get());
  if ((qtlAcceptedKinds & qtlKindBit(format)) != 0) {
    qpgPrint("\n");
    // note: nothing has touched the model since the load, so the worker may
    // take what the load gathered; the mark lasts for this call only.
    qpfMarkFileAsLoaded(file.get(), true);
    (void)worker(file.get());
    qpfMarkFileAsLoaded(file.get(), false);
  } else {
    qpgPrint(" -- %s\n", qtlKindName(format));
  }
  return 0;
}

int qtlRunModifyTool(const char* inputName, QtlWorker worker) {
  qpgPrint("%s : [%s] ", qpgLogState.programName.c_str(), inputName != nullptr ? inputName : "stdin");
  qpgLogState.pendingLine = 1;
  qpfFile* loaded = nullptr;
  int loadResult = qtlLoadInput(inputName, &loaded);
  if (loadResult != 0) return loadResult;
  qpfFilePtr file(loaded);
  const QtlDropAtExit drop{file};
  int format = qpfGetFileFormat(file.get());
  if ((qtlAcceptedKinds & qtlKindBit(format)) == 0) {
    qpgLogState.pendingLine = 0;
    qpgPrint("-- %s\n", qtlKindName(format));
    return 0;
  }
  if (qtlOutputNames(inputName, qtlSettings.outputDir, qtlSettings.outputName, file.get(), &qtlSettings.tempName,
                     &qtlSettings.finalName) != 0) {
    return 0;
  }
  qpgLogState.pendingLine = 0;
  qpgPrint("-> [%s]\n", qtlSettings.finalName ? qtlSettings.finalName->c_str() : "stdout");

  if (worker(file.get()) == 0) {
    bool kwl = kqt::qEdition().toolLine == kqt::ToolLine::Kwl;
    // The kwl line writes right after the worker; the hqm line checks first
    // whether the tool has emptied the file.
    const int checked = kwl ? -1 : qpfCheckFile(file.get());
    // note: nothing reads the model after its output is written, unless a
    // statistics run holds parts of it for its end.
    qtlMarkLastWrite(!qtlStatisticsOnlyRun());
    if (!kwl && checked != 0 && qpgLogState.lastError == kErrEmptyFile) {
      if (qpgWarningsOn()) qpgWarning("File is now empty, backing up and removing\n");
      if (qtlSettings.finalName && qflBackupFile(qtlSettings.finalName->c_str(), nullptr) < 0)
        qtlSettings.runFailed = true;
    } else if (checked == 0) {
      (void)qtlWriteCheckedOutput(file.get(), qtlSettings.tempName, qtlSettings.finalName, qtlSettings.backup);
    } else {
      (void)qtlWriteOutput(file.get(), qtlSettings.tempName, qtlSettings.finalName, qtlSettings.backup);
    }
    qtlMarkLastWrite(false);
  }
  qtlSettings.tempName.reset();
  qtlSettings.finalName.reset();
  return 0;
}
