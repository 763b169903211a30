// Transforms over the model hierarchy: points by the matrix, normals by its
// 3x3 part, orientations composed with it, the bound tree last.
#include "ptool/ptxform.h"

#include <cmath>

#include "pfile/pfmodel.h"
#include "ptool/ptgwalk.h"
#include "util/pgeneral.h"

using kqt::ptwalk::carriesVertices;
using kqt::ptwalk::orientationMatrix;

namespace {

// Single-precision pi / 180.
constexpr float kDegreesToRadians = 0.017453293f;

void xformPoint(float p[3], const qmMatrix* m) {
  qmVector v{p[0], p[1], p[2]};
  pxfrmmat(&v, &v, m);
  p[0] = v.x;
  p[1] = v.y;
  p[2] = v.z;
}

// note: a normal is a direction, so it turns by the 3x3 part alone; for a
// rotation the translation row is zero and the bits are those of the point
// transform. A normal of length 0 stays as it was.
void xformNormal(float n[3], const qmMatrix* m) {
  qmVector v{n[0], n[1], n[2]};
  vxfrmmat(&v, &v, m);
  const double x = v.x, y = v.y, z = v.z;
  const float length = static_cast<float>(std::sqrt(x * x + y * y + z * z));
  if (!(length > 0.0f)) return;
  n[0] = static_cast<float>(x / length);
  n[1] = static_cast<float>(y / length);
  n[2] = static_cast<float>(z / length);
}

// The orientation (Euler angles) of R M, R the matrix of `angles`. note: when
// R M is no rotation with scale (pesfromm refuses), the angles it would give
// are zeros, not the old orientation: the old one is kept instead.
void turnOrientation(float angles[3], const qmMatrix* m) {
  qmMatrix r = orientationMatrix(angles);
  matmulth(&r, &r, m);
  qmEuler e;
  if (pesfromm(nullptr, &e, nullptr, &r) == 0) return;
  angles[0] = e.x;
  angles[1] = e.y;
  angles[2] = e.z;
}

}  // namespace

void qptEulerToMatrix(qmMatrix* matrix, float xDegrees, float yDegrees, float zDegrees) {
  const float radians[3] = {xDegrees * kDegreesToRadians, yDegrees * kDegreesToRadians, zDegrees * kDegreesToRadians};
  *matrix = orientationMatrix(radians);
}

void qptXformPoint(float out[3], const float in[3], const qmMatrix* matrix) {
  qmVector v{in[0], in[1], in[2]};
  pxfrmmat(&v, &v, matrix);
  out[0] = v.x;
  out[1] = v.y;
  out[2] = v.z;
}

int qptXformGeometry(qpfGeometry* geometry, int normals, const qmMatrix* matrix) {
  if (geometry == nullptr) return qpgNullPointer("qptXformGeometry");
  const std::int32_t kind = geometry->kind;
  if (carriesVertices(kind)) {
    const bool turnNormals = normals != 0 && (qpfGetVertexLayout()->flags & kqpfVertexNormal);
    for (qpfVertex* v = qpfGetFrstVERTEX(geometry); v != nullptr; v = qpfVertexNext(v)) {
      xformPoint(v->point, matrix);
      if (turnNormals) {
        float n[3];
        qpfGetVertexNormal(v, n);
        xformNormal(n, matrix);
        qpfSetVertexNormal(v, n);
      }
    }
  } else if (kind == kqpfSphereList) {
    for (qpfSphereNode* s = qpfGetFrstSphere(geometry); s != nullptr; s = qpfGetNextSphere(s))
      xformPoint(s->centre, matrix);
  } else if (kind == kqpfText) {
    turnOrientation(qpfGeometryText(geometry)->orientation, matrix);
    for (qpfTextNode* t = qpfGetFrstText(geometry); t != nullptr; t = qpfGetNextText(t))
      xformPoint(t->position, matrix);
  } else {
    return qpgFail(kErrBadArgument, "Unknown geometry type (%d) given to qptXformGeometry\n", kind);
  }
  return 0;
}

int qptXformPatch(qpfPatch* patch, const qmMatrix* matrix) {
  if (patch == nullptr) return qpgNullPointer("qptXformPatch");
  const int normals = (qpfGetSurfaceVertex(patch) & kqpfVertexNormal) ? 1 : 0;
  for (qpfGeometry* g = qpfGetFrstGeometry(patch); g != nullptr; g = qpfGetNextGeometry(g))
    if (qptXformGeometry(g, normals, matrix) != 0) return -1;
  return 0;
}

int qptXformLOD(qpfLOD* lod, const qmMatrix* matrix) {
  if (lod == nullptr) return qpgNullPointer("qptXformObject");
  if (lod->referenceFlag != 0) {
    xformPoint(lod->reference, matrix);
    lod->referenceFlag = 1;
  }
  for (qpfPatch* p = qpfGetFrstPatch(lod); p != nullptr; p = qpfGetNextPatch(p))
    if (qptXformPatch(p, matrix) != 0) return -1;
  return 0;
}

int qptXformObject(qpfObject* object, const qmMatrix* matrix) {
  if (object == nullptr) return qpgNullPointer("qptXformObject");
  for (qpfLOD* lod = qpfGetFrstLOD(object); lod != nullptr; lod = qpfGetNextLOD(lod))
    if (qptXformLOD(lod, matrix) != 0) return -1;
  return 0;
}

int qptXformBound(qpfBound* bound, const qmMatrix* matrix) {
  if (bound == nullptr || bound->automatic == 0) return 0;
  if (bound->sphereValid) {
    xformPoint(bound->centre, matrix);
    bound->sphereValid = 1;
  }
  // The box's extents are in its own frame: only the frame turns.
  if (bound->boxValid) {
    turnOrientation(bound->orientation, matrix);
    bound->boxValid = 1;
  }
  if (bound->pmesh != nullptr) {
    qpfGeometry* pmesh = bound->pmesh;
    (void)qptXformGeometry(pmesh, 0, matrix);
    qpfSetBoundPmesh(bound, pmesh);
  }
  for (qpfBound* child = qpfGetFrstBound(bound); child != nullptr; child = qpfGetNextBound(child))
    if (qptXformBound(child, matrix) != 0) return -1;
  return 0;
}

int qptXformFile(qpfFile* file, const qmMatrix* matrix) {
  if (file == nullptr) return qpgNullPointer("qptXformFile");
  for (qpfObject* o = qpfGetFrstObject(file); o != nullptr; o = qpfGetNextObject(o))
    if (qptXformObject(o, matrix) != 0) return -1;
  if (qpfGetFileBound(file) != nullptr) (void)qptXformBound(qpfGetFileBound(file), matrix);
  return 0;
}
