// Fuzz target of the GIF reader: read the bytes as a GIF; when that works,
// write the texture as an nqr texture, read that and compare the texels.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "image/nqrfile.h"
#include "image/pigif.h"
#include "image/pinqrrw.h"
#include "util/pgeneral.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::FILE* sink = std::fopen("/dev/null", "w");
  if (size > (1u << 20)) return 0;
  qpgLogState.logStream = sink;
  qpgLogState.warningLevel = 2;
  NQRsetTexelLimit(int64_t{1} << 22);  // a megapixel
  auto file = NQRopenMemoryAs(data, size, "fuzz.gif", kNqrFormatGif);
  if (NQRloadGIF(file.get()) != 0) return 0;
  NQRtexture& t = *file->texture;
  std::vector<uint8_t> written;
  auto out = NQRopenMemorySave(&written, kNqrFormatNqr);
  if (NQRputFileBody(out.get(), file.get()) != 0) std::abort();
  NQRcloseFile(out.get());
  auto back = NQRopenMemoryAs(written.data(), written.size(), "fuzz.gif", kNqrFormatNqr);
  if (NQRreadBody(back.get()) != 0 || !back->texture) std::abort();
  const NQRtexture& r = *back->texture;
  if (r.width != t.width || r.height != t.height || r.type != t.type) std::abort();
  for (size_t i = 0; i < t.texels.size(); ++i)
    if (i % 4 != 3 && r.texels[i] != t.texels[i]) std::abort();
  return 0;
}
