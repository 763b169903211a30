// SGI reader and writer. The reader works on the record's bytes in memory,
// so every row start and run is checked against the file before use.
#include "image/pisgi.h"

#include <vector>

#include "image/nqrdump.h"
#include "image/nqrmsg.h"
#include "image/nqrolder.h"
#include "image/pibytes.h"
#include "util/flwrite.h"
#include "util/pgeneral.h"

namespace {

constexpr uint32_t kMagic = 474;
constexpr uint32_t kVerbatim = 1;
constexpr uint32_t kRunLength = 257;
constexpr uint64_t kHeaderBytes = 512;

// Where channel c's bytes go in a texel of a picture of z channels: the
// offsets of the components, -1 ending the list.
void targets(uint32_t z, uint32_t c, int out[4]) {
  out[0] = out[1] = out[2] = out[3] = -1;
  if (c == 0 && z <= 2) {
    out[0] = 0, out[1] = 1, out[2] = 2;
  } else if (c == 1 && z == 2) {
    out[0] = 3;
  } else {
    out[0] = static_cast<int>(c);
  }
}

// One run-length row from at into row (width bytes): bit 7 set copies the
// count's bytes, else repeats the next byte; a count of 0 ends the row, and
// runs are clipped to it. False when the file ends first.
bool decodeRow(const NqrBytes& in, uint64_t at, uint8_t* row, uint32_t width) {
  uint32_t done = 0;
  while (done < width) {
    uint32_t count = 0;
    if (!in.u8(at++, &count)) return false;
    const uint32_t n = count & 0x7f;
    if (n == 0) break;
    const uint32_t take = n < width - done ? n : width - done;
    if ((count & 0x80) != 0) {
      if (!in.has(at, n)) return false;
      for (uint32_t i = 0; i < take; ++i) row[done + i] = in.data[at + i];
      at += n;
    } else {
      uint32_t v = 0;
      if (!in.u8(at++, &v)) return false;
      for (uint32_t i = 0; i < take; ++i) row[done + i] = static_cast<uint8_t>(v);
    }
    done += take;
  }
  return true;
}

}  // namespace

int NQRloadSGI(NQRfile* file) {
  if (file == nullptr || file->file == nullptr) return qpgNullPointer("NQRloadSGI");
  const char* name = file->name.c_str();
  const NqrBytes in(file->content, true);
  uint32_t storage = 0, width = 0, height = 0, z = 0;
  if (!in.u16(2, &storage) || !in.u16(6, &width) || !in.u16(8, &height) || !in.u16(10, &z) ||
      !in.has(0, kHeaderBytes))
    return qpgFail(kNqrErrWrite, nqrmsg::kSgiReadError, name);
  // note: only one byte per channel and 1 to 4 channels are taken.
  if ((storage != kVerbatim && storage != kRunLength) || z < 1 || z > 4) {
    if (NQRolderTexts()) return NQRolderFail(kNqrErrBadData, nqrold::kSgiUnknownType, NQRprogram());
    return qpgFail(kNqrErrBadData, nqrmsg::kSgiUnknownType);
  }
  const bool rle = storage == kRunLength;
  const uint64_t planes = uint64_t{z} * height;
  // The rows, or the table of row starts, must be in the file before any
  // texel is made.
  if (!in.has(kHeaderBytes, planes * (rle ? 4 : width))) return qpgFail(kNqrErrWrite, nqrmsg::kSgiReadError, name);
  auto texture = NQRcreateTexture();
  texture->type = static_cast<uint8_t>(z - 1);
  texture->width = static_cast<int32_t>(width);
  texture->height = static_cast<int32_t>(height);
  NQRtexture* t = texture.get();
  NQRaddTexture(file, std::move(texture));
  if (NQRcreateData(t) == nullptr) return -1;
  std::vector<uint8_t> row(width);
  for (uint32_t c = 0; c < z; ++c) {
    int to[4];
    targets(z, c, to);
    for (uint32_t y = 0; y < height; ++y) {
      const uint64_t plane = uint64_t{c} * height + y;
      if (rle) {
        uint32_t start = 0;
        (void)in.u32(kHeaderBytes + plane * 4, &start);
        std::fill(row.begin(), row.end(), 0);
        if (start >= in.size || !decodeRow(in, start, row.data(), width))
          return qpgFail(kNqrErrWrite, nqrmsg::kSgiReadError, name);
      } else {
        const uint8_t* src = in.data + kHeaderBytes + plane * width;
        std::copy(src, src + width, row.begin());
      }
      uint8_t* out = t->texels.data() + uint64_t{y} * width * 4;
      for (uint32_t x = 0; x < width; ++x, out += 4)
        for (int k = 0; k < 4 && to[k] >= 0; ++k) out[to[k]] = row[x];
    }
  }
  NQRdumpPicture(t);
  return 0;
}

int NQRsaveSGI(NQRfile* destination, NQRfile* source) {
  if (destination == nullptr || destination->file == nullptr) return qpgNullPointer("NQRsaveSGI");
  if (source == nullptr || !source->texture) return qpgNullPointer("NQRsaveSGI");
  const NQRtexture& t = *source->texture;
  const char* name = destination->name.c_str();
  const int64_t bytes = NQRtexelBytes(t.width, t.height);
  // note: the header holds 16-bit sizes.
  if (bytes < 0 || t.texels.size() < static_cast<size_t>(bytes) || t.width > 0xffff || t.height > 0xffff)
    return qpgFail(kNqrErrBadData, nqrmsg::kBadSize, t.width, t.height);
  const bool colour = (t.type & 2) != 0;
  const bool alpha = (t.type & 1) != 0;
  const int z = (colour ? 3 : 1) + (alpha ? 1 : 0);
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(kHeaderBytes + static_cast<uint64_t>(bytes)));
  for (uint32_t v : {kMagic, kVerbatim, 3u, static_cast<uint32_t>(t.width), static_cast<uint32_t>(t.height),
                     static_cast<uint32_t>(z)}) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
  }
  out.resize(kHeaderBytes, 0);
  const int channels[4] = {0, colour ? 1 : 3, 2, 3};
  for (int c = 0; c < z; ++c)
    for (int64_t i = channels[c]; i < bytes; i += 4) out.push_back(t.texels[static_cast<size_t>(i)]);
  qflFile* f = destination->file;
  if (qflWriteBytes(f, out.data(), out.size()) != static_cast<int>(out.size()) || f->failed)
    return qpgFail(kNqrErrWrite, nqrmsg::kWriteFailed, name);
  return 0;
}
