// Cooking a model: a fixed colour into every vertex, and the patch surfaces
// switched from normals to cooked colour.
#include "ptool/ptcook.h"

#include "pfile/pfgeom.h"
#include "pfile/pfmater.h"
#include "pfile/pfobject.h"
#include "pfile/pfvertex.h"
#include "util/edition.h"
#include "util/pgeneral.h"

namespace {

// The surface bits change before any vertex does, so when a geometry fails, the patch is already
// marked as cooked while that geometry and the ones after it keep their old colours.
int cookPatch(qpfPatch* patch, const float colour[4]) {
  qpfSetSurfaceVertex(patch, kqpfVertexNormal, 0);
  qpfSetSurfaceVertex(patch, kqpfVertexColour, 1);
  for (qpfGeometry* g = qpfGetFrstGeometry(patch); g != nullptr; g = qpfGetNextGeometry(g)) {
    int result = qptCookGeometry(g, colour);
    if (result != 0) return result;
  }
  return 0;
}

// The kwl tool line: the diffuse colour of the patch's named front material,
// when the file holds it.
bool materialColour(const qpfFile* file, const qpfPatch* patch, float colour[4]) {
  char* name = nullptr;
  // Leaves `colour` unwritten when the material is not named or has no name.
  if (qpfGetSurfaceF_Material(patch, &name) != kqpfMaterialNamed || name == nullptr) return false;
  const qpfMaterial* material = qpfFindMaterial(file, name);
  if (material == nullptr) return false;
  return qpfGetMaterialDiffuse(material, colour) == 0;
}

}  // namespace

int qptCookGeometry(qpfGeometry* geometry, const float colour[4]) {
  if (geometry == nullptr || colour == nullptr) return qpgNullPointer("qptCookGeometry");
  // Kinds with vertices are settled here, so the switch below only has to tell the known kinds
  // without vertices from unknown ones.
  if (qpfKindHasVertices(qpfGetGeometryType(geometry))) {
    for (qpfVertex* v = qpfGetFrstVERTEX(geometry); v != nullptr; v = qpfGetNextVERTEX(v)) {
      qpfSetVertexColour(v, colour);
    }
    return 0;
  }
  switch (qpfGetGeometryType(geometry)) {
    case kqpfSphereList:
    case kqpfText:
      return 0;
    default:
      return qpgFail(kErrBadArgument, "Unknown geometry type (%d) given to qptCookGeometry\n",
                     static_cast<int>(qpfGetGeometryType(geometry)));
  }
}

int qptCookFile(qpfFile* file, const float colour[4]) {
  // Read before the null test, because a null `colour` is an error only outside the kwl tool line.
  const bool ownColours = kqt::qEdition().toolLine == kqt::ToolLine::Kwl;
  if (file == nullptr || (colour == nullptr && !ownColours)) return qpgNullPointer("qptCookFile");
  for (qpfObject* o = qpfGetFrstObject(file); o != nullptr; o = qpfGetNextObject(o)) {
    for (qpfLOD* l = qpfGetFrstLOD(o); l != nullptr; l = qpfGetNextLOD(l)) {
      for (qpfPatch* p = qpfGetFrstPatch(l); p != nullptr; p = qpfGetNextPatch(p)) {
        float own[4];
        // A patch without a usable material keeps its normals, surface bits and vertex colours;
        // the walk goes on with the next patch.
        if (ownColours && !materialColour(file, p, own)) continue;
        int result = cookPatch(p, ownColours ? own : colour);
        // Patches cooked before the failure stay cooked, as nothing is rolled back.
        if (result != 0) return result;
      }
    }
  }
  return 0;
}
