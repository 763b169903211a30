// Fuzz target of the hand-written version-1 text reader: parse the bytes;
// when that succeeds, the content check must run on the records.
#include <cstdint>
#include <string_view>

#include "grammar/pgv1read.h"
#include "pfile/pfcheck.h"
#include "pfile/pfmodel.h"
#include "util/edition.h"
#include "util/pgeneral.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool ready = [] {
    kqt::qSetEdition(kqt::kEditionConverterEarliest);
    qpgLogState.errorLevel = -1;
    qpgLogState.warningLevel = -1;
    return true;
  }();
  (void)ready;
  if (size > (1u << 16)) return 0;
  qpfFile* f = qpfNewFile("fuzz");
  if (qpfV1ParseText(f, std::string_view(reinterpret_cast<const char*>(data), size)) == 0) (void)qpfCheckFile(f);
  qpfFreeFile(f);
  return 0;
}
