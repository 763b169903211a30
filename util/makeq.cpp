// makeq: the quaternion of a rotation about an axis.
#include <cmath>

#include "util/qm.h"
#include "util/qmwpos.h"

using qmdetail::at;

// Scales the axis by the sine of half the angle over its length, so the axis need not be a unit
// vector; one shorter than kQmEpsilon takes the qident branch, which avoids dividing by almost
// nothing.
void makeq(qmQuat* out, const qmVector* axis, float angle) {
  double length =
      std::sqrt(double(axis->x) * axis->x + double(axis->y) * axis->y + double(axis->z) * axis->z);
  if (length < kQmEpsilon) {
    qident(out);
    return;
  }
  float s = 0.0f;
  float c = 0.0f;
  sincos(&s, &c, angle / 2.0f);
  out->x = static_cast<float>(s * axis->x / length);
  out->y = static_cast<float>(s * axis->y / length);
  out->z = static_cast<float>(s * axis->z / length);
  out->w = c;
  qmdetail::positiveW(out);
}
