// Box filter: each row is filtered into a row buffer and written back only
// after the next row has been computed, with a copy of the unfiltered row
// kept for it, so every sum reads unfiltered texels.
#include "image/piboxflt.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "image/piextend.h"

#include "util/pgeneral.h"

namespace {

// The same sums in double precision, for coefficients whose sums are exact
// there (see sumsExactInDouble): the results are then identical.
void filterRowDouble(uint8_t* out, const uint8_t* above, const uint8_t* row, const uint8_t* below, int32_t width,
                     const double k[9]) {
  const uint8_t* rows[3] = {above, row, below};
  for (int32_t x = 0; x < width; ++x) {
    const size_t cols[3] = {static_cast<size_t>(x > 0 ? x - 1 : 0) * 4, static_cast<size_t>(x) * 4,
                            static_cast<size_t>(x + 1 < width ? x + 1 : x) * 4};
    for (int c = 0; c < 4; ++c) {
      double sum = 0;
      for (int r = 0; r < 3; ++r)
        for (int q = 0; q < 3; ++q) sum += k[r * 3 + q] * rows[r][cols[q] + c];
      // note: |sum| < 2^53 here, so the conversion is defined.
      out[static_cast<size_t>(x) * 4 + c] = static_cast<uint8_t>(static_cast<int64_t>(sum) & 0xff);
    }
  }
}

// True when every partial sum of the filter is exact in double precision.
// note: a float is an integer M below 2^24 times 2^E; with g the smallest E
// of the coefficients, every product with a byte and every partial sum is an
// integer multiple of 2^g no larger than B = 255 x the sum of |coefficient|.
// When B / 2^g is below 2^53 all of them are exact in double (and in long
// double), so both precisions give the same, exact, sums.
bool sumsExactInDouble(const float coefficients[9]) {
  long double bound = 0;
  int smallest = INT32_MAX;
  for (int i = 0; i < 9; ++i) {
    const float k = coefficients[i];
    if (!std::isfinite(k)) return false;
    if (k == 0) continue;
    int exponent = 0;
    (void)std::frexp(k, &exponent);
    smallest = std::min(smallest, exponent - 24);
    bound += std::fabs(static_cast<long double>(k)) * 255;
  }
  if (smallest == INT32_MAX) return true;  // all zero
  // note: the sums must also convert to a 64-bit integer (large coefficients
  // can be exact multiples of a large power of two).
  return std::ldexp(bound, -smallest) < 9007199254740992.0L && bound < 4611686018427387904.0L;  // 2^53, 2^62
}

KQT_TRUNCATING_LOOP void filterRow(uint8_t* out, const uint8_t* above, const uint8_t* row, const uint8_t* below, int32_t width,
               const long double k[9]) {
  const uint8_t* rows[3] = {above, row, below};
  for (int32_t x = 0; x < width; ++x) {
    const size_t cols[3] = {static_cast<size_t>(x > 0 ? x - 1 : 0) * 4, static_cast<size_t>(x) * 4,
                            static_cast<size_t>(x + 1 < width ? x + 1 : x) * 4};
    for (int c = 0; c < 4; ++c) {
      long double sum = 0;
      for (int r = 0; r < 3; ++r)
        for (int q = 0; q < 3; ++q) sum += k[r * 3 + q] * rows[r][cols[q] + c];
      out[static_cast<size_t>(x) * 4 + c] = piLowByte(sum);
    }
  }
}

}  // namespace

void BoxMallocTemp(int32_t width, std::vector<uint8_t>* first, std::vector<uint8_t>* second) {
  const size_t bytes = width > 0 ? static_cast<size_t>(width) * 4 : 0;
  first->assign(bytes, 0);
  second->assign(bytes, 0);
}

int NQRboxFilter(NQRtexture* texture, const float coefficients[9]) {
  if (texture == nullptr) return qpgNullPointer("NQRboxFilter");
  const int32_t width = texture->width;
  const int32_t height = texture->height;
  if (width <= 1 || height <= 1) return 0;
  const int64_t bytes = NQRtexelBytes(width, height);
  if (bytes < 0 || texture->texels.size() < static_cast<size_t>(bytes)) return 0;
  long double k[9];
  double kDouble[9];
  for (int i = 0; i < 9; ++i) k[i] = kDouble[i] = coefficients[i];
  const bool exactInDouble = sumsExactInDouble(coefficients);

  std::vector<uint8_t> filtered;
  std::vector<uint8_t> previous;  // the unfiltered copy of the row above
  BoxMallocTemp(width, &filtered, &previous);
  const size_t rowBytes = static_cast<size_t>(width) * 4;
  uint8_t* base = texture->texels.data();
  std::memcpy(previous.data(), base, rowBytes);
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = base + static_cast<size_t>(y) * rowBytes;
    const uint8_t* below = y + 1 < height ? row + rowBytes : row;
    if (exactInDouble)
      filterRowDouble(filtered.data(), previous.data(), row, below, width, kDouble);
    else
      filterRow(filtered.data(), previous.data(), row, below, width, k);
    std::memcpy(previous.data(), row, rowBytes);
    std::memcpy(row, filtered.data(), rowBytes);
  }
  return 0;
}
