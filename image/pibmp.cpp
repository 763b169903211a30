// BMP reader and writer. The reader checks every header value it relies on
// before use and the rows against the bytes left before allocating texels.
#include "image/pibmp.h"

#include <cstring>
#include <vector>

#include "image/nqrdump.h"
#include "image/nqrmsg.h"
#include "image/nqrolder.h"
#include "util/flread.h"
#include "util/flwrite.h"
#include "util/pgeneral.h"

namespace {

constexpr int32_t kFileHeaderBytes = 14;
constexpr int32_t kInfoHeaderBytes = 40;
constexpr int kClutEntries = 256;

struct BmpHeader {
  uint32_t dataOffset = 0;
  uint32_t infoSize = 0;
  int32_t width = 0;
  int32_t height = 0;  // negative for a top-down picture
  uint16_t planes = 0;
  uint16_t bitsPerPixel = 0;
  uint32_t compression = 0;
  uint32_t coloursUsed = 0;
};

// A row the file is too short for: the report in the build's form.
int shortRow(int row) {
  if (NQRolderTexts()) return NQRolderFail(kNqrErrShortRead, nqrold::kReadingLine, NQRprogram(), row);
  return qpgFail(kNqrErrShortRead, nqrmsg::kReadingLine, row);
}

int readHeaders(qflFile* in, BmpHeader* h) {
  uint8_t signature[2];
  if (qflReadRaw(in, signature, 2) != 2) {
    if (NQRolderTexts()) return NQRolderFail(kNqrErrShortRead, nqrold::kBmpNoHeader, NQRprogram());
    return qpgFail(kNqrErrShortRead, nqrmsg::kBmpNoHeader);
  }
  uint32_t fileSize = 0, ignored = 0;
  uint16_t reserved = 0;
  if (qflRead32(in, &fileSize) != 0 || qflRead16(in, &reserved) != 0 || qflRead16(in, &reserved) != 0 ||
      qflRead32(in, &h->dataOffset) != 0)
    return -1;
  if (qflRead32(in, &h->infoSize) != 0 || qflRead32(in, &h->width) != 0 || qflRead32(in, &h->height) != 0 ||
      qflRead16(in, &h->planes) != 0 || qflRead16(in, &h->bitsPerPixel) != 0 ||
      qflRead32(in, &h->compression) != 0 || qflRead32(in, &ignored) != 0 || qflRead32(in, &ignored) != 0 ||
      qflRead32(in, &ignored) != 0 || qflRead32(in, &h->coloursUsed) != 0 || qflRead32(in, &ignored) != 0)
    return -1;
  return 0;
}

// The variants this reader takes; -1 after a report for any other.
int checkVariant(const char* name, const BmpHeader& h) {
  if (h.infoSize < static_cast<uint32_t>(kInfoHeaderBytes))
    return qpgFail(kNqrErrBadData, nqrmsg::kBmpHeaderSize, name, static_cast<int>(h.infoSize));
  if (h.compression != 0) return qpgFail(kNqrErrBadData, nqrmsg::kBmpCompressed, name, static_cast<int>(h.compression));
  const int bits = h.bitsPerPixel;
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 24)
    return qpgFail(kNqrErrBadData, nqrmsg::kBmpDepth, name, bits);
  // note: INT32_MIN has no positive counterpart, so it cannot be a top-down height.
  if (h.width <= 0 || h.height == 0 || h.height == INT32_MIN)
    return qpgFail(kNqrErrBadData, nqrmsg::kBmpSize, name, h.width, h.height);
  if (h.coloursUsed > static_cast<uint32_t>(kClutEntries))
    return qpgFail(kNqrErrBadData, nqrmsg::kBmpColours, name, h.coloursUsed);
  return 0;
}

// One file row of indexes (1 to 8 bits) or blue, green, red triples into
// texture texels; alpha is left as it is.
void unpackRow(const uint8_t* row, uint8_t* out, int32_t width, int bits, const uint8_t clut[][3]) {
  if (bits == 24) {
    for (int32_t x = 0; x < width; ++x, row += 3, out += 4) {
      out[0] = row[2];
      out[1] = row[1];
      out[2] = row[0];
    }
    return;
  }
  // note: the first pixel of a byte is in its most significant bits.
  const unsigned mask = (1u << bits) - 1;
  for (int32_t x = 0; x < width; ++x, out += 4) {
    const uint64_t bit = static_cast<uint64_t>(x) * static_cast<unsigned>(bits);
    const unsigned shift = 8 - bits - static_cast<unsigned>(bit % 8);
    const unsigned index = (row[bit / 8] >> shift) & mask;
    std::memcpy(out, clut[index], 3);
  }
}

}  // namespace

int NQRloadBMP(NQRfile* file) {
  if (file == nullptr || file->file == nullptr) return qpgNullPointer("NQRloadBMP");
  qflFile* in = file->file;
  const char* name = file->name.c_str();
  BmpHeader h;
  if (readHeaders(in, &h) != 0 || checkVariant(name, h) != 0) return -1;
  // Extra fields of the larger information headers are not used.
  if (qflSkip(in, h.infoSize - kInfoHeaderBytes) != 0)
    return qpgFail(kNqrErrShortRead, nqrmsg::kBmpHeaderSize, name, static_cast<int>(h.infoSize));

  const int bits = h.bitsPerPixel;
  const bool topDown = h.height < 0;
  const int32_t height = topDown ? -h.height : h.height;
  auto texture = NQRcreateTexture();
  texture->type = kNqrTypeRGB;
  texture->width = h.width;
  texture->height = height;
  NQRtexture* t = texture.get();
  NQRaddTexture(file, std::move(texture));
  qpgTrace(kMonitorImage, nqrmsg::kBmpInfo, h.width, height, bits);

  qpgTrace(kMonitorImage, nqrmsg::kBmpBuildingClut);
  uint32_t entries = h.coloursUsed;
  if (entries == 0 && bits != 24) entries = 1u << bits;
  qpgTrace(kMonitorImage, nqrmsg::kBmpClutColours, static_cast<int>(entries));
  // note: entries past the file's table stay black, so any index is safe.
  uint8_t clut[kClutEntries][3] = {};
  uint8_t clutDump[kClutEntries * 4] = {};
  for (uint32_t i = 0; i < entries; ++i) {
    uint8_t bgrx[4];
    if (qflReadBytes(in, bgrx, 4) != 0) return -1;
    clut[i][0] = bgrx[2];
    clut[i][1] = bgrx[1];
    clut[i][2] = bgrx[0];
    // The dumped entry is the 32-bit value red << 24 | green << 16 | blue << 8.
    clutDump[i * 4 + 1] = bgrx[0];
    clutDump[i * 4 + 2] = bgrx[1];
    clutDump[i * 4 + 3] = bgrx[2];
  }
  NQRdumpPalette(clutDump, sizeof clutDump);

  // The rows start at the data offset; a gap after the table is skipped.
  const int64_t here = qflTell(in);
  if (static_cast<int64_t>(h.dataOffset) < here) return qpgFail(kNqrErrBadData, nqrmsg::kBmpOffset, name, h.dataOffset);
  if (qflSkip(in, static_cast<uint64_t>(h.dataOffset - here)) != 0)
    return shortRow(0);

  const uint64_t rowWords = (static_cast<uint64_t>(bits) * static_cast<uint64_t>(h.width) + 31) / 32;
  const uint64_t rowBytes = rowWords * 4;
  // note: a row of each line must be in the file before any texel is made;
  // the first row that is not gives the same report the row loop would.
  const int64_t left = qflBytesLeft(in);
  if (left >= 0 && static_cast<uint64_t>(left) / rowBytes < static_cast<uint64_t>(height))
    return shortRow(static_cast<int>(static_cast<uint64_t>(left) / rowBytes));
  if (NQRcreateData(t) == nullptr) return -1;
  qpgTrace(kMonitorImage, nqrmsg::kBmpReading);
  qpgTrace(kMonitorImage, nqrmsg::kBmpRowWords, static_cast<int>(rowWords), h.width);

  std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
  const size_t outRowBytes = static_cast<size_t>(h.width) * 4;
  for (int32_t y = 0; y < height; ++y) {
    if (qflReadRaw(in, row.data(), row.size()) != row.size()) return shortRow(y);
    const int32_t target = topDown ? height - 1 - y : y;
    unpackRow(row.data(), t->texels.data() + static_cast<size_t>(target) * outRowBytes, h.width, bits, clut);
  }
  NQRdumpPicture(t);
  return 0;
}

int NQRsaveBMP(NQRfile* destination, NQRfile* source) {
  if (destination == nullptr || destination->file == nullptr) return qpgNullPointer("NQRsaveBMP");
  if (source == nullptr || !source->texture) return qpgNullPointer("NQRsaveBMP");
  const NQRtexture& t = *source->texture;
  qflFile* out = destination->file;
  const char* name = destination->name.c_str();
  const int64_t texelBytes = NQRtexelBytes(t.width, t.height);
  if (texelBytes < 0 || t.texels.size() < static_cast<size_t>(texelBytes))
    return qpgFail(kNqrErrBadData, nqrmsg::kBadSize, t.width, t.height);
  const int64_t rowBytes = (int64_t{t.width} * 3 + 3) / 4 * 4;
  const int64_t fileSize = kFileHeaderBytes + kInfoHeaderBytes + rowBytes * t.height;
  if (fileSize > INT32_MAX) return qpgFail(kNqrErrBadData, nqrmsg::kTooLarge, t.width, t.height);

  if (qflWriteBytes(out, "BM", 2) != 2) {
    if (NQRolderTexts()) return NQRolderFail(kNqrErrWrite, nqrold::kBmpCannotWrite, NQRprogram(), name);
    return qpgFail(kNqrErrWrite, nqrmsg::kBmpCannotWrite, name);
  }
  bool ok = qflWrite32(out, static_cast<int32_t>(fileSize)) == 4;
  ok = qflWrite16(out, 0) == 2 && ok;
  ok = qflWrite16(out, 0) == 2 && ok;
  ok = qflWrite32(out, kFileHeaderBytes + kInfoHeaderBytes) == 4 && ok;
  ok = qflWrite32(out, kInfoHeaderBytes) == 4 && ok;
  ok = qflWrite32(out, t.width) == 4 && ok;
  ok = qflWrite32(out, t.height) == 4 && ok;
  ok = qflWrite16(out, 1) == 2 && ok;
  ok = qflWrite16(out, 24) == 2 && ok;
  for (int i = 0; i < 6; ++i) ok = qflWrite32(out, 0) == 4 && ok;

  std::vector<uint8_t> row(static_cast<size_t>(rowBytes), 0);
  const uint8_t* in = t.texels.data();
  for (int32_t y = 0; y < t.height && ok; ++y) {
    uint8_t* o = row.data();
    for (int32_t x = 0; x < t.width; ++x, in += 4, o += 3) {
      const bool opaque = in[3] >= 128;
      o[0] = opaque ? in[2] : 0;
      o[1] = opaque ? in[1] : 0;
      o[2] = opaque ? in[0] : 0;
    }
    ok = qflWriteBytes(out, row.data(), row.size()) == static_cast<int>(row.size());
  }
  if (!ok || out->failed) return qpgFail(kNqrErrWrite, nqrmsg::kWriteFailed, name);
  return 0;
}
