// zammread: raw 32-bit texture and 24-bit TGA inputs of zamm.
#include "image/zammread.h"

namespace {

constexpr std::size_t kTargaHeaderBytes = 18;

unsigned le16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<unsigned>(b[at]) | (static_cast<unsigned>(b[at + 1]) << 8);
}

}  // namespace

std::size_t zammRawTexelCount(std::uint64_t byteCount) {
  switch (byteCount) {
    case 16384: return 4096;
    case 65536: return 16384;
    case 262144: return 65536;
    default: return 0;
  }
}

std::size_t zammTargaTexelCount(std::uint64_t byteCount) {
  switch (byteCount) {
    case 12306: return 4096;
    case 24594: return 8192;
    case 49170: return 16384;
    case 196626: return 65536;
    default: return 0;
  }
}

ZammInput zammDecodeRaw(std::span<const std::uint8_t> bytes, std::vector<std::uint32_t>* texels) {
  const std::size_t count = zammRawTexelCount(bytes.size());
  if (count == 0) return ZammInput::BadSize;
  texels->resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* p = bytes.data() + 4 * i;
    (*texels)[i] = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                   (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
  }
  return ZammInput::Ok;
}

ZammInput zammDecodeTarga(std::span<const std::uint8_t> bytes, std::vector<std::uint32_t>* texels) {
  const std::size_t count = zammTargaTexelCount(bytes.size());
  if (count == 0) return ZammInput::BadSize;
  // note: the accepted sizes are an 18-byte header plus 3 bytes a texel, which
  // holds only for a picture without identification field or colour map.
  const unsigned idLength = bytes[0], mapType = bytes[1], imageType = bytes[2];
  const unsigned width = le16(bytes, 12), height = le16(bytes, 14);
  const unsigned depth = bytes[16], descriptor = bytes[17];
  if (idLength != 0 || mapType != 0 || imageType != 2 || depth != 24 ||
      static_cast<std::size_t>(width) * height != count)
    return ZammInput::BadHeader;
  const bool topFirst = (descriptor & 0x20u) != 0;
  const bool rightToLeft = (descriptor & 0x10u) != 0;
  texels->resize(count);
  const std::uint8_t* pixels = bytes.data() + kTargaHeaderBytes;
  for (std::size_t row = 0; row < height; ++row) {
    const std::size_t fileRow = topFirst ? height - 1 - row : row;
    for (std::size_t col = 0; col < width; ++col) {
      const std::size_t fileCol = rightToLeft ? width - 1 - col : col;
      const std::uint8_t* p = pixels + 3 * (fileRow * width + fileCol);
      (*texels)[row * width + col] = (static_cast<std::uint32_t>(p[0]) << 8) |
                                     (static_cast<std::uint32_t>(p[1]) << 16) |
                                     (static_cast<std::uint32_t>(p[2]) << 24);
    }
  }
  return ZammInput::Ok;
}
