// hqmcentre's front end: options, help page and the per-file worker.
#include "tools/hqmcentre.h"

#include <vector>

#include "ptool/ptcentre.h"
#include "tools/tloption.h"
#include "tools/tlplace.h"

namespace {

const qtlToolRecord kCentreRecord = {"hqmcentre", ""};

void parseCentre(int argc, char** argv) { qtlGetHqmcentreOptions(argc, argv); }

}  // namespace

extern const QtlToolDescriptor kQtlHqmcentreTool = {
    .name = "hqmcentre",
    .versionSuffix = "",
    .acceptsMaterial = false,
    .writesFile = true,
    .help = qtlCenHelp,
    .parseOptions = parseCentre,
    .worker = qtlCenWorker,
};

void qtlGetHqmcentreOptions(int argc, char** argv) {
  // The material bit is taken out before the parse starts, so the run takes geometry only; the
  // descriptor's acceptsMaterial says the same to the registry.
  qtlAcceptedKinds &= ~kQtlKindMaterial;
  static const std::vector<qgpOption> table = qtlBuildOptionTable({kQtlCommonEntries, kQtlOutputEntries});
  // The null callback fits a table without entries of the tool's own: there is no option code left
  // to handle here.
  qtlParseToolOptions(argc, argv, table.data(), kCentreRecord, qtlCenHelp, nullptr);
}

void qtlCenHelp() {
  qtlPlacementHelp(kCentreRecord, "\nTranslate the geometry to centre the object at its origin (0,0,0).\n", {});
}

int qtlCenWorker(qpfFile* file) {
  // The helper's return value becomes the worker's result, so a failed centring is reported and
  // returned in one step.
  if (qptCentreFile(file) != 0) return qtlPlacementFailed("hqmcentre", file);
  return 0;
}
