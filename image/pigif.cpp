// GIF reader: screen descriptor, colour tables, the block loop over images
// and extensions, and the variable-length-code LZW decoder. The decoder
// gathers an image's data sub-blocks up to their terminator first, so the
// block loop always resumes after the image, wherever its end code lies.
#include "image/pigif.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "image/nqrdump.h"
#include "image/nqrmsg.h"
#include "image/nqrolder.h"
#include "util/pgeneral.h"

namespace {

constexpr int kReported = -1;  // a reader step that has reported on its own
constexpr int kMaxCodes = 4096;
constexpr int kMaxCodeBits = 12;

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Reads n bytes; false at a short read (the caller gives its result code).
bool readExact(qflFile* in, void* data, size_t n) { return qflReadRaw(in, data, n) == n; }

// Reads a colour table of 2^(bits + 1) entries into a cleared 256-entry table.
bool readColourTable(qflFile* in, unsigned flags, uint8_t table[768]) {
  std::memset(table, 0, 768);
  const size_t bytes = size_t{3} << ((flags & 7u) + 1);
  return readExact(in, table, bytes);
}

// Collects data sub-blocks up to the zero-length terminator. Gives false when
// the file ends first (what was read is kept).
bool gatherSubBlocks(qflFile* in, std::vector<uint8_t>* data) {
  for (;;) {
    const int count = qflGetc(in);
    if (count == EOF) return false;
    if (count == 0) return true;
    const size_t old = data->size();
    data->resize(old + static_cast<size_t>(count));
    const size_t got = qflReadRaw(in, data->data() + old, static_cast<size_t>(count));
    if (got < static_cast<size_t>(count)) {
      data->resize(old + got);
      return false;
    }
  }
}

// Passes over data sub-blocks, printing them as text when asked. Gives 0, or
// kGifUnexpectedEnd when the file ends first.
int skipSubBlocks(qflFile* in, bool printText) {
  std::string text;
  for (;;) {
    const int count = qflGetc(in);
    if (count == EOF) return kGifUnexpectedEnd;
    if (count == 0) break;
    uint8_t block[255];
    if (!readExact(in, block, static_cast<size_t>(count))) return kGifUnexpectedEnd;
    if (printText) text.append(reinterpret_cast<const char*>(block), static_cast<size_t>(count));
  }
  if (printText && !text.empty()) qpgPrint("%.*s\n", static_cast<int>(text.size()), text.data());
  return 0;
}

// Prints one line of an extension's description; texts given without a line
// end get one, so each item stands on its own line.
void describe(const char* text) {
  const size_t n = std::strlen(text);
  qpgPrint("%s%s", text, n > 0 && text[n - 1] == '\n' ? "" : "\n");
}

// The fixed part of an extension: its size byte and that many bytes. Gives
// false after the failure report naming the block.
bool readFixedPart(qflFile* in, const char* failure, uint8_t part[255], unsigned* size) {
  const int count = qflGetc(in);
  if (count == EOF || !readExact(in, part, static_cast<size_t>(count))) {
    qpgFail(kNqrErrBadData, "%s\n", failure);
    return false;
  }
  *size = static_cast<unsigned>(count);
  return true;
}

int readExtension(qflFile* in) {
  const int label = qflGetc(in);
  if (label == EOF) return kGifUnexpectedEnd;
  uint8_t part[255] = {};
  unsigned size = 0;
  switch (label) {
    case 0x01:
      if (!readFixedPart(in, nqrmsg::kGifPlainTextFailed, part, &size)) return kReported;
      describe("PLAIN TEXT BLOCK\n_________________");
      qpgPrint("This block requires %u bytes\n", size);
      qpgPrint("Text location at (%u,%u)\n", le16(part), le16(part + 2));
      qpgPrint("Grid dimensions are %u by %u\n", le16(part + 4), le16(part + 6));
      qpgPrint("Cell dimensions are %u by %u\n", part[8], part[9]);
      qpgPrint("Foregound colour is %u\n", part[10]);
      qpgPrint("Background colour is %u\n", part[11]);
      return skipSubBlocks(in, true);
    case 0xf9: {
      if (!readFixedPart(in, nqrmsg::kGifControlFailed, part, &size)) return kReported;
      describe("CONTROL BLOCK\n_____________");
      qpgPrint("This block requires %u bytes\n", size);
      static constexpr const char* kDisposal[] = {"No disposal specified", "Do not dispose",
                                                  "Dispose to background colour", "Dispose to previous graphic"};
      const unsigned method = (part[0] >> 2) & 7u;
      describe(method < 4 ? kDisposal[method] : "Unknown disposal procedure");
      // note: the delay is given in hundredths of a second.
      if ((part[0] & 2u) != 0)
        qpgPrint("User input required - delay for %u seconds\n", le16(part + 1) / 100u);
      else
        describe("No user input required");
      if ((part[0] & 1u) != 0)
        qpgPrint("Transparent colour: %u\n", part[3]);
      else
        describe("No transparent_colour");
      return skipSubBlocks(in, false);
    }
    case 0xfe:
      describe("COMMENT BLOCK\n_____________");
      return skipSubBlocks(in, true);
    case 0xff:
      if (!readFixedPart(in, nqrmsg::kGifApplicationFailed, part, &size)) return kReported;
      describe("APPLICATION BLOCK\n_________________");
      qpgPrint("This block requires %u bytes\n", size);
      qpgPrint("Application identification string: %.8s\n", reinterpret_cast<const char*>(part));
      return skipSubBlocks(in, false);
    default:
      qpgPrint("Skipping unknown extension type %.2X\n", static_cast<unsigned>(label));
      return skipSubBlocks(in, false);
  }
}

// Where decoded pixels go: the texture row of the current image row, through
// the colour table; rows past the height are dropped.
class RowSink {
 public:
  RowSink(NQRtexture* texture, bool interlaced, const uint8_t* table)
      : texels_(texture->texels.data()), width_(texture->width), height_(texture->height),
        interlaced_(interlaced), table_(table) {
    row_ = rowPointer(0);
  }

  void put(unsigned index) {
    if (row_ == nullptr) return;
    std::memcpy(row_ + static_cast<size_t>(x_) * 4, table_ + index * 3, 3);
    if (++x_ == width_) nextRow();
  }

 private:
  uint8_t* rowPointer(int32_t imageRow) {
    return texels_ + static_cast<size_t>(height_ - 1 - imageRow) * static_cast<size_t>(width_) * 4;
  }

  void nextRow() {
    static constexpr int32_t kStart[4] = {0, 4, 2, 1};
    static constexpr int32_t kStep[4] = {8, 8, 4, 2};
    x_ = 0;
    if (++rowsDone_ >= height_) {
      row_ = nullptr;
      return;
    }
    if (!interlaced_) {
      imageRow_ = static_cast<int32_t>(rowsDone_);
    } else {
      imageRow_ += kStep[pass_];
      while (imageRow_ >= height_) {
        if (++pass_ > 3) {
          row_ = nullptr;
          return;
        }
        imageRow_ = kStart[pass_];
      }
    }
    row_ = rowPointer(imageRow_);
  }

  uint8_t* texels_;
  int32_t width_;
  int32_t height_;
  bool interlaced_;
  const uint8_t* table_;
  uint8_t* row_ = nullptr;
  int32_t x_ = 0;
  int64_t rowsDone_ = 0;
  int32_t imageRow_ = 0;
  int pass_ = 0;
};

// Variable-length codes from a byte string, least significant bit first.
class CodeReader {
 public:
  explicit CodeReader(const std::vector<uint8_t>& data) : data_(data) {}
  // The next code of bits bits, or -1 when the data has run out.
  int next(int bits) {
    while (held_ < bits) {
      if (at_ >= data_.size()) return -1;
      buffer_ |= static_cast<uint32_t>(data_[at_++]) << held_;
      held_ += 8;
    }
    const int code = static_cast<int>(buffer_ & ((1u << bits) - 1));
    buffer_ >>= bits;
    held_ -= bits;
    return code;
  }

 private:
  const std::vector<uint8_t>& data_;
  size_t at_ = 0;
  uint32_t buffer_ = 0;
  int held_ = 0;
};

int decode(const std::vector<uint8_t>& data, int minimumCodeSize, RowSink& sink) {
  const int clear = 1 << minimumCodeSize;
  const int end = clear + 1;
  uint16_t prefix[kMaxCodes];
  uint8_t suffix[kMaxCodes];
  uint8_t first[kMaxCodes];  // first byte of each code's string
  uint8_t stack[kMaxCodes];
  for (int i = 0; i < clear; ++i) {
    prefix[i] = 0;
    suffix[i] = first[i] = static_cast<uint8_t>(i);
  }
  CodeReader reader(data);
  int codeBits = minimumCodeSize + 1;
  int nextFree = clear + 2;
  int previous = -1;  // none: the next code is the first after a clear
  for (;;) {
    const int code = reader.next(codeBits);
    if (code < 0) return kGifUnexpectedEnd;
    if (code == clear) {
      codeBits = minimumCodeSize + 1;
      nextFree = clear + 2;
      previous = -1;
      continue;
    }
    if (code == end) return kGifOk;
    if (previous < 0) {
      if (code > clear) return kGifBadFirstCode;
      sink.put(static_cast<unsigned>(code));
      previous = code;
      continue;
    }
    if (code > nextFree) return kGifBadCode;
    if (nextFree < kMaxCodes) {
      // note: a code equal to the next free one (only possible below the
      // table's end) stands for the previous string plus its own first byte.
      prefix[nextFree] = static_cast<uint16_t>(previous);
      suffix[nextFree] = code == nextFree ? first[previous] : first[code];
      first[nextFree] = first[previous];
      if (++nextFree == (1 << codeBits) && codeBits < kMaxCodeBits) ++codeBits;
    }
    // note: every prefix is below its code, so the walk ends within the table.
    int depth = 0;
    for (int c = code; c >= clear; c = prefix[c]) stack[depth++] = suffix[c];
    stack[depth++] = static_cast<uint8_t>(code >= clear ? first[code] : code);
    while (depth > 0) sink.put(stack[--depth]);
    previous = code;
  }
}

int readGif(NQRfile* file) {
  qflFile* in = file->file;
  uint8_t screen[13];
  if (!readExact(in, screen, sizeof screen)) return kGifBadRead;
  const unsigned flags = screen[10];
  if (qpgMonitorOn(kMonitorImage)) {
    qpgMonitor(nqrmsg::kGifHeader1);
    qpgPrint(nqrmsg::kGifHeader2, std::string(reinterpret_cast<const char*>(screen), 6).c_str(), le16(screen + 6),
             le16(screen + 8));
    qpgPrint(nqrmsg::kGifHeader3, flags, screen[11], screen[12]);
    qpgPrint(nqrmsg::kGifPosition, static_cast<int>(qflTell(in)));
  }
  uint8_t table[768] = {};
  if ((flags & 0x80u) != 0) {
    if (!readColourTable(in, flags, table)) return kGifBadRead;
    qpgTrace(kMonitorImage, nqrmsg::kGifPalette, static_cast<int>(qflTell(in)));
    NQRdumpPalette(table, sizeof table);
  }

  bool imageRead = false;
  for (;;) {
    const int introducer = qflGetc(in);
    if (introducer == ',') {
      if (imageRead) {
        if (qpgLogState.warningLevel >= 2) qpgWarning(nqrmsg::kGifMultiple, file->name.c_str());
        break;
      }
      uint8_t image[9];
      if (!readExact(in, image, sizeof image)) return kGifBadRead;
      const int32_t width = le16(image + 4);
      const int32_t height = le16(image + 6);
      const unsigned imageFlags = image[8];
      if (qpgMonitorOn(kMonitorImage)) {
        qpgMonitor(nqrmsg::kGifImageInfo, le16(image), le16(image + 2), width, height, imageFlags);
        qpgPrint(nqrmsg::kGifPosition, static_cast<int>(qflTell(in)));
      }
      if ((imageFlags & 0x80u) != 0 && !readColourTable(in, imageFlags, table)) return kGifBadRead;
      const int codeSize = qflGetc(in);
      if (codeSize == EOF) return kGifBadFile;
      auto texture = NQRcreateTexture();
      texture->type = kNqrTypeRGB;
      texture->width = width;
      texture->height = height;
      qpgTrace(kMonitorImage, nqrmsg::kGifTextureInfo, static_cast<long>(width), static_cast<long>(height));
      NQRtexture* t = texture.get();
      NQRaddTexture(file, std::move(texture));
      qpgTrace(kMonitorImage, nqrmsg::kAllocating);
      const int result = GIFunpackimage(in, t, codeSize, (imageFlags & 0x40u) != 0, table);
      if (result != kGifOk) return result;
      imageRead = true;
    } else if (introducer == '!') {
      const int result = readExtension(in);
      if (result != kGifOk) return result;
    } else if (introducer == 0) {
      continue;
    } else {
      break;  // the trailer, or the end of the file
    }
  }
  if (!imageRead) return kGifBadFile;
  NQRdumpPicture(file->texture.get());
  return kGifOk;
}

}  // namespace

int GIFunpackimage(qflFile* file, NQRtexture* texture, int minimumCodeSize, bool interlaced,
                   const uint8_t colourTable[768]) {
  if (minimumCodeSize < 2 || minimumCodeSize > 8) return kGifBadSymbolSize;
  if (file == nullptr || texture == nullptr || colourTable == nullptr) return kGifBadFile;
  if (texture->width <= 0 || texture->height <= 0) return kGifBadFile;
  const int64_t texelBytes = NQRtexelBytes(texture->width, texture->height);
  if (texelBytes < 0) return kGifMemoryError;
  std::vector<uint8_t> data;
  try {
    // note: a file that ends inside the sub-blocks keeps what it gave; the
    // decoder then fails unless the end code came first.
    (void)gatherSubBlocks(file, &data);
    // note: one code (at least minimumCodeSize + 1 bits) gives at most 4096
    // pixels, so data too short to cover the image cannot come from an
    // encoder; it is refused before the texels are allocated.
    const uint64_t codes = data.size() * uint64_t{8} / static_cast<uint64_t>(minimumCodeSize + 1);
    if (codes * kMaxCodes < static_cast<uint64_t>(texelBytes / 4)) return kGifUnexpectedEnd;
    texture->texels.assign(static_cast<size_t>(texelBytes), 0);
  } catch (const std::bad_alloc&) {
    return kGifMemoryError;
  }
  RowSink sink(texture, interlaced, colourTable);
  return decode(data, minimumCodeSize, sink);
}

int NQRloadGIF(NQRfile* file) {
  if (file == nullptr || file->file == nullptr) return qpgNullPointer("NQRloadGIF");
  const int result = readGif(file);
  if (result == kGifOk) return 0;
  if (result == kReported) return -1;
  if (NQRolderTexts())
    return NQRolderFail(kNqrErrShortRead, nqrold::kGifLoadError, NQRprogram(), kGifResultTexts[result]);
  return qpgFail(kNqrErrShortRead, nqrmsg::kGifLoadError, kGifResultTexts[result]);
}
