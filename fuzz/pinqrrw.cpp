// Fuzz target of the nqr reader: read the bytes as an nqr texture; when that
// works, write it, read that back and compare, then write again and compare
// the bytes; resample and filter a small texture on the way.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "image/nqrfile.h"
#include "image/piboxflt.h"
#include "image/pinqrrw.h"
#include "image/piresample.h"
#include "util/pgeneral.h"

namespace {

std::vector<uint8_t> save(NQRfile* source) {
  std::vector<uint8_t> written;
  auto out = NQRopenMemorySave(&written, kNqrFormatNqr);
  if (NQRputFileBody(out.get(), source) != 0) std::abort();
  NQRcloseFile(out.get());
  return written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::FILE* sink = std::fopen("/dev/null", "w");
  if (size > (1u << 20)) return 0;
  qpgLogState.logStream = sink;
  qpgLogState.warningLevel = 2;
  NQRsetTexelLimit(int64_t{1} << 22);  // a megapixel
  auto file = NQRopenMemoryAs(data, size, "fuzz.nqr", kNqrFormatNqr);
  if (NQRreadBody(file.get()) != 0 || !file->texture) return 0;
  const std::vector<uint8_t> first = save(file.get());
  auto back = NQRopenMemoryAs(first.data(), first.size(), "fuzz.nqr", kNqrFormatNqr);
  if (NQRreadBody(back.get()) != 0 || !back->texture) std::abort();
  if (back->texture->texels != file->texture->texels || back->texture->type != file->texture->type) std::abort();
  if (save(back.get()) != first) std::abort();
  NQRtexture& t = *back->texture;
  if (int64_t{t.width} * t.height <= 4096) {
    const float k[9] = {0.5f, 1, 0.5f, 1, -2, 1, 0.5f, 1, 0.5f};
    (void)NQRboxFilter(&t, k);
    (void)NQRinterpolate(&t, 1 + t.width / 2 + t.height % 5, 2 + t.height * 2);
  }
  return 0;
}
