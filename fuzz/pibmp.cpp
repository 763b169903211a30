// Fuzz target of the BMP reader: read the bytes as a BMP; when that works,
// write the texture back as a BMP, read that and compare the texels.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "image/nqrfile.h"
#include "image/pibmp.h"
#include "util/flfile.h"
#include "util/pgeneral.h"

namespace {

// A record reading size bytes at data as a picture of the given format.
std::unique_ptr<NQRfile> overBytes(const uint8_t* data, size_t size, int format) {
  auto file = NQRcreateFile("fuzz.bmp");
  file->content.assign(data, data + size);
  file->file = qflOpenMemory(file->content.data(), file->content.size(), "fuzz.bmp");
  file->format = format;
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::FILE* sink = std::fopen("/dev/null", "w");
  if (size > (1u << 20)) return 0;
  qpgLogState.logStream = sink;
  NQRsetTexelLimit(int64_t{1} << 24);
  auto file = overBytes(data, size, kNqrFormatBmp);
  if (NQRloadBMP(file.get()) != 0) return 0;
  NQRtexture& t = *file->texture;
  for (size_t i = 3; i < t.texels.size(); i += 4) t.texels[i] = 255;
  std::vector<uint8_t> written;
  auto out = NQRopenMemorySave(&written, kNqrFormatBmp);
  if (NQRputFileBody(out.get(), file.get()) != 0) std::abort();
  NQRcloseFile(out.get());
  auto back = overBytes(written.data(), written.size(), kNqrFormatBmp);
  if (NQRloadBMP(back.get()) != 0) std::abort();
  const NQRtexture& r = *back->texture;
  if (r.width != t.width || r.height != t.height || r.texels.size() != t.texels.size()) std::abort();
  for (size_t i = 0; i < t.texels.size(); ++i)
    if (i % 4 != 3 && r.texels[i] != t.texels[i]) std::abort();
  return 0;
}
