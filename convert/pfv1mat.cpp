// Version-1 material adapter: defaults, texture resolution once per file,
// version-1 materials added to the file, and the vertex-format check.
#include "convert/pfv1mat.h"

#include <cmath>

#include "convert/pfalfile.h"
#include "convert/pftexmap.h"
#include "pfile/pfmodel.h"
#include "util/pgeneral.h"

namespace {

char* dupOrNone(const char* text) { return text != nullptr ? qpgStrdup(text, "qpfV1FinishPatch") : nullptr; }

void resolveTextures(qpfFile* file, qpfMaterial* front, qpfMaterial* back) {
  if (file->textureMapLooked == 0) {
    qpfApplyTextureMap(file, front, back, qpfGetDefaultTexture());
    file->textureMapLooked = 1;
    qpfFreeName(file->frontMaterialName);
    qpfFreeName(file->backMaterialName);
    file->frontMaterialName = dupOrNone(front->textureKind == 2 ? front->textureName : nullptr);
    file->backMaterialName = dupOrNone(back->textureKind == 2 ? back->textureName : nullptr);
    return;
  }
  if (file->frontMaterialName != nullptr) qpfSetMaterialTexture(front, 2, dupOrNone(file->frontMaterialName));
  if (file->backMaterialName != nullptr) qpfSetMaterialTexture(back, 2, dupOrNone(file->backMaterialName));
}

bool blackAtMaterialPrecision(const float* rgb) {
  for (int i = 0; i < 3; ++i) {
    if (std::floor(static_cast<double>(rgb[i]) * 1000.0 + 0.5) != 0.0) return false;
  }
  return true;
}

// The file's material of the same content as `m` (made on first use); `m`
// is freed when the file already had one.
qpfMaterial* addV1(qpfFile* file, qpfMaterial* m) {
  qpfMaterial* held = qpfAddV1Material(file, m);
  if (held != m) qpfFreeMaterial(m);
  return held;
}

}  // namespace

void qpfV1DefaultMaterials(qpfMaterial* front, qpfMaterial* back) {
  qpfSetMaterialAmbient(front, 1, 0, 0, front->ambient[3]);
  qpfSetMaterialDiffuse(front, 1, 0, 0, front->diffuse[3]);
  qpfSetMaterialSpecular(front, 0, 0, 0, 1);
  qpfSetMaterialOpacity(front, 1, 1, 1, front->opacity[3]);
  qpfSetMaterialAmbient(back, 0, 0, 0, back->ambient[3]);
  qpfSetMaterialDiffuse(back, 0, 0, 0, back->diffuse[3]);
  qpfSetMaterialSpecular(back, 0, 0, 0, 1);
  qpfSetMaterialOpacity(back, 1, 1, 1, back->opacity[3]);
}

int qpfV1FinishPatch(qpfFile* file, qpfPatch* patch, qpfMaterial* front, qpfMaterial* back) {
  if (file == nullptr || patch == nullptr || front == nullptr || back == nullptr) {
    qpfFreeMaterial(front);
    qpfFreeMaterial(back);
    return qpgNullPointer("qpfV1FinishPatch");
  }
  if ((qpfGetSurfaceVertex(patch) & kqpfVertexTexture) != 0) resolveTextures(file, front, back);
  // note: black is judged at the precision a version-1 material keeps
  // (1/1000), so a back colour that the material would round to black is no
  // back colour: written back it would read as none.
  const bool hasBack = !blackAtMaterialPrecision(back->diffuse);
  qpfMaterial* frontHeld = addV1(file, front);
  if (frontHeld == nullptr) {
    qpfFreeMaterial(back);
    return -1;
  }
  qpfSetSurfaceF_Material(patch, kqpfMaterialNamed, qpgStrdup(frontHeld->name, "qpfV1FinishPatch"));
  if (!hasBack) {
    qpfFreeMaterial(back);
    qpfSetSurfaceB_Material(patch, kqpfMaterialNone, nullptr);
    return 0;
  }
  qpfMaterial* backHeld = addV1(file, back);
  if (backHeld == nullptr) return -1;
  if (backHeld == frontHeld)
    qpfSetSurfaceB_Material(patch, kqpfMaterialSameAsFront, nullptr);
  else
    qpfSetSurfaceB_Material(patch, kqpfMaterialNamed, qpgStrdup(backHeld->name, "qpfV1FinishPatch"));
  return 0;
}

int32_t qpfV1CheckVertexFlags(qpfFile* file, int32_t flags) {
  const qpfVertexLayout* layout = qpfGetVertexLayout();
  const bool carried = (flags & ~static_cast<int32_t>(layout->flags)) == 0;
  if (carried || layout->override != 0) return flags & layout->flags;
  return qpgFail(kErrFormat, "Vertex load flags set wrong (%d %d) in file [%s]\n", static_cast<int>(layout->flags),
                 static_cast<int>(flags), qpfGetFileName(file));
}

bool qpfV1SharedNormals() {
  const qpfVertexLayout* layout = qpfGetVertexLayout();
  return layout->normalIndex != 0 && layout->normalIndex == layout->colourIndex;
}
