// pinqrrw: reader and writer of nqr textures, the product's texture file: the
// magic "MRV-NQR2", then tagged blocks (a 2-byte token word whose top two bits
// give the size of the length that follows: 1, 2 or 4 bytes), the header
// section (3), the texture section (0x60) and the end block (5). Values are
// little-endian.
//
// Order of calls: NQRgetFileBody dispatches format 6 to NQRreadBody, and
// NQRputFileBody to NQRwriteBody (nqrfile.h).
//
// Ownership: the reader hangs a new texture under the file record.
// Limits: a pixel block must fit in what is left of the file, and its texels
// within kNqrMaxTexelBytes, before anything is allocated.
#pragma once

#include <cstdint>

#include "image/nqrfile.h"

// Block tokens of the format.
inline constexpr int32_t kNqrTokenHeader = 3;
inline constexpr int32_t kNqrTokenEnd = 5;
inline constexpr int32_t kNqrTokenTexture = 0x60;
inline constexpr int32_t kNqrTokenVersion = 0x2002;
inline constexpr int32_t kNqrTokenDate = 0x2003;
inline constexpr int32_t kNqrTokenTime = 0x2004;
inline constexpr int32_t kNqrTokenReal = 0x2005;
inline constexpr int32_t kNqrTokenFlag = 0x2006;
inline constexpr int32_t kNqrTokenType = 0x2060;
inline constexpr int32_t kNqrTokenComponent = 0x2061;
inline constexpr int32_t kNqrTokenSize = 0x2062;
inline constexpr int32_t kNqrTokenPixels = 0x68;  // plus the texture type

// Reads the body after detection (the handle at the file's start). Gives 0,
// or -1 after a report; a file that ends before its end block fails.
// True when the handle's first bytes are "MRV-NQR2" (nothing is consumed).
bool NQRisNQR(const qflFile* file);

[[nodiscard]] int NQRreadBody(NQRfile* file);

// Writes source's header values and texture through destination's handle:
// two sizing passes, then the writing pass. Gives 0, or -1 after a report
// (0x7003 when a write failed, 0x7006 for a texture the format cannot hold).
[[nodiscard]] int NQRwriteBody(NQRfile* destination, NQRfile* source);

// Reads one block header into the record's block token and length and gives
// the token, or -1 after a short read. A length-size code of 3 is reported
// ("Got incorrect identity tag, value %d.\n", 0x7006) and leaves the length.
int NQRreadBlockHeader(NQRfile* file);

// Writes one block header with the smallest length code and gives its size
// (3, 4 or 6), or -1 after a failed write.
int NQRwriteBlockHeader(NQRfile* file, int32_t token, uint32_t length);

// Size of the block header NQRwriteBlockHeader writes for length.
constexpr int NQRblockHeaderSize(uint32_t length) { return length <= 255 ? 3 : length <= 65535 ? 4 : 6; }
