// Resampling: integer halving steps, then bilinear interpolation in extended
// precision. The halving works in place; an interpolation that reduces reads
// each source texel at or after the texel it writes, so it works in place too.
#include "image/piresample.h"

#include "image/piextend.h"

#include <cassert>
#include <cstddef>
#include <new>
#include <utility>
#include <vector>

namespace {

// note: p + (q - p) / 2 with C division, so 0,3 gives 1 and 3,0 gives 2.
inline uint8_t average(uint8_t p, uint8_t q) { return static_cast<uint8_t>(p + (q - p) / 2); }

inline void averageTexel(uint8_t* out, const uint8_t* p, const uint8_t* q) {
  for (int c = 0; c < 4; ++c) out[c] = average(p[c], q[c]);
}

// One bilinear pass from a w x h source into a W x H destination (W, H >= 2).
KQT_TRUNCATING_LOOP void interpolateInto(uint8_t* dst, const uint8_t* src, int32_t w, int32_t h, int32_t newWidth,
                     int32_t newHeight) {
  static constexpr uint8_t kZero[4] = {0, 0, 0, 0};
  const long double yRatio = static_cast<long double>(h - 1) / static_cast<long double>(newHeight - 1);
  const long double xRatio = static_cast<long double>(w - 1) / static_cast<long double>(newWidth - 1);
  const size_t rowBytes = static_cast<size_t>(w) * 4;
  for (int32_t i = 0; i < newHeight; ++i) {
    const long double y = yRatio * i;
    const int32_t m = static_cast<int32_t>(y);
    const long double fy = y - m;
    const uint8_t* row0 = src + static_cast<size_t>(m) * rowBytes;
    const bool hasRow1 = m + 1 < h;
    const uint8_t* row1 = hasRow1 ? row0 + rowBytes : nullptr;
    uint8_t* out = dst + static_cast<size_t>(i) * newWidth * 4;
    for (int32_t j = 0; j < newWidth; ++j) {
      const long double x = xRatio * j;
      const int32_t t = static_cast<int32_t>(x);
      const long double fx = x - t;
      const bool hasCol1 = t + 1 < w;
      const uint8_t* p00 = row0 + static_cast<size_t>(t) * 4;
      const uint8_t* p10 = hasCol1 ? p00 + 4 : kZero;
      const uint8_t* p01 = hasRow1 ? row1 + static_cast<size_t>(t) * 4 : kZero;
      const uint8_t* p11 = hasRow1 && hasCol1 ? p01 + 4 : kZero;
      for (int c = 0; c < 4; ++c) {
        const long double a = p00[c] + fx * (static_cast<long double>(p10[c]) - p00[c]);
        const long double b = p01[c] + fx * (static_cast<long double>(p11[c]) - p01[c]);
        const long double v = a + fy * (b - a);
        // note: v lies between the four inputs (weights in [0, 1)), so 0..255.
        out[static_cast<size_t>(j) * 4 + c] = static_cast<uint8_t>(static_cast<int>(v));
      }
    }
  }
}

}  // namespace

void NQRhalveWidth(uint8_t* texels, int32_t width, int32_t height) {
  assert(texels != nullptr || width <= 1 || height <= 0);
  const int32_t half = width / 2;
  for (int32_t r = 0; r < height; ++r) {
    const uint8_t* in = texels + static_cast<size_t>(r) * width * 4;
    uint8_t* out = texels + static_cast<size_t>(r) * half * 4;
    for (int32_t k = 0; k < half; ++k) averageTexel(out + static_cast<size_t>(k) * 4, in + k * 8, in + k * 8 + 4);
  }
}

void NQRhalveHeight(uint8_t* texels, int32_t width, int32_t height) {
  assert(texels != nullptr || width <= 0 || height <= 1);
  const size_t rowBytes = static_cast<size_t>(width) * 4;
  for (int32_t r = 0; r < height / 2; ++r) {
    const uint8_t* a = texels + 2 * r * rowBytes;
    const uint8_t* b = a + rowBytes;
    uint8_t* out = texels + r * rowBytes;
    for (size_t k = 0; k < rowBytes; k += 4) averageTexel(out + k, a + k, b + k);
  }
}

int NQRinterpolate(NQRtexture* texture, int32_t newWidth, int32_t newHeight) {
  if (texture == nullptr) return 1;
  int32_t w = texture->width;
  int32_t h = texture->height;
  texture->width = newWidth;
  texture->height = newHeight;
  // note: an unchanged size succeeds first, so a picture of one row or column
  // that keeps its size is not refused.
  if (newWidth == w && newHeight == h) return 0;
  if (w <= 1 || h <= 1 || newWidth <= 1 || newHeight <= 1) return 1;
  const int64_t oldBytes = NQRtexelBytes(w, h);
  const int64_t newBytes = NQRtexelBytes(newWidth, newHeight);
  // A texture whose array does not hold its size cannot be resampled safely.
  if (oldBytes < 0 || newBytes < 0 || texture->texels.size() < static_cast<size_t>(oldBytes)) return 1;

  std::vector<uint8_t> fresh;
  const bool enlarging = newHeight > h || newWidth > w;
  if (enlarging) {
    try {
      fresh.resize(static_cast<size_t>(newBytes));
    } catch (const std::bad_alloc&) {
      return 1;
    }
  }
  uint8_t* src = texture->texels.data();
  while (w >= 2 * static_cast<int64_t>(newWidth)) {
    NQRhalveWidth(src, w, h);
    w /= 2;
  }
  while (h >= 2 * static_cast<int64_t>(newHeight)) {
    NQRhalveHeight(src, w, h);
    h /= 2;
  }
  if (w == newWidth && h == newHeight) {
    // note: only a reduction ends here, so the result is already in place.
    texture->texels.resize(static_cast<size_t>(newBytes));
    return 0;
  }
  if (enlarging) {
    interpolateInto(fresh.data(), src, w, h, newWidth, newHeight);
    texture->texels = std::move(fresh);
  } else {
    interpolateInto(src, src, w, h, newWidth, newHeight);
    texture->texels.resize(static_cast<size_t>(newBytes));
  }
  return 0;
}
