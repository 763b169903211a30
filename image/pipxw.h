// pipxw: pxw square textures (format number 3): N x N 32-bit little-endian
// words, N 64, 128 or 256, row 0 first, nothing else; a word is red << 24,
// green << 16, blue with its lowest bit replaced by a 1-bit alpha << 8.
// Recognised by the name only ("pxw" or "PXW" at its end).
//
// Order of calls: NQRgetFileBody dispatches format 3 to NQRloadPXW and
// NQRputFileBody to NQRsavePXW (nqrformats.h).
// Ownership: the reader hangs a new RGB or RGBA texture under the record.
// Limits: the writer refuses textures that are not 64, 128 or 256 square,
// which no reader could take back.
#pragma once

#include "image/nqrfile.h"

// True when the handle's name ends in "pxw" or "PXW" (content not looked at).
bool NQRisPXW(const qflFile* file);

// Reads the texture. Gives 0, or -1 after a report.
[[nodiscard]] int NQRloadPXW(NQRfile* file);

// Writes source's texture. Gives 0, or -1 after a report (0x7006 for a size
// the format cannot hold, 0x7003 for a failed write).
[[nodiscard]] int NQRsavePXW(NQRfile* destination, NQRfile* source);

// Whether a side is a pxw texture's: 64, 128 or 256.
bool NQRpxwSide(int64_t side);
