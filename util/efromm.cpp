// efromm: Euler angles of a matrix, optionally after removing a scale.
#include <cmath>

#include "util/qm.h"
#include "util/qmwpos.h"

using qmdetail::at;

void efromm(qmEuler* out, const qmScale* scale, const qmMatrix* m) {
  const double sx = scale != nullptr ? scale->x : 1.0;
  const double sy = scale != nullptr ? scale->y : 1.0;
  const double sz = scale != nullptr ? scale->z : 1.0;
  float s = static_cast<float>(-at(m, 2, 1) / sz);
  float c = 0.0f;
  if (std::fabs(double(s) * s - 1.0) < kQmEpsilon) {
    s = s < 0.0f ? -1.0f : 1.0f;
    c = 0.0f;
  } else {
    // note: a sine past 1 (a matrix that is no rotation) takes the cosine as
    // 0 instead of the square root of a negative number.
    const double squared = 1.0 - double(s) * s;
    c = squared > 0.0 ? static_cast<float>(std::sqrt(squared)) : 0.0f;
  }
  qmEuler r;
  if (c > kQmEpsilon) {
    r.z = satanf(static_cast<float>(at(m, 0, 1) / sx), static_cast<float>(at(m, 1, 1) / sy));
    r.x = satanf(s, c);
    r.y = satanf(static_cast<float>(at(m, 2, 0) / sz), static_cast<float>(at(m, 2, 2) / sz));
  } else {
    r.z = satanf(static_cast<float>(-at(m, 1, 0) / sy), static_cast<float>(at(m, 0, 0) / sx));
    r.x = satanf(s, c);
    r.y = 0.0f;
  }
  *out = r;
}
