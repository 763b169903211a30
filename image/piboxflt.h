// The 3 x 3 box filter over a texture's texels, one pass per call.
//
// Coefficients come in the order 11, 12, 13, 21, 22, 23, 31, 32, 33: first
// digit 1 the previous texture row, 2 the current, 3 the next; second digit
// the previous, current and next column. Several passes are several calls.
//
// Limits: a texture of width or height 1 or less is left as it is.
#pragma once

#include <cstdint>
#include <vector>

#include "image/nqrtexture.h"

// Replaces every texel component by the weighted sum of its 3 x 3
// neighbourhood in the unfiltered texture (edge texels stand in for missing
// neighbours); the sum is taken in extended precision, truncated toward zero,
// and its low 8 bits are kept. Gives 0; a null texture gives -1 after the
// null-pointer report.
[[nodiscard]] int NQRboxFilter(NQRtexture* texture, const float coefficients[9]);

// Allocates the filter's two row buffers of width texels each.
void BoxMallocTemp(int32_t width, std::vector<uint8_t>* first, std::vector<uint8_t>* second);
