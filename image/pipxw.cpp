// pxw reader and writer.
#include "image/pipxw.h"

#include <vector>

#include "image/nqrdump.h"
#include "image/nqrmsg.h"
#include "image/nqrolder.h"
#include "util/flwrite.h"
#include "util/pgeneral.h"

// Converts between headerless square pxw words and RGBA texels. The reader has only the content's
// length to derive the side from, checks it, hangs the texture under the record and then fills it.
// The writer accepts the same sides and builds the whole output in memory before a single write.
// Alpha shrinks to one bit that takes the place of blue's lowest, so a round trip can change both.
bool NQRpxwSide(int64_t side) { return side == 64 || side == 128 || side == 256; }

int NQRloadPXW(NQRfile* file) {
  if (file == nullptr || file->file == nullptr) return qpgNullPointer("NQRloadPXW");
  // note: the record holds the whole file, so its size is the content's.
  const int64_t size = static_cast<int64_t>(file->content.size());
  // The loop finds the largest side whose square fits in n: 16384 bytes give 4096 words and side
  // 64.
  const int64_t n = size / 4;
  int64_t side = 0;
  while ((side + 1) * (side + 1) <= n) ++side;
  // Compares bytes, not words, so it also catches a remainder lost in the division: 16386 bytes
  // still give side 64, but 4 * 64 * 64 is 16384.
  if (4 * side * side != size) {
    if (NQRolderTexts())
      return NQRolderFail(kNqrErrBadData, nqrold::kPxwNotSquare, NQRprogram(), static_cast<int>(size),
                          static_cast<int>(n), static_cast<int>(side));
    return qpgFail(kNqrErrBadData, nqrmsg::kPxwNotSquare, static_cast<int>(size), static_cast<int>(n),
                   static_cast<int>(side));
  }
  // Empty content passes the square test with side 0 and is turned away here.
  if (!NQRpxwSide(side)) {
    if (!NQRolderTexts()) return qpgFail(kNqrErrBadData, nqrmsg::kPxwBadSize, static_cast<int>(side));
    NQRolderFail(kNqrErrBadData, nqrold::kPxwBadSize, NQRprogram(), static_cast<int>(side));
    for (const int valid : {64, 128, 256}) NQRolderFail(kNqrErrBadData, nqrold::kPxwValidSize, valid);
    return NQRolderFail(kNqrErrBadData, nqrold::kPxwSizesEnd);
  }
  qpgTrace(kMonitorImage, nqrmsg::kPxwInfo, static_cast<int>(side), static_cast<int>(side));
  auto texture = NQRcreateTexture();
  texture->width = static_cast<int32_t>(side);
  texture->height = static_cast<int32_t>(side);
  // The plain pointer must be taken before the move, which leaves the local owner empty.
  NQRtexture* t = texture.get();
  NQRaddTexture(file, std::move(texture));
  if (NQRcreateData(t) == nullptr) return -1;
  const uint8_t* in = file->content.data();
  uint8_t* out = t->texels.data();
  bool transparent = false;
  // On disk a word's bytes are 0, blue with the alpha bit, green, red.
  for (int64_t i = 0; i < n; ++i, in += 4, out += 4) {
    out[0] = in[3];
    out[1] = in[2];
    out[2] = static_cast<uint8_t>(in[1] & 0xfe);
    out[3] = (in[1] & 1) != 0 ? 255 : 0;
    transparent = transparent || out[3] == 0;
  }
  // One texel with a clear alpha bit is enough to make the whole texture RGBA.
  t->type = transparent ? kNqrTypeRGBA : kNqrTypeRGB;
  NQRdumpPicture(t);
  return 0;
}

int NQRsavePXW(NQRfile* destination, NQRfile* source) {
  if (destination == nullptr || destination->file == nullptr) return qpgNullPointer("NQRsavePXW");
  if (source == nullptr || !source->texture) return qpgNullPointer("NQRsavePXW");
  const NQRtexture& t = *source->texture;
  const char* name = destination->name.c_str();
  const int64_t bytes = NQRtexelBytes(t.width, t.height);
  // note: the reader takes only these sizes, so no other is written.
  if (t.width != t.height || !NQRpxwSide(t.width) || bytes < 0 || t.texels.size() < static_cast<size_t>(bytes))
    return qpgFail(kNqrErrBadData, nqrmsg::kPxwSaveSize, name, t.width, t.height);
  std::vector<uint8_t> words(static_cast<size_t>(bytes));
  const uint8_t* in = t.texels.data();
  for (size_t i = 0; i < words.size(); i += 4, in += 4) {
    words[i] = 0;
    // Alpha 128 and up sets the bit, 127 and below clears it. Blue 201 with alpha 127 is stored as
    // 200, and with alpha 128 as 201, which reads back as blue 200 with alpha 255.
    words[i + 1] = static_cast<uint8_t>((in[2] & 0xfe) | (in[3] > 127 ? 1 : 0));
    words[i + 2] = in[1];
    words[i + 3] = in[0];
  }
  qflFile* out = destination->file;
  // The size is at most 256 * 256 * 4 = 262144 bytes, so the cast to int loses nothing.
  if (qflWriteBytes(out, words.data(), words.size()) != static_cast<int>(words.size()) || out->failed)
    return qpgFail(kNqrErrWrite, nqrmsg::kWriteFailed, name);
  return 0;
}
