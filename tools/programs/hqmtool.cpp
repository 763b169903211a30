// hqmtool: every geometry tool in one program. A copy under a tool's name
// (hqmnorm, hqmstat, ...) runs that tool alone.
#include "tools/ptlchain.h"
#include "tools/tlsettings.h"
#include "util/edition.h"

int main(int argc, char** argv) {
  kqt::qSetEdition(kqt::kEditionHqm);
  qtlResetSettings();
  return qtlHqmtoolMain(argc, argv);
}
