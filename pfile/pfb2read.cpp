// The binary reader: blocks of an "MRV-KWL2" file into model records.
// Framing is checked by subtraction against the end of the innermost open
// block; variable bodies are read in bounded chunks before records are made
// for them, so memory follows the bytes that really arrived.
#include "pfile/pfb2read.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "pfile/pfb2fmt.h"
#include "pfile/pfcheck.h"
#include "pfile/pfmodel.h"
#include "util/edition.h"
#include "util/flfile.h"
#include "util/pgeneral.h"
#include "util/qu.h"

static_assert(std::endian::native == std::endian::little, "the reader decodes little-endian values in place");

namespace {

constexpr size_t kChunkBytes = size_t{1} << 18;
// An index array of this size or more has its pages populated by four
// threads (see readIndices).
constexpr size_t kSharedPopulateBytes = size_t{4} << 20;

thread_local const qpfGeometryReadHook* tReadHook = nullptr;  // qpfSetGeometryReadHook

// note: a record that a failed read frees may hold geometries the hook was
// told of: the hook is settled first, so that it reads none of them after.
template <class Owned>
struct SettleBeforeFree {
  const qpfGeometryReadHook* hook;
  const Owned& owned;
  ~SettleBeforeFree() {
    if (hook != nullptr && owned) hook->settle(hook->context, false);
  }
};

// Results of reading one block header.
enum : int {
  kKnownBlock = 0,    // leaf or nesting (a nesting block has been pushed)
  kUnknownBlock = 1,  // to be skipped
  kBlockEnd = 2,      // the innermost open block ended (popped)
  kWrongTag = 3,      // unknown plain tag in a file of a known version
  kBadLength = 4,     // invalid length size code or a negative length
  kOverRun = 5,       // the position is past the end of the innermost block
  kTooLong = 6,       // the block would end after its parent
  kEndOfFile = 7,     // the tag word could not be read
  kTooDeep = 8,       // a nesting block beyond the block-end stack
};

int clamp32(int64_t value) {
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int>(value);
}

// A double narrowed to a float; values beyond the float range become
// infinities (a plain conversion of those is undefined).
float narrowReal(double value) {
  if (value > FLT_MAX) return HUGE_VALF;
  if (value < -FLT_MAX) return -HUGE_VALF;
  return static_cast<float>(value);
}

template <auto Free>
struct FreeWith {
  template <class T>
  void operator()(T* record) const {
    Free(record);
  }
};
using ObjectPtr = std::unique_ptr<qpfObject, FreeWith<qpfFreeObject>>;
using LODPtr = std::unique_ptr<qpfLOD, FreeWith<qpfFreeLOD>>;
using PatchPtr = std::unique_ptr<qpfPatch, FreeWith<qpfFreePatch>>;
using GeometryPtr = std::unique_ptr<qpfGeometry, FreeWith<qpfFreeGeometry>>;
using TexturePtr = std::unique_ptr<qpfTexture, FreeWith<qpfFreeTexture>>;
using MaterialPtr = std::unique_ptr<qpfMaterial, FreeWith<qpfFreeMaterial>>;
using RampPtr = std::unique_ptr<qpfRamp, FreeWith<qpfFreeRamp>>;
using BoundPtr = std::unique_ptr<qpfBound, FreeWith<qpfFreeBound>>;
using CListPtr = std::unique_ptr<qpfCList, FreeWith<qpfFreeCList>>;
using SListPtr = std::unique_ptr<qpfSList, FreeWith<qpfFreeSList>>;
using TextNodePtr = std::unique_ptr<qpfTextNode, FreeWith<qpfFreeTextNode>>;

// Forward-only buffered input over a qflFile with its own position count.
class Input {
 public:
  Input(qflFile* file, int64_t start) : file_(file), start_(start), buffer_(kChunkBytes) {}

  // Offset from the start of the file (the magic included).
  int64_t position() const { return start_ + consumed_; }

  // Bytes known to remain, or -1 when the stream's size is unknown.
  int64_t bytesLeft() const {
    const int64_t left = qflBytesLeft(file_);
    return left < 0 ? -1 : left + static_cast<int64_t>(end_ - next_);
  }

  // Reads exactly byteCount bytes; false when the input ends first.
  bool read(void* out, size_t byteCount) {
    auto* dst = static_cast<uint8_t*>(out);
    while (byteCount > 0) {
      if (next_ == end_) {
        // note: a large piece goes from the stream straight to its place,
        // not through the window (one copy of its bytes instead of two).
        if (byteCount >= kDirectBytes) return readDirect(dst, byteCount);
        if (!fill()) return false;
      }
      const size_t n = std::min(byteCount, end_ - next_);
      std::memcpy(dst, buffer_.data() + next_, n);
      next_ += n;
      consumed_ += static_cast<int64_t>(n);
      dst += n;
      byteCount -= n;
    }
    return true;
  }

  // The next byteCount bytes when the window holds them all, else none
  // (read() then takes them across a refill); advance() consumes them.
  const uint8_t* peek(size_t byteCount) const {
    return end_ - next_ >= byteCount ? buffer_.data() + next_ : nullptr;
  }
  void advance(size_t byteCount) {
    next_ += byteCount;
    consumed_ += static_cast<int64_t>(byteCount);
  }

  // Moves forward by byteCount bytes; false when the input ends first.
  bool skip(uint64_t byteCount) {
    while (byteCount > 0) {
      if (next_ == end_ && !fill()) return false;
      const size_t n = static_cast<size_t>(std::min<uint64_t>(byteCount, end_ - next_));
      next_ += n;
      consumed_ += static_cast<int64_t>(n);
      byteCount -= n;
    }
    return true;
  }

 private:
  static constexpr size_t kDirectBytes = size_t{1} << 14;

  bool readDirect(uint8_t* out, size_t byteCount) {
    const size_t got = qflReadRaw(file_, out, byteCount);
    consumed_ += static_cast<int64_t>(got);
    return got == byteCount;
  }

  bool fill() {
    next_ = 0;
    end_ = qflReadRaw(file_, buffer_.data(), buffer_.size());
    return end_ > 0;
  }

  qflFile* file_;
  int64_t start_;
  int64_t consumed_ = 0;
  std::vector<uint8_t> buffer_;
  size_t next_ = 0;
  size_t end_ = 0;
};

// What a section's tag handler tells the section loop.
enum class Step { Next, Fail, Unexpected };

// Budget of surface bytes copied into patches: an allowance plus a multiple
// of the bytes read.
constexpr int64_t kCopyAllowance = int64_t{16} << 20;
constexpr int64_t kCopyFactor = 16;

int64_t surfaceTextBytes(const qpfSurface* s) {
  const auto length = [](const char* text) {
    return text != nullptr ? static_cast<int64_t>(std::strlen(text)) : 0;
  };
  return length(s->name) + length(s->frontName) + length(s->backName) + qpfGetStringLength(s->special);
}

bool isSurfaceTag(unsigned tag) {
  return tag == kwl2::kName || (tag >= kwl2::kFMaterial && tag <= kwl2::kSpecial) || tag == kwl2::kLock;
}

class Reader {
 public:
  Reader(qpfFile* file, qpfBound* box)
      : box_(box),
        file_(file),
        in_(file->stream, qflTell(file->stream)),
        edition_(kqt::qEdition()),
        name_(file->name != nullptr ? file->name : "") {
    for (unsigned number = 0; number < 256; ++number) {
      classes_[number] = qpfBlockClass(number, edition_);
      classes_[256 + number] = qpfBlockClass(0x2000u | number, edition_);
    }
  }

  int body();

 private:
  // Framing.
  int blockHeader();
  void openNested(int64_t bodyStart);
  void monitorBlockEnd(int64_t start, int64_t end) const;
  int overRun(int64_t start, int64_t end) const;
  int badHeader(const char* format, unsigned tag, int64_t position) const;
  int nestedTooLong(int64_t end, int64_t bodyStart) const;
  void monitorTag(unsigned word, Kwl2Class cls) const;
  void monitorBlock(const char* format, int64_t bodyStart) const;
  int skipBlock();
  template <class Handler>
  int section(const char* what, Handler&& handle);
  bool newerThanWriter() const;

  // Values of the current block's body.
  bool dataError() { return qpgFail(kErrFormat, "Error reading data block.\n") == 0; }
  bool readU8(uint8_t* value) { return in_.read(value, 1) || dataError(); }
  bool readU16(uint16_t* value) { return in_.read(value, 2) || dataError(); }
  bool readI32(int32_t* value) { return in_.read(value, 4) || dataError(); }
  bool readFloat4(float* value) { return in_.read(value, 4) || dataError(); }
  bool readReals(float* values, size_t count);
  // A fixed-layout leaf of one byte, or of `count` reals.
  bool byteLeaf(uint8_t* value) { return expectLength(1) && readU8(value); }
  bool realsLeaf(float* values, int count) { return expectLength(reals(count)) && readReals(values, count); }
  bool readBody(int64_t byteCount, std::vector<uint8_t>* out);
  bool expectLength(int64_t byteCount);
  bool readString(int64_t byteCount, char** out);
  bool readBytes(qpfString** out);
  bool readKindAndName(int32_t* kind, char** name, int32_t namedKind);
  bool checkVertexFlags(unsigned requested);
  int64_t reals(int count) const { return static_cast<int64_t>(count) * realSize_; }

  // Sections.
  int header();
  int object();
  int lod(qpfObject* object);
  int patch(qpfLOD* lod, qpfObject* object);
  Step surfaceVariable(qpfSurface* surface);
  int geometry(unsigned tag, qpfPatch* patch);
  int vertexListGeometry(unsigned tag, qpfPatch* patch, bool trace);
  void startGeometryBox();
  void keepGeometry(qpfGeometry* g, qpfPatch* patch);
  void widenBox(const float minimum[3], const float maximum[3]);
  void noteLOD(const qpfLOD* lod);
  void noteGeometry(const qpfGeometry* g, bool degenerate);
  bool vertexFlagsOf(unsigned fileFlags, unsigned* keep);
  int vertexListBlock(qpfGeometry* g);
  int vertexList(qpfGeometry* g);
  int wholeVertexList(qpfGeometry* g, float minimum[3], float maximum[3]);
  bool nextVertexListGeometry();
  void keepWholeGeometry(qpfGeometry* g, qpfPatch* patch, const float minimum[3], const float maximum[3]);
  static constexpr int kNotInWindow = 2;
  int expectBlockEnd(const char* message);
  int pmesh(qpfGeometry* g);
  int connectionList(qpfGeometry* g, int32_t pcount, int64_t byteCount);
  int stripList(qpfGeometry* g);
  enum class Arrival { Known, Unknown, Short };
  Arrival indicesArrival(int64_t count);
  bool readIndices(int64_t count, int32_t vertexCount, int32_t* out);
  bool readIndicesByChunks(int64_t count, int32_t vertexCount, std::vector<int32_t>* out);
  bool checkIndices(const int32_t* indices, int64_t count, int32_t vertexCount);
  bool reportIndex(const int32_t* indices, int64_t count, int32_t vertexCount);
  template <class Make>
  bool readListIndices(int64_t count, int32_t vertexCount, Make&& make);
  int sphereList(qpfGeometry* g);
  int line(qpfGeometry* g);
  int pointList(qpfGeometry* g);
  int text(qpfGeometry* g);
  int texture();
  int material();
  int ramp();
  int boundary(qpfBound* parent);
  int materialSection(unsigned tag);
  int endOfFile();

  qpfBound* box_;  // none, or the box gathered of the geometry the check keeps
  const qpfGeometryReadHook* hook_ = tReadHook;  // none, or told of each geometry kept
  qpfObject* hookObject_ = nullptr;  // the object and LOD of the patch being read, for hook_
  qpfLOD* hookLOD_ = nullptr;
  qpfFile* file_;
  Input in_;
  const kqt::Edition& edition_;
  const char* name_;
  int depth_ = 0;
  int64_t ends_[kqpfBlockStackSize] = {};
  bool headerSeen_ = false;
  int realSize_ = 4;         // bytes of one real: 4, or 8 after a double-precision header
  unsigned word_ = 0;        // tag word of the current block as stored
  unsigned tag_ = 0;         // its tag
  int64_t length_ = 0;       // its body length
  int64_t copiedBytes_ = 0;  // surface texts copied into patches so far
  std::vector<float> chunk_;  // vertex values of the list being read
  // The box of the points read since the current geometry started, taken
  // from the values as they arrive (the same points, in the same order, as
  // the box calculation's walk over the geometry's vertices).
  float pointsMinimum_[3] = {};
  float pointsMaximum_[3] = {};
  // The class of every plain tag word's number under this edition: plain
  // words, then those with the attribute bit.
  Kwl2Class classes_[512] = {};
  // Something the content check removes was read: the counts below do not
  // stand for the file.
  bool pruneNeeded_ = false;
  int64_t counts_[kqpfCountSlots] = {};  // geometry counts by slot, objects on
  // Vertex list flags met so far and the attributes kept of them.
  struct VertexFlags {
    bool checked = false;
    unsigned keep = 0;
  };
  VertexFlags vertexFlags_[kwl2::kVertexFlagMask + 1] = {};

 public:
  bool pruneNeeded() const { return pruneNeeded_; }
  const int64_t* counts() const { return counts_; }
};

bool Reader::newerThanWriter() const {
  const int major = file_->versionMajor;
  const int minor = file_->versionMinor;
  return major > edition_.writeVersionMajor ||
         (major == edition_.writeVersionMajor && minor > edition_.writeVersionMinor);
}

// note: the reports of the block framing are kept out of the header's own
// path, which runs for every block of the file.
[[gnu::cold, gnu::noinline]] void Reader::monitorBlockEnd(int64_t start, int64_t end) const {
  qpgMonitor("%s - Got BLOCK END  Old Depth %d, end point %d position %d, New Depth %d\n", name_, depth_,
             clamp32(end), clamp32(start), depth_ - 1);
}

[[gnu::cold, gnu::noinline]] int Reader::overRun(int64_t start, int64_t end) const {
  qpgFail(kErrFormat, "%s - Got OVER-RUN  Depth %d, end point %d position %d\n", name_, depth_, clamp32(end),
          clamp32(start));
  return kOverRun;
}

[[gnu::cold, gnu::noinline]] int Reader::badHeader(const char* format, unsigned tag, int64_t position) const {
  qpgFail(kErrFormat, format, name_, tag, clamp32(length_), clamp32(position));
  return kBadLength;
}

[[gnu::cold, gnu::noinline]] int Reader::nestedTooLong(int64_t end, int64_t bodyStart) const {
  qpgFail(kErrFormat,
          "Nested Block size greater than parent block size.\nTag %x, Parent end %d, child "
          "%d+%d\n",
          tag_, clamp32(end), clamp32(bodyStart), clamp32(length_));
  return kTooLong;
}

[[gnu::cold, gnu::noinline]] void Reader::monitorTag(unsigned word, Kwl2Class cls) const {
  if ((word & 0x2000u) != 0) {
    qpgMonitor("Got CON tag %x %x, %x %d %d\n", word, word & 0xFFu, word & 0x2000u, static_cast<int>(cls),
               static_cast<int>(cls));
  } else {
    qpgMonitor("Got def tag %x %x, %x %d %d\n", word, word & 0xFFu, 0u, static_cast<int>(cls),
               static_cast<int>(cls));
  }
}

[[gnu::cold, gnu::noinline]] void Reader::monitorBlock(const char* format, int64_t bodyStart) const {
  qpgMonitor(format, name_, tag_, clamp32(length_), clamp32(bodyStart), depth_);
}

int Reader::blockHeader() {
  const int64_t start = in_.position();
  const int64_t end = ends_[depth_];
  if (start == end) {
    if (qpgMonitorOn(kMonitorBinRead)) monitorBlockEnd(start, end);
    if (depth_ > 0) --depth_;
    file_->depth = depth_;
    return kBlockEnd;
  }
  if (depth_ != 0 && start > end) return overRun(start, end);
  // Fast path: the whole header (at most 6 bytes) inside the window, decoded
  // in place; otherwise it is read in two steps across a refill.
  const uint8_t* window = in_.peek(6);
  uint8_t bytes[6];
  if (window == nullptr) {
    if (!in_.read(bytes, 2)) return kEndOfFile;
    window = bytes;
  }
  const unsigned word = window[0] | (static_cast<unsigned>(window[1]) << 8);
  const unsigned code = qpfBlockLengthCode(word);
  if (code == 3) {
    if (window != bytes) in_.advance(2);
    return badHeader("%s - Got BAD ID TAG   KWL tag %4x, block length %d position %d\n", qpfBlockTag(word),
                     in_.position());
  }
  const size_t fieldSize = qpfBlockLengthFieldBytes(code);
  if (window == bytes) {
    if (!in_.read(bytes + 2, fieldSize)) return kEndOfFile;
  } else {
    in_.advance(2 + fieldSize);
  }
  word_ = word;
  tag_ = qpfBlockTag(word);
  length_ = qpfBlockLengthField(window + 2, code);
  file_->currentTag = static_cast<int32_t>(tag_);
  file_->currentLength = clamp32(length_);
  const int64_t bodyStart = in_.position();
  if (length_ < 0) {
    return badHeader("%s - Got BAD LENGTH   KWL tag %4x, block length %d position %d\n", tag_, bodyStart);
  }
  // note: end - bodyStart cannot overflow; both are file offsets.
  if (depth_ != 0 && length_ > end - bodyStart) return nestedTooLong(end, bodyStart);
  const bool plain = (word & 0x0F00u) == 0;
  const Kwl2Class cls = plain ? classes_[((word & 0x2000u) != 0 ? 256 : 0) + (word & 0xFFu)] : Kwl2Class::Unknown;
  const bool attribute = (word & 0x2000u) != 0;
  const bool monitor = qpgMonitorOn(kMonitorBinRead);
  if (plain && monitor) monitorTag(word, cls);
  if (cls == Kwl2Class::Leaf) {
    if (monitor) monitorBlock("%s - Got KNOWN NO IND KWL tag %4x, block length %d position %d\n", bodyStart);
    return kKnownBlock;
  }
  if (cls == Kwl2Class::Nesting) {
    if (depth_ + 1 > kwl2::kMaxBlockDepth) {
      qpgFail(kErrFormat, "%s - Got TOO DEEP     KWL tag %4x, block length %d position %d\n", name_, tag_,
              clamp32(length_), clamp32(bodyStart));
      return kTooDeep;
    }
    openNested(bodyStart);
    if (monitor) {
      monitorBlock("%s - Got KNOWN IND    KWL tag %4x, block length %d position %d, New Depth %d\n", bodyStart);
    }
    return kKnownBlock;
  }
  if (!attribute && plain && headerSeen_ && !newerThanWriter()) {
    if (monitor) monitorBlock("%s - Got WRONG TAG    KWL tag %4x, block length %d position %d\n", bodyStart);
    return kWrongTag;
  }
  if (monitor) monitorBlock("%s - Got UNKNOWN      KWL tag %4x, block length %d position %d\n", bodyStart);
  return kUnknownBlock;
}

// Enters the nesting block whose header was just taken (length_), its body
// starting at `bodyStart`.
void Reader::openNested(int64_t bodyStart) {
  ++depth_;
  ends_[depth_] = bodyStart + length_;
  file_->depth = depth_;
  file_->blockEnds[depth_] = clamp32(ends_[depth_]);
}

int Reader::skipBlock() {
  if (qpgLogState.warningLevel > 2) {
    qpgWarning("Skipping block with token %d, length %u\n", static_cast<int>(tag_),
               static_cast<unsigned>(length_));
  }
  if (!in_.skip(static_cast<uint64_t>(length_))) {
    return qpgFail(kErrFormat, "Error skipping data block.\n");
  }
  return 0;
}

// The section loop shared by every section reader: the handler takes the
// known blocks, unknown ones are skipped, the block end completes the
// section, and every other outcome is the section's own error.
template <class Handler>
int Reader::section(const char* what, Handler&& handle) {
  for (;;) {
    switch (blockHeader()) {
      case kKnownBlock:
        switch (handle(tag_)) {
          case Step::Next:
            break;
          case Step::Fail:
            return -1;
          case Step::Unexpected:
            return qpgFail(kErrFormat, "%s unexpected tag (%x) error in %s\n", name_, tag_, what);
        }
        break;
      case kUnknownBlock:
        if (skipBlock() < 0) return -1;
        break;
      case kBlockEnd:
        return 0;
      case kWrongTag:
        return qpgFail(kErrFormat, "%s Version format error in %s, unknown tag in known version\n", name_,
                       what);
      default:
        return qpgFail(kErrFormat, "%s Corruption error in %s\n", name_, what);
    }
  }
}

bool Reader::readReals(float* values, size_t count) {
  if (realSize_ == 4) return in_.read(values, count * 4) || dataError();
  for (size_t i = 0; i < count; ++i) {
    double value;
    if (!in_.read(&value, 8)) return dataError();
    values[i] = narrowReal(value);
  }
  return true;
}

// Reads a whole body of byteCount bytes. Without a known size the buffer
// grows by chunks as the bytes arrive, so a false length costs nothing.
bool Reader::readBody(int64_t byteCount, std::vector<uint8_t>* out) {
  out->clear();
  const int64_t left = in_.bytesLeft();
  if (left >= 0 && byteCount > left) return dataError();
  if (left >= 0) {
    out->resize(static_cast<size_t>(byteCount));
    return in_.read(out->data(), out->size()) || dataError();
  }
  while (static_cast<int64_t>(out->size()) < byteCount) {
    const size_t have = out->size();
    const size_t n = static_cast<size_t>(std::min<int64_t>(byteCount - have, kChunkBytes));
    out->resize(have + n);
    if (!in_.read(out->data() + have, n)) return dataError();
  }
  return true;
}

// note: the writer always writes exact lengths, so a fixed-layout leaf of
// another length is a damaged file; reading on would take the following
// block's bytes for values or values for a block header.
bool Reader::expectLength(int64_t byteCount) {
  if (length_ == byteCount) return true;
  qpgFail(kErrFormat, "%s - Got BAD LENGTH   KWL tag %4x, block length %d, expected %d position %d\n", name_,
          tag_, clamp32(length_), clamp32(byteCount), clamp32(in_.position()));
  return false;
}

// A string of byteCount bytes whose last byte is forced to NUL. A string
// block without bytes has no NUL to hold and is a damaged file.
bool Reader::readString(int64_t byteCount, char** out) {
  if (byteCount <= 0) {
    qpgFail(kErrFormat, "%s - Got EMPTY STRING KWL tag %4x, block length %d position %d\n", name_, tag_,
            clamp32(length_), clamp32(in_.position()));
    return false;
  }
  std::vector<uint8_t> bytes;
  if (!readBody(byteCount, &bytes)) return false;
  if (bytes.back() != 0) {
    bytes.back() = 0;
    if (qpgLogState.warningLevel > 2) {
      qpgWarning("String was not null terminated: truncated to %s",
                 reinterpret_cast<const char*>(bytes.data()));
    }
  }
  *out = qpgStrdup(reinterpret_cast<const char*>(bytes.data()), "qpfBreadString");
  return true;
}

bool Reader::readBytes(qpfString** out) {
  std::vector<uint8_t> bytes;
  if (!readBody(length_, &bytes)) return false;
  qpfString* block = qpfCreateString();
  if (!bytes.empty()) {
    auto* data = static_cast<uint8_t*>(qpgMalloc(bytes.size(), "qpfBreadData"));
    std::memcpy(data, bytes.data(), bytes.size());
    qpfSetString(block, static_cast<int32_t>(bytes.size()), data);
  }
  *out = block;
  return true;
}

// A kind byte, then for `namedKind` a string of the rest of the block as
// the name; other kinds are the byte alone.
bool Reader::readKindAndName(int32_t* kind, char** name, int32_t namedKind) {
  *name = nullptr;
  uint8_t byte;
  if (length_ < 1) return expectLength(1);
  if (!readU8(&byte)) return false;
  *kind = byte;
  if (byte == namedKind) return readString(length_ - 1, name);
  return expectLength(1);
}

// note: the layout's check ends the program on a format it cannot hold;
// a file must never do that, so the same test runs here first as an error.
bool Reader::checkVertexFlags(unsigned requested) {
  const qpfVertexLayout* layout = qpfGetVertexLayout();
  if ((requested & ~static_cast<unsigned>(layout->flags)) != 0 && layout->override == 0) {
    qpgFail(kErrFormat, "pfile Fatal Error! Vertex load flags set wrong (%d %d)\n", layout->flags,
            static_cast<int>(requested));
    return false;
  }
  return true;
}

int Reader::body() {
  realSize_ = 4;
  depth_ = 0;
  ends_[0] = -1;
  if (edition_.binEndAtFileEnd) {
    const int64_t left = qflBytesLeft(file_->stream);
    ends_[0] = left >= 0 ? in_.position() + left : INT64_MAX;
  }
  file_->depth = 0;
  file_->blockEnds[0] = clamp32(ends_[0]);
  for (;;) {
    const int code = blockHeader();
    if (code == kKnownBlock) {
      const unsigned length = static_cast<unsigned>(length_);
      if (tag_ == kwl2::kHeader) {
        qpgTrace(kMonitorBinRead, "Reading header section of length %u.\n", length);
        if (header() < 0) return -1;
        continue;
      }
      if (tag_ == kwl2::kEnd) {
        qpgTrace(kMonitorBinRead, "Read end of file tag.\n");
        // note: a header met after the content may still name a type that
        // no section knows; such a file has no meaning to keep.
        if (file_->format != kqpfFormatGeometry && file_->format != kqpfFormatMaterial) {
          return qpgFail(kErrFormat, "%s unknown file type (%x) error\n", name_,
                         static_cast<unsigned>(file_->format));
        }
        return endOfFile();
      }
      int result;
      if (file_->format == kqpfFormatGeometry) {
        if (tag_ == kwl2::kObject) {
          qpgTrace(kMonitorBinRead, "Reading object section of length %u.\n", length);
          result = object();
        } else if (tag_ == kwl2::kBoundary) {
          qpgTrace(kMonitorBinRead, "Reading root boundary section of length %u\n", length);
          result = boundary(nullptr);
        } else if (file_->versionMajor < 2 || (file_->versionMajor == 2 && file_->versionMinor <= 4)) {
          result = materialSection(tag_);
        } else {
          result = qpgFail(kErrFormat, "%s unexpected tag (%x) error in main\n", name_, tag_);
        }
      } else if (file_->format == kqpfFormatMaterial) {
        result = materialSection(tag_);
      } else {
        result = qpgFail(kErrFormat, "%s unknown file type (%x) error\n", name_,
                         static_cast<unsigned>(file_->format));
      }
      if (result < 0) return -1;
      continue;
    }
    switch (code) {
      case kUnknownBlock:
        if (skipBlock() < 0) return -1;
        break;
      case kBlockEnd:
        return qpgFail(kErrFormat, "%s Format error, unexpected end of file.\n", name_);
      case kWrongTag:
        return qpgFail(kErrFormat, "%s Version format error, unknown tag in known version\n", name_);
      default:
        return qpgFail(kErrFormat, "%s Corruption error in main\n", name_);
    }
  }
}

// After the END block: the next header must report the end of the file.
// Bytes after it are reported; the builds that require the END block to end
// the file refuse the file then.
int Reader::endOfFile() {
  const int code = blockHeader();
  if (edition_.binEndAtFileEnd) {
    // note: without a known size the end of the stream is the base.
    if (code == kBlockEnd || (code == kEndOfFile && ends_[0] == INT64_MAX)) return 0;
    return qpgFail(kErrFormat, "%s done tag not at end of file,end of file %d, current position %d\n", name_,
                   clamp32(ends_[0]), clamp32(in_.position()));
  }
  if (code != kEndOfFile) {
    qpgFail(kErrFormat, "%s done tag not at end of file, current position %d\n", name_,
            clamp32(in_.position()));
  }
  return 0;
}

int Reader::materialSection(unsigned tag) {
  const unsigned length = static_cast<unsigned>(length_);
  switch (tag) {
    case kwl2::kTexture:
      qpgTrace(kMonitorBinRead, "Reading texture section of length %u.\n", length);
      return texture();
    case kwl2::kMaterial:
      qpgTrace(kMonitorBinRead, "Reading material section of length %u.\n", length);
      return material();
    case kwl2::kRamp:
      qpgTrace(kMonitorBinRead, "Reading ramp section of length %u.\n", length);
      return ramp();
    default:
      return qpgFail(kErrFormat, "%s unexpected tag (%x) error in main\n", name_, tag);
  }
}

int Reader::header() {
  headerSeen_ = true;
  file_->headerRead = 1;
  return section("header", [&](unsigned tag) {
    uint8_t b[3];
    switch (tag) {
      case kwl2::kVersion:
        if (!expectLength(2) || !readU8(&b[0]) || !readU8(&b[1])) return Step::Fail;
        if (!file_->keepVersion) {
          file_->versionMajor = b[0];
          file_->versionMinor = b[1];
        }
        return Step::Next;
      case kwl2::kDate:
        if (!expectLength(3) || !readU8(&b[0]) || !readU8(&b[1]) || !readU8(&b[2])) {
          return Step::Fail;
        }
        file_->day = b[0];
        file_->month = b[1];
        file_->year = b[2];
        return Step::Next;
      case kwl2::kTime:
        if (!expectLength(2) || !readU8(&b[0]) || !readU8(&b[1])) return Step::Fail;
        file_->hour = b[0];
        file_->minute = b[1];
        return Step::Next;
      case kwl2::kScale:
        if (!expectLength(4) || !readFloat4(&file_->scale)) return Step::Fail;
        return Step::Next;
      case kwl2::kPrecision:
        if (!byteLeaf(&b[0])) return Step::Fail;
        // note: the precision takes effect for every real read after it.
        file_->precision = b[0] != 0 ? 1 : 0;
        realSize_ = b[0] != 0 ? 8 : 4;
        return Step::Next;
      case kwl2::kFileType:
        if (!byteLeaf(&b[0])) return Step::Fail;
        file_->format = b[0];
        return Step::Next;
      case kwl2::kUnit:
        if (!byteLeaf(&b[0])) return Step::Fail;
        file_->units = b[0];
        return Step::Next;
      case kwl2::kSpecial: {
        qpfString* special;
        if (!readBytes(&special)) return Step::Fail;
        qpfSetFileSpecial(file_, special);
        return Step::Next;
      }
      case kwl2::kComment0:
      case kwl2::kComment:
      case kwl2::kAttrComment: {
        qpfString* comment;
        if (!readBytes(&comment)) return Step::Fail;
        qpfSetFileComment(file_, comment);
        return Step::Next;
      }
      default:
        return Step::Unexpected;
    }
  });
}

int Reader::object() {
  ObjectPtr object(qpfCreateObject());
  LODPtr implicitLOD;
  const SettleBeforeFree<ObjectPtr> settleObject{hook_, object};
  const SettleBeforeFree<LODPtr> settleImplicitLOD{hook_, implicitLOD};
  bool sawLOD = false;
  bool sawPatch = false;
  const char* patchWord = edition_.patchWord;
  const int result = section("object", [&](unsigned tag) {
    if (isSurfaceTag(tag)) return surfaceVariable(object.get());
    if (tag == kwl2::kLOD || tag == kwl2::kPatch) {
      if ((tag == kwl2::kLOD && sawPatch) || (tag == kwl2::kPatch && sawLOD)) {
        qpgFail(kErrFormat, "%s Format error, %s found outside LOD\n", name_, patchWord);
        return Step::Fail;
      }
      const unsigned length = static_cast<unsigned>(length_);
      if (tag == kwl2::kLOD) {
        sawLOD = true;
        qpgTrace(kMonitorBinRead, "Reading LOD section of length %u.\n", length);
        return lod(object.get()) < 0 ? Step::Fail : Step::Next;
      }
      sawPatch = true;
      if (!implicitLOD) {
        implicitLOD.reset(qpfCreateLOD());
        qpfSetLODDistance(implicitLOD.get(), -1.0f, -1.0f);
      }
      qpgTrace(kMonitorBinRead, "Reading %s section of length %u.\n", patchWord, length);
      return patch(implicitLOD.get(), object.get()) < 0 ? Step::Fail : Step::Next;
    }
    return Step::Unexpected;
  });
  if (result < 0) return -1;
  if (implicitLOD) {
    noteLOD(implicitLOD.get());
    qpfAddLOD(object.get(), implicitLOD.release());
  }
  if (object->firstLOD == nullptr) pruneNeeded_ = true;
  ++counts_[kqpfCountObjects];
  qpfAddObject(file_, object.release());
  return 0;
}

int Reader::lod(qpfObject* object) {
  LODPtr lod(qpfCreateLOD());
  const SettleBeforeFree<LODPtr> settleLOD{hook_, lod};
  const int result = section("lod", [&](unsigned tag) {
    switch (tag) {
      case kwl2::kPatch:
        qpgTrace(kMonitorBinRead, "Reading %s section of length %u.\n", edition_.patchWord,
                 static_cast<unsigned>(length_));
        return patch(lod.get(), object) < 0 ? Step::Fail : Step::Next;
      case kwl2::kName: {
        char* name;
        if (!readString(length_, &name)) return Step::Fail;
        qpfSetLODName(lod.get(), name);
        return Step::Next;
      }
      case kwl2::kSpecial: {
        qpfString* special;
        if (!readBytes(&special)) return Step::Fail;
        qpfSetLODSpecial(lod.get(), special);
        return Step::Next;
      }
      case kwl2::kDistance: {
        float d[2];
        if (!realsLeaf(d, 2)) return Step::Fail;
        lod->inDistance = d[0];
        lod->outDistance = d[1];
        return Step::Next;
      }
      case kwl2::kReference:
        if (!realsLeaf(lod->reference, 3)) return Step::Fail;
        lod->referenceFlag = 1;
        return Step::Next;
      case kwl2::kTransition: {
        uint8_t b;
        if (!byteLeaf(&b)) return Step::Fail;
        lod->transition = b;
        return Step::Next;
      }
      default:
        return Step::Unexpected;
    }
  });
  if (result < 0) return -1;
  noteLOD(lod.get());
  qpfAddLOD(object, lod.release());
  return 0;
}

int Reader::patch(qpfLOD* lod, qpfObject* object) {
  PatchPtr patch(qpfCreatePatch());
  const SettleBeforeFree<PatchPtr> settlePatch{hook_, patch};
  hookObject_ = object;
  hookLOD_ = lod;
  // note: a patch starts as a copy of its object's surface as read so far.
  // A hostile file could name a large surface once and open many tiny
  // patches; the copies are held to a budget that grows with the input.
  copiedBytes_ += surfaceTextBytes(object);
  if (copiedBytes_ > kCopyAllowance + kCopyFactor * in_.position()) {
    return qpgFail(kErrFormat, "%s Corruption error in %s, surface copies exceed %lld bytes\n", name_,
                   edition_.patchWord, static_cast<long long>(copiedBytes_));
  }
  qpfSetSurface(patch.get(), object);
  const int result = section(edition_.patchWord, [&](unsigned tag) {
    if (isSurfaceTag(tag)) return surfaceVariable(patch.get());
    switch (tag) {
      case kwl2::kPolygon:
      case kwl2::kTristrip:
      case kwl2::kPolystrip:
        if (geometry(tag, patch.get()) < 0) return Step::Fail;
        // note: the polygons of a soup follow one another; each one's
        // header is taken here as the section loop would take it.
        while (nextVertexListGeometry()) {
          if (vertexListGeometry(tag_, patch.get(), false) < 0) return Step::Fail;
        }
        return Step::Next;
      case kwl2::kPmesh:
      case kwl2::kSphereList:
      case kwl2::kLine:
      case kwl2::kText:
      case kwl2::kPointList:
        return geometry(tag, patch.get()) < 0 ? Step::Fail : Step::Next;
      default:
        return Step::Unexpected;
    }
  });
  if (result < 0) return -1;
  if (patch->firstGeometry == nullptr) pruneNeeded_ = true;
  ++counts_[kqpfCountPatches];
  qpfAddPatch(lod, patch.release());
  return 0;
}

Step Reader::surfaceVariable(qpfSurface* s) {
  uint8_t b;
  switch (tag_) {
    case kwl2::kName: {
      char* name;
      if (!readString(length_, &name)) return Step::Fail;
      qpfSetSurfaceName(s, name);
      return Step::Next;
    }
    case kwl2::kFMaterial:
    case kwl2::kBMaterial: {
      int32_t kind;
      char* name;
      if (!readKindAndName(&kind, &name, kqpfMaterialNamed)) return Step::Fail;
      if (tag_ == kwl2::kFMaterial) {
        qpfSetSurfaceF_Material(s, kind, name);
      } else {
        qpfSetSurfaceB_Material(s, kind, name);
      }
      return Step::Next;
    }
    case kwl2::kPlane:
    case kwl2::kFacet:
    case kwl2::kLock:
      if (!byteLeaf(&b)) return Step::Fail;
      (tag_ == kwl2::kPlane ? s->plane : tag_ == kwl2::kFacet ? s->facet : s->lock) = b;
      return Step::Next;
    case kwl2::kDrawMode: {
      if (length_ < 1) return expectLength(1) ? Step::Next : Step::Fail;
      if (!readU8(&b)) return Step::Fail;
      s->drawMode = b;
      if (b == 0) return expectLength(1) ? Step::Next : Step::Fail;
      uint8_t width;
      if (!expectLength(2) || !readU8(&width)) return Step::Fail;
      s->lineWidth = width;
      return Step::Next;
    }
    case kwl2::kDecal:
      if (!expectLength(4) || !readI32(&s->decal)) return Step::Fail;
      return Step::Next;
    case kwl2::kVertexFormat:
      if (!byteLeaf(&b) || !checkVertexFlags(b)) return Step::Fail;
      s->vertexFlags = static_cast<uint8_t>(qpfCheckVertexFlags(b, 1));
      return Step::Next;
    case kwl2::kSpecial: {
      qpfString* special;
      if (!readBytes(&special)) return Step::Fail;
      qpfSetSurfaceSpecial(s, special);
      return Step::Next;
    }
    default:
      qpgFail(kErrFormat, "Hqm reader failing! qpfBreadSurfaceVariableBlock called with wrong tag %x.\n",
              tag_);
      return Step::Fail;
  }
}

// note: what the content check would remove is noted as it is read; a file
// without any of it is counted here and the check's walk is spared.
void Reader::noteLOD(const qpfLOD* lod) {
  if (lod->firstPatch == nullptr) pruneNeeded_ = true;
  if (lod->inDistance >= 0.0f) ++counts_[kqpfCountLODs];
}

void Reader::noteGeometry(const qpfGeometry* g, bool degenerate) {
  if (degenerate) {
    pruneNeeded_ = true;
    return;
  }
  // The check frees a pmesh's empty lists even when it keeps the pmesh.
  if (const qpfPmesh* body = qpfGeometryPmesh(g)) {
    for (const qpfSList* sl = body->firstSList; sl != nullptr; sl = sl->next) {
      if (sl->vertexCount <= 0) pruneNeeded_ = true;
    }
    for (const qpfCList* cl = body->firstCList; cl != nullptr; cl = cl->next) {
      if (cl->faceCount <= 0) pruneNeeded_ = true;
    }
  }
  qpfCountOneGeometry(counts_, g);
}

int Reader::geometry(unsigned tag, qpfPatch* patch) {
  // note: the trace's test is made here, so a geometry costs no call for it.
  const bool trace = qpgMonitorOn(kMonitorBinRead);
  if (tag == kwl2::kPolygon || tag == kwl2::kTristrip || tag == kwl2::kPolystrip) {
    return vertexListGeometry(tag, patch, trace);
  }
  GeometryPtr g;
  startGeometryBox();
  const unsigned length = static_cast<unsigned>(length_);
  int result = 0;
  switch (tag) {
    case kwl2::kPmesh:
      g.reset(qpfCreatePmesh());
      if (trace) qpgTrace(kMonitorBinRead, "Reading pmesh section of length %u.\n", length);
      result = pmesh(g.get());
      break;
    case kwl2::kSphereList:
      g.reset(qpfCreateSphere());
      if (trace) qpgTrace(kMonitorBinRead, "Reading Sphere section of length %u.\n", length);
      result = sphereList(g.get());
      break;
    case kwl2::kLine:
      g.reset(qpfCreateLine());
      if (trace) qpgTrace(kMonitorBinRead, "Reading line section of length %u.\n", length);
      result = line(g.get());
      break;
    case kwl2::kText:
      g.reset(qpfCreateText());
      if (trace) qpgTrace(kMonitorBinRead, "Reading text section of length %u.\n", length);
      result = text(g.get());
      break;
    default:
      g.reset(qpfCreatePoint());
      if (trace) qpgTrace(kMonitorBinRead, "Reading point-list section of length %u.\n", length);
      result = pointList(g.get());
      break;
  }
  if (result < 0) return -1;
  keepGeometry(g.release(), patch);
  return 0;
}

void Reader::startGeometryBox() {
  for (int axis = 0; axis < 3; ++axis) {
    pointsMinimum_[axis] = kqpfEmptyBoxMinimum;
    pointsMaximum_[axis] = kqpfEmptyBoxMaximum;
  }
}

// geometry() of a polygon, tristrip or polystrip.
int Reader::vertexListGeometry(unsigned tag, qpfPatch* patch, bool trace) {
  GeometryPtr g(tag == kwl2::kPolygon    ? qpfCreatePolygon()
                : tag == kwl2::kTristrip ? qpfCreateTristrip()
                                         : qpfCreatePolystrip());
  if (trace) {
    const char* word = tag == kwl2::kPolygon ? "polygon" : tag == kwl2::kTristrip ? "tristrip" : "polystrip";
    qpgTrace(kMonitorBinRead, "Reading %s section of length %u.\n", word, static_cast<unsigned>(length_));
  }
  if (!trace && realSize_ == 4) {
    float minimum[3] = {kqpfEmptyBoxMinimum, kqpfEmptyBoxMinimum, kqpfEmptyBoxMinimum};
    float maximum[3] = {kqpfEmptyBoxMaximum, kqpfEmptyBoxMaximum, kqpfEmptyBoxMaximum};
    const int result = wholeVertexList(g.get(), minimum, maximum);
    if (result == 0) {
      keepWholeGeometry(g.release(), patch, minimum, maximum);
      return 0;
    }
    if (result != kNotInWindow) return -1;
  }
  startGeometryBox();
  int result = vertexListBlock(g.get());
  if (result == 0) {
    result = expectBlockEnd(tag == kwl2::kPolygon    ? "%s POLYGON block length error\n"
                            : tag == kwl2::kTristrip ? "%s TRISTRIP block length error\n"
                                                     : "%s POLYSTRIP block length error\n");
  }
  if (result < 0) return -1;
  keepGeometry(g.release(), patch);
  return 0;
}

// The end of every geometry read: its box, its notes and counts, and its
// place at the end of the patch.
void Reader::keepGeometry(qpfGeometry* g, qpfPatch* patch) {
  const bool degenerate = qpfGeometryIsDegenerate(g);
  // note: the box of what the check will keep, gathered as the geometry is
  // read; the check would walk every vertex again.
  if (box_ != nullptr && !degenerate) {
    if (qpfGeometryVertexList(g) != nullptr || qpfGeometryPmesh(g) != nullptr) {
      widenBox(pointsMinimum_, pointsMaximum_);
    } else {
      (void)qpfCalcGeometryBBox(box_, g);
    }
  }
  noteGeometry(g, degenerate);
  qpfAddGeometry(patch, g);
  if (hook_ != nullptr) hook_->geometryRead(hook_->context, hookObject_, hookLOD_, patch, g);
}

// Widens the content's box (box_, which must be there) by a geometry's.
void Reader::widenBox(const float minimum[3], const float maximum[3]) {
  for (int axis = 0; axis < 3; ++axis) {
    if (minimum[axis] < box_->minimum[axis]) box_->minimum[axis] = minimum[axis];
    if (maximum[axis] > box_->maximum[axis]) box_->maximum[axis] = maximum[axis];
  }
  box_->boxValid = 1;
}

// keepGeometry() of a polygon or strip whose list was decoded in place,
// with the box of its points: the same box, checks and counts, worked out
// from the list's count without the calls of the general end.
void Reader::keepWholeGeometry(qpfGeometry* g, qpfPatch* patch, const float minimum[3],
                               const float maximum[3]) {
  const int32_t count = static_cast<const qpfVertexList*>(g->body)->vertexCount;
  // note: qpfGeometryIsDegenerate of the three kinds.
  if (count <= 2) {
    pruneNeeded_ = true;
  } else {
    if (box_ != nullptr) widenBox(minimum, maximum);
    qpfCountVertexListGeometry(counts_, g->kind, count);
  }
  qpfAddGeometry(patch, g);
  if (hook_ != nullptr) hook_->geometryRead(hook_->context, hookObject_, hookLOD_, patch, g);
}

// note: the header of the next block when it opens a polygon or strip that
// blockHeader would take as a known block without a report or a trace
// (its header whole in the window, its body inside the parent): consumed,
// with the same state as blockHeader leaves, and true. Anything else (a
// block end, another tag, a header blockHeader reports, a header across a
// refill, the monitor on) consumes nothing, for blockHeader to take.
bool Reader::nextVertexListGeometry() {
  const int64_t start = in_.position();
  const int64_t end = ends_[depth_];
  if (depth_ == 0 || start >= end || depth_ + 1 > kwl2::kMaxBlockDepth) return false;
  const uint8_t* window = in_.peek(6);
  if (window == nullptr || qpgMonitorOn(kMonitorBinRead)) return false;
  const unsigned word = window[0] | (static_cast<unsigned>(window[1]) << 8);
  const unsigned tag = qpfBlockTag(word);
  const unsigned code = qpfBlockLengthCode(word);
  if ((tag != kwl2::kPolygon && tag != kwl2::kTristrip && tag != kwl2::kPolystrip) || code == 3 ||
      classes_[word & 0xFFu] != Kwl2Class::Nesting) {
    return false;
  }
  const size_t fieldSize = qpfBlockLengthFieldBytes(code);
  const int64_t length = qpfBlockLengthField(window + 2, code);
  const int64_t bodyStart = start + 2 + static_cast<int64_t>(fieldSize);
  if (length < 0 || length > end - bodyStart) return false;
  in_.advance(2 + fieldSize);
  word_ = word;
  tag_ = tag;
  length_ = length;
  file_->currentTag = static_cast<int32_t>(tag);
  file_->currentLength = clamp32(length);
  openNested(bodyStart);
  return true;
}

// The next header must close the current block.
int Reader::expectBlockEnd(const char* message) {
  if (blockHeader() == kBlockEnd) return 0;
  return qpgFail(kErrFormat, message, name_);
}

// Gives 0 after a vertex list, 1 when the geometry's block ended instead (a
// geometry without vertices is written without a list), -1 after an error.
int Reader::vertexListBlock(qpfGeometry* g) {
  switch (blockHeader()) {
    case kKnownBlock:
      return vertexList(g);
    case kBlockEnd:
      return 1;
    case kUnknownBlock:
    case kEndOfFile:
      return qpgFail(kErrFormat, "%s Format error, Vertex list expected\n", name_);
    default:
      return qpgFail(kErrFormat, "%s Corruption error on Vertex list\n", name_);
  }
}

int Reader::vertexList(qpfGeometry* g) {
  if ((tag_ & ~kwl2::kVertexFlagMask) != kwl2::kVertexList) {
    return qpgFail(kErrFormat, "Vertex list tag is not valid in file [%s]\n", name_);
  }
  const unsigned fileFlags = tag_ & kwl2::kVertexFlagMask;
  unsigned keep = 0;
  if (!vertexFlagsOf(fileFlags, &keep)) return -1;
  if (qpgMonitorOn(kMonitorBinRead))
    qpgTrace(kMonitorBinRead, "Reading vertex list section of length %u, vertex types %d.\n",
             static_cast<unsigned>(length_), static_cast<int>(tag_));
  const int values = 3 + ((fileFlags & kqpfVertexNormal) ? 3 : 0) + ((fileFlags & kqpfVertexColour) ? 4 : 0) +
                     ((fileFlags & kqpfVertexTexture) ? 2 : 0);
  const int64_t vertexBytes = reals(values);
  if (length_ % vertexBytes != 0) {
    qpgFail(kErrFormat, "%s - Got BAD LENGTH   KWL tag %4x, block length %d, expected %d position %d\n",
            name_, tag_, clamp32(length_), clamp32(length_ - length_ % vertexBytes), clamp32(in_.position()));
    return -1;
  }
  const int64_t vertexCount = length_ / vertexBytes;
  const int64_t perChunk = std::max<int64_t>(1, static_cast<int64_t>(kChunkBytes) / vertexBytes);
  // note: one buffer for every list of the file, so a soup's lists of three
  // vertices cost no allocation each.
  std::vector<float>& chunk = chunk_;
  const auto chunkSize = static_cast<size_t>(std::min(vertexCount, perChunk) * values);
  if (chunk.size() < chunkSize) chunk.resize(chunkSize);
  // note: the box is kept in locals through the list and stored after it.
  float minimum[3] = {pointsMinimum_[0], pointsMinimum_[1], pointsMinimum_[2]};
  float maximum[3] = {pointsMaximum_[0], pointsMaximum_[1], pointsMaximum_[2]};
  for (int64_t done = 0; done < vertexCount;) {
    const int64_t n = std::min(vertexCount - done, perChunk);
    // note: vertices are made only for values that have arrived.
    if (!readReals(chunk.data(), static_cast<size_t>(n * values))) return -1;
    // note: a long list whose values are known to be there announces its
    // vertices once its first are in, so the pool's memory for the rest is
    // made ready while they are read.
    if (done == 0 && n < vertexCount) {
      const int64_t left = in_.bytesLeft();
      if (left >= 0 && left / vertexBytes >= vertexCount - n) qpfExpectVertices(vertexCount);
    }
    if (qpfAppendVertexValues(g, chunk.data(), static_cast<int32_t>(n), fileFlags, keep) < 0) return -1;
    qpfCalcPointsBBox(minimum, maximum, chunk.data(), n, values);
    done += n;
  }
  for (int axis = 0; axis < 3; ++axis) {
    pointsMinimum_[axis] = minimum[axis];
    pointsMaximum_[axis] = maximum[axis];
  }
  return 0;
}

// note: a small geometry's block (a soup's triangle) usually lies whole in
// the input window: when it holds exactly one vertex list that the general
// path would take without a report, the list is decoded in place, with the
// same checks and the same record state, and the geometry's block end is
// taken as the header read would take it. Anything else (a short window, a
// list that does not fill the block, a length or tag the general path
// reports) consumes nothing and gives kNotInWindow. The box of the list's
// points is taken into minimum and maximum.
int Reader::wholeVertexList(qpfGeometry* g, float minimum[3], float maximum[3]) {
  constexpr int64_t kMaxWholeBytes = 4096;
  const int64_t bodyLength = length_;
  if (bodyLength < 3 || bodyLength > kMaxWholeBytes || depth_ == 0) return kNotInWindow;
  const uint8_t* window = in_.peek(static_cast<size_t>(bodyLength));
  if (window == nullptr || in_.position() + bodyLength != ends_[depth_]) return kNotInWindow;
  const unsigned word = window[0] | (static_cast<unsigned>(window[1]) << 8);
  const unsigned code = qpfBlockLengthCode(word);
  if ((word & 0x0F00u) != 0 || (word & 0x2000u) != 0 || code == 3) return kNotInWindow;
  const auto headerSize = static_cast<int64_t>(2 + qpfBlockLengthFieldBytes(code));
  if (bodyLength < headerSize) return kNotInWindow;
  const int64_t listLength = qpfBlockLengthField(window + 2, code);
  const unsigned tag = qpfBlockTag(word);
  if (listLength != bodyLength - headerSize || classes_[word & 0xFFu] != Kwl2Class::Leaf ||
      (tag & ~kwl2::kVertexFlagMask) != kwl2::kVertexList) {
    return kNotInWindow;
  }
  const unsigned fileFlags = tag & kwl2::kVertexFlagMask;
  const int values = 3 + ((fileFlags & kqpfVertexNormal) ? 3 : 0) + ((fileFlags & kqpfVertexColour) ? 4 : 0) +
                     ((fileFlags & kqpfVertexTexture) ? 2 : 0);
  const int64_t vertexBytes = 4 * values;
  // note: the list is at most kMaxWholeBytes long, so the count comes from a
  // 32-bit division, by a constant for points alone (a 64-bit division by a
  // variable was a tenth of the parse of a soup).
  const auto wholeLength = static_cast<uint32_t>(listLength);
  const uint32_t vertexCount32 =
      values == 3 ? wholeLength / 12u : wholeLength / static_cast<uint32_t>(vertexBytes);
  if (static_cast<int64_t>(vertexCount32) * vertexBytes != listLength) return kNotInWindow;
  // The list's header, as blockHeader takes a leaf.
  word_ = word;
  tag_ = tag;
  length_ = listLength;
  file_->currentTag = static_cast<int32_t>(tag);
  file_->currentLength = clamp32(listLength);
  in_.advance(static_cast<size_t>(headerSize));
  unsigned keep = 0;
  if (!vertexFlagsOf(fileFlags, &keep)) return -1;
  const int64_t vertexCount = vertexCount32;
  if (vertexCount > 0) {
    const auto floats = static_cast<size_t>(listLength / 4);
    if (chunk_.size() < floats) chunk_.resize(floats);
    // note: a triangle's three points, the common case, are copied in
    // pieces of known size (a few moves, not a general copy's start-up; a
    // single copy of 36 bytes becomes a string move, which is slow to start).
    if (listLength == 36) {
      auto* to = reinterpret_cast<uint8_t*>(chunk_.data());
      const uint8_t* from = window + headerSize;
      uint8_t first[16];
      uint8_t second[16];
      uint32_t last;
      std::memcpy(first, from, 16);
      std::memcpy(second, from + 16, 16);
      std::memcpy(&last, from + 32, 4);
      std::memcpy(to, first, 16);
      std::memcpy(to + 16, second, 16);
      std::memcpy(to + 32, &last, 4);
    } else {
      std::memcpy(chunk_.data(), window + headerSize, static_cast<size_t>(listLength));
    }
    in_.advance(static_cast<size_t>(listLength));
    if (qpfAppendVertexValues(g, chunk_.data(), static_cast<int32_t>(vertexCount), fileFlags, keep) < 0) return -1;
    qpfCalcPointsBBox(minimum, maximum, chunk_.data(), vertexCount, values);
  }
  // The geometry's block end, as blockHeader takes it.
  if (depth_ > 0) --depth_;
  file_->depth = depth_;
  return 0;
}

// The check of a vertex list's flags and the attributes kept of them, once
// per flags value of a read (the layout cannot change while it runs); a
// refusal is reported every time.
bool Reader::vertexFlagsOf(unsigned fileFlags, unsigned* keep) {
  VertexFlags& known = vertexFlags_[fileFlags & kwl2::kVertexFlagMask];
  if (!known.checked) {
    if (!checkVertexFlags(fileFlags)) return false;
    known.keep = static_cast<unsigned>(qpfCheckVertexFlags(static_cast<int32_t>(fileFlags), 1));
    known.checked = true;
  }
  *keep = known.keep;
  return true;
}

int Reader::pmesh(qpfGeometry* g) {
  const int first = vertexListBlock(g);
  if (first < 0) return -1;
  if (first == 1) return 0;
  for (;;) {
    switch (blockHeader()) {
      case kKnownBlock:
        if (tag_ == kwl2::kCList3) {
          if (connectionList(g, 3, length_) < 0) return -1;
        } else if (tag_ == kwl2::kCListN) {
          uint8_t pcount;
          if (length_ < 1) {
            return qpgFail(kErrFormat, "%s PMESH connection-list block length error\n", name_);
          }
          if (!readU8(&pcount)) return -1;
          if (connectionList(g, pcount, length_ - 1) < 0) return -1;
        } else if (tag_ == kwl2::kSList) {
          if (stripList(g) < 0) return -1;
        } else {
          return qpgFail(kErrFormat,
                         "%s Format error, unexpected tag (%x) got when Pmesh connection list "
                         "expected\n",
                         name_, tag_);
        }
        break;
      case kUnknownBlock:
        return qpgFail(kErrFormat, "%s Format error, Pmesh connection list expected\n", name_);
      case kBlockEnd:
        return 0;
      default:
        return qpgFail(kErrFormat, "%s Corruption error on connection list\n", name_);
    }
  }
}

// Reads count vertex indices into out (room for count), each checked
// against the vertex pool.
// note: the indices are read in pieces and each piece is checked while its
// bytes are still in the cache; a failed read is reported before any index,
// as a read of the whole list followed by its check.
bool Reader::readIndices(int64_t count, int32_t vertexCount, int32_t* out) {
  constexpr int64_t kPieceIndices = static_cast<int64_t>(kChunkBytes / 4);
  // note: a large list's array is fresh memory that the read fills whole;
  // its pages are had in one call rather than a fault each. The caller
  // has checked that the bytes are there, so the size is the file's own.
  // The pools' helpers have the pages of the last three quarters while
  // this thread has the first quarter's and reads into them; the helpers
  // are done with their ranges (settled) before the array can go.
  const size_t bytes = static_cast<size_t>(count) * 4;
  int32_t* parts[3] = {};
  int64_t share = count;
  if (bytes >= kSharedPopulateBytes) {
    share = count / 4 & ~int64_t{1023};
    for (int k = 0; k < 3; ++k) parts[k] = out + (k + 1) * share;
    quAheadPopulate(parts[0], static_cast<size_t>(share) * 4);
    quAheadPopulate(parts[1], static_cast<size_t>(share) * 4);
    quAheadPopulate(parts[2], bytes - static_cast<size_t>(parts[2] - out) * 4);
  }
  quPopulate(out, static_cast<size_t>(share) * 4);
  bool inPool = true;
  bool read = true;
  for (int64_t done = 0; done < count && read;) {
    const int64_t n = std::min(count - done, kPieceIndices);
    read = in_.read(out + done, static_cast<size_t>(n) * 4);
    if (read) inPool = qpfIndicesInPool(out + done, n, vertexCount) && inPool;
    done += n;
  }
  for (int32_t* part : parts) {
    if (part != nullptr) quAheadSettle(part);
  }
  if (!read) return dataError();
  return inPool || reportIndex(out, count, vertexCount);
}

bool Reader::checkIndices(const int32_t* indices, int64_t count, int32_t vertexCount) {
  return qpfIndicesInPool(indices, count, vertexCount) || reportIndex(indices, count, vertexCount);
}

// Reports the first index outside the pool; true when there is none.
bool Reader::reportIndex(const int32_t* indices, int64_t count, int32_t vertexCount) {
  for (int64_t i = 0; i < count; ++i) {
    if (indices[i] < 0 || indices[i] >= vertexCount) {
      qpgFail(kErrFormat, "%s PMESH vertex index %d outside the vertex pool of %d vertices\n", name_,
              indices[i], vertexCount);
      return false;
    }
  }
  return true;
}

// note: a list is sized from the block's length only when that many bytes
// are known to be there (a stream of known size); otherwise its indices are
// gathered as they arrive and copied into the list after.
Reader::Arrival Reader::indicesArrival(int64_t count) {
  const int64_t left = in_.bytesLeft();
  if (left < 0) return Arrival::Unknown;
  if (count * 4 > left) {
    dataError();
    return Arrival::Short;
  }
  return Arrival::Known;
}

bool Reader::readIndicesByChunks(int64_t count, int32_t vertexCount, std::vector<int32_t>* out) {
  std::vector<uint8_t> bytes;
  if (!readBody(count * 4, &bytes)) return false;
  out->resize(static_cast<size_t>(count));
  if (count > 0) std::memcpy(out->data(), bytes.data(), bytes.size());
  return checkIndices(out->data(), count, vertexCount);
}

// The count indices of a list that make() creates (giving its index array),
// made before the read when the bytes are known to be there, after it
// otherwise.
template <class Make>
bool Reader::readListIndices(int64_t count, int32_t vertexCount, Make&& make) {
  const Arrival arrival = indicesArrival(count);
  if (arrival == Arrival::Short) return false;
  if (arrival == Arrival::Known) return readIndices(count, vertexCount, make());
  std::vector<int32_t> indices;
  if (!readIndicesByChunks(count, vertexCount, &indices)) return false;
  int32_t* out = make();
  if (!indices.empty()) std::memcpy(out, indices.data(), indices.size() * sizeof(int32_t));
  return true;
}

int Reader::connectionList(qpfGeometry* g, int32_t pcount, int64_t byteCount) {
  if (pcount == 0) {
    return qpgFail(kErrFormat, "%s PMESH connection list with %d vertices per face\n", name_, pcount);
  }
  const int64_t faceBytes = 4 * static_cast<int64_t>(pcount);
  if (byteCount % faceBytes != 0) {
    return qpgFail(kErrFormat, "%s PMESH connection-list block length error\n", name_);
  }
  const int64_t faceCount = byteCount / faceBytes;
  const int64_t count = faceCount * pcount;
  const int32_t vertexCount = qpfGeometryPmesh(g)->vertexCount;
  CListPtr cl;
  const auto make = [&] {
    cl.reset(qpfCreateCList(pcount, static_cast<int32_t>(faceCount)));
    return qpfGetCListIndices(cl.get());
  };
  if (!readListIndices(count, vertexCount, make)) return -1;
  if (expectBlockEnd("%s PMESH connection-list block length error\n") < 0) return -1;
  // The indices were checked against this pool as they came in: a writer
  // need not look at them again while they stay unchanged.
  cl->checkedPool = vertexCount;
  qpfAddCList(g, cl.release());
  return 0;
}

int Reader::stripList(qpfGeometry* g) {
  uint8_t pcount;
  if (length_ < 1 || (length_ - 1) % 4 != 0) {
    return qpgFail(kErrFormat, "%s PMESH strip-list block length error\n", name_);
  }
  if (!readU8(&pcount)) return -1;
  if (pcount == 0) {
    return qpgFail(kErrFormat, "%s PMESH strip list with %d vertices per face\n", name_, pcount);
  }
  const int64_t count = (length_ - 1) / 4;
  const int32_t vertexCount = qpfGeometryPmesh(g)->vertexCount;
  SListPtr sl;
  const auto make = [&] {
    sl.reset(qpfCreateSList(pcount, static_cast<int32_t>(count)));
    return sl->indices;
  };
  if (!readListIndices(count, vertexCount, make)) return -1;
  if (expectBlockEnd("%s PMESH strip-list block length error\n") < 0) return -1;
  qpfAddSList(g, sl.release());
  return 0;
}

int Reader::sphereList(qpfGeometry* g) {
  qpfSphereList* body = qpfGeometrySphereList(g);
  return section("spherelist", [&](unsigned tag) {
    switch (tag) {
      case kwl2::kDiceU:
        if (!expectLength(2) || !readU16(&body->diceU)) return Step::Fail;
        return Step::Next;
      case kwl2::kDiceV:
        if (!expectLength(2) || !readU16(&body->diceV)) return Step::Fail;
        return Step::Next;
      case kwl2::kSphereData: {
        const int64_t nodeBytes = reals(4);
        if (length_ % nodeBytes != 0 && !expectLength(length_ - length_ % nodeBytes)) {
          return Step::Fail;
        }
        std::vector<uint8_t> bytes;
        if (!readBody(length_, &bytes)) return Step::Fail;
        const int64_t nodeCount = length_ / nodeBytes;
        if (nodeCount == 0) return Step::Next;
        qpfSphereNode* block = qpfCreateSphereNodeBlock(static_cast<int32_t>(nodeCount));
        for (int64_t i = 0; i < nodeCount; ++i) {
          float values[4];
          const uint8_t* p = bytes.data() + i * nodeBytes;
          for (int k = 0; k < 4; ++k) {
            if (realSize_ == 4) {
              std::memcpy(&values[k], p + 4 * k, 4);
            } else {
              double d;
              std::memcpy(&d, p + 8 * k, 8);
              values[k] = narrowReal(d);
            }
          }
          qpfSphereNode* node = block + i;
          qpfSetSphereNodeData(node, values[3], values);
          qpfAddSphere(g, node);
        }
        return Step::Next;
      }
      default:
        return Step::Unexpected;
    }
  });
}

int Reader::line(qpfGeometry* g) {
  return section("Line", [&](unsigned tag) {
    if (tag == kwl2::kThickness) {
      uint8_t b;
      if (!byteLeaf(&b)) return Step::Fail;
      qpfGeometryVertexList(g)->thickness = b;
      return Step::Next;
    }
    return vertexList(g) < 0 ? Step::Fail : Step::Next;
  });
}

int Reader::pointList(qpfGeometry* g) {
  return section("Point-List", [&](unsigned tag) {
    if (tag == kwl2::kPointSize) {
      if (!expectLength(4) || !readFloat4(&qpfGeometryVertexList(g)->pointSize)) return Step::Fail;
      return Step::Next;
    }
    return vertexList(g) < 0 ? Step::Fail : Step::Next;
  });
}

int Reader::text(qpfGeometry* g) {
  qpfText* body = qpfGeometryText(g);
  return section("text", [&](unsigned tag) {
    switch (tag) {
      case kwl2::kFont: {
        uint8_t b;
        if (!byteLeaf(&b)) return Step::Fail;
        body->font = b;
        return Step::Next;
      }
      case kwl2::kTextScale:
        if (!realsLeaf(body->scale, 3)) return Step::Fail;
        return Step::Next;
      case kwl2::kOrientation:
        if (!realsLeaf(body->orientation, 3)) return Step::Fail;
        return Step::Next;
      case kwl2::kTextString: {
        if (length_ < reals(3) && !expectLength(reals(3))) return Step::Fail;
        TextNodePtr node(qpfCreateTextNode());
        float position[3];
        if (!readReals(position, 3)) return Step::Fail;
        qpfSetTextNodePoint(node.get(), position);
        // note: a node whose block holds no string bytes has no string.
        if (length_ > reals(3)) {
          char* string;
          if (!readString(length_ - reals(3), &string)) return Step::Fail;
          qpfSetTextNodeString(node.get(), string);
        }
        qpfAddText(g, node.release());
        return Step::Next;
      }
      default:
        return Step::Unexpected;
    }
  });
}

int Reader::texture() {
  TexturePtr t(qpfCreateTexture());
  const int result = section("texture", [&](unsigned tag) {
    uint8_t b;
    char* name;
    switch (tag) {
      case kwl2::kName:
      case kwl2::kTexMap: {
        if (!readString(length_, &name)) return Step::Fail;
        char*& field = tag == kwl2::kName ? t->name : t->map;
        qpfFreeName(field);
        field = name;
        return Step::Next;
      }
      case kwl2::kTexMinify:
      case kwl2::kTexMagnify:
      case kwl2::kTexBitslice:
      case kwl2::kDropped:
        if (!byteLeaf(&b)) return Step::Fail;
        if (tag == kwl2::kTexMinify) t->minify = b;
        if (tag == kwl2::kTexMagnify) t->magnify = b;
        if (tag == kwl2::kTexBitslice) t->bitslice = b;
        return Step::Next;
      case kwl2::kTexAlpha:
      case kwl2::kTexWrapU:
      case kwl2::kTexWrapV:
        if (!byteLeaf(&b)) return Step::Fail;
        if (b <= 2) (tag == kwl2::kTexAlpha ? t->alpha : tag == kwl2::kTexWrapU ? t->wrapU : t->wrapV) = b;
        return Step::Next;
      case kwl2::kTexDetail: {
        int32_t kind;
        if (length_ < 1) return expectLength(1) ? Step::Next : Step::Fail;
        if (!readU8(&b)) return Step::Fail;
        kind = b;
        name = nullptr;
        if (kind != 0 && !readString(length_ - 1, &name)) return Step::Fail;
        if (kind == 0 && !expectLength(1)) return Step::Fail;
        qpfFreeName(t->detailName);
        t->detailKind = kind;
        t->detailName = name;
        return Step::Next;
      }
      case kwl2::kSpecial: {
        qpfString* special;
        if (!readBytes(&special)) return Step::Fail;
        qpfFreeString(t->special);
        t->special = special;
        return Step::Next;
      }
      default:
        return Step::Unexpected;
    }
  });
  if (result < 0) return -1;
  if (qpfAddTexture(file_, t.get()) == t.get()) t.release();
  return 0;
}

int Reader::material() {
  MaterialPtr m(qpfCreateMaterial());
  const int result = section("material", [&](unsigned tag) {
    uint8_t b;
    switch (tag) {
      case kwl2::kName:
      case kwl2::kMatRamp: {
        char* name;
        if (!readString(length_, &name)) return Step::Fail;
        char*& field = tag == kwl2::kName ? m->name : m->rampName;
        qpfFreeName(field);
        field = name;
        return Step::Next;
      }
      case kwl2::kMatTexture: {
        int32_t kind;
        char* name;
        if (!readKindAndName(&kind, &name, 2)) return Step::Fail;
        qpfFreeName(m->textureName);
        m->textureKind = kind;
        m->textureName = name;
        return Step::Next;
      }
      case kwl2::kMatEnvironment: {
        if (!edition_.materialEnvironment) {
          // note: a newer build's environment block is dropped like an
          // unknown tag; in a file of this build's version it has no place.
          if (!newerThanWriter()) return Step::Unexpected;
          return skipBlock() < 0 ? Step::Fail : Step::Next;
        }
        if (length_ < 1) return expectLength(1) ? Step::Next : Step::Fail;
        if (!readU8(&b)) return Step::Fail;
        char* name = nullptr;
        if (b != 0 && !readString(length_ - 1, &name)) return Step::Fail;
        if (b == 0 && !expectLength(1)) return Step::Fail;
        qpfFreeName(m->environmentName);
        m->environmentKind = b;
        m->environmentName = name;
        return Step::Next;
      }
      case kwl2::kMatAmbient:
      case kwl2::kMatDiffuse:
      case kwl2::kMatEmissive:
      case kwl2::kMatOpacity: {
        float* colour = tag == kwl2::kMatAmbient    ? m->ambient
                        : tag == kwl2::kMatDiffuse  ? m->diffuse
                        : tag == kwl2::kMatEmissive ? m->emissive
                                                    : m->opacity;
        if (!realsLeaf(colour, 3)) return Step::Fail;
        return Step::Next;
      }
      case kwl2::kMatSpecular:
        if (!realsLeaf(m->specular, 4)) return Step::Fail;
        return Step::Next;
      case kwl2::kDropped:
        if (!byteLeaf(&b)) return Step::Fail;
        return Step::Next;
      case kwl2::kSpecial: {
        qpfString* special;
        if (!readBytes(&special)) return Step::Fail;
        qpfFreeString(m->special);
        m->special = special;
        return Step::Next;
      }
      default:
        return Step::Unexpected;
    }
  });
  if (result < 0) return -1;
  if (qpfAddMaterial(file_, m.get()) == m.get()) m.release();
  return 0;
}

int Reader::ramp() {
  RampPtr r(qpfCreateRamp());
  const int result = section("ramp", [&](unsigned tag) {
    switch (tag) {
      case kwl2::kRampData: {
        float values[6];
        if (!realsLeaf(values, 6)) return Step::Fail;
        std::memcpy(r->first, values, 3 * sizeof(float));
        std::memcpy(r->second, values + 3, 3 * sizeof(float));
        return Step::Next;
      }
      case kwl2::kName: {
        char* name;
        if (!readString(length_, &name)) return Step::Fail;
        qpfFreeName(r->name);
        r->name = name;
        return Step::Next;
      }
      case kwl2::kDropped: {
        uint8_t b;
        if (!byteLeaf(&b)) return Step::Fail;
        return Step::Next;
      }
      case kwl2::kSpecial: {
        qpfString* special;
        if (!readBytes(&special)) return Step::Fail;
        qpfFreeString(r->special);
        r->special = special;
        return Step::Next;
      }
      default:
        return Step::Unexpected;
    }
  });
  if (result < 0) return -1;
  if (qpfAddRamp(file_, r.get()) == r.get()) r.release();
  return 0;
}

int Reader::boundary(qpfBound* parent) {
  BoundPtr b(qpfCreateBound());
  const int result = section("boundary", [&](unsigned tag) {
    switch (tag) {
      case kwl2::kBoundSphere: {
        float values[4];
        if (!realsLeaf(values, 4)) return Step::Fail;
        std::memcpy(b->centre, values, 3 * sizeof(float));
        b->radius = values[3];
        b->sphereValid = 1;
        return Step::Next;
      }
      case kwl2::kBoundBox: {
        float values[9];
        if (!realsLeaf(values, 9)) return Step::Fail;
        std::memcpy(b->minimum, values, 3 * sizeof(float));
        std::memcpy(b->maximum, values + 3, 3 * sizeof(float));
        std::memcpy(b->orientation, values + 6, 3 * sizeof(float));
        b->boxValid = 1;
        return Step::Next;
      }
      case kwl2::kPmesh: {
        qpgTrace(kMonitorBinRead, "Reading boundary pmesh section of length %u.\n",
                 static_cast<unsigned>(length_));
        GeometryPtr g(qpfCreatePmesh());
        if (pmesh(g.get()) < 0) return Step::Fail;
        // note: a second outline replaces the first (the setter frees it).
        qpfSetBoundPmesh(b.get(), g.release());
        return Step::Next;
      }
      case kwl2::kBoundary:
        qpgTrace(kMonitorBinRead, "Reading child boundary section of length %u.\n",
                 static_cast<unsigned>(length_));
        return boundary(b.get()) < 0 ? Step::Fail : Step::Next;
      case kwl2::kBoundAuto: {
        uint8_t v;
        if (!byteLeaf(&v)) return Step::Fail;
        b->automatic = v;
        return Step::Next;
      }
      case kwl2::kBoundLOD:
      case kwl2::kBoundObject: {
        char* name;
        if (!readString(length_, &name)) return Step::Fail;
        char*& field = tag == kwl2::kBoundLOD ? b->lodName : b->objectName;
        qpfFreeName(field);
        field = name;
        return Step::Next;
      }
      case kwl2::kSpecial: {
        qpfString* special;
        if (!readBytes(&special)) return Step::Fail;
        qpfFreeString(b->special);
        b->special = special;
        return Step::Next;
      }
      default:
        return Step::Unexpected;
    }
  });
  if (result < 0) return -1;
  if (parent != nullptr) {
    qpfAddBoundChild(parent, b.release());
  } else {
    // note: a later root boundary replaces an earlier one.
    if (file_->bound != nullptr) qpfFreeBound(file_->bound);
    qpfAddBound(file_, b.release());
  }
  return 0;
}

}  // namespace

int qpfBreadFileBody(qpfFile* file) {
  if (file == nullptr) return qpgNullPointer("qpfBreadFileBody");
  if (file->stream == nullptr) return qpgNullPointer("qpfBreadFileBody");
  Reader reader(file, nullptr);
  const int result = reader.body();
  if (tReadHook != nullptr) tReadHook->settle(tReadHook->context, false);
  return result;
}

int qpfBreadFileBodyBox(qpfFile* file, qpfBound* box) {
  if (file == nullptr || box == nullptr) return qpgNullPointer("qpfBreadFileBody");
  if (file->stream == nullptr) return qpgNullPointer("qpfBreadFileBody");
  qpfInitBBox(box);
  box->boxValid = 0;
  Reader reader(file, box);
  const int result = reader.body();
  if (tReadHook != nullptr) tReadHook->settle(tReadHook->context, false);
  return result;
}

int qpfBreadFileBodySummary(qpfFile* file, qpfReadSummary* summary) {
  if (file == nullptr || summary == nullptr) return qpgNullPointer("qpfBreadFileBody");
  if (file->stream == nullptr) return qpgNullPointer("qpfBreadFileBody");
  qpfInitBBox(&summary->box);
  summary->box.boxValid = 0;
  const bool hadObjects = file->firstObject != nullptr;
  Reader reader(file, &summary->box);
  const int result = reader.body();
  summary->counted = !hadObjects && !reader.pruneNeeded();
  std::memcpy(summary->counts, reader.counts(), sizeof summary->counts);
  if (tReadHook != nullptr) tReadHook->settle(tReadHook->context, result == 0 && summary->counted);
  return result;
}

void qpfSetGeometryReadHook(const qpfGeometryReadHook* hook) { tReadHook = hook; }
