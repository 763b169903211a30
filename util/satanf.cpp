// satanf: a fast arc tangent of y / x in the right quadrant.
#include <cmath>

#include "util/qm.h"
#include "util/qmwpos.h"

using qmdetail::at;

namespace {
// Bases by octant flags: 0, pi/6, pi/2, pi/3, pi/2, 2pi/3, pi, 5pi/6.
constexpr float kBase[8] = {0.0f,       0.5235988f, 1.5707964f, 1.0471976f,
                            1.5707964f, 2.0943952f, 3.1415927f, 2.6179938f};
}  // namespace

float satanf(float y, float x) {
  int flags = 0;
  if (y < 0.0f) {
    flags = 8;
    y = -y;
  }
  // Mirroring x moves the base to pi and has t subtracted; a later swap turns 6 into 4, pi/2 with
  // t added.
  if (x < 0.0f) {
    flags ^= 6;
    x = -x;
  }
  float t = 0.0f;
  if (y > x) {
    flags ^= 2;
    t = static_cast<float>(double(x) / y);
  } else if (x > 0.0f) {
    t = static_cast<float>(double(y) / x);
  } else {
    // Reached when both are zero, or when x is NaN.
    return 0.0f;
  }
  // Subtracts pi/6 from the angle, so the approximation below sees at most about 0.268. For y = 1,
  // x = -2: t = 0.5 becomes -0.06, flags are 7, and 2.618 + 0.06 gives 2.678.
  if (t > 0.2679492f) {
    flags |= 1;
    t = static_cast<float>((double(0.73205084f) * t - 1.0 + t) / (double(t) + 1.7320508f));
  }
  if (std::fabs(t) > kQmEpsilon) {
    const double e = double(t) * t;
    const double p = ((-0.837583f * e - 8.494624f) * e - 20.505856f) * e - 13.688769f;
    const double q = (((e + 15.024001f) * e + 59.578438f) * e + 86.15735f) * e + 41.066307f;
    t = static_cast<float>(t + t * e * p / q);
  }
  float result = (flags & 2) != 0 ? static_cast<float>(double(kBase[flags & 7]) - t)
                                  : static_cast<float>(double(kBase[flags & 7]) + t);
  return (flags & 8) != 0 ? -result : result;
}
