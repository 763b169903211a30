// matinvh: the inverse of an affine matrix by cofactors.
#include "util/qm.h"
#include "util/qmwpos.h"

using qmdetail::at;

// Inverts the upper 3x3 part by cofactors over the determinant, then derives the translation row
// from that result. The last column of the input is not read; the output gets 0, 0, 0, 1 there.
// Working on a copy and a local result lets out and in be the same matrix.
void matinvh(qmMatrix* out, const qmMatrix* in) {
  const qmMatrix a = *in;
  const double a00 = at(&a, 0, 0), a01 = at(&a, 0, 1), a02 = at(&a, 0, 2);
  const double a10 = at(&a, 1, 0), a11 = at(&a, 1, 1), a12 = at(&a, 1, 2);
  const double a20 = at(&a, 2, 0), a21 = at(&a, 2, 1), a22 = at(&a, 2, 2);
  const double c00 = a11 * a22 - a12 * a21;
  const double c01 = a12 * a20 - a10 * a22;
  const double c02 = a10 * a21 - a11 * a20;
  // note: no test for a zero determinant; callers pass invertible transforms.
  const double det = a00 * c00 + a01 * c01 + a02 * c02;
  qmMatrix r;
  at(&r, 0, 0) = static_cast<float>(c00 / det);
  at(&r, 0, 1) = static_cast<float>((a02 * a21 - a01 * a22) / det);
  at(&r, 0, 2) = static_cast<float>((a01 * a12 - a02 * a11) / det);
  at(&r, 1, 0) = static_cast<float>(c01 / det);
  at(&r, 1, 1) = static_cast<float>((a00 * a22 - a02 * a20) / det);
  at(&r, 1, 2) = static_cast<float>((a02 * a10 - a00 * a12) / det);
  at(&r, 2, 0) = static_cast<float>(c02 / det);
  at(&r, 2, 1) = static_cast<float>((a01 * a20 - a00 * a21) / det);
  at(&r, 2, 2) = static_cast<float>((a00 * a11 - a01 * a10) / det);
  // The new translation is the old one, negated, times the inverted 3x3 part, which must therefore
  // be complete: scale 2 with translation 6 gives 0.5 and -3.
  for (int j = 0; j < 3; ++j) {
    double t = 0.0;
    for (int k = 0; k < 3; ++k) t -= double(at(&a, 3, k)) * at(&r, k, j);
    at(&r, 3, j) = static_cast<float>(t);
  }
  for (int i = 0; i < 3; ++i) at(&r, i, 3) = 0.0f;
  at(&r, 3, 3) = 1.0f;
  *out = r;
}
