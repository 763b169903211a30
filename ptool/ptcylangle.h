// The face-angle test of cylinder detection, |qptSafeAcos(x) - a1| <= tol
// for a face's cosine x to a guessed axis, mostly decided without acos.
//
// note: acosf is within 1 ulp of the true arc cosine and the float
// subtraction adds at most half an ulp of a value below 4, so the float
// test differs from the exact one |acos(x) - a1| <= tol only for angles
// within 1e-6 of the two bounds. The cosines of the bounds moved 1e-5 in
// and out (in double) settle every x clear of them; an x between the two
// (or at +-1, or not a number) takes the float test itself. The answers
// are the float test's, bit for bit.
//
// Order of calls: construct once per guessed axis (four cosines), then
// passes(x) per face. Limits: a1 and tol finite, tol >= 0.
#pragma once

#include <cmath>

#include "ptool/ptcyl.h"

class QptCylAngleTest {
 public:
  QptCylAngleTest(float a1, float tolerance) : a1_(a1), tolerance_(tolerance) {
    constexpr double kPi = 3.14159265358979323846;
    constexpr double kMargin = 1e-5;
    const double a = a1, t = tolerance;
    // Surely in: a1 - tol + m <= acos(x) <= a1 + tol - m.
    passLow_ = a + t - kMargin >= kPi ? -1.0 : std::cos(a + t - kMargin);
    passHigh_ = a - t + kMargin <= 0.0 ? 1.0 : std::cos(a - t + kMargin);
    // Surely out: acos(x) > a1 + tol + m or acos(x) < a1 - tol - m.
    failBelow_ = a + t + kMargin >= kPi ? -2.0 : std::cos(a + t + kMargin);
    failAbove_ = a - t - kMargin <= 0.0 ? 2.0 : std::cos(a - t - kMargin);
  }
  // True when |qptSafeAcos(x) - a1| <= tol, as float arithmetic gives it.
  bool passes(float x) const {
    const double d = x;
    if (d > -1.0 && d < 1.0) {
      if (d >= passLow_ && d <= passHigh_) return true;
      if (d < failBelow_ || d > failAbove_) return false;
    }
    return std::fabs(qptSafeAcos(x) - a1_) <= tolerance_;
  }

 private:
  float a1_;
  float tolerance_;
  double passLow_, passHigh_;    // cosines between which x surely passes
  double failBelow_, failAbove_;  // cosines outside which x surely fails
};
