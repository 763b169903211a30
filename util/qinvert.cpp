// qinvert: the inverse of a quaternion.
#include "util/qm.h"
#include "util/qmwpos.h"

using qmdetail::at;

// Divides the conjugate by the squared length, so q need not be normalised: (0, 0, 0, 2) gives w
// 0.5.
void qinvert(qmQuat* out, const qmQuat* q) {
  const double x = q->x, y = q->y, z = q->z, w = q->w;
  const double n = 1.0 / (x * x + y * y + z * z + w * w);
  out->x = static_cast<float>(-x * n);
  out->y = static_cast<float>(-y * n);
  out->z = static_cast<float>(-z * n);
  out->w = static_cast<float>(w * n);
}
