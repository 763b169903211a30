// hqmreduce's front end: options, help page and the per-file worker.
#include "tools/hqmreduce.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "pfile/pfcount.h"
#include "pfile/pffile.h"
#include "ptool/ptprompt.h"
#include "ptool/ptreduce.h"
#include "tools/hqmmerge.h"
#include "tools/tlmeshtool.h"
#include "tools/tloption.h"
#include "tools/toolreg.h"
#include "util/pgeneral.h"
#include "util/platform.h"

// Turns the command line into tolerances, method bits and flags, then thins the triangles of each
// loaded geometry file patch by patch and prints the counts before and after. The parser fills
// qtlRedState through reduceOption and checks the method set once all options are in; the worker
// later reads that state without changing it. Parsing therefore has to come before the worker, and
// qtlRedReset before another parse that should start from the defaults.
QtlRedTool qtlRedState = {{"hqmreduce", ""}};

namespace {

// Codes start at kQtlOptOwnFirst, the start of the range for a tool's own options, so reduceOption
// can handle them in one switch with shared codes such as kQtlOptVerbose.
enum : int {
  kOptColour = kQtlOptOwnFirst,
  kOptNormal,
  kOptEdge,
  kOptShape,
  kOptWarmUp,
  kOptIterations,
  kOptAll,
  kOptPause,
  kOptSingle,
  kOptMethods,
};

constexpr qgpOption kReduceOwnEntries[] = {
    {"tc", kOptJoinedOrNext, kOptColour}, {"tn", kOptJoinedOrNext, kOptNormal},
    {"te", kOptJoinedOrNext, kOptEdge},   {"tt", kOptJoinedOrNext, kOptShape},
    {"tw", kOptJoinedOrNext, kOptWarmUp}, {"ti", kOptJoinedOrNext, kOptIterations},
    {"t", kOptJoinedOrNext, kOptAll},     {"P", kOptFlag, kOptPause},
    {"s", kOptFlag, kOptSingle},          {"m", kOptJoined, kOptMethods},
};

bool single = false;  // -s

bool reduceOption(int code, const char* first, const char*) {
  switch (code) {
    case kQtlOptVerbose:
      qtlRedState.flags |= 1u;
      return true;
    case kOptColour:
      qtlRedState.colourTolerance = qtlReadRealOption(first, "tc");
      return true;
    case kOptNormal:
      qtlRedState.normalTolerance = qtlReadRealOption(first, "tn");
      return true;
    case kOptEdge:
      qtlRedState.edgeTolerance = qtlReadRealOption(first, "te");
      return true;
    case kOptShape:
      qtlRedState.shapeTolerance = qtlReadRealOption(first, "tt");
      return true;
    case kOptWarmUp:
      // Stored first and tested after. The negated comparison also refuses NaN, which a plain test
      // for 0 or less would let through.
      qtlRedState.warmUpIncrement = qtlReadRealOption(first, "tw");
      // note: an increment of 0 or less would fail every patch of the run.
      if (!(qtlRedState.warmUpIncrement > 0)) {
        qpgFatal("Invalid value (%s) given for option -tw, it must be greater than 0.\nOption -h gives further help\n",
                 first);
      }
      return true;
    case kOptIterations:
      qtlRedState.iterations = qtlReadLong(first);
      return true;
    case kOptAll: {
      float c = 0, e = 0, n = 0, t = 0;
      // The four values come in the order colour, edge, normal, shape, which differs from the
      // field order. sscanf stops at the first mismatch, so 0.01,2,3 gives 3 and is refused; the
      // locals keep the settings untouched until all four are read.
      if (first == nullptr || std::sscanf(first, "%f,%f,%f,%f", &c, &e, &n, &t) < 4) {
        qpgFatal("4 tolerences expected with the -t option\nOption -h gives further help\n");
      }
      qtlRedState.colourTolerance = c;
      qtlRedState.edgeTolerance = e;
      qtlRedState.normalTolerance = n;
      qtlRedState.shapeTolerance = t;
      return true;
    }
    case kOptPause:
      qtlRedState.flags |= 2u;
      return true;
    case kOptSingle:
      single = true;
      return true;
    case kOptMethods: {
      const char* text = first != nullptr ? first : "";
      // Starting from 0 makes -m replace the default set instead of adding to it: -mr1 gives 4 + 8
      // = 12. Other letters are ignored, and a text with no known letter leaves 0, which the
      // parser refuses at the end.
      qtlRedState.methods = 0;
      if (std::strchr(text, 'd') != nullptr) qtlRedState.methods |= kQptReduceDuplicates;
      if (std::strchr(text, '1') != nullptr) qtlRedState.methods |= kQptReduce180;
      if (std::strchr(text, '3') != nullptr) qtlRedState.methods |= kQptReduce360;
      if (std::strchr(text, 'r') != nullptr) qtlRedState.methods |= kQptReduceRectangles;
      return true;
    }
    default:
      return false;
  }
}

bool withoutVertices(const qpfFile* file) {
  return qpfGetFileNoVertices(file) <= 0 && qpfGetFileNoPolygonVertices(file) <= 0;
}

const char* nameOf(const qpfFile* file) {
  const char* name = qpfGetFileName(file);
  return name != nullptr ? name : "";
}

void parseReduce(int argc, char** argv) { qtlGetHqmreduceOptions(argc, argv); }
// Depends on the parsed options, so it has to be asked after parseReduce has run.
bool reduceRefusesStdin() { return (qtlRedState.flags & 2u) != 0; }

}  // namespace

extern const QtlToolDescriptor kQtlHqmreduceTool = {
    .name = "hqmreduce",
    .versionSuffix = "",
    .acceptsMaterial = false,
    .writesFile = true,
    .help = qtlRedHelp,
    .parseOptions = parseReduce,
    .worker = qtlRedWorker,
    .refusesStdin = reduceRefusesStdin,
};

// The -s switch is not part of QtlRedTool, so it is cleared separately; otherwise an earlier -s
// would carry over into the next parse.
void qtlRedReset() {
  qtlRedState = QtlRedTool{{"hqmreduce", ""}};
  single = false;
}

void qtlGetHqmreduceOptions(int argc, char** argv) {
  qtlAcceptedKinds &= ~kQtlKindMaterial;
  // This is an assignment, so it must stay ahead of the parse: the option cases OR their bits into
  // this value, and assigning later would lose the pause bit from -P.
  qtlRedState.flags = qtlSettings.verbose != 0 ? 1u : 0u;
  qptSetPromptHook({qtlPromptStream, qsysReadChar});
  static const std::vector<qgpOption> table =
      qtlBuildOptionTable({kQtlCommonEntries, kQtlOutputEntries, qtlMeshingEntries(), kReduceOwnEntries});
  qtlParseToolOptions(argc, argv, table.data(), qtlRedState.record, qtlRedHelp, reduceOption);
  if (qtlRedState.methods == 0) qpgFatal("No reduction method specified.\nOption -h gives further help\n");
  // Applied after the parse so that the order of -s and -m does not matter. With the default
  // methods 26 (2 + 8 + 16), -s gives 24 + 1 = 25; without the duplicates bit, -s has no effect.
  if (single && (qtlRedState.methods & kQptReduceDuplicates) != 0) {
    qtlRedState.methods = (qtlRedState.methods & ~kQptReduceDuplicates) | kQptReduceSingleDuplicates;
  }
}

void qtlRedHelp() {
  qtlHelpHead(qtlRedState.record, "", false, true);
  qtlHelpMeshingEntries();
  std::fputs(
      "  -m<t..>    : Select reduction methods, where t can be one or more of\n"
      "                   d    : Remove duplicate triangles\n"
      "                   r    : Use Rectangle reduction method\n"
      "                   1    : Use 180 degree reduction method\n"
      "                   3    : Use 360 degree reduction method\n"
      "               Default setting is -md13\n",
      stdout);
  std::fputs(
      "  -P         : Print information and pause between each reduction cycle \n"
      "               (allowing user to end the reduction process).\n",
      stdout);
  std::fputs(
      "  -s         : Create only single faced triangles when reversed duplicates\n"
      "               are found\n",
      stdout);
  std::fputs("  -t<c,e,n,t>: Set all 4 reduction Tolerences, see tc, te, tn and tt options\n", stdout);
  std::printf("  -tc<col>   : Cooked colour tolerence (0-1), default %g\n",
              static_cast<double>(qtlRedState.colourTolerance));
  std::printf("  -te<ang>   : Straight Edge tolerence (0-90), default %g\n",
              static_cast<double>(qtlRedState.edgeTolerance));
  std::fputs(
      "  -ti<no>    : Sets the number of reducing iterations to perform, the default\n"
      "               is until there are no more reductions.\n",
      stdout);
  std::printf("  -tn<ang>   : Triangle Normal tolerence (0-90), default %g\n",
              static_cast<double>(qtlRedState.normalTolerance));
  std::printf("  -tt<ang>   : Triangle shape tolerence (0-60), default %g\n",
              static_cast<double>(qtlRedState.shapeTolerance));
  std::printf("  -tw<ang>   : Set Warm-up Increment (for large normal tol) (0-tn), default %g\n",
              static_cast<double>(qtlRedState.warmUpIncrement));
  std::fputs(kQtlHelpVerbose, stdout);
  std::fputs(kQtlHelpStdio, stdout);
  std::fputs("Note * This utility destroys all normal information\n\n", stdout);
  std::fflush(stdout);
}

int qtlRedWorker(qpfFile* file) {
  (void)qpfCountFileContent(file);
  if (withoutVertices(file)) {
    // An empty file counts as success and skips the pre-steps and the summary. The message appears
    // with -P as well as with -v, since either flag bit enables it.
    if (qtlRedState.flags != 0) qpgPrint("No triangles in file\n");
    return 0;
  }
  // note: counted afresh (an earlier tool of the chain may have changed the
  // file), polygons included in both counts.
  const std::int32_t before = qtlCountFileTriangles(file);
  // Runs after the first count, so whatever the pre-steps do to the number of triangles is part of
  // the reported change.
  const int pre = qtlMeshPreSteps(file, true);
  if (pre != 0) return pre;
  std::int32_t droppedTotal = 0;
  // note: the two-sided patches the reduction appends were reduced with
  // their patch; the walk covers the patches that were there before it.
  for (qpfPatch* patch : qtlFilePatches(file)) {
    std::int32_t dropped = 0;
    const int result = qptReducePatch(patch, qtlSettings.hashSize, qtlRedState.colourTolerance,
                                      qtlRedState.normalTolerance, qtlRedState.shapeTolerance,
                                      qtlRedState.edgeTolerance, &dropped, qtlRedState.iterations,
                                      static_cast<std::uint32_t>(qtlSettings.optimise), qtlRedState.methods,
                                      qtlRedState.flags, qtlRedState.warmUpIncrement);
    // The first failing patch ends the run for this file. Patches before it stay reduced in
    // memory, and the caller learns of the failure from the returned result.
    if (result != 0) {
      (void)qpgFail(kErrToolFailed, "Failed to hqmreduce file %s\n", nameOf(file));
      return result;
    }
    droppedTotal += dropped;
  }
  const std::int32_t after = qtlCountFileTriangles(file);
  qpgPrint("%s - ", qtlLineName("hqmreduce").c_str());
  if (droppedTotal != 0) qpgPrint("%d Small triangle%s dropped.\n", droppedTotal, droppedTotal == 1 ? "" : "s");
  if (before == after) {
    qpgPrint("No Reduction\n");
  } else {
    // With 200 before and 150 after this is 50 * 100.0 / 200 = 25.0. The test avoids dividing by a
    // zero count, and a rise in the count gives a negative figure.
    const double percent = before != 0 ? (before - after) * 100.0 / before : 0.0;
    qpgPrint("%d Triangles -> %d Triangles (%3.1f%% reduction)\n", before, after, percent);
  }
  return 0;
}
