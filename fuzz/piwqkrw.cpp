// Fuzz target of the wqk bundle reader: read the bytes; when that works, write the
// texture back, read that and compare the texels.
#include "fuzz/readerfuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzzPictureReader(data, size, "fuzz.wqk", kNqrFormatWqk, kNqrFormatWqk, 0xf);
}
