// Scaling and the unit switch over the model hierarchy.
#include "ptool/ptscale.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

#include "pfile/pfmodel.h"
#include "ptool/ptflip.h"
#include "ptool/ptgwalk.h"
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

// The factors of a normal under the scale: the inverse transpose of the
// scale is (1/x, 1/y, 1/z); its multiple (yz, xz, xy) by the determinant
// needs no division, so a zero factor is no fault (a projection flattens the
// normals onto the collapsed axis). note: the determinant's sign is put back,
// so that under a mirror the normal agrees with the reversed winding.
// qptScaleNormalFactors keeps its own older correction for its callers.
void inverseTransposeFactors(const float s[3], float factors[3]) {
  const double x = s[0], y = s[1], z = s[2];
  const double sign = x * y * z < 0.0 ? -1.0 : 1.0;
  factors[0] = static_cast<float>(sign * y * z);
  factors[1] = static_cast<float>(sign * x * z);
  factors[2] = static_cast<float>(sign * x * y);
}

// n becomes (n_k f_k) normalised; a normal that would have no length stays.
void turnNormal(float n[3], const float factors[3]) {
  double m[3];
  double sum = 0.0;
  for (int k = 0; k < 3; ++k) {
    m[k] = static_cast<double>(n[k]) * factors[k];
    sum += m[k] * m[k];
  }
  const float length = static_cast<float>(std::sqrt(sum));
  if (!(length > 0.0f) || !std::isfinite(length)) return;
  for (int k = 0; k < 3; ++k) n[k] = static_cast<float>(m[k] / length);
}

// One-sided scaling of a bound and its children. note: the map is not
// linear, so two-sided scaling of the bounds would let the untouched side's
// geometry leave them (a factor below 1). Per axis it moves points by at most
// L_k = |s_k| (both sides) or max(1, |s_k|) (one side) times their distance,
// and is monotonic for a factor of 0 or more; so a sphere keeps its points
// about its scaled centre with its radius times the largest L_k, and a box
// keeps them within the image of its world box (taken back into its own
// frame). The root sphere is recomputed from the scaled file.
float sideStretch(const float scale[3], const std::int32_t sides[3]) {
  float most = 0.0f;
  for (int k = 0; k < 3; ++k) {
    const float magnitude = std::fabs(scale[k]);
    most = std::max(most, sides[k] == 0 ? magnitude : std::max(1.0f, magnitude));
  }
  return most;
}

// Never below the exact product: the bound must still hold its points.
float mulUp(float a, float b) {
  const double exact = static_cast<double>(a) * static_cast<double>(b);
  float r = static_cast<float>(exact);
  if (static_cast<double>(r) < exact) r = std::nextafter(r, std::numeric_limits<float>::infinity());
  return r;
}

// The interval [lo, hi] of axis k through one-sided scaling: the map is
// piecewise linear with its break at 0, so the ends come from lo, hi and 0.
void scaleNPInterval(float& lo, float& hi, float s, std::int32_t side) {
  auto f = [&](float p) {
    const bool moves = (p > 0.0f && side >= 0) || (p < 0.0f && side <= 0);
    return moves ? mul(p, s) : p;
  };
  const float a = f(lo), b = f(hi);
  float newLo = std::min(a, b), newHi = std::max(a, b);
  if (lo < 0.0f && hi > 0.0f) {
    newLo = std::min(newLo, 0.0f);
    newHi = std::max(newHi, 0.0f);
  }
  lo = newLo;
  hi = newHi;
}

// The box of the 8 corners of (minimum, maximum) transformed by m (corner i
// takes axis k from the minimum when bit k of i is set). note: the box of a
// box's corners holds the whole transformed box, as it is their hull.
void boxOfCorners(const float minimum[3], const float maximum[3], const qmMatrix& m, float outMin[3],
                  float outMax[3]) {
  for (int k = 0; k < 3; ++k) {
    outMin[k] = 3.4028235e38f;
    outMax[k] = -3.4028235e38f;
  }
  for (int i = 0; i < 8; ++i) {
    qmVector c{(i & 1) ? minimum[0] : maximum[0], (i & 2) ? minimum[1] : maximum[1], (i & 4) ? minimum[2] : maximum[2]};
    pxfrmmat(&c, &c, &m);
    const float p[3] = {c.x, c.y, c.z};
    qpfCalcPointBBox(outMin, outMax, p);
  }
}

void scaleNPBox(qpfBound* bound, const float scale[3], const std::int32_t sides[3]) {
  const qmMatrix m = kqt::ptwalk::orientationMatrix(bound->orientation);
  qmMatrix inverse;
  matinvh(&inverse, &m);
  float lo[3], hi[3];
  boxOfCorners(bound->minimum, bound->maximum, m, lo, hi);
  for (int k = 0; k < 3; ++k) scaleNPInterval(lo[k], hi[k], scale[k], sides[k]);
  float mn[3], mx[3];
  boxOfCorners(lo, hi, inverse, mn, mx);
  std::copy(mn, mn + 3, bound->minimum);
  std::copy(mx, mx + 3, bound->maximum);
  bound->boxValid = 1;
}

int scaleNPBound(qpfBound* bound, const float scale[3], const std::int32_t sides[3], qpfFile* file) {
  if (bound == nullptr || bound->automatic == 0) return 0;
  if (bound->sphereValid) {
    if (file != nullptr) {
      (void)qpfGetFileBSphere(bound, file);
    } else {
      qptScaleNPPoint(bound->centre, scale, sides);
      bound->radius = mulUp(bound->radius, sideStretch(scale, sides));
      bound->sphereValid = 1;
    }
  }
  if (bound->boxValid) scaleNPBox(bound, scale, sides);
  if (bound->pmesh != nullptr) {
    qpfGeometry* pmesh = bound->pmesh;
    (void)qptScaleNPGeometry(pmesh, scale, sides);
    qpfSetBoundPmesh(bound, pmesh);
  }
  for (qpfBound* child = qpfGetFrstBound(bound); child != nullptr; child = qpfGetNextBound(child))
    if (scaleNPBound(child, scale, sides, nullptr) != 0) return -1;
  return 0;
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

// note: radii and distances are lengths, so they take the factors'
// magnitudes: a mirror (-1, 1, 1) or (-1, -1, -1) keeps them as they are and
// is no reason for the warning.
float qptGetUniformScale(const float scale[3]) {
  const float x = std::fabs(scale[0]), y = std::fabs(scale[1]), z = std::fabs(scale[2]);
  if (x == y && z == x) return x;
  if (qpgWarningsOn())
    qpgWarning("Cannot non-uniformly scale a LOD Reference or Sphere radius.\nResult will be the average scale\n");
  return static_cast<float>((static_cast<double>(x) + y + z) / 3.0);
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
  if (correct) inverseTransposeFactors(scale, correction);
  const std::int32_t kind = geometry->kind;
  if (carriesVertices(kind)) {
    for (qpfVertex* v = firstVertex(geometry); v != nullptr; v = qpfVertexNext(v)) {
      scalePoint(v->point, scale);
      if (correct) {
        float n[3];
        qpfGetVertexNormal(v, n);
        turnNormal(n, correction);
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
    for (qpfVertex* v = firstVertex(geometry); v != nullptr; v = qpfVertexNext(v)) qptScaleNPPoint(v->point, scale, sides);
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
  if (qpfGetFileBound(file) != nullptr) (void)scaleNPBound(qpfGetFileBound(file), scale, sides, file);
  return 0;
}
