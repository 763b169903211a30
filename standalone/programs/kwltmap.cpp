// kwltmap: the hqmtmap tool as a program of its own (kwl tool line).
#include "standalone/tlsingle.h"
#include "tools/tlsettings.h"
#include "util/edition.h"

int main(int argc, char** argv) {
  kqt::qSetEdition(kqt::kEditionKwl);
  qtlResetSettings();
  return qtlSingleToolMain("hqmtmap", argc, argv);
}
