// The placement tools' shared help frame and failure report.
#include "tools/tlplace.h"

#include <cstdio>

#include "pfile/pffile.h"
#include "tools/tloption.h"
#include "util/pgeneral.h"

// Prints the help page of the placement tools in a fixed order, with the tool's own blocks slotted
// among the shared entries, and words their failures alike. The blocks go out through fputs, so a
// percent sign in them prints as it stands and an empty block leaves no gap.
void qtlPlacementHelp(const qtlToolRecord& tool, const char* title, const QtlPlacementEntries& own) {
  qtlHelpHead(tool, title, false, true);
  std::fputs(kQtlHelpResponse, stdout);
  std::fputs(kQtlHelpHelp, stdout);
  std::fputs(kQtlHelpBackup, stdout);
  std::fputs(own.beforeLayout.c_str(), stdout);
  qtlHelpLayout();
  std::fputs(kQtlHelpOutputName, stdout);
  qtlHelpOutputDir();
  std::fputs(own.beforeVerbose.c_str(), stdout);
  qtlHelpErrorLevel();
  qtlHelpLogFile();
  std::fputs(kQtlHelpWarnLevel, stdout);
  std::fputs(own.afterVerbose.c_str(), stdout);
  std::fputs(own.trailer.c_str(), stdout);
  std::fputs(kQtlHelpStdio, stdout);
  std::fflush(stdout);
}

int qtlPlacementFailed(const char* verb, const qpfFile* file) {
  // A file may have no name; the empty string then stands in, because a null must not reach %s.
  const char* name = qpfGetFileName(file);
  return qpgFail(kErrToolFailed, "Failed to %s file %s\n", verb, name != nullptr ? name : "");
}
