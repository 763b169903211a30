// Fuzz target of hqmedit's interactive editor: the input is the typed
// answers. The first byte picks a small material file or a geometry file of
// two objects; the dialogue must end (end of input quits every prompt) and
// leave a model whose lists and names stay consistent.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pfile/pfmodel.h"
#include "tools/hqmedit.h"
#include "tools/hqmeditint.h"
#include "tools/linput.h"
#include "util/pgeneral.h"

namespace {

qpfFile* buildFile(bool material) {
  qpfFile* f = qpfNewFile("fuzz");
  if (material) {
    qpfSetFileFormat(f, 1);
    for (const char* name : {"red", "blue"}) {
      qpfMaterial* m = qpfCreateMaterial();
      qpfSetMaterialName(m, qpgStrdup(name, "fuzz"));
      qpfAddMaterial(f, m);
    }
    qpfRamp* r = qpfCreateRamp();
    qpfSetRampName(r, qpgStrdup("fade", "fuzz"));
    qpfAddRamp(f, r);
    qpfTexture* t = qpfCreateTexture();
    qpfSetTextureName(t, qpgStrdup("wood", "fuzz"));
    qpfSetTextureMap(t, qpgStrdup("maps/wood.nqr", "fuzz"));
    qpfAddTexture(f, t);
    return f;
  }
  for (int o = 0; o < 2; ++o) {
    qpfObject* object = qpfCreateObject();
    qpfAddObject(f, object);
    for (int l = 0; l < 2; ++l) {
      qpfLOD* lod = qpfCreateLOD();
      qpfSetLODDistance(lod, 10.0f * l, 10.0f * l + 10);
      qpfAddLOD(object, lod);
      for (int p = 0; p < 2; ++p) qpfAddPatch(lod, qpfCreatePatch());
    }
  }
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::FILE* sink = std::fopen("/dev/null", "w");
  if (size == 0 || size > 4096) return 0;
  qpgLogState.logStream = sink;
  qpfFile* file = buildFile((data[0] & 1) != 0);
  std::FILE* in = fmemopen(const_cast<uint8_t*>(data + 1), size - 1, "r");
  if (size == 1) in = std::fopen("/dev/null", "r");
  qtlSetConsoleStreams(in, sink);
  qtlEdtState.editCount = data[0] >> 7;
  const int result = qtlEdtInteractive(file);
  qtlSetConsoleStreams(nullptr, nullptr);
  std::fclose(in);
  if (result != 0 && result != -1) std::abort();
  // Every material is found under its own name: no two share one. (A typed
  // name with a ':' is looked up by its last part, so it is left out here.)
  for (qpfMaterial* m = qpfGetFrstMaterial(file); m != nullptr; m = qpfGetNextMaterial(m))
    if (std::strchr(qpfGetMaterialName(m), ':') == nullptr && qpfFindMaterial(file, qpfGetMaterialName(m)) != m)
      std::abort();
  for (qpfTexture* t = qpfGetFrstTexture(file); t != nullptr; t = qpfGetNextTexture(t))
    if (std::strchr(qpfGetTextureName(t), ':') == nullptr && qpfFindTexture(file, qpfGetTextureName(t)) != t)
      std::abort();
  qpfFreeFile(file);
  return 0;
}
