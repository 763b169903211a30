// hqmblast's front end: options, help page, the per-file worker and the
// cylinder table of statistics mode.
#include "tools/hqmblast.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pfile/pfcount.h"
#include "pfile/pffile.h"
#include "pfile/pfobject.h"
#include "pfile/pfsurface.h"
#include "ptool/ptblast.h"
#include "tools/hqmmerge.h"
#include "tools/tloption.h"
#include "util/edition.h"
#include "util/pgeneral.h"

// Fills one global blast settings record from the options, runs the per-patch blast over a loaded
// file, and reports either the triangle reduction or a table of the cylinders found. Options must
// be parsed first, because the worker, the end-of-run hook and the table all read that record. In
// statistics mode the record's node list is carried from file to file: the worker detaches it,
// gathers the new cylinders, and joins both again. The table relinks those same nodes in place, so
// list ends saved before a print are stale after it.
QtlBltTool qtlBltState = {{"hqmblast", "a"}, 0, 10};
qptCylBlastState qtlBltSettings;

namespace {

// These codes share blastOption's switch with common ones such as kQtlOptVerbose, so a new code
// must differ from those too.
enum : std::int32_t {
  kOptBoxTolerances = 28,  // -Bt
  kOptBox,                 // -B
  kOptCylinder,            // -Ccyl
  kOptPipe,                // -Cpipe
  kOptFaces,               // -Cface
  kOptKeep,                // -Ckeep
  kOptStatistics,          // -Cstat
  kOptRanges,              // -C
};

// Keep longer names ahead of the prefix they share. B and C take a joined argument, so "-Bt1,1,1"
// could otherwise be read as -B with the argument "t1,1,1".
constexpr qgpOption kBlastOwnEntries[] = {
    {"Bt", kOptJoinedOrNext, kOptBoxTolerances}, {"B", kOptJoinedOpt, kOptBox},
    {"Ccyl", kOptJoinedOrNext, kOptCylinder},    {"Cpipe", kOptJoinedOrNext, kOptPipe},
    {"Cface", kOptJoinedOrNext, kOptFaces},      {"Ckeep", kOptJoinedOrNext, kOptKeep},
    {"Cstat", kOptJoinedOpt, kOptStatistics},    {"C", kOptJoinedOpt, kOptRanges},
};

// Either bit alone makes the worker skip a patch: surface vertex values 2, 8 and 10 are skipped,
// while 5 is blasted.
constexpr std::uint8_t kCookedOrTextured = 2 | 8;

bool kwlLine() { return kqt::qEdition().toolLine == kqt::ToolLine::Kwl; }

// A missing name becomes empty text, because passing null to a %s format is undefined.
const char* nameOf(const qpfFile* file) {
  const char* name = qpfGetFileName(file);
  return name != nullptr ? name : "";
}

// Treats a null and an empty argument alike, so sscanf is not handed a null pointer.
bool given(const char* text) { return text != nullptr && text[0] != '\0'; }

// Clamps before the cast, so where long has 64 bits an input of 3000000000 becomes 2147483647
// instead of wrapping to a negative number.
std::int32_t narrow(long value) {
  return static_cast<std::int32_t>(std::clamp<long>(value, INT32_MIN, INT32_MAX));
}

// The -C argument: ranges "m,M,f" separated by ':'.
void readRanges(const char* text) {
  const std::string all(text);
  // One more range than there are colons: "0,1,6:1,-1,12" gives 2. A trailing colon therefore adds
  // an empty last range, which the scan below rejects.
  const auto ranges = static_cast<std::int32_t>(std::count(all.begin(), all.end(), ':') + 1);
  std::vector<float> low, high;
  std::vector<std::int32_t> faces;
  size_t from = 0;
  for (std::int32_t i = 0; i < ranges; ++i) {
    const size_t to = all.find(':', from);
    const std::string part = all.substr(from, to == std::string::npos ? std::string::npos : to - from);
    float m = 0, big = 0;
    long f = 0;
    // All three numbers are required, but text after the third is ignored. The range number in the
    // message counts from 0.
    if (std::sscanf(part.c_str(), "%f,%f,%ld", &m, &big, &f) < 3) {
      qpgFatal("3 values expected in range %d option -Crange\nOption -h gives further help\n", i);
    }
    low.push_back(m);
    // A negative maximum means no upper limit. It is stored as FLT_MAX, the exact value the
    // statistics table later tests for: "1,-1,12" is kept as 1, FLT_MAX and 12.
    high.push_back(big < 0.0f ? FLT_MAX : big);
    faces.push_back(narrow(f));
    from = to == std::string::npos ? all.size() : to + 1;
  }
  // The three vectors are filled locally and replaced together, so they and rangeCount agree in
  // length. A second -C list replaces the first one; it does not add to it.
  qtlBltSettings.minRadius = std::move(low);
  qtlBltSettings.maxRadius = std::move(high);
  qtlBltSettings.rangeFaces = std::move(faces);
  qtlBltSettings.rangeCount = ranges;
}

// Writes each accepted value straight into the global records, so a repeated option overrides its
// earlier value. Conflicts between options are left to qtlGetHqmblastOptions, which sees them all.
// The result is false for a code not handled here.
bool blastOption(int code, const char* first, const char*) {
  qptCylBlastState& s = qtlBltSettings;
  switch (code) {
    case kQtlOptVerbose:
      qtlBltState.verbose = 1;
      return true;
    case kOptBoxTolerances: {
      float r = 0, n = 0, e = 0;
      // Scanned into locals so that all three tolerances are known to be present before any
      // setting changes.
      if (!given(first) || std::sscanf(first, "%f,%f,%f", &r, &n, &e) < 3) {
        qpgFatal("3 tolerences expected in -Bt option\nOption -h gives further help\n");
      }
      s.ratioTolerance = r;
      s.normalTolerance = n;
      s.edgeTolerance = e;
      return true;
    }
    case kOptBox:
      s.boxBlast = 1;
      // A bare -B selects box blasting and keeps the current maximum side. The scan writes
      // directly into the setting, so only an argument that starts with a number changes it.
      if (given(first) && std::sscanf(first, "%f", &s.maxSmallSide) != 1) {
        qpgFatal("Maximum Side tolerence expected in -B option\nOption -h gives further help\n");
      }
      return true;
    case kOptCylinder: {
      float r = 0, n = 0;
      if (!given(first) || std::sscanf(first, "%f,%f", &r, &n) < 2) {
        qpgFatal("2 tolerences expected in -Ccyl option\nOption -h gives further help\n");
      }
      s.edgeRatioTolerance = r;
      s.faceNormalTolerance = n;
      return true;
    }
    case kOptPipe: {
      float c = 0, r = 0, t = 0;
      if (!given(first) || std::sscanf(first, "%f,%f,%f", &c, &r, &t) < 3) {
        qpgFatal("3 tolerences expected in -Cpipe option\nOption -h gives further help\n");
      }
      s.pipeCentreTolerance = c;
      s.pipeRadiusTolerance = r;
      s.pipeTurnRatio = t;
      return true;
    }
    case kOptFaces: {
      long m = 0, big = 0;
      if (!given(first) || std::sscanf(first, "%ld,%ld", &m, &big) < 2) {
        qpgFatal("2 tolerences expected in -Cface option\nOption -h gives further help\n");
      }
      s.minFaces = narrow(m);
      s.maxFaces = narrow(big);
      return true;
    }
    case kOptKeep:
      s.keepMask = qtlReadLong(first != nullptr ? first : "");
      return true;
    case kOptStatistics:
      s.statistics = 1;
      // Statistics need the cylinder search, so -Cstat alone satisfies the later check that a
      // blasting mode was chosen.
      s.cylinderBlast = 1;
      if (given(first)) {
        qtlBltState.tableRanges = qtlReadLong(first);
        // The table divides its radius span by this number, so at least one range is required. A
        // bare -Cstat keeps the value already set.
        if (qtlBltState.tableRanges < 1) qpgFatal("Option -Cstats must have a positive number of ranges\n");
      }
      return true;
    case kOptRanges:
      s.cylinderBlast = 1;
      // A bare -C leaves the radius ranges of the settings record as they are.
      if (given(first)) readRanges(first);
      return true;
    default:
      return false;
  }
}

void parseBlast(int argc, char** argv) { qtlGetHqmblastOptions(argc, argv); }

// A function and not a constant in the descriptor, because the answer is only known once the
// options have been parsed.
bool statisticsOnly() { return qtlBltSettings.statistics != 0; }

// Works on the list the worker has put back after each file, so this table covers the cylinders of
// the whole run. The singular form is used for exactly one file.
int blastEndOfRun(const QtlRunEnd& end) {
  if (qtlBltSettings.statistics == 0) return 0;
  qpgPrint("Cylinder stats for %d file%s - ", end.fileCount, end.fileCount == 1 ? "" : "s");
  qtlBltPrintCylStats(&qtlBltSettings);
  return 0;
}

// Triangles of the file, polygons included. note: the file's triangle total
// leaves polygons out; a polygon of n vertices stands for n - 2 triangles.
std::int32_t countTriangles(qpfFile* file) {
  (void)qpfCountFileContent(file);
  // The recount above comes first so that the totals match the file as it is now. Negative totals
  // are taken as 0, and 64-bit sums keep large counts from overflowing. Two polygons with 9
  // vertices between them add 9 - 2 * 2 = 5 triangles.
  const std::int64_t polygons = std::max(qpfGetFileNoPolygons(file), 0);
  const std::int64_t polygonVertices = std::max(qpfGetFileNoPolygonVertices(file), 0);
  const std::int64_t total = std::max(qpfGetFileTotNoTriangles(file), 0) + std::max<std::int64_t>(polygonVertices - 2 * polygons, 0);
  return static_cast<std::int32_t>(std::min<std::int64_t>(total, INT32_MAX));
}

// A list of cylinder nodes held aside.
struct NodeList {
  // Both ends are null for an empty list and both are set otherwise; splice tests only `first` and
  // then relies on `last`. The struct does not free its nodes.
  qptCylinderNode* first = nullptr;
  qptCylinderNode* last = nullptr;
};

// `tail` joined behind `head`.
NodeList splice(NodeList head, NodeList tail) {
  // The empty cases return early because an empty head has no last node to link from. Otherwise a
  // single link is written, so the cost does not grow with the list.
  if (head.first == nullptr) return tail;
  if (tail.first == nullptr) return head;
  head.last->next = tail.first;
  return {head.first, tail.last};
}

// Empties the record as it takes the nodes, so they have one holder at a time. Until putList is
// called, freeing the record's nodes would not reach them.
NodeList takeList(qptCylBlastState* s) {
  NodeList l{s->firstNode, s->lastNode};
  s->firstNode = s->lastNode = nullptr;
  return l;
}

// Overwrites both ends without freeing anything. Nodes the record still holds must therefore have
// been taken first or be part of `l`.
void putList(qptCylBlastState* s, NodeList l) {
  s->firstNode = l.first;
  s->lastNode = l.last;
}

// One bucket of the cylinder table.
struct Bucket {
  // The chain uses the nodes' own `next` links, so a node can be in one bucket only. `low` and
  // `high` are filled in just before the row is printed.
  qptCylinderNode* first = nullptr;
  qptCylinderNode* last = nullptr;
  std::int32_t count = 0;
  float low = 0.0f;
  float high = 0.0f;
};

// A node without a `first` entry counts as 0 faces, and so lowers the minimum and mean of its row.
std::int32_t facesOf(const qptCylinderNode* n) { return n->first != nullptr ? n->first->edgeCount : 0; }

// Mean and standard deviation as the table prints them.
void meanAndDeviation(long double sum, long double squares, std::int32_t count, float* mean, float* deviation) {
  *mean = static_cast<float>(sum / count);
  *deviation = 0.0f;
  // The deviation divides by count - 1, so a single value is given 0. For the values 1, 2 and 3
  // the sum is 6, the squares 14 and the mean 2, giving (14 - 6 * 2) / 2 = 1. The count must be at
  // least 1, because the mean above divides by it.
  if (count < 2) return;
  const long double q = (squares - sum * static_cast<long double>(*mean)) / (count - 1);
  // The mean has been rounded to float, so nearly equal values can give a slightly negative q. The
  // deviation then stays 0 and is not the root of a negative number.
  if (q > 0) *deviation = static_cast<float>(std::sqrt(q));
}

void printRange(const Bucket& b) {
  // An empty bucket still gets a row, with dashes, so that every range shows. Going on would
  // divide by a zero count and print the start values of the minimum and maximum.
  if (b.count == 0) {
    qpgPrint("%9.3f%9.3f%4d|        -        -        -      -|   -   -     -     -\n", static_cast<double>(b.low),
             static_cast<double>(b.high), 0);
    return;
  }
  // The extremes start at the far ends so that the first node replaces them. The float maximum
  // needs -FLT_MAX, as FLT_MIN is a small positive number.
  float minR = FLT_MAX, maxR = -FLT_MAX;
  std::int32_t minF = INT32_MAX, maxF = INT32_MIN;
  long double sumR = 0, sqR = 0, sumF = 0, sqF = 0;
  for (const qptCylinderNode* n = b.first; n != nullptr; n = n->next) {
    const float r = n->largerRadius;
    const std::int32_t f = facesOf(n);
    minR = std::min(minR, r);
    maxR = std::max(maxR, r);
    minF = std::min(minF, f);
    maxF = std::max(maxF, f);
    sumR += r;
    sqR += static_cast<long double>(r) * r;
    sumF += f;
    sqF += static_cast<long double>(f) * f;
    // The table clears `next` as it fills a bucket, so the chain already ends here. The test keeps
    // the walk inside this bucket even if another were linked behind it.
    if (n == b.last) break;
  }
  float meanR = 0, sdR = 0, meanF = 0, sdF = 0;
  meanAndDeviation(sumR, sqR, b.count, &meanR, &sdR);
  meanAndDeviation(sumF, sqF, b.count, &meanF, &sdF);
  qpgPrint("%9.3f%9.3f%4d|%9.3f%9.3f%9.3f%7.3f|%4d%4d%6.1f%6.2f\n", static_cast<double>(b.low),
           static_cast<double>(b.high), b.count, static_cast<double>(minR), static_cast<double>(maxR),
           static_cast<double>(meanR), static_cast<double>(sdR), minF, maxF, static_cast<double>(meanF),
           static_cast<double>(sdF));
}

}  // namespace

// The extern gives this constant external linkage, which const at namespace scope would not do by
// itself.
extern const QtlToolDescriptor kQtlHqmblastTool = {
    .name = "hqmblast",
    .versionSuffix = "a",
    .acceptsMaterial = false,
    .writesFile = true,
    .help = qtlBltHelp,
    .parseOptions = parseBlast,
    .worker = qtlBltWorker,
    .endOfRun = blastEndOfRun,
    .statisticsOnly = statisticsOnly,
};

void qtlBltReset() {
  // Must come before the assignment below, which overwrites the list ends and would leave the
  // gathered nodes unreachable.
  qptCylFreeNodes(&qtlBltSettings);
  qtlBltState = {{"hqmblast", "a"}, 0, 10};
  qtlBltSettings = qptCylBlastState{};
}

void qtlGetHqmblastOptions(int argc, char** argv) {
  qtlAcceptedKinds &= ~kQtlKindMaterial;
  // Copied before parsing, so that a -v on the command line can still raise it.
  qtlBltState.verbose = qtlSettings.verbose;
  // Built on the first call and kept for the life of the program, so the pointer passed to the
  // parser stays valid.
  static const std::vector<qgpOption> table =
      qtlBuildOptionTable({kQtlCommonEntries, kQtlOutputEntries, qtlMeshingEntries(), kBlastOwnEntries});
  qtlParseToolOptions(argc, argv, table.data(), qtlBltState.record, qtlBltHelp, blastOption);
  const qptCylBlastState& s = qtlBltSettings;
  // These checks wait until parsing is done because the options can come in any order.
  if (s.boxBlast == 0 && s.cylinderBlast == 0) {
    qpgFatal("Neither box or cylinder hqmblasting selected. (-B, -C or -Cstat option)\nOption -h gives further help\n");
  }
  if (s.statistics != 0 && s.boxBlast != 0) qpgFatal("Cannot Box hqmblast with -Cstats option\n");
  // The table takes its limits from the first radius range alone, so further ranges would have no
  // place in it.
  if (s.statistics != 0 && s.rangeCount > 1) qpgFatal("Only one raduis range can be specified with the -Cstat option\n");
  // Starts the run with no cylinders; any left from an earlier run in the same process would be
  // counted in this one's tables.
  qptCylFreeNodes(&qtlBltSettings);
}

void qtlBltHelp() {
  // The page prints the live settings, so a value changed before this call is shown as the
  // default.
  const qptCylBlastState& s = qtlBltSettings;
  const auto g = [](float v) { return static_cast<double>(v); };
  qtlHelpHead(qtlBltState.record, "\nOptimise cylindrical and box sections in a geometry file by facet removal.\n", false,
              true);
  std::fputs(kQtlHelpResponse, stdout);
  std::fputs(kQtlHelpHelp, stdout);
  std::fputs(kQtlHelpBackup, stdout);
  std::fputs(kQtlHelpNoCoalesce, stdout);
  std::fputs(kQtlHelpNoRound, stdout);
  qtlHelpLayout();
  qtlHelpOptimise();
  if (!kwlLine()) std::fputs(kQtlHelpTristrips, stdout);
  std::fputs(kQtlHelpOutputName, stdout);
  qtlHelpOutputDir();
  qtlHelpDecimals();
  qtlHelpSigFigs();
  qtlHelpErrorLevel();
  qtlHelpLogFile();
  std::fputs(kQtlHelpWarnLevel, stdout);
  std::fputs("  -B[m]      : Select Box Blasting.\n", stdout);
  std::printf("               <m>  Maximum small side size. Default %g\n", g(s.maxSmallSide));
  std::fputs("  -Bt<r,n,e> : Set Box blasting Tolerences :-\n", stdout);
  std::printf("               <r>  Ratio tolerence, default %g\n", g(s.ratioTolerance));
  std::printf("               <n>  Normal tolerence, default %g\n", g(s.normalTolerance));
  std::printf("               <e>  Edge tolerence, default %g\n", g(s.edgeTolerance));
  std::fputs("  -C[m,M,f[:m,M,f[..]]]\n"
             "             : Select cylinder blasting, giving ranges of radii to face limits.\n"
             "               <m>  Minimum radius of cylinder\n"
             "               <M>  Maximum radius of cylinder (-ve = infinity)\n"
             "               <f>  Reduce to <f> faces\n"
             "               Default range setting is 0,-1,6 (reduces all to 6 faces)\n",
             stdout);
  std::fputs("  -Ccyl<r,n> : Set Cylinder formation Tolerences, sets how perfect the\n"
             "               cylinder must be, where :-\n",
             stdout);
  std::printf("               <r>  Edge length Ratio tolerence (>= 1), default %g\n", g(s.edgeRatioTolerance));
  std::printf("               <n>  Face Normal tolerence (0 > 90), default %g\n", g(s.faceNormalTolerance));
  std::fputs("  -Cface<m,M>: Set min and max number of faces per Cylinder Tolerences :-\n", stdout);
  std::printf("               <m>  Minimum number of faces, default %d\n", s.minFaces);
  std::printf("               <M>  Maximum number of faces, default %d\n", s.maxFaces);
  std::fputs("  -Ckeep<n>  : Set the parts of the cyinder to keep where n is a bit mask\n"
             "                1  Keep the cylinder body\n"
             "                2  Keep the cylinder ends\n"
             "                4  Keep the pipe ends\n"
             "                8  Create pipe ends\n"
             "               default is to keep everything found, ie 1+2 -> 3.\n",
             stdout);
  std::fputs("  -Cpipe<c,r,t> : Set pipe creation Tolerences where :-\n", stdout);
  std::printf("               <c>  Centre tolerence (ratio to the length of the radius), default %g\n",
              g(s.pipeCentreTolerance));
  std::printf("               <r>  Radius tolerence (ratio to the length of the radius), default %g\n",
              g(s.pipeRadiusTolerance));
  // Both wordings describe the same setting, pipeTurnRatio; only the text depends on the tool
  // line.
  if (kwlLine()) {
    std::printf("               <t>  Cylinder segment Turn tolerence, default %g\n", g(s.pipeTurnRatio));
  } else {
    std::printf("               <t>  Pipe segment Turn : radius error ratio, default %g\n", g(s.pipeTurnRatio));
  }
  std::fputs("  -Cstat[n]  : Create statistics on all cylinders found, placing them into one\n"
             "               of n ranges. Creates no output file, cannot be used with box\n"
             "               blasting and allows only one range with -C.\n",
             stdout);
  std::printf("               Default number of ranges %d\n", qtlBltState.tableRanges);
  std::fputs(kQtlHelpVerbose, stdout);
  std::fputs(kQtlHelpStdio, stdout);
  std::fputs("Note * This utility destroys all normal information\n\n", stdout);
  std::printf("Note * This utility does not work on cooked or textured patches, because\n"
              "       information would be lost; %s can remove vertex colours and\n"
              "       texture co-ordinates.\n\n",
              qtlLineName("hqmedit").c_str());
  std::fflush(stdout);
}

int qtlBltWorker(qpfFile* file) {
  const std::int32_t verbose = qtlBltState.verbose;
  qptCylBlastState* s = &qtlBltSettings;
  (void)qpfCountFileContent(file);
  // note: polygon vertices count as vertices here; the plain count holds
  // only pmesh pools and strips.
  if (qpfGetFileNoVertices(file) <= 0 && qpfGetFileNoPolygonVertices(file) <= 0) {
    if (verbose != 0) qpgPrint("No triangles in file\n");
    return 0;
  }
  // Counted before the pre-steps, so any triangles they add or remove are part of the reported
  // reduction.
  const std::int32_t before = countTriangles(file);
  const int pre = qtlMeshPreSteps(file, true);
  // Returns while the gathered cylinders are still attached to the settings record, so nothing has
  // to be put back here.
  if (pre != 0) return pre;

  const bool statistics = s->statistics != 0;
  // note: in statistics mode the earlier files' cylinders are held aside and
  // put back on every way out, so a failing patch loses none of them.
  const NodeList earlier = statistics ? takeList(s) : NodeList{};
  NodeList ofFile;
  std::int64_t dropped = 0;
  for (qpfObject* o = qpfGetFrstObject(file); o != nullptr; o = qpfGetNextObject(o)) {
    for (qpfLOD* l = qpfGetFrstLOD(o); l != nullptr; l = qpfGetNextLOD(l)) {
      qpfPatch* last = nullptr;
      // The last patch is fixed before any blasting, so patches appended behind it during the walk
      // are not blasted in turn.
      for (qpfPatch* p = qpfGetFrstPatch(l); p != nullptr; p = qpfGetNextPatch(p)) last = p;
      for (qpfPatch* p = qpfGetFrstPatch(l); p != nullptr;) {
        // The successor is read before the blast, so the walk does not need `p` to be intact
        // afterwards.
        qpfPatch* next = p == last ? nullptr : qpfGetNextPatch(p);
        if ((qpfGetSurfaceVertex(p) & kCookedOrTextured) == 0) {
          std::int32_t droppedHere = 0;
          const int result = qptBlastPatch(p, qtlSettings.hashSize, s, static_cast<std::uint32_t>(qtlSettings.optimise),
                                           &droppedHere, verbose);
          // Taken after each patch and before the result is tested, so cylinders found by a
          // failing patch are kept as well. It also gives the next patch an empty list.
          if (statistics) ofFile = splice(ofFile, takeList(s));
          if (result != 0) {
            if (statistics) putList(s, splice(earlier, ofFile));
            qpgSetLastError(kErrToolFailed);
            if (qpgErrorsOn()) return qpgError("Failed to hqmblast file %s\n", nameOf(file));
            return -1;
          }
          dropped += droppedHere;
        }
        p = next;
      }
    }
  }
  if (statistics) {
    // Only this file's cylinders are attached for the verbose table; the earlier files' nodes
    // rejoin after it, ahead of the new ones.
    putList(s, ofFile);
    if (verbose != 0) {
      qpgPrint("Cylinder stats for file [%s] - ", nameOf(file));
      qtlBltPrintCylStats(s);
    }
    // note: the table regroups the list, so its ends are read again here.
    putList(s, splice(earlier, takeList(s)));
    return -1;
  }
  const std::int32_t after = countTriangles(file);
  qpgPrint("%s - ", qtlLineName("hqmblast").c_str());
  if (dropped > 0) {
    qpgPrint("%d Small triangle%s dropped.\n", static_cast<std::int32_t>(std::min<std::int64_t>(dropped, INT32_MAX)),
             dropped == 1 ? "" : "s");
  }
  // Compares counts only, so a file whose geometry changed but whose triangle total did not also
  // reads as no reduction.
  if (before == after) {
    qpgPrint("No Reduction\n");
  } else {
    // A file can have vertices but no triangles, hence the guard against dividing by 0. Going from
    // 200 to 150 triangles gives 25.0, and a count that grew gives a negative figure.
    const double reduction = before != 0 ? (before - after) * 100.0 / before : 0.0;
    qpgPrint("%d Triangles -> %d Triangles (%3.1f%% reduction)\n", before, after, reduction);
  }
  return 0;
}

void qtlBltPrintCylStats(qptCylBlastState* settings) {
  std::int32_t count = 0;
  for (const qptCylinderNode* n = settings->firstNode; n != nullptr; n = n->next) ++count;
  // Leaves before any relinking; with no nodes there would be no largest radius to close an open
  // range with.
  if (count == 0) {
    qpgPrint("No cylinders found\n");
    return;
  }
  qpgPrint("%d cylinder%s found\n", count, count == 1 ? "" : "s");
  qpgPrint("    Radius Range   No.|  Min Rad  Max Rad Mean Rad SD Rad| MnF MxF MeanF  SD F\n");
  const std::int32_t ranges = std::max(qtlBltState.tableRanges, 1);
  std::vector<Bucket> buckets(static_cast<size_t>(ranges));
  const float lo = settings->minRadius.empty() ? 0.0f : settings->minRadius[0];
  float hi = settings->maxRadius.empty() ? FLT_MAX : settings->maxRadius[0];
  // An open upper limit is replaced by the largest radius found. Dividing FLT_MAX into ranges
  // would make each so wide that ordinary radii all fell into the first.
  if (hi == FLT_MAX) {
    hi = -1.0f;
    for (const qptCylinderNode* n = settings->firstNode; n != nullptr; n = n->next) hi = std::max(hi, n->largerRadius);
  }
  // With limits 0 and 5 and 10 ranges the width is 0.5. A radius of 1.7 gives 3.4 and goes to
  // bucket 3; a radius of 5 gives 10 and is held to bucket 9.
  const float width = (hi - lo) / static_cast<float>(ranges);
  for (qptCylinderNode* n = settings->firstNode; n != nullptr;) {
    // Saved first because the node's own link is cleared when it joins a bucket.
    qptCylinderNode* next = n->next;
    // note: a radius outside lo..hi, or no width at all, goes to the nearest
    // bucket; an index is never outside the table.
    std::int64_t index = 0;
    if (width > 0.0f) {
      const float q = std::trunc((n->largerRadius - lo) / width);
      // Compared while still a float, since converting a value too large for the integer type is
      // undefined. A quotient that is not a number fails both tests and stays in bucket 0.
      if (q >= static_cast<float>(ranges)) {
        index = ranges - 1;
      } else if (q > 0.0f) {
        index = static_cast<std::int64_t>(q);
      }
    }
    Bucket& b = buckets[static_cast<size_t>(index)];
    // Appending at the tail keeps the nodes of a bucket in the order they were found.
    n->next = nullptr;
    if (b.last != nullptr) {
      b.last->next = n;
    } else {
      b.first = n;
    }
    b.last = n;
    ++b.count;
    n = next;
  }
  NodeList regrouped;
  for (std::int32_t j = 0; j < ranges; ++j) {
    Bucket& b = buckets[static_cast<size_t>(j)];
    // Computed from the index and not by repeated adding, so rounding errors do not build up along
    // the table. With a width of 0.5, bucket 3 runs from 1.5 to 2.0.
    b.low = lo + width * static_cast<float>(j);
    b.high = b.low + width;
    printRange(b);
    // Joined after printing, while the bucket's chain still holds its own nodes alone. Empty
    // buckets pass through splice without effect.
    regrouped = splice(regrouped, NodeList{b.first, b.last});
  }
  // Both ends usually change in the regrouping. A stale last node would sit in mid-chain, and the
  // next append would cut off everything behind it.
  putList(settings, regrouped);
}
