// TIFF reader. Works on the record's bytes in memory: every directory, table
// and strip is checked against the file before use.
#include "image/pitiff.h"

#include <cstdio>
#include <set>
#include <vector>

#include "image/nqrdump.h"
#include "image/nqrmsg.h"
#include "image/nqrolder.h"
#include "image/pibytes.h"
#include "util/pgeneral.h"

namespace {

// Turns the pictures of a TIFF held in memory into textures of four bytes per texel, with the rows
// in reverse order. NQRloadTIFF sets the byte order and follows the chain of directories; for each
// one readDirectory fills a shared Directory from the tags, then readPicture checks it, completes
// the colour table and fetches the rows through readRow. That order matters, because readDirectory
// also resets the table from which readPicture takes its palette colours. The first failure ends
// the chain, and a texture hung on the record before it is not taken back here.
constexpr uint32_t kTypeShort = 3;
constexpr uint32_t kCompressionNone = 1;
constexpr uint32_t kCompressionPackBits = 32773;
constexpr uint64_t kEntryBytes = 12;
// The most bytes a PackBits pair of bytes gives.
constexpr uint64_t kMaxRun = 128;

// One object lives through the whole chain, so a later directory can inherit values. stripType and
// mapOffset are not reset either, but they count only together with strips and mapCount, which
// are.
struct Directory {
  uint32_t width = 0, height = 0, bitsPerSample = 1, samples = 1, compression = kCompressionNone;
  uint32_t strips = 0, rowsPerStrip = 0xffffffffu, stripOffset = 0, stripType = 0, planar = 1;
  uint32_t mapOffset = 0, mapCount = 0;
  uint8_t clut[256][3];
};

// The debugging pause of the trace: "q" on standard input ends the program.
void pause() {
  if ((qpgLogState.monitorMask & kMonitorImage) == 0) return;
  std::fputs(nqrmsg::kTiffPause, stdout);
  // Brings the prompt out before getchar blocks.
  std::fflush(stdout);
  if (std::getchar() == 'q') qpgFatal(nqrmsg::kTiffDeath);
}

// A SHORT value is the field's first 16-bit value, anything else the whole field.
uint32_t fieldValue(const NqrBytes& in, uint64_t field, uint32_t type) {
  uint32_t v = 0;
  // A SHORT fills the first two bytes of the four-byte field, so width matters in big-endian
  // files: 01 00 00 00 is 256 as a SHORT but 16777216 when read whole.
  if (type == kTypeShort)
    (void)in.u16(field, &v);
  else
    (void)in.u32(field, &v);
  return v;
}

// One row of rowBytes from *at: verbatim or PackBits (runs clipped to the row).
bool readRow(const NqrBytes& in, uint64_t* at, uint32_t compression, uint8_t* row, uint64_t rowBytes) {
  if (compression == kCompressionNone) {
    if (!in.has(*at, rowBytes)) return false;
    std::copy(in.data + *at, in.data + *at + rowBytes, row);
    *at += rowBytes;
    return true;
  }
  uint64_t done = 0;
  while (done < rowBytes) {
    uint32_t n = 0;
    if (!in.u8((*at)++, &n)) return false;
    // The control byte n announces n + 1 literal bytes up to 127, or 257 - n copies of the next
    // byte from 129 on: 2 copies three bytes, 254 repeats one byte three times. 128 gives nothing
    // and the loop reads on.
    if (n <= 127) {
      if (!in.has(*at, n + 1)) return false;
      // Only the part that fits the row is stored, but the position below moves past the whole
      // literal, so the next row starts at a control byte.
      const uint64_t take = std::min<uint64_t>(n + 1, rowBytes - done);
      std::copy(in.data + *at, in.data + *at + take, row + done);
      *at += n + 1;
      done += take;
    } else if (n >= 129) {
      uint32_t v = 0;
      if (!in.u8((*at)++, &v)) return false;
      const uint64_t take = std::min<uint64_t>(257 - n, rowBytes - done);
      std::fill(row + done, row + done + take, static_cast<uint8_t>(v));
      done += take;
    }
  }
  return true;
}

int readDirectory(const NqrBytes& in, uint64_t at, Directory* d, uint32_t* next) {
  uint32_t count = 0;
  // The check spans the entries and the four-byte link after them, which is why the reads inside
  // the table ignore their results. With 3 entries the link lies at at + 2 + 36.
  if (!in.u16(at, &count) || !in.has(at + 2, count * kEntryBytes + 4))
    return qpgFail(kNqrErrBadData, nqrmsg::kTiffDirectory, static_cast<unsigned>(at));
  // A new directory starts from the defaults; rows per strip and bits per
  // sample keep the last directory's values.
  d->width = d->height = 0;
  d->samples = d->planar = d->compression = 1;
  d->stripOffset = d->strips = d->mapCount = 0;
  // This identity ramp is the grey scale of 8-bit pictures without a map, and it wipes the last
  // directory's colours.
  for (int i = 0; i < 256; ++i) d->clut[i][0] = d->clut[i][1] = d->clut[i][2] = static_cast<uint8_t>(i);
  for (uint32_t e = 0; e < count; ++e) {
    const uint64_t p = at + 2 + e * kEntryBytes;
    uint32_t tag = 0, type = 0, n = 0;
    (void)in.u16(p, &tag);
    (void)in.u16(p + 2, &type);
    (void)in.u32(p + 4, &n);
    const uint32_t value = fieldValue(in, p + 8, type);
    qpgTrace(kMonitorImage, nqrmsg::kTiffEntry, static_cast<int>(e), static_cast<int>(tag), static_cast<int>(type),
             static_cast<int>(n), static_cast<int>(value));
    switch (tag) {
      case 256: d->width = value; break;
      case 257: d->height = value; break;
      case 258:
        if (n > 1) {
          uint32_t offset = 0;
          (void)in.u32(p + 8, &offset);
          // Three SHORTs, as in 8, 8, 8 for RGB, do not fit the field, so it holds their offset.
          // The first value stands for all samples.
          d->bitsPerSample = fieldValue(in, offset, type);
        } else {
          d->bitsPerSample = value;
        }
        break;
      case 259: d->compression = value; break;
      case 273:
        d->strips = n;
        d->stripType = type;
        (void)in.u32(p + 8, &d->stripOffset);
        // A single strip has its offset in the field itself; with more, the field points to a
        // table of offsets.
        if (n <= 1) d->stripOffset = value;
        break;
      case 277: d->samples = value; break;
      case 278: d->rowsPerStrip = value; break;
      case 284: d->planar = value; break;
      case 320:
        d->mapCount = n;
        (void)in.u32(p + 8, &d->mapOffset);
        break;
      default: break;
    }
  }
  (void)in.u32(at + 2 + count * kEntryBytes, next);
  return 0;
}

int readPicture(NQRfile* file, const NqrBytes& in, Directory* d) {
  const char* name = file->name.c_str();
  const uint64_t bits = uint64_t{d->samples} * d->bitsPerSample;
  // A directory without tags 258 and 277 lands here too when no earlier one set the bits per
  // sample, as both default to 1.
  if (bits == 1) {
    if (NQRolderTexts()) return NQRolderFail(kNqrErrBadData, nqrold::kTiffMono, NQRprogram());
    return qpgFail(kNqrErrBadData, nqrmsg::kTiffMono);
  }
  // Two 4-bit pixels share a byte and an odd width takes a spare half: 5 pixels need 3 bytes.
  uint64_t rowBytes = 0;
  if (bits == 4)
    rowBytes = (uint64_t{d->width} + 1) / 2;
  else if (bits == 8)
    rowBytes = d->width;
  else if (bits == 24)
    rowBytes = uint64_t{d->width} * 3;
  else
    return qpgFail(kNqrErrBadData, nqrmsg::kTiffBits, static_cast<int>(bits));
  qpgTrace(kMonitorImage, nqrmsg::kTiffFileInfo, static_cast<int>(d->width), static_cast<int>(d->height),
           static_cast<int>(bits), static_cast<int>(rowBytes));
  pause();
  if (d->compression != kCompressionNone && d->compression != kCompressionPackBits)
    return qpgFail(kNqrErrBadData, nqrmsg::kTiffCompression, static_cast<int>(d->compression));
  // note: planes stored apart, 16-bit strip tables and maps of more than 8 bits are not taken.
  if (d->planar == 2 && d->samples > 1) return qpgFail(kNqrErrBadData, nqrmsg::kTiffLayout, name);
  if (d->strips > 1 && d->stripType == kTypeShort) return qpgFail(kNqrErrBadData, nqrmsg::kTiffLayout, name);
  if (d->mapCount != 0 && bits <= 8) {
    const uint64_t entries = uint64_t{1} << bits;
    if (d->mapCount < 3 * entries || !in.has(d->mapOffset, 6 * entries))
      return qpgFail(kNqrErrBadData, nqrmsg::kTiffLayout, name);
    for (uint64_t i = 0; i < entries; ++i)
      for (int c = 0; c < 3; ++c) {
        // The map holds all reds, then all greens, then all blues, as 16-bit values whose high
        // byte is kept. With 16 entries, the green of entry 3 is at mapOffset + 2 * (16 + 3).
        uint32_t v = 0;
        (void)in.u16(d->mapOffset + 2 * (c * entries + i), &v);
        d->clut[i][c] = static_cast<uint8_t>(v >> 8);
      }
  } else if (bits == 4) {
    // note: 4-bit grey without a map spans black to white.
    for (int i = 0; i < 16; ++i) d->clut[i][0] = d->clut[i][1] = d->clut[i][2] = static_cast<uint8_t>(i * 17);
  }
  NQRdumpPalette(&d->clut[0][0], sizeof d->clut);
  // An empty picture is no failure: no texture is made and the chain goes on.
  if (d->width == 0 || d->height == 0 || d->stripOffset == 0) return 0;
  if (d->strips > 1 && !in.has(d->stripOffset, uint64_t{d->strips} * 4))
    return qpgFail(kNqrErrBadData, nqrmsg::kTiffLayout, name);
  // Zero would never match inStrip after the first row, so later strips would not be fetched.
  if (d->rowsPerStrip == 0) return qpgFail(kNqrErrShortRead, nqrmsg::kTiffLine, 0);
  // The rows must be able to come from the file before any texel is made.
  const uint64_t need = rowBytes * d->height;
  // For 1000 x 1000 pixels of 24 bits, this asks for 3000000 bytes uncompressed, or 23437 with
  // PackBits.
  if ((d->compression == kCompressionNone ? need : need / kMaxRun) > in.size)
    return qpgFail(kNqrErrShortRead, nqrmsg::kTiffLine, 0);
  auto texture = NQRcreateTexture();
  texture->type = kNqrTypeRGB;
  texture->width = static_cast<int32_t>(d->width);
  texture->height = static_cast<int32_t>(d->height);
  // The plain pointer is taken before the move hands the texture to the record; the rest of the
  // function works through it.
  NQRtexture* t = texture.get();
  NQRaddTexture(file, std::move(texture));
  qpgTrace(kMonitorImage, nqrmsg::kTiffInfo, static_cast<long>(d->width), static_cast<long>(d->height));
  if (t->width <= 0 || t->height <= 0 || NQRcreateData(t) == nullptr) return -1;
  std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
  uint64_t at = d->strips > 1 ? 0 : d->stripOffset;
  uint32_t strip = 0, inStrip = 0;
  for (uint32_t r = 0; r < d->height; ++r) {
    // With 3 strips of 4 rows and a height of 10, new offsets are fetched at rows 0, 4 and 8. A
    // single strip ignores rowsPerStrip and runs on to the last row.
    if (d->strips > 1 && (r == 0 || inStrip == d->rowsPerStrip)) {
      if (strip >= d->strips) return qpgFail(kNqrErrShortRead, nqrmsg::kTiffLine, static_cast<int>(r));
      uint32_t offset = 0;
      (void)in.u32(d->stripOffset + uint64_t{strip} * 4, &offset);
      qpgTrace(kMonitorImage, nqrmsg::kTiffStrip, static_cast<int>(strip), static_cast<int>(offset));
      pause();
      at = offset;
      ++strip;
      inStrip = 0;
    }
    ++inStrip;
    if (!readRow(in, &at, d->compression, row.data(), rowBytes))
      return qpgFail(kNqrErrShortRead, nqrmsg::kTiffLine, static_cast<int>(r));
    // Row 0 of the file goes to the last row of the texture: with height 3, rows 0, 1, 2 land in
    // 2, 1, 0.
    uint8_t* o = t->texels.data() + uint64_t{d->height - 1 - r} * d->width * 4;
    for (uint32_t x = 0; x < d->width; ++x, o += 4) {
      const uint8_t* c = nullptr;
      if (bits == 24) {
        c = row.data() + uint64_t{x} * 3;
      } else {
        // The left pixel of a pair is in the high half: 0xA7 gives index 10, then 7.
        const uint32_t index = bits == 8 ? row[x] : (x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0f);
        c = d->clut[index];
      }
      o[0] = c[0], o[1] = c[1], o[2] = c[2];
    }
    if ((qpgLogState.monitorMask & kMonitorImage) != 0) {
      // o already stands one texel past the row; the width is not zero here, so stepping back
      // stays inside it.
      const uint8_t* last = o - 4;
      qpgTrace(kMonitorImage, nqrmsg::kTiffLastTexel, last[0], last[1], last[2], last[3]);
      qpgTrace(kMonitorImage, nqrmsg::kTiffConvertLine, static_cast<int>(r));
      pause();
    }
  }
  NQRdumpPicture(t);
  return 0;
}

}  // namespace

int NQRloadTIFF(NQRfile* file) {
  if (file == nullptr || file->file == nullptr) return qpgNullPointer("NQRloadTIFF");
  NqrBytes in(file->content);
  if (!in.has(0, 8) || in.data[0] != in.data[1] || (in.data[0] != 'I' && in.data[0] != 'M'))
    return qpgFail(kNqrErrBadData, nqrmsg::kTiffMagic);
  // Must be set before the first multi-byte read, since the offset below already depends on it.
  in.bigEndian = in.data[0] == 'M';
  uint32_t offset = 0;
  (void)in.u32(4, &offset);
  // note: every file starts from TIFF's defaults, not the last file's values.
  auto d = std::make_unique<Directory>();
  std::set<uint32_t> seen;
  while (offset != 0) {
    // A chain such as 8, 200, 8 would otherwise loop forever.
    if (!seen.insert(offset).second) return qpgFail(kNqrErrBadData, nqrmsg::kTiffDirectory, offset);
    uint32_t next = 0;
    if (readDirectory(in, offset, d.get(), &next) != 0 || readPicture(file, in, d.get()) != 0) return -1;
    offset = next;
  }
  return 0;
}
