// Vertex layout, the vertex pool and the vertex lists of geometries.
// One process-wide layout and pool (with its compact part); vertices are
// zero-filled pool items of the fixed head plus the layout's attribute bytes.
#include "pfile/pfvertex.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "pfile/pfgeom.h"
#include "pfile/pflist.h"
#include "util/pgeneral.h"
#include "util/qu.h"

uintptr_t qpfVertexRecordBase = 0;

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

size_t itemSize() { return kHeadSize + layout.attributeSize; }

// The cells of a vertex-carrying geometry's list; false for other kinds.
struct Cells {
  qpfVertex** first;
  qpfVertex** last;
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

static_assert(kHeadSize == sizeof(qpfVertex), "the attribute words follow the head");

void qpfCopyVertexAttributes(qpfVertex* to, const qpfVertex* from) {
  std::memcpy(qpfVertexAttributesToWrite(to), qpfVertexAttributes(from), layout.attributeSize);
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
  quBlkInit(part, static_cast<uint32_t>(itemSize()), kVerticesPerBlock, alignof(qpfVertex));
  if (!quBlkUseNearSpans(part)) qpgFatal("quBlkAlloc failure in qpfCreateVertex\n");
  qpfVertexRecordBase = reinterpret_cast<uintptr_t>(quNearBase());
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

// An uncleared pool item; initialises the pool and freezes the layout on
// first use.
void* takeVertex() {
  if (!poolInUse) startPool();
  void* item = quBlkTake(&pool, quAheadAlloc);
  if (item == nullptr) qpgFatal("quBlkAlloc failure in qpfCreateVertex\n");
  return item;
}

}  // namespace

qpfVertex* qpfCreateVertex() {
  void* item = takeVertex();
  // note: new vertices are zero-filled so that no output depends on what a
  // pool item held before.
  std::memset(item, 0, itemSize());
  return static_cast<qpfVertex*>(item);
}

namespace {

constexpr int kDefaultAttributeWords = 6;

// Writes the head and the point of a new vertex at `item` and links it
// after `last` (or as the list's first); its attribute words are the caller's.
inline qpfVertex* linkNewVertex(unsigned char* item, const float* point, qpfGeometry* g, qpfVertex* last,
                                qpfVertex** first) {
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
// `values` (valueStride words apart), linked after `last`, attributes zero;
// gives the new last.
template <int AttributeWords>
qpfVertex* appendPoints(unsigned char* item, size_t itemStride, int32_t count, const float* values, int valueStride,
                        qpfGeometry* g, qpfVertex* last, qpfVertex** first) {
  for (int32_t i = 0; i < count; ++i, item += itemStride, values += valueStride) {
    qpfVertex* v = linkNewVertex(item, values, g, last, first);
    std::memset(reinterpret_cast<unsigned char*>(v) + kHeadSize, 0, 4 * AttributeWords);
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
    const int32_t taken = quBlkTakeRun(&pool, count - done, quAheadAlloc, &run);
    if (taken == 0) qpgFatal("quBlkAlloc failure in qpfCreateVertex\n");
    auto* item = static_cast<unsigned char*>(run);
    if (moveCount == 0 && attributeWords == kDefaultAttributeWords) {
      // note: the common case (values of points alone, the default
      // layout's attributes) with the record's size known, so each vertex
      // is a few stores.
      last = appendPoints<kDefaultAttributeWords>(item, itemStride, taken, values, stride, g, last, cells.first);
      values += static_cast<size_t>(taken) * static_cast<size_t>(stride);
      done += taken;
      continue;
    }
    for (int32_t i = 0; i < taken; ++i, item += itemStride, values += stride) {
      // note: every word the values do not supply is zero, as in a vertex
      // made by qpfCreateVertex; the head and the point are written whole.
      qpfVertex* v = linkNewVertex(item, values, g, last, cells.first);
      float* words = qpfVertexAttributesToWrite(v);
      zeroWords(words, attributeWords);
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

// Copies a whole record of `bytes`. note: the default layout's size is
// known here, so its copy is a few moves (a copy of a size known only when
// it runs is one long instruction, which keeps the loads of records asked
// for ahead from overlapping it).
inline void copyRecord(void* to, const void* from, size_t bytes) {
  constexpr size_t kDefaultBytes = kHeadSize + 4 * kDefaultAttributeWords;
  if (bytes == kDefaultBytes) {
    std::memcpy(to, from, kDefaultBytes);
  } else {
    std::memcpy(to, from, bytes);
  }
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
  void* item = quBlkTake(&compactPool, quAheadAlloc);
  if (item == nullptr) qpgFatal("quBlkAlloc failure in qpfCreateVertex\n");
  copyRecord(item, v, itemSize());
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
  const size_t bytes = itemSize();
  constexpr int64_t kAhead = 16;
  for (int64_t done = 0; done < count;) {
    void* run = nullptr;
    const int32_t wanted = static_cast<int32_t>(std::min<int64_t>(count - done, INT32_MAX));
    const int32_t taken = quBlkTakeRun(&compactPool, wanted, quAheadAlloc, &run);
    if (taken == 0) qpgFatal("quBlkAlloc failure in qpfCreateVertex\n");
    auto* item = static_cast<unsigned char*>(run);
    for (int32_t i = 0; i < taken; ++i, ++done, item += compactPool.stride) {
      // note: the old records lie anywhere (each over two cache lines):
      // those a few places on are asked for ahead.
      if (done + kAhead < count) {
        __builtin_prefetch(vertices[done + kAhead]);
        __builtin_prefetch(reinterpret_cast<const unsigned char*>(vertices[done + kAhead]) + bytes - 1);
      }
      copyRecord(item, vertices[done], bytes);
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
  quBlkFreeAll(&pool, quAheadRelease);
  if (compactInUse) quBlkFreeAll(&compactPool, quAheadRelease);
  poolInUse = false;
  compactInUse = false;
  layout.frozen = 0;
}

int64_t qpfLiveVertexCount() {
  if (!poolInUse) return 0;
  int64_t live = static_cast<int64_t>(pool.totalItems) - pool.freeItems;
  if (compactInUse) live += static_cast<int64_t>(compactPool.totalItems) - compactPool.freeItems;
  return live;
}

qpfVertex** qpfGetVertexHead(qpfGeometry* g, qpfVertex*** tail) {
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
  return kqt::pflist::previous(*cells.first, const_cast<qpfVertex*>(v));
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
