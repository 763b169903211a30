// hqmicon's front end: options, help page and the per-file worker.
#include "tools/hqmicon.h"

#include <cstdio>
#include <string>
#include <vector>

#include "ptool/ptcentre.h"
#include "ptool/ptscale.h"
#include "tools/tloption.h"
#include "tools/tlplace.h"
#include "tools/tlvalue.h"
#include "util/pgeneral.h"

namespace {

// Turns a geometry file into an icon by switching its units and then having it centred and scaled
// to a chosen size. The options fill qtlIconState, which starts as metres and size 1, and the
// worker applies it to each file. The help page prints the size held in the same state.
constexpr std::int32_t kOptSize = kQtlOptOwnFirst;

// Both the initial state and qtlIconReset copy this constant, so a changed default needs editing
// in one place only.
constexpr QtlIconTool kIconStart = {{"hqmicon", ""}, 1, 1.0f};

constexpr qgpOption kIconOwnEntries[] = {
    {"s", kOptJoinedOrNext, kOptSize},
    {"ui", kOptFlag, kQtlOptInches},
    {"um", kOptFlag, kQtlOptMetres},
};

}  // namespace

QtlIconTool qtlIconState = kIconStart;

namespace {

bool iconOption(int code, const char* first, const char*) {
  switch (code) {
    case kOptSize:
      // note: a size read from junk as 0 would collapse the model to a
      // point, written over the input after its backup: refused here.
      if (!qtlReadDecimal(first, &qtlIconState.size))
        qpgFatal("Icon size not found in -s option\nOption -h gives further help\n");
      // The test is for exactly 0, which a well-formed number such as 0.0 can still give after the
      // read above has succeeded.
      if (qtlIconState.size == 0.0f) qpgFatal("Icon size of 0 given in -s option\nOption -h gives further help\n");
      return true;
    case kQtlOptInches:
      qtlIconState.units = 0;
      return true;
    case kQtlOptMetres:
      qtlIconState.units = 1;
      return true;
    default:
      return false;
  }
}

void parseIcon(int argc, char** argv) { qtlGetHqmiconOptions(argc, argv); }

}  // namespace

extern const QtlToolDescriptor kQtlHqmiconTool = {
    .name = "hqmicon",
    .versionSuffix = "",
    .acceptsMaterial = false,
    .writesFile = true,
    .help = qtlIconHelp,
    .parseOptions = parseIcon,
    .worker = qtlIconWorker,
};

void qtlIconReset() { qtlIconState = kIconStart; }

void qtlGetHqmiconOptions(int argc, char** argv) {
  qtlAcceptedKinds &= ~kQtlKindMaterial;
  static const std::vector<qgpOption> table =
      qtlBuildOptionTable({kQtlCommonEntries, kQtlOutputEntries, kIconOwnEntries});
  qtlParseToolOptions(argc, argv, table.data(), qtlIconState.record, qtlIconHelp, iconOption);
}

void qtlIconHelp() {
  QtlPlacementEntries own;
  // The first call only measures the text and the second writes it, so no fixed buffer can be too
  // short. For size 1 the length is 1, the string gets 2 characters to hold the terminating null,
  // and the resize then cuts that null off so it does not end up inside the help text.
  const int length = std::snprintf(nullptr, 0, "%g", static_cast<double>(qtlIconState.size));
  std::string size(static_cast<size_t>(length > 0 ? length : 0) + 1, '\0');
  std::snprintf(size.data(), size.size(), "%g", static_cast<double>(qtlIconState.size));
  size.resize(size.size() - 1);
  own.beforeVerbose = "  -s<size>   : Sets the size of the icon in the units of the file, \n"
                      "               default is " + size + "\n"
                      "  -ui        : Size is in inches\n"
                      "  -um        : Size is in metres (default)\n";
  qtlPlacementHelp(qtlIconState.record, "\nCentre and scale a geometry file to form an icon.\n", own);
}

int qtlIconWorker(qpfFile* file) {
  // Units come first because the size is meant in the new units: -ui -s2 makes the largest extent
  // 2 inches. A failed switch returns at once and leaves the sizing undone.
  if (qptConvertFileUnits(file, qtlIconState.units) != 0) return qtlPlacementFailed("iconise", file);
  if (qptIconFile(file, qtlIconState.size) != 0) return qtlPlacementFailed("iconise", file);
  return 0;
}
