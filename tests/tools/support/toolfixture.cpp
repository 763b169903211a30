// Reports checked in order, and small models written with the project's
// writer.
#include "tools/support/toolfixture.h"

#include "pfile/pfbody.h"
#include "pfile/pffile.h"
#include "pfile/pfgeom.h"
#include "pfile/pfmater.h"
#include "pfile/pfobject.h"
#include "pfile/pfsurface.h"
#include "pfile/pftextur.h"
#include "pfile/pfvertex.h"
#include "util/pgeneral.h"

namespace kqttest {

// Each search starts behind the previous match, so matches cannot overlap and a repeated part
// needs a second occurrence. For the text "ab" and the parts "b", "a" the result is "a", because
// the search for it starts at position 2.
std::string missingInOrder(const std::string& text, const std::vector<std::string>& parts) {
  std::size_t at = 0;
  for (const std::string& part : parts) {
    std::size_t found = text.find(part, at);
    if (found == std::string::npos) return part;
    at = found + part.size();
  }
  return "";
}

// --- models -------------------------------------------------------------

void stampFixedDate(qpfFile* file) {
  qpfSetFileDate(file, 24, 12, 126);
  qpfSetFileTime(file, 9, 30);
}

qpfFile* buildStripModel(int objects, int lods, int patches, int strips, int stripVertices, int vertexFormat,
                         float step) {
  qpfFile* file = qpfNewFile("model");
  stampFixedDate(file);
  // Runs on across strips, patches, levels and objects, so no two strips of a model lie at the
  // same height.
  float y = 0;
  for (int o = 0; o < objects; ++o) {
    qpfObject* object = qpfCreateObject();
    qpfAddObject(file, object);
    for (int l = 0; l < lods; ++l) {
      qpfLOD* lod = qpfCreateLOD();
      qpfAddLOD(object, lod);
      for (int p = 0; p < patches; ++p) {
        qpfPatch* patch = qpfCreatePatch();
        qpfAddPatch(lod, patch);
        // The format bits are cleared first, so that only those in vertexFormat are set
        // afterwards; 0 leaves them clear.
        qpfSetSurfaceVertex(qpfGetPatchSurface(patch), 0xff, 0);
        if (vertexFormat != 0) qpfSetSurfaceVertex(qpfGetPatchSurface(patch), vertexFormat, 1);
        for (int s = 0; s < strips; ++s) {
          qpfGeometry* strip = qpfCreateTristrip();
          for (int v = 0; v < stripVertices; ++v) {
            qpfVertex* vertex = qpfCreateVertex();
            // The points zigzag: with step 1, vertices 0 to 3 get x 0, 0, 1, 1 and heights 0, 1,
            // 0, 1 above y, which makes two triangles. z is the level's index.
            float point[3] = {static_cast<float>(v / 2) * step, y + static_cast<float>(v % 2) * step,
                              static_cast<float>(l)};
            qpfSetVertexPoint(vertex, point);
            qpfAddVERTEX(strip, vertex);
          }
          qpfAddGeometry(patch, strip);
          // A strip is one step high, so moving on by two leaves a gap of one step.
          y += 2 * step;
        }
      }
    }
  }
  return file;
}

qpfFile* buildMaterialFile(int materials, int textures) {
  qpfFile* file = qpfNewFile("materials");
  stampFixedDate(file);
  qpfSetFileFormat(file, 1);
  for (int m = 0; m < materials; ++m) {
    qpfMaterial* material = qpfCreateMaterial();
    // The name needs a copy of its own because the string built here is gone at the end of the
    // statement. Numbering starts at 0, with paint0.
    qpfSetMaterialName(material, qpgStrdup(("paint" + std::to_string(m)).c_str(), "buildMaterialFile"));
    qpfAddMaterial(file, material);
  }
  for (int t = 0; t < textures; ++t) {
    qpfTexture* texture = qpfCreateTexture();
    qpfSetTextureName(texture, qpgStrdup(("wood" + std::to_string(t)).c_str(), "buildMaterialFile"));
    qpfAddTexture(file, texture);
  }
  return file;
}

bool writeModel(qpfFile* file, const std::string& path) {
  int result = qpfWriteFile(path.c_str(), file);
  // The record is freed after a failed write too, so the caller must not use it again in either
  // case.
  qpfFreeFile(file);
  return result == 0;
}

}  // namespace kqttest
