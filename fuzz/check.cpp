// Fuzz target of the check and repair, the coalescing and the rounding on
// whatever the binary reader accepts: each must end and stay in bounds on
// hostile models (indexes outside the pool, non-finite values, odd levels of
// detail, deep bound trees), and a repaired file must pass the content check
// or be left empty.
#include <cstdint>
#include <cstdlib>

#include "fuzz/quietlog.h"
#include "pfile/pfbody.h"
#include "pfile/pfcheck.h"
#include "pfile/pfmodel.h"
#include "ptool/ptcheck.h"
#include "ptool/ptjoin.h"
#include "ptool/ptround.h"
#include "util/flfile.h"
#include "util/pgeneral.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // note: larger inputs only slow the search; every guard is reached small.
  if (size > (size_t{1} << 18)) return 0;
  fuzzQuietLog();
  qpfFile* file = qpfOpenFileHandle(qflOpenMemory(data, size, "fuzz"), "fuzz.hqm");
  if (file == nullptr) return 0;
  const int read = qpfGetFileBody(file);
  (void)qpfCloseFile(file);
  if (read == 0) {
    qptCheckStats stats{};
    (void)qptNormalCheck(file, &stats, 4, 1, 0, 0, 0);
    const int repaired = qptNormalCheck(file, &stats, 4, 1, 1, 0, 0);
    if (repaired == 0) {
      (void)qptCoalesceFile(file, 1, 1);
      (void)qptRoundFvertex(file, -1, -1);
      if (qpfCheckFile(file) != 0 && qpfGetFrstObject(file) != nullptr) std::abort();
    }
  }
  qpfFreeFile(file);
  return 0;
}
