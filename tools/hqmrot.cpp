// hqmrot's front end: options, help page and the per-file worker.
#include "tools/hqmrot.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "ptool/ptxform.h"
#include "tools/tloption.h"
#include "tools/tlplace.h"
#include "tools/tlvalue.h"
#include "util/pgeneral.h"

namespace {

// Collects the rotation options into setup, turns them once into a matrix and applies that matrix
// to each loaded file. rotOption only records angles or a quaternion and counts what it was given;
// qtlGetHqmrotOptions judges the count after the parse and builds qtlRotState.matrix, which the
// worker uses as it stands. Another parse in the same process would add to setup, so qtlRotReset
// has to come first.
constexpr std::int32_t kOptQuaternion = kQtlOptOwnFirst;
// Single-precision pi / 180.
constexpr float kDegreesToRadians = 0.017453293f;

constexpr qgpOption kRotOwnEntries[] = {
    {"g", kOptJoinedOrNext, kQtlOptG}, {"x", kOptJoinedOrNext, kQtlOptX}, {"y", kOptJoinedOrNext, kQtlOptY},
    {"z", kOptJoinedOrNext, kQtlOptZ}, {"q", kOptJoinedOrNext, kOptQuaternion},
};

// What the options set up, before the matrix is built.
struct RotSetup {
  float angles[3] = {0, 0, 0};  // degrees about x, y, z
  float quaternion[4] = {0, 0, 0, 0};  // axis x, y, z and angle in degrees (-q)
  bool byQuaternion = false;
  // The weights let one limit of 3 cover every mix: -x -y -z adds up to 3, while -g with -x gives
  // 4 and is refused. An angle of zero still counts as given.
  int count = 0;  // rotation setups: 1 per axis option, 3 for -g or -q
};
RotSetup setup;

// Supplies both the first value and the reset. The matrix starts as the identity, so it stands for
// no rotation until the parser replaces it.
QtlRotTool startRecord() {
  QtlRotTool t{{"hqmrot", ""}, {}};
  matident(&t.matrix);
  return t;
}

bool rotOption(int code, const char* first, const char*) {
  switch (code) {
    case kQtlOptX:
    case kQtlOptY:
    case kQtlOptZ: {
      // Relies on the codes for x, y and z being consecutive, as the letters are: kQtlOptZ gives
      // axis 2 and the letter z.
      const int axis = code - kQtlOptX;
      const char letter = static_cast<char>('x' + axis);
      if (!qtlReadDecimal(first, &setup.angles[axis]))
        qpgFatal("Rotation factor for %c not found in -%c option\nOption -h gives further help\n", letter, letter);
      setup.count += 1;
      return true;
    }
    case kQtlOptG:
      if (qtlScanFloats(first, setup.angles, 3) < 3)
        qpgFatal("3 rotation factors x,y,z not found in -g option\nOption -h gives further help\n");
      setup.count += 3;
      return true;
    case kOptQuaternion:
      if (qtlScanFloats(first, setup.quaternion, 4) < 4)
        qpgFatal("4 factors x,y,z,a not found in -q option\nOption -h gives further help\n");
      setup.byQuaternion = true;
      setup.count += 3;
      return true;
    default:
      return false;
  }
}

void parseRot(int argc, char** argv) { qtlGetHqmrotOptions(argc, argv); }

}  // namespace

QtlRotTool qtlRotState = startRecord();

extern const QtlToolDescriptor kQtlHqmrotTool = {
    .name = "hqmrot",
    .versionSuffix = "",
    .acceptsMaterial = false,
    .writesFile = true,
    .help = qtlRotHelp,
    .parseOptions = parseRot,
    .worker = qtlRotWorker,
};

void qtlRotReset() {
  qtlRotState = startRecord();
  setup = RotSetup{};
}

void qtlGetHqmrotOptions(int argc, char** argv) {
  qtlAcceptedKinds &= ~kQtlKindMaterial;
  static const std::vector<qgpOption> table =
      qtlBuildOptionTable({kQtlCommonEntries, kQtlOutputEntries, kRotOwnEntries});
  qtlParseToolOptions(argc, argv, table.data(), qtlRotState.record, qtlRotHelp, rotOption);
  if (setup.count == 0) qpgFatal("Rotation option found\nOption -h gives further help\n");
  if (setup.count > 3) qpgFatal("Multiple rotation setups found\nOption -h gives further help\n");
  if (setup.byQuaternion) {
    // The angle was given in degrees and is converted to radians for makeq: 90 becomes about
    // 1.5708. The limit of 3 has already ruled out axis angles beside a quaternion, so choosing
    // one branch drops nothing.
    const qmVector axis{setup.quaternion[0], setup.quaternion[1], setup.quaternion[2]};
    qmQuat q;
    makeq(&q, &axis, setup.quaternion[3] * kDegreesToRadians);
    mfromq(&qtlRotState.matrix, &q);
  } else {
    qptEulerToMatrix(&qtlRotState.matrix, setup.angles[0], setup.angles[1], setup.angles[2]);
  }
}

void qtlRotHelp() {
  // Each field is a slot between the shared help entries, so this tool's lines appear among them
  // and not as a separate block.
  QtlPlacementEntries own;
  own.beforeLayout = "  -g<x,y,z>  : Set all 3 rotation factors.\n";
  own.beforeVerbose = "  -q<x,y,z,a>: Set a quaternion rotation.\n";
  own.afterVerbose =
      "  -x<x>      : Set rotation in x axis.\n"
      "  -y<y>      : Set rotation in y axis.\n"
      "  -z<z>      : Set rotation in z axis.\n";
  own.trailer = "\nOrdering     : The rotations are applied in the following order z, x, y.\n";
  qtlPlacementHelp(qtlRotState.record, "\nRotate a geometry file about its origin.\n", own);
}

int qtlRotWorker(qpfFile* file) {
  if (qptXformFile(file, &qtlRotState.matrix) != 0) return qtlPlacementFailed("hqmrotate", file);
  return 0;
}
