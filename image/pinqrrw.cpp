// nqr reader and writer. The writer runs one sequence of calls three times:
// two sizing passes that only count (the second sizes the block headers from
// the lengths the first found) and the writing pass. The reader walks the
// top-level blocks, skipping unknown ones by their length.
#include "image/pinqrrw.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <new>
#include <vector>

#include "image/nqrmsg.h"
#include "util/edition.h"
#include "util/flread.h"
#include "util/flwrite.h"
#include "util/pgeneral.h"

namespace {

constexpr char kMagic[8] = {'M', 'R', 'V', '-', 'N', 'Q', 'R', '2'};
constexpr size_t kChunkBytes = size_t{1} << 16;

// Bytes per texel in the file for a texture type 0 to 3.
constexpr int componentsOf(int type) { return ((type & 2) != 0 ? 3 : 1) + ((type & 1) != 0 ? 1 : 0); }

// The component width a reader accepts: 1 byte; the img2pxw build counts it
// in bits and accepts 8.
int acceptedComponentWidth() { return kqt::qEdition().image == kqt::ImageVariant::Img2pxw ? 8 : 1; }

// The primitives of the three passes: each stands for its byte count and
// writes only in the writing pass, remembering any failed write.
class Writer {
 public:
  explicit Writer(qflFile* file) : file_(file) {}
  void setWriting(bool writing) { writing_ = writing; }
  bool writing() const { return writing_; }
  bool failed() const { return failed_; }

  int u8(unsigned value) {
    if (writing_) check(qflWriteU8(file_, value), 1);
    return 1;
  }
  int i32(int32_t value) {
    if (writing_) check(qflWrite32(file_, value), 4);
    return 4;
  }
  size_t bytes(const void* data, size_t count) {
    if (writing_) check(qflWriteBytes(file_, data, count), static_cast<int64_t>(count));
    return count;
  }
  int header(int32_t token, uint32_t length) {
    const int size = NQRblockHeaderSize(length);
    if (!writing_) return size;
    unsigned word = static_cast<unsigned>(token) & 0x7fffu;
    if (size == 4) word |= 0x4000u;
    if (size == 6) word |= 0x8000u;
    check(qflWriteU16(file_, word), 2);
    if (size == 3) check(qflWriteU8(file_, length), 1);
    if (size == 4) check(qflWriteU16(file_, length), 2);
    if (size == 6) check(qflWrite32(file_, static_cast<int32_t>(length)), 4);
    return size;
  }
  int item(int32_t token, unsigned a) { return header(token, 1) + u8(a); }
  int item(int32_t token, unsigned a, unsigned b) { return header(token, 2) + u8(a) + u8(b); }
  int item(int32_t token, unsigned a, unsigned b, unsigned c) {
    return header(token, 3) + u8(a) + u8(b) + u8(c);
  }
  int item32(int32_t token, int32_t a, int32_t b) { return header(token, 8) + i32(a) + i32(b); }

 private:
  void check(int64_t written, int64_t expected) {
    if (written != expected) failed_ = true;
  }
  qflFile* file_;
  bool writing_ = false;
  bool failed_ = false;
};

// The texels of a texture in the file's component order, a chunk of rows at
// a time.
void writeTexels(Writer& writer, const NQRtexture& texture) {
  const int components = componentsOf(texture.type);
  const size_t texelCount = static_cast<size_t>(texture.width) * static_cast<size_t>(texture.height);
  std::vector<uint8_t> chunk;
  const size_t perChunk = kChunkBytes / 4;
  const uint8_t* in = texture.texels.data();
  for (size_t done = 0; done < texelCount && !writer.failed(); done += perChunk) {
    const size_t count = std::min(perChunk, texelCount - done);
    chunk.resize(count * static_cast<size_t>(components));
    uint8_t* out = chunk.data();
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* t = in + (done + i) * 4;
      *out++ = t[0];
      if (components >= 3) {
        *out++ = t[1];
        *out++ = t[2];
      }
      if ((texture.type & 1) != 0) *out++ = t[3];
    }
    writer.bytes(chunk.data(), chunk.size());
  }
}

// One pass over the whole file.
void emitFile(Writer& writer, NQRfile* source, NQRtexture& texture) {
  if (writer.writing()) writer.bytes(kMagic, sizeof kMagic);

  writer.header(kNqrTokenHeader, static_cast<uint32_t>(source->headerLength));
  int headerSum = writer.item(kNqrTokenVersion, source->versionMajor, source->versionMinor);
  headerSum += writer.item(kNqrTokenDate, source->day, source->month, source->year);
  headerSum += writer.item(kNqrTokenTime, source->hour, source->minute);
  if (source->flag != 0) headerSum += writer.item(kNqrTokenFlag, 1);
  if (!writer.writing()) {
    source->headerLength = headerSum;
  } else if (headerSum != source->headerLength) {
    qpgFail(kNqrErrBadData, nqrmsg::kBadBlockLength);
  }

  writer.header(kNqrTokenTexture, static_cast<uint32_t>(texture.sectionLength));
  const int64_t pixelBytes =
      int64_t{texture.width} * int64_t{texture.height} * componentsOf(texture.type);
  int64_t section = writer.item(kNqrTokenType, texture.type);
  section += writer.item(kNqrTokenComponent, texture.componentWidth);
  section += writer.item32(kNqrTokenSize, texture.width, texture.height);
  section += writer.header(kNqrTokenPixels + texture.type, static_cast<uint32_t>(texture.pixelLength));
  if (writer.writing()) {
    writeTexels(writer, texture);
  } else {
    // note: texel bytes are at most 1 GiB, so both lengths fit 32 bits.
    texture.pixelLength = static_cast<int32_t>(pixelBytes);
    texture.sectionLength = static_cast<int32_t>(section + pixelBytes);
  }

  writer.header(kNqrTokenEnd, 0);
}

// Consumes what is left of the file so that the handle reports the short read
// of a block claiming more bytes than remain; gives -1.
int failShortRead(qflFile* file, uint64_t claimed) {
  std::vector<uint8_t> chunk(kChunkBytes);
  while (claimed > 0) {
    const size_t want = claimed < kChunkBytes ? static_cast<size_t>(claimed) : kChunkBytes;
    if (qflReadBytes(file, chunk.data(), want) != 0) return -1;
    claimed -= want;
  }
  return -1;
}

// Reads one byte into value; -1 after the handle's report.
int readByte(qflFile* file, uint8_t* value) { return qflRead8(file, value); }

// Reads one byte into each value in turn; -1 at the first short read.
int readBytes(qflFile* file, std::initializer_list<uint8_t*> values) {
  for (uint8_t* value : values)
    if (readByte(file, value) != 0) return -1;
  return 0;
}

int readHeaderSection(NQRfile* file) {
  const uint32_t length = static_cast<uint32_t>(file->blockLength);
  qpgTrace(kMonitorImage, nqrmsg::kReadingHeader, length);
  const int64_t start = qflTell(file->file);
  // note: the section is walked by what it has consumed, compared with its length.
  while (qflTell(file->file) - start < static_cast<int64_t>(length)) {
    const int token = NQRreadBlockHeader(file);
    if (token < 0) return -1;
    // note: each item reads its fixed size, whatever its length field says.
    int status = 0;
    switch (token) {
      case kNqrTokenVersion: status = readBytes(file->file, {&file->versionMajor, &file->versionMinor}); break;
      case kNqrTokenDate: status = readBytes(file->file, {&file->day, &file->month, &file->year}); break;
      case kNqrTokenTime: status = readBytes(file->file, {&file->hour, &file->minute}); break;
      case kNqrTokenReal: status = qflReadFloat(file->file, &file->realValue); break;
      case kNqrTokenFlag: {
        uint8_t flag = 0;
        status = readByte(file->file, &flag);
        file->flag = flag;
        break;
      }
      default: return qpgFail(kNqrErrToken, nqrmsg::kUnexpectedToken);
    }
    if (status != 0) return -1;
  }
  return 0;
}

// Reads the pixel block of a texture whose type, component width and size
// are known, after checking them against the limits and the bytes left.
int readPixels(NQRfile* file, NQRtexture& texture) {
  if (texture.type > kNqrTypeRGBA) return qpgFail(kNqrErrBadData, nqrmsg::kBadTextureType, texture.type);
  if (texture.componentWidth != acceptedComponentWidth()) return qpgFail(kNqrErrBadData, nqrmsg::kComponentWidth);
  const int components = componentsOf(texture.type);
  const int64_t texelBytes = NQRtexelBytes(texture.width, texture.height);
  if (texelBytes < 0) return qpgFail(kNqrErrBadData, nqrmsg::kBadSize, texture.width, texture.height);
  const uint64_t pixelBytes = static_cast<uint64_t>(texelBytes / 4) * static_cast<uint64_t>(components);
  const int64_t left = qflBytesLeft(file->file);
  if (left >= 0 && pixelBytes > static_cast<uint64_t>(left)) return failShortRead(file->file, pixelBytes);
  if (NQRcreateData(&texture) == nullptr) return -1;

  const size_t texelCount = static_cast<size_t>(texelBytes / 4);
  const size_t perChunk = kChunkBytes / 4;
  std::vector<uint8_t> chunk;
  uint8_t* out = texture.texels.data();
  const bool colour = (texture.type & 2) != 0;
  const bool alpha = (texture.type & 1) != 0;
  for (size_t done = 0; done < texelCount; done += perChunk) {
    const size_t count = std::min(perChunk, texelCount - done);
    chunk.resize(count * static_cast<size_t>(components));
    if (qflReadBytes(file->file, chunk.data(), chunk.size()) != 0) return -1;
    const uint8_t* in = chunk.data();
    for (size_t i = 0; i < count; ++i, out += 4) {
      out[0] = *in++;
      out[1] = colour ? *in++ : out[0];
      out[2] = colour ? *in++ : out[0];
      out[3] = alpha ? *in++ : 255;
    }
  }
  return 0;
}

int readTextureSection(NQRfile* file) {
  const uint32_t length = static_cast<uint32_t>(file->blockLength);
  qpgTrace(kMonitorImage, nqrmsg::kReadingTexture, length);
  const int64_t start = qflTell(file->file);
  std::unique_ptr<NQRtexture> texture = NQRcreateTexture();
  int pixelType = -1;       // the type the pixel block was read with
  int pixelComponent = -1;  // and its component width
  // note: the section is walked by what it has consumed, compared with its length.
  while (qflTell(file->file) - start < static_cast<int64_t>(length)) {
    const int token = NQRreadBlockHeader(file);
    if (token < 0) return -1;
    if (token == kNqrTokenType) {
      if (readByte(file->file, &texture->type) != 0) return -1;
    } else if (token == kNqrTokenComponent) {
      if (readByte(file->file, &texture->componentWidth) != 0) return -1;
    } else if (token == kNqrTokenSize) {
      if (qflRead32(file->file, &texture->width) != 0 || qflRead32(file->file, &texture->height) != 0) return -1;
    } else if ((token & kNqrTokenPixels) == kNqrTokenPixels) {
      if (token != kNqrTokenPixels + texture->type) return qpgFail(kNqrErrToken, nqrmsg::kTypeMismatch);
      if (readPixels(file, *texture) != 0) return -1;
      pixelType = texture->type;
      pixelComponent = texture->componentWidth;
    } else {
      return qpgFail(kNqrErrToken, nqrmsg::kUnexpectedToken);
    }
  }
  // note: a section without its pixel block leaves a texture with no texels,
  // which no caller could use; it is refused as corrupt.
  if (texture->texels.empty()) return qpgFail(kNqrErrToken, nqrmsg::kNoPixels);
  // note: a type or component item after the pixel block would describe
  // texels other than those read, and a later write would refuse them.
  if (texture->type != pixelType || texture->componentWidth != pixelComponent)
    return qpgFail(kNqrErrToken, nqrmsg::kTypeMismatch);
  // note: a size item after the pixel block would leave texels that do not
  // cover the texture, so every later step would read past them; refused.
  const int64_t texelBytes = NQRtexelBytes(texture->width, texture->height);
  if (texelBytes < 0 || texture->texels.size() != static_cast<size_t>(texelBytes))
    return qpgFail(kNqrErrBadData, nqrmsg::kBadSize, texture->width, texture->height);
  return NQRaddTexture(file, std::move(texture));
}

}  // namespace

int NQRreadBlockHeader(NQRfile* file) {
  if (file == nullptr || file->file == nullptr) return qpgNullPointer("NQRreadBlockHeader");
  uint16_t word = 0;
  if (qflRead16(file->file, &word) != 0) return -1;
  const int code = word >> 14;
  file->blockToken = word & 0x2fff;
  if (code == 0) {
    uint8_t length = 0;
    if (qflRead8(file->file, &length) != 0) return -1;
    file->blockLength = length;
  } else if (code == 1) {
    uint16_t length = 0;
    if (qflRead16(file->file, &length) != 0) return -1;
    file->blockLength = length;
  } else if (code == 2) {
    uint32_t length = 0;
    if (qflRead32(file->file, &length) != 0) return -1;
    file->blockLength = static_cast<int32_t>(length);
  } else {
    qpgFail(kNqrErrBadData, nqrmsg::kBadIdentityTag, code);
  }
  return file->blockToken;
}

int NQRwriteBlockHeader(NQRfile* file, int32_t token, uint32_t length) {
  if (file == nullptr || file->file == nullptr) return qpgNullPointer("NQRwriteBlockHeader");
  Writer writer(file->file);
  writer.setWriting(true);
  const int size = writer.header(token, length);
  return writer.failed() ? -1 : size;
}

int NQRreadBody(NQRfile* file) {
  if (file == nullptr || file->file == nullptr) return qpgNullPointer("NQRreadBody");
  // note: detection consumed nothing, so the magic is still ahead.
  if (qflSkip(file->file, sizeof kMagic) != 0) return qpgFail(kNqrErrToken, nqrmsg::kUnexpectedToken);
  for (;;) {
    // A file that ends before its end block fails at this read.
    const int token = NQRreadBlockHeader(file);
    if (token < 0) return -1;
    if (token == kNqrTokenEnd) return 0;
    if (token == kNqrTokenHeader) {
      if (readHeaderSection(file) != 0) return -1;
    } else if (token == kNqrTokenTexture) {
      if (readTextureSection(file) != 0) return -1;
    } else {
      const uint32_t length = static_cast<uint32_t>(file->blockLength);
      if (qpgLogState.warningLevel > 1) qpgWarning(nqrmsg::kSkippingBlock, token, length);
      if (qflSkip(file->file, length) != 0) return qpgFail(kNqrErrBadData, nqrmsg::kSkipFailed);
    }
  }
}

int NQRwriteBody(NQRfile* destination, NQRfile* source) {
  if (destination == nullptr || destination->file == nullptr) return qpgNullPointer("NQRwriteBody");
  if (source == nullptr || !source->texture) return qpgNullPointer("NQRwriteBody");
  NQRtexture& texture = *source->texture;
  if (texture.type > kNqrTypeRGBA) return qpgFail(kNqrErrBadData, nqrmsg::kBadTextureType, texture.type);
  const int64_t texelBytes = NQRtexelBytes(texture.width, texture.height);
  if (texelBytes < 0 || texture.texels.size() < static_cast<size_t>(texelBytes))
    return qpgFail(kNqrErrBadData, nqrmsg::kBadSize, texture.width, texture.height);

  Writer writer(destination->file);
  emitFile(writer, source, texture);
  emitFile(writer, source, texture);
  writer.setWriting(true);
  emitFile(writer, source, texture);
  if (writer.failed()) return qpgFail(kNqrErrWrite, nqrmsg::kWriteFailed, destination->name.c_str());
  return 0;
}
