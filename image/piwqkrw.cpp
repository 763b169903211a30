// wqk bundle reader, writer, merge and extraction.
#include "image/piwqkrw.h"

#include <string>
#include <vector>

#include "image/nqrmsg.h"
#include "util/flname.h"
#include "util/flread.h"
#include "util/flwrite.h"
#include "util/pgeneral.h"

namespace {

// Packs several low-precision images into the half-bytes of one 32-bit texel array and takes them
// apart again. NQRloadWQK and NQRsaveWQK move the same layout in and out: a header, the list of
// named slices, then the texels. NQRmergeWQK and NQRextractWQK work in memory on that list and
// array, sharing the slot tables below, so a change to one table must be matched in the others and
// in both directions of packing. The list says which slices are in use; the texels alone do not.
constexpr char kMagic[] = "MRV-WQK2";
constexpr int kMagicBytes = 8;
constexpr int32_t kZSize = 4;
// The smallest image record: size, type and a name of one NUL.
constexpr int64_t kMinRecordBytes = 9;

// Bits of the texel's big-endian view (byte 0 highest) each type occupies.
constexpr uint32_t kTypeBits[9] = {0x00f00000, 0x000f0000, 0x0000f000, 0x00000f00, 0x000000f0,
                                   0x0000000f, 0x00000000, 0x00000fff, 0x0000ffff};
// The mono slots, types 0 to 5.
constexpr int kMonoOffset[6] = {1, 1, 2, 2, 3, 3};
// The mask keeps the neighbour's half of the byte and the shift places the slice's own half. Type
// 2 has byte 2, keep 0x0f and shift 4, which is 0x0000f000 in kTypeBits; the tables must agree.
constexpr uint8_t kMonoKeep[6] = {0x0f, 0xf0, 0x0f, 0xf0, 0x0f, 0xf0};
constexpr int kMonoShift[6] = {4, 0, 4, 0, 4, 0};

bool validType(int32_t type) { return type >= 0 && type <= 8; }
bool isMono(int32_t type) { return type >= 0 && type <= 5; }
bool isColour(int32_t type) { return type == 7 || type == 8; }

// The weights add up to 256, so the shift by 8 brings white back to exactly 255. A texel of 100,
// 150, 200 gives 37100 >> 8 = 144.
uint8_t greyOf(const uint8_t* texel) {
  return static_cast<uint8_t>((51u * texel[0] + 180u * texel[1] + 25u * texel[2]) >> 8);
}

// The texel bytes of a bundle or image, or -1 when its array is not whole.
int64_t wholeTexels(const NQRtexture& t) {
  // A negative result means the dimensions themselves were refused; the second test catches an
  // array shorter than they call for.
  const int64_t bytes = NQRtexelBytes(t.width, t.height);
  if (bytes < 0 || t.texels.size() < static_cast<size_t>(bytes)) return -1;
  return bytes;
}

int32_t listSize(const NQRwqkList* list) {
  // Starts with the 4 bytes of the count; each record then adds its size, its type and the NUL of
  // its name. Names "a" and "bc" give 4 + 10 + 11 = 25.
  int64_t size = 4;
  for (const NQRwqkImage* i = list != nullptr ? list->first.get() : nullptr; i != nullptr; i = i->next.get())
    size += 9 + static_cast<int64_t>(i->name.size());
  return static_cast<int32_t>(size);
}

// Adds at the end, as a record's place in the list is the number NQRextractWQK takes, and keeps
// count in step with the chain.
void append(NQRwqkList* list, int32_t type, std::string name) {
  auto record = std::make_unique<NQRwqkImage>();
  record->sliceType = type;
  record->name = std::move(name);
  std::unique_ptr<NQRwqkImage>* tail = &list->first;
  while (*tail) tail = &(*tail)->next;
  *tail = std::move(record);
  ++list->count;
}

}  // namespace

// Rounds to the nearest sixteenth with the halfway case going down: 24 gives 1, 25 gives 2. Values
// from 249 up are held at 15, because adding 7 would carry into a fifth bit. Only the low 8 bits
// of the argument count.
uint8_t NQRround4(unsigned value) {
  value &= 0xff;
  if ((value & 0x0f) <= 7) return static_cast<uint8_t>(value >> 4);
  if (value + 7 > 255) return 15;
  return static_cast<uint8_t>((value + 7) >> 4);
}

bool NQRwqkOverlap(int32_t a, int32_t b) {
  // Tested first because types from a file can be any number and would index past the table. A
  // type from 0 to 8 other than 6 overlaps itself, so merging it again replaces the earlier image.
  if (!validType(a) || !validType(b)) return false;
  return (kTypeBits[a] & kTypeBits[b]) != 0;
}

int NQRloadWQK(NQRfile* file) {
  if (file == nullptr || file->file == nullptr) return qpgNullPointer("NQRloadWQK");
  qflFile* in = file->file;
  const int64_t start = qflTell(in);
  // The handle may already stand inside the 8 magic bytes; only the rest of them is skipped. The
  // magic itself is not compared here.
  if (start > kMagicBytes || qflSkip(in, static_cast<uint64_t>(kMagicBytes - start)) != 0)
    return qpgFail(kNqrErrBadData, nqrmsg::kWqkReadImage);
  int32_t width = 0, height = 0, zSize = 0, listBytes = 0;
  if (qflRead32(in, &width) != 0 || qflRead32(in, &height) != 0 || qflRead32(in, &zSize) != 0 ||
      qflRead32(in, &listBytes) != 0)
    return qpgFail(kNqrErrBadData, nqrmsg::kWqkReadImage);
  if (zSize != kZSize) return qpgFail(kNqrErrBadData, nqrmsg::kWqkZSize, zSize);
  // note: the texels follow the list; they must be in the file before any
  // texel or record is made.
  const int64_t texelBytes = NQRtexelBytes(width, height);
  if (texelBytes < 0) return qpgFail(kNqrErrBadData, nqrmsg::kTooLarge, width, height);
  int64_t left = qflBytesLeft(in);
  if (left < 4 + texelBytes) return qpgFail(kNqrErrBadData, nqrmsg::kWqkReadImage);

  auto texture = NQRcreateTexture();
  texture->type = kNqrTypeBundle;
  texture->width = width;
  texture->height = height;
  texture->bytesPerTexel = kZSize;
  NQRtexture* t = texture.get();
  // From here on the record owns the texture, so a failure further down leaves a partly filled
  // bundle under it.
  NQRaddTexture(file, std::move(texture));
  if (NQRcreateData(t) == nullptr) return -1;
  t->imageList = std::make_unique<NQRwqkList>();
  uint32_t count = 0;
  if (qflRead32(in, &count) != 0) return qpgFail(kNqrErrBadData, nqrmsg::kWqkReadImage);
  qpgTrace(kMonitorImage | kMonitorWqkCatalogue, nqrmsg::kWqkInfo, width, height, static_cast<int>(count));
  left -= 4;
  // Bounds the count by the space between here and the texels: 100 bytes there allow at most 11
  // records of 9 bytes. The subtraction cannot go negative after the check on left above.
  if (static_cast<uint64_t>(count) > static_cast<uint64_t>((left - texelBytes) / kMinRecordBytes))
    return qpgFail(kNqrErrBadData, nqrmsg::kWqkReadInfo, 0);

  for (uint32_t i = 0; i < count; ++i) {
    // recordBytes covers the type and the name with its NUL, but not itself: 8 means a name of
    // three letters. The texel bytes are set aside in the test below, so no name can run into
    // them.
    int32_t recordBytes = 0, type = 0;
    const int number = static_cast<int>(i);
    if (qflRead32(in, &recordBytes) != 0 || qflRead32(in, &type) != 0)
      return qpgFail(kNqrErrBadData, nqrmsg::kWqkReadInfo, number);
    // note: a record must hold at least the NUL of its name, and the name
    // must end in it, before it is allocated.
    if (recordBytes < 5 || static_cast<int64_t>(recordBytes) - 4 > qflBytesLeft(in) - texelBytes)
      return qpgFail(kNqrErrBadData, nqrmsg::kWqkReadInfo, number);
    std::string name(static_cast<size_t>(recordBytes - 4), '\0');
    if (qflReadRaw(in, name.data(), name.size()) != name.size() || name.back() != '\0')
      return qpgFail(kNqrErrBadData, nqrmsg::kWqkReadInfo, number);
    // The last byte is known to be NUL, so find succeeds. Anything after the first NUL is dropped,
    // and saving then writes a shorter record.
    name.resize(name.find('\0'));
    qpgTrace(kMonitorImage | kMonitorWqkCatalogue, nqrmsg::kWqkImageLine, number, static_cast<int>(type), name.c_str());
    // The type is stored unchecked, so every user of sliceType has to test it before indexing a
    // table, as NQRwqkOverlap and NQRextractWQK do.
    append(t->imageList.get(), type, std::move(name));
  }
  if (qflReadRaw(in, t->texels.data(), static_cast<size_t>(texelBytes)) != static_cast<size_t>(texelBytes))
    return qpgFail(kNqrErrBadData, nqrmsg::kWqkReadImage);
  return 0;
}

int NQRsaveWQK(NQRfile* destination, NQRfile* source) {
  if (destination == nullptr || destination->file == nullptr) return qpgNullPointer("NQRsaveWQK");
  if (source == nullptr || !source->texture || !source->texture->imageList) return qpgNullPointer("NQRsaveWQK");
  const NQRtexture& t = *source->texture;
  if (t.bytesPerTexel != kZSize) return qpgFail(kNqrErrBadData, nqrmsg::kWqkZSize, t.bytesPerTexel);
  const int64_t texelBytes = wholeTexels(t);
  if (texelBytes < 0) return qpgFail(kNqrErrBadData, nqrmsg::kBadSize, t.width, t.height);
  qflFile* out = destination->file;
  bool ok = qflWriteBytes(out, kMagic, kMagicBytes) == kMagicBytes;
  // The write stands before && ok so that it runs even after a failure, while one failure still
  // keeps ok false.
  ok = qflWrite32(out, t.width) == 4 && ok;
  ok = qflWrite32(out, t.height) == 4 && ok;
  ok = qflWrite32(out, kZSize) == 4 && ok;
  ok = qflWrite32(out, listSize(t.imageList.get())) == 4 && ok;
  ok = qflWrite32(out, static_cast<int32_t>(t.imageList->count)) == 4 && ok;
  for (const NQRwqkImage* i = t.imageList->first.get(); i != nullptr && ok; i = i->next.get()) {
    // The size counts the 4 bytes of the type and the NUL: "abc" gives 8, which the loader turns
    // back into a 4-byte name.
    ok = qflWrite32(out, static_cast<int32_t>(i->name.size() + 5)) == 4;
    ok = qflWrite32(out, i->sliceType) == 4 && ok;
    ok = qflWriteBytes(out, i->name.c_str(), i->name.size() + 1) == static_cast<int>(i->name.size() + 1) && ok;
  }
  if (ok) ok = qflWriteBytes(out, t.texels.data(), static_cast<size_t>(texelBytes)) == static_cast<int>(texelBytes);
  // note: a failed write is reported, so the caller keeps the old output.
  if (!ok || out->failed) return qpgFail(kNqrErrWrite, nqrmsg::kWriteFailed, destination->name.c_str());
  return 0;
}

std::unique_ptr<NQRfile> NQRcreateWQK(const char* name, int32_t width, int32_t height, int32_t bytesPerTexel) {
  auto file = NQRcreateFile(name);
  file->format = kNqrFormatWqk;
  auto texture = NQRcreateTexture();
  texture->type = kNqrTypeBundle;
  texture->width = width;
  texture->height = height;
  // Stored as given, but NQRsaveWQK accepts only 4.
  texture->bytesPerTexel = bytesPerTexel;
  texture->imageList = std::make_unique<NQRwqkList>();
  // The texture is still held here, so a refused size frees it and the record together.
  if (NQRcreateData(texture.get()) == nullptr) return nullptr;
  NQRaddTexture(file.get(), std::move(texture));
  return file;
}

int NQRmergeWQK(NQRfile* bundle, int32_t type, NQRfile* image) {
  if (bundle == nullptr || !bundle->texture || image == nullptr || !image->texture)
    return qpgNullPointer("NQRmergeWQK");
  // Type 6 is a valid number but owns no bits, so there is nothing to pack into.
  if (!validType(type) || type == 6) return qpgFail(kNqrErrBadData, nqrmsg::kWqkMergeType, type);
  NQRtexture& b = *bundle->texture;
  const NQRtexture& p = *image->texture;
  // note: only a bundle with its list takes images, and only of its own size.
  if (b.type != kNqrTypeBundle || !b.imageList || wholeTexels(b) < 0)
    return qpgFail(kNqrErrBadData, nqrmsg::kWqkNotBundle, bundle->name.c_str());
  if (p.width != b.width || p.height != b.height || wholeTexels(p) < 0)
    return qpgFail(kNqrErrBadData, nqrmsg::kWqkMergeSize, image->name.c_str(), p.width, p.height, b.width, b.height);
  qpgTrace(kMonitorImage, nqrmsg::kWqkMerging, image->name.c_str(), type);

  NQRwqkList& list = *b.imageList;
  // Walks the links rather than the records, so the first one needs no special case. After a
  // removal link stays put and the record that moved up is tested too. Merging type 8 into types
  // 0, 2, 3 removes 2 and 3 and keeps 0.
  for (std::unique_ptr<NQRwqkImage>* link = &list.first; *link;) {
    if (NQRwqkOverlap((*link)->sliceType, type)) {
      qpgTrace(kMonitorImage, nqrmsg::kWqkRemoving, (*link)->name.c_str(), (*link)->sliceType);
      std::unique_ptr<NQRwqkImage> gone = std::move(*link);
      *link = std::move(gone->next);
      --list.count;
    } else {
      link = &(*link)->next;
    }
  }
  std::string base;
  qflNameSplit(image->name, nullptr, &base, nullptr);
  // The new image gets the highest number, and removals shift the later ones down: with types 0,
  // 2, 3 listed, merging type 2 leaves 0, 3, 2. Bits of a removed image outside the new slice stay
  // in the texels, unlisted.
  append(&list, type, std::move(base));

  const int64_t texels = int64_t{b.width} * b.height;
  uint8_t* out = b.texels.data();
  const uint8_t* in = p.texels.data();
  if (isMono(type)) {
    const int offset = kMonoOffset[type];
    const uint8_t keep = kMonoKeep[type];
    const int shift = kMonoShift[type];
    qpgTrace(kMonitorImage, nqrmsg::kWqkMergeMono, static_cast<int>(texels), type, offset, keep, shift);
    for (int64_t i = 0; i < texels; ++i, out += 4, in += 4) {
      const unsigned n = NQRround4(greyOf(in));
      // Type 2 with a grey of 200: it rounds to 12, and an old byte of 0x35 becomes 0xC5, so the
      // type 3 half is untouched.
      out[offset] = static_cast<uint8_t>((out[offset] & keep) | (n << shift));
    }
    return 0;
  }
  qpgTrace(kMonitorImage, nqrmsg::kWqkMergeColour, static_cast<int>(texels));
  for (int64_t i = 0; i < texels; ++i, out += 4, in += 4) {
    const unsigned r = NQRround4(in[0]), g = NQRround4(in[1]), bl = NQRround4(in[2]);
    // Green takes the high half and red the low one: red 255 and green 128 give 8 * 16 + 15 =
    // 0x8F.
    out[3] = static_cast<uint8_t>(g * 16 + r);
    // Type 7 must spare the high half of byte 2, where a type 2 image may lie; type 8 puts its
    // alpha there.
    if (type == 7)
      out[2] = static_cast<uint8_t>((out[2] & 0xf0) | bl);
    else
      out[2] = static_cast<uint8_t>(NQRround4(in[3]) * 16 + bl);
  }
  return 0;
}

std::unique_ptr<NQRfile> NQRextractWQK(int32_t number, NQRfile* bundle) {
  if (bundle == nullptr || !bundle->texture) {
    qpgNullPointer("NQRextractWQK");
    return nullptr;
  }
  const NQRtexture& b = *bundle->texture;
  qpgTrace(kMonitorImage, nqrmsg::kWqkExtracting, bundle->name.c_str(), number);
  // A negative number, a missing list and a number past the end all come out as a null record.
  const NQRwqkImage* record = b.imageList && number >= 0 ? b.imageList->first.get() : nullptr;
  for (int32_t i = 0; i < number && record != nullptr; ++i) record = record->next.get();
  if (record == nullptr) return nullptr;
  const int32_t type = record->sliceType;
  // Refuses type 6 and whatever odd type the loader let through, before the slot tables are
  // indexed.
  if (!isMono(type) && !isColour(type)) {
    qpgFail(kNqrErrBadData, nqrmsg::kWqkImageType, type);
    return nullptr;
  }
  const int64_t bytes = wholeTexels(b);
  if (bytes < 0) {
    qpgFail(kNqrErrBadData, nqrmsg::kBadSize, b.width, b.height);
    return nullptr;
  }
  auto file = NQRcreateFile(record->name.c_str());
  auto texture = NQRcreateTexture();
  texture->type = kNqrTypeRGBA;
  texture->width = b.width;
  texture->height = b.height;
  if (NQRcreateData(texture.get()) == nullptr) return nullptr;
  const int64_t texels = bytes / 4;
  const uint8_t* in = b.texels.data();
  uint8_t* out = texture->texels.data();
  if (isMono(type)) {
    const int offset = kMonoOffset[type];
    const uint8_t slot = static_cast<uint8_t>(~kMonoKeep[type]);
    const int shift = kMonoShift[type];
    qpgTrace(kMonitorImage, nqrmsg::kWqkExtractMono, static_cast<int>(texels), type, offset, slot, 4 - shift);
    for (int64_t i = 0; i < texels; ++i, in += 4, out += 4) {
      // Undoes the merge up to the rounding: 0xC5 as type 2 gives 12 * 16 = 192 where 200 went in.
      // The highest result is 240, not 255.
      const uint8_t v = static_cast<uint8_t>(((in[offset] & slot) >> shift) * 16);
      out[0] = out[1] = out[2] = v;
      out[3] = 255;
    }
  } else {
    qpgTrace(kMonitorImage, nqrmsg::kWqkExtractColour, static_cast<int>(texels));
    for (int64_t i = 0; i < texels; ++i, in += 4, out += 4) {
      out[0] = static_cast<uint8_t>((in[3] & 0x0f) * 16);
      // Green already sits in the high half, so masking alone scales it, while red and blue need
      // the factor 16. 0x8F gives red 240 and green 128.
      out[1] = static_cast<uint8_t>(in[3] & 0xf0);
      out[2] = static_cast<uint8_t>((in[2] & 0x0f) * 16);
      // Type 7 has no alpha and comes out opaque; for type 8 the highest alpha is 240.
      out[3] = type == 8 ? static_cast<uint8_t>(in[2] & 0xf0) : 255;
    }
  }
  NQRaddTexture(file.get(), std::move(texture));
  return file;
}
