// hqmweld's front end: options, help page and the per-file worker.
#include "tools/hqmweld.h"

#include <cstdio>
#include <vector>

#include "pfile/pfmodel.h"
#include "ptool/ptmesh.h"
#include "ptool/ptmload.h"
#include "ptool/ptprompt.h"
#include "ptool/ptunload.h"
#include "ptool/ptweld.h"
#include "tools/hqmmerge.h"
#include "tools/tlmeshtool.h"
#include "tools/tloption.h"
#include "util/edition.h"
#include "util/pgeneral.h"
#include "util/platform.h"

// Closes cracks by joining nearby vertices, one file at a time. The options put method, tolerances
// and verbosity into qtlWeldState, which the worker only reads. For each file the worker runs the
// shared pre-steps, loads a mesh, has the global or local join work on it, then unloads and frees
// it. Options must be parsed before the first file, and qtlWeldReset brings back the start values.
QtlWeldTool qtlWeldState = {{"hqmweld", ""}, 0, 0, 0.1f, 5.0f};

namespace {

enum : std::int32_t {
  kOptGlobal = 28,
  kOptLocal = 29,
  kOptTolerances = 30,
};

constexpr qgpOption kWeldOwnEntries[] = {
    {"mg", kOptFlag, kOptGlobal},
    {"ml", kOptFlag, kOptLocal},
    {"t", kOptJoinedOrNext, kOptTolerances},
};

std::int32_t methodOptions = 0;

bool weldOption(int code, const char* first, const char*) {
  switch (code) {
    // The state's verbose flag was copied from qtlSettings before parsing began, so a -v met here
    // has to set it directly.
    case kQtlOptVerbose:
      qtlWeldState.verbose = 1;
      return true;
    case kOptGlobal:
    case kOptLocal:
      qtlWeldState.global = code == kOptGlobal ? 1 : 0;
      // Counts -ml too, although it only confirms the default, so that -mg with -ml is refused
      // instead of the later one winning.
      ++methodOptions;
      return true;
    case kOptTolerances: {
      float distance = 0, angle = 0;
      // Both numbers are required: -t0.2,10 sets distance 0.2 and angle 10, while -t0.2 reads one
      // number and ends the program.
      if (first == nullptr || std::sscanf(first, "%f,%f", &distance, &angle) != 2)
        qpgFatal("2 tolerences expected with the -t option\nOption -h gives further help\n");
      qtlWeldState.distance = distance;
      qtlWeldState.angle = angle;
      return true;
    }
    default:
      return false;
  }
}

// The meshing group without -Dr, -td and -ts.
const std::vector<qgpOption>& weldMeshingEntries() {
  // Built on the first call and kept, so the returned reference stays valid. Filtering by code
  // drops every entry that shares the code, whatever its spelling.
  static const std::vector<qgpOption> entries = [] {
    std::vector<qgpOption> out;
    for (const qgpOption& o : qtlMeshingEntries())
      if (o.code != kQtlOptNoRound && o.code != kQtlOptDecimals && o.code != kQtlOptSigFigs) out.push_back(o);
    return out;
  }();
  return entries;
}

void parseWeld(int argc, char** argv) { qtlGetHqmweldOptions(argc, argv); }

}  // namespace

extern const QtlToolDescriptor kQtlHqmweldTool = {
    .name = "hqmweld",
    .versionSuffix = "",
    .acceptsMaterial = false,
    .writesFile = true,
    .help = qtlWeldHelp,
    .parseOptions = parseWeld,
    .worker = qtlWeldWorker,
};

void qtlWeldReset() {
  // Repeats the initialiser of the definition above; a changed default has to be changed in both
  // places.
  qtlWeldState = {{"hqmweld", ""}, 0, 0, 0.1f, 5.0f};
  methodOptions = 0;
}

void qtlGetHqmweldOptions(int argc, char** argv) {
  qtlAcceptedKinds &= ~kQtlKindMaterial;
  qtlWeldState.verbose = qtlSettings.verbose;
  qptSetPromptHook({qtlPromptStream, qsysReadChar});
  // Only the count starts afresh here. Method and tolerances keep their values from an earlier
  // parse until qtlWeldReset is called.
  methodOptions = 0;
  static const std::vector<qgpOption> table =
      qtlBuildOptionTable({kQtlCommonEntries, kQtlOutputEntries, weldMeshingEntries(), kWeldOwnEntries});
  qtlParseToolOptions(argc, argv, table.data(), qtlWeldState.record, qtlWeldHelp, weldOption);
  if (methodOptions > 1)
    qpgFatal("Cannot use more than one welding method at the same time\nOption -h gives further help\n");
}

void qtlWeldHelp() {
  qtlHelpHead(qtlWeldState.record,
              "\nPerforms a local or global vertex joining operation to remove modelling cracks.\n", false, true);
  std::fputs(kQtlHelpResponse, stdout);
  std::fputs(kQtlHelpHelp, stdout);
  std::fputs(kQtlHelpBackup, stdout);
  std::fputs(kQtlHelpNoCoalesce, stdout);
  qtlHelpLayout();
  std::fputs("  -mg        : Set the joining method to global (slower)\n", stdout);
  std::fputs("  -ml        : Set the joining method to local (not as robust) (default)\n", stdout);
  qtlHelpOptimise();
  if (kqt::qEdition().toolLine != kqt::ToolLine::Kwl) std::fputs(kQtlHelpTristrips, stdout);
  std::fputs(kQtlHelpOutputName, stdout);
  qtlHelpOutputDir();
  std::printf("  -t<dist>,<ang>\n             : Set local and global method tolerences, <dist> distance and\n"
              "               <ang> angle tolerence, default is %g,%g\n",
              static_cast<double>(qtlWeldState.distance), static_cast<double>(qtlWeldState.angle));
  std::fputs(kQtlHelpVerbose, stdout);
  qtlHelpErrorLevel();
  qtlHelpLogFile();
  std::fputs(kQtlHelpWarnLevel, stdout);
  std::fputs(kQtlHelpStdio, stdout);
  std::fflush(stdout);
}

int qtlWeldWorker(qpfFile* file) {
  const bool verbose = qtlWeldState.verbose != 0;
  const bool global = qtlWeldState.global != 0;
  if (qtlFileWithoutVertices(file)) {
    if (verbose) qpgPrint("No vertices in file\n");
    return 0;
  }
  // A nonzero pre-step result is passed on unchanged, before a mesh exists that would need
  // freeing.
  const int pre = qtlMeshPreSteps(file, false);
  if (pre != 0) return pre;
  qpgPrint(global ? "Global %s - " : "Local %s - ", qtlLineName("hqmweld").c_str());
  // In verbose runs these blanks hold a field open, 4 columns for global and 9 for local. The
  // backspaces after the join must match these widths.
  const char* blanks = global ? "    " : "         ";
  if (verbose) qpgPrint("%s", blanks);
  std::int32_t joins = 0;
  qptMesh* mesh = qptCreateMesh(qtlSettings.hashSize, 1);
  int result = qptMeshLoadFile(mesh, file);
  // After a failed load the join is skipped, but the unload below still runs.
  if (result == 0) {
    result = global ? qptJoinMeshGlobal(mesh, qtlWeldState.distance, qtlWeldState.angle, &joins, qtlWeldState.verbose)
                    : qptJoinMeshLocal(mesh, qtlWeldState.distance, qtlWeldState.angle, &joins, qtlWeldState.verbose);
  }
  // note: the mesh is unloaded and freed on every path.
  const int unloaded = qptMeshUnloadMesh(mesh, static_cast<std::uint32_t>(qtlSettings.optimise));
  qptFreeMesh(mesh);
  // The first failure wins: an unload error counts only if load and join both gave 0.
  if (result == 0) result = unloaded;
  if (result != 0) {
    (void)qpgFail(kErrToolFailed, "Failed to hqmweld file %s\n", qtlFileNameOf(file));
    // With a negative error level the caller gets -1 in place of the failing step's own code.
    return qpgLogState.errorLevel >= 0 ? result : -1;
  }
  if (verbose) qpgPrint("%s", global ? "\b\b\b\b" : "\b\b\b\b\b\b\b\b\b");
  // The count is printed over the field. For local, "1 join" has 6 characters and the 3 trailing
  // blanks make 9, just enough to cover it; for global, 6 already exceed the 4 columns.
  qpgPrint(global ? "%d join%s\n" : "%d join%s   \n", static_cast<int>(joins), qtlPlural(joins));
  return 0;
}
