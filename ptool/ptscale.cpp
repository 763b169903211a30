// Scaling and the unit switch over the model hierarchy.
#include "ptool/ptscale.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "pfile/pfmodel.h"
#include "ptool/ptflip.h"
#include "util/pgeneral.h"
#include "util/qm.h"

namespace {

float mul(float a, float b) { return static_cast<float>(static_cast<double>(a) * static_cast<double>(b)); }

void scalePoint(float p[3], const float s[3]) {
  for (int k = 0; k < 3; ++k) p[k] = mul(p[k], s[k]);
}

qpfVertex* firstVertex(qpfGeometry* g) {
  if (g->kind == kqpfPmesh) return qpfGeometryPmesh(g)->first;
  const qpfVertexList* body = qpfGeometryVertexList(g);
  return body != nullptr ? body->first : nullptr;
}

bool carriesVertices(std::int32_t kind) {
  return kind == kqpfPolygon || kind == kqpfTristrip || kind == kqpfPolystrip || kind == kqpfPmesh ||
         kind == kqpfLine || kind == kqpfPointList;
}

int unknownKind(std::int32_t kind) {
  return qpgFail(kErrBadArgument, "Unknown geometry type (%d) given to qptScaleGeometry\n", kind);
}

template <class Each>
int eachGeometry(qpfPatch* patch, Each each) {
  for (qpfGeometry* g = qpfGetFrstGeometry(patch); g != nullptr; g = qpfGetNextGeometry(g))
    if (each(g) != 0) return -1;
  return 0;
}

int scalePatchAs(qpfPatch* patch, const float scale[3], const char* reportName) {
  if (patch == nullptr) return qpgNullPointer(reportName);
  const int normals = (qpfGetSurfaceVertex(patch) & kqpfVertexNormal) ? 1 : 0;
  return eachGeometry(patch, [&](qpfGeometry* g) { return qptScaleGeomtry(g, normals, scale); });
}

int scaleNPPatchAs(qpfPatch* patch, const float scale[3], const std::int32_t sides[3], const char* reportName) {
  if (patch == nullptr) return qpgNullPointer(reportName);
  return eachGeometry(patch, [&](qpfGeometry* g) { return qptScaleNPGeometry(g, scale, sides); });
}

}  // namespace

float qptGetUniformScale(const float scale[3]) {
  if (scale[0] == scale[1] && scale[2] == scale[0]) return scale[0];
  if (qpgWarningsOn())
    qpgWarning("Cannot non-uniformly scale a LOD Reference or Sphere radius.\nResult will be the average scale\n");
  return static_cast<float>((static_cast<double>(scale[0]) + scale[1] + scale[2]) / 3.0);
}

void qptScaleNormalFactors(const float scale[3], float correction[3]) {
  const double x = scale[0], y = scale[1], z = scale[2];
  const float length = static_cast<float>(std::sqrt(x * x + y * y + z * z));
  for (int k = 0; k < 3; ++k) {
    float c = static_cast<float>(static_cast<double>(length) - std::fabs(static_cast<double>(scale[k])));
    correction[k] = scale[k] < 0.0f ? -c : c;
  }
}

void qptCorrectNormal(float normal[3], const float correction[3]) {
  double dot = 0.0;
  for (int k = 0; k < 3; ++k) dot += static_cast<double>(normal[k]) * correction[k];
  if (!(std::fabs(dot) > 0.001)) return;
  double m[3];
  double sum = 0.0;
  for (int k = 0; k < 3; ++k) {
    m[k] = static_cast<double>(normal[k]) * correction[k];
    sum += m[k] * m[k];
  }
  const float length = static_cast<float>(std::sqrt(sum));
  for (int k = 0; k < 3; ++k) normal[k] = static_cast<float>(m[k] / length);
}

void qptScaleNPPoint(float point[3], const float scale[3], const std::int32_t sides[3]) {
  for (int k = 0; k < 3; ++k) {
    if ((point[k] > 0.0f && sides[k] >= 0) || (point[k] < 0.0f && sides[k] <= 0)) point[k] = mul(point[k], scale[k]);
  }
}

int qptScaleGeomtry(qpfGeometry* geometry, int normals, const float scale[3]) {
  if (geometry == nullptr) return qpgNullPointer("qptScaleGeomtry");
  float correction[3] = {0, 0, 0};
  const bool uniform = scale[0] == scale[1] && scale[1] == scale[2];
  bool correct = normals != 0 && !uniform && (qpfGetVertexLayout()->flags & kqpfVertexNormal);
  if (correct) qptScaleNormalFactors(scale, correction);
  const std::int32_t kind = geometry->kind;
  if (carriesVertices(kind)) {
    for (qpfVertex* v = firstVertex(geometry); v != nullptr; v = v->next) {
      scalePoint(v->point, scale);
      if (correct) {
        float n[3];
        qpfGetVertexNormal(v, n);
        qptCorrectNormal(n, correction);
        qpfSetVertexNormal(v, n);
      }
    }
  } else if (kind == kqpfSphereList) {
    const float u = qptGetUniformScale(scale);
    for (qpfSphereNode* s = qpfGetFrstSphere(geometry); s != nullptr; s = qpfGetNextSphere(s)) {
      scalePoint(s->centre, scale);
      s->radius = mul(s->radius, u);
    }
  } else if (kind == kqpfText) {
    scalePoint(qpfGeometryText(geometry)->scale, scale);
    for (qpfTextNode* t = qpfGetFrstText(geometry); t != nullptr; t = qpfGetNextText(t)) scalePoint(t->position, scale);
  } else {
    return unknownKind(kind);
  }
  const double product = static_cast<double>(scale[0]) * scale[1] * scale[2];
  // note: normals corrected for a mirroring vector already face the mirrored
  // way; only uncorrected ones are negated with the winding.
  if (product < 0.0) (void)qptFlipGeometry(geometry, correct ? 0 : 1);
  return 0;
}

int qptScalePatch(qpfPatch* patch, const float scale[3]) { return scalePatchAs(patch, scale, "qptScalePatch"); }
int qptScaleGeogroup(qpfPatch* patch, const float scale[3]) { return scalePatchAs(patch, scale, "qptScaleGeogroup"); }

int qptScaleLOD(qpfLOD* lod, const float scale[3]) {
  if (lod == nullptr) return qpgNullPointer("qptScaleObject");
  if (lod->inDistance >= 0.0f) {
    const float u = qptGetUniformScale(scale);
    lod->inDistance = mul(lod->inDistance, u);
    // note: a negative out distance marks "no limit" and is not a length.
    if (lod->outDistance >= 0.0f) lod->outDistance = mul(lod->outDistance, u);
    if (lod->referenceFlag != 0) scalePoint(lod->reference, scale);
  }
  for (qpfPatch* p = qpfGetFrstPatch(lod); p != nullptr; p = qpfGetNextPatch(p))
    if (qptScalePatch(p, scale) != 0) return -1;
  return 0;
}

int qptScaleObject(qpfObject* object, const float scale[3]) {
  if (object == nullptr) return qpgNullPointer("qptScaleObject");
  for (qpfLOD* lod = qpfGetFrstLOD(object); lod != nullptr; lod = qpfGetNextLOD(lod))
    if (qptScaleLOD(lod, scale) != 0) return -1;
  return 0;
}

int qptScaleBound(qpfBound* bound, const float scale[3], qpfFile* file) {
  if (bound == nullptr || bound->automatic == 0) return 0;
  if (bound->sphereValid) {
    if (file != nullptr) {
      (void)qpfGetFileBSphere(bound, file);
    } else {
      scalePoint(bound->centre, scale);
      bound->radius = mul(bound->radius, qptGetUniformScale(scale));
      bound->sphereValid = 1;
    }
  }
  if (bound->boxValid) {
    qmEuler e{bound->orientation[0], bound->orientation[1], bound->orientation[2]};
    qmQuat q;
    qfromeul(&q, &e);
    qmMatrix m, inverse;
    mfromq(&m, &q);
    matinvh(&inverse, &m);
    float mn[3] = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    float mx[3] = {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
    for (int i = 0; i < 8; ++i) {
      qmVector c{(i & 1) ? bound->minimum[0] : bound->maximum[0], (i & 2) ? bound->minimum[1] : bound->maximum[1],
                 (i & 4) ? bound->minimum[2] : bound->maximum[2]};
      pxfrmmat(&c, &c, &m);
      c.x = mul(c.x, scale[0]);
      c.y = mul(c.y, scale[1]);
      c.z = mul(c.z, scale[2]);
      pxfrmmat(&c, &c, &inverse);
      const float p[3] = {c.x, c.y, c.z};
      qpfCalcPointBBox(mn, mx, p);
    }
    std::copy(mn, mn + 3, bound->minimum);
    std::copy(mx, mx + 3, bound->maximum);
    bound->boxValid = 1;
  }
  if (bound->pmesh != nullptr) {
    qpfGeometry* pmesh = bound->pmesh;
    (void)qptScaleGeomtry(pmesh, 0, scale);
    qpfSetBoundPmesh(bound, pmesh);
  }
  for (qpfBound* child = qpfGetFrstBound(bound); child != nullptr; child = qpfGetNextBound(child))
    if (qptScaleBound(child, scale, nullptr) != 0) return -1;
  return 0;
}

int qptScaleFile(qpfFile* file, const float scale[3]) {
  if (file == nullptr) return qpgNullPointer("qptScaleFile");
  for (qpfObject* o = qpfGetFrstObject(file); o != nullptr; o = qpfGetNextObject(o))
    if (qptScaleObject(o, scale) != 0) return -1;
  if (qpfGetFileBound(file) != nullptr) (void)qptScaleBound(qpfGetFileBound(file), scale, file);
  return 0;
}

int qptConvertFileUnits(qpfFile* file, std::int32_t units) {
  if (file == nullptr) return -1;
  if (units == qpfGetFileUnits(file)) return 0;
  const float f = units != 0 ? kQptInchToMetre : kQptMetreToInch;
  const float scale[3] = {f, f, f};
  if (qptScaleFile(file, scale) != 0) return -1;
  qpfSetFileUnits(file, units);
  return 0;
}

int qptScaleNPGeometry(qpfGeometry* geometry, const float scale[3], const std::int32_t sides[3]) {
  if (geometry == nullptr) return qpgNullPointer("qptScaleGeomtry");
  const std::int32_t kind = geometry->kind;
  if (carriesVertices(kind)) {
    for (qpfVertex* v = firstVertex(geometry); v != nullptr; v = v->next) qptScaleNPPoint(v->point, scale, sides);
  } else if (kind == kqpfSphereList) {
    qpgFail(kErrBadArgument,
            "Attempt to scale a sphere on one side\nCentre will be correctly scaled, radius will not be changed\n");
    for (qpfSphereNode* s = qpfGetFrstSphere(geometry); s != nullptr; s = qpfGetNextSphere(s))
      qptScaleNPPoint(s->centre, scale, sides);
  } else if (kind == kqpfText) {
    qptScaleNPPoint(qpfGeometryText(geometry)->scale, scale, sides);
    for (qpfTextNode* t = qpfGetFrstText(geometry); t != nullptr; t = qpfGetNextText(t))
      qptScaleNPPoint(t->position, scale, sides);
  } else {
    return unknownKind(kind);
  }
  return 0;
}

int qptScaleNPPatch(qpfPatch* patch, const float scale[3], const std::int32_t sides[3]) {
  return scaleNPPatchAs(patch, scale, sides, "qptScaleNPPatch");
}
int qptScaleNPGeogroup(qpfPatch* patch, const float scale[3], const std::int32_t sides[3]) {
  return scaleNPPatchAs(patch, scale, sides, "qptScaleNPGeogroup");
}

int qptScaleNPLOD(qpfLOD* lod, const float scale[3], const std::int32_t sides[3]) {
  if (lod == nullptr) return qpgNullPointer("qptScaleNPLOD");
  if (lod->referenceFlag != 0) qptScaleNPPoint(lod->reference, scale, sides);
  for (qpfPatch* p = qpfGetFrstPatch(lod); p != nullptr; p = qpfGetNextPatch(p))
    if (qptScaleNPPatch(p, scale, sides) != 0) return -1;
  return 0;
}

int qptScaleNPObject(qpfObject* object, const float scale[3], const std::int32_t sides[3]) {
  if (object == nullptr) return qpgNullPointer("qptScaleNPObject");
  for (qpfLOD* lod = qpfGetFrstLOD(object); lod != nullptr; lod = qpfGetNextLOD(lod))
    if (qptScaleNPLOD(lod, scale, sides) != 0) return -1;
  return 0;
}

int qptScaleNPFile(qpfFile* file, const float scale[3], const std::int32_t sides[3]) {
  if (file == nullptr) return qpgNullPointer("qptScaleFile");
  for (qpfObject* o = qpfGetFrstObject(file); o != nullptr; o = qpfGetNextObject(o))
    if (qptScaleNPObject(o, scale, sides) != 0) return -1;
  if (qpfGetFileBound(file) != nullptr) (void)qptScaleBound(qpfGetFileBound(file), scale, file);
  return 0;
}
