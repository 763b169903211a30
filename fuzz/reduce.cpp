// Fuzz target of reduction and small-triangle stripping on whatever the
// binary reader accepts: every patch is reduced with a method set and
// tolerances taken from the input's size (duplicates into a two-sided patch
// or single-faced, rectangles, 180 and 360), then stripped; both must stay
// in bounds and end, and the rebuilt file must pass the content check or be
// empty.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/quietlog.h"
#include "pfile/pfbody.h"
#include "pfile/pfcheck.h"
#include "pfile/pffile.h"
#include "pfile/pfmodel.h"
#include "ptool/ptreduce.h"
#include "ptool/ptsmall.h"
#include "util/flfile.h"
#include "util/pgeneral.h"

namespace {
constexpr uint32_t kMethods[] = {26, 25, 4, 8, 16, 31, 30};
constexpr uint32_t kModes[] = {0, 0x30000, 0x10000, 0x10008};
constexpr float kTolerances[] = {1, 10, 45, 0};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (size_t{1} << 16)) return 0;
  fuzzQuietLog();
  qpfFile* file = qpfOpenFileHandle(qflOpenMemory(data, size, "fuzz"), "fuzz.hqm");
  if (file == nullptr) return 0;
  const int read = qpfGetFileBody(file);
  (void)qpfCloseFile(file);
  if (read == 0 && qpfGetFileFormat(file) == 0) {
    const uint32_t methods = kMethods[size % 7];
    const uint32_t mode = kModes[size % 4];
    const float tolerance = kTolerances[(size / 7) % 4];
    std::vector<qpfPatch*> patches;
    for (qpfObject* o = qpfGetFrstObject(file); o != nullptr; o = qpfGetNextObject(o)) {
      for (qpfLOD* l = qpfGetFrstLOD(o); l != nullptr; l = qpfGetNextLOD(l)) {
        for (qpfPatch* p = qpfGetFrstPatch(l); p != nullptr; p = qpfGetNextPatch(p)) patches.push_back(p);
      }
    }
    for (qpfPatch* p : patches) {
      int32_t dropped = 0;
      if (qptReducePatch(p, 7, 0.005f, tolerance, 2, tolerance, &dropped, 3, mode, methods, 0, 5) != 0) std::abort();
      int32_t removed = 0;
      if (qptRemoveSmallTriangles(p, 7, tolerance / 4, mode, &removed, 0) != 0) std::abort();
    }
    if (qpfCheckFile(file) != 0 && qpgLogState.lastError != kErrEmptyFile) std::abort();
  }
  qpfFreeFile(file);
  return 0;
}
