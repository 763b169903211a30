// The input check and the loading of one input.
#include "tools/tlinput.h"

#include "pfile/pfbody.h"
#include "pfile/pffile.h"
#include "tools/tlsettings.h"
#include "util/edition.h"
#include "util/pgeneral.h"
#include "util/platform.h"

// Settles what a tool run reads, then turns one input into a record in memory. The check fixes the
// file count in the shared settings, counting standard input as one. The load opens the input,
// reads its body and closes the stream before handing the record over. A failure leaves the caller
// a null record and marks the run as failed.
void qtlCheckInputFiles(bool stdinAllowed, bool manyWithOutputName) {
  if (qtlSettings.files.empty()) {
    if (!stdinAllowed || qsysStdinIsTerminal()) {
      qpgFatal("No input files given.\nOption -h gives further help\n");
    }
    qtlSettings.fileCount = 1;
    return;
  }
  qtlSettings.fileCount = static_cast<std::int32_t>(qtlSettings.files.size());
  if (qtlSettings.files.size() > 1 && qtlSettings.outputName && !manyWithOutputName) {
    qpgFatal("Cannot specify output file name for multiple input files\nOption -h gives further help\n");
  }
}

namespace {

int loadInput(const char* inputName, qpfFile** file) {
  *file = nullptr;
  const char* shown = inputName != nullptr ? inputName : "from stdin";
  if (inputName != nullptr && !qsysExists(inputName)) {
    return qpgFail(kErrToolFailed, "File [%s] was not found\n", inputName);
  }
  qpfFilePtr record(qpfOpenFile(inputName));
  if (!record) return qpgFail(kErrToolFailed, "File [%s] is not a k2l geometry file\n", shown);
  if (qpfGetFileBody(record.get()) != 0) {
    // Tested before the report below, which sets a last error of its own. The kwl line reports an
    // empty file as corrupt.
    bool empty = qpgLogState.lastError == kErrEmptyFile && kqt::qEdition().toolLine != kqt::ToolLine::Kwl;
    record.reset();
    return qpgFail(kErrToolFailed, empty ? "File [%s] is empty\n" : "File [%s] is corrupt\n", shown);
  }
  // The body is in memory: the input stream is not needed any more.
  (void)qpfCloseFile(record.get());
  *file = record.release();
  return 0;
}

}  // namespace

int qtlLoadInput(const char* inputName, qpfFile** file) {
  // The mark is not cleared by later inputs that load, so one failure counts for the whole run.
  if (loadInput(inputName, file) != 0) {
    qtlSettings.runFailed = true;
    return -1;
  }
  return 0;
}
