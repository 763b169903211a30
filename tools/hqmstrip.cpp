// hqmstrip's front end: options, help page and the per-file worker.
#include "tools/hqmstrip.h"

#include <cstdio>
#include <vector>

#include "pfile/pffile.h"
#include "ptool/ptsmall.h"
#include "tools/hqmmerge.h"
#include "tools/tlmeshtool.h"
#include "tools/tloption.h"
#include "tools/toolreg.h"
#include "util/pgeneral.h"

// Strips small triangles from each patch of a loaded file and prints how many went. Option parsing
// fills the shared state with the angle tolerance and verbosity, and the worker reads both, so
// parsing comes first. The worker counts triangles, runs the common meshing steps, strips patch by
// patch and stops at the first failure.
QtlStripTool qtlStripState = {{"hqmstrip", ""}};

namespace {

enum : int { kOptAngle = kQtlOptOwnFirst };

constexpr qgpOption kStripOwnEntries[] = {
    {"ta", kOptJoinedOrNext, kOptAngle},
};

bool stripOption(int code, const char* first, const char*) {
  if (code == kQtlOptVerbose) {
    qtlStripState.verbose = 1;
    return true;
  }
  if (code != kOptAngle) return false;
  qtlStripState.angleTolerance = qtlReadRealOption(first, "ta");
  // note: every triangle has a corner of 60 degrees or less, so a tolerance
  // of 60 or more would strip the whole model.
  if (!(qtlStripState.angleTolerance < 60)) {
    qpgFatal("Invalid value (%s) given for option -ta, it must be below 60.\nOption -h gives further help\n", first);
  }
  return true;
}

// Gives an empty string for a file without a name, since a null pointer must not reach %s.
const char* nameOf(const qpfFile* file) {
  const char* name = qpfGetFileName(file);
  return name != nullptr ? name : "";
}

void parseStrip(int argc, char** argv) { qtlGetHqmstripOptions(argc, argv); }

}  // namespace

extern const QtlToolDescriptor kQtlHqmstripTool = {
    .name = "hqmstrip",
    .versionSuffix = "",
    .acceptsMaterial = false,
    .writesFile = true,
    .help = qtlStripHelp,
    .parseOptions = parseStrip,
    .worker = qtlStripWorker,
};

// The member initialisers restore the tolerance of 0.01 and a verbosity of 0.
void qtlStripReset() { qtlStripState = QtlStripTool{{"hqmstrip", ""}}; }

void qtlGetHqmstripOptions(int argc, char** argv) {
  qtlAcceptedKinds &= ~kQtlKindMaterial;
  // Copied before parsing, so that -v can still raise it; a copy afterwards would overwrite what
  // stripOption set.
  qtlStripState.verbose = qtlSettings.verbose;
  static const std::vector<qgpOption> table =
      qtlBuildOptionTable({kQtlCommonEntries, kQtlOutputEntries, qtlMeshingEntries(), kStripOwnEntries});
  qtlParseToolOptions(argc, argv, table.data(), qtlStripState.record, qtlStripHelp, stripOption);
}

void qtlStripHelp() {
  qtlHelpHead(qtlStripState.record, "\nRemove problematic small triangle formations from the geometry file.\n", false,
              true);
  qtlHelpMeshingEntries();
  std::printf("  -ta<ang>   : Set smallest angle tolerence, default %g\n",
              static_cast<double>(qtlStripState.angleTolerance));
  std::fputs(kQtlHelpVerbose, stdout);
  std::fputs(kQtlHelpStdio, stdout);
  std::fflush(stdout);
}

int qtlStripWorker(qpfFile* file) {
  // note: counted afresh, polygons included in both counts.
  const std::int32_t before = qtlCountFileTriangles(file);
  const int pre = qtlMeshPreSteps(file, true);
  if (pre != 0) return pre;
  std::int32_t removed = 0;
  for (qpfPatch* patch : qtlFilePatches(file)) {
    // One counter is handed to every patch and read after the loop, so the summary relies on the
    // call adding to it.
    const int result = qptRemoveSmallTriangles(patch, qtlSettings.hashSize, qtlStripState.angleTolerance,
                                               static_cast<std::uint32_t>(qtlSettings.optimise), &removed,
                                               qtlStripState.verbose);
    if (result != 0) {
      (void)qpgFail(kErrToolFailed, "Failed to hqmstrip file %s\n", nameOf(file));
      // Patches handled before the failing one are not put back.
      return result;
    }
  }
  qpgPrint("%s - ", qtlLineName("hqmstrip").c_str());
  if (removed != 0) {
    // Recounts only when something was removed.
    const std::int32_t after = qtlCountFileTriangles(file);
    qpgPrint("%d Small triangle%s removed,", removed, removed == 1 ? "" : "s");
    qpgPrint("%d -> %d triangles\n", before, after);
  } else {
    qpgPrint("No Triangles Dropped\n");
  }
  return 0;
}
