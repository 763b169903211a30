// hqmchange: converts geometry and material files between encodings.
#include "convert/hqmchange.h"
#include "pfile/pfvertex.h"
#include "util/edition.h"

int main(int argc, char** argv) {
  kqt::qSetEdition(kqt::kEditionConverterNewest);
  // note: separate storage of normals and colours, so that no vertex
  // attribute of a converted file is lost (-L can still ask otherwise).
  (void)qpfSetVertexFlag(0x0b, 0, 0);
  qtlGetHqmchangeOptions(argc, argv);
  return qtlChgRun();
}
