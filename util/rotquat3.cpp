// rotquat3: a vector rotated by a quaternion (q p q^-1).
#include "util/qm.h"
#include "util/qmwpos.h"

using qmdetail::at;

void rotquat3(qmVector* out, const qmVector* v, const qmQuat* q) {
  qmQuat p{v->x, v->y, v->z, 1.0f};
  qmQuat inverse;
  qinvert(&inverse, q);
  quatmult(&p, &p, &inverse);
  quatmult(&p, q, &p);
  *out = {p.x, p.y, p.z};
}
