// Opacity rules: set every texel's alpha from a global value or from the
// background colour's opacity, and keep the texture type's alpha bit in step.
//
// Values are 0 to 255, or negative when not given.
#pragma once

#include "image/nqrtexture.h"

// With globalOpacity 0 or more every alpha becomes it. Otherwise, with
// backgroundOpacity 0 or more: a texture with alpha gives it to every texel
// whose alpha is not 255; one without gives it to every texel whose red,
// green and blue equal the background colour and 255 to every other. In both
// cases the type's alpha bit is cleared when the value applied is 255 and set
// otherwise. With neither, a texture without alpha becomes all opaque.
// Gives 0; a null texture gives -1 after the null-pointer report.
[[nodiscard]] int NQRsetOpacity(NQRtexture* texture, int globalOpacity, int backgroundOpacity);

// The rule of the readers that apply a background opacity while reading
// (img2pxw's build): with opacity 0 or more, texels whose red, green and blue
// are all 0 take it as their alpha and the others 255, and a type without
// alpha gains it when the value is below 255; with -1 a texture without alpha
// becomes all opaque. A bundle keeps its alpha bit.
void NQRreadOpacity(NQRtexture* texture, int opacity);

// The value of an opacity option (-t, -gt): the real number in text times
// 255, truncated, its low 8 bits.
int NQRopacityOption(const char* text);
