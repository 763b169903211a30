// Box filter: each row is filtered into a row buffer and written back only
// after the next row has been computed, with a copy of the unfiltered row
// kept for it, so every sum reads unfiltered texels.
#include "image/piboxflt.h"

#include <cstring>

#include "image/piextend.h"

#include "util/pgeneral.h"

namespace {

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
  for (int i = 0; i < 9; ++i) k[i] = coefficients[i];

  std::vector<uint8_t> filtered;
  std::vector<uint8_t> previous;  // the unfiltered copy of the row above
  BoxMallocTemp(width, &filtered, &previous);
  const size_t rowBytes = static_cast<size_t>(width) * 4;
  uint8_t* base = texture->texels.data();
  std::memcpy(previous.data(), base, rowBytes);
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = base + static_cast<size_t>(y) * rowBytes;
    const uint8_t* below = y + 1 < height ? row + rowBytes : row;
    filterRow(filtered.data(), previous.data(), row, below, width, k);
    std::memcpy(previous.data(), row, rowBytes);
    std::memcpy(row, filtered.data(), rowBytes);
  }
  return 0;
}
