// Fitting one texture co-ordinate range of a face into 0..W by whole repeats,
// then by a fractional shift or a squeeze. The steps are done one repeat at a
// time in single precision, as the mapping always did; when a range lies so
// far out that the steps would not end (a repeat lost in the float's
// rounding) or would take too long, the number of repeats is computed at once.
#include "ptool/pttexfit.h"

#include <cmath>

namespace {

// Beyond this many single steps the remaining repeats are computed at once.
constexpr int kStepBudget = 1 << 20;

struct Range {
  float lo;
  float hi;
  float offset;
};

// Adds `repeats` whole repeats of `size` (negative: subtracts) to the range
// and the offset in one go, in double, rounded back to floats.
void shiftBy(Range& r, double repeats, double size) {
  double delta = repeats * size;
  r.lo = static_cast<float>(static_cast<double>(r.lo) + delta);
  r.hi = static_cast<float>(static_cast<double>(r.hi) + delta);
  r.offset = static_cast<float>(static_cast<double>(r.offset) + delta);
}

void shiftUpIntoRange(Range& r, int32_t wraps) {
  const float w = static_cast<float>(wraps);
  for (int steps = 0; r.lo < 0; ++steps) {
    if (steps == kStepBudget || r.lo + w == r.lo) {
      shiftBy(r, std::ceil(-static_cast<double>(r.lo) / wraps), wraps);
      return;
    }
    r.lo += w;
    r.hi += w;
    r.offset += w;
  }
}

void shiftDownIntoRange(Range& r, int32_t wraps) {
  const float w = static_cast<float>(wraps);
  for (int steps = 0; r.lo > w; ++steps) {
    if (steps == kStepBudget || r.lo - w == r.lo) {
      shiftBy(r, -std::ceil((static_cast<double>(r.lo) - wraps) / wraps), wraps);
      return;
    }
    r.lo -= w;
    r.hi -= w;
    r.offset -= w;
  }
}

// Steps down by 1 while lo is above 1 and hi still above the wraps.
void stepDownByOnes(Range& r, int32_t wraps) {
  const float w = static_cast<float>(wraps);
  for (int steps = 0; r.lo > 1 && r.hi > w; ++steps) {
    if (steps == kStepBudget || r.lo - 1.0f == r.lo) {
      double toLo = std::ceil(static_cast<double>(r.lo) - 1.0);
      double toHi = std::ceil(static_cast<double>(r.hi) - wraps);
      shiftBy(r, -(toLo < toHi ? toLo : toHi), 1.0);
      return;
    }
    r.lo -= 1.0f;
    r.hi -= 1.0f;
    r.offset -= 1.0f;
  }
}

}  // namespace

int qptTextureFitRange(int32_t wraps, float lo, float hi, float* offset, float* scale,
                       int32_t* distortions) {
  if (wraps <= 0) wraps = 1;  // note: a loop adding W <= 0 would never end
  const float w = static_cast<float>(wraps);
  float s = 1.0f;
  Range r{lo, hi, 0.0f};
  if (lo >= 0 && hi <= w) {
    if (offset != nullptr) *offset = 0.0f;
    if (scale != nullptr) *scale = 1.0f;
    return 0;
  }
  if (!std::isfinite(lo) || !std::isfinite(hi)) {
    // No whole number of repeats moves an infinite or undefined end.
    if (distortions != nullptr) ++*distortions;
  } else {
    shiftUpIntoRange(r, wraps);
    shiftDownIntoRange(r, wraps);
    stepDownByOnes(r, wraps);
    if (r.hi > w) {
      if (distortions != nullptr) ++*distortions;
      if (r.hi - r.lo > w) {
        s = w / std::ceil(r.hi);
      } else if (r.hi - w >= 1.0f - r.lo) {
        r.offset -= r.lo;
      } else {
        r.offset -= r.hi - w;
      }
    }
  }
  if (offset != nullptr) *offset = r.offset;
  if (scale != nullptr) *scale = s;
  return 1;
}

float qptTextureApplyFit(float value, float offset, float scale) {
  float result = (value + offset) * scale;
  return result < 0 ? 0.0f : result;
}
