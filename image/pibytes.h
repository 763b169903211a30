// pibytes: bounded reads of 8-, 16- and 32-bit values from a file's bytes in
// memory, little- or big-endian, for the readers that seek (SGI, TGA, TIFF).
// A read past the end gives false and leaves the value 0; nothing is thrown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct NqrBytes {
  const uint8_t* data = nullptr;
  size_t size = 0;
  bool bigEndian = false;

  explicit NqrBytes(const std::vector<uint8_t>& bytes, bool big = false)
      : data(bytes.data()), size(bytes.size()), bigEndian(big) {}

  // Whether count bytes from at lie inside the file (without overflow).
  bool has(uint64_t at, uint64_t count) const { return at <= size && count <= size - at; }

  bool u8(uint64_t at, uint32_t* v) const {
    *v = 0;
    if (!has(at, 1)) return false;
    *v = data[at];
    return true;
  }
  bool u16(uint64_t at, uint32_t* v) const {
    *v = 0;
    if (!has(at, 2)) return false;
    const uint32_t a = data[at], b = data[at + 1];
    *v = bigEndian ? (a << 8 | b) : (b << 8 | a);
    return true;
  }
  bool u32(uint64_t at, uint32_t* v) const {
    *v = 0;
    if (!has(at, 4)) return false;
    uint32_t r = 0;
    for (int i = 0; i < 4; ++i) r |= uint32_t{data[at + i]} << (bigEndian ? 24 - 8 * i : 8 * i);
    *v = r;
    return true;
  }
};
