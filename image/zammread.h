// zammread: the two input forms of zamm, decoded from a file's bytes into
// texel words (red in bits 24-31, green 16-23, blue 8-15).
//   - raw: a square texture of 64, 128 or 256 texels a side, one
//     little-endian 32-bit word per texel, no header;
//   - targa: an uncompressed 24-bit TGA picture of 4096, 8192, 16384 or
//     65536 texels with the plain 18-byte header (no identification field,
//     no colour map), pixels blue, green, red. A picture stored top row first
//     or right to left is turned into the usual bottom-left order.
//
// Both take the whole file and give its texels, or a ZammInput status that
// the program reports. Limits: nothing is allocated before the size is known
// to be one of the accepted ones.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

enum class ZammInput {
  Ok,
  BadSize,     // not one of the accepted sizes ("Bad texture file size 0x%lx\n")
  BadHeader,   // targa: the header does not describe an uncompressed 24-bit picture of that size
};

// Texel count of a raw texture of size bytes, or 0 when the size is not accepted.
[[nodiscard]] std::size_t zammRawTexelCount(std::uint64_t byteCount);
// Texel count of a targa picture of size bytes, or 0.
[[nodiscard]] std::size_t zammTargaTexelCount(std::uint64_t byteCount);

[[nodiscard]] ZammInput zammDecodeRaw(std::span<const std::uint8_t> bytes, std::vector<std::uint32_t>* texels);
[[nodiscard]] ZammInput zammDecodeTarga(std::span<const std::uint8_t> bytes, std::vector<std::uint32_t>* texels);
