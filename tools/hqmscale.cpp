// hqmscale's front end: options, help page and the per-file worker.
#include "tools/hqmscale.h"

#include <cstdio>
#include <vector>

#include "ptool/ptscale.h"
#include "tools/tloption.h"
#include "tools/tlplace.h"
#include "tools/tlvalue.h"
#include "util/pgeneral.h"

namespace {

// Reads scaling factors, optional sides and a unit change from the command line, then applies them
// to each loaded file. scaleOption and axisFactor write straight into qtlScaleState and scaleGiven
// records that something was asked for; the worker reads the state and picks one-sided or
// two-sided scaling. The starting value here means factor 1 on both sides and no unit change, so
// an axis that no option names keeps its factor of 1. qtlScaleReset restores it before another
// parse.
constexpr QtlScaleTool kScaleStart = {{"hqmscale", ""}, -1, {1, 1, 1}, {0, 0, 0}, 0};

}  // namespace

QtlScaleTool qtlScaleState = kScaleStart;

namespace {

constexpr std::int32_t kOptSize = kQtlOptOwnFirst;

constexpr qgpOption kScaleOwnEntries[] = {
    {"g", kOptJoinedOrNext, kQtlOptG},         {"x", kOptJoinedOrNext, kQtlOptX},
    {"y", kOptJoinedOrNext, kQtlOptY},         {"z", kOptJoinedOrNext, kQtlOptZ},
    {"ui", kOptFlag, kQtlOptInches},           {"um", kOptFlag, kQtlOptMetres},
    {"s", kOptJoinedOrNext, kOptSize},
};

// Kept apart from the factors because their values cannot show whether an option was used: -x1
// leaves the state at its starting value and is still a valid request.
bool scaleGiven = false;

// -x, -y, -z: "%f,%c", a factor and optionally the side it applies to.
void axisFactor(int axis, const char* text) {
  const char letter = static_cast<char>('x' + axis);
  float factor = 0.0f;
  char side = 0;
  const int read = qtlScanFactorSide(text, &factor, &side);
  if (read == 0) qpgFatal("Scaling factor for %c not found in -%c option\nOption -h gives further help\n", letter, letter);
  qtlScaleState.scale[axis] = factor;
  if (read < 2) return;  // a factor alone keeps the axis's side
  if (side != '+' && side != '-')
    qpgFatal("Bad scaling direction flag %c found in -%c option\nOption -h gives further help\n", side, letter);
  // For -x2,+ this leaves factor 2 and side 1 for x. oneSided then switches the whole file to the
  // one-sided scaling, where axes whose side is still 0 are scaled on both sides.
  qtlScaleState.sides[axis] = side == '+' ? 1 : -1;
  qtlScaleState.oneSided = 1;
}

bool scaleOption(int code, const char* first, const char*) {
  switch (code) {
    case kQtlOptX:
    case kQtlOptY:
    case kQtlOptZ:
      axisFactor(code - kQtlOptX, first);
      break;
    case kQtlOptG:
      if (qtlScanFloats(first, qtlScaleState.scale, 3) < 3)
        qpgFatal("3 scaling factors x,y,z not found in -g option\nOption -h gives further help\n");
      break;
    case kQtlOptInches:
      qtlScaleState.units = 0;
      break;
    case kQtlOptMetres:
      qtlScaleState.units = 1;
      break;
    case kOptSize: {
      // note: a factor of 0 is taken (a projection may be meant); text that
      // holds no finite number is refused rather than read as 0.
      float factor = 0.0f;
      if (!qtlReadDecimal(first, &factor))
        qpgFatal("Scaling factor not found in -s option\nOption -h gives further help\n");
      // Overwrites all three factors, so the option handled last wins: -s2 then -y3 gives 2, 3, 2,
      // while -y3 then -s2 gives 2, 2, 2.
      for (float& s : qtlScaleState.scale) s = factor;
      break;
    }
    default:
      return false;
  }
  // Reached only for a recognised option, since the default case returns first. A unit option
  // alone is enough to pass the check after the parse, with the factors left at 1.
  scaleGiven = true;
  return true;
}

void parseScale(int argc, char** argv) { qtlGetHqmscaleOptions(argc, argv); }

}  // namespace

extern const QtlToolDescriptor kQtlHqmscaleTool = {
    .name = "hqmscale",
    .versionSuffix = "",
    .acceptsMaterial = false,
    .writesFile = true,
    .help = qtlScaleHelp,
    .parseOptions = parseScale,
    .worker = qtlScaleWorker,
};

void qtlScaleReset() {
  qtlScaleState = kScaleStart;
  scaleGiven = false;
}

void qtlGetHqmscaleOptions(int argc, char** argv) {
  qtlAcceptedKinds &= ~kQtlKindMaterial;
  static const std::vector<qgpOption> table =
      qtlBuildOptionTable({kQtlCommonEntries, kQtlOutputEntries, kScaleOwnEntries});
  qtlParseToolOptions(argc, argv, table.data(), qtlScaleState.record, qtlScaleHelp, scaleOption);
  if (!scaleGiven) qpgFatal("No scale option found\nOption -h gives further help\n");
}

void qtlScaleHelp() {
  QtlPlacementEntries own;
  own.beforeLayout = "  -g<x,y,z>  : Set all 3 scaling factors.\n";
  own.beforeVerbose =
      "  -s<size>   : Scale by <size> in all 3 axes.\n"
      "  -ui        : Scale and change unit to inches\n"
      "  -um        : Scale and change unit to metres\n";
  own.afterVerbose =
      "  -x<x>[,<+|->] : Set scale in x axis, a ',+' hqmscales in only the positive\n"
      "                  side, a ',-' to hqmscale only in the negative side.\n"
      "  -y<y>[,<+|->] : Set scale in y axis, a ',+' or ',-' to limit to 1 side.\n"
      "  -z<z>[,<+|->] : Set scale in z axis, a ',+' or ',-' to limit to 1 side.\n";
  qtlPlacementHelp(qtlScaleState.record, "\nScale a geometry file about the origin.\n", own);
}

int qtlScaleWorker(qpfFile* file) {
  const QtlScaleTool& s = qtlScaleState;
  // The test for -1 comes first so that it is never passed on as a units code. The factors apply
  // on top of the unit change, so -um with -s2 does both.
  if (s.units != -1 && qptConvertFileUnits(file, s.units) != 0) return qtlPlacementFailed("scale", file);
  const int result = s.oneSided != 0 ? qptScaleNPFile(file, s.scale, s.sides) : qptScaleFile(file, s.scale);
  if (result != 0) return qtlPlacementFailed("scale", file);
  return 0;
}
