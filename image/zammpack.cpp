// zammpack: bit-field packings of single-channel values into 32-bit texels.
#include "image/zammpack.h"

#include <cassert>

namespace {

std::uint32_t red(std::uint32_t t) { return (t >> 24) & 0xffu; }
std::uint32_t green(std::uint32_t t) { return (t >> 16) & 0xffu; }
std::uint32_t blue(std::uint32_t t) { return (t >> 8) & 0xffu; }

struct Field {
  const char* name;
  std::uint32_t mask;
};

Field fieldOf(ZammPacking packing) {
  switch (packing) {
    case ZammPacking::FourBitMono: return {"fourbitmono", 15u};
    case ZammPacking::EightBitMono: return {"eightbitmono", 255u};
    case ZammPacking::EightBitColour: return {"eightbitcolor", 255u};
    case ZammPacking::TwelveBitColour: return {"twelvebitcolor", 4095u};
    case ZammPacking::Copy: break;
  }
  return {"copy", 0xffffffffu};
}

std::uint32_t valueOf(ZammPacking packing, ZammRounding rounding, std::uint32_t texel) {
  switch (packing) {
    case ZammPacking::FourBitMono: return zammRound4(zammGrey(texel), rounding);
    case ZammPacking::EightBitMono: return zammGrey(texel);
    case ZammPacking::EightBitColour: return (red(texel) >> 5) | ((green(texel) >> 5) << 3) | ((blue(texel) >> 6) << 6);
    case ZammPacking::TwelveBitColour:
      return zammRound4(red(texel), rounding) | (zammRound4(green(texel), rounding) << 4) |
             (zammRound4(blue(texel), rounding) << 8);
    case ZammPacking::Copy: break;
  }
  return texel;
}

}  // namespace

std::uint32_t zammGrey(std::uint32_t texel) { return (180u * red(texel) + 51u * green(texel) + 25u * blue(texel)) >> 8; }

std::uint32_t zammRound4(std::uint32_t value, ZammRounding rounding) {
  if ((value & 15u) <= 7u) return value >> 4;
  if (rounding == ZammRounding::ModeDriven) return value > 240u ? 15u : (value + 15u) >> 4;
  return value + 7u > 255u ? 15u : (value + 7u) >> 4;
}

void zammPack(ZammPacking packing, int shift, ZammRounding rounding, std::span<const std::uint32_t> source,
              std::span<std::uint32_t> destination, std::FILE* out) {
  assert(source.size() == destination.size());
  if (packing == ZammPacking::Copy) {
    // note: the loader can take a whole texel as it is; the copy is still made
    // so that the output holds what the mode asks.
    std::fputs("Dont bother - just make the loader do it\n", out);
    for (std::size_t i = 0; i < source.size(); ++i) destination[i] = source[i];
    return;
  }
  const Field field = fieldOf(packing);
  const std::uint32_t keep = ~(field.mask << shift);
  std::fprintf(out, "%s, field 0x%x mask 0x%x shift 0x%x\n", field.name, static_cast<unsigned>(shift),
               static_cast<unsigned>(keep), static_cast<unsigned>(shift));
  std::fprintf(out, "Munging %d texels\n", static_cast<int>(source.size()));
  for (std::size_t i = 0; i < source.size(); ++i)
    destination[i] = (destination[i] & keep) | (valueOf(packing, rounding, source[i]) << shift);
}
