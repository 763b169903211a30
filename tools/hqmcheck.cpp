// hqmcheck's front end: options, the per-file worker with its auto-fix
// question, the error and repair reports and the run's totals.
#include "tools/hqmcheck.h"

#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "pfile/pffile.h"
#include "tools/tloption.h"
#include "util/edition.h"
#include "util/pgeneral.h"
#include "util/platform.h"

// Named from the start: `-ah` prints the help page before any parser runs.
QtlChkTool qtlChkState = QtlChkTool{{"hqmcheck", ""}, 0, -1, 0, 0, 0, qptCheckStats{}, 0, 0};

namespace {

enum : std::int32_t {
  kOptDecimals = 28,
  kOptNoRetexture = 29,
  kOptVerbose = 30,
  kOptWraps = 31,
  kOptAutoFix = 32,
  kOptPrompt = 33,
};

constexpr qgpOption kCheckOwnEntries[] = {
    {"td", kOptJoinedOrNext, kOptDecimals}, {"Dt", kOptFlag, kOptNoRetexture},
    {"v", kOptFlag, kOptVerbose},           {"w", kOptJoinedOrNext, kOptWraps},
    {"a", kOptFlag, kOptAutoFix},           {"P", kOptFlag, kOptPrompt},
};

// Plural ending: `many` for any count but 1, `one` for 1.
const char* plural(std::int32_t count, const char* many = "s", const char* one = "") {
  return count == 1 ? one : many;
}

// Prints one counted item of a report line when its count is not 0.
void item(const char* format, std::int32_t count, const char* many = "s", const char* one = "") {
  if (count != 0) qpgPrint(format, static_cast<int>(count), plural(count, many, one));
}

// Handles the codes of kCheckOwnEntries and gives false for the rest. A clash such as -a with -P
// is settled in qtlGetHqmcheckOptions once the whole line is read, so the order of the options
// does not matter.
bool checkOption(int code, const char* first, const char*) {
  switch (code) {
    case kOptDecimals:
      qtlChkState.decimals = qtlReadLong(first);
      return true;
    case kOptNoRetexture:
      qtlChkState.noRetexture = 1;
      return true;
    case kOptVerbose:
      qtlChkState.verbose = 1;
      return true;
    case kOptWraps:
      // The wrap count goes to the shared settings and not to qtlChkState, so qtlChkReset leaves
      // it as it is and checkFile reads it from there.
      qtlSettings.textureWraps = qtlReadLong(first);
      if (qtlSettings.textureWraps < 1) {
        qpgFatal("Number of texture wraps must be 1 or greater\nOption -h gives further help\n");
      }
      return true;
    case kOptAutoFix:
      qtlChkState.repair = 1;
      return true;
    case kOptPrompt:
      qtlChkState.prompt = 1;
      return true;
    default:
      return false;
  }
}

// Runs the check with the parameters held in the totals, except repair, which the caller gives:
// the answer y can then repair one file while totals.repair stays 0 for the next.
int checkFile(qpfFile* file, qptCheckStats* record, std::int32_t repair) {
  const qptCheckStats& t = qtlChkState.totals;
  return qptNormalCheck(file, record, t.decimalPlaces, qtlSettings.textureWraps, repair, t.noRetexture,
                        t.verbose);
}

// The auto-fix question's answer, folded to small letters. A line end left
// in a piped input stands for what a terminal's discard would have removed
// and is passed over; the end of input answers "no".
int askAutoFix() {
  std::FILE* out = qtlPromptStream();
  std::fputs("Auto-fix file (y/n/a/v/q) ? ", out);
  std::fflush(out);
  int answer = qsysReadChar();
  while (answer == '\n' || answer == '\r') answer = qsysReadChar();
  // Must come before the folding: EOF is negative, and adding 32 could turn it into a code that
  // matches no answer, so the caller would ask again.
  if (answer == EOF) return 'n';
  // Capitals lie 32 below the small letters, so 'Y' (89) becomes 'y' (121). Digits and signs are
  // shifted as well, but none lands on an accepted answer: '?' (63) becomes 95 and the question is
  // put again.
  if (answer <= 0x60) answer += 32;
  return answer;
}

// note: the totals of a long run stop at the 32-bit limits instead of wrapping.
void addTo(std::int32_t& total, std::int32_t value) {
  // Two 32-bit values cannot overflow in 64 bits, so the sum is exact before it is cut: 2147483647
  // plus 5 stays 2147483647.
  std::int64_t sum = static_cast<std::int64_t>(total) + value;
  if (sum > std::numeric_limits<std::int32_t>::max()) sum = std::numeric_limits<std::int32_t>::max();
  if (sum < std::numeric_limits<std::int32_t>::min()) sum = std::numeric_limits<std::int32_t>::min();
  total = static_cast<std::int32_t>(sum);
}

void addCounters(qptCheckStats* total, const qptCheckStats& r) {
  // The run's parameters in the same struct, such as repair and decimalPlaces, must stay out of
  // this list, since adding a file's copy would change how the next file is checked. A new counter
  // reaches the totals through one of the two lists; one named in both would be added twice for a
  // repaired file.
  std::int32_t qptCheckStats::*const found[] = {
      &qptCheckStats::emptyLODs,         &qptCheckStats::emptyPatches,     &qptCheckStats::emptyGeometries,
      &qptCheckStats::lodBadFormat,      &qptCheckStats::lodBadOrder,      &qptCheckStats::lodSameDistance,
      &qptCheckStats::distanceSwaps,     &qptCheckStats::possibleOverlaps, &qptCheckStats::badPmeshTriangles,
      &qptCheckStats::badSpheres,        &qptCheckStats::badLines,         &qptCheckStats::badPoints,
      &qptCheckStats::badNormals,        &qptCheckStats::badColours,       &qptCheckStats::badTextures,
      &qptCheckStats::boundBoxErrors,    &qptCheckStats::boundSphereErrors, &qptCheckStats::boundPmeshErrors,
      &qptCheckStats::errorClasses,      &qptCheckStats::autoFixResult};
  for (auto field : found) addTo(total->*field, r.*field);
}

void addRepairs(qptCheckStats* total, const qptCheckStats& r) {
  // Kept apart from addCounters because these sums are added for repaired files only. Points and
  // colours have no entry: the repair report takes them from badPoints and badColours, which
  // addCounters has already summed.
  std::int32_t qptCheckStats::*const repaired[] = {
      &qptCheckStats::droppedPatches,    &qptCheckStats::droppedGeometries, &qptCheckStats::droppedTriangles,
      &qptCheckStats::droppedSpheres,    &qptCheckStats::droppedLines,      &qptCheckStats::droppedLODs,
      &qptCheckStats::droppedBounds,     &qptCheckStats::normalDistortions, &qptCheckStats::textureDistortions};
  for (auto field : repaired) addTo(total->*field, r.*field);
}

void parseCheck(int argc, char** argv) { qtlGetHqmcheckOptions(argc, argv); }
bool checkRefusesStdin() { return qtlChkState.prompt != 0; }
bool checkUserQuit() { return qtlChkState.fileResult < 0; }
bool checkRepairedFile() { return qtlChkState.fileResult == 1; }
bool checkRepairChecked() { return qtlChkState.fileResult == 1 && qtlChkState.repairChecked == 1; }
int checkEndOfRun(const QtlRunEnd& end) { return qtlChkEndOfRun(end); }

}  // namespace

void qtlChkReset() {
  // The initialiser goes by position and must follow the field order of QtlChkTool: the -1 is
  // decimals, the last two zeros are fileResult and repairChecked.
  qtlChkState = QtlChkTool{{"hqmcheck", ""}, 0, -1, 0, 0, 0, qptCheckStats{}, 0, 0};
  qptNormalCheckInit(&qtlChkState.totals, -1, qtlSettings.textureWraps, 0, 0, 0);
}

void qtlGetHqmcheckOptions(int argc, char** argv) {
  qtlChkReset();
  // Must follow the reset, which clears verbose; the option v can then only switch it on.
  qtlChkState.verbose = qtlSettings.verbose;
  static const std::vector<qgpOption> table =
      qtlBuildOptionTable({kQtlCommonEntries, kQtlOutputEntries, kCheckOwnEntries});
  qtlParseToolOptions(argc, argv, table.data(), qtlChkState.record, qtlChkHelp, checkOption);
  // -P wins over -a wherever the two stand on the line: with repair left on, qtlChkCheckFile would
  // repair at once and never reach its question.
  if (qtlChkState.prompt != 0) qtlChkState.repair = 0;
  // Sets the totals up again, since qtlChkReset did so before the options were known. From here
  // checkFile reads the totals, so a later change to decimals, noRetexture or verbose in
  // qtlChkState has no effect on the checks.
  qptNormalCheckInit(&qtlChkState.totals, qtlChkState.decimals, qtlSettings.textureWraps, qtlChkState.repair,
                     qtlChkState.noRetexture, qtlChkState.verbose);
}

int qtlChkCheckFile(qpfFile* file) {
  qpgLogState.pendingLine = 0;
  qptCheckStats& totals = qtlChkState.totals;
  qptCheckStats record{};
  // note: with repair on, the check's result is its closing content check's
  // (0 when the file kept content), and the file is not changed after the
  // last check of this function.
  int closing = checkFile(file, &record, totals.repair);
  const std::int32_t classes = qtlChkPrintStats(&record);
  // The question needs errors, repair off for the run and -P still in force. The answers a and v
  // both end the asking for later files, one by setting totals.repair, the other by clearing
  // prompt.
  if (classes != 0 && totals.repair == 0 && qtlChkState.prompt != 0) {
    for (bool asking = true; asking;) {
      switch (askAutoFix()) {
        case 'n':
          asking = false;
          break;
        case 'a':
          // Later files then go straight to the repairing check at the top; this one falls through
          // and is repaired as for y.
          totals.repair = 1;
          [[fallthrough]];
        case 'y':
          closing = checkFile(file, &record, 1);
          record.errorClasses = classes;  // the classes found before the repair
          record.autoFixResult = qtlChkPrintFixStats(&record);
          asking = false;
          break;
        case 'q':
          // Leaves before the totals are touched, so the file at which the user quit adds nothing
          // to the sums.
          qtlChkState.fileResult = -1;
          return -1;
        case 'v':
          qtlChkState.prompt = 0;
          asking = false;
          break;
        default:
          break;
      }
    }
  }
  // Comes after the question, so that the sums take in the class count and the repair result set
  // by an answered repair.
  addCounters(&totals, record);
  qtlChkState.repairChecked = 0;
  // The record's own flag is tested and not totals.repair, because y repairs this file without
  // changing the run's setting. A file without error classes counts as not repaired even with -a.
  if (classes != 0 && record.repair != 0) {
    qtlChkState.fileResult = 1;
    qtlChkState.repairChecked = closing == 0 ? 1 : 0;
    addRepairs(&totals, record);
  } else {
    qtlChkState.fileResult = 0;
  }
  return 0;
}

int qtlChkPrintStats(qptCheckStats* s) {
  // Cleared first, so that a record without errors or without repair keeps no earlier result. The
  // end of the run calls this on the totals, where the field holds a sum over the files.
  s->autoFixResult = 0;
  std::int32_t classes = 0;
  // Each of the four blocks adds one class however many errors it holds: 2 boxes and 1 sphere make
  // one class, so the result lies between 0 and 4.
  if (s->boundBoxErrors != 0 || s->boundSphereErrors != 0 || s->boundPmeshErrors != 0) {
    ++classes;
    qpgPrint("\nBoundary Errors    : ");
    item("%d sphere%s; ", s->boundSphereErrors);
    item("%d box%s; ", s->boundBoxErrors, "es");
    item("%d pmesh%s;", s->boundPmeshErrors, "es");
  }
  if (s->emptyLODs != 0 || s->emptyPatches != 0 || s->emptyGeometries != 0) {
    ++classes;
    qpgPrint("\nEmpty structures   : ");
    item("%d lod%s; ", s->emptyLODs);
    item("%d patch%s; ", s->emptyPatches, "es");
    // The word is cut before its ending so that both forms fit: 1 gives geometry, 3 gives
    // geometries.
    item("%d geometr%s;", s->emptyGeometries, "ies", "y");
  }
  if (s->lodBadFormat != 0 || s->lodBadOrder != 0 || s->distanceSwaps != 0 || s->lodSameDistance != 0 ||
      s->possibleOverlaps != 0) {
    ++classes;
    qpgPrint("\nLod errors         : ");
    if (s->lodBadFormat != 0) qpgPrint("Bad format; ");
    if (s->lodBadOrder != 0) qpgPrint("Bad order; ");
    item("%d distance swap%s; ", s->distanceSwaps);
    item("%d with same distance%s; ", s->lodSameDistance);
    item("%d possible overlap%s; ", s->possibleOverlaps);
  }
  if (s->badPmeshTriangles != 0 || s->badSpheres != 0 || s->badLines != 0 || s->badPoints != 0 ||
      s->badNormals != 0 || s->badColours != 0 || s->badTextures != 0) {
    ++classes;
    qpgPrint("\nGeometry errors    : ");
    item("%d pmesh triangle%s; ", s->badPmeshTriangles);
    item("%d bad sphere%s; ", s->badSpheres);
    item("%d bad line%s; ", s->badLines);
    item("%d bad point%s; ", s->badPoints);
    item("%d bad normal%s; ", s->badNormals);
    item("%d bad colour%s; ", s->badColours);
    item("%d bad texture%s; ", s->badTextures);
  }
  // Replaces the stored value. For the totals this turns a sum over files into a count of distinct
  // classes: files with 2 and 1 classes sum to 3, but give 2 when the second file's class is among
  // the first file's.
  s->errorClasses = classes;
  if (classes != 0) {
    qpgPrint("\n");
    if (s->repair != 0) s->autoFixResult = qtlChkPrintFixStats(s);
  } else {
    qpgPrint("- No errors found\n");
  }
  return classes;
}

int qtlChkPrintFixStats(const qptCheckStats* s) {
  const bool dropped = s->droppedBounds != 0 || s->droppedLODs != 0 || s->droppedPatches != 0 ||
                       s->droppedGeometries != 0 || s->droppedTriangles != 0 || s->droppedSpheres != 0 ||
                       s->droppedLines != 0;
  // Points and colours are judged by their error counts, normals and textures by counters of the
  // repair.
  const bool distorted =
      s->badPoints != 0 || s->badColours != 0 || s->normalDistortions != 0 || s->textureDistortions != 0;
  if (!dropped && !distorted) {
    qpgPrint("Auto-fix - No problems\n");
    return 0;
  }
  qpgPrint("Auto-fix stats\n");
  if (dropped) {
    qpgPrint("Dropped structures : ");
    item("%d boundar%s; ", s->droppedBounds, "ies", "y");
    item("%d lod%s; ", s->droppedLODs);
    item("%d patch%s; ", s->droppedPatches, "es");
    item("%d geometr%s;", s->droppedGeometries, "ies", "y");
    item("%d triangle%s;", s->droppedTriangles);
    item("%d Sphere%s;", s->droppedSpheres);
    item("%d line%s;", s->droppedLines);
    qpgPrint("\n");
  }
  // Dropped structures alone give 0, so they do not raise the exit status of a run with repair on;
  // the lines below are reached only when values were distorted.
  if (!distorted) return 0;
  qpgPrint("Distortions        : ");
  item("%d point%s;", s->badPoints);
  item("%d colour%s;", s->badColours);
  item("%d normal%s;", s->normalDistortions);
  item("%d texture%s;", s->textureDistortions);
  qpgPrint("\n");
  return 1;
}

int qtlChkEndOfRun(const QtlRunEnd& end) {
  if (end.catMode) return 0;
  qptCheckStats& totals = qtlChkState.totals;
  // With a single file the report is already printed, so only the status is worked out, from the
  // sums that this file left in the totals.
  if (end.fileCount > 1) {
    if (qtlChkState.prompt != 0) totals.repair = 1;
    // note: the count is of the files checked; one that could not be read
    // holds nothing in the totals and fails the run's status instead.
    const int checked = static_cast<int>(qtlTotalledFiles(end));
    const char* plural = checked == 1 ? "" : "s";
    if (end.host == QtlHost::Driver) {
      qpgPrint("\nTotal %s statistics for %d file%s ", qtlLineName("hqmcheck", true).c_str(), checked, plural);
    } else {
      qpgPrint("\nTotal statistics for %d file%s ", checked, plural);
    }
    (void)qtlChkPrintStats(&totals);
  }
  // Without repair, errors found fail the run. With repair on, only distortions do.
  if (totals.errorClasses != 0 && totals.repair == 0) return 1;
  return totals.autoFixResult != 0 ? 1 : 0;
}

void qtlChkHelp() {
  const bool kwl = kqt::qEdition().toolLine == kqt::ToolLine::Kwl;
  qtlHelpHead(qtlChkState.record,
              kwl ? "\nCheck the validity of a geometry file and determine erroneous constructs.\n"
                  : "\nCheck the validity of a geometry or material file and determine erroneous\nconstructs.\n",
              true, true);
  std::fputs(kQtlHelpResponse, stdout);
  std::fputs(kQtlHelpHelp, stdout);
  std::fputs(
      "  -a         : Enables auto-fixing. Reports on the number of distortions\n"
      "               created (unfixable geometrical perturbation).\n",
      stdout);
  std::fputs(kQtlHelpBackup, stdout);
  std::fputs("  -Dt        : Distable Texture auto-fixing\n", stdout);
  qtlHelpLayout();
  std::fputs("  -P         : Prompt the user to auto-fixing if error is found.\n", stdout);
  // The 4 is fixed here while decimals starts at -1, so it must be changed together with the
  // default that the check applies.
  std::printf("  -td<dps>   : Number of decimal places to round attributes to, default %d.\n", 4);
  qtlHelpErrorLevel();
  qtlHelpLogFile();
  std::fputs(kQtlHelpWarnLevel, stdout);
  std::printf("  -w<wrap>   : Set the number of texture wraps allowed, default %d\n", 1);
  std::fputs(
      "\nFiles cannot be given through stdin with prompt mode enabled. If input is\n"
      "is from stdin, outputis to stdout.\n\n",
      stdout);
  std::fflush(stdout);
}

// writesFile is false because checking alone gives nothing to write; repairedFile tells after each
// file whether a repaired one is waiting.
extern const QtlToolDescriptor kQtlHqmcheckTool = {
    .name = "hqmcheck",
    .versionSuffix = "",
    .acceptsMaterial = true,
    .writesFile = false,
    .help = qtlChkHelp,
    .parseOptions = parseCheck,
    .worker = qtlChkCheckFile,
    .refusesStdin = checkRefusesStdin,
    .userQuit = checkUserQuit,
    .repairedFile = checkRepairedFile,
    .repairChecked = checkRepairChecked,
    .endOfRun = checkEndOfRun,
    .offForStatistics = true,
    .segmentPrefix = "Hqmcheck - ",
    .continuesLine = true,
};
