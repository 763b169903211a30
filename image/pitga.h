// pitga: Truevision TGA pictures (format number 4), recognised by the name
// ("tga" or "TGA" at its end): colour-mapped, true-colour and grey images,
// uncompressed or run-length (types 1, 2, 3, 9, 10, 11), 8, 16, 24 and 32 bits
// per pixel, either vertical origin, either horizontal order. Little-endian.
//
// Order of calls: NQRgetFileBody dispatches format 4 to NQRloadTGA and
// NQRputFileBody to NQRsaveTGA (nqrformats.h).
// Ownership: the reader hangs a new texture under the record.
// Limits: colour maps of 16- or 24-bit entries within indexes 0 to 255; runs
// that cross a row go on in the next, never past the picture.
#pragma once

#include "image/nqrfile.h"

// True when the handle's name ends in "tga" or "TGA".
bool NQRisTGA(const qflFile* file);

[[nodiscard]] int NQRloadTGA(NQRfile* file);
[[nodiscard]] int NQRsaveTGA(NQRfile* destination, NQRfile* source);
