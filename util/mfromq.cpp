// mfromq: the rotation matrix of a quaternion (not normalised first).
#include "util/qm.h"
#include "util/qmwpos.h"

using qmdetail::at;

// Each row is the image of one axis: z = w = 0.7071 gives row 0 as about (0, 1, 0), turning x to
// y. Without unit length the result is no rotation: z = w = 1 gives -1 and 2 there. Negating all
// four components changes nothing.
void mfromq(qmMatrix* out, const qmQuat* q) {
  const double x = q->x, y = q->y, z = q->z, w = q->w;
  qmMatrix r;
  at(&r, 0, 0) = static_cast<float>(1.0 - 2.0 * (y * y + z * z));
  at(&r, 0, 1) = static_cast<float>(2.0 * (x * y + w * z));
  at(&r, 0, 2) = static_cast<float>(2.0 * (x * z - w * y));
  at(&r, 0, 3) = 0.0f;
  at(&r, 1, 0) = static_cast<float>(2.0 * (x * y - w * z));
  at(&r, 1, 1) = static_cast<float>(1.0 - 2.0 * (x * x + z * z));
  at(&r, 1, 2) = static_cast<float>(2.0 * (y * z + w * x));
  at(&r, 1, 3) = 0.0f;
  at(&r, 2, 0) = static_cast<float>(2.0 * (x * z + w * y));
  at(&r, 2, 1) = static_cast<float>(2.0 * (y * z - w * x));
  at(&r, 2, 2) = static_cast<float>(1.0 - 2.0 * (x * x + y * y));
  at(&r, 2, 3) = 0.0f;
  at(&r, 3, 0) = 0.0f;
  at(&r, 3, 1) = 0.0f;
  at(&r, 3, 2) = 0.0f;
  at(&r, 3, 3) = 1.0f;
  *out = r;
}
