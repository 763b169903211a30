// The process-wide tool settings and the line-dependent names and texts.
#include "tools/tlsettings.h"

#include "util/edition.h"
#include "util/pgeneral.h"

#include <cctype>
#include <cstring>

// Holds the settings and the kinds mask shared by a whole run, and answers the questions that
// depend on them or on the edition. The reset copies two defaults out of the edition, so a later
// change of edition leaves them stale, while the version, date and name functions ask the edition
// on each call.
QtlSettings qtlSettings;
std::uint32_t qtlAcceptedKinds = kQtlKindGeometry | kQtlKindMaterial;

void qtlResetSettings() {
  // Replacing the whole record comes first; done after the edition's values were stored, it would
  // wipe them.
  qtlSettings = QtlSettings{};
  qtlSettings.optimise = kqt::qEdition().defaultOptimise;
  qtlSettings.envName = kqt::qEdition().toolsEnvVar;
  qtlAcceptedKinds = kQtlKindGeometry | kQtlKindMaterial;
}

int qtlExitStatus(int status) { return qtlSettings.runFailed ? kQtlExitFailed : status; }

std::FILE* qtlPromptStream() { return qtlSettings.modelOnStdout ? stderr : stdout; }

void qtlModelOnStdout() {
  qtlSettings.modelOnStdout = true;
  // Only a log on standard output is moved; one that goes elsewhere stays where it is.
  if (qpgLogStream() == stdout) qpgSetLogFile("stderr");
}

const char* qtlKindName(int contentFormat) {
  return contentFormat == 1 ? "material file" : "geometry file";
}

std::uint32_t qtlKindBit(int contentFormat) {
  if (contentFormat == 0) return kQtlKindGeometry;
  if (contentFormat == 1) return kQtlKindMaterial;
  return 0;
}

namespace {
bool kwlLine() { return kqt::qEdition().toolLine == kqt::ToolLine::Kwl; }
}  // namespace

const char* qtlToolVersion() { return kwlLine() ? "3.05" : "3.06"; }

// The banner names the release date of each tool line, not the compile date.
const char* qtlBuildDate() { return kwlLine() ? "Apr 28 1995" : "Jul 25 1995"; }

std::string qtlLineName(const char* hqmName, bool capital) {
  std::string name = hqmName != nullptr ? hqmName : "";
  // A name shorter than three characters compares unequal and passes through unchanged.
  if (kwlLine() && name.compare(0, 3, "hqm") == 0) name.replace(0, 3, "kwl");
  if (capital && !name.empty()) {
    name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  }
  return name;
}
