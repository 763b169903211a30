// Fuzz target of the oriented boundary creation on whatever the binary
// reader accepts: the orientation search, patch bounds and bound pmeshes
// with sphere children must stay in bounds, and the tree must write and read
// back.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/quietlog.h"
#include "pfile/pfb2writ.h"
#include "pfile/pfbody.h"
#include "pfile/pffile.h"
#include "pfile/pfmodel.h"
#include "ptool/ptbound.h"
#include "util/flfile.h"
#include "util/pgeneral.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (size_t{1} << 18)) return 0;
  fuzzQuietLog();
  qpfFile* file = qpfOpenFileHandle(qflOpenMemory(data, size, "fuzz"), "fuzz.hqm");
  if (file == nullptr) return 0;
  const int read = qpfGetFileBody(file);
  (void)qpfCloseFile(file);
  if (read == 0 && qpfGetFileFormat(file) == 0) {
    const int32_t iterations = static_cast<int32_t>(size % 4);
    (void)qptCreateBoundary(file, iterations, 1, 1, static_cast<int32_t>(size % 7) + 1);
    if (qpfGetFileBound(file) != nullptr) {
      std::vector<uint8_t> sink;
      qpfFile* out = qpfCreateFileHandle(qflOpenMemoryWrite(&sink, "out"), "out", 0, kqpfTypeBinary2);
      const int written = KWLfileWrite(out, file);
      qpfFreeFile(out);
      if (written == 0) {
        qpfFile* back = nullptr;
        if (qpfLoadFileHandle(qflOpenMemory(sink.data(), sink.size(), "back"), "back", &back) == 0) qpfFreeFile(back);
      }
    }
  }
  qpfFreeFile(file);
  return 0;
}
