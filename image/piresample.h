// Resampling of a texture to an exact width and height: halving by averaging
// pairs of texels or rows while the size is at least twice the target, then
// bilinear interpolation for the rest.
//
// Order of calls: NQRinterpolate on a texture with texels; the halving steps
// are also offered on their own over a bare texel array.
//
// Ownership: the texture keeps its texels; an enlargement replaces the array.
// Limits: the target's texel bytes must stay within kNqrMaxTexelBytes.
#pragma once

#include <cstdint>

#include "image/nqrtexture.h"

// Resizes the texture to newWidth x newHeight; gives 0, or 1 on failure.
// The texture carries the new size from the start, even when it fails. An
// unchanged size succeeds at once; otherwise a size (old or new) of 1 or less
// fails, as does a target too large to hold.
// Texels beyond the last column or row weigh nothing; the arithmetic is done
// in extended precision and truncated toward zero.
[[nodiscard]] int NQRinterpolate(NQRtexture* texture, int32_t newWidth, int32_t newHeight);

// Averages horizontal pairs of every row in place; the rows come out packed at
// width / 2 texels from the start of the array (an odd last texel is dropped).
void NQRhalveWidth(uint8_t* texels, int32_t width, int32_t height);

// Averages pairs of rows in place into rows from the start of the array (an
// odd last row is dropped).
void NQRhalveHeight(uint8_t* texels, int32_t width, int32_t height);
