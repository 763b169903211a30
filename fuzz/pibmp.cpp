// Fuzz target of the BMP reader: read the bytes as a BMP; when that works,
// write the texture back as a BMP, read that and compare the texels.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "image/nqrfile.h"
#include "image/pibmp.h"
#include "util/pgeneral.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::FILE* sink = std::fopen("/dev/null", "w");
  if (size > (1u << 20)) return 0;
  qpgLogState.logStream = sink;
  NQRsetTexelLimit(int64_t{1} << 22);  // a megapixel
  auto file = NQRopenMemoryAs(data, size, "fuzz.bmp", kNqrFormatBmp);
  if (NQRloadBMP(file.get()) != 0) return 0;
  NQRtexture& t = *file->texture;
  for (size_t i = 3; i < t.texels.size(); i += 4) t.texels[i] = 255;
  std::vector<uint8_t> written;
  auto out = NQRopenMemorySave(&written, kNqrFormatBmp);
  if (NQRputFileBody(out.get(), file.get()) != 0) std::abort();
  NQRcloseFile(out.get());
  auto back = NQRopenMemoryAs(written.data(), written.size(), "fuzz.bmp", kNqrFormatBmp);
  if (NQRloadBMP(back.get()) != 0) std::abort();
  const NQRtexture& r = *back->texture;
  if (r.width != t.width || r.height != t.height || r.texels.size() != t.texels.size()) std::abort();
  for (size_t i = 0; i < t.texels.size(); ++i)
    if (i % 4 != 3 && r.texels[i] != t.texels[i]) std::abort();
  return 0;
}
