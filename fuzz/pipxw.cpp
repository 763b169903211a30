// Fuzz target of the pxw reader: read the bytes; when that works, write the
// texture back, read that and compare the texels.
#include "fuzz/readerfuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzzPictureReader(data, size, "fuzz.pxw", kNqrFormatPxw, kNqrFormatPxw, 0xf);
}
