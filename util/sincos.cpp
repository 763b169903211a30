// sincos: sine and cosine of one angle by quadrant reduction and truncated series.
#include <cmath>
#include <limits>

#include "util/qm.h"
#include "util/qmwpos.h"

using qmdetail::at;

namespace {
constexpr double kTwoOverPi = 0.6366197723675814;
constexpr double kHalfPi = 1.5707963267948966;
// Series coefficients as single-precision values.
constexpr float kS1 = -0.16666667f, kS2 = 0.008333334f, kS3 = -0.0001984127f, kS4 = 2.7557319e-6f;
constexpr float kC1 = -0.5f, kC2 = 0.041666668f, kC3 = -0.0013888889f, kC4 = 0.000024801588f;
}  // namespace

void sincos(float* sine, float* cosine, float angle) {
  if (!std::isfinite(angle)) {
    *sine = *cosine = std::numeric_limits<float>::quiet_NaN();
    return;
  }
  // note: n stays a double (rounded half away from zero); its quadrant is
  // taken with fmod, so no float-to-integer conversion can overflow.
  const double n = std::round(double(angle) * kTwoOverPi);
  const float r = static_cast<float>(double(angle) - n * kHalfPi);
  if (std::fabs(r) > 1.0f) {
    // note: past about 2^50 the reduction itself loses every bit and the
    // series would run away; such angles get the library's values, bounded.
    *sine = static_cast<float>(std::sin(double(angle)));
    *cosine = static_cast<float>(std::cos(double(angle)));
    return;
  }
  int quadrant = static_cast<int>(std::fmod(n, 4.0));
  if (quadrant < 0) quadrant += 4;  // two's-complement low bits
  float s = 0.0f;
  float c = 0.0f;
  if (std::fabs(r) < kQmEpsilon) {
    s = 0.0f;
    c = 1.0f;
  } else {
    const double z = double(r) * r;
    s = static_cast<float>(r * (1.0 + z * (kS1 + z * (kS2 + z * (kS3 + z * double(kS4))))));
    c = static_cast<float>(1.0 + z * (kC1 + z * (kC2 + z * (kC3 + z * double(kC4)))));
  }
  switch (quadrant) {
    case 0:
      *sine = s;
      *cosine = c;
      break;
    case 1:
      *sine = c;
      *cosine = -s;
      break;
    case 2:
      *sine = -s;
      *cosine = -c;
      break;
    default:
      *sine = -c;
      *cosine = s;
      break;
  }
}
