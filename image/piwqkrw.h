// piwqkrw: wqk bundles (format number 7): several low-precision images packed
// into the bits of one array of 32-bit texels (six 4-bit grey slices 0 to 5,
// a 12-bit colour image 7, a 16-bit colour image with alpha 8), with a list
// naming the image in each slice. Integers are little-endian.
//
// Order of calls: NQRgetFileBody dispatches format 7 to NQRloadWQK and
// NQRputFileBody to NQRsaveWQK (nqrformats.h); NQRcreateWQK makes an empty
// bundle, NQRmergeWQK packs an image of the bundle's size into a slice and
// NQRextractWQK unpacks one listed image into an RGBA texture.
//
// Ownership: the bundle is a type-4 texture with its image list under the
// file record; every record given back belongs to the caller.
// Limits: the loader checks every count and size against the bytes left
// before it allocates; slice types outside 0 to 8 never index the slot tables.
#pragma once

#include <cstdint>
#include <memory>

#include "image/nqrfile.h"

// True when the handle's first bytes are "MRV-WQK2" (nothing is consumed).
bool NQRisWQK(const qflFile* file);

// Reads the bundle under the record. Gives 0, or -1 after a report.
[[nodiscard]] int NQRloadWQK(NQRfile* file);

// Writes source's bundle through destination's handle. Gives 0, or -1 after a
// report (a failed write: 0x7003).
[[nodiscard]] int NQRsaveWQK(NQRfile* destination, NQRfile* source);

// A new record named name holding an empty bundle of width x height (texels
// all zero); none after a report when the size is refused.
std::unique_ptr<NQRfile> NQRcreateWQK(const char* name, int32_t width, int32_t height, int32_t bytesPerTexel);

// Packs image's texture into slice type of the bundle, after removing the
// listed images whose bits the type overlaps. The image must have the
// bundle's size. Gives 0, or -1 after a report (the bundle is then unchanged).
[[nodiscard]] int NQRmergeWQK(NQRfile* bundle, int32_t type, NQRfile* image);

// Unpacks the listed image of that number (0 the first) into a new record
// with an RGBA texture; none when there is no such image (silently) or its
// type is invalid (reported).
std::unique_ptr<NQRfile> NQRextractWQK(int32_t number, NQRfile* bundle);

// The 4-bit rounding of an 8-bit value.
uint8_t NQRround4(unsigned value);

// Whether two slice types share bits of the texel (type 6 shares none).
bool NQRwqkOverlap(int32_t a, int32_t b);
