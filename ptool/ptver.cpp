// Processing library version and triangle normals; see ptver.h.
#include "ptool/ptver.h"

#include <cmath>

#include "pfile/pfvertex.h"
#include "util/edition.h"

// Normals are built in steps: qptCrossTerm forms one component in doubles, qptTriangleCross
// gathers three, and both the normal and the degeneracy test compare the squared length with the
// same bound, so they agree on every triangle.
void qptGetVersion(std::uint8_t* major, std::uint8_t* minor) {
  const bool kwl = kqt::qEdition().toolLine == kqt::ToolLine::Kwl;
  if (major != nullptr) *major = 2;
  if (minor != nullptr) *minor = kwl ? 3 : 4;
}

float qptCrossTerm(double a, double b, double c, double d, double e, double f) {
  return static_cast<float>((e - f) * a + (f - d) * b + (d - e) * c);
}

void qptTriangleCross(float out[3], const float p1[3], const float p2[3], const float p3[3]) {
  // Each component pairs the next two axes in cyclic order (yz, zx, xy), which fixes the sign:
  // (0,0,0), (1,0,0), (0,1,0) give z = (0 - 1) * 0 + (1 - 0) * 1 + (0 - 0) * 0 = 1.
  out[0] = qptCrossTerm(p1[1], p2[1], p3[1], p1[2], p2[2], p3[2]);
  out[1] = qptCrossTerm(p1[2], p2[2], p3[2], p1[0], p2[0], p3[0]);
  out[2] = qptCrossTerm(p1[0], p2[0], p3[0], p1[1], p2[1], p3[1]);
}

int qptTriangleNormal(const float p1[3], const float p2[3], const float p3[3], float out[3]) {
  qptTriangleCross(out, p1, p2, p3);
  const double s = qptCrossLengthSquared(out);
  // Must come before the division, which a zero cross vector would turn into NaN; the bound on the
  // square means a length of 1e-12.
  if (s < kQptDegenerateCross) return 0;
  const float length = static_cast<float>(std::sqrt(s));
  out[0] /= length;
  out[1] /= length;
  out[2] /= length;
  return 1;
}

bool qptTriangleIsDegenerate(const float p1[3], const float p2[3], const float p3[3]) {
  float c[3];
  qptTriangleCross(c, p1, p2, p3);
  return qptCrossLengthSquared(c) < kQptDegenerateCross;
}

int qptVertexTriangleNormal(const qpfVertex* v1, const qpfVertex* v2, const qpfVertex* v3, float out[3]) {
  return qptTriangleNormal(v1->point, v2->point, v3->point, out);
}
