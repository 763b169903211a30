// Debugging dumps of the readers, under monitor bit 0x20000: the colour
// table read (file "PALETTE") and the texels made (file "PICTURE"), both in
// the current directory and replaced each time.
//
// Order of calls: any; a reader calls them once it has the table or texels.
// Limits: a dump that cannot be written is reported and the caller goes on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/nqrtexture.h"

// Writes count bytes unchanged to "PALETTE" when monitor bit 0x20000 is set.
void NQRdumpPalette(const uint8_t* bytes, size_t count);

// Writes the width x height texels (4 bytes each, memory order) to "PICTURE"
// when monitor bit 0x20000 is set.
void NQRdumpPicture(const NQRtexture* texture);
