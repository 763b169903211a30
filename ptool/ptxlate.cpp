// Translation over the model hierarchy: every point plus the offset, the
// bound tree last.
#include "ptool/ptxlate.h"

#include "pfile/pfmodel.h"
#include "ptool/ptgwalk.h"
#include "util/pgeneral.h"

using kqt::ptwalk::carriesVertices;

namespace {

// The sum is formed in double and rounded to float once, when stored. Far from the origin a small
// offset can vanish: 16777216 + 1 stores 16777216 again.
void addOffset(float p[3], const float offset[3]) {
  for (int k = 0; k < 3; ++k) p[k] = static_cast<float>(static_cast<double>(p[k]) + offset[k]);
}

}  // namespace

// Moves the points in place, choosing the list to walk by the geometry's kind. Vertex normals are
// not touched, since a shift leaves directions as they were.
int qptTranslateGeometry(qpfGeometry* geometry, const float offset[3]) {
  if (geometry == nullptr) return qpgNullPointer("qptTranslateGeometry");
  const std::int32_t kind = geometry->kind;
  if (carriesVertices(kind)) {
    for (qpfVertex* v = qpfGetFrstVERTEX(geometry); v != nullptr; v = qpfVertexNext(v)) addOffset(v->point, offset);
  } else if (kind == kqpfSphereList) {
    for (qpfSphereNode* s = qpfGetFrstSphere(geometry); s != nullptr; s = qpfGetNextSphere(s))
      addOffset(s->centre, offset);
  } else if (kind == kqpfText) {
    // Only the position of each string moves; the orientation kept on the text geometry holds for
    // any offset.
    for (qpfTextNode* t = qpfGetFrstText(geometry); t != nullptr; t = qpfGetNextText(t))
      addOffset(t->position, offset);
  } else {
    // Nothing of this geometry has moved yet, but geometries the caller walked before it keep
    // their offset: no level undoes a partial move.
    return qpgFail(kErrBadArgument, "Unknown geometry type (%d) given to qptTranslateGeometry\n", kind);
  }
  return 0;
}

int qptTranslatePatch(qpfPatch* patch, const float offset[3]) {
  if (patch == nullptr) return qpgNullPointer("qptTranslatePatch");
  for (qpfGeometry* g = qpfGetFrstGeometry(patch); g != nullptr; g = qpfGetNextGeometry(g))
    if (qptTranslateGeometry(g, offset) != 0) return -1;
  return 0;
}

int qptTranslateLOD(qpfLOD* lod, const float offset[3]) {
  if (lod == nullptr) return qpgNullPointer("qptTranslateLOD");
  if (lod->referenceFlag != 0) {
    addOffset(lod->reference, offset);
    // Any non-zero flag ends up as exactly 1.
    lod->referenceFlag = 1;
  }
  for (qpfPatch* p = qpfGetFrstPatch(lod); p != nullptr; p = qpfGetNextPatch(p))
    if (qptTranslatePatch(p, offset) != 0) return -1;
  return 0;
}

int qptTranslateObject(qpfObject* object, const float offset[3]) {
  if (object == nullptr) return qpgNullPointer("qptTranslateObject");
  for (qpfLOD* lod = qpfGetFrstLOD(object); lod != nullptr; lod = qpfGetNextLOD(lod))
    if (qptTranslateLOD(lod, offset) != 0) return -1;
  return 0;
}

// A bound whose automatic flag is clear ends the descent, so its children stay put too, even
// automatic ones.
int qptTranslateBound(qpfBound* bound, const float offset[3]) {
  if (bound == nullptr || bound->automatic == 0) return 0;
  if (bound->sphereValid) {
    addOffset(bound->centre, offset);
    bound->sphereValid = 1;
  }
  // The box's corners are in its own frame: the offset is rotated into that
  // frame (by the inverse of the orientation) before it is added.
  if (bound->boxValid) {
    const qmEuler e{bound->orientation[0], bound->orientation[1], bound->orientation[2]};
    qmQuat q, inverse;
    qfromeul(&q, &e);
    qinvert(&inverse, &q);
    // With a zero orientation the shift equals the offset; for a box turned 90 degrees about z, an
    // offset along x becomes one of the same length along the box's y axis.
    qmVector local{offset[0], offset[1], offset[2]};
    rotquat3(&local, &local, &inverse);
    const float shift[3] = {local.x, local.y, local.z};
    // Both corners take the same shift, so the box keeps its size, and its orientation needs no
    // change.
    addOffset(bound->maximum, shift);
    addOffset(bound->minimum, shift);
  }
  if (bound->pmesh != nullptr) {
    qpfGeometry* pmesh = bound->pmesh;
    (void)qptTranslateGeometry(pmesh, offset);
    qpfSetBoundPmesh(bound, pmesh);
  }
  // Children get the original offset, not the shift rotated for this box; each one rotates it into
  // its own frame.
  for (qpfBound* child = qpfGetFrstBound(bound); child != nullptr; child = qpfGetNextBound(child))
    if (qptTranslateBound(child, offset) != 0) return -1;
  return 0;
}

// The bound tree moves only after every object succeeded; a failure returns earlier and leaves the
// bounds at their old place.
int qptTranslateFile(qpfFile* file, const float offset[3]) {
  if (file == nullptr) return qpgNullPointer("qptTranslateFile");
  for (qpfObject* o = qpfGetFrstObject(file); o != nullptr; o = qpfGetNextObject(o))
    if (qptTranslateObject(o, offset) != 0) return -1;
  if (qpfGetFileBound(file) != nullptr) (void)qptTranslateBound(qpfGetFileBound(file), offset);
  return 0;
}
