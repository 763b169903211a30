// Vertex layout, the vertex pool and the vertex lists of geometries.
// One process-wide layout and pool (with its compact part); vertices are
// pool items of 32 bytes, their attribute words in the near range's shadow,
// zero for a new vertex.
#include "pfile/pfvertex.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>

#include "pfile/pfgeom.h"
#include "pfile/pflist.h"
#include "util/pgeneral.h"
#include "util/qu.h"
#include "util/qurange.h"

uintptr_t qpfVertexRecordBase = 0;
qpfVertexShadow qpfVertexAttributeShadow = {nullptr, nullptr, 0, 0};
alignas(64) const float qpfZeroAttributes[16] = {};

namespace {

// The default: flags 0x0b with the normal sharing the colour's storage.
qpfVertexLayout layout = {0x0b, 24, 3, 3, 7, 0, 0};
quBlkPool pool;
bool poolInUse = false;
// note: the compact part is a pool of its own on spans as well; a vertex
// freed into either goes back to the one that made it.
quBlkPool compactPool;
bool compactInUse = false;

constexpr int32_t kVerticesPerBlock = 1024;
constexpr size_t kPointOffset = offsetof(qpfVertex, point);
constexpr size_t kHeadSize = kPointOffset + 3 * sizeof(float);
// note: records of 32 bytes on 32-byte boundaries, each in one half of a
// cache line; a record's place in the shadow follows from its offset / 32.
constexpr uint32_t kRecordBytes = 32;
constexpr uintptr_t kShadowPageBytes = 4096;
static_assert(kHeadSize == kRecordBytes && sizeof(qpfVertex) == kRecordBytes, "a vertex record is its head");
constexpr int kMaxAttributeWords = 3 + 4 + 2;  // normal, colour, texture apart
static_assert(kMaxAttributeWords * 4 <= kQuNearShadowBytes && kMaxAttributeWords <= 16, "every layout's attributes fit the shadow");

// The cells of a vertex-carrying geometry's list; false for other kinds.
struct Cells {
  qpfVertexEnd* first;
  qpfVertexEnd* last;
  int32_t* count;
};

bool cellsOf(qpfGeometry* g, Cells* cells) {
  if (qpfVertexList* list = qpfGeometryVertexList(g)) {
    *cells = {&list->first, &list->last, &list->vertexCount};
    return true;
  }
  if (qpfPmesh* pmesh = qpfGeometryPmesh(g)) {
    *cells = {&pmesh->first, &pmesh->last, &pmesh->vertexCount};
    return true;
  }
  return false;
}

int badKind(const char* format, const qpfGeometry* g) {
  return qpgFail(kErrWrongState, format, static_cast<int>(g->kind));
}

}  // namespace

const qpfVertexLayout* qpfGetVertexLayout() { return &layout; }

namespace {

// Zeroes the attribute words of `v` where they lie on written pages (the
// others read as zero already), so a record taken again shows nothing of
// its last vertex.
void clearAttributes(qpfVertex* v) {
  if (!qpfVertexAttributesWritten(v)) return;
  const qpfVertexShadow& s = qpfVertexAttributeShadow;
  const uintptr_t at = qpfVertexAttributeOffset(v);
  const uintptr_t end = at + s.bytes;
  for (uintptr_t from = at; from < end;) {
    const uintptr_t to = std::min(end, (from / kShadowPageBytes + 1) * kShadowPageBytes);
    if (qpfShadowPageWritten(s, from / kShadowPageBytes)) std::memset(s.words + from, 0, to - from);
    from = to;
  }
}

// Gives `to` (a record just taken; `reused` when it was a vertex before)
// the attribute words of `from`: copied where `from` has any written,
// otherwise left zero. True when copied.
inline bool takeAttributes(qpfVertex* to, const qpfVertex* from, bool reused) {
  if (qpfVertexAttributesWritten(from)) {
    std::memcpy(qpfVertexAttributesToWrite(to), qpfVertexAttributes(from), qpfVertexAttributeShadow.bytes);
    return true;
  }
  if (reused) clearAttributes(to);
  return false;
}

// The shadow bytes [*first, *end) of the span holding `record`; both on
// page boundaries.
void spanShadow(const void* record, uintptr_t* first, uintptr_t* end) {
  const uintptr_t span = (reinterpret_cast<uintptr_t>(record) - qpfVertexRecordBase) & ~(uintptr_t{kQuSpanBytes} - 1);
  *first = span / kRecordBytes * qpfVertexAttributeShadow.bytes;
  *end = *first + kQuSpanBytes / kRecordBytes * qpfVertexAttributeShadow.bytes;
}

// note: the spans whose shadows the helper was last asked to populate: the
// one being written and the one after it.
uintptr_t populatedSpan = 0;
uintptr_t populatedNext = 0;

// Has the helper populate the shadow of the span at `span` (in the near
// range).
void populateShadow(uintptr_t span) {
  if (span - qpfVertexRecordBase >= quNearBytes()) return;
  uintptr_t first = 0;
  uintptr_t end = 0;
  spanShadow(reinterpret_cast<const void*>(span), &first, &end);
  quAheadPopulate(qpfVertexAttributeShadow.words + first, end - first);
}

// Gives back the pages of the shadow of the span at `span` that no word was
// written on (zeros, populated for nothing).
void unpopulateShadow(uintptr_t span) {
  if (span - qpfVertexRecordBase >= quNearBytes()) return;
  const qpfVertexShadow& s = qpfVertexAttributeShadow;
  uintptr_t first = 0;
  uintptr_t end = 0;
  spanShadow(reinterpret_cast<const void*>(span), &first, &end);
  quAheadSettle(s.words + first);
  const unsigned char* marks = s.written + first / kShadowPageBytes;
  const size_t pages = (end - first) / kShadowPageBytes;
  for (size_t p = 0; p < pages;) {
    size_t q = p;
    while (q < pages && marks[q] == 0) ++q;
    if (q > p) (void)madvise(s.words + first + p * kShadowPageBytes, (q - p) * kShadowPageBytes, MADV_DONTNEED);
    p = q + 1;
  }
}

// Called as words are written for a record never used before, `item`, of
// `part`. note: on the first such write in the part's newest span (other
// than its first), the helper is asked to populate the shadow of the span
// after it, where the part's next span most often lies, as spans are made
// ahead (and the span's own, unless asked for already): the writes then
// meet few page faults. A guess that missed has its unwritten pages given
// back.
inline void populateAhead(const quBlkPool* part, const void* item) {
  const uintptr_t span = reinterpret_cast<uintptr_t>(item) & ~(uintptr_t{kQuSpanBytes} - 1);
  if (span == populatedSpan || span != reinterpret_cast<uintptr_t>(part->blockChain) ||
      part->totalItems <= part->itemsPerBlock) {
    return;
  }
  if (span != populatedNext) {
    if (populatedNext != 0) unpopulateShadow(populatedNext);
    populateShadow(span);
  }
  populatedSpan = span;
  populatedNext = span + kQuSpanBytes;
  populateShadow(populatedNext);
}

// The words of `count` records of `part` never used, from `item` on (one
// after another), for writing: their pages are marked written at once.
float* openRun(const quBlkPool* part, void* item, int32_t count) {
  qpfVertexShadow& s = qpfVertexAttributeShadow;
  const uintptr_t at = qpfVertexAttributeOffset(static_cast<qpfVertex*>(item));
  const uintptr_t end = at + static_cast<uintptr_t>(count) * s.bytes;
  if (s.bytes != 0 && count > 0) {
    for (uintptr_t page = at / kShadowPageBytes; page <= (end - 1) / kShadowPageBytes; ++page) qpfMarkShadowPage(s, page);
    populateAhead(part, item);
  }
  return reinterpret_cast<float*>(s.words + at);
}

// note: a span leaving a vertex pool gives its shadow's written pages back
// and clears their marks, so every page of a span that joins a pool next
// reads as zero: its records never handed out need no clearing.
void dropShadow(void* span) {
  qpfVertexShadow& s = qpfVertexAttributeShadow;
  if (s.bytes == 0) return;
  uintptr_t first = 0;
  uintptr_t end = 0;
  spanShadow(span, &first, &end);
  unsigned char* marks = s.written + first / kShadowPageBytes;
  const size_t pages = (end - first) / kShadowPageBytes;
  if (std::find(marks, marks + pages, 1) == marks + pages) return;
  quAheadSettle(s.words + first);  // note: the helper may still be at its pages
  (void)madvise(s.words + first, end - first, MADV_DONTNEED);
  std::memset(marks, 0, pages);
}

}  // namespace

void qpfCopyVertexAttributes(qpfVertex* to, const qpfVertex* from) {
  if (qpfVertexAttributeShadow.bytes == 0) return;
  takeAttributes(to, from, true);
}

int qpfSetVertexFlag(int32_t flags, int32_t shared, int32_t override) {
  if (layout.frozen != 0) {
    layout.override = static_cast<uint8_t>(override);
    return qpgFail(kErrWrongState, "Illegal call to qpfSetVertexFlag! flag already set to %d\n",
                   static_cast<int>(layout.flags));
  }
  layout.flags = static_cast<uint8_t>(flags);
  int words = 0;
  layout.colourIndex = 0;
  layout.normalIndex = 0;
  layout.textureIndex = 0;
  bool colour = (flags & kqpfVertexColour) != 0;
  if (colour) {
    layout.colourIndex = 3;
    words = 4;
  }
  if ((flags & kqpfVertexNormal) != 0) {
    if (shared == 0 || !colour) {
      layout.normalIndex = static_cast<uint8_t>(3 + words);
      words += 3;
    } else {
      layout.normalIndex = layout.colourIndex;
    }
  }
  if ((flags & kqpfVertexTexture) != 0) {
    layout.textureIndex = static_cast<uint8_t>(3 + words);
    words += 2;
  }
  layout.attributeSize = static_cast<uint8_t>(words * 4);
  layout.override = static_cast<uint8_t>(override);
  return 0;
}

int32_t qpfCheckVertexFlags(int32_t requested, int32_t overrideAllowed) {
  bool carried = (requested & ~static_cast<int32_t>(layout.flags)) == 0;
  if (carried || (overrideAllowed != 0 && layout.override != 0)) return requested & layout.flags;
  qpgFatal("pfile Fatal Error! Vertex load flags set wrong (%d %d)\n", static_cast<int>(layout.flags),
           static_cast<int>(requested));
}

namespace {

// note: on spans, the blocks of a model go back to the system as its
// vertices are freed (a mesh load frees most of a triangle soup's).
// note: both parts take their spans from the near range, so every record
// is named by a 32-bit link.
void startPart(quBlkPool* part) {
  quBlkInit(part, kRecordBytes, kVerticesPerBlock, kRecordBytes);
  if (!quBlkUseNearSpans(part)) qpgFatal("quBlkAlloc failure in qpfCreateVertex\n");
  part->spanLeaves = dropShadow;
  qpfVertexRecordBase = reinterpret_cast<uintptr_t>(quNearBase());
  qpfVertexShadow& s = qpfVertexAttributeShadow;
  if (s.written == nullptr) {
    // note: reserved once, never written where no attribute is, like the
    // shadow; its pages of zeros cost nothing.
    const size_t pages = quNearBytes() / kRecordBytes * kQuNearShadowBytes / kShadowPageBytes;
    s.written = reinterpret_cast<unsigned char*>(quReserveAligned(pages, kShadowPageBytes, PROT_READ | PROT_WRITE));
    if (s.written == nullptr) qpgFatal("quBlkAlloc failure in qpfCreateVertex\n");
    s.words = quNearShadow();
  }
  s.bytes = layout.attributeSize;
  s.lastByte = s.bytes == 0 ? 0 : s.bytes - 1;
}

void startPool() {
  startPart(&pool);
  poolInUse = true;
  layout.frozen = 1;
}

// Zeroes n attribute words in pieces of constant size, so that no call is
// made per vertex.
void zeroWords(float* words, int n) {
  for (; n >= 2; n -= 2, words += 2) std::memset(words, 0, 8);
  if (n == 1) std::memset(words, 0, 4);
}

}  // namespace

qpfVertex* qpfCreateVertex() {
  if (!poolInUse) startPool();
  const bool reused = pool.freeList != nullptr;
  void* item = quBlkTake(&pool, quAheadAlloc);
  if (item == nullptr) qpgFatal("quBlkAlloc failure in qpfCreateVertex\n");
  // note: new vertices are zero-filled so that no output depends on what a
  // pool item held before.
  std::memset(item, 0, kRecordBytes);
  auto* v = static_cast<qpfVertex*>(item);
  if (reused) clearAttributes(v);
  return v;
}

namespace {

// Writes the head and the point of a new vertex at `item` and links it
// after `last` (or as the list's first); its attribute words are the caller's.
inline qpfVertex* linkNewVertex(unsigned char* item, const float* point, qpfGeometry* g, qpfVertex* last,
                                qpfVertexEnd* first) {
  auto* v = reinterpret_cast<qpfVertex*>(item);
  qpfSetVertexNext(v, nullptr);
  qpfSetVertexPrev(v, last);
  qpfSetVertexParent(v, g);
  v->marks = 0;
  std::memcpy(v->point, point, sizeof v->point);
  if (last != nullptr) {
    qpfSetVertexNext(last, v);
  } else {
    *first = v;
  }
  return v;
}

// Makes `count` vertices at `item` on (stride apart) from the points of
// `values` (valueStride words apart), linked after `last`, attributes zero
// (cleared where the record is `reused`); gives the new last.
qpfVertex* appendPoints(unsigned char* item, size_t itemStride, int32_t count, const float* values, int valueStride,
                        qpfGeometry* g, qpfVertex* last, qpfVertexEnd* first, bool reused) {
  for (int32_t i = 0; i < count; ++i, item += itemStride, values += valueStride) {
    qpfVertex* v = linkNewVertex(item, values, g, last, first);
    if (reused) clearAttributes(v);
    last = v;
  }
  return last;
}

}  // namespace

int qpfAppendVertexValues(qpfGeometry* g, const float* values, int32_t count, unsigned present, unsigned keep) {
  if (g == nullptr || (values == nullptr && count > 0)) return qpgNullPointer("qpfAppendVertexValues");
  Cells cells{};
  if (!cellsOf(g, &cells)) return badKind("Invalid geometry type given to qpfGetVertexHead (%d)\n", g);
  // Where each present attribute lies in a vertex's values, and where a kept
  // one goes among the vertex's attribute words.
  struct Move {
    int from;
    int to;
    int words;
  };
  Move moves[3];
  int moveCount = 0;
  int stride = 3;
  const auto place = [&](unsigned bit, int words, int index) {
    if ((present & bit) == 0) return;
    if ((keep & bit) != 0 && index != 0) moves[moveCount++] = {stride, index - 3, words};
    stride += words;
  };
  if (present != 0) {
    place(kqpfVertexNormal, 3, layout.normalIndex);
    place(kqpfVertexColour, 4, layout.colourIndex);
    place(kqpfVertexTexture, 2, layout.textureIndex);
  }
  if (count > 0 && !poolInUse) startPool();
  const int attributeWords = layout.attributeSize / 4;
  const size_t itemStride = pool.stride;
  qpfVertex* last = *cells.last;
  for (int32_t done = 0; done < count;) {
    void* run = nullptr;
    // note: a run of more than one record is never used before (see
    // quBlkAllocRun); one from the free list was a vertex.
    const bool reused = pool.freeList != nullptr;
    const int32_t taken = quBlkTakeRun(&pool, count - done, quAheadAlloc, &run);
    if (taken == 0) qpgFatal("quBlkAlloc failure in qpfCreateVertex\n");
    auto* item = static_cast<unsigned char*>(run);
    if (moveCount == 0) {
      // note: the common case (values of points alone): the attribute
      // words are left unwritten, so they cost no memory.
      last = appendPoints(item, itemStride, taken, values, stride, g, last, cells.first, reused);
      values += static_cast<size_t>(taken) * static_cast<size_t>(stride);
      done += taken;
      continue;
    }
    // note: the records of a run lie one after another, and so do their
    // words.
    float* words = openRun(&pool, item, taken);
    for (int32_t i = 0; i < taken; ++i, item += itemStride, values += stride, words += attributeWords) {
      // note: every word the values do not supply is zero, as in a vertex
      // made by qpfCreateVertex; the head and the point are written whole.
      qpfVertex* v = linkNewVertex(item, values, g, last, cells.first);
      // note: the words of a record never used read zero already.
      if (reused) zeroWords(words, attributeWords);
      // note: copied as bytes, so every value keeps its bits.
      for (int m = 0; m < moveCount; ++m) {
        for (int k = 0; k < moves[m].words; ++k) std::memcpy(words + moves[m].to + k, values + moves[m].from + k, 4);
      }
      last = v;
    }
    done += taken;
  }
  *cells.last = last;
  *cells.count += count;
  return 0;
}

void qpfExpectVertices(int64_t count) {
  if (count <= 0) return;
  if (!poolInUse) startPool();
  quBlkExpectItems(&pool, count);
}

int qpfAddVERTEX(qpfGeometry* g, qpfVertex* v) {
  if (g == nullptr || v == nullptr) return qpgNullPointer("qpfAddVERTEX");
  Cells cells{};
  if (!cellsOf(g, &cells)) return badKind("Invalid geometry type given to qpfGetVertexHead (%d)\n", g);
  qpfUnlinkVertex(v);
  kqt::pflist::append(*cells.first, *cells.last, v);
  qpfSetVertexParent(v, g);
  ++*cells.count;
  return 0;
}

int qpfUnlinkVertex(qpfVertex* v) {
  if (v == nullptr) return qpgNullPointer("qpfUnlinkVertex");
  Cells cells{};
  if (qpfVertexParent(v) != nullptr && cellsOf(qpfVertexParent(v), &cells)) {
    if (kqt::pflist::remove(*cells.first, *cells.last, v)) --*cells.count;
  }
  qpfSetVertexNext(v, nullptr);
  qpfSetVertexPrev(v, nullptr);
  qpfSetVertexParent(v, nullptr);
  return 0;
}

int qpfFreeVertex(qpfVertex* v) {
  if (v == nullptr) return qpgNullPointer("qpfFreeVertex");
  qpfUnlinkVertex(v);
  quBlkFree(&pool, v);
  return 0;
}

// note: each vertex's link is read before the pool writes its own over the
// record; an item goes back to the part that made it.
int qpfFreeVertexList(qpfVertex* first) {
  for (qpfVertex* v = first; v != nullptr;) {
    qpfVertex* next = qpfVertexNext(v);
    quBlkFree(&pool, v);
    v = next;
  }
  return 0;
}

namespace {

// Copies a record of the compact part just taken (`reused` when it was a
// vertex before) from `from`: its head whole, its attribute words where any
// were written.
inline void copyRecord(void* to, const qpfVertex* from, bool reused) {
  std::memcpy(to, from, kRecordBytes);
  if (takeAttributes(static_cast<qpfVertex*>(to), from, reused) && !reused) populateAhead(&compactPool, to);
}

}  // namespace

qpfVertex* qpfRelocateVertex(qpfVertex* v) {
  if (v == nullptr) {
    qpgNullPointer("qpfRelocateVertex");
    return nullptr;
  }
  if (!compactInUse) {
    startPart(&compactPool);
    compactInUse = true;
  }
  // note: blocks apart from the pool's own exist only on spans (an item
  // freed names its pool there); without them the vertex stays where it is.
  if (!compactPool.onSpans || !pool.onSpans) return v;
  const bool reused = compactPool.freeList != nullptr;
  void* item = quBlkTake(&compactPool, quAheadAlloc);
  if (item == nullptr) qpgFatal("quBlkAlloc failure in qpfCreateVertex\n");
  copyRecord(item, v, reused);
  auto* copy = static_cast<qpfVertex*>(item);
  qpfSetVertexNext(copy, nullptr);
  qpfSetVertexPrev(copy, nullptr);
  quBlkFree(&pool, v);
  return copy;
}

bool qpfRelocateVertices(qpfVertex** vertices, int64_t count) {
  if (!compactInUse) {
    startPart(&compactPool);
    compactInUse = true;
  }
  if (!compactPool.onSpans || !pool.onSpans) return false;
  constexpr int64_t kAhead = 16;
  for (int64_t done = 0; done < count;) {
    void* run = nullptr;
    const int32_t wanted = static_cast<int32_t>(std::min<int64_t>(count - done, INT32_MAX));
    const bool reused = compactPool.freeList != nullptr;
    const int32_t taken = quBlkTakeRun(&compactPool, wanted, quAheadAlloc, &run);
    if (taken == 0) qpgFatal("quBlkAlloc failure in qpfCreateVertex\n");
    auto* item = static_cast<unsigned char*>(run);
    for (int32_t i = 0; i < taken; ++i, ++done, item += compactPool.stride) {
      // note: the old records lie anywhere: those a few places on are
      // asked for ahead, with their attribute words (the block of zeros
      // for a record without any).
      if (done + kAhead < count) {
        __builtin_prefetch(vertices[done + kAhead]);
        __builtin_prefetch(qpfVertexAttributes(vertices[done + kAhead]));
      }
      copyRecord(item, vertices[done], reused);
      auto* copy = reinterpret_cast<qpfVertex*>(item);
      qpfSetVertexNext(copy, nullptr);
      qpfSetVertexPrev(copy, nullptr);
      vertices[done] = copy;
    }
  }
  return true;
}

void qpfFreeAllVertices() {
  if (!poolInUse) return;
  if (populatedNext != 0) unpopulateShadow(populatedNext);
  quBlkFreeAll(&pool, quAheadRelease);
  if (compactInUse) quBlkFreeAll(&compactPool, quAheadRelease);
  poolInUse = false;
  compactInUse = false;
  populatedSpan = 0;
  populatedNext = 0;
  layout.frozen = 0;
}

int64_t qpfLiveVertexCount() {
  if (!poolInUse) return 0;
  int64_t live = static_cast<int64_t>(pool.totalItems) - pool.freeItems;
  if (compactInUse) live += static_cast<int64_t>(compactPool.totalItems) - compactPool.freeItems;
  return live;
}

qpfVertexEnd* qpfGetVertexHead(qpfGeometry* g, qpfVertexEnd** tail) {
  if (g == nullptr) {
    qpgNullPointer("qpfGetVertexHead");
    return nullptr;
  }
  Cells cells{};
  if (!cellsOf(g, &cells)) {
    badKind("Invalid geometry type given to qpfGetVertexHead (%d)\n", g);
    return nullptr;
  }
  if (tail != nullptr) *tail = cells.last;
  return cells.first;
}

int32_t qpfIncVertexCount(qpfGeometry* g, int32_t amount) {
  if (g == nullptr) return qpgNullPointer("qpfIncVertexCount");
  Cells cells{};
  if (!cellsOf(g, &cells)) return badKind("Invalid geometry type given to qpfIncVertexCount (%d)\n", g);
  *cells.count += amount;
  return *cells.count;
}

int32_t qpfGetVertexCount(const qpfGeometry* g) {
  if (g == nullptr) return qpgNullPointer("qpfGetVertexCount");
  Cells cells{};
  if (!cellsOf(const_cast<qpfGeometry*>(g), &cells)) {
    return badKind("Invalid geometry type given to qpfGetVertexCount (%d)\n", g);
  }
  return *cells.count;
}

int32_t qpfCreateVertexTable(qpfGeometry* g, qpfVertex*** table) {
  if (g == nullptr || table == nullptr) return qpgNullPointer("qpfCreateVertexTable");
  Cells cells{};
  if (!cellsOf(g, &cells)) return badKind("Invalid geometry type given to qpfGetVertexCount (%d)\n", g);
  int32_t count = *cells.count < 0 ? 0 : *cells.count;
  auto* entries = static_cast<qpfVertex**>(
      qpgCalloc(static_cast<size_t>(count == 0 ? 1 : count), sizeof(qpfVertex*), "qpfCreateVertexTable"));
  qpfVertex* v = *cells.first;
  for (int32_t i = 0; i < count && v != nullptr; ++i, v = qpfVertexNext(v)) entries[i] = v;
  *table = entries;
  return count;
}

qpfVertex* qpfGetFrstVERTEX(qpfGeometry* g) {
  if (g == nullptr) {
    qpgNullPointer("qpfGetFrstVERTEX");
    return nullptr;
  }
  Cells cells{};
  if (!cellsOf(g, &cells)) {
    badKind("Invalid geometry type given to qpfGetVertexHead (%d)\n", g);
    return nullptr;
  }
  return *cells.first;
}

qpfVertex* qpfGetNextVERTEX(const qpfVertex* v) {
  if (v == nullptr) {
    qpgNullPointer("qpfGetNextVERTEX");
    return nullptr;
  }
  return qpfVertexNext(v);
}

qpfVertex* qpfGetPrevVERTEX(const qpfVertex* v) {
  if (v == nullptr) {
    qpgNullPointer("qpfGetPrevVERTEX");
    return nullptr;
  }
  Cells cells{};
  if (qpfVertexParent(v) == nullptr || !cellsOf(qpfVertexParent(v), &cells)) return nullptr;
  return kqt::pflist::previous<qpfVertex>(*cells.first, const_cast<qpfVertex*>(v));
}

qpfVertex* qpfGetNthVERTEX(qpfGeometry* g, int32_t n) {
  if (g == nullptr) {
    qpgNullPointer("qpfGetNthVERTEX");
    return nullptr;
  }
  Cells cells{};
  if (!cellsOf(g, &cells)) {
    badKind("Invalid geometry type given to qpfGetVertexHead (%d)\n", g);
    return nullptr;
  }
  if (n < 0) return nullptr;
  qpfVertex* v = *cells.first;
  while (v != nullptr && n > 0) {
    v = qpfVertexNext(v);
    --n;
  }
  return v;
}

qpfGeometry* qpfGetVertexParent(const qpfVertex* v) {
  if (v == nullptr) {
    qpgNullPointer("qpfGetVertexParent");
    return nullptr;
  }
  return qpfVertexParent(v);
}

namespace {

// note: an attribute the layout lacks has index 0; such accesses are
// refused (-1), and a getter then gives zeros.
int getWords(const qpfVertex* v, float* out, int index, int count, const char* name) {
  if (v == nullptr || out == nullptr) return qpgNullPointer(name);
  if (index == 0) {
    for (int i = 0; i < count; ++i) out[i] = 0.0f;
    return -1;
  }
  std::memcpy(out, qpfVertexAttributes(v) + (index - 3), sizeof(float) * static_cast<size_t>(count));
  return 0;
}

int setWords(qpfVertex* v, const float* in, int index, int count, const char* name) {
  if (v == nullptr || in == nullptr) return qpgNullPointer(name);
  if (index == 0) return -1;
  std::memcpy(qpfVertexAttributesToWrite(v) + (index - 3), in, sizeof(float) * static_cast<size_t>(count));
  return 0;
}

}  // namespace

int qpfGetVertexPoint(const qpfVertex* v, float xyz[3]) {
  if (v == nullptr || xyz == nullptr) return qpgNullPointer("qpfGetVertexPoint");
  std::memcpy(xyz, v->point, sizeof v->point);
  return 0;
}

int qpfSetVertexPoint(qpfVertex* v, const float xyz[3]) {
  if (v == nullptr || xyz == nullptr) return qpgNullPointer("qpfSetVertexPoint");
  std::memcpy(v->point, xyz, sizeof v->point);
  return 0;
}

int qpfGetVertexNormal(const qpfVertex* v, float xyz[3]) {
  return getWords(v, xyz, layout.normalIndex, 3, "qpfGetVertexNormal");
}

int qpfSetVertexNormal(qpfVertex* v, const float xyz[3]) {
  return setWords(v, xyz, layout.normalIndex, 3, "qpfSetVertexNormal");
}

int qpfGetVertexColour(const qpfVertex* v, float rgba[4]) {
  return getWords(v, rgba, layout.colourIndex, 4, "qpfGetVertexColour");
}

int qpfSetVertexColour(qpfVertex* v, const float rgba[4]) {
  return setWords(v, rgba, layout.colourIndex, 4, "qpfSetVertexColour");
}

int qpfGetVertexTexture(const qpfVertex* v, float uv[2]) {
  return getWords(v, uv, layout.textureIndex, 2, "qpfGetVertexTexture");
}

int qpfSetVertexTexture(qpfVertex* v, const float uv[2]) {
  return setWords(v, uv, layout.textureIndex, 2, "qpfSetVertexTexture");
}
