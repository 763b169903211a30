// hqmchange-earliest: the converter's earliest build (HQMTOOLS, no -lt, the
// verbosity flags -v1 to -v3, text files read by the grammar readers).
#include "convert/hqmchange.h"
#include "convert/pfalfile.h"
#include "grammar/pgv1read.h"
#include "grammar/pgv2read.h"
#include "pfile/pfvertex.h"
#include "util/edition.h"

int main(int argc, char** argv) {
  kqt::qSetEdition(kqt::kEditionConverterEarliest);
  qpfSetTextReaders(qpfV2ParseFileBody, qpfV1ParseFileBody);
  // note: separate storage of normals and colours, as in the newest build.
  (void)qpfSetVertexFlag(0x0b, 0, 0);
  qtlGetHqmchangeOptions(argc, argv);
  return qtlChgRun();
}
