// pibmp: Windows BMP pictures (format number 1), read and written. The
// reader takes uncompressed pictures of 1, 2, 4, 8 and 24 bits per pixel with
// an information header of 40 bytes or more (the larger headers' extra fields
// are skipped), bottom-up or top-down; the writer writes 24-bit bottom-up
// pictures with a 40-byte header. Integers are little-endian.
//
// Order of calls: NQRgetFileBody dispatches format 1 to NQRloadBMP, and
// NQRputFileBody to NQRsaveBMP (nqrfile.h).
//
// Ownership: the reader hangs a new RGB texture under the file record; its
// alpha is left 0 for the opacity step.
// Limits: other variants (compressed data, 16 and 32 bits per pixel, colour
// tables of more than 256 entries, pixel data overlapping the colour table)
// are refused with a message; the pixel rows must fit in what is left of the
// file before the texels are allocated.
#pragma once

#include "image/nqrfile.h"

// True when the handle's first bytes are "BM" (nothing is consumed).
bool NQRisBMP(const qflFile* file);

// Reads the picture. Gives 0, or -1 after a report.
[[nodiscard]] int NQRloadBMP(NQRfile* file);

// Writes source's texture as a 24-bit BMP through destination's handle; a
// texel whose alpha is below 128 is written black. Gives 0, or -1 after a
// report (0x7003).
[[nodiscard]] int NQRsaveBMP(NQRfile* destination, NQRfile* source);
