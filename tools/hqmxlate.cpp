// hqmxlate's front end: options, help page and the per-file worker.
#include "tools/hqmxlate.h"

#include <vector>

#include "ptool/ptxlate.h"
#include "tools/tloption.h"
#include "tools/tlplace.h"
#include "tools/tlvalue.h"
#include "util/pgeneral.h"

namespace {

// Moves a whole file by one fixed offset. The options write the three numbers into
// qtlXlateState.offset, and the worker hands that same array to qptTranslateFile for each file.
// This constant serves both as the start state and as what qtlXlateReset restores, so the two
// cannot drift apart.
constexpr QtlXlateTool kXlateStart = {{"hqmxlate", ""}, {0, 0, 0}};

constexpr qgpOption kXlateOwnEntries[] = {
    {"g", kOptJoinedOrNext, kQtlOptG},
    {"x", kOptJoinedOrNext, kQtlOptX},
    {"y", kOptJoinedOrNext, kQtlOptY},
    {"z", kOptJoinedOrNext, kQtlOptZ},
};

// Needed because an offset of 0,0,0 is a valid request and looks the same as no option at all.
// Parsing does not clear it, so a second parse in one process needs qtlXlateReset first.
bool offsetGiven = false;

}  // namespace

QtlXlateTool qtlXlateState = kXlateStart;

namespace {

bool xlateOption(int code, const char* first, const char*) {
  switch (code) {
    case kQtlOptX:
    case kQtlOptY:
    case kQtlOptZ: {
      // Relies on the X, Y and Z codes being consecutive: -y gives axis 1 and the letter y.
      const int axis = code - kQtlOptX;
      const char letter = static_cast<char>('x' + axis);
      if (!qtlReadDecimal(first, &qtlXlateState.offset[axis]))
        qpgFatal("Translation factor for %c not found in -%c option\nOption -h gives further help\n", letter,
                 letter);
      break;
    }
    case kQtlOptG:
      // All options write to the same array, so the one handled last wins: -g1,2,3 followed by -y5
      // leaves 1,5,3.
      if (qtlScanFloats(first, qtlXlateState.offset, 3) < 3)
        qpgFatal("3 translation factors x,y,z not found in -g option\nOption -h gives further help\n");
      break;
    default:
      return false;
  }
  offsetGiven = true;
  return true;
}

void parseXlate(int argc, char** argv) { qtlGetHqmxlateOptions(argc, argv); }

}  // namespace

extern const QtlToolDescriptor kQtlHqmxlateTool = {
    .name = "hqmxlate",
    .versionSuffix = "",
    .acceptsMaterial = false,
    .writesFile = true,
    .help = qtlXlateHelp,
    .parseOptions = parseXlate,
    .worker = qtlXlateWorker,
};

void qtlXlateReset() {
  qtlXlateState = kXlateStart;
  offsetGiven = false;
}

void qtlGetHqmxlateOptions(int argc, char** argv) {
  qtlAcceptedKinds &= ~kQtlKindMaterial;
  static const std::vector<qgpOption> table =
      qtlBuildOptionTable({kQtlCommonEntries, kQtlOutputEntries, kXlateOwnEntries});
  qtlParseToolOptions(argc, argv, table.data(), qtlXlateState.record, qtlXlateHelp, xlateOption);
  if (!offsetGiven) qpgFatal("No translation option found\nOption -h gives further help\n");
}

void qtlXlateHelp() {
  QtlPlacementEntries own;
  own.beforeLayout = "  -g<x,y,z>  : Set all 3 translation factors.\n";
  own.afterVerbose =
      "  -x<x>      : Set translation in x axis.\n"
      "  -y<y>      : Set translation in y axis.\n"
      "  -z<z>      : Set translation in z axis.\n";
  qtlPlacementHelp(qtlXlateState.record, "\nTranslate the position of a geometry file.\n", own);
}

int qtlXlateWorker(qpfFile* file) {
  // The failure helper's result is returned as the worker's own, which the driver takes as a
  // reason not to write the file.
  if (qptTranslateFile(file, qtlXlateState.offset) != 0) return qtlPlacementFailed("translate", file);
  return 0;
}
