// hqmchange-earliest: the converter's earliest build (HQMTOOLS, no -lt, the
// verbosity flags -v1 to -v3, the grammar-driven text readers).
#include "convert/hqmchange.h"
#include "pfile/pfvertex.h"
#include "util/edition.h"

int main(int argc, char** argv) {
  kqt::qSetEdition(kqt::kEditionConverterEarliest);
  // note: separate storage of normals and colours, as in the newest build.
  (void)qpfSetVertexFlag(0x0b, 0, 0);
  qtlGetHqmchangeOptions(argc, argv);
  return qtlChgRun();
}
