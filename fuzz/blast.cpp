// Fuzz target of blasting on whatever the binary reader accepts: every
// patch goes through the per-patch blast with box and cylinder blasting on
// (the settings vary with the input size), which must stay in bounds and
// write no non-finite point where the model had none.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "fuzz/quietlog.h"
#include "pfile/pfbody.h"
#include "pfile/pffile.h"
#include "pfile/pfgeom.h"
#include "pfile/pfmodel.h"
#include "pfile/pfobject.h"
#include "pfile/pfvertex.h"
#include "ptool/ptblast.h"
#include "util/flfile.h"
#include "util/pgeneral.h"

namespace {

constexpr uint32_t kModes[] = {0, 0x30000, 0x10000, 0x10004};
constexpr int32_t kKeepMasks[] = {3, 0, 1, 4, 8, 15};

// True when every vertex point of the file is finite.
bool allFinite(qpfFile* file) {
  for (qpfObject* o = qpfGetFrstObject(file); o != nullptr; o = qpfGetNextObject(o)) {
    for (qpfLOD* l = qpfGetFrstLOD(o); l != nullptr; l = qpfGetNextLOD(l)) {
      for (qpfPatch* p = qpfGetFrstPatch(l); p != nullptr; p = qpfGetNextPatch(p)) {
        for (qpfGeometry* g = qpfGetFrstGeometry(p); g != nullptr; g = qpfGetNextGeometry(g)) {
          for (qpfVertex* v = qpfGetFrstVERTEX(g); v != nullptr; v = qpfGetNextVERTEX(v)) {
            if (!std::isfinite(v->point[0]) || !std::isfinite(v->point[1]) || !std::isfinite(v->point[2])) {
              return false;
            }
          }
        }
      }
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // note: larger inputs only slow the search; every guard is reached small.
  if (size > (size_t{1} << 17)) return 0;
  fuzzQuietLog();
  qpfFile* file = qpfOpenFileHandle(qflOpenMemory(data, size, "fuzz"), "fuzz.hqm");
  if (file == nullptr) return 0;
  const int read = qpfGetFileBody(file);
  (void)qpfCloseFile(file);
  if (read == 0 && qpfGetFileFormat(file) == 0) {
    const bool finite = allFinite(file);
    qptCylBlastState settings;
    settings.boxBlast = 1;
    settings.cylinderBlast = 1;
    settings.keepMask = kKeepMasks[size % 6];
    settings.minFaces = size % 5 == 0 ? 2 : 3;  // below 3 too: no NaN may follow
    settings.maxFaces = 8 + static_cast<int32_t>(size % 32);
    settings.rangeFaces = {size % 7 == 0 ? 2 * settings.maxFaces + 5 : 6};  // above the work arrays too
    settings.pipeTurnRatio = size % 2 == 0 ? 0.1f : 0.0f;
    for (qpfObject* o = qpfGetFrstObject(file); o != nullptr; o = qpfGetNextObject(o)) {
      for (qpfLOD* l = qpfGetFrstLOD(o); l != nullptr; l = qpfGetNextLOD(l)) {
        qpfPatch* last = nullptr;
        for (qpfPatch* p = qpfGetFrstPatch(l); p != nullptr; p = qpfGetNextPatch(p)) last = p;
        for (qpfPatch* p = qpfGetFrstPatch(l); p != nullptr;) {
          qpfPatch* next = p == last ? nullptr : qpfGetNextPatch(p);
          int32_t dropped = 0;
          (void)qptBlastPatch(p, 1 + static_cast<int32_t>(size % 511), &settings, kModes[size % 4], &dropped, 0);
          p = next;
        }
      }
    }
    qptCylFreeNodes(&settings);
    if (finite && !allFinite(file)) std::abort();
  }
  qpfFreeFile(file);
  return 0;
}
