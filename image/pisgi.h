// pisgi: SGI image files (format number 2): a 512-byte big-endian header
// (magic 474), then verbatim or run-length channel planes of one byte per
// texel, row 0 the bottom row.
//
// Order of calls: NQRgetFileBody dispatches format 2 to NQRloadSGI and
// NQRputFileBody to NQRsaveSGI (nqrformats.h).
// Ownership: the reader hangs a new texture (L, LA, RGB or RGBA by the
// channel count) under the record.
// Limits: 1 to 4 channels of one byte; run-length packets are clipped to the
// row and every row offset is checked against the file.
#pragma once

#include "image/nqrfile.h"

// True when the first two bytes are the big-endian value 474.
bool NQRisSGI(const qflFile* file);

[[nodiscard]] int NQRloadSGI(NQRfile* file);
[[nodiscard]] int NQRsaveSGI(NQRfile* destination, NQRfile* source);
