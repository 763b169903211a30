// hqmstat: the statistics tool by its own name, through hqmtool's driver
// (the program's base name selects the tool and hands it the command line).
#include "tools/ptlchain.h"
#include "tools/tlsettings.h"
#include "util/edition.h"

int main(int argc, char** argv) {
  kqt::qSetEdition(kqt::kEditionHqm);
  qtlResetSettings();
  return qtlHqmtoolMain(argc, argv);
}
