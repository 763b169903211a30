// hqmbound's front end: options, help page, the worker and the source
// callback.
#include "tools/hqmbound.h"

#include <cstdio>
#include <vector>

#include "pfile/pfb2writ.h"
#include "pfile/pfbody.h"
#include "pfile/pfbound.h"
#include "pfile/pffile.h"
#include "ptool/ptbound.h"
#include "tools/tlloop.h"
#include "tools/tloption.h"
#include "util/edition.h"
#include "util/flfile.h"
#include "util/pgeneral.h"

namespace {

// Gives a loaded geometry file a new bound tree by one of three routes chosen in the worker: from
// a separate source file, from an in-memory copy, or from the file itself. The first two build the
// tree on another record in qtlBndSource and then hand its root to the target. That callback
// receives only the source, so the target and the result travel through the global qtlBndState,
// and the worker must set the target before calling it. Options are parsed once beforehand, and a
// source file takes precedence over the copy.
const QtlBndTool kBndStart = {{"hqmbound", ""}, 15, 0, 0, std::nullopt, nullptr, 0};

// Own codes count up from kQtlOptOwnFirst, which keeps them apart from the shared options in the
// same table.
constexpr std::int32_t kOptKeep = kQtlOptOwnFirst;
constexpr std::int32_t kOptSource = kQtlOptOwnFirst + 1;
constexpr std::int32_t kOptTolerance = kQtlOptOwnFirst + 2;
constexpr std::int32_t kOptTree = kQtlOptOwnFirst + 3;

// Case matters here: t takes a number and T is a plain flag.
constexpr qgpOption kBndOwnEntries[] = {
    {"k", kOptFlag, kOptKeep},
    {"f", kOptJoinedOrNext, kOptSource},
    {"t", kOptJoinedOrNext, kOptTolerance},
    {"T", kOptFlag, kOptTree},
};

bool boundOption(int code, const char* first, const char*) {
  switch (code) {
    case kOptKeep:
      qtlBndState.keepPmesh = 1;
      return true;
    case kOptSource:
      // Assigning gives the optional a value, and that alone is what sends the worker down the
      // source file route.
      qtlBndState.source = first != nullptr ? first : "";
      return true;
    case kOptTolerance:
      qtlBndState.tolerance = qtlReadLong(first);
      return true;
    case kOptTree:
      qtlBndState.firstLODPatches = 1;
      return true;
    default:
      return false;
  }
}

bool kwlLine() { return kqt::qEdition().toolLine == kqt::ToolLine::Kwl; }

// Callers that must return exactly -1 set it themselves and discard this function's result.
int failed(const qpfFile* file) {
  const char* name = qpfGetFileName(file);
  return qpgFail(kErrToolFailed, "Failed to create boundary from file %s\n", name != nullptr ? name : "");
}

// A copy of the record through the binary writer and reader in memory.
qpfFile* copyOf(qpfFile* file) {
  std::vector<std::uint8_t> bytes;
  qpfFile* out = qpfCreateFileHandle(qflOpenMemoryWrite(&bytes, "copy"), qpfGetFileName(file), file->format,
                                     kqpfTypeBinary2);
  // Set by hand so that the copy is written with the precision of the original record.
  out->precision = file->precision;
  const int written = KWLfileWrite(out, file);
  // The output handle is released whether or not the write succeeded, and before `bytes`, the
  // vector it writes into, is read back.
  qpfFreeFile(out);
  if (written != 0) return nullptr;
  qpfFile* copy = nullptr;
  if (qpfLoadFileHandle(qflOpenMemory(bytes.data(), bytes.size(), "copy"), qpfGetFileName(file), &copy) != 0) {
    return nullptr;
  }
  // The caller owns the copy and frees it once the bounds have been moved off it.
  return copy;
}

void parseBound(int argc, char** argv) { qtlGetHqmboundOptions(argc, argv); }

}  // namespace

// kBndStart is defined earlier in the same file, so it is initialised before this copy is taken.
QtlBndTool qtlBndState = kBndStart;

extern const QtlToolDescriptor kQtlHqmboundTool = {
    .name = "hqmbound",
    .versionSuffix = "",
    .acceptsMaterial = false,
    .writesFile = true,
    .help = qtlBndHelp,
    .parseOptions = parseBound,
    .worker = qtlBndWorker,
};

void qtlBndReset() { qtlBndState = kBndStart; }

void qtlGetHqmboundOptions(int argc, char** argv) {
  // Material files are excluded before parsing starts, in line with the descriptor's
  // acceptsMaterial.
  qtlAcceptedKinds &= ~kQtlKindMaterial;
  static const std::vector<qgpOption> table =
      qtlBuildOptionTable({kQtlCommonEntries, kQtlOutputEntries, kBndOwnEntries});
  qtlParseToolOptions(argc, argv, table.data(), qtlBndState.record, qtlBndHelp, boundOption);
}

void qtlBndHelp() {
  qtlHelpHead(qtlBndState.record,
              kwlLine() ? "\nOptimises boundary information for a geometry file\n"
                        : "\nCreates and optimises boundary information for a geometry file\n",
              false, true);
  std::fputs(kQtlHelpResponse, stdout);
  std::fputs(kQtlHelpHelp, stdout);
  std::fputs(kQtlHelpBackup, stdout);
  qtlHelpLayout();
  std::fputs(kQtlHelpOutputName, stdout);
  qtlHelpOutputDir();
  qtlHelpErrorLevel();
  qtlHelpLogFile();
  std::fputs(kQtlHelpWarnLevel, stdout);
  std::fputs("  -f<name>   : Geometry file to use to get boundary information\n", stdout);
  std::fputs("  -k         : Keep P-mesh information\n", stdout);
  std::fputs("  -T         : Create boundary hierarchy using patches in first LOD\n", stdout);
  // Shows the tolerance in force at the time of the call, which is the built-in 15 only if nothing
  // has changed it.
  std::printf(
      "  -t<res>    : Set minimum bounding box resolution tolorence. The range is\n"
      "               (0-n) where 0 disables the calculation. Default is %ld\n",
      static_cast<long>(qtlBndState.tolerance));
  std::fputs(kQtlHelpStdio, stdout);
  std::fflush(stdout);
}

int qtlBndSource(qpfFile* source) {
  QtlBndTool& s = qtlBndState;
  // The target's old tree goes before the new one is built, so after a failed creation the target
  // has no bounds. The result of -1 reports that case to the worker.
  if (qpfBound* old = qpfGetFileBound(s.target); old != nullptr) qpfFreeBound(old);
  int result = qptCreateBoundary(source, s.tolerance, s.firstLODPatches, s.keepPmesh, qtlSettings.hashSize);
  if (result != 0) {
    result = -1;
    (void)failed(source);
  } else if (qpfBound* root = qpfGetFileBound(source); root != nullptr) {
    qpfAddBound(s.target, root);
  }
  // The worker reads the outcome here, since the read loop's own return value is not used.
  s.lastResult = result;
  return result;
}

int qtlBndWorker(qpfFile* file) {
  QtlBndTool& s = qtlBndState;
  // Must be set before either route that goes through qtlBndSource, which changes the bounds of
  // this record.
  s.target = file;
  if (s.source) {
    // note: a source that fails to load or is a material file must not pass
    // for the previous file's result: the input is not written.
    s.lastResult = -1;
    // The callback overwrites the -1 set above only if the loop gets as far as calling it.
    qtlRunReadTool(s.source->c_str(), qtlBndSource);
    return s.lastResult;
  }
  if (s.keepPmesh != 0) {
    // note: the pmeshes are built from a copy of the record as the chain has
    // left it (a reload would miss earlier tools and cannot read standard
    // input again); the record keeps its geometry.
    qpfFile* copy = copyOf(file);
    if (copy == nullptr) {
      s.lastResult = -1;
      return failed(file);
    }
    s.lastResult = -1;
    (void)qtlBndSource(copy);
    // Freed only after qtlBndSource has moved the new root to the input file.
    qpfFreeFile(copy);
    return s.lastResult;
  }
  // This point is reached only with keepPmesh at 0, hence the literal. Any nonzero result is
  // turned into -1 below.
  int result = qptCreateBoundary(file, s.tolerance, s.firstLODPatches, 0, qtlSettings.hashSize);
  if (result != 0) {
    result = -1;
    (void)failed(file);
  }
  s.lastResult = result;
  return result;
}
