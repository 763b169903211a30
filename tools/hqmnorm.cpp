// hqmnorm's front end: options, help page, the patch filter and the worker.
#include "tools/hqmnorm.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "pfile/pfmodel.h"
#include "ptool/ptmesh.h"
#include "ptool/ptmload.h"
#include "ptool/ptnorm.h"
#include "ptool/ptprompt.h"
#include "ptool/ptunload.h"
#include "tools/hqmmerge.h"
#include "tools/tlmeshtool.h"
#include "tools/tloption.h"
#include "util/edition.h"
#include "util/pgeneral.h"
#include "util/platform.h"

// Computes vertex normals for a geometry file, patch by patch or over one mesh of the whole file,
// and stores them in the patches. Parsing fills qtlNormState, and the worker checks the vertex
// layout, runs the shared rounding and merging steps and then picks the method. Facetted normals
// take the per-patch path with a very small tolerance. Both paths ask qtlNormFilter which patches
// to leave alone.
QtlNormTool qtlNormState = {{"hqmnorm", ""}, 0, 0, 70.0f, 0, 0};

namespace {

enum : std::int32_t {
  kOptFacetted = 28,
  kOptWhole = 29,
  kOptPerPatch = 30,
  kOptOverwrite = 31,
  kOptProtect = 32,
  kOptTolerance = 33,
};

constexpr qgpOption kNormOwnEntries[] = {
    {"mf", kOptFlag, kOptFacetted},  {"mg", kOptFlag, kOptWhole},    {"mp", kOptFlag, kOptPerPatch},
    {"w", kOptFlag, kOptOverwrite},  {"P", kOptFlag, kOptProtect},   {"tn", kOptJoinedOrNext, kOptTolerance},
};

// Number of method options met in the current parse. It lets the parser refuse a mixture, which
// the method field cannot show because each option overwrites it.
std::int32_t methodOptions = 0;

bool normOption(int code, const char* first, const char*) {
  switch (code) {
    case kQtlOptVerbose:
      qtlNormState.verbose = 1;
      return true;
    case kOptFacetted:
    case kOptWhole:
    case kOptPerPatch:
      // The mapping is -mf to 2, -mg to 1 and -mp to 0. The counter below goes up for a repeat as
      // well, so -mf given twice is refused just like -mf with -mg.
      qtlNormState.method = code == kOptFacetted ? 2 : (code == kOptWhole ? 1 : 0);
      ++methodOptions;
      return true;
    case kOptOverwrite:
      qtlNormState.overwrite = 1;
      return true;
    case kOptProtect:
      qtlNormState.protect = 1;
      return true;
    case kOptTolerance:
      qtlNormState.tolerance = static_cast<float>(std::atof(first != nullptr ? first : ""));
      return true;
    default:
      return false;
  }
}

void parseNorm(int argc, char** argv) { qtlGetHqmnormOptions(argc, argv); }

// Walks the patches directly instead of using the file's stored counts; the result is the total in
// the "Patch n of total" lines.
std::int32_t patchCount(qpfFile* file) {
  std::int32_t n = 0;
  (void)qtlEachPatch(file, [&](qpfPatch*) {
    ++n;
    return 0;
  });
  return n;
}

void printCounts(qpfFile* file) {
  (void)qpfCountFileContent(file);
  // The recount above has to come first, so that the figures printed are those of the file as it
  // is now.
  qpgPrint("%d Object, %d Patches\n", static_cast<int>(qpfGetFileNoObjects(file)),
           static_cast<int>(qpfGetFileNoPatches(file)));
}

}  // namespace

extern const QtlToolDescriptor kQtlHqmnormTool = {
    .name = "hqmnorm",
    .versionSuffix = "",
    .acceptsMaterial = false,
    .writesFile = true,
    .help = qtlNormHelp,
    .parseOptions = parseNorm,
    .worker = qtlNormWorker,
};

void qtlNormReset() {
  qtlNormState = {{"hqmnorm", ""}, 0, 0, 70.0f, 0, 0};
  methodOptions = 0;
}

void qtlGetHqmnormOptions(int argc, char** argv) {
  qtlAcceptedKinds &= ~kQtlKindMaterial;
  qtlNormState.verbose = qtlSettings.verbose;
  qptSetPromptHook({qtlPromptStream, qsysReadChar});
  // Cleared before parsing so that options from an earlier parse do not count towards the limit of
  // one.
  methodOptions = 0;
  static const std::vector<qgpOption> table =
      qtlBuildOptionTable({kQtlCommonEntries, kQtlOutputEntries, qtlMeshingEntries(), kNormOwnEntries});
  qtlParseToolOptions(argc, argv, table.data(), qtlNormState.record, qtlNormHelp, normOption);
  // Checked after the whole command line has been read, because the method options may stand
  // anywhere in it.
  if (methodOptions > 1)
    qpgFatal("Cannot use more than one normalising method at the same time\nOption -h gives further help\n");
}

void qtlNormHelp() {
  qtlHelpHead(qtlNormState.record, "\nAutomatically generate and apply vertex normals to a geometry.\n", false, true);
  std::fputs(kQtlHelpResponse, stdout);
  std::fputs(kQtlHelpHelp, stdout);
  std::fputs(kQtlHelpBackup, stdout);
  std::fputs(kQtlHelpNoCoalesce, stdout);
  std::fputs(kQtlHelpNoRound, stdout);
  qtlHelpLayout();
  std::fputs("  -mf        : Create facetted normals, default are smooth.\n", stdout);
  std::fputs("  -mg        : Create smooth normals globally\n", stdout);
  std::fputs("  -mp        : Create smooth normals on a patch by patch basis, (default)\n", stdout);
  qtlHelpOptimise();
  if (kqt::qEdition().toolLine != kqt::ToolLine::Kwl) std::fputs(kQtlHelpTristrips, stdout);
  std::fputs(kQtlHelpOutputName, stdout);
  std::fputs("  -P         : Protect normals if already present.\n", stdout);
  qtlHelpOutputDir();
  qtlHelpDecimals();
  std::printf("  -tn<ang>   : Tolerence of normal difference in degrees (0-180), default %g\n",
              static_cast<double>(qtlNormState.tolerance));
  qtlHelpSigFigs();
  std::fputs(kQtlHelpVerbose, stdout);
  qtlHelpErrorLevel();
  qtlHelpLogFile();
  std::fputs(kQtlHelpWarnLevel, stdout);
  std::fputs("  -w         : Over-write cooked values.\n", stdout);
  std::fputs(kQtlHelpStdio, stdout);
  std::fputs("Note * All existing normals will be destroyed and re-calculated unless the -P\n"
             "       option is used.\n\n",
             stdout);
  std::fflush(stdout);
}

// The two tests are independent, and colour is looked at first. A patch with both colours and
// normals is skipped as COOKED without -w; with -w it passes that test but is still skipped as
// NORMALISED when -P is given. With -w alone it gets new normals.
int qtlNormFilter(const qpfPatch* patch) {
  const std::uint8_t flags = patch->vertexFlags;
  const bool verbose = qtlNormState.verbose != 0;
  if ((flags & kqpfVertexColour) != 0 && qtlNormState.overwrite == 0) {
    if (verbose) qpgPrint("COOKED\n");
    return 0;
  }
  if ((flags & kqpfVertexNormal) != 0 && qtlNormState.protect != 0) {
    if (verbose) qpgPrint("NORMALISED\n");
    return 0;
  }
  return 1;
}

int qtlNormPatches(qpfFile* file, std::int32_t* dropped) {
  const bool verbose = qtlNormState.verbose != 0;
  if (verbose) printCounts(file);
  const std::int32_t total = patchCount(file);
  std::int32_t number = 0;
  return qtlEachPatch(file, [&](qpfPatch* p) {
    if (verbose) qpgPrint("Patch %d of %d, ", static_cast<int>(++number), static_cast<int>(total));
    // A skipped patch gives 0, the same as a finished one, so leaving it out is not a failure.
    if (qtlNormFilter(p) == 0) return 0;
    std::int32_t small = 0;
    // Unlike the whole-file method, this smooths within one patch at a time, so normals are not
    // averaged across the border between patches.
    if (qptNormalPatch(p, qtlSettings.hashSize, qtlNormState.tolerance,
                       static_cast<std::uint32_t>(qtlSettings.optimise), &small, qtlNormState.verbose) != 0)
      return -1;
    *dropped += small;
    return 0;
  });
}

// Works in three stages: load the accepted patches into one mesh, compute the normals there, then
// write each accepted patch back. Sharing the mesh is what lets normals be smoothed across patch
// borders. The dropped counter is not filled, so the worker prints no line about small triangles
// for -mg.
int qtlNormWholeFile(qpfFile* file, std::int32_t*) {
  const bool verbose = qtlNormState.verbose != 0;
  if (verbose) printCounts(file);
  const std::int32_t total = patchCount(file);
  qptMesh* mesh = qptCreateMesh(qtlSettings.hashSize, 1);
  std::int32_t number = 0;
  (void)qtlEachPatch(file, [&](qpfPatch* p) {
    if (verbose) qpgPrint("Adding Patch %d of %d, ", static_cast<int>(++number), static_cast<int>(total));
    // The filter is asked again in the second walk and has to agree with this one. A patch refused
    // here is not touched in between, so it is refused there too and keeps its own vertices.
    if (qtlNormFilter(p) == 0) return 0;
    qpfSetSurfaceVertex(p, kqpfVertexNormal | kqpfVertexColour, 0);
    (void)qptMeshLoadPatch(mesh, p);
    return 0;
  });
  (void)qptNormalMesh(mesh, qtlNormState.tolerance, qtlNormState.verbose);
  // Starts again so that the extraction lines count from 1 like the adding lines.
  number = 0;
  (void)qtlEachPatch(file, [&](qpfPatch* p) {
    if (verbose) qpgPrint("Extracting Patch %d of %d, ", static_cast<int>(++number), static_cast<int>(total));
    if (qtlNormFilter(p) == 0) return 0;
    // Normals were switched off before loading; they are switched on again before the unload, so
    // that the patch has a place for the new ones.
    qpfSetSurfaceVertex(p, kqpfVertexNormal, 1);
    (void)qptMeshUnloadPatch(p, mesh, static_cast<std::uint32_t>(qtlSettings.optimise));
    return 0;
  });
  // note: the mesh is freed here, unloaded, on every path.
  qptFreeMesh(mesh);
  return 0;
}

int qtlNormWorker(qpfFile* file) {
  const bool verbose = qtlNormState.verbose != 0;
  if (qtlFileWithoutVertices(file)) {
    if (verbose) qpgPrint("No vertices in file\n");
    return 0;
  }
  // note: without a normal in the vertex layout the normals would be written
  // over the points; such a run is refused.
  if ((qpfGetVertexLayout()->flags & kqpfVertexNormal) == 0) {
    (void)qpgFail(kErrToolFailed, "The vertex layout holds no normals (-Lp without n): cannot store them\n");
    (void)qpgFail(kErrToolFailed, "Failed to hqmnorm file %s\n", qtlFileNameOf(file));
    return -1;
  }
  // Comes after the layout check, so a refused file has been neither rounded nor merged.
  const int pre = qtlMeshPreSteps(file, true);
  if (pre != 0) return pre;
  std::int32_t dropped = 0;
  int result = 0;
  if (qtlNormState.method == 1) {
    result = qtlNormWholeFile(file, &dropped);
  } else if (qtlNormState.method == 2) {
    // The facetted method borrows the tolerance field for the call and puts the user's value back
    // afterwards, also when the call fails. Without that, the 0.1 would stay in the state shared
    // by later files.
    const float kept = qtlNormState.tolerance;
    qtlNormState.tolerance = 0.1f;
    result = qtlNormPatches(file, &dropped);
    qtlNormState.tolerance = kept;
  } else {
    result = qtlNormPatches(file, &dropped);
  }
  if (result != 0) {
    (void)qpgFail(kErrToolFailed, "Failed to hqmnorm file %s\n", qtlFileNameOf(file));
    return result;
  }
  if (verbose && dropped != 0)
    qpgPrint("%d Small triangle%s dropped.\n", static_cast<int>(dropped), qtlPlural(dropped));
  return 0;
}
