// hqmdump: removes small or wrongly facing triangles; a program of its own only.
#include "standalone/hqmdump.h"
#include "standalone/tlsingle.h"
#include "tools/tlsettings.h"
#include "util/edition.h"

int main(int argc, char** argv) {
  kqt::qSetEdition(kqt::kEditionHqm);
  qtlResetSettings();
  return qtlSingleToolMain(kQtlHqmdumpTool, argc, argv);
}
