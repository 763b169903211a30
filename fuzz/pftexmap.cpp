// Fuzz target of the sqo texture-map scanner: scan the bytes, then give two
// materials their textures from the list for a file named after each entry.
#include <cstdint>
#include <string_view>

#include "convert/pftexmap.h"
#include "pfile/pfmodel.h"
#include "util/edition.h"
#include "util/pgeneral.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool ready = [] {
    kqt::qSetEdition(kqt::kEditionConverterNewest);
    qpgLogState.errorLevel = -1;
    qpgLogState.warningLevel = -1;
    return true;
  }();
  (void)ready;
  if (size > (1 << 16)) return 0;
  qpfTextureMap* list = qpfReadTextureMapText(std::string_view(reinterpret_cast<const char*>(data), size));
  int entries = 0;
  for (qpfTextureMap* m = list; m != nullptr && entries < 8; m = m->next, ++entries) {
    qpfFile* f = qpfNewFile(m->geometryName);
    f->textureMaps = list;
    qpfMaterial* front = qpfCreateMaterial();
    qpfMaterial* back = qpfCreateMaterial();
    qpfApplyTextureMap(f, front, back, "c:maps\\default.tga");
    qpfFreeMaterial(front);
    qpfFreeMaterial(back);
    qpfFreeFile(f);
  }
  qpfFreeTextureMaps(list);
  return 0;
}
