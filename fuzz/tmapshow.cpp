// Fuzz target of the texture mapping and the visualisation geometry on
// whatever the binary reader accepts: the three mappings (with wraps of 0 to
// 3, given or chosen axes) must write only finite co-ordinates and keep pmesh
// indexes in their pools; adding and removing every show kind must leave a
// file that passes the content check, with no show patch after the removal.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "fuzz/quietlog.h"
#include "pfile/pfbody.h"
#include "pfile/pfcheck.h"
#include "pfile/pffile.h"
#include "pfile/pfmodel.h"
#include "ptool/pthedge.h"
#include "ptool/pttexmap.h"
#include "util/flfile.h"
#include "util/pgeneral.h"

namespace {

void checkCoordinates(qpfFile* file) {
  if ((qpfGetVertexLayout()->flags & kqpfVertexTexture) == 0) return;
  for (qpfObject* o = qpfGetFrstObject(file); o != nullptr; o = qpfGetNextObject(o)) {
    for (qpfLOD* l = qpfGetFrstLOD(o); l != nullptr; l = qpfGetNextLOD(l)) {
      for (qpfPatch* p = qpfGetFrstPatch(l); p != nullptr; p = qpfGetNextPatch(p)) {
        if ((qpfGetSurfaceVertex(p) & kqpfVertexTexture) == 0) continue;
        for (qpfGeometry* g = qpfGetFrstGeometry(p); g != nullptr; g = qpfGetNextGeometry(g)) {
          const int32_t kind = qpfGetGeometryType(g);
          if (kind == kqpfSphereList || kind == kqpfText) continue;
          for (qpfVertex* v = qpfGetFrstVERTEX(g); v != nullptr; v = qpfGetNextVERTEX(v)) {
            float t[2];
            qpfGetVertexTexture(v, t);
            if (!std::isfinite(t[0]) || !std::isfinite(t[1])) std::abort();
          }
        }
      }
    }
  }
}

bool anyShowPatch(qpfFile* file) {
  for (qpfObject* o = qpfGetFrstObject(file); o != nullptr; o = qpfGetNextObject(o)) {
    for (qpfLOD* l = qpfGetFrstLOD(o); l != nullptr; l = qpfGetNextLOD(l)) {
      for (qpfPatch* p = qpfGetFrstPatch(l); p != nullptr; p = qpfGetNextPatch(p)) {
        const char* name = qpfGetSurfaceName(p);
        if (name == nullptr) continue;
        for (const char* show : {kqptShowNormal, kqptShowBBox, kqptShowBSphere, kqptShowBPmesh}) {
          if (std::strcmp(name, show) == 0) return true;
        }
      }
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // note: the per-triangle mappings build working meshes; every guard is
  // reached with small inputs.
  if (size > (size_t{1} << 16) || size == 0) return 0;
  fuzzQuietLog();
  qpfFile* file = qpfOpenFileHandle(qflOpenMemory(data, size, "fuzz"), "fuzz.hqm");
  if (file == nullptr) return 0;
  const int read = qpfGetFileBody(file);
  (void)qpfCloseFile(file);
  if (read == 0 && qpfGetFileFormat(file) == kqpfFormatGeometry) {
    const uint8_t last = data[size - 1];
    qptTextureMapping m = qptTextureMappingDefaults();
    m.method = static_cast<int32_t>(size % 3);
    m.wraps = last % 4;
    m.uAxis = (last & 0x10) != 0 ? (last >> 5) % 3 : -1;
    m.startAngle = static_cast<float>(last) * 3.0f;
    m.swap = last & 1;
    if (qptTextureFileInit(file, &m) == 0) {
      (void)qptTextureFile(file, &m);
      checkCoordinates(file);
    }
    (void)qptAddShowMaterials(file);
    (void)qptAddShowBBox(file, "lib");
    (void)qptAddShowBPmesh(file, "lib");
    (void)qptAddShowBSphere(file, nullptr, last, 300);
    (void)qptAddShowNormal(file, nullptr, 1.0f, 0.1f);
    if (qpfCheckFile(file) != 0 && qpgLogState.lastError != kErrEmptyFile) std::abort();
    (void)qptRemoveShowBBox(file);
    (void)qptRemoveShowBPmesh(file);
    (void)qptRemoveShowBSphere(file);
    (void)qptRemoveShowNormal(file);
    if (anyShowPatch(file)) std::abort();
  }
  qpfFreeFile(file);
  return 0;
}
