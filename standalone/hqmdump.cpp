// hqmdump's front end: options, help page and the area and facing passes.
#include "standalone/hqmdump.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <vector>

#include "pfile/pfcount.h"
#include "pfile/pffile.h"
#include "pfile/pfobject.h"
#include "pfile/pfvertex.h"
#include "ptool/ptmesh.h"
#include "ptool/ptmload.h"
#include "ptool/ptunload.h"
#include "tools/hqmmerge.h"
#include "tools/tloption.h"
#include "tools/tlvalue.h"
#include "util/pgeneral.h"

// Removes triangles from a geometry file by area, by facing direction or by both, and reports how
// far the count fell. The option parser fills one process-wide settings record, which the passes
// read and in which the area pass also keeps the smallest area. For each file the worker counts
// triangles, runs the meshing pre-steps, takes each patch through a temporary mesh, then counts
// again. Options must be parsed before the first file, since both passes depend on the flag bits
// set there.
QtlDmpSettings qtlDmpState;

namespace {

// These codes link the option table to the switch in dumpOption, so a new option needs an entry in
// both places.
enum : int { kOptAngle = 28, kOptStat = 29, kOptArea = 30, kOptFacing = 31 };

constexpr qgpOption kDumpOwnEntries[] = {
    {"ta", kOptJoinedOrNext, kOptAngle}, {"mf", kOptJoinedOrNext, kOptFacing}, {"ms", kOptJoinedOpt, kOptArea},
    {"stat", kOptFlag, kOptStat},        {"v", kOptFlag, kQtlOptVerbose},
};

// note: the degree factor as the program has it, a double.
constexpr double kDegree = 0.017453293005625408;

// Gives true for a code handled here and false for any other. A repeated option overwrites its
// earlier value, while the flag bits only accumulate.
bool dumpOption(int code, const char* first, const char*) {
  QtlDmpSettings& s = qtlDmpState;
  switch (code) {
    case kOptAngle:
      // Text that is not a number gives a 0 degree cone, not the 1 degree default.
      if (!qtlReadDecimal(first, &s.angle)) s.angle = 0.0f;
      return true;
    case kOptStat:
      // Stat mode turns verbose on too, so the before and after counts are printed with it.
      s.verbose = 1;
      s.statMode = 1;
      return true;
    case kOptArea:
      s.flags |= 1;
      // Without a value the area keeps its setting, 0.0 by default. The pass then removes nothing
      // but still runs, which is enough for stat mode to find the smallest triangle.
      if (first != nullptr && !qtlReadDecimal(first, &s.area)) s.area = 0.0f;
      return true;
    case kOptFacing: {
      float v[3];
      if (qtlScanFloats(first, v, 3) != 3) qpgFatal("Direction vector expected in -mf option\nOption -h gives further help\n");
      s.flags |= 2;
      // The direction is stored at unit length because the facing pass compares a dot product with
      // a cosine: 0,0,5 has length 5 and becomes 0,0,1.
      const double length = std::sqrt(static_cast<double>(v[0]) * v[0] + static_cast<double>(v[1]) * v[1] +
                                      static_cast<double>(v[2]) * v[2]);
      // note: a zero vector gives no direction; it stays zero and the
      // facing pass removes nothing.
      for (int i = 0; i < 3; ++i) s.direction[i] = length > 0 ? static_cast<float>(v[i] / length) : 0.0f;
      return true;
    }
    case kQtlOptVerbose:
      s.verbose = 1;
      return true;
    default: return false;
  }
}

void parseDump(int argc, char** argv) { qtlGetHqmdumpOptions(argc, argv); }

// A file without faces to dump. note: polygon vertices count too, as for
// the optimiser: a file of polygons alone has triangles.
bool withoutVertices(const qpfFile* file) {
  return qpfGetFileNoVertices(file) <= 0 && qpfGetFileNoPolygonVertices(file) <= 0;
}

// Triangles of the file, polygons included: the content counts leave
// polygons out of their total, and a file of polygons would then report 0
// before and after. A polygon of n vertices stands for n - 2 triangles.
std::int32_t trianglesOf(qpfFile* file) {
  (void)qpfCountFileContent(file);
  // With 10 counted triangles, one quad and one pentagon this gives 10 + (9 - 2 * 2) = 15. The
  // clamp at 0 keeps polygons of fewer than two vertices from lowering the total.
  const std::int64_t total = std::int64_t{qpfGetFileTotNoTriangles(file)} +
                             std::max<std::int64_t>(0, std::int64_t{qpfGetFileNoPolygonVertices(file)} -
                                                           2 * std::int64_t{qpfGetFileNoPolygons(file)});
  return static_cast<std::int32_t>(std::min<std::int64_t>(total, INT32_MAX));
}

}  // namespace

// The parser does not clear earlier options, so a second parse in one process needs this call
// first.
void qtlDmpReset() { qtlDmpState = QtlDmpSettings{}; }

void qtlGetHqmdumpOptions(int argc, char** argv) {
  qtlAcceptedKinds &= ~kQtlKindMaterial;
  // This must come before parsing, or it would overwrite the verbose setting made by -v or -stat.
  qtlDmpState.verbose = qtlSettings.verbose;
  static const std::vector<qgpOption> table =
      qtlBuildOptionTable({kQtlCommonEntries, kQtlOutputEntries, qtlMeshingEntries(), kDumpOwnEntries});
  qtlParseToolOptions(argc, argv, table.data(), qtlDmpState.record, qtlDmpHelp, dumpOption);
}

// Corners (0,0,0), (1,0,0) and (0,1,0) give the cross product (0,0,1) and so 0.5. Coinciding or
// collinear corners give 0, apart from rounding.
float qtlDmpTriangleArea(const qptTriangle* t) {
  float a[3], b[3], c[3];
  qpfGetVertexPoint(t->vertex[0], a);
  qpfGetVertexPoint(t->vertex[1], b);
  qpfGetVertexPoint(t->vertex[2], c);
  const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const float v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  const float x = u[1] * v[2] - u[2] * v[1];
  const float y = u[2] * v[0] - u[0] * v[2];
  const float z = u[0] * v[1] - u[1] * v[0];
  return 0.5f * std::sqrt(x * x + y * y + z * z);
}

int qtlDmpByArea(qptMesh* mesh) {
  QtlDmpSettings& s = qtlDmpState;
  for (qptTriangle* t = mesh->firstTriangle; t != nullptr;) {
    // The successor is read first because t may no longer be usable once it is removed.
    qptTriangle* next = t->next;
    const float area = qtlDmpTriangleArea(t);
    // The area is recorded before the removal test, so the smallest value includes triangles that
    // are then dumped.
    if (s.statMode != 0 && area < s.smallest) s.smallest = area;
    // The comparison is strict: a triangle of exactly the limit stays, and a limit of 0 removes
    // nothing.
    if (area < s.area) qptMeshRemoveTriangle(mesh, t);
    t = next;
  }
  return 0;
}

int qtlDmpByFacing(qptMesh* mesh) {
  const QtlDmpSettings& s = qtlDmpState;
  if (s.direction[0] == 0 && s.direction[1] == 0 && s.direction[2] == 0) return 0;
  // A wider angle lowers the threshold and removes more: 1 degree gives about 0.99985, 60 degrees
  // gives 0.5.
  const double c = std::cos(static_cast<double>(s.angle) * kDegree);
  for (qptTriangle* t = mesh->firstTriangle; t != nullptr;) {
    qptTriangle* next = t->next;
    const float* n = qptTriangleFaceNormal(t);
    const double dot = static_cast<double>(n[0]) * s.direction[0] + static_cast<double>(n[1]) * s.direction[1] +
                       static_cast<double>(n[2]) * s.direction[2];
    // The test is one-sided, so a triangle facing directly away has a negative dot product and
    // stays for angles up to 90 degrees.
    if (dot > c) qptMeshRemoveTriangle(mesh, t);
    t = next;
  }
  return 0;
}

int qtlDmpPatch(qpfPatch* patch) {
  const QtlDmpSettings& s = qtlDmpState;
  const bool byFacing = (s.flags & 2) != 0;
  qptMesh* mesh = qptCreateMesh(qtlSettings.hashSize, byFacing ? 1 : 0);
  (void)qptMeshLoadPatch(mesh, patch);
  int result = 0;
  if ((s.flags & 1) != 0) result = qtlDmpByArea(mesh);
  // When both passes are chosen, this one sees only the triangles the area pass left.
  if (result == 0 && byFacing) result = qtlDmpByFacing(mesh);
  (void)qptMeshUnloadPatch(patch, mesh, static_cast<std::uint32_t>(qtlSettings.optimise));
  // The mesh can go only after the unload, which rebuilds the patch from it.
  qptFreeMesh(mesh);
  return result;
}

int qtlDmpFile(qpfFile* file) {
  for (qpfObject* o = qpfGetFrstObject(file); o != nullptr; o = qpfGetNextObject(o))
    for (qpfLOD* l = qpfGetFrstLOD(o); l != nullptr; l = qpfGetNextLOD(l))
      for (qpfPatch* p = qpfGetFrstPatch(l); p != nullptr; p = qpfGetNextPatch(p)) (void)qtlDmpPatch(p);
  return 0;
}

int qtlDmpProcessFile(qpfFile* file) {
  QtlDmpSettings& s = qtlDmpState;
  if (withoutVertices(file)) {
    if (s.verbose != 0) qpgPrint("No triangles in file\n");
    return 0;
  }
  // The reset for each file keeps a small triangle of an earlier input out of this file's report.
  s.smallest = 3.4028235e38f;
  // Counted before the pre-steps, so the reported reduction includes any triangles they remove as
  // well as those dumped.
  const std::int32_t before = trianglesOf(file);
  const int pre = qtlMeshPreSteps(file, true);
  if (pre != 0) return pre;
  (void)qtlDmpFile(file);
  const std::int32_t after = trianglesOf(file);
  if (s.verbose != 0) {
    // note: a file whose vertices make no triangle has nothing to reduce:
    // 0.0 rather than 0/0.
    const double reduction =
        before > 0 ? 100.0 * static_cast<double>(before - after) / static_cast<double>(before) : 0.0;
    qpgPrint("%d Triangles -> %d Triangls (%3.1f%% reduction)\n", before, after, reduction);
  }
  if (s.statMode != 0) {
    if ((s.flags & 1) != 0) qpgPrint("Smallest triangle has an area of %g\n", static_cast<double>(s.smallest));
    // In stat mode the triangles were still removed from the model in memory, so the counts show
    // what the options would do; the nonzero result keeps that model from being written.
    return -1;
  }
  return 0;
}

void qtlDmpHelp() {
  qtlHelpHead(qtlDmpState.record, "\nDumps triangles from geometry files.\n", false, true);
  std::fputs(kQtlHelpResponse, stdout);
  std::fputs(kQtlHelpHelp, stdout);
  std::fputs(kQtlHelpBackup, stdout);
  std::fputs(kQtlHelpNoCoalesce, stdout);
  std::fputs(kQtlHelpNoRound, stdout);
  qtlHelpLayout();
  std::fputs("  -ma[a]     : Area of triangle dumping. Dumps any triangle smaller than [a],\n"
             "               default is 0.0 (no dumping).\n",
             stdout);
  std::fputs("  -mf<x,y,z> : Dump any triangle whose planar normal faces the given vector\n"
             "               within the given angle tolerence (see -ta)\n",
             stdout);
  qtlHelpOptimise();
  std::fputs(kQtlHelpTristrips, stdout);
  std::fputs(kQtlHelpOutputName, stdout);
  qtlHelpOutputDir();
  std::fputs("  -stat      : Enable stat mode, returning the size of the smallest\n"
             "               triangle, no alteration is made to input files.\n",
             stdout);
  std::fputs("  -ta<ang>   : Set the angle tolerence of the planar normal to the given normal\n"
             "               for the -mf option, default 1.0 degree\n",
             stdout);
  qtlHelpDecimals();
  qtlHelpSigFigs();
  std::fputs(kQtlHelpVerbose, stdout);
  qtlHelpErrorLevel();
  qtlHelpLogFile();
  std::fputs(kQtlHelpWarnLevel, stdout);
  std::fputs(kQtlHelpStdio, stdout);
  std::fflush(stdout);
}

// With writesFile set and no joining, dividing or repairing hook named, the single-tool entry runs
// this worker in its load, modify and write loop.
extern const QtlToolDescriptor kQtlHqmdumpTool = {
    .name = "hqmdump",
    .versionSuffix = "",
    .acceptsMaterial = false,
    .writesFile = true,
    .help = qtlDmpHelp,
    .parseOptions = parseDump,
    .worker = qtlDmpProcessFile,
};
