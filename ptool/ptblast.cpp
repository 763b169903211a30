// The per-patch blast: mesh the patch, box blasting, cylinder blasting, and
// unload the patch and the two new patches.
#include "ptool/ptblast.h"

#include "pfile/pfgeom.h"
#include "pfile/pfobject.h"
#include "pfile/pfsurface.h"
#include "ptool/ptmesh.h"
#include "ptool/ptmload.h"
#include "ptool/ptunload.h"
#include "util/pgeneral.h"

namespace {

constexpr int32_t kBlastLostFlags = 1 | 2 | 8;  // normal, cooked colour, texture

// A new patch after the blasted one's LOD's last, with its surface.
qpfPatch* newPatchLike(qpfPatch* patch) {
  qpfPatch* added = qpfCreatePatch();
  (void)qpfAddPatch(qpfGetPatchParent(patch), added);
  qpfCopySurface(added, patch);
  return added;
}

// Unloads a new patch; it is freed when it received no geometry.
int unloadNew(qpfPatch* added, qptMesh* mesh, uint32_t mode) {
  if (added == nullptr) return 0;
  const int result = qptMeshUnloadPatch(added, mesh, mode);
  if (qpfGetFrstGeometry(added) == nullptr) (void)qpfFreePatch(added);
  return result;
}

}  // namespace

int qptBlastPatch(qpfPatch* patch, int32_t hashSize, qptCylBlastState* state, uint32_t unloadMode, int32_t* dropped,
                  int32_t verbose) {
  if (patch == nullptr || state == nullptr) return qpgNullPointer("qptBlastPatch");
  qpfSetSurfaceVertex(patch, kBlastLostFlags, 0);
  qptMesh* mesh = qptCreateMesh(hashSize, 1);
  if (qptMeshLoadPatch(mesh, patch) != 0) {
    qptFreeMesh(mesh);
    return -1;
  }
  if (dropped != nullptr) *dropped = mesh->droppedCount;
  if (verbose != 0) {
    qpgPrint("Blasting Patch with %d good triangles, %d small ones dropped\n", mesh->triangleCount,
             mesh->droppedCount);
  }
  int result = 0;
  qpfPatch* boxPatch = nullptr;
  qpfPatch* cylinderPatch = nullptr;
  if (state->boxBlast != 0) {
    if (verbose != 0) qpgPrint("Box Blasting -     ");
    boxPatch = newPatchLike(patch);
    qpfSetSurfaceB_Material(boxPatch, 3, nullptr);
    if (qptBoxBlastMesh(mesh, patch, boxPatch, state->maxSmallSide, state->ratioTolerance, state->edgeTolerance,
                        state->normalTolerance, verbose) != 0) {
      result = -1;
    }
    if (verbose != 0) qpgPrint("\b\b\b\b%d triangles\n", mesh->triangleCount);
  }
  if (result == 0 && state->cylinderBlast > 0) {
    cylinderPatch = newPatchLike(patch);
    if (verbose != 0) qpgPrint("Cylinder Blasting -     ");
    if (qptCylBlastMesh(mesh, patch, cylinderPatch, state, verbose) != 0) result = -1;
    if (verbose != 0) qpgPrint("\b\b\b\b%d triangles\n", mesh->triangleCount);
  }
  // note: the mesh is unloaded whatever happened, so no triangle is left
  // behind in it when it is freed.
  if (qptMeshUnloadPatch(patch, mesh, unloadMode) != 0) result = -1;
  if (unloadNew(boxPatch, mesh, unloadMode) != 0) result = -1;
  if (unloadNew(cylinderPatch, mesh, unloadMode) != 0) result = -1;
  qptFreeMesh(mesh);
  return result;
}
