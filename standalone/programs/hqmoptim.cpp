// hqmoptim: the hqmoptim tool as a program of its own (hqm tool line).
#include "standalone/tlsingle.h"
#include "tools/tlsettings.h"
#include "util/edition.h"

int main(int argc, char** argv) {
  kqt::qSetEdition(kqt::kEditionHqm);
  qtlResetSettings();
  return qtlSingleToolMain("hqmoptim", argc, argv);
}
