// TGA reader and writer. The reader decodes the whole pixel stream of the
// file first (run-length packets carry on across rows, never past the
// picture), then unpacks it row by row.
#include "image/pitga.h"

#include <vector>

#include "image/nqrdump.h"
#include "image/nqrmsg.h"
#include "image/nqrolder.h"
#include "image/pibytes.h"
#include "util/edition.h"
#include "util/flwrite.h"
#include "util/pgeneral.h"

namespace {

constexpr uint64_t kHeaderBytes = 18;
constexpr int kClutEntries = 256;
// The most pixels one run-length packet of 1 + pixel bytes gives.
constexpr uint64_t kMaxRun = 128;

struct TgaHeader {
  uint32_t idLength, mapType, imageType, mapFirst, mapLength, mapBits, width, height, bits, descriptor;
};

bool readHeader(const NqrBytes& in, TgaHeader* h) {
  uint32_t skip = 0;
  return in.u8(0, &h->idLength) && in.u8(1, &h->mapType) && in.u8(2, &h->imageType) && in.u16(3, &h->mapFirst) &&
         in.u16(5, &h->mapLength) && in.u8(7, &h->mapBits) && in.u16(8, &skip) && in.u16(10, &skip) &&
         in.u16(12, &h->width) && in.u16(14, &h->height) && in.u8(16, &h->bits) && in.u8(17, &h->descriptor);
}

// 5-5-5 colour of a 16-bit value into red, green, blue.
void colour555(uint32_t v, uint8_t* rgb) {
  rgb[0] = static_cast<uint8_t>(((v >> 10) & 0x1f) << 3);
  rgb[1] = static_cast<uint8_t>(((v >> 5) & 0x1f) << 3);
  rgb[2] = static_cast<uint8_t>((v & 0x1f) << 3);
}

// Decodes units x pixelBytes bytes of run-length packets from at; false when
// the file ends first.
bool decodeRle(const NqrBytes& in, uint64_t at, uint64_t units, uint32_t pixelBytes, std::vector<uint8_t>* out) {
  uint8_t* o = out->data();
  uint64_t done = 0;
  while (done < units) {
    uint32_t h = 0;
    if (!in.u8(at++, &h)) return false;
    const uint64_t n = (h & 0x7f) + 1;
    const uint64_t take = n < units - done ? n : units - done;
    if ((h & 0x80) != 0) {
      if (!in.has(at, pixelBytes)) return false;
      for (uint64_t i = 0; i < take; ++i)
        std::copy(in.data + at, in.data + at + pixelBytes, o + (done + i) * pixelBytes);
      at += pixelBytes;
    } else {
      if (!in.has(at, n * pixelBytes)) return false;
      std::copy(in.data + at, in.data + at + take * pixelBytes, o + done * pixelBytes);
      at += n * pixelBytes;
    }
    done += take;
  }
  return true;
}

// A row the file is too short for: the report in the build's form.
int shortRow(int row) {
  if (NQRolderTexts()) return NQRolderFail(kNqrErrShortRead, nqrold::kTgaLine, NQRprogram());
  return qpgFail(kNqrErrShortRead, nqrmsg::kTgaLine, row);
}

}  // namespace

int NQRloadTGA(NQRfile* file) {
  if (file == nullptr || file->file == nullptr) return qpgNullPointer("NQRloadTGA");
  const NqrBytes in(file->content);
  TgaHeader h{};
  if (!readHeader(in, &h)) return qpgFail(kNqrErrShortRead, nqrmsg::kTgaNoHeader);
  const uint32_t kind = h.imageType & 7;
  const bool rle = (h.imageType & 8) != 0;
  const bool known = (h.imageType >= 1 && h.imageType <= 3) || (h.imageType >= 9 && h.imageType <= 11);
  const bool depth = h.bits == 1 || h.bits == 8 || h.bits == 16 || h.bits == 24 || h.bits == 32;
  const bool mapBits = h.mapType == 0 || h.mapBits == 15 || h.mapBits == 16 || h.mapBits == 24 || h.mapBits == 32;
  if (!known || !depth || !mapBits) return qpgFail(kNqrErrBadData, nqrmsg::kTgaUnknownType);
  // note: 16-bit grey (grey and alpha bytes) is read as LA, not as 5-5-5 colour.
  const bool greyAlpha = kind == 3 && h.bits == 16;
  const bool mapped = h.mapType != 0;
  uint8_t type = kNqrTypeRGB;
  if (h.bits == 1) type = kNqrTypeL;
  if (h.bits == 8) type = mapped || kqt::qEdition().tgaEightBitAsRgb ? kNqrTypeRGB : kNqrTypeL;
  if (h.bits == 32) type = kNqrTypeRGBA;
  if (greyAlpha) type = kNqrTypeLA;
  const uint64_t rowBytes = h.bits == 1 ? (uint64_t{h.width} + 7) / 8 : uint64_t{h.width} * h.bits / 8;
  if (NQRolderTexts())
    NQRolderTrace(kMonitorImage, nqrold::kTgaLoading, static_cast<int>(h.width), static_cast<int>(h.height),
                  static_cast<int>(h.bits), static_cast<int>(rowBytes));
  else
    qpgTrace(kMonitorImage, nqrmsg::kTgaLoading, type, static_cast<int>(h.width), static_cast<int>(h.height),
             static_cast<int>(h.bits), static_cast<int>(rowBytes));

  uint64_t at = kHeaderBytes + h.idLength;
  uint8_t clut[kClutEntries][3];
  for (int i = 0; i < kClutEntries; ++i) clut[i][0] = clut[i][1] = clut[i][2] = static_cast<uint8_t>(i);
  if (mapped) {
    const uint32_t entryBytes = (h.mapBits + 7) / 8;
    if (!in.has(at, uint64_t{h.mapLength} * entryBytes)) return shortRow(0);
    for (uint32_t i = 0; i < h.mapLength; ++i, at += entryBytes) {
      // note: entries past index 255 are read over, not stored.
      const uint32_t index = h.mapFirst + i;
      if (index >= kClutEntries) continue;
      const uint8_t* e = in.data + at;
      if (entryBytes == 2) {
        colour555(uint32_t{e[0]} | uint32_t{e[1]} << 8, clut[index]);
      } else {
        clut[index][0] = e[2];
        clut[index][1] = e[1];
        clut[index][2] = e[0];
      }
    }
  }
  NQRdumpPalette(&clut[0][0], sizeof clut);

  // The pixel stream: units per row (bytes at 1 bit, else pixels) of
  // pixelBytes each; it must be able to come from the bytes left before any
  // texel is made.
  const uint32_t pixelBytes = h.bits < 8 ? 1 : h.bits / 8;
  const uint64_t units = (h.bits == 1 ? rowBytes : h.width) * uint64_t{h.height};
  const uint64_t left = in.size > at ? in.size - at : 0;
  if ((rle ? units / kMaxRun : units * pixelBytes) > left) return shortRow(0);
  auto texture = NQRcreateTexture();
  texture->type = type;
  texture->width = static_cast<int32_t>(h.width);
  texture->height = static_cast<int32_t>(h.height);
  NQRtexture* t = texture.get();
  NQRaddTexture(file, std::move(texture));
  qpgTrace(kMonitorImage, nqrmsg::kTgaInfo, static_cast<long>(h.width), static_cast<long>(h.height));
  if (NQRcreateData(t) == nullptr) return -1;
  std::vector<uint8_t> stream(static_cast<size_t>(units * pixelBytes));
  if (rle) {
    if (!decodeRle(in, at, units, pixelBytes, &stream)) return shortRow(0);
  } else {
    std::copy(in.data + at, in.data + at + stream.size(), stream.begin());
  }

  const bool topDown = (h.descriptor & 0x20) != 0;
  const bool rightToLeft = (h.descriptor & 0x10) != 0;
  // note: with 8 alpha bits declared the byte is the alpha itself; without
  // (this writer's files) it is the offset form this writer makes.
  const bool plainAlpha = (h.descriptor & 0x0f) == 8;
  const uint64_t streamRow = (h.bits == 1 ? rowBytes : h.width) * pixelBytes;
  for (uint32_t r = 0; r < h.height; ++r) {
    const uint8_t* p = stream.data() + r * streamRow;
    const uint32_t y = topDown ? h.height - 1 - r : r;
    uint8_t* row = t->texels.data() + uint64_t{y} * h.width * 4;
    for (uint32_t i = 0; i < h.width; ++i) {
      uint8_t* o = row + 4 * (rightToLeft ? h.width - 1 - i : i);
      if (h.bits == 1) {
        o[0] = o[1] = o[2] = (p[i / 8] >> (i % 8) & 1) != 0 ? 255 : 0;
      } else if (h.bits == 8) {
        o[0] = clut[p[i]][0], o[1] = clut[p[i]][1], o[2] = clut[p[i]][2];
      } else if (greyAlpha) {
        o[0] = o[1] = o[2] = p[2 * i];
        o[3] = p[2 * i + 1];
      } else if (h.bits == 16) {
        colour555(uint32_t{p[2 * i]} | uint32_t{p[2 * i + 1]} << 8, o);
      } else {
        const uint8_t* q = p + uint64_t{i} * pixelBytes;
        o[0] = q[2], o[1] = q[1], o[2] = q[0];
        if (h.bits == 32) o[3] = plainAlpha ? q[3] : q[3] < 128 ? 255 : static_cast<uint8_t>(2 * q[3]);
      }
    }
  }
  NQRdumpPicture(t);
  return 0;
}

int NQRsaveTGA(NQRfile* destination, NQRfile* source) {
  if (destination == nullptr || destination->file == nullptr) return qpgNullPointer("NQRsaveTGA");
  if (source == nullptr || !source->texture) return qpgNullPointer("NQRsaveTGA");
  const NQRtexture& t = *source->texture;
  const char* name = destination->name.c_str();
  const int64_t bytes = NQRtexelBytes(t.width, t.height);
  if (bytes < 0 || t.texels.size() < static_cast<size_t>(bytes) || t.width > 0xffff || t.height > 0xffff)
    return qpgFail(kNqrErrBadData, nqrmsg::kBadSize, t.width, t.height);
  const bool alpha = (t.type & 1) != 0;
  const bool grey = t.type == kNqrTypeL && !kqt::qEdition().tgaWritesColourOnly;
  const int bits = alpha ? 32 : grey ? 8 : 24;
  std::vector<uint8_t> out(kHeaderBytes, 0);
  out[2] = 2;
  out[12] = static_cast<uint8_t>(t.width), out[13] = static_cast<uint8_t>(t.width >> 8);
  out[14] = static_cast<uint8_t>(t.height), out[15] = static_cast<uint8_t>(t.height >> 8);
  out[16] = static_cast<uint8_t>(bits);
  out.reserve(out.size() + static_cast<size_t>(bytes));
  for (int64_t i = 0; i < bytes; i += 4) {
    const uint8_t* p = t.texels.data() + i;
    if (grey) {
      out.push_back(p[0]);
      continue;
    }
    out.insert(out.end(), {p[2], p[1], p[0]});
    if (alpha) out.push_back(p[3] == 255 ? 0 : static_cast<uint8_t>(0x80 | p[3] >> 1));
  }
  // note: a failed write is reported, so the caller keeps the old output.
  qflFile* f = destination->file;
  if (qflWriteBytes(f, out.data(), out.size()) != static_cast<int>(out.size()) || f->failed)
    return qpgFail(kNqrErrWrite, nqrmsg::kWriteFailed, name);
  return 0;
}
