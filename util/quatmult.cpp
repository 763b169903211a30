// quatmult: the Hamilton product of two quaternions.
#include "util/qm.h"
#include "util/qmwpos.h"

using qmdetail::at;

void quatmult(qmQuat* out, const qmQuat* a, const qmQuat* b) {
  // note: all inputs are read before the result is stored (out may be a or b).
  const double ax = a->x, ay = a->y, az = a->z, aw = a->w;
  const double bx = b->x, by = b->y, bz = b->z, bw = b->w;
  qmQuat r;
  r.x = static_cast<float>(aw * bx + ax * bw + ay * bz - az * by);
  r.y = static_cast<float>(aw * by + ay * bw + az * bx - ax * bz);
  r.z = static_cast<float>(aw * bz + az * bw + ax * by - ay * bx);
  r.w = static_cast<float>(aw * bw - ax * bx - ay * by - az * bz);
  qmdetail::positiveW(&r);
  *out = r;
}
