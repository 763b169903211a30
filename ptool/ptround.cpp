// Rounding of points relative to the model's extent and of attributes to
// decimal places.
#include "ptool/ptround.h"

#include <cmath>

#include "pfile/pfgeom.h"
#include "pfile/pfnodes.h"
#include "pfile/pfobject.h"
#include "pfile/pfvertex.h"
#include "ptool/ptbbox.h"
#include "util/pgeneral.h"

namespace {

// 10^n as a float (exact up to 10^10; infinite beyond the float range).
float powerOfTen(int32_t n) { return static_cast<float>(std::pow(10.0, n)); }

// Points get one multiplier per axis, because each axis has its own extent; normals, colours and
// texture co-ordinates share a single one.
struct Multipliers {
  float point[3];
  float attribute;
};

void roundPoint(float p[3], const Multipliers& m) {
  for (int k = 0; k < 3; ++k) p[k] = qptRoundValue(p[k], m.point[k]);
}

// The flags must be those of the patch that holds the vertex, since they decide which attributes
// are read and written back. Normal components are rounded one by one and not rescaled here, so
// the length may drift slightly from 1.
void roundVertex(qpfVertex* v, uint8_t flags, const Multipliers& m) {
  roundPoint(v->point, m);
  if (flags & kqpfVertexNormal) {
    float n[3];
    qpfGetVertexNormal(v, n);
    for (float& c : n) c = qptRoundValue(c, m.attribute);
    qpfSetVertexNormal(v, n);
  }
  if (flags & kqpfVertexColour) {
    float c[4];
    qpfGetVertexColour(v, c);
    for (int k = 0; k < 3; ++k) c[k] = qptRoundValue(c[k], m.attribute);  // alpha unchanged
    qpfSetVertexColour(v, c);
  }
  if (flags & kqpfVertexTexture) {
    float t[2];
    qpfGetVertexTexture(v, t);
    for (float& c : t) c = qptRoundValue(c, m.attribute);
    qpfSetVertexTexture(v, t);
  }
}

void roundGeometry(qpfGeometry* g, uint8_t flags, const Multipliers& m) {
  // Kinds with vertices are finished here; of the rest only sphere centres and text positions are
  // rounded, and other kinds pass through unchanged.
  if (qpfKindHasVertices(qpfGetGeometryType(g))) {
    for (qpfVertex* v = qpfGetFrstVERTEX(g); v != nullptr; v = qpfVertexNext(v)) {
      roundVertex(v, flags, m);
    }
    return;
  }
  switch (qpfGetGeometryType(g)) {
    case kqpfSphereList:
      for (qpfSphereNode* s = qpfGetFrstSphere(g); s != nullptr; s = qpfGetNextSphere(s)) {
        roundPoint(s->centre, m);
      }
      break;
    case kqpfText:
      for (qpfTextNode* t = qpfGetFrstText(g); t != nullptr; t = qpfGetNextText(t)) {
        roundPoint(t->position, m);
      }
      break;
    default:
      break;
  }
}

}  // namespace

float qptRoundValue(float value, float multiplier) {
  // Halves go towards positive infinity: with multiplier 1, 2.5 gives 3 but -2.5 gives -2. With
  // multiplier 1000, 1.23456 becomes 1234.56, then 1235, then 1.235. The product is taken in
  // double so that a float product does not lose digits before the floor.
  double rounded = std::floor(static_cast<double>(value) * multiplier + 0.5) / multiplier;
  float result = static_cast<float>(rounded);
  return std::isfinite(result) ? result : value;
}

// Works from the magnitudes of both ends, not from the distance between them. With 6 figures and
// ends 150 and -50 the sum 200 takes three divisions to fall below 1, so 10^6 becomes 1000 and
// points keep three decimals.
float qptRoundAxisMultiplier(int32_t sigFigs, float maximum, float minimum) {
  float multiplier = powerOfTen(sigFigs);
  float m = std::fabs(maximum) + std::fabs(minimum);
  // A zero sum must leave here, as multiplying it by 10 would never reach 0.1 and the second loop
  // would not end.
  if (m == 0 || std::isnan(m)) return multiplier;
  if (std::isfinite(m)) {
    while (m >= 1) {
      multiplier /= 10;
      m /= 10;
    }
    // A sum of 0.02 takes one step to 0.2, so the multiplier grows tenfold.
    while (m < 0.1f) {
      multiplier *= 10;
      m *= 10;
    }
    return multiplier;
  }
  // note: the float sum overflowed (or an end is infinite): dividing an
  // infinite sum by 10 never brings it below 1, so count the digits in double.
  double wide = std::fabs(static_cast<double>(maximum)) + std::fabs(static_cast<double>(minimum));
  // An end that is itself infinite stays infinite in double too, and the loop below would never
  // finish.
  if (!std::isfinite(wide)) return powerOfTen(sigFigs);
  while (wide >= 1) {
    multiplier /= 10;
    wide /= 10;
  }
  return multiplier;
}

int qptRoundFvertex(qpfFile* file, int32_t sigFigs, int32_t decimals) {
  if (file == nullptr) return qpgNullPointer("qptRoundFvertex");
  if (sigFigs <= 0) sigFigs = 6;
  if (decimals <= 0) decimals = 4;
  Multipliers m{};
  m.attribute = powerOfTen(decimals);
  float maximum[3], minimum[3], size[3];
  int box = qptGetBBoxFile(file, maximum, minimum, size);
  if (box != 0) return box;
  // The multipliers are fixed from the box before any point changes, so equal co-ordinates in
  // different patches round to the same value.
  for (int k = 0; k < 3; ++k) m.point[k] = qptRoundAxisMultiplier(sigFigs, maximum[k], minimum[k]);
  for (qpfObject* o = qpfGetFrstObject(file); o != nullptr; o = qpfGetNextObject(o)) {
    for (qpfLOD* l = qpfGetFrstLOD(o); l != nullptr; l = qpfGetNextLOD(l)) {
      for (qpfPatch* p = qpfGetFrstPatch(l); p != nullptr; p = qpfGetNextPatch(p)) {
        uint8_t flags = qpfGetSurfaceVertex(p);
        for (qpfGeometry* g = qpfGetFrstGeometry(p); g != nullptr; g = qpfGetNextGeometry(g)) {
          roundGeometry(g, flags, m);
        }
      }
    }
  }
  return 0;
}
