// Fuzz target of zamm's two input readers: the first byte picks the reader
// and one of its accepted sizes, the rest of the input fills a file of that
// size (zero-padded or cut); whatever decodes is packed by every packing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "image/zammpack.h"
#include "image/zammread.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::FILE* sink = std::fopen("/dev/null", "w");
  if (size == 0) return 0;
  static const std::size_t kRaw[] = {16384, 65536, 262144};
  static const std::size_t kTarga[] = {12306, 24594, 49170, 196626};
  const bool targa = (data[0] & 1) != 0;
  const std::size_t fileBytes = targa ? kTarga[(data[0] >> 1) % 4] : kRaw[(data[0] >> 1) % 3];
  std::vector<std::uint8_t> file(fileBytes, 0);
  for (std::size_t i = 1; i < size && i - 1 < fileBytes; ++i) file[i - 1] = data[i];
  // A size off by one is always refused.
  std::vector<std::uint32_t> texels;
  const std::vector<std::uint8_t> shorter(file.begin(), file.end() - 1);
  if ((targa ? zammDecodeTarga(shorter, &texels) : zammDecodeRaw(shorter, &texels)) != ZammInput::BadSize) std::abort();
  const ZammInput got = targa ? zammDecodeTarga(file, &texels) : zammDecodeRaw(file, &texels);
  if (got != ZammInput::Ok) return 0;
  if (texels.size() != (targa ? zammTargaTexelCount(fileBytes) : zammRawTexelCount(fileBytes))) std::abort();
  std::vector<std::uint32_t> packed(texels.size(), 0);
  const ZammRounding rounding = targa ? ZammRounding::Targa : ZammRounding::ModeDriven;
  zammPack(ZammPacking::FourBitMono, data[0] % 21, rounding, texels, packed, sink);
  zammPack(ZammPacking::EightBitMono, 8, rounding, texels, packed, sink);
  zammPack(ZammPacking::EightBitColour, 0, rounding, texels, packed, sink);
  zammPack(ZammPacking::TwelveBitColour, 0, rounding, texels, packed, sink);
  for (std::uint32_t t : texels)
    if (zammRound4(zammGrey(t), rounding) > 15u) std::abort();
  return 0;
}
