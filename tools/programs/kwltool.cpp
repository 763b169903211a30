// kwltool: the kwl tool line's geometry tools in one program.
#include "tools/ptlchain.h"
#include "tools/tlsettings.h"
#include "util/edition.h"

int main(int argc, char** argv) {
  kqt::qSetEdition(kqt::kEditionKwl);
  qtlResetSettings();
  return qtlHqmtoolMain(argc, argv);
}
