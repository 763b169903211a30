// qfromeul: the quaternion of Euler angles (y rotation times x times z).
#include "util/qm.h"
#include "util/qmwpos.h"

using qmdetail::at;

// Expands the product of the three axis rotations directly from the sine and cosine of each half
// angle, with no intermediate quaternion.
void qfromeul(qmQuat* out, const qmEuler* e) {
  float sa = 0.0f, ca = 0.0f, sb = 0.0f, cb = 0.0f, sc = 0.0f, cc = 0.0f;
  sincos(&sa, &ca, e->x / 2.0f);
  sincos(&sb, &cb, e->y / 2.0f);
  sincos(&sc, &cc, e->z / 2.0f);
  const double Sa = sa, Ca = ca, Sb = sb, Cb = cb, Sc = sc, Cc = cc;
  out->x = static_cast<float>(Cb * Sa * Cc + Sb * Ca * Sc);
  out->y = static_cast<float>(Sb * Ca * Cc - Cb * Sa * Sc);
  out->z = static_cast<float>(Cb * Ca * Sc - Sb * Sa * Cc);
  out->w = static_cast<float>(Cb * Ca * Cc + Sb * Sa * Sc);
  // q and -q are the same rotation, so this flip keeps it.
  qmdetail::positiveW(out);
}
