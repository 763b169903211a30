// zammpack: the packings of zamm, which put one single-channel value of each
// source texel into a bit field of the destination texel. A texel word holds
// red in bits 24-31, green in 16-23 and blue in 8-15. Each packing prints its
// name and parameters and then "Munging %d texels\n" on the stream given; the
// copy prints its note instead and copies the source.
//
// Order: zammPack once per input, on two arrays of equal length. Limits:
// the two builds differ only in the 4-bit rounding (ZammRounding).
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>

enum class ZammPacking { FourBitMono, EightBitMono, EightBitColour, TwelveBitColour, Copy };
// The mode-driven build rounds up unless the value is near white; the targa
// build rounds to nearest (the texture library's rule).
enum class ZammRounding { ModeDriven, Targa };

// Grey value of a texel word: (180 red + 51 green + 25 blue) >> 8.
[[nodiscard]] std::uint32_t zammGrey(std::uint32_t texel);

// An 8-bit value rounded to 4 bits under the build's rule.
[[nodiscard]] std::uint32_t zammRound4(std::uint32_t value, ZammRounding rounding);

// Packs every source texel into destination's field at shift (ignored by the
// copy). source and destination have the same length.
void zammPack(ZammPacking packing, int shift, ZammRounding rounding, std::span<const std::uint32_t> source,
              std::span<std::uint32_t> destination, std::FILE* out);
