// The two-pass binary writer. Both passes run the same routines over the
// same records in the same order; the sizing pass only counts, the writing
// pass writes each nesting block's header from the length noted for it.
// Bytes go out through a buffer of our own, so a pipe works and a failed
// write is noticed once and reported as the failure of the whole write.
#include "pfile/pfb2writ.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "pfile/pfb2fmt.h"
#include "pfile/pfmodel.h"
#include "pfile/pfwritebehind.h"
#include "util/edition.h"
#include "util/flfile.h"
#include "util/flwrite.h"
#include "util/pgeneral.h"

static_assert(std::endian::native == std::endian::little, "the writer encodes little-endian values in place");

namespace {

// note: pieces of 256 KiB, written without the stream's own buffer, cost
// a third less of the system's time per byte than pieces of 64 KiB.
constexpr size_t kBufferBytes = size_t{1} << 18;
// note: the disk's copy of a file being written is started every MiB
// (QpfDiskWriteHint), so the flush of the commit that follows the write
// waits for the last piece only instead of the whole file.
constexpr int64_t kWritebackBytes = int64_t{1} << 20;
// A large piece (an index array) is written in parts of at most this size.
constexpr size_t kPartBytes = size_t{4} << 20;
// A file of this size or more has its disk copy started by a follower.
constexpr int64_t kFollowBytes = int64_t{4} << 20;
// A vertex list of this many bytes or more is formatted by a helper into a
// ring of this many buffers while the writing thread writes.
constexpr int64_t kBehindBytes = int64_t{1} << 20;
constexpr int kBehindBuffers = 3;

// note: geometry nodes and vertices are pool items, mostly laid out in the
// order they are written; asking for the memory a little way past the
// current record has it arrive before the walk gets there. A guess past
// the end of a block costs nothing (prefetches do not fault).
constexpr size_t kPrefetchBytes = 1536;
inline void prefetchAhead(const void* record) {
  __builtin_prefetch(static_cast<const char*>(record) + kPrefetchBytes);
}

// The vertex after v. Pool records mostly follow one another `step` bytes
// apart: when the link agrees, the address is taken from the step, so the
// walk does not wait on each record's load to learn where the next one is.
// The link is always the one followed.
inline qpfVertex* nextOf(qpfVertex* v, ptrdiff_t step) {
  qpfVertex* next = qpfVertexNext(v);
  auto* stepped = reinterpret_cast<qpfVertex*>(reinterpret_cast<char*>(v) + step);
  if (__builtin_expect(next == stepped, 1)) {
    // note: hidden from the compiler, which would otherwise take `next`
    // for the equal `stepped` and keep the wait.
    asm("" : "+r"(stepped));
    return stepped;
  }
  return next;
}

bool isOne(const float v[3]) {
  return v[0] == 1.0f && v[1] == 1.0f && v[2] == 1.0f;
}
bool isZero(const float v[3]) {
  return v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f;
}

int64_t stringBytes(const char* s) {
  return s != nullptr ? static_cast<int64_t>(std::strlen(s)) + 1 : 0;
}

// The text of a format and its values, of any length.
std::string formatted(const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

// A lock is one byte in the file; a non-zero lock must stay non-zero.
unsigned lockByte(int32_t lock) {
  unsigned b = static_cast<unsigned>(lock) & 0xFFu;
  if (lock != 0 && b == 0) b = 0xFF;
  return b;
}

// note: the disk's copy of a large file is started from a thread of its
// own, a MiB at a time as the file grows, and so also inside one long write
// (a part of an index array): its start goes to the disk while its end is
// still copied in, the flush of the commit finds about a MiB left instead
// of a whole part, and the writing thread spends nothing on it. A hint
// only, as QpfDiskWriteHint's: the commit's flush makes the file durable.
class DiskCopyFollower {
 public:
  DiskCopyFollower() = default;
  DiskCopyFollower(const DiskCopyFollower&) = delete;
  DiskCopyFollower& operator=(const DiskCopyFollower&) = delete;
  ~DiskCopyFollower() { stop(); }

  // Follows the stream's file from its present end; false (nothing
  // started) for a stream that is not a regular file, or without a thread.
  bool start(qflFile* stream) {
    FILE* const file = stream != nullptr && stream->backing == QflBacking::Stream ? stream->stream : nullptr;
    struct stat info {};
    if (file == nullptr || fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    descriptor_ = fileno(file);
    hinted_ = info.st_size;
    try {
      thread_ = std::thread([this] { follow(); });
    } catch (...) {
      return false;
    }
    return true;
  }
  bool following() const { return thread_.joinable(); }
  void stop() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> guard(lock_);
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }

 private:
  void follow() {
    std::unique_lock<std::mutex> guard(lock_);
    while (!wake_.wait_for(guard, std::chrono::microseconds(250), [this] { return stopping_; })) {
      guard.unlock();
      struct stat info {};
      if (fstat(descriptor_, &info) == 0 && info.st_size - hinted_ >= kWritebackBytes) {
        (void)sync_file_range(descriptor_, hinted_, info.st_size - hinted_, SYNC_FILE_RANGE_WRITE);
        hinted_ = info.st_size;
      }
      guard.lock();
    }
  }

  int descriptor_ = -1;
  off_t hinted_ = 0;  // bytes of the file asked for so far
  bool stopping_ = false;
  std::mutex lock_;
  std::condition_variable wake_;
  std::thread thread_;
};

class Writer {
 public:
  Writer(qpfFile* output, qpfFile* content)
      : out_(output),
        content_(content),
        edition_(kqt::qEdition()),
        realSize_(output->precision != 0 ? 8 : 4) {}

  int run();

 private:
  // Output. Small pieces are copied into the buffer in place; a piece that
  // does not fit goes through putSlow.
  void put(const void* data, size_t byteCount) {
    if (byteCount <= kBufferBytes - used_) {
      std::memcpy(buffer_.get() + used_, data, byteCount);
      used_ += byteCount;
      return;
    }
    putSlow(data, byteCount);
  }
  void putSlow(const void* data, size_t byteCount);
  void flush();
  void emit(const void* data, size_t byteCount);
  int64_t u8(unsigned v) {
    const uint8_t b = static_cast<uint8_t>(v);
    if (writing_) put(&b, 1);
    return 1;
  }
  int64_t u16(unsigned v) {
    const uint16_t w = static_cast<uint16_t>(v);
    if (writing_) put(&w, 2);
    return 2;
  }
  int64_t i32(int32_t v) {
    if (writing_) put(&v, 4);
    return 4;
  }
  int64_t float4(float v) {
    if (writing_) put(&v, 4);
    return 4;
  }
  int64_t reals(const float* v, int count) {
    if (writing_) {
      if (realSize_ == 4) {
        put(v, static_cast<size_t>(count) * 4);
      } else {
        for (int i = 0; i < count; ++i) {
          const double d = v[i];
          put(&d, 8);
        }
      }
    }
    return static_cast<int64_t>(count) * realSize_;
  }
  // A string with its NUL; an absent string writes nothing.
  int64_t str(const char* s) {
    const int64_t n = stringBytes(s);
    if (writing_ && n > 0) put(s, static_cast<size_t>(n));
    return n;
  }
  // A name that a reference needs: an absent one is written as the NUL alone.
  int64_t name(const char* s) { return s != nullptr ? str(s) : u8(0); }
  int64_t raw(const qpfString* block) {
    const int32_t n = qpfGetStringLength(block);
    if (writing_ && n > 0) put(qpfGetStringData(block), static_cast<size_t>(n));
    return n;
  }

  // Blocks. Both give the bytes of the block, header included.
  // `lengthField` (or null) is the record's block-length field, filled in
  // the sizing pass.
  template <class Body>
  int64_t nest(unsigned tag, int32_t* lengthField, Body&& body);
  template <class Body>
  int64_t leaf(unsigned tag, int64_t bodyLength, Body&& body);
  void header(unsigned tag, int64_t bodyLength);
  void report(int32_t code, const char* format, ...) KQT_PRINTF(3, 4);
  // A block's bytes differ from its noted length (writing pass): reported,
  // and the output is not whole.
  void lengthDisagrees() {
    qpgSetLastError(kErrWriter);
    if (qpgErrorsOn()) qpgError("Oh no, writing out incorrect block length (alledgedly).\n");
    failed_ = true;
  }
  void refuse(const char* format, ...) KQT_PRINTF(2, 3);

  // Content.
  int64_t file();
  int64_t fileHeader();
  int64_t object(qpfObject* o);
  int64_t lod(qpfLOD* l, qpfObject* o);
  int64_t patch(qpfPatch* p, qpfObject* o);
  int64_t surfaceFull(const qpfSurface* s);
  int64_t surfaceDiff(const qpfSurface* p, const qpfSurface* o);
  int64_t materialRef(unsigned tag, int32_t kind, const char* materialName, bool back, bool full);
  int64_t special(const qpfString* block) {
    return leaf(kwl2::kSpecial, qpfGetStringLength(block), [&] { return raw(block); });
  }
  // A leaf of `count` reals.
  int64_t realsBlock(unsigned tag, const float* v, int count) {
    return leaf(tag, static_cast<int64_t>(count) * realSize_, [&] { return reals(v, count); });
  }
  int64_t nameBlock(unsigned tag, const char* s) {
    return leaf(tag, stringBytes(s), [&] { return str(s); });
  }
  unsigned vertexFormat(const qpfSurface* s);
  int64_t geometries(qpfPatch* p, unsigned flags);
  int64_t vertexList(qpfGeometry* g, unsigned flags);
  int64_t vertexGeometry(qpfGeometry* g, unsigned flags, int values);
  int64_t singleValues(qpfVertex* first, int32_t count, unsigned flags, const qpfVertexLayout* layout);
  struct VertexFormat {
    struct Span {
      int from;
      int words;
    } spans[4];
    int spanCount;
    size_t vertexBytes;  // bytes a vertex writes
    ptrdiff_t step;      // the usual distance between records (nextOf)
  };
  static int32_t formatVertices(const VertexFormat& format, qpfVertex** v, int32_t left, uint8_t* out,
                                size_t room);
  bool valuesBehind(const VertexFormat& format, qpfVertex* first, int32_t count, int32_t* written);
  int64_t pmeshLists(qpfGeometry* g, bool withStrips);
  int64_t texture(qpfTexture* t);
  int64_t ramp(qpfRamp* r);
  int64_t material(qpfMaterial* m);
  int64_t boundary(qpfBound* b);

  qpfFile* out_;
  qpfFile* content_;
  const kqt::Edition& edition_;
  int realSize_;
  bool writing_ = false;
  bool failed_ = false;   // a write failed or a length disagreed: the output is not whole
  bool refused_ = false;  // the content cannot be written readably
  bool warnedNormals_ = false;
  int depth_ = 0;
  std::vector<int64_t> lengths_;  // body length of every nesting block, in walk order
  size_t next_ = 0;               // the writing pass's place in lengths_
  std::unique_ptr<uint8_t[]> buffer_{new uint8_t[kBufferBytes]};
  size_t used_ = 0;  // bytes waiting in buffer_
  std::unique_ptr<uint8_t[]> spare_[kBehindBuffers - 1];  // the other buffers of valuesBehind
  QpfDiskWriteHint hint_{out_->stream};
  int64_t writebackFrom_ = 0;  // the stream's count at the last hint
  DiskCopyFollower follower_;  // when following, hint_ is not used
};

// note: after a failed write the bytes are still taken (and dropped at the
// next flush), so nothing is written past the failure.
void Writer::putSlow(const void* data, size_t byteCount) {
  flush();
  if (byteCount >= kBufferBytes) {
    // note: a large piece (a connection list) goes in parts, so its start
    // reaches the disk while its end is written.
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (byteCount > 0) {
      const size_t part = std::min(byteCount, kPartBytes);
      emit(bytes, part);
      bytes += part;
      byteCount -= part;
    }
    return;
  }
  std::memcpy(buffer_.get(), data, byteCount);
  used_ = byteCount;
}

void Writer::flush() {
  if (used_ > 0) emit(buffer_.get(), used_);
  used_ = 0;
}

void Writer::emit(const void* data, size_t byteCount) {
  if (failed_) return;
  if (qflWriteBytes(out_->stream, data, byteCount) != static_cast<int>(byteCount)) {
    failed_ = true;
    return;
  }
  if (follower_.following()) return;
  const int64_t written = qflTell(out_->stream);
  if (written - writebackFrom_ >= kWritebackBytes) {
    hint_.written();
    writebackFrom_ = written;
  }
}

void Writer::header(unsigned tag, int64_t bodyLength) {
  // note: encoded straight into the buffer; the encoder is the format's.
  if (kBufferBytes - used_ < 6) flush();
  const int n = qpfEncodeBlockHeader(buffer_.get() + used_, tag, bodyLength);
  used_ += static_cast<size_t>(n);
}

// Reports a writer error once, in the writing pass; the write goes on.
void Writer::report(int32_t code, const char* format, ...) {
  if (!writing_) return;
  qpgSetLastError(code);
  if (!qpgErrorsOn()) return;
  va_list args;
  va_start(args, format);
  const std::string text = formatted(format, args);
  va_end(args);
  qpgError("%s", text.c_str());
}

// Content that no reader could take back: reported in the sizing pass, and
// nothing is written.
void Writer::refuse(const char* format, ...) {
  if (refused_ || writing_) return;
  refused_ = true;
  qpgSetLastError(kErrWriter);
  if (!qpgErrorsOn()) return;
  va_list args;
  va_start(args, format);
  const std::string text = formatted(format, args);
  va_end(args);
  qpgError("%s", text.c_str());
}

template <class Body>
int64_t Writer::nest(unsigned tag, int32_t* lengthField, Body&& body) {
  // note: the reader's block-end stack holds 9 open blocks; a deeper block
  // would make a file that no reader of the format takes back.
  if (depth_ + 1 > kwl2::kMaxBlockDepth) {
    refuse("Blocks nested deeper than %d levels (tag %x) cannot be written.\n", kwl2::kMaxBlockDepth, tag);
  }
  ++depth_;
  int64_t bodyLength;
  int64_t total;
  if (!writing_) {
    const size_t slot = lengths_.size();
    lengths_.push_back(0);
    bodyLength = body();
    lengths_[slot] = bodyLength;
    if (lengthField != nullptr) *lengthField = static_cast<int32_t>(std::min(bodyLength, kKwl2MaxBodyLength));
    if (bodyLength > kKwl2MaxBodyLength) {
      refuse("Block of %lld bytes (tag %x) is too long for the file format.\n",
             static_cast<long long>(bodyLength), tag);
    }
    total = qpfBlockHeaderSize(bodyLength) + bodyLength;
  } else {
    bodyLength = lengths_[next_++];
    header(tag, bodyLength);
    const int64_t written = body();
    if (written != bodyLength) lengthDisagrees();
    total = qpfBlockHeaderSize(bodyLength) + written;
  }
  --depth_;
  return total;
}

template <class Body>
int64_t Writer::leaf(unsigned tag, int64_t bodyLength, Body&& body) {
  if (bodyLength > kKwl2MaxBodyLength) {
    refuse("Block of %lld bytes (tag %x) is too long for the file format.\n",
           static_cast<long long>(bodyLength), tag);
    return 0;
  }
  if (writing_) header(tag, bodyLength);
  const int64_t written = body();
  if (written != bodyLength) {
    qpgSetLastError(kErrWriter);
    if (writing_ && qpgErrorsOn()) qpgError("Oh no, writing out incorrect block length (alledgedly).\n");
    failed_ = true;
  }
  return qpfBlockHeaderSize(bodyLength) + bodyLength;
}

int Writer::run() {
  content_->versionMajor = static_cast<uint8_t>(edition_.writeVersionMajor);
  content_->versionMinor = static_cast<uint8_t>(edition_.writeVersionMinor);
  if (content_->format != kqpfFormatGeometry && content_->format != kqpfFormatMaterial) {
    return qpgFail(kErrWriter, "Unknown file type (%d).\n", static_cast<int>(content_->format));
  }
  writing_ = false;
  const int64_t bytes = file();
  if (refused_) return -1;
  writing_ = true;
  qflWriteUnbuffered(out_->stream);
  writebackFrom_ = qflTell(out_->stream);
  if (bytes >= kFollowBytes) (void)follower_.start(out_->stream);
  put(kKwl2Magic, kKwl2MagicSize);
  file();
  flush();
  follower_.stop();
  if (!failed_ && qflFlush(out_->stream) != 0) failed_ = true;
  return failed_ ? -1 : 0;
}

int64_t Writer::file() {
  int64_t n = fileHeader();
  if (content_->format == kqpfFormatGeometry) {
    if (content_->bound != nullptr) n += boundary(content_->bound);
    for (qpfObject* o = content_->firstObject; o != nullptr; o = o->next) n += object(o);
  } else {
    for (qpfTexture* t = content_->firstTexture; t != nullptr; t = t->next) n += texture(t);
    for (qpfRamp* r = content_->firstRamp; r != nullptr; r = r->next) n += ramp(r);
    for (qpfMaterial* m = content_->firstMaterial; m != nullptr; m = m->next) n += material(m);
  }
  if (writing_) n += leaf(kwl2::kEnd, 0, [] { return int64_t{0}; });
  return n;
}

int64_t Writer::fileHeader() {
  qpfFile* f = content_;
  return nest(kwl2::kHeader, &f->headerLength, [&] {
    int64_t n = leaf(kwl2::kVersion, 2, [&] { return u8(f->versionMajor) + u8(f->versionMinor); });
    n += leaf(kwl2::kDate, 3, [&] { return u8(f->day) + u8(f->month) + u8(f->year); });
    n += leaf(kwl2::kTime, 2, [&] { return u8(f->hour) + u8(f->minute); });
    if (f->scale != 1.0f) n += leaf(kwl2::kScale, 4, [&] { return float4(f->scale); });
    if (realSize_ == 8) n += leaf(kwl2::kPrecision, 1, [&] { return u8(1); });
    if (f->units == 1) n += leaf(kwl2::kUnit, 1, [&] { return u8(1); });
    if (f->format != 0) n += leaf(kwl2::kFileType, 1, [&] { return u8(static_cast<unsigned>(f->format)); });
    if (f->special != nullptr) n += special(f->special);
    if (f->comment != nullptr) {
      n += leaf(kwl2::kComment, qpfGetStringLength(f->comment), [&] { return raw(f->comment); });
    }
    return n;
  });
}

int64_t Writer::object(qpfObject* o) {
  return nest(kwl2::kObject, &o->blockLength, [&] {
    int64_t n = surfaceFull(o);
    qpfLOD* first = o->firstLOD;
    // note: the direct form reads back as a level with nothing but its
    // distances, so a blending level or one with a reference point keeps
    // its LOD block (the text writer follows the same rule).
    const bool direct = first != nullptr && first->next == nullptr && first->inDistance < 0.0f &&
                        first->name == nullptr && first->special == nullptr && first->transition == 0 &&
                        first->referenceFlag == 0;
    if (direct) {
      for (qpfPatch* p = first->firstPatch; p != nullptr; p = p->next) n += patch(p, o);
    } else {
      for (qpfLOD* l = first; l != nullptr; l = l->next) n += lod(l, o);
    }
    return n;
  });
}

int64_t Writer::lod(qpfLOD* l, qpfObject* o) {
  return nest(kwl2::kLOD, &l->blockLength, [&] {
    const float distance[2] = {l->inDistance, l->outDistance};
    int64_t n = realsBlock(kwl2::kDistance, distance, 2);
    if (l->name != nullptr) n += nameBlock(kwl2::kName, l->name);
    if (l->transition == 1) {
      n += leaf(kwl2::kTransition, 1, [&] { return u8(1); });
    } else if (l->transition != 0) {
      report(kErrWriter, "Unknown LOD transition type (%d).\n", static_cast<int>(l->transition));
    }
    if (l->referenceFlag != 0) {
      n += realsBlock(kwl2::kReference, l->reference, 3);
    }
    if (l->special != nullptr) n += special(l->special);
    for (qpfPatch* p = l->firstPatch; p != nullptr; p = p->next) n += patch(p, o);
    return n;
  });
}

int64_t Writer::patch(qpfPatch* p, qpfObject* o) {
  return nest(kwl2::kPatch, &p->blockLength, [&] {
    int64_t n = 0;
    // note: the surface compare ignores names and locks; a patch that differs
    // from its object only in them still writes its differences, else they
    // would be lost on every write.
    const bool differs = qpfCmpSurface(p, o) != 0 ||
                         (p->name != nullptr && qpfCmpName(p->name, o->name) != 0) ||
                         lockByte(p->lock) != lockByte(o->lock);
    if (differs) n += surfaceDiff(p, o);
    n += geometries(p, vertexFormat(p));
    return n;
  });
}

// The vertex format a surface is written with: the flags 1, 2 and 8 that the
// vertex layout holds. The format has no vertex list for normals and
// colours together (0x83 and 0x8B are not tags), so cooked colours win.
unsigned Writer::vertexFormat(const qpfSurface* s) {
  unsigned flags = s->vertexFlags & kwl2::kVertexFlagMask & qpfGetVertexLayout()->flags;
  if ((flags & (kqpfVertexNormal | kqpfVertexColour)) == (kqpfVertexNormal | kqpfVertexColour)) {
    flags &= ~static_cast<unsigned>(kqpfVertexNormal);
    if (writing_ && !warnedNormals_) {
      warnedNormals_ = true;
      if (qpgWarningsOn()) {
        qpgWarning("Vertices with both normals and cooked colours: only the colours are written.\n");
      }
    }
  }
  return flags;
}

int64_t Writer::materialRef(unsigned tag, int32_t kind, const char* materialName, bool back, bool full) {
  if (kind == kqpfMaterialNamed) {
    const int64_t length = 1 + (materialName != nullptr ? stringBytes(materialName) : 1);
    return leaf(tag, length, [&] { return u8(1) + name(materialName); });
  }
  const bool known = kind == kqpfMaterialDefault || (back && kind == kqpfMaterialSameAsFront) ||
                     (!full && kind == kqpfMaterialNone);
  if (known) return leaf(tag, 1, [&] { return u8(static_cast<unsigned>(kind)); });
  if (kind != kqpfMaterialNone) report(kErrWriter, "Unknown material type (%d).\n", static_cast<int>(kind));
  return 0;
}

int64_t Writer::surfaceFull(const qpfSurface* s) {
  int64_t n = 0;
  if (s == nullptr) {
    report(kErrWriter, "Can't write NULL surface! ");
    return 0;
  }
  if (s->name != nullptr) n += nameBlock(kwl2::kName, s->name);
  n += materialRef(kwl2::kFMaterial, s->frontKind, s->frontName, false, true);
  n += materialRef(kwl2::kBMaterial, s->backKind, s->backName, true, true);
  if (s->plane == 1 || s->plane == 2) {
    n += leaf(kwl2::kPlane, 1, [&] { return u8(static_cast<unsigned>(s->plane)); });
  } else if (s->plane != 0) {
    report(kErrWriter, "Unknown plane type (%d).\n", static_cast<int>(s->plane));
  }
  if (s->facet >= 1 && s->facet <= 3) {
    n += leaf(kwl2::kFacet, 1, [&] { return u8(static_cast<unsigned>(s->facet)); });
  } else if (s->facet != 0) {
    report(kErrWriter, "Unknown facet type (%d).\n", static_cast<int>(s->facet));
  }
  if (s->decal != 0) n += leaf(kwl2::kDecal, 4, [&] { return i32(s->decal); });
  if (s->drawMode == 1 || s->drawMode == 2) {
    n += leaf(kwl2::kDrawMode, 2, [&] { return u8(static_cast<unsigned>(s->drawMode)) + u8(s->lineWidth); });
  } else if (s->drawMode != 0) {
    report(kErrWriter, "Unknown draw mode type (%d).\n", static_cast<int>(s->drawMode));
  }
  if (s->lock != 0) n += leaf(kwl2::kLock, 1, [&] { return u8(lockByte(s->lock)); });
  const unsigned flags = vertexFormat(s);
  n += leaf(kwl2::kVertexFormat, 1, [&] { return u8(flags); });
  if (s->special != nullptr) n += special(s->special);
  return n;
}

int64_t Writer::surfaceDiff(const qpfSurface* p, const qpfSurface* o) {
  if (p == o) return 0;
  if (p == nullptr || o == nullptr) {
    report(kErrWriter, "Can't find differences when 1 object is NULL!");
    return 0;
  }
  int64_t n = 0;
  if (p->name != nullptr && qpfCmpName(p->name, o->name) != 0) n += nameBlock(kwl2::kName, p->name);
  // note: a named material of another name under the same kind is written
  // too; without it the patch would read back with its object's material.
  if (p->frontKind != o->frontKind ||
      (p->frontKind == kqpfMaterialNamed && qpfCmpName(p->frontName, o->frontName) != 0)) {
    n += materialRef(kwl2::kFMaterial, p->frontKind, p->frontName, false, false);
  }
  if (p->backKind != o->backKind ||
      (p->backKind == kqpfMaterialNamed && qpfCmpName(p->backName, o->backName) != 0)) {
    n += materialRef(kwl2::kBMaterial, p->backKind, p->backName, true, false);
  }
  if (p->plane != o->plane) {
    if (p->plane >= 0 && p->plane <= 2) {
      n += leaf(kwl2::kPlane, 1, [&] { return u8(static_cast<unsigned>(p->plane)); });
    } else {
      report(kErrWriter, "Unknown plane type (%d).\n", static_cast<int>(p->plane));
    }
  }
  if (p->facet != o->facet) {
    if (p->facet >= 0 && p->facet <= 3) {
      n += leaf(kwl2::kFacet, 1, [&] { return u8(static_cast<unsigned>(p->facet)); });
    } else {
      report(kErrWriter, "Unknown facet type (%d).\n", static_cast<int>(p->facet));
    }
  }
  if (p->decal != o->decal) n += leaf(kwl2::kDecal, 4, [&] { return i32(p->decal); });
  if (p->drawMode != o->drawMode || (p->drawMode != 0 && p->lineWidth != o->lineWidth)) {
    if (p->drawMode == 0) {
      n += leaf(kwl2::kDrawMode, 1, [&] { return u8(0); });
    } else if (p->drawMode == 1 || p->drawMode == 2) {
      n +=
          leaf(kwl2::kDrawMode, 2, [&] { return u8(static_cast<unsigned>(p->drawMode)) + u8(p->lineWidth); });
    } else {
      report(kErrWriter, "Unknown drawMode type (%d).\n", static_cast<int>(p->drawMode));
    }
  }
  if (lockByte(p->lock) != lockByte(o->lock)) {
    n += leaf(kwl2::kLock, 1, [&] { return u8(lockByte(p->lock)); });
  }
  const unsigned flags = vertexFormat(p);
  n += leaf(kwl2::kVertexFormat, 1, [&] { return u8(flags); });
  if (qpfCmpString(p->special, o->special) != 0) {
    if (p->special != nullptr) {
      n += special(p->special);
    } else {
      // note: "no special data" has no block of its own; a patch without it
      // under an object with it is written with the single byte 0.
      n += leaf(kwl2::kSpecial, 1, [&] { return u8(0); });
    }
  }
  return n;
}

int64_t Writer::vertexList(qpfGeometry* g, unsigned flags) {
  qpfVertexList* list = qpfGeometryVertexList(g);
  qpfPmesh* pool = list == nullptr ? qpfGeometryPmesh(g) : nullptr;
  const int32_t count = list != nullptr ? list->vertexCount : pool != nullptr ? pool->vertexCount
                                                                               : qpfGetVertexCount(g);
  if (count <= 0) return 0;
  const qpfVertexLayout* layout = qpfGetVertexLayout();
  const int values = 3 + ((flags & kqpfVertexNormal) ? 3 : 0) + ((flags & kqpfVertexColour) ? 4 : 0) +
                     ((flags & kqpfVertexTexture) ? 2 : 0);
  const int64_t bodyLength = static_cast<int64_t>(count) * values * realSize_;
  const unsigned tag = kwl2::kVertexList + flags;
  const int32_t noted = static_cast<int32_t>(std::min(bodyLength, kKwl2MaxBodyLength));
  if (list != nullptr) list->blockLength = noted;
  if (pool != nullptr) pool->blockLength = noted;
  if (writing_ && qpgMonitorOn(kMonitorBinWrite)) {
    qpgMonitor("Writing vertex list section of length %d, vertex types %d.\n", static_cast<int>(bodyLength),
               static_cast<int>(tag));
  }
  return leaf(tag, bodyLength, [&] {
    if (!writing_) return bodyLength;
    qpfVertex* first = list != nullptr ? list->first : pool != nullptr ? pool->first : qpfGetFrstVERTEX(g);
    if (realSize_ == 4) return singleValues(first, count, flags, layout);
    int64_t n = 0;
    int32_t written = 0;
    for (qpfVertex* v = first; v != nullptr && written < count; v = qpfVertexNext(v), ++written) {
      const float* words = qpfVertexAttributes(v);
      n += reals(v->point, 3);
      if (flags & kqpfVertexNormal) n += reals(words + (layout->normalIndex - 3), 3);
      if (flags & kqpfVertexColour) n += reals(words + (layout->colourIndex - 3), 4);
      if (flags & kqpfVertexTexture) n += reals(words + (layout->textureIndex - 3), 2);
    }
    return n;
  });
}

// The single-precision values of up to `count` vertices from `first` on,
// copied from the records straight into the buffer: the buffer is emptied
// when a vertex would not fit, never split in the middle of one. A long
// list is formatted by a helper while this thread writes (valuesBehind),
// in the same pieces.
int64_t Writer::singleValues(qpfVertex* first, int32_t count, unsigned flags, const qpfVertexLayout* layout) {
  VertexFormat format;
  // note: the point, then spans of attribute words.
  format.spans[0] = {0, 3};
  format.spanCount = 1;
  if (flags & kqpfVertexNormal) format.spans[format.spanCount++] = {layout->normalIndex - 3, 3};
  if (flags & kqpfVertexColour) format.spans[format.spanCount++] = {layout->colourIndex - 3, 4};
  if (flags & kqpfVertexTexture) format.spans[format.spanCount++] = {layout->textureIndex - 3, 2};
  format.vertexBytes = 0;
  for (int k = 0; k < format.spanCount; ++k)
    format.vertexBytes += 4 * static_cast<size_t>(format.spans[k].words);
  format.step = first != nullptr && qpfVertexNext(first) != nullptr
                    ? reinterpret_cast<char*>(qpfVertexNext(first)) - reinterpret_cast<char*>(first)
                    : 0;
  if (count > 0 && static_cast<int64_t>(count) * static_cast<int64_t>(format.vertexBytes) >= kBehindBytes) {
    int32_t written = 0;
    if (valuesBehind(format, first, count, &written))
      return static_cast<int64_t>(written) * format.vertexBytes;
  }
  qpfVertex* v = first;
  int32_t written = 0;
  while (v != nullptr && written < count) {
    if (kBufferBytes - used_ < format.vertexBytes) flush();
    const int32_t k =
        formatVertices(format, &v, count - written, buffer_.get() + used_, kBufferBytes - used_);
    used_ += format.vertexBytes * static_cast<size_t>(k);
    written += k;
  }
  return static_cast<int64_t>(written) * static_cast<int64_t>(format.vertexBytes);
}

// The values of whole vertices from *v on, at most `left` of them, into
// out's `room` bytes; *v moves past them. Gives how many.
int32_t Writer::formatVertices(const VertexFormat& format, qpfVertex** v, int32_t left, uint8_t* out,
                               size_t room) {
  const int32_t fit =
      static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(room / format.vertexBytes), left));
  qpfVertex* at = *v;
  int32_t k = 0;
  if (format.spanCount == 1) {
    // note: points alone, the common case: twelve bytes a vertex.
    for (; k < fit && at != nullptr; ++k, out += 12) {
      prefetchAhead(at);
      std::memcpy(out, at->point, 12);
      at = nextOf(at, format.step);
    }
  } else {
    for (; k < fit && at != nullptr; ++k) {
      prefetchAhead(at);
      const float* words = qpfVertexAttributes(at);
      std::memcpy(out, at->point, 12);
      out += 12;
      for (int s = 1; s < format.spanCount; ++s) {
        const size_t bytes = 4 * static_cast<size_t>(format.spans[s].words);
        std::memcpy(out, words + format.spans[s].from, bytes);
        out += bytes;
      }
      at = nextOf(at, format.step);
    }
  }
  *v = at;
  return k;
}

// note: a long list's values are formatted by a helper thread into a ring
// of buffers, each filled exactly as the buffer would be here (the first
// after the bytes already waiting, the others from their start), while
// this thread writes the full ones in order: the same bytes in the same
// write requests, and the walk over the records no longer waits for the
// system's copies. The last buffer, partly filled, becomes the buffer.
// False (nothing done) when no thread or buffer can be had.
bool Writer::valuesBehind(const VertexFormat& format, qpfVertex* first, int32_t count, int32_t* written) {
  struct Slot {
    uint8_t* bytes = nullptr;
    size_t filled = 0;
    int32_t vertices = 0;
    bool ready = false;
    bool last = false;
  };
  Slot slots[kBehindBuffers];
  for (int i = 1; i < kBehindBuffers; ++i) {
    if (spare_[i - 1] == nullptr) spare_[i - 1].reset(new (std::nothrow) uint8_t[kBufferBytes]);
    if (spare_[i - 1] == nullptr) return false;  // note: the buffer alone will do
  }
  std::mutex lock;
  std::condition_variable changed;
  const size_t waiting = used_;
  slots[0].bytes = buffer_.get();
  for (int i = 1; i < kBehindBuffers; ++i) slots[i].bytes = spare_[i - 1].get();
  const auto fill = [&] {
    qpfVertex* v = first;
    int32_t left = count;
    size_t start = waiting;
    for (int i = 0;; i = (i + 1) % kBehindBuffers) {
      {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return !slots[i].ready; });
      }
      const int32_t k = formatVertices(format, &v, left, slots[i].bytes + start, kBufferBytes - start);
      left -= k;
      const bool last = left == 0 || v == nullptr;
      {
        std::lock_guard<std::mutex> guard(lock);
        slots[i].filled = start + format.vertexBytes * static_cast<size_t>(k);
        slots[i].vertices = k;
        slots[i].last = last;
        slots[i].ready = true;
      }
      changed.notify_all();
      if (last) return;
      start = 0;
    }
  };
  std::thread helper;
  try {
    helper = std::thread(fill);
  } catch (...) {
    return false;
  }
  int32_t total = 0;
  int i = 0;
  for (;; i = (i + 1) % kBehindBuffers) {
    Slot taken;
    {
      std::unique_lock<std::mutex> guard(lock);
      changed.wait(guard, [&] { return slots[i].ready; });
      taken = slots[i];
    }
    total += taken.vertices;
    if (taken.last) break;
    emit(taken.bytes, taken.filled);
    {
      std::lock_guard<std::mutex> guard(lock);
      slots[i].ready = false;
    }
    changed.notify_all();
  }
  helper.join();
  // note: the buffers trade places so that the last one filled is the
  // buffer, its bytes waiting.
  if (i != 0) std::swap(buffer_, spare_[i - 1]);
  used_ = slots[i].filled;
  *written = total;
  return true;
}

// A polygon or strip of single-precision values without monitor reports:
// the block nest() would make around the list vertexList() would make,
// both passes, with the sizes worked out in place. Lists too long for a
// block take the general path (with its refusal). `values` is the reals a
// vertex of `flags` writes.
int64_t Writer::vertexGeometry(qpfGeometry* g, unsigned flags, int values) {
  const auto general = [&] {
    return nest(static_cast<unsigned>(g->kind), &g->scratch, [&] { return vertexList(g, flags); });
  };
  qpfVertexList* list = static_cast<qpfVertexList*>(g->body);
  if (list == nullptr) return general();
  const int32_t count = list->vertexCount;
  const int64_t listBody = count > 0 ? static_cast<int64_t>(count) * values * 4 : 0;
  const int64_t listBlock = count > 0 ? qpfBlockHeaderSize(listBody) + listBody : 0;
  if (listBlock > kKwl2MaxBodyLength || depth_ + 1 > kwl2::kMaxBlockDepth) return general();
  if (count > 0) list->blockLength = static_cast<int32_t>(listBody);
  // note: the sizing pass notes the block's length in the node alone (it
  // fits: the longer lists took the general path), so a soup's million
  // polygons add nothing to the lengths of the nesting blocks.
  if (!writing_) {
    g->scratch = static_cast<int32_t>(listBlock);
    return qpfBlockHeaderSize(listBlock) + listBlock;
  }
  const int64_t bodyLength = g->scratch;
  // note: a few points with room for them (a soup's triangles): both
  // headers and the points go straight into the buffer, as the general
  // steps below would put them.
  constexpr int32_t kInlinePoints = 16;
  if (flags == 0 && count > 0 && count <= kInlinePoints && kBufferBytes - used_ >= 12 + 12 * kInlinePoints) {
    uint8_t* const start = buffer_.get() + used_;
    uint8_t* out = start + qpfEncodeBlockHeader(start, static_cast<unsigned>(g->kind), bodyLength);
    out += qpfEncodeBlockHeader(out, kwl2::kVertexList, listBody);
    int32_t done = 0;
    for (qpfVertex* v = list->first; v != nullptr && done < count; v = qpfVertexNext(v), ++done, out += 12) {
      prefetchAhead(v);
      std::memcpy(out, v->point, 12);
    }
    used_ += static_cast<size_t>(out - start);
    if (done != count) lengthDisagrees();
    if (listBlock != bodyLength) lengthDisagrees();
    return qpfBlockHeaderSize(bodyLength) + listBlock;
  }
  header(static_cast<unsigned>(g->kind), bodyLength);
  int64_t written = 0;
  if (count > 0) {
    // The list's leaf: a list that ends before its count is reported there.
    header(kwl2::kVertexList + flags, listBody);
    if (singleValues(list->first, count, flags, qpfGetVertexLayout()) != listBody) lengthDisagrees();
    written = listBlock;
  }
  if (written != bodyLength) lengthDisagrees();
  return qpfBlockHeaderSize(bodyLength) + written;
}

// The strip lists (when wanted) and connection lists of a pmesh. Indices
// outside the vertex pool would make a file that no reader takes back.
int64_t Writer::pmeshLists(qpfGeometry* g, bool withStrips) {
  qpfPmesh* body = qpfGeometryPmesh(g);
  const int32_t vertexCount = body->vertexCount;
  // note: a pmesh without vertices is written without a vertex list, and a
  // list after it would be read as one; its lists can hold no valid index.
  if (vertexCount <= 0) return 0;
  auto checkIndices = [&](const int32_t* indices, int64_t count) {
    // note: the index to report is looked for only when the branch-free
    // pass finds one outside the pool.
    if (writing_ || qpfIndicesInPool(indices, count, vertexCount)) return;
    for (int64_t i = 0; i < count; ++i) {
      if (indices[i] < 0 || indices[i] >= vertexCount) {
        refuse("Pmesh index %d outside its vertex pool of %d vertices cannot be written.\n",
               static_cast<int>(indices[i]), static_cast<int>(vertexCount));
        return;
      }
    }
  };
  int64_t n = 0;
  if (withStrips) {
    for (qpfSList* sl = body->firstSList; sl != nullptr; sl = sl->next) {
      if (sl->pcount < 1 || sl->pcount > 255) {
        refuse("Strip list of %d vertices per face cannot be written.\n", static_cast<int>(sl->pcount));
      }
      const int64_t count = std::max<int32_t>(sl->vertexCount, 0);
      checkIndices(sl->indices, count);
      n += nest(kwl2::kSList, &sl->blockLength, [&] {
        int64_t m = u8(static_cast<unsigned>(sl->pcount));
        if (writing_ && count > 0) put(sl->indices, static_cast<size_t>(count) * 4);
        return m + count * 4;
      });
    }
  }
  for (qpfCList* cl = body->firstCList; cl != nullptr; cl = cl->next) {
    if (cl->pcount < 1 || cl->pcount > 255) {
      refuse("Connection list of %d vertices per face cannot be written.\n", static_cast<int>(cl->pcount));
    }
    const int64_t count = static_cast<int64_t>(std::max<int32_t>(cl->faceCount, 0)) * cl->pcount;
    const int32_t* indices = count > 0 ? qpfReadCListIndices(cl) : nullptr;
    // note: a list whose indices are known to lie in the pool (read and
    // checked, unchanged since) is not looked at again.
    if (!qpfCListKnownInPool(cl, vertexCount)) checkIndices(indices, count);
    const bool triangles = cl->pcount == 3;
    n += nest(triangles ? kwl2::kCList3 : kwl2::kCListN, &cl->blockLength, [&] {
      int64_t m = triangles ? 0 : u8(static_cast<unsigned>(cl->pcount));
      if (writing_ && count > 0) put(indices, static_cast<size_t>(count) * 4);
      return m + count * 4;
    });
  }
  return n;
}

int64_t Writer::geometries(qpfPatch* p, unsigned flags) {
  int64_t n = 0;
  const bool monitor = qpgMonitorOn(kMonitorBinWrite);
  // note: the reals a vertex of the patch writes, worked out once for its
  // geometries rather than for each.
  const int values = 3 + ((flags & kqpfVertexNormal) ? 3 : 0) + ((flags & kqpfVertexColour) ? 4 : 0) +
                     ((flags & kqpfVertexTexture) ? 2 : 0);
  for (qpfGeometry* g = p->firstGeometry; g != nullptr; g = g->next) {
    prefetchAhead(g);
    prefetchAhead(reinterpret_cast<const char*>(g) + 64);
    // note: a build without point lists has no tag for them.
    const int32_t kind = g->kind == kqpfPointList && !edition_.hasPointLists ? 0 : g->kind;
    switch (kind) {
      case kqpfPolygon:
      case kqpfTristrip:
      case kqpfPolystrip:
        if (!monitor && realSize_ == 4) {
          n += vertexGeometry(g, flags, values);
          break;
        }
        n += nest(static_cast<unsigned>(g->kind), &g->scratch, [&] {
          const int64_t m = vertexList(g, flags);
          if (writing_ && g->kind == kqpfTristrip && qpgMonitorOn(kMonitorBinWrite)) {
            qpgMonitor("Writing tristrip section of length %u.\n", static_cast<unsigned>(m));
          }
          return m;
        });
        break;
      case kqpfPmesh:
        n += nest(kwl2::kPmesh, &g->scratch,
                  [&] { return vertexList(g, flags) + pmeshLists(g, edition_.hasStripLists); });
        break;
      case kqpfSphereList: {
        qpfSphereList* body = qpfGeometrySphereList(g);
        n += nest(kwl2::kSphereList, &g->scratch, [&] {
          int64_t m = 0;
          if (body->diceU != 0) m += leaf(kwl2::kDiceU, 2, [&] { return u16(body->diceU); });
          if (body->diceV != 0) m += leaf(kwl2::kDiceV, 2, [&] { return u16(body->diceV); });
          const int64_t dataLength =
              static_cast<int64_t>(std::max<int32_t>(body->nodeCount, 0)) * 4 * realSize_;
          body->blockLength = static_cast<int32_t>(std::min(dataLength, kKwl2MaxBodyLength));
          m += leaf(kwl2::kSphereData, dataLength, [&] {
            if (!writing_) return dataLength;
            int64_t k = 0;
            int32_t done = 0;
            for (qpfSphereNode* s = body->first; s != nullptr && done < body->nodeCount;
                 s = s->next, ++done) {
              k += reals(s->centre, 3) + reals(&s->radius, 1);
            }
            return k;
          });
          return m;
        });
        break;
      }
      case kqpfLine:
        n += nest(kwl2::kLine, &g->scratch, [&] {
          const qpfVertexList* body = qpfGeometryVertexList(g);
          int64_t m = 0;
          if (body->thickness != 1) m += leaf(kwl2::kThickness, 1, [&] { return u8(body->thickness); });
          return m + vertexList(g, flags);
        });
        break;
      case kqpfText: {
        qpfText* body = qpfGeometryText(g);
        n += nest(kwl2::kText, &g->scratch, [&] {
          int64_t m = 0;
          if (body->font != 0)
            m += leaf(kwl2::kFont, 1, [&] { return u8(static_cast<unsigned>(body->font)); });
          if (!isOne(body->scale)) {
            m += realsBlock(kwl2::kTextScale, body->scale, 3);
          }
          if (!isZero(body->orientation)) {
            m += realsBlock(kwl2::kOrientation, body->orientation, 3);
          }
          // note: a node without a string is its position alone, which
          // reads back as a node without a string.
          int64_t strings = 0;
          for (qpfTextNode* t = body->first; t != nullptr; t = t->next) {
            strings += leaf(kwl2::kTextString, 3LL * realSize_ + stringBytes(t->string),
                            [&] { return reals(t->position, 3) + str(t->string); });
          }
          body->blockLength = static_cast<int32_t>(std::min(strings, kKwl2MaxBodyLength));
          return m + strings;
        });
        break;
      }
      case kqpfPointList:
        n += nest(kwl2::kPointList, &g->scratch, [&] {
          const qpfVertexList* body = qpfGeometryVertexList(g);
          int64_t m = 0;
          if (body->pointSize != 1.0f)
            m += leaf(kwl2::kPointSize, 4, [&] { return float4(body->pointSize); });
          return m + vertexList(g, flags);
        });
        break;
      default:
        if (writing_) {
          qpgSetLastError(kErrWrongState);
          if (qpgErrorsOn()) qpgError("Unknown geometry type (%d).\n", static_cast<int>(g->kind));
        }
        break;
    }
  }
  return n;
}

int64_t Writer::texture(qpfTexture* t) {
  return nest(kwl2::kTexture, &t->blockLength, [&] {
    int64_t n = 0;
    if (t->name != nullptr) n += nameBlock(kwl2::kName, t->name);
    if (t->special != nullptr) n += special(t->special);
    if (t->map != nullptr) n += nameBlock(kwl2::kTexMap, t->map);
    if (t->minify != 0) n += leaf(kwl2::kTexMinify, 1, [&] { return u8(static_cast<unsigned>(t->minify)); });
    if (t->magnify != 0)
      n += leaf(kwl2::kTexMagnify, 1, [&] { return u8(static_cast<unsigned>(t->magnify)); });
    if (t->alpha == 1 || t->alpha == 2) {
      n += leaf(kwl2::kTexAlpha, 1, [&] { return u8(static_cast<unsigned>(t->alpha)); });
    } else if (t->alpha != 0) {
      report(kErrWriter, "Unknown alpha type (%d).\n", static_cast<int>(t->alpha));
    }
    if (t->wrapU != 0) n += leaf(kwl2::kTexWrapU, 1, [&] { return u8(static_cast<unsigned>(t->wrapU)); });
    if (t->wrapV != 0) n += leaf(kwl2::kTexWrapV, 1, [&] { return u8(static_cast<unsigned>(t->wrapV)); });
    if (t->detailName != nullptr) {
      n += leaf(kwl2::kTexDetail, 1 + stringBytes(t->detailName),
                [&] { return u8(t->detailKind == 1 ? 1 : 2) + str(t->detailName); });
    }
    if (t->bitslice != 0) n += leaf(kwl2::kTexBitslice, 1, [&] { return u8(t->bitslice); });
    return n;
  });
}

int64_t Writer::ramp(qpfRamp* r) {
  return nest(kwl2::kRamp, &r->blockLength, [&] {
    int64_t n = 0;
    if (r->name != nullptr) n += nameBlock(kwl2::kName, r->name);
    if (r->special != nullptr) n += special(r->special);
    n += leaf(kwl2::kRampData, 6LL * realSize_, [&] { return reals(r->first, 3) + reals(r->second, 3); });
    return n;
  });
}

int64_t Writer::material(qpfMaterial* m) {
  return nest(kwl2::kMaterial, &m->blockLength, [&] {
    int64_t n = 0;
    if (m->name != nullptr) n += nameBlock(kwl2::kName, m->name);
    if (m->special != nullptr) n += special(m->special);
    if (m->textureKind == 1) {
      n += leaf(kwl2::kMatTexture, 1, [&] { return u8(1); });
    } else if (m->textureKind == 2) {
      if (m->textureName == nullptr) {
        report(kErrWriter, "Material [%s] of texture kind 2 has no texture name in file [%s].\n",
               m->name != nullptr ? m->name : "", content_->name != nullptr ? content_->name : "");
      }
      n += leaf(kwl2::kMatTexture, 1 + (m->textureName != nullptr ? stringBytes(m->textureName) : 1),
                [&] { return u8(2) + name(m->textureName); });
    }
    if (edition_.materialEnvironment && m->environmentKind != 0) {
      n += leaf(kwl2::kMatEnvironment,
                1 + (m->environmentName != nullptr ? stringBytes(m->environmentName) : 1),
                [&] { return u8(1) + name(m->environmentName); });
    }
    if (!isOne(m->ambient)) n += realsBlock(kwl2::kMatAmbient, m->ambient, 3);
    if (!isOne(m->diffuse)) n += realsBlock(kwl2::kMatDiffuse, m->diffuse, 3);
    if (!isZero(m->specular)) {
      n += realsBlock(kwl2::kMatSpecular, m->specular, 4);
    }
    if (!isZero(m->emissive)) n += realsBlock(kwl2::kMatEmissive, m->emissive, 3);
    if (!isOne(m->opacity)) n += realsBlock(kwl2::kMatOpacity, m->opacity, 3);
    if (m->rampName != nullptr) n += nameBlock(kwl2::kMatRamp, m->rampName);
    return n;
  });
}

int64_t Writer::boundary(qpfBound* b) {
  return nest(kwl2::kBoundary, &b->blockLength, [&] {
    int64_t n = 0;
    if (b->automatic != 1)
      n += leaf(kwl2::kBoundAuto, 1, [&] { return u8(static_cast<unsigned>(b->automatic)); });
    if (b->lodName != nullptr) n += nameBlock(kwl2::kBoundLOD, b->lodName);
    if (b->objectName != nullptr) n += nameBlock(kwl2::kBoundObject, b->objectName);
    if (b->special != nullptr) n += special(b->special);
    if (b->sphereValid) {
      n += leaf(kwl2::kBoundSphere, 4LL * realSize_,
                [&] { return reals(b->centre, 3) + reals(&b->radius, 1); });
    }
    if (b->boxValid) {
      n += leaf(kwl2::kBoundBox, 9LL * realSize_,
                [&] { return reals(b->minimum, 3) + reals(b->maximum, 3) + reals(b->orientation, 3); });
    }
    if (b->pmesh != nullptr && b->pmesh->kind == kqpfPmesh) {
      qpfGeometry* g = b->pmesh;
      n += nest(kwl2::kPmesh, &g->scratch, [&] { return vertexList(g, 0) + pmeshLists(g, false); });
    }
    for (qpfBound* child = b->firstChild; child != nullptr; child = child->next) n += boundary(child);
    return n;
  });
}

}  // namespace

int KWLfileWrite(qpfFile* output, qpfFile* content) {
  if (output == nullptr || content == nullptr) return qpgNullPointer("KWLfileWrite");
  if (output->stream == nullptr) return qpgNullPointer("KWLfileWrite");
  Writer writer(output, content);
  return writer.run();
}
