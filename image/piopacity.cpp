// Opacity rules over a texture's texels (4 bytes each, alpha last).
#include "image/piopacity.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "util/checked.h"

#include "util/pgeneral.h"

namespace {

// Rewrites the alpha byte of a texture's texels in place and keeps the low bit of its type, the
// alpha flag, in step. NQRsetOpacity lets a global value win over a background one and matches
// texels against the stored background colour, while NQRreadOpacity matches pure black. In both, a
// negative opacity means none was given.
void setAlphaBit(NQRtexture* texture, int applied) {
  // note: only the four picture types carry an alpha bit; a bundle keeps its type.
  if (texture->type > kNqrTypeRGBA) return;
  if (applied == 255)
    texture->type = static_cast<uint8_t>(texture->type & ~1u);
  else
    texture->type = static_cast<uint8_t>(texture->type | 1u);
}

}  // namespace

int NQRsetOpacity(NQRtexture* texture, int globalOpacity, int backgroundOpacity) {
  if (texture == nullptr) return qpgNullPointer("NQRsetOpacity");
  int64_t bytes = NQRtexelBytes(texture->width, texture->height);
  // With a negative size or an array shorter than the size, the count becomes 0, so no loop below
  // touches a texel.
  if (bytes < 0 || texture->texels.size() < static_cast<size_t>(bytes)) bytes = 0;
  uint8_t* t = texture->texels.data();
  const size_t count = static_cast<size_t>(bytes);
  // Taken before setAlphaBit can change the type, since the branches depend on the alpha the
  // texture came with.
  const bool hasAlpha = (texture->type & 1u) != 0;
  if (globalOpacity >= 0) {
    const uint8_t a = static_cast<uint8_t>(globalOpacity);
    for (size_t i = 0; i < count; i += 4) t[i + 3] = a;
    setAlphaBit(texture, globalOpacity);
  } else if (backgroundOpacity >= 0) {
    const uint8_t b = static_cast<uint8_t>(backgroundOpacity);
    if (hasAlpha) {
      for (size_t i = 0; i < count; i += 4)
        if (t[i + 3] != 255) t[i + 3] = b;
    } else {
      const uint8_t* bg = texture->bgColour;
      for (size_t i = 0; i < count; i += 4) {
        const bool isBackground = t[i] == bg[0] && t[i + 1] == bg[1] && t[i + 2] == bg[2];
        t[i + 3] = isBackground ? b : 255;
      }
    }
    setAlphaBit(texture, backgroundOpacity);
  } else if (!hasAlpha) {
    for (size_t i = 0; i < count; i += 4) t[i + 3] = 255;
  }
  return 0;
}

int NQRopacityOption(const char* text) {
  // Text without a leading number gives 0. The mask wraps instead of clamping: 1 gives 255, but 2
  // gives 510, whose low 8 bits are 254. The result is therefore never negative.
  const double scaled = std::strtod(text, nullptr) * 255.0;
  return static_cast<int>(static_cast<uint32_t>(kqt::clampFloatToInt32(scaled)) & 0xffu);
}

void NQRreadOpacity(NQRtexture* t, int opacity) {
  if (t == nullptr) return;
  const bool hasAlpha = (t->type & 1) != 0 && t->type != kNqrTypeBundle;
  uint8_t* p = t->texels.data();
  // Bounded by the array, not by width and height, so an empty array is left alone.
  for (size_t i = 0; i + 3 < t->texels.size(); i += 4) {
    if (opacity >= 0)
      p[i + 3] = p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 0 ? static_cast<uint8_t>(opacity) : 255;
    else if (!hasAlpha)
      p[i + 3] = 255;
  }
  // note: the type carries the alpha the texels now have, so every writer keeps it.
  if (opacity >= 0 && opacity < 255 && t->type <= kNqrTypeRGB) t->type = static_cast<uint8_t>(t->type | 1);
}
