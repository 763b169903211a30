// pesfromm: position, Euler angles and scale of an affine matrix.
#include <cmath>

#include "util/qm.h"
#include "util/qmwpos.h"

using qmdetail::at;

namespace {
// The products of two floats are formed in double, so they are not rounded before the subtraction.
void cross(const float* a, const float* b, double* out) {
  out[0] = double(a[1]) * b[2] - double(a[2]) * b[1];
  out[1] = double(a[2]) * b[0] - double(a[0]) * b[2];
  out[2] = double(a[0]) * b[1] - double(a[1]) * b[0];
}
}  // namespace

// Gives 1 on success and 0 when scale and angles cannot be separated; these then get the identity
// values, while position is still the real one. Null outputs are skipped.
int pesfromm(qmVector* position, qmEuler* angles, qmScale* scale, const qmMatrix* m) {
  if (position != nullptr) *position = {at(m, 3, 0), at(m, 3, 1), at(m, 3, 2)};
  if (angles == nullptr && scale == nullptr) return 1;
  qmMatrix copy = *m;
  qmScale s;
  sfromm(&s, &copy);
  if (s.x != 0.0f) {
    const float factors[3] = {s.x, s.y, s.z};
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) at(&copy, r, c) = at(&copy, r, c) / factors[r];
    double k[3];
    cross(&copy.m[0], &copy.m[4], k);
    // With the scale divided out, row 0 x row 1 must equal row 2 in a rotation; a sheared matrix
    // misses by more than the tolerance.
    double dx = k[0] - at(&copy, 2, 0), dy = k[1] - at(&copy, 2, 1), dz = k[2] - at(&copy, 2, 2);
    if (std::sqrt(dx * dx + dy * dy + dz * dz) <= kQmEpsilonPes) {
      if (scale != nullptr) *scale = s;
      if (angles != nullptr) efromm(angles, &s, m);
      return 1;
    }
  }
  if (scale != nullptr) sclident(scale);
  if (angles != nullptr) eident(angles);
  return 0;
}
