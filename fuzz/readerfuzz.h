// The body shared by the picture readers' fuzz targets: read the bytes as one
// format; when that works, write the texture in a format with a writer, read
// that back and compare the texels the writer keeps.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "image/nqrfile.h"
#include "image/nqrformats.h"
#include "util/pgeneral.h"

// keepMask: the texel bytes (bit i: byte i of a texel) the round trip keeps.
inline int fuzzPictureReader(const uint8_t* data, size_t size, const char* name, int format, int writeFormat,
                             unsigned keepMask) {
  static std::FILE* sink = std::fopen("/dev/null", "w");
  if (size > (1u << 20)) return 0;
  qpgLogState.logStream = sink;
  NQRsetTexelLimit(int64_t{1} << 22);  // a megapixel
  auto file = NQRopenMemoryAs(data, size, name, format);
  if (!file || NQRformatOps(format)->load(file.get()) != 0 || !file->texture) return 0;
  std::vector<uint8_t> written;
  auto out = NQRopenMemorySave(&written, writeFormat);
  if (NQRputFileBody(out.get(), file.get()) != 0) return 0;  // a size the format cannot hold
  NQRcloseFile(out.get());
  auto back = NQRopenMemoryAs(written.data(), written.size(), name, writeFormat);
  if (NQRformatOps(writeFormat)->load(back.get()) != 0) std::abort();
  const NQRtexture& t = *file->texture;
  const NQRtexture& r = *back->texture;
  if (r.width != t.width || r.height != t.height || r.texels.size() != t.texels.size()) std::abort();
  for (size_t i = 0; i < t.texels.size(); ++i)
    if ((keepMask >> (i % 4) & 1) != 0 && r.texels[i] != t.texels[i]) std::abort();
  return 0;
}
