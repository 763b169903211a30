// vxfrmmat: a direction transformed by the 3x3 part of a matrix.
#include "util/qm.h"
#include "util/qmwpos.h"

using qmdetail::at;

void vxfrmmat(qmVector* out, const qmVector* in, const qmMatrix* m) {
  const double x = in->x, y = in->y, z = in->z;
  qmVector r;
  r.x = static_cast<float>(x * at(m, 0, 0) + y * at(m, 1, 0) + z * at(m, 2, 0));
  r.y = static_cast<float>(x * at(m, 0, 1) + y * at(m, 1, 1) + z * at(m, 2, 1));
  r.z = static_cast<float>(x * at(m, 0, 2) + y * at(m, 1, 2) + z * at(m, 2, 2));
  *out = r;
}
