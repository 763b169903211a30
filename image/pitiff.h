// pitiff: TIFF pictures (format number 5), read only, recognised by the name
// ("tif" or "TIF" at its end): either byte order, uncompressed or PackBits,
// one or many strips, 4- and 8-bit palette or grey and 24-bit RGB; of several
// directories the last picture read stays.
//
// Order of calls: NQRgetFileBody dispatches format 5 to NQRloadTIFF.
// Ownership: the reader hangs a new RGB texture under the record.
// Limits: every count and offset is checked against the file; a directory
// seen before ends the reading with a failure.
#pragma once

#include "image/nqrfile.h"

// True when the handle's name ends in "tif" or "TIF".
bool NQRisTIFF(const qflFile* file);

[[nodiscard]] int NQRloadTIFF(NQRfile* file);
