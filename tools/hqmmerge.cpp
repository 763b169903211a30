// hqmmerge's front end and the meshing tools' pre-steps.
#include "tools/hqmmerge.h"

#include <cstdio>
#include <vector>

#include "pfile/pffile.h"
#include "ptool/ptjoin.h"
#include "ptool/ptround.h"
#include "tools/tloption.h"
#include "tools/tlsettings.h"
#include "util/pgeneral.h"

namespace {

// Merges like patches and levels of detail, both as a tool of its own and as a preparing step for
// the tools that build meshes. Those tools enter through qtlMeshPreSteps, which can round the
// values first; the merge tool's worker calls the merge alone. Both paths share qtlMrgMergeFile,
// so a failure is reported in the same words.
const qtlToolRecord kMergeRecord = {"hqmmerge", ""};

// Gives an empty string for a file without a name, since the result goes to a %s in the failure
// messages, where a null pointer is not allowed.
const char* nameOf(const qpfFile* file) {
  const char* name = qpfGetFileName(file);
  return name != nullptr ? name : "";
}

void parseMerge(int argc, char** argv) { qtlGetHqmmergeOptions(argc, argv); }

}  // namespace

int qtlMrgMergeFile(qpfFile* file) {
  int result = qptCoalesceFile(file, 1, 1);
  if (result != 0) {
    (void)qpgFail(kErrToolFailed, "Failed to hqmmerge file %s\n", nameOf(file));
  }
  return result;
}

int qtlRoundFile(qpfFile* file) {
  int result = qptRoundFvertex(file, qtlSettings.roundSigFigs, qtlSettings.roundDecimals);
  if (result != 0) {
    (void)qpgFail(kErrToolFailed, "Failed to round file %s\n", nameOf(file));
  }
  return result;
}

int qtlMeshPreSteps(qpfFile* file, bool withRounding) {
  // Rounding needs both the caller's consent and the setting; if it fails, the merge is not
  // attempted. With withRounding false and preCoalesce on, only the merge runs. With both steps
  // off the file is left untouched and the result is 0.
  if (withRounding && qtlSettings.preRound != 0) {
    int result = qtlRoundFile(file);
    if (result != 0) return result;
  }
  if (qtlSettings.preCoalesce != 0) return qtlMrgMergeFile(file);
  return 0;
}

void qtlGetHqmmergeOptions(int argc, char** argv) {
  qtlAcceptedKinds &= ~kQtlKindMaterial;
  static const std::vector<qgpOption> table = qtlBuildOptionTable({kQtlCommonEntries, kQtlOutputEntries});
  // The null handler goes with a table that has no entries of this tool's own.
  qtlParseToolOptions(argc, argv, table.data(), kMergeRecord, qtlMrgHelp, nullptr);
}

void qtlMrgHelp() {
  qtlHelpHead(kMergeRecord, "\nConsolidate like patches and Levels of detail together.\n", false, true);
  std::fputs(kQtlHelpResponse, stdout);
  std::fputs(kQtlHelpHelp, stdout);
  std::fputs(kQtlHelpBackup, stdout);
  qtlHelpLayout();
  std::fputs(kQtlHelpOutputName, stdout);
  qtlHelpOutputDir();
  qtlHelpErrorLevel();
  qtlHelpLogFile();
  std::fputs(kQtlHelpWarnLevel, stdout);
  std::fputs(kQtlHelpStdio, stdout);
  std::fflush(stdout);
}

extern const QtlToolDescriptor kQtlHqmmergeTool = {
    .name = "hqmmerge",
    .versionSuffix = "",
    .acceptsMaterial = false,
    .writesFile = true,
    .help = qtlMrgHelp,
    .parseOptions = parseMerge,
    .worker = qtlMrgMergeFile,
};
