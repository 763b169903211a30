// pigif: GIF pictures (format number 0, GIF87a and GIF89a), read only. The
// first image of the file becomes an RGB texture through its colour table
// (the local one where given, else the global one); extension blocks are
// described on the log stream and skipped; alpha is left 0 for the opacity
// step. Integers are little-endian.
//
// Order of calls: NQRgetFileBody dispatches format 0 to NQRloadGIF, which runs
// the reader and turns its result code into a message. GIFunpackimage is the
// LZW decoder of one image.
//
// Ownership: the reader hangs a new texture under the file record.
// Limits: LZW codes up to 12 bits (a table of 4096); every code is checked
// against the next free one, every colour index lies in the 256-entry table
// (entries the file does not give are black), decoded rows past the image's
// height are dropped, and a file that ends inside the image data fails.
#pragma once

#include <cstdint>

#include "image/nqrfile.h"

// Result codes of the reader and the decoder, and their texts.
enum GifResult : int {
  kGifOk = 0,
  kGifBadFile = 1,
  kGifBadRead = 2,
  kGifUnexpectedEnd = 3,
  kGifBadCode = 4,
  kGifBadFirstCode = 5,
  kGifMemoryError = 6,
  kGifBadSymbolSize = 7,
};
inline constexpr const char* kGifResultTexts[] = {"Ok",           "Bad file",       "Bad read",     "Unexpected end",
                                                  "Bad LZW code", "Bad first code", "Memory error", "Bad symbol size"};

// True when the handle's first bytes are "GIF" (nothing is consumed).
bool NQRisGIF(const qflFile* file);

// Reads the first image of the file. Gives 0, or -1 after a report: a result
// code r other than 0 is reported as "Error occured during loading, - %s\n"
// with its text (0x7002).
[[nodiscard]] int NQRloadGIF(NQRfile* file);

// Decodes one image's LZW data (the sub-blocks after the minimum code size)
// from the handle into the texture's texels, which must be allocated for its
// size; colourTable holds 256 red, green, blue entries. Row r of the image
// goes to texture row height - 1 - r; interlaced images take their rows in
// the four GIF passes. Gives a GifResult.
[[nodiscard]] int GIFunpackimage(qflFile* file, NQRtexture* texture, int minimumCodeSize, bool interlaced,
                                 const uint8_t colourTable[768]);
