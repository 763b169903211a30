// hqmoptim's front end: options, help page and the per-file worker.
#include "tools/hqmoptim.h"

#include <chrono>
#include <cstdio>
#include <vector>

#include "pfile/pfcount.h"
#include "pfile/pffile.h"
#include "pfile/pfobject.h"
#include "ptool/ptmesh.h"
#include "ptool/ptmload.h"
#include "ptool/ptunload.h"
#include "tools/hqmmerge.h"
#include "tools/tloption.h"
#include "util/edition.h"
#include "util/pgeneral.h"

// Rebuilds each patch of a geometry file by loading its triangles into a connected mesh and
// writing them back in a better arrangement. The worker first rounds and merges as the settings
// allow, then walks every object, level of detail and patch. It reads the clock between the stages
// and, when verbose, compares the counts from before and after.
QtlOptTool qtlOptState = {{"hqmoptim", ""}, 0};

namespace {

constexpr qgpOption kOptimOwnEntries[] = {
    {"D", kOptFlag, kQtlOptD},
};

bool optimOption(int code, const char*, const char*) {
  if (code == kQtlOptVerbose) {
    qtlOptState.verbose = 1;
    return true;
  }
  // Giving true marks the option as known; any other code gives false.
  return code == kQtlOptD;  // accepted; changes nothing
}

// The clock in microseconds.
double clockMicroseconds() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
}

double perItem(std::int32_t items, std::int32_t count) {
  // Both counts are converted before the division to keep the fraction: 7 triangles in 2
  // geometries give 3.5, not 3.
  return static_cast<double>(items) / static_cast<double>(count);
}

bool monitor() { return qpgMonitorOn(kMonitorOptimise); }

// A file without faces to rebuild. note: polygon vertices count too; the
// plain vertex count holds only pmesh pools and strips, and a file of
// polygons alone is just what the tool is for.
bool withoutVertices(const qpfFile* file) {
  // Both counts must be zero or less for the file to be passed over. They are read as the file
  // holds them, since the worker makes no recount before this test.
  return qpfGetFileNoVertices(file) <= 0 && qpfGetFileNoPolygonVertices(file) <= 0;
}

void parseOptim(int argc, char** argv) { qtlGetHqmoptimOptions(argc, argv); }

}  // namespace

extern const QtlToolDescriptor kQtlHqmoptimTool = {
    .name = "hqmoptim",
    .versionSuffix = "",
    .acceptsMaterial = false,
    .writesFile = true,
    .help = qtlOptHelp,
    .parseOptions = parseOptim,
    .worker = qtlOptWorker,
};

void qtlOptReset() { qtlOptState = {{"hqmoptim", ""}, 0}; }

void qtlGetHqmoptimOptions(int argc, char** argv) {
  qtlAcceptedKinds &= ~kQtlKindMaterial;
  qtlOptState.verbose = qtlSettings.verbose;
  static const std::vector<qgpOption> table =
      qtlBuildOptionTable({kQtlCommonEntries, kQtlOutputEntries, qtlMeshingEntries(), kOptimOwnEntries});
  qtlParseToolOptions(argc, argv, table.data(), qtlOptState.record, qtlOptHelp, optimOption);
}

void qtlOptHelp() {
  qtlHelpHead(qtlOptState.record, "\nOptimise geometry files by restructuring patches (loss-less).\n", false, true);
  std::fputs(kQtlHelpResponse, stdout);
  std::fputs(kQtlHelpHelp, stdout);
  std::fputs(kQtlHelpBackup, stdout);
  std::fputs(kQtlHelpNoCoalesce, stdout);
  std::fputs(kQtlHelpNoRound, stdout);
  qtlHelpLayout();
  qtlHelpOptimise();
  if (kqt::qEdition().toolLine != kqt::ToolLine::Kwl) std::fputs(kQtlHelpTristrips, stdout);
  std::fputs(kQtlHelpOutputName, stdout);
  qtlHelpOutputDir();
  qtlHelpDecimals();
  qtlHelpSigFigs();
  std::fputs(kQtlHelpVerbose, stdout);
  qtlHelpErrorLevel();
  qtlHelpLogFile();
  std::fputs(kQtlHelpWarnLevel, stdout);
  std::fputs(kQtlHelpStdio, stdout);
  std::fflush(stdout);
}

// Each patch gets its own mesh, so triangles are never joined across patches. Patches that could
// be combined have to be brought together beforehand, which is what the merging step does. The
// mesh must be freed after the unload, as the new patch is built from it.
int qtlOptPatch(qpfPatch* patch) {
  qptMesh* mesh = qptCreateMesh(qtlSettings.hashSize, 0);
  if (monitor()) qpgMonitor("Building connected mesh of triangles.\n");
  (void)qptMeshLoadPatch(mesh, patch);
  if (monitor()) {
    qpgMonitor("Patch mesh stats\n");
    qptMeshStats(mesh);
  }
  if (monitor()) qpgMonitor("Now building the new patch\n");
  (void)qptMeshUnloadPatch(patch, mesh, static_cast<std::uint32_t>(qtlSettings.optimise));
  qptFreeMesh(mesh);
  if (monitor()) qpgMonitor("Done\n");
  return 0;
}

int qtlOptFile(qpfFile* file) {
  for (qpfObject* o = qpfGetFrstObject(file); o != nullptr; o = qpfGetNextObject(o)) {
    for (qpfLOD* l = qpfGetFrstLOD(o); l != nullptr; l = qpfGetNextLOD(l)) {
      // The link to the next patch is read after p has been rebuilt, so the rebuild has to work on
      // the record in place; freeing p or taking it out of its list would break the walk.
      for (qpfPatch* p = qpfGetFrstPatch(l); p != nullptr; p = qpfGetNextPatch(p)) (void)qtlOptPatch(p);
    }
  }
  return 0;
}

int qtlOptWorker(qpfFile* file) {
  const bool verbose = qtlOptState.verbose != 0;
  if (withoutVertices(file)) {
    if (verbose) qpgPrint("No triangles in file\n");
    return 0;
  }
  std::int32_t patchesBefore = 0, geometriesBefore = 0, trianglesBefore = 0;
  if (verbose) {
    // Taken before rounding and merging, because those steps change the file in place and the old
    // counts could not be recovered later.
    patchesBefore = qpfGetFileNoPatches(file);
    geometriesBefore = qpfGetFileNoGeometries(file);
    trianglesBefore = qpfGetFileTotNoTriangles(file);
  }
  const double t0 = clockMicroseconds();
  if (monitor()) qpgMonitor("Rounding Points.\n");
  // The two steps are run one by one here, not through qtlMeshPreSteps, which leaves room for a
  // clock reading between them. The order is the same: rounding, then merging, and a failure in
  // either ends the run with that step's result.
  if (qtlSettings.preRound != 0) {
    const int result = qtlRoundFile(file);
    if (result != 0) return result;
  }
  const double t1 = clockMicroseconds();
  if (monitor()) qpgMonitor("%s.\n", qtlLineName("hqmmerge", true).c_str());
  if (qtlSettings.preCoalesce != 0) {
    const int result = qtlMrgMergeFile(file);
    if (result != 0) return result;
  }
  const double t2 = clockMicroseconds();
  if (monitor()) qpgMonitor("%s\n", qtlLineName("hqmoptim", true).c_str());
  (void)qtlOptFile(file);
  const double t3 = clockMicroseconds();

  if (verbose) {
    (void)qpfCountFileContent(file);
    // The patches have been rebuilt since the first figures were taken, so the file is recounted
    // before these are read.
    const std::int32_t patchesAfter = qpfGetFileNoPatches(file);
    const std::int32_t geometriesAfter = qpfGetFileNoGeometries(file);
    const std::int32_t trianglesAfter = qpfGetFileTotNoTriangles(file);
    // Without the merging step there is no merge to report, and only the geometry line is printed.
    // With it, 40 geometries in 8 patches show as 5 per patch.
    if (qtlSettings.preCoalesce != 0) {
      qpgPrint("%s - %d Patches (%g geometries per patch) -> %d Patches (%g)\n", qtlLineName("hqmmerge", true).c_str(),
               patchesBefore, perItem(geometriesBefore, patchesBefore), patchesAfter,
               perItem(geometriesAfter, patchesAfter));
    }
    qpgPrint("%s - %d Geometries (%g triangles per geometry) -> %d Geometries (%g)\n",
             qtlLineName("hqmoptim", true).c_str(), geometriesBefore, perItem(trianglesBefore, geometriesBefore),
             geometriesAfter, perItem(trianglesAfter, geometriesAfter));
  }
  if (monitor()) {
    // The readings are in microseconds, so 2500000 prints as 2.5 seconds. The three parts add up
    // to the total apart from rounding, and a step that was switched off shows as about 0.
    qpgMonitor("optimised in %3.1f seconds in total, of which :-\n", (t3 - t0) / 1e6);
    qpgPrint("  %3.1f to round file\n", (t1 - t0) / 1e6);
    qpgPrint("  %3.1f to hqmmerge file\n", (t2 - t1) / 1e6);
    qpgPrint("  %3.1f to hqmoptim file\n", (t3 - t2) / 1e6);
  }
  return 0;
}
