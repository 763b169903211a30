// hqmchange-middle: the converter's middle build (library version 2.7, the
// tool runtime's environment and banner, no front-end mode).
#include "convert/hqmchange.h"
#include "pfile/pfvertex.h"
#include "util/edition.h"

int main(int argc, char** argv) {
  kqt::qSetEdition(kqt::kEditionConverterMiddle);
  // note: separate storage of normals and colours, as in the newest build.
  (void)qpfSetVertexFlag(0x0b, 0, 0);
  qtlGetHqmchangeOptions(argc, argv);
  return qtlChgRun();
}
