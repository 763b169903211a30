// Shared steps of the maths modules: the w-non-negative rule of quaternions
// and the 3-vector helpers on matrix rows. Internal to the qm modules.
#pragma once

#include "util/qm.h"

namespace qmdetail {

// Negates all four components when w is below 0.
inline void positiveW(qmQuat* q) {
  if (q->w < 0.0f) {
    q->x = -q->x;
    q->y = -q->y;
    q->z = -q->z;
    q->w = -q->w;
  }
}

// Element [r][c] of a matrix.
inline float at(const qmMatrix* m, int r, int c) {
  return m->m[4 * r + c];
}
inline float& at(qmMatrix* m, int r, int c) {
  return m->m[4 * r + c];
}

}  // namespace qmdetail
