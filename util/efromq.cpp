// efromq: the Euler angles of a quaternion.
#include "util/qm.h"
#include "util/qmwpos.h"

using qmdetail::at;

void efromq(qmEuler* out, const qmQuat* q) {
  qmMatrix m;
  mfromq(&m, q);
  efromm(out, nullptr, &m);
}
