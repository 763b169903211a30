// hqmflip's front end: options, help page and the per-file worker.
#include "tools/hqmflip.h"

#include <cstdio>
#include <vector>

#include "pfile/pfmodel.h"
#include "ptool/ptflip.h"
#include "ptool/ptmesh.h"
#include "ptool/ptmload.h"
#include "ptool/ptprompt.h"
#include "ptool/ptunload.h"
#include "tools/hqmmerge.h"
#include "tools/tlmeshtool.h"
#include "tools/tloption.h"
#include "util/edition.h"
#include "util/pgeneral.h"
#include "util/platform.h"

// Turns over triangle faces in a loaded geometry file by one of three methods and prints how many
// were flipped. Parsing the options fills qtlFlipState, which the worker then reads for each file,
// so parsing has to come first. The worker runs the rounding and merging steps shared with the
// other meshing tools, picks the method and reports the totals. The whole-file method gathers all
// patches in one mesh, while the other two work patch by patch or on the file directly.
QtlFlipTool qtlFlipState = {{"hqmflip", ""}, 0, 0};

namespace {

enum : std::int32_t {
  kOptPerFile = 28,
  kOptGlobal = 29,
  kOptPerPatch = 30,
  kOptPrompt = 31,
};

constexpr qgpOption kFlipOwnEntries[] = {
    {"mf", kOptFlag, kOptPerFile},
    {"mg", kOptFlag, kOptGlobal},
    {"mp", kOptFlag, kOptPerPatch},
    {"P", kOptFlag, kOptPrompt},
};

// The method options overwrite one another, so the last one given wins: -mf -mp leaves method at
// 0. Verbose and prompt are separate bits and add up: -v with -P gives 1 | 2 = 3. A code not
// listed here gives false.
bool flipOption(int code, const char*, const char*) {
  switch (code) {
    case kQtlOptVerbose:
      qtlFlipState.flags |= kQtlFlipVerbose;
      return true;
    case kOptPrompt:
      qtlFlipState.flags |= kQtlFlipPrompt;
      return true;
    case kOptPerFile:
      qtlFlipState.method = 1;
      return true;
    case kOptGlobal:
      qtlFlipState.method = 2;
      return true;
    case kOptPerPatch:
      qtlFlipState.method = 0;
      return true;
    default:
      return false;
  }
}

void parseFlip(int argc, char** argv) { qtlGetHqmflipOptions(argc, argv); }
// The section question reads the console: the model cannot come from there.
bool flipRefusesStdin() { return (qtlFlipState.flags & kQtlFlipPrompt) != 0; }

// Triangles of the file's polygons (n - 2 for n vertices), which the
// content counts' triangle total leaves out.
std::int32_t polygonTriangles(qpfFile* file) {
  // Summed in 64 bits and clamped on return, so a huge total gives INT32_MAX instead of wrapping
  // to a negative count.
  std::int64_t total = 0;
  (void)qtlEachPatch(file, [&](qpfPatch* p) {
    for (qpfGeometry* g = qpfGetFrstGeometry(p); g != nullptr; g = qpfGetNextGeometry(g)) {
      if (g->kind != kqpfPolygon) continue;
      const std::int32_t n = qpfGetVertexCount(g);
      // A polygon of five vertices adds 3. One with fewer than three has no triangle, and without
      // the test an empty one would take 2 off the total.
      if (n > 2) total += n - 2;
    }
    return 0;
  });
  return static_cast<std::int32_t>(total > INT32_MAX ? INT32_MAX : total);
}

}  // namespace

// A const object at namespace scope is local to its source file by default; extern gives it the
// linkage that other files need to refer to it. refusesStdin is a function because the answer
// depends on -P and is known only after parsing.
extern const QtlToolDescriptor kQtlHqmflipTool = {
    .name = "hqmflip",
    .versionSuffix = "",
    .acceptsMaterial = false,
    .writesFile = true,
    .help = qtlFlipHelp,
    .parseOptions = parseFlip,
    .worker = qtlFlipWorker,
    .refusesStdin = flipRefusesStdin,
};

void qtlFlipReset() { qtlFlipState = {{"hqmflip", ""}, 0, 0}; }

void qtlGetHqmflipOptions(int argc, char** argv) {
  qtlAcceptedKinds &= ~kQtlKindMaterial;
  // A plain assignment, so a prompt bit from an earlier parse is cleared. It relies on the verbose
  // setting being 0 or 1, the value of kQtlFlipVerbose. The method is not touched here;
  // qtlFlipReset puts it back to 0.
  qtlFlipState.flags = qtlSettings.verbose;
  qptSetPromptHook({qtlPromptStream, qsysReadChar});
  // Built on the first call and kept for the life of the program; later parses reuse the same
  // table.
  static const std::vector<qgpOption> table =
      qtlBuildOptionTable({kQtlCommonEntries, kQtlOutputEntries, qtlMeshingEntries(), kFlipOwnEntries});
  qtlParseToolOptions(argc, argv, table.data(), qtlFlipState.record, qtlFlipHelp, flipOption);
}

void qtlFlipHelp() {
  qtlHelpHead(qtlFlipState.record, "\nFlip the faces of geometry triangles.\n", false, true);
  std::fputs(kQtlHelpResponse, stdout);
  std::fputs(kQtlHelpHelp, stdout);
  std::fputs(kQtlHelpBackup, stdout);
  std::fputs(kQtlHelpNoCoalesce, stdout);
  std::fputs(kQtlHelpNoRound, stdout);
  qtlHelpLayout();
  std::fputs("  -mf        : 'Intelligently' flip triangles on a file basis\n", stdout);
  std::fputs("  -mg        : Globally flip all triangles\n", stdout);
  std::fputs("  -mp        : 'Intelligently' flip triangles on a patch basis (default)\n", stdout);
  qtlHelpOptimise();
  if (kqt::qEdition().toolLine != kqt::ToolLine::Kwl) std::fputs(kQtlHelpTristrips, stdout);
  std::fputs(kQtlHelpOutputName, stdout);
  std::fputs("  -P         : Prompt mode. Enables user to interactively flip sections\n"
             "               (mf & mp methods only)\n",
             stdout);
  qtlHelpOutputDir();
  qtlHelpDecimals();
  qtlHelpSigFigs();
  std::fputs(kQtlHelpVerbose, stdout);
  qtlHelpErrorLevel();
  qtlHelpLogFile();
  std::fputs(kQtlHelpWarnLevel, stdout);
  std::fputs(kQtlHelpStdio, stdout);
  std::fputs("Note * This utility destroys all normal information\n\n", stdout);
  std::fflush(stdout);
}

int qtlFlipPatchBasis(qpfFile* file, std::int32_t* dropped, std::int32_t* flipped) {
  return qtlEachPatch(file, [&](qpfPatch* p) {
    // The count of small triangles is taken per patch and added to the total only when the patch
    // succeeds; the flipped counter is handed straight through.
    std::int32_t small = 0;
    if (qptFlipPatchSections(p, qtlSettings.hashSize, static_cast<std::uint32_t>(qtlSettings.optimise), &small,
                             flipped, qtlFlipState.flags) != 0)
      return -1;
    *dropped += small;
    return 0;
  });
}

int qtlFlipFileBasis(qpfFile* file, std::int32_t* flipped) {
  (void)qtlEachPatch(file, [](qpfPatch* p) {
    // The old normals belong to the old facing, so they are switched off in every patch before the
    // mesh takes the triangles in.
    qpfSetSurfaceVertex(p, kqpfVertexNormal, 0);
    return 0;
  });
  qptMesh* mesh = qptCreateMesh(qtlSettings.hashSize, 0);
  int result = qptMeshLoadFile(mesh, file);
  // note: a mesh is always unloaded before it is freed, also after a failure.
  if (result == 0) (void)qptFlipMeshSections(mesh, flipped, 0);
  // The patches get their triangles back here, so a failed unload makes the whole run -1 even when
  // loading and flipping went well.
  if (qptMeshUnloadMesh(mesh, static_cast<std::uint32_t>(qtlSettings.optimise)) != 0) result = -1;
  qptFreeMesh(mesh);
  return result == 0 ? 0 : -1;
}

int qtlFlipGlobal(qpfFile* file, std::int32_t* flipped) {
  if (qptFlipAllFile(file, 1) != 0) return -1;
  (void)qpfCountFileContent(file);
  // Read only after the recount above, so that the total matches the file as it now stands. With
  // 10 counted triangles and one pentagon, 13 are reported.
  const std::int32_t counted = qpfGetFileTotNoTriangles(file);
  // note: polygons are turned over too, so their triangles are counted.
  *flipped += (counted > 0 ? counted : 0) + polygonTriangles(file);
  return 0;
}

int qtlFlipWorker(qpfFile* file) {
  if (qtlFileWithoutVertices(file)) {
    if (qtlFlipState.flags != 0) qpgPrint("No triangles in file\n");
    return 0;
  }
  const int pre = qtlMeshPreSteps(file, true);
  // No message is added here, because the failing step has already reported the file by name.
  if (pre != 0) return pre;
  std::int32_t dropped = 0, flipped = 0;
  int result = 0;
  switch (qtlFlipState.method) {
    case 1:
      result = qtlFlipFileBasis(file, &flipped);
      break;
    case 2:
      result = qtlFlipGlobal(file, &flipped);
      break;
    default:
      result = qtlFlipPatchBasis(file, &dropped, &flipped);
      break;
  }
  if (result != 0) {
    (void)qpgFail(kErrToolFailed, "Failed to hqmflip file [%s]\n", qtlFileNameOf(file));
    return result;
  }
  qpgPrint("%s - ", qtlLineName("hqmflip").c_str());
  // Only the per-patch method fills dropped; with -mf and -mg it stays 0 and this part of the line
  // is left out.
  if (dropped != 0)
    qpgPrint("%d Small triangle%s dropped. ", static_cast<int>(dropped), qtlPlural(dropped));
  qpgPrint("%d triangle%s flipped\n", static_cast<int>(flipped), qtlPlural(flipped));
  return 0;
}
