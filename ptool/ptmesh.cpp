// Triangle mesh: vertex hash, triangles, edge connections and per-vertex
// triangle lists; see ptmesh.h. The side indexes here never change an order
// the mesh exposes: they only find, in O(log n) or O(1), the place a plain
// walk of a chain or list would have found.
#include "ptool/ptmesh.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <set>
#include <type_traits>
#include <unordered_map>

#include "pfile/pfgeom.h"
#include "pfile/pfobject.h"
#include "pfile/pfvertex.h"
#include "ptool/ptmindex.h"
#include "ptool/ptver.h"
#include "util/edition.h"
#include "util/pgeneral.h"
#include "util/quprefetch.h"
#include "util/qurange.h"

namespace {

// note: inside the mesh the vertex's parent word heads its triangle list.
qptTriList* listHead(const qpfVertex* v) { return reinterpret_cast<qptTriList*>(qpfVertexParent(v)); }
void setListHead(qpfVertex* v, qptTriList* head) { qpfSetVertexParent(v, reinterpret_cast<qpfGeometry*>(head)); }

// True when one of u's entries is in v's triangle list. note: a slot
// changes only while its triangle is detached, so entry k, while there, is
// in the list of slot k's vertex: the slots answer without reading the
// entries.
// (Vertices are compared by their links, which are the slots' words.)
bool usesVertexList(const qptTriangle* u, uint32_t v) {
  for (int k = 0; k < 3; ++k) {
    if (qptTriangleVertexLink(u, k) == v && (u->prevBits & (1u << k)) != 0) return true;
  }
  return false;
}

// The edge of u that runs from `from` to `to`, or -1: k is the first of 0
// and 1 whose slot k + 1 holds `to`, else 2, and slot k must hold `from`.
int reverseEdge(const qptTriangle* u, uint32_t from, uint32_t to) {
  int k = qptTriangleVertexLink(u, 1) == to ? 0 : (qptTriangleVertexLink(u, 2) == to ? 1 : 2);
  return qptTriangleVertexLink(u, k) == from ? k : -1;
}

void settle(qptMesh* mesh);

// A vertex entering the hash: empty list, in list order.
void setParity(qptMesh* mesh, qpfVertex* v) {
  const uint32_t want = (mesh->index->listFlips & 1u) != 0 ? kQptMarkListParity : 0u;
  v->marks = (v->marks & 0xffu) | want;
}

}  // namespace

// --- Key of a vertex ---------------------------------------------------------

namespace {

using KeyPlan = QptKeyPlan;

// The plans of the 256 flags bytes under the layout in force. note: the
// layout is frozen while vertices exist but may change between models
// (qpfFreeAllVertices unfreezes it), so the cache is checked against it on
// each use: one compare of the five bytes that shape a plan, read through
// the layout's view (one place for the whole run) without a call. A plan
// is made on its first use.
struct KeyPlanCache {
  uint64_t signature;
  bool valid;
  bool made[256];
  KeyPlan plans[256];
};
KeyPlanCache planCache;
const qpfVertexLayout* const layoutView = qpfGetVertexLayout();

// flags, attributeSize and the three word places.
inline uint64_t layoutSignature() {
  static_assert(offsetof(qpfVertexLayout, textureIndex) == 4, "the bytes that shape a plan lead the layout");
  // note: two loads put together in a register: five bytes copied into a
  // word on the stack and read back as one wait on the stores there.
  uint32_t low = 0;
  uint8_t high = 0;
  std::memcpy(&low, layoutView, 4);
  std::memcpy(&high, reinterpret_cast<const unsigned char*>(layoutView) + 4, 1);
  return uint64_t{low} | uint64_t{high} << 32;
}

[[gnu::noinline]] const KeyPlan& makeKeyPlan(uint8_t flags, uint64_t signature) {
  assert(qpfGetVertexLayout() == layoutView && "the layout's view stays in place");
  KeyPlanCache& cache = planCache;
  if (!cache.valid || cache.signature != signature) {
    cache.signature = signature;
    cache.valid = true;
    std::fill(std::begin(cache.made), std::end(cache.made), false);
  }
  const qpfVertexLayout* layout = layoutView;
  KeyPlan& plan = cache.plans[flags];
  if (!cache.made[flags]) {
    cache.made[flags] = true;
    plan = KeyPlan{};
    const uint8_t carried = static_cast<uint8_t>(flags & layout->flags);
    auto put = [&](int index, int count) {
      plan.word[plan.segments] = static_cast<uint8_t>(index);
      plan.count[plan.segments] = static_cast<uint8_t>(count);
      ++plan.segments;
      plan.length = static_cast<uint8_t>(plan.length + count * 4);
    };
    // note: the point's words, then attribute words (the layout's word i is
    // attribute word i - 3).
    put(0, 3);
    if ((carried & kqpfVertexNormal) != 0 && layout->normalIndex != 0) put(layout->normalIndex - 3, 3);
    if ((carried & kqpfVertexColour) != 0 && layout->colourIndex != 0) put(layout->colourIndex - 3, 4);
    if ((carried & kqpfVertexTexture) != 0 && layout->textureIndex != 0) put(layout->textureIndex - 3, 2);
  }
  return plan;
}

inline const KeyPlan& keyPlan(uint8_t flags) {
  const uint64_t signature = layoutSignature();
  const KeyPlanCache& cache = planCache;
  if (cache.valid && cache.signature == signature && cache.made[flags]) return cache.plans[flags];
  return makeKeyPlan(flags, signature);
}

}  // namespace

namespace {

// The flags byte and compared bytes of a vertex's key under `flags`.
void fillKey(const qpfVertex* v, uint8_t flags, QptVertexKey* key) {
  key->flags = flags;
  const KeyPlan& plan = keyPlan(flags);
  uint8_t* bytes = key->bytes;
  std::memcpy(bytes, v->point, sizeof v->point);
  bytes += sizeof v->point;
  const float* words = plan.segments > 1 ? qpfVertexAttributes(v) : nullptr;
  for (uint8_t s = 1; s < plan.segments; ++s) {
    const size_t size = static_cast<size_t>(plan.count[s]) * 4;
    std::memcpy(bytes, words + plan.word[s], size);
    bytes += size;
  }
  key->length = plan.length;
}

}  // namespace

namespace {

// The table hash of the key a vertex has under `flags`, read from the
// vertex's words without building the key. note: the bucket follows from
// the point, so it is left out (the lookups of a load need no division).
[[gnu::always_inline]] inline uint64_t wordsHash(const qpfVertex* v, const KeyPlan& plan, uint8_t flags) {
  uint64_t h = 0x9e3779b97f4a7c15ull ^ flags;
  // note: the point, the first segment of every plan, in three steps.
  uint32_t point[3];
  std::memcpy(point, v->point, sizeof point);
  for (const uint32_t word : point) {
    h = (h ^ word) * 0xff51afd7ed558ccdull;
    h ^= h >> 32;
  }
  if (plan.segments == 1) return h;
  const float* words = qpfVertexAttributes(v);
  for (uint8_t s = 1; s < plan.segments; ++s) {
    for (uint8_t w = 0; w < plan.count[s]; ++w) {
      uint32_t word;
      std::memcpy(&word, words + plan.word[s] + w, 4);
      h = (h ^ word) * 0xff51afd7ed558ccdull;
      h ^= h >> 32;
    }
  }
  return h;
}

// True when vertex a, whose flags byte is `flags`, has the key vertex b has
// under those flags (the words of `plan`, the plan of `flags`).
bool sameKeyWords(const qpfVertex* a, const qpfVertex* b, const KeyPlan& plan, uint8_t flags) {
  if ((a->marks & 0xff) != flags) return false;
  // note: the point alone first, in one test; that settles most compares.
  uint32_t px[3];
  uint32_t py[3];
  std::memcpy(px, a->point, sizeof px);
  std::memcpy(py, b->point, sizeof py);
  if (((px[0] ^ py[0]) | (px[1] ^ py[1]) | (px[2] ^ py[2])) != 0) return false;
  if (plan.segments == 1) return true;
  const float* x = qpfVertexAttributes(a);
  const float* y = qpfVertexAttributes(b);
  for (uint8_t s = 1; s < plan.segments; ++s) {
    for (uint8_t w = 0; w < plan.count[s]; ++w) {
      uint32_t wa;
      uint32_t wb;
      std::memcpy(&wa, x + plan.word[s] + w, 4);
      std::memcpy(&wb, y + plan.word[s] + w, 4);
      if (wa != wb) return false;
    }
  }
  return true;
}

}  // namespace

void qptMakeVertexKey(const qptMesh* mesh, const qpfVertex* v, QptVertexKey* key) {
  key->bucket = mesh != nullptr ? qptMeshHashBucket(mesh, v->point) : 0;
  fillKey(v, static_cast<uint8_t>(v->marks & 0xff), key);
}

int qptCompareVertexKeys(const QptVertexKey& a, const QptVertexKey& b) {
  if (a.flags != b.flags) return static_cast<int>(a.flags) - static_cast<int>(b.flags);
  const uint8_t length = a.length < b.length ? a.length : b.length;
  for (uint8_t i = 0; i < length; ++i) {
    if (a.bytes[i] != b.bytes[i]) return static_cast<int>(b.bytes[i]) - static_cast<int>(a.bytes[i]);
  }
  return 0;
}

bool QptRunLess::operator()(const QptVertexKey& x, const QptVertexKey& y) const {
  if (x.bucket != y.bucket) return x.bucket < y.bucket;
  // Chain order: y goes before x exactly when cmp(x, y) < 0.
  return qptCompareVertexKeys(y, x) < 0;
}

// --- Creation ----------------------------------------------------------------

namespace {

// Room in one side array for `slot` and every slot in use: the slots
// between the old room and the record space's top are zeroed (they belong
// to triangles that read as new); further ones are written when their
// triangle is made.
template <typename T>
void growSide(T** array, size_t* room, size_t slot, size_t perSlot, const QptArena* records, const char* what) {
  const size_t inUse = records->top / kQptTriangleBytes + 1;
  size_t want = std::max(slot + 1, inUse);
  want = std::max({want, *room * 2, size_t{4096}});
  auto* grown = static_cast<T*>(std::realloc(*array, want * perSlot * sizeof(T)));
  if (grown == nullptr) qpgFatal("quBlkAlloc failure in %s\n", what);
  const size_t zeroTo = std::min(inUse, want);
  if (zeroTo > *room) std::memset(grown + *room * perSlot, 0, (zeroTo - *room) * perSlot * sizeof(T));
  *array = grown;
  *room = want;
}

void growPatchNumbers(qptTriangleSides* sides, size_t slot) {
  growSide(&sides->patchNumbers, &sides->patchNumberSlots, slot, 1, sides->records, "qptMeshAddTriangle");
}

void growPatchLinks(qptTriangleSides* sides, size_t slot) {
  growSide(&sides->patchLinks, &sides->patchSlots, slot, 2, sides->records, "qptMeshAddTriangle");
}

// note: the patch table outlives a record reset (a patch keeps its
// number); only the mesh's end frees it.
void freeSides(qptTriangleSides* sides) {
  std::free(sides->patchLinks);
  std::free(sides->normals);
  std::free(sides->keys);
  std::free(sides->scratch);
  std::free(sides->overflow);
  std::free(sides->patchNumbers);
  sides->patchNumbers = nullptr;
  sides->patchNumberSlots = 0;
  sides->soloPatch = 0;
  sides->patchLinks = nullptr;
  sides->normals = nullptr;
  sides->keys = nullptr;
  sides->scratch = nullptr;
  sides->overflow = nullptr;
  sides->patchSlots = sides->normalSlots = sides->keySlots = sides->scratchSlots = sides->overflowSlots = 0;
}

}  // namespace

// The patch table's index: each patch named once, by its number.
struct qptPatchNumbers {
  std::vector<qpfPatch*> patches{nullptr};  // by number; [0] is none
  std::unordered_map<const qpfPatch*, uint32_t> numbers;
};

uint32_t qptNumberPatch(qptTriangleSides* sides, const qpfPatch* patch) {
  qptPatchNumbers& table = *sides->numbers;
  const auto [it, added] = table.numbers.try_emplace(patch, static_cast<uint32_t>(table.patches.size()));
  if (added) {
    if (table.patches.size() == UINT32_MAX) qpgFatal("%s", "quBlkAlloc failure in qptMeshAddTriangle\n");
    table.patches.push_back(const_cast<qpfPatch*>(patch));
    sides->patches = table.patches.data();
  }
  sides->lastPatch = patch;
  sides->lastPatchRef = it->second;
  return it->second;
}

void qptMakePatchNumbers(qptTriangleSides* sides, size_t slot) {
  const bool made = sides->patchNumbers != nullptr;
  const size_t before = sides->patchNumberSlots;
  growPatchNumbers(sides, slot);
  if (made) return;
  // note: every record in use so far says its number: the solo patch's,
  // or none by its bit (records given back read as anything).
  const QptArena* records = sides->records;
  const size_t inUse = std::min(records->top / kQptTriangleBytes, sides->patchNumberSlots);
  for (size_t s = std::max<size_t>(before, 1); s < inUse; ++s) {
    const qptTriangle* t = qptTriangleAtSlot(records->base, s);
    sides->patchNumbers[s] = (t->next.ref & kQptTriangleNoPatch) != 0 ? 0u : sides->soloPatch;
  }
}

void qptGrowTriangleNormals(qptTriangleSides* sides, size_t slot) {
  growSide(&sides->normals, &sides->normalSlots, slot, 3, sides->records, "qptMeshCalcNormals");
}

void qptGrowTriangleScratch(qptTriangleSides* sides, size_t slot) {
  growSide(&sides->scratch, &sides->scratchSlots, slot, 1, sides->records, "qptSetTriangleScratch");
}

void qptGrowTriangleKeys(qptTriangleSides* sides, size_t slot) {
  growSide(&sides->keys, &sides->keySlots, slot, 1, sides->records, "qptMeshAddTriangle");
}

qptMesh* qptCreateMesh(int32_t hashSize, int32_t normals) {
  if (hashSize <= 0) qpgFatal("Invalid Hash size given - %d\n", hashSize);
  auto* mesh = new qptMesh{};
  mesh->hash = static_cast<qpfVertex**>(
      qpgCalloc(static_cast<size_t>(hashSize), sizeof(qpfVertex*), "qptCreateMesh"));
  mesh->hashSize = hashSize;
  mesh->normals = normals != 0 ? 1u : 0u;
  mesh->sectionCount = -1;
  mesh->index = std::make_unique<qptMeshIndex>();
  qptArenaInit(&mesh->index->records);
  mesh->sides.records = &mesh->index->records;
  mesh->sides.numbers = new qptPatchNumbers{};
  mesh->sides.patches = mesh->sides.numbers->patches.data();
  return mesh;
}

void qptMeshResetRecords(qptMesh* mesh) {
  qptArenaReset(&mesh->index->records);
  freeSides(&mesh->sides);
  // note: no entry is left; the lists start again without back links.
  mesh->index->backLinked.clear();
  std::vector<uint32_t>().swap(mesh->index->backLinks);
}

namespace {

// note: in builds with assertions a triangle given back is overwritten past
// its first word (the record space's chain takes that one), so a walk that
// still reads it shows in the tests.
void giveTriangle(qptMesh* mesh, qptTriangle* triangle) {
#ifndef NDEBUG
  std::memset(reinterpret_cast<char*>(triangle) + sizeof(uint32_t), 0xab, sizeof(qptTriangle) - sizeof(uint32_t));
#endif
  qptArenaGiveTriangle(&mesh->index->records, triangle);
}

}  // namespace

void qptMeshFreeTriangleRecord(qptMesh* mesh, qptTriangle* triangle) { giveTriangle(mesh, triangle); }

qptMesh::~qptMesh() {
  if (hash != nullptr && index != nullptr) settle(this);
  if (hash != nullptr) {
    for (int32_t b = 0; b < hashSize; ++b) {
      qpfVertex* v = hash[b];
      while (v != nullptr) {
        qpfVertex* next = qpfVertexNext(v);
        qpfSetVertexNext(v, nullptr);
        qpfSetVertexPrev(v, nullptr);
        qpfSetVertexParent(v, nullptr);
        qpfFreeVertex(v);
        v = next;
      }
    }
    std::free(hash);
  }
  if (index != nullptr) qptArenaRelease(&index->records);
  freeSides(&sides);
  delete sides.numbers;
}

void qptFreeMesh(qptMesh* mesh) { delete mesh; }

// --- Vertex hash ---------------------------------------------------------------

uint32_t qptMeshHashBucket(const qptMesh* mesh, const float point[3]) {
  uint32_t bits[3];
  std::memcpy(bits, point, sizeof bits);
  return (bits[0] ^ bits[1] ^ bits[2]) % static_cast<uint32_t>(mesh->hashSize);
}

int qptMeshCmpVertex(const qpfVertex* a, const qpfVertex* b) {
  QptVertexKey ka;
  QptVertexKey kb;
  qptMakeVertexKey(nullptr, a, &ka);
  qptMakeVertexKey(nullptr, b, &kb);
  return qptCompareVertexKeys(ka, kb);
}

// --- The flat vertex table ---------------------------------------------------------

qpfVertex* QptVertexTable::findLike(const qpfVertex* v, uint8_t flags, uint64_t hash, const QptKeyPlan& plan) const {
  return probe(v, flags, hash, plan).found;
}

QptVertexTable::Probe QptVertexTable::probe(const qpfVertex* v, uint8_t flags, uint64_t hash,
                                            const QptKeyPlan& plan) const {
  if (size_ == 0) return {nullptr, 0};
  const size_t mask = size_ - 1;
  const uint32_t tag = tagOf(hash);
  for (size_t i = home(tag);; i = (i + 1) & mask) {
    const Slot slot = slots_[i];
    if (slot.link == 0) return {nullptr, i};
    if (slot.tag == tag) {
      qpfVertex* standing = qpfVertexAtLink(slot.link);
      if (sameKeyWords(standing, v, plan, flags)) return {standing, i};
    }
  }
}

QptVertexTable::Probe QptVertexTable::probeRecent(const qpfVertex* v, uint8_t flags, uint64_t hash,
                                                  const QptKeyPlan& plan) {
  ++counts_.searches;
  if (size_ == 0) {
    ++counts_.missed;
    return {nullptr, 0};
  }
  if (recent_ == nullptr) recent_.reset(static_cast<Slot*>(qpgCalloc(kRecentSlots, sizeof(Slot), "QptVertexTable")));
  Slot& entry = recent_[recentOf(hash)];
  const uint32_t tag = tagOf(hash);
  if (entry.tag == tag && entry.link != 0) {
    qpfVertex* standing = qpfVertexAtLink(entry.link);
    if (sameKeyWords(standing, v, plan, flags)) return {standing, size_};
  }
  ++counts_.missed;
  const Probe p = probe(v, flags, hash, plan);
  if (p.found != nullptr) entry = Slot{tag, qpfVertexLink(p.found)};
  return p;
}

void QptVertexTable::remember(uint64_t hash, const qpfVertex* v) {
  if (recent_ == nullptr) recent_.reset(static_cast<Slot*>(qpgCalloc(kRecentSlots, sizeof(Slot), "QptVertexTable")));
  recent_[recentOf(hash)] = Slot{tagOf(hash), qpfVertexLink(v)};
}

void QptVertexTable::prefetch(uint64_t hash) const {
  if (size_ != 0) quPrefetch(&slots_[home(tagOf(hash))]);
}

void QptVertexTable::prefetchRecent(uint64_t hash) const {
  if (recent_ != nullptr) quPrefetch(&recent_[recentOf(hash)]);
}

void QptVertexTable::prefetchPastRecent(uint64_t hash) const {
  if (size_ == 0) return;
  const uint32_t tag = tagOf(hash);
  const bool named = recent_ != nullptr && recent_[recentOf(hash)].tag == tag && recent_[recentOf(hash)].link != 0;
  if (!named) quPrefetch(&slots_[home(tag)]);
}

qpfVertex* QptVertexTable::taggedNearHome(uint64_t hash) const {
  if (size_ == 0) return nullptr;
  const size_t mask = size_ - 1;
  const uint32_t tag = tagOf(hash);
  for (size_t i = home(tag), n = 0; n < 2; i = (i + 1) & mask, ++n) {
    const Slot slot = slots_[i];
    if (slot.link == 0) return nullptr;
    if (slot.tag == tag) return qpfVertexAtLink(slot.link);
  }
  return nullptr;
}

void QptVertexTable::prefetchVertex(uint64_t hash) const {
  if (const qpfVertex* v = taggedNearHome(hash); v != nullptr) {
    quPrefetch(v);
    quPrefetch(qpfVertexAttributes(v));  // note: they lie apart
  }
}

void QptVertexTable::prefetchList(uint64_t hash) const {
  const qpfVertex* v = taggedNearHome(hash);
  // note: the entry lies in its triangle's record.
  if (const qptTriList* head = v != nullptr ? listHead(v) : nullptr; head != nullptr) quPrefetch(head);
}

namespace {

// The vertex table while the mesh searches it (lazy mode, not dropped), else
// null: the prefetches below ask only then.
const QptVertexTable* searchedTable(const qptMesh* mesh) {
  const qptMeshIndex& index = *mesh->index;
  return index.ordered || index.tableDropped ? nullptr : &index.table;
}

}  // namespace

bool qptMeshPrefetchSlot(const qptMesh* mesh, const qpfVertex* v, uint8_t flags, uint64_t* hash) {
  const QptVertexTable* table = searchedTable(mesh);
  if (table == nullptr) return false;
  *hash = wordsHash(v, keyPlan(flags), flags);
  table->prefetch(*hash);
  return true;
}

bool qptMeshPrefetchKeyedSlot(const qptMesh* mesh, const qpfVertex* v, const QptReadKey& key, uint64_t* hash) {
  const QptVertexTable* table = searchedTable(mesh);
  if (table == nullptr) return false;
  *hash = wordsHash(v, key.plan, key.flags);
  table->prefetch(*hash);
  return true;
}

bool qptMeshPrefetchKeyedRecent(const qptMesh* mesh, const qpfVertex* v, const QptReadKey& key, uint64_t* hash) {
  const QptVertexTable* table = searchedTable(mesh);
  if (table == nullptr) return false;
  *hash = wordsHash(v, key.plan, key.flags);
  table->prefetchRecent(*hash);
  return true;
}

void qptMeshPrefetchPastRecent(const qptMesh* mesh, uint64_t hash) {
  if (const QptVertexTable* table = searchedTable(mesh)) table->prefetchPastRecent(hash);
}

void qptMeshPrefetchTableSlot(const qptMesh* mesh, uint64_t hash) {
  if (const QptVertexTable* table = searchedTable(mesh)) table->prefetch(hash);
}

void qptMeshPrefetchStanding(const qptMesh* mesh, uint64_t hash) {
  if (const QptVertexTable* table = searchedTable(mesh)) table->prefetchVertex(hash);
}

void qptMeshPrefetchList(const qptMesh* mesh, uint64_t hash) {
  if (const QptVertexTable* table = searchedTable(mesh)) table->prefetchList(hash);
}

void qptMeshPrefetchVertex(const qptMesh* mesh, const qpfVertex* v, uint8_t flags) {
  uint64_t hash = 0;
  (void)qptMeshPrefetchSlot(mesh, v, flags, &hash);
}

QptVertexTable::Slot* QptVertexTable::allocateSlots(size_t count, size_t* mappedBytes) {
  const size_t bytes = count * sizeof(Slot);
  *mappedBytes = 0;
  if (bytes >= kQuHugeTableBytes) {
    if (void* table = quMapHugeTable(bytes); table != nullptr) {
      *mappedBytes = bytes;
      return static_cast<Slot*>(table);
    }
  }
  return static_cast<Slot*>(qpgCalloc(count, sizeof(Slot), "QptVertexTable"));
}

void QptVertexTable::FreeSlots::operator()(Slot* slots) const {
  if (mappedBytes != 0) {
    quUnmapHugeTable(slots, mappedBytes);
  } else {
    std::free(slots);
  }
}

void QptVertexTable::grow() { rehash(size_ == 0 ? 1024 : 2 * size_); }

void QptVertexTable::rehash(size_t slotCount) {
  // note: links name fewer than 2^32 records, so a table at most half full
  // never needs more slots than the tag's 32 bits can name.
  if (slotCount > (size_t{1} << 32)) qpgCallocFailure(slotCount * sizeof(Slot), "QptVertexTable");
  const std::unique_ptr<Slot[], FreeSlots> old = std::move(slots_);
  const size_t oldSize = size_;
  size_ = slotCount;
  size_t mappedBytes = 0;
  Slot* slots = allocateSlots(size_, &mappedBytes);
  slots_ = std::unique_ptr<Slot[], FreeSlots>(slots, FreeSlots{mappedBytes});
  for (size_t i = 0; i < oldSize; ++i) {
    if (old[i].link != 0) place(old[i]);
  }
}

void QptVertexTable::place(Slot slot) {
  const size_t mask = size_ - 1;
  size_t i = home(slot.tag);
  while (slots_[i].link != 0) i = (i + 1) & mask;
  slots_[i] = slot;
}

void QptVertexTable::reserve(size_t more) {
  const size_t entries = used_ + more;
  size_t size = size_ == 0 ? 1024 : size_;
  while (size / 2 < entries) size *= 2;
  if (size != size_) rehash(size);
}

uint64_t qptMeshKeyHash(const qpfVertex* v, uint8_t flags, QptKeyPlan* plan) {
  *plan = keyPlan(flags);
  return wordsHash(v, *plan, flags);
}

void qptMeshReserveVertices(qptMesh* mesh, int64_t more) {
  qptMeshIndex& index = *mesh->index;
  if (index.ordered || index.tableDropped || more <= 0) return;
  index.table.reserve(static_cast<size_t>(more));
}

void QptVertexTable::insert(uint64_t hash, qpfVertex* v) {
  if (2 * (used_ + 1) > size_) grow();
  place(Slot{tagOf(hash), qpfVertexLink(v)});
  ++used_;
}

void QptVertexTable::insertAfter(const Probe& miss, uint64_t hash, qpfVertex* v) {
  assert(miss.found == nullptr);
  // note: a growth places every slot anew, so the probe's slot is stale.
  if (2 * (used_ + 1) > size_) {
    insert(hash, v);
    return;
  }
  assert(slots_[miss.end].link == 0 && "no change since the probe");
  slots_[miss.end] = Slot{tagOf(hash), qpfVertexLink(v)};
  ++used_;
}

void QptVertexTable::clear() {
  slots_.reset();
  recent_.reset();
  size_ = 0;
  used_ = 0;
}

namespace {

// The chain predecessor of the first vertex of the run at `place`: the last
// vertex of the run before it in the same bucket, or none (it heads the
// bucket).
qpfVertex* predecessorOfRun(qptMeshIndex& index, QptRunIndex::Place place) {
  const QptVertexRun* before = index.runs.before(place);
  return before != nullptr ? before->last : nullptr;
}

void linkAfter(qptMesh* mesh, uint32_t bucket, qpfVertex* pred, qpfVertex* v) {
  qpfSetVertexPrev(v, pred);
  if (pred != nullptr) {
    qpfSetVertexNext(v, qpfVertexNext(pred));
    qpfSetVertexNext(pred, v);
  } else {
    qpfSetVertexNext(v, mesh->hash[bucket]);
    mesh->hash[bucket] = v;
  }
  if (qpfVertexNext(v) != nullptr) qpfSetVertexPrev(qpfVertexNext(v), v);
}

void unlinkFromChain(qptMesh* mesh, uint32_t bucket, qpfVertex* v) {
  if (qpfVertexPrev(v) != nullptr) {
    qpfSetVertexNext(qpfVertexPrev(v), qpfVertexNext(v));
  } else if (mesh->hash[bucket] == v) {
    mesh->hash[bucket] = qpfVertexNext(v);
  }
  if (qpfVertexNext(v) != nullptr) qpfSetVertexPrev(qpfVertexNext(v), qpfVertexPrev(v));
  qpfSetVertexNext(v, nullptr);
  qpfSetVertexPrev(v, nullptr);
}

// A vertex's place in its chain, as two words compared as unsigned
// integers: the flags byte turned over (higher flags go first), then the
// first 15 key bytes, the rest zero. Keys of up to 15 bytes (a point and
// nothing else) are told apart by these words alone; longer keys that agree
// on them are compared whole.
QptChainItem chainItemOfBytes(const QptVertexKey& key, qpfVertex* v) {
  unsigned char bytes[16] = {};
  bytes[0] = static_cast<unsigned char>(255 - key.flags);
  std::memcpy(bytes + 1, key.bytes, key.length < 15 ? key.length : 15);
  uint64_t high = 0;
  uint64_t low = 0;
  for (int i = 0; i < 8; ++i) high = high << 8 | bytes[i];
  for (int i = 8; i < 16; ++i) low = low << 8 | bytes[i];
  return QptChainItem{high, low, v};
}

// The same words, without the buffer where the layout allows.
QptChainItem chainItem(const QptVertexKey& key, qpfVertex* v) {
  if constexpr (std::endian::native == std::endian::little) {
    // note: every key holds the point's 12 bytes: they are taken by two
    // loads and put in place in registers, and the rest byte by byte (a
    // copy into a buffer read back as words waits on the copy's stores).
    if (key.length >= 12) {
      uint64_t a = 0;
      uint32_t b = 0;
      std::memcpy(&a, key.bytes, 8);
      std::memcpy(&b, key.bytes + 8, 4);
      a = __builtin_bswap64(a);
      uint64_t tail = 0;
      const int n = key.length < 15 ? key.length : 15;
      for (int j = 12; j < n; ++j) tail |= uint64_t{key.bytes[j]} << (8 * (14 - j));
      const uint64_t high = uint64_t{static_cast<unsigned char>(255 - key.flags)} << 56 | a >> 8;
      const uint64_t low = (a & 0xff) << 56 | uint64_t{__builtin_bswap32(b)} << 24 | tail;
      assert(high == chainItemOfBytes(key, v).high && low == chainItemOfBytes(key, v).low);
      return QptChainItem{high, low, v};
    }
  }
  return chainItemOfBytes(key, v);
}

// chainBefore for two items whose order words agree: the whole keys decide.
[[gnu::noinline]] bool chainTieBefore(const QptChainItem& x, const QptChainItem& y) {
  QptVertexKey kx;
  QptVertexKey ky;
  qptMakeVertexKey(nullptr, x.vertex, &kx);
  qptMakeVertexKey(nullptr, y.vertex, &ky);
  if (kx.length <= 15 && ky.length <= 15) return false;
  return qptCompareVertexKeys(ky, kx) < 0;
}

// Chain order of two vertices of one bucket (QptRunLess without the bucket).
inline bool chainBefore(const QptChainItem& x, const QptChainItem& y) {
  if (x.high != y.high) return x.high < y.high;
  if (x.low != y.low) return x.low < y.low;
  return chainTieBefore(x, y);
}

}  // namespace

// --- The run index -----------------------------------------------------------

static_assert(std::is_trivially_copyable_v<QptVertexRun>, "runs move by memmove");

QptRunIndex::Words QptRunIndex::wordsOf(const QptVertexKey& key) {
  const QptChainItem item = chainItem(key, nullptr);
  return Words{item.high, item.low};
}

bool QptRunIndex::ordersBefore(const Words& wx, const QptVertexKey& x, const Words& wy, const QptVertexKey& y) {
  if (wx.high != wy.high) return wx.high < wy.high;
  if (wx.low != wy.low) return wx.low < wy.low;
  if (x.length <= 15 && y.length <= 15) return false;
  return qptCompareVertexKeys(y, x) < 0;
}

void QptRunIndex::put(BlockRef* ref, uint32_t at, const Words& w, const QptVertexRun& run) {
  Block* b = ref->block.get();
  const size_t moved = ref->count - at;
  std::memmove(b->words + at + 1, b->words + at, moved * sizeof(Words));
  std::memmove(static_cast<void*>(b->runs + at + 1), b->runs + at, moved * sizeof(QptVertexRun));
  b->words[at] = w;
  b->runs[at] = run;
  ++ref->count;
  if (at == 0) ref->first = w;
}

// Takes the run at `at` out of a block that keeps at least one.
void QptRunIndex::take(BlockRef* ref, uint32_t at) {
  Block* b = ref->block.get();
  const size_t moved = ref->count - at - 1;
  std::memmove(b->words + at, b->words + at + 1, moved * sizeof(Words));
  std::memmove(static_cast<void*>(b->runs + at), b->runs + at + 1, moved * sizeof(QptVertexRun));
  --ref->count;
  if (at == 0) ref->first = b->words[0];
}

void QptRunIndex::reset(int32_t buckets) {
  buckets_.clear();
  buckets_.resize(static_cast<size_t>(buckets));
}

void QptRunIndex::append(const QptVertexRun& run) {
  Bucket& bucket = buckets_[run.bucket];
  const Words w = wordsOf(run);
  if (bucket.empty() || bucket.back().count == kBlock) bucket.push_back({w, 0, std::make_unique<Block>()});
  put(&bucket.back(), bucket.back().count, w, run);
}

QptRunIndex::Place QptRunIndex::lowerBound(const QptVertexKey& key) const {
  const Bucket& bucket = buckets_[key.bucket];
  if (bucket.empty()) return Place{key.bucket, 0, 0};
  const Words w = wordsOf(key);
  // note: both searches halve a range down to kScan entries, then read it
  // in order: the reads of a short range go out together, where each
  // halving waits on the read before it (the arrays are seldom in cache).
  // A block's count stands in the bucket's array, so the block's first
  // read is already one of its search.
  constexpr size_t kScan = 16;
  // The blocks whose first run is before the key: the place is in the last of them.
  size_t lo = 0, hi = bucket.size();
  while (hi - lo > kScan) {
    const size_t mid = lo + (hi - lo) / 2;
    if (ordersBefore(bucket[mid].first, bucket[mid].block->runs[0], w, key)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  while (lo < hi && ordersBefore(bucket[lo].first, bucket[lo].block->runs[0], w, key)) ++lo;
  if (lo == 0) return Place{key.bucket, 0, 0};
  const size_t block = lo - 1;
  const uint32_t count = bucket[block].count;
  const Block& b = *bucket[block].block;
  uint32_t first = 1, last = count;
  while (last - first > kScan) {
    const uint32_t mid = first + (last - first) / 2;
    if (ordersBefore(b.words[mid], b.runs[mid], w, key)) {
      first = mid + 1;
    } else {
      last = mid;
    }
  }
  while (first < last && ordersBefore(b.words[first], b.runs[first], w, key)) ++first;
  if (first == count && block + 1 < bucket.size()) return Place{key.bucket, static_cast<uint32_t>(block + 1), 0};
  return Place{key.bucket, static_cast<uint32_t>(block), first};
}

QptVertexRun* QptRunIndex::at(Place p) const {
  const Bucket& bucket = buckets_[p.bucket];
  if (p.block >= bucket.size()) return nullptr;
  const BlockRef& ref = bucket[p.block];
  return p.at < ref.count ? &ref.block->runs[p.at] : nullptr;
}

QptVertexRun* QptRunIndex::before(Place p) const {
  const Bucket& bucket = buckets_[p.bucket];
  if (bucket.empty()) return nullptr;
  if (p.at > 0) return &bucket[p.block].block->runs[p.at - 1];
  if (p.block == 0) return nullptr;
  const BlockRef& ref = bucket[p.block - 1];
  return &ref.block->runs[ref.count - 1];
}

QptVertexRun* QptRunIndex::find(const QptVertexKey& key) const {
  QptVertexRun* run = at(lowerBound(key));
  return run != nullptr && qptCompareVertexKeys(*run, key) == 0 ? run : end();
}

QptRunIndex::Place QptRunIndex::insert(Place p, const QptVertexRun& run) {
  Bucket& bucket = buckets_[p.bucket];
  const Words w = wordsOf(run);
  if (bucket.empty()) {
    bucket.push_back({w, 0, std::make_unique<Block>()});
    put(&bucket[0], 0, w, run);
    return Place{p.bucket, 0, 0};
  }
  BlockRef* full = &bucket[p.block];
  if (full->count == kBlock && p.at < kBlock && p.block + 1 < bucket.size() && bucket[p.block + 1].count < kBlock) {
    // A full block with room in the next gives it its last run.
    put(&bucket[p.block + 1], 0, full->block->words[kBlock - 1], full->block->runs[kBlock - 1]);
    --full->count;
  } else if (full->count == kBlock && p.at > 0 && p.block > 0 && bucket[p.block - 1].count < kBlock) {
    // Or with room in the one before, gives that its first run.
    BlockRef* prev = &bucket[p.block - 1];
    put(prev, prev->count, full->block->words[0], full->block->runs[0]);
    take(full, 0);
    --p.at;
  } else if (full->count == kBlock) {
    // Else it gives its upper half to a new block after it.
    constexpr uint32_t kHalf = kBlock / 2;
    auto upper = std::make_unique<Block>();
    std::memcpy(upper->words, full->block->words + kHalf, (kBlock - kHalf) * sizeof(Words));
    std::memcpy(static_cast<void*>(upper->runs), full->block->runs + kHalf, (kBlock - kHalf) * sizeof(QptVertexRun));
    full->count = kHalf;
    const Words upperFirst = upper->words[0];
    bucket.insert(bucket.begin() + p.block + 1, BlockRef{upperFirst, kBlock - kHalf, std::move(upper)});
    if (p.at > kHalf) {
      ++p.block;
      p.at -= kHalf;
    }
  }
  put(&bucket[p.block], p.at, w, run);
  return p;
}

void QptRunIndex::erase(Place p) {
  Bucket& bucket = buckets_[p.bucket];
  BlockRef* ref = &bucket[p.block];
  if (ref->count == 1) {
    bucket.erase(bucket.begin() + p.block);
    return;
  }
  take(ref, p.at);
  // A block and the next that fit in half a block together become one.
  if (p.block + 1 < bucket.size()) {
    const BlockRef& next = bucket[p.block + 1];
    if (ref->count + next.count <= kBlock / 2) {
      Block* b = ref->block.get();
      std::memcpy(b->words + ref->count, next.block->words, next.count * sizeof(Words));
      std::memcpy(static_cast<void*>(b->runs + ref->count), next.block->runs, next.count * sizeof(QptVertexRun));
      ref->count += next.count;
      bucket.erase(bucket.begin() + p.block + 1);
    }
  }
}

namespace {

// Sorts the pending vertices into their chains. Without moves no two
// vertices are equal, so each merges into its chain by comparison order.
void settle(qptMesh* mesh) {
  qptMeshIndex& index = *mesh->index;
  qptMeshDropGone(mesh);
  if (index.pending.empty()) return;
  std::vector<QptChainItem> items;
  std::vector<uint32_t> start;
  qptSortChainOrder(mesh, &index.pending, &items, &start);
  index.pending.release();
  for (size_t b = 0; b + 1 < start.size(); ++b) {
    if (start[b] == start[b + 1]) continue;
    qpfVertex* pred = nullptr;
    qpfVertex* cur = mesh->hash[b];
    QptChainItem curItem{};
    auto load = [&] {
      QptVertexKey key;
      qptMakeVertexKey(nullptr, cur, &key);
      curItem = chainItem(key, cur);
    };
    if (cur != nullptr) load();
    for (uint32_t i = start[b]; i < start[b + 1]; ++i) {
      // note: the vertices linked a few steps on lie anywhere in memory.
      if (i + 8 < items.size()) __builtin_prefetch(items[i + 8].vertex, 1);
      const QptChainItem& e = items[i];
      while (cur != nullptr && !chainBefore(e, curItem)) {
        pred = cur;
        cur = qpfVertexNext(cur);
        if (cur != nullptr) load();
      }
      linkAfter(mesh, static_cast<uint32_t>(b), pred, e.vertex);
      pred = e.vertex;
    }
  }
}

// Switches to the run index (once), built from the settled chains.
void ensureOrdered(qptMesh* mesh) {
  qptMeshIndex& index = *mesh->index;
  if (index.ordered) return;
  settle(mesh);
  index.table.clear();
  index.tableDropped = false;
  index.runs.reset(mesh->hashSize);
  for (int32_t b = 0; b < mesh->hashSize; ++b) {
    for (qpfVertex* v = mesh->hash[b]; v != nullptr; v = qpfVertexNext(v)) {
      QptVertexRun run{};
      qptMakeVertexKey(mesh, v, &run);
      run.first = v;
      run.last = v;
      index.runs.append(run);
    }
  }
  index.ordered = true;
}

// Files v before the first entry that compares at or below it; with `merge`
// an equal entry is given back instead (ordered mode). The place of v's run
// goes to *filed when v is filed.
qpfVertex* fileOrdered(qptMesh* mesh, qpfVertex* v, bool merge, QptRunIndex::Place* filed = nullptr) {
  qptMeshIndex& index = *mesh->index;
  QptVertexRun run{};
  qptMakeVertexKey(mesh, v, &run);
  const QptRunIndex::Place place = index.runs.lowerBound(run);
  QptVertexRun* found = index.runs.at(place);
  const bool equal = found != nullptr && qptCompareVertexKeys(*found, run) == 0;
  if (equal && merge) return found->first;
  if (equal) {
    linkAfter(mesh, run.bucket, predecessorOfRun(index, place), v);
    found->first = v;
    if (filed != nullptr) *filed = place;
  } else {
    run.first = v;
    run.last = v;
    const QptRunIndex::Place added = index.runs.insert(place, run);
    linkAfter(mesh, run.bucket, predecessorOfRun(index, added), v);
    if (filed != nullptr) *filed = added;
  }
  return v;
}

// Builds the flat table again from the chains after an unhash released it.
void rebuildTable(qptMesh* mesh) {
  qptMeshIndex& index = *mesh->index;
  settle(mesh);
  for (int32_t b = 0; b < mesh->hashSize; ++b) {
    for (qpfVertex* v = mesh->hash[b]; v != nullptr; v = qpfVertexNext(v)) {
      const auto flags = static_cast<uint8_t>(v->marks & 0xff);
      index.table.insert(wordsHash(v, keyPlan(flags), flags), v);
    }
  }
  index.tableDropped = false;
}

// Counts `in`'s vertices by bucket, from their points alone, into `start`:
// buckets + 1 entries, entry b the first place of bucket b in bucket order.
// `in` is a list of vertices (pointers or links).
template <class List>
void countBuckets(const qptMesh* mesh, const List& in, std::vector<uint32_t>* start) {
  const auto buckets = static_cast<size_t>(mesh->hashSize);
  start->assign(buckets + 1, 0);
  for (size_t i = 0; i < in.size(); ++i) {
    if (i + 8 < in.size()) __builtin_prefetch(in[i + 8]);
    ++(*start)[qptMeshHashBucket(mesh, in[i]->point) + 1];
  }
  for (size_t b = 0; b < buckets; ++b) (*start)[b + 1] += (*start)[b];
}

// qptSortChainOrder of a list of pointers or links.
template <class List>
void sortChainOrder(const qptMesh* mesh, const List* vertices, std::vector<QptChainItem>* items,
                    std::vector<uint32_t>* start) {
  // note: bucket first (a counting pass), then chain order inside each
  // bucket by the two order words: the order of a full sort of the keys,
  // in small records.
  const auto buckets = static_cast<size_t>(mesh->hashSize);
  const List& in = *vertices;
  // note: the buckets are counted first, from the points alone, so each
  // item is written once, in its place, without a second array of them:
  // the input comes in the order its triangles named the vertices, close
  // together in memory, and is read twice.
  countBuckets(mesh, in, start);
  std::vector<uint32_t> fill(start->begin(), start->end() - 1);
  items->resize(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    if (i + 8 < in.size()) __builtin_prefetch(in[i + 8]);
    QptVertexKey key;
    qptMakeVertexKey(mesh, in[i], &key);
    (*items)[fill[key.bucket]++] = chainItem(key, in[i]);
  }
  for (size_t b = 0; b < buckets; ++b) {
    const uint32_t from = (*start)[b];
    const uint32_t to = (*start)[b + 1];
    // note: a lambda, not the function's address, so the sort takes the
    // order words' compare inline.
    if (to - from > 1) {
      std::sort(items->begin() + from, items->begin() + to,
                [](const QptChainItem& x, const QptChainItem& y) { return chainBefore(x, y); });
    }
  }
}

// Deals `links` into their buckets in place, by the bucket starts `start`
// (countBuckets): bucket b's links end up from start[b] up to start[b + 1],
// in no set order inside the bucket.
// note: in place, so the list and a dealt copy of it never stand side by
// side at the unload's peak. Each link's bucket is worked out once: a link
// taken from a bucket's cursor goes to its own bucket's, whose link in turn
// moves on, until one lands where the walk began.
void dealLinks(const qptMesh* mesh, const std::vector<uint32_t>& start, std::vector<uint32_t>* links) {
  const auto buckets = static_cast<uint32_t>(mesh->hashSize);
  std::vector<uint32_t> fill(start.begin(), start.end() - 1);
  uint32_t* at = links->data();
  // note: every link of the list names a vertex (0 never comes).
  const auto bucketOf = [mesh](uint32_t link) {
    const qpfVertex* v = qpfVertexAtLink(link);
    return v == nullptr ? 0u : qptMeshHashBucket(mesh, v->point);
  };
  // note: each cursor reads on through the list: the records of the links
  // a few places past it are asked for.
  constexpr uint32_t kAhead = 4;
  const auto advance = [&](uint32_t b) {
    const uint32_t next = ++fill[b] + kAhead;
    if (next < start[b + 1]) __builtin_prefetch(qpfVertexAtLink(at[next]));
  };
  for (uint32_t b = 0; b < buckets; ++b) {
    const uint32_t end = start[b + 1];
    while (fill[b] < end) {
      uint32_t link = at[fill[b]];
      uint32_t k = bucketOf(link);
      while (k != b) {
        std::swap(link, at[fill[k]]);
        advance(k);
        k = bucketOf(link);
      }
      at[fill[b]] = link;
      advance(b);
    }
  }
}

// qptSortChainLinks of a list of pointers or links.
template <class List>
void sortChainLinks(const qptMesh* mesh, List* vertices, std::vector<uint32_t>* order) {
  // note: as qptSortChainOrder, bucket by bucket in the same arrangement,
  // so each bucket's sort sees what that one's would.
  const auto buckets = static_cast<size_t>(mesh->hashSize);
  const List& in = *vertices;
  std::vector<uint32_t> start;
  countBuckets(mesh, in, &start);
  if constexpr (std::is_same_v<List, QptVertexLinks>) {
    dealLinks(mesh, start, &vertices->links());
    order->swap(vertices->links());
    vertices->release();
  } else {
    std::vector<uint32_t> fill(start.begin(), start.end() - 1);
    order->resize(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
      if (i + 8 < in.size()) __builtin_prefetch(in[i + 8]);
      (*order)[fill[qptMeshHashBucket(mesh, in[i]->point)]++] = qpfVertexLink(in[i]);
    }
    List().swap(*vertices);
  }
  std::vector<QptChainItem> items;
  // note: a bucket's vertices lie all over memory: the records well ahead
  // are asked for (a record may lie over two cache lines).
  constexpr uint32_t kAhead = 32;
  for (size_t b = 0; b < buckets; ++b) {
    const uint32_t from = start[b];
    const uint32_t to = start[b + 1];
    if (to - from < 2) continue;
    items.clear();
    for (uint32_t i = from; i < to; ++i) {
      if (i + kAhead < to) {
        const auto* ahead = reinterpret_cast<const char*>(qpfVertexAtLink((*order)[i + kAhead]));
        __builtin_prefetch(ahead);
        __builtin_prefetch(ahead + sizeof(qpfVertex) - 1);
      }
      qpfVertex* v = qpfVertexAtLink((*order)[i]);
      QptVertexKey key;
      qptMakeVertexKey(mesh, v, &key);
      items.push_back(chainItem(key, v));
    }
    std::sort(items.begin(), items.end(),
              [](const QptChainItem& x, const QptChainItem& y) { return chainBefore(x, y); });
    for (uint32_t i = from; i < to; ++i) (*order)[i] = qpfVertexLink(items[i - from].vertex);
  }
}

}  // namespace

void qptMeshDropGone(qptMesh* mesh) {
  qptMeshIndex& index = *mesh->index;
  if (!index.gone) return;
  index.gone = false;
  std::vector<uint32_t>& links = index.pending.links();
  size_t kept = 0;
  for (const uint32_t link : links) {
    qpfVertex* v = qpfVertexAtLink(link);
    if ((v->marks & kQptMarkUsed) != 0) {
      v->marks &= ~kQptMarkUsed;
    } else {
      links[kept++] = link;
    }
  }
  index.pending.resize(kept);
  if (kept == 0) index.pending.release();
}

void qptSortChainOrder(const qptMesh* mesh, const std::vector<qpfVertex*>* vertices,
                       std::vector<QptChainItem>* items, std::vector<uint32_t>* start) {
  sortChainOrder(mesh, vertices, items, start);
}

void qptSortChainOrder(const qptMesh* mesh, const QptVertexLinks* vertices, std::vector<QptChainItem>* items,
                       std::vector<uint32_t>* start) {
  sortChainOrder(mesh, vertices, items, start);
}

void qptSortChainLinks(const qptMesh* mesh, std::vector<qpfVertex*>* vertices, std::vector<uint32_t>* order) {
  sortChainLinks(mesh, vertices, order);
}

void qptSortChainLinks(const qptMesh* mesh, QptVertexLinks* vertices, std::vector<uint32_t>* order) {
  sortChainLinks(mesh, vertices, order);
}

qpfVertex* qptMeshBucketHead(qptMesh* mesh, int32_t bucket) {
  settle(mesh);
  return mesh->hash[bucket];
}

namespace {

// A vertex whose equal `standing` is in the hash goes back.
qpfVertex* dropForStanding(qpfVertex* vertex, qpfVertex* standing) {
  qpfSetVertexNext(vertex, nullptr);
  qpfSetVertexPrev(vertex, nullptr);
  qpfSetVertexParent(vertex, nullptr);
  qpfFreeVertex(vertex);
  return standing;
}

// The last steps of a vertex that joins the hash (filed already).
qpfVertex* joinChains(qptMesh* mesh, qpfVertex* vertex) {
  qpfSetVertexParent(vertex, nullptr);
  setParity(mesh, vertex);
  ++mesh->vertexCount;
  return vertex;
}

// A vertex that joins the hash in lazy mode, after a probe of `hash` that
// did not find it: its slot where the probe stopped, and the pending list.
qpfVertex* joinTable(qptMesh* mesh, qpfVertex* vertex, uint64_t hash, const QptVertexTable::Probe& miss) {
  qptMeshIndex& index = *mesh->index;
  index.table.insertAfter(miss, hash, vertex);
  qpfSetVertexNext(vertex, nullptr);
  qpfSetVertexPrev(vertex, nullptr);
  index.pending.push_back(vertex);
  return joinChains(mesh, vertex);
}

}  // namespace

qpfVertex* qptMeshHashVertex(qptMesh* mesh, qpfVertex* vertex) {
  qptMeshIndex& index = *mesh->index;
  qpfVertex* standing = nullptr;
  if (index.ordered) {
    standing = fileOrdered(mesh, vertex, true);
  } else {
    if (index.tableDropped) rebuildTable(mesh);
    const auto flags = static_cast<uint8_t>(vertex->marks & 0xff);
    const KeyPlan& plan = keyPlan(flags);
    const uint64_t hash = wordsHash(vertex, plan, flags);
    const QptVertexTable::Probe probe = index.table.probe(vertex, flags, hash, plan);
    if (probe.found == nullptr) return joinTable(mesh, vertex, hash, probe);
    standing = probe.found;
  }
  if (standing != vertex) return dropForStanding(vertex, standing);
  return joinChains(mesh, vertex);
}

void qptMeshReportLooseVertex() {
  if (kqt::qEdition().converter == kqt::ConverterBuild::Newest) {
    qpgFail(kErrBadArgument, "Vertex given to qptMeshAddVertex not linked to a geogroup\n");
  } else {
    qpgFail(kErrBadArgument, "Vertex given to qptMeshAddVertex not linked to a patch\n");
  }
}

qpfVertex* qptMeshAddVertex(qptMesh* mesh, qpfVertex* vertex) {
  const qpfGeometry* g = qpfVertexParent(vertex);
  const qpfPatch* patch = g != nullptr ? g->patch : nullptr;
  uint8_t flags = 0xff;
  if (patch != nullptr) {
    flags = patch->vertexFlags;
  } else {
    qptMeshReportLooseVertex();
  }
  vertex->marks = (vertex->marks & ~0xffu) | flags;
  return qptMeshHashVertex(mesh, vertex);
}

QptReadKey qptMeshReadKey(const qpfGeometry* geometry) {
  const qpfPatch* patch = geometry != nullptr ? geometry->patch : nullptr;
  const uint8_t flags = patch != nullptr ? patch->vertexFlags : 0xff;
  return QptReadKey{flags, patch == nullptr, keyPlan(flags)};
}

qpfVertex* qptMeshAddReadVertex(qptMesh* mesh, qpfVertex* vertex) {
  return qptMeshAddKeyedVertex(mesh, vertex, qptMeshReadKey(qpfVertexParent(vertex)));
}

qpfVertex* qptMeshAddKeyedVertex(qptMesh* mesh, qpfVertex* vertex, const QptReadKey& key) {
  return qptMeshAddKeyedVertex(mesh, vertex, key, wordsHash(vertex, key.plan, key.flags));
}

qpfVertex* qptMeshAddKeyedVertex(qptMesh* mesh, qpfVertex* vertex, const QptReadKey& key, uint64_t hash,
                                 bool recent) {
#ifndef NDEBUG
  const QptReadKey own = qptMeshReadKey(qpfVertexParent(vertex));
  assert(std::memcmp(&own, &key, sizeof key) == 0 && "the key of the vertex's geometry");
  assert(hash == wordsHash(vertex, key.plan, key.flags) && "the vertex's hash under the key");
#endif
  qptMeshIndex& index = *mesh->index;
  if (index.ordered || index.tableDropped) return qptMeshAddVertex(mesh, qpfRelocateVertex(vertex));
  const QptVertexTable::Probe probe = recent ? index.table.probeRecent(vertex, key.flags, hash, key.plan)
                                             : index.table.probe(vertex, key.flags, hash, key.plan);
  if (key.loose) qptMeshReportLooseVertex();
  if (probe.found != nullptr) return dropForStanding(vertex, probe.found);
  // note: only a vertex that joins is copied into the compact part; it
  // takes the slot where the search stopped (nothing changed the table).
  qpfVertex* moved = qpfRelocateVertex(vertex);
  moved->marks = (moved->marks & ~0xffu) | key.flags;
  if (recent) index.table.remember(hash, moved);
  return joinTable(mesh, moved, hash, probe);
}

qpfVertex* qptMeshAddPoint(qptMesh* mesh, qpfPatch* patch, const float point[3], const float* normal,
                           const float* colour, const float* texture) {
  qpfVertex* v = qpfCreateVertex();
  const uint8_t flags = patch != nullptr ? patch->vertexFlags : 0xff;
  v->marks = flags;
  std::memcpy(v->point, point, sizeof v->point);
  const qpfVertexLayout* layout = qpfGetVertexLayout();
  const uint8_t carried = static_cast<uint8_t>(flags & layout->flags);
  if ((carried & kqpfVertexNormal) != 0 && normal != nullptr) (void)qpfSetVertexNormal(v, normal);
  if ((carried & kqpfVertexColour) != 0 && colour != nullptr) (void)qpfSetVertexColour(v, colour);
  if ((carried & kqpfVertexTexture) != 0 && texture != nullptr) (void)qpfSetVertexTexture(v, texture);
  return qptMeshHashVertex(mesh, v);
}

void qptMeshUnhashVertex(qptMesh* mesh, qpfVertex* vertex) {
  qptMeshIndex& index = *mesh->index;
  if (index.deferUnhash && !index.ordered) {
    // note: while a patch unloads as tristrips, a vertex still waiting to
    // be sorted into its chain is only marked gone (the chains are not
    // settled for it) and dropped from the waiting list at the end of the
    // patch; one already in its chain is unlinked at once.
    const uint32_t bucket = qptMeshHashBucket(mesh, vertex->point);
    if (!index.tableDropped) {
      index.table.clear();
      index.tableDropped = true;
    }
    if (qpfVertexPrev(vertex) == nullptr && qpfVertexNext(vertex) == nullptr && mesh->hash[bucket] != vertex) {
      if (index.pendingDropped) return;
      vertex->marks |= kQptMarkUsed;
      index.gone = true;
    } else {
      unlinkFromChain(mesh, bucket, vertex);
    }
    return;
  }
  settle(mesh);
  uint32_t bucket = 0;
  if (!index.ordered) {
    // note: unhashing comes with unloading, which takes vertex after vertex
    // out; one release of the table costs less than an erase for each.
    bucket = qptMeshHashBucket(mesh, vertex->point);
    if (!index.tableDropped) {
      index.table.clear();
      index.tableDropped = true;
    }
  } else {
    QptVertexRun key{};
    qptMakeVertexKey(mesh, vertex, &key);
    bucket = key.bucket;
    const QptRunIndex::Place place = index.runs.lowerBound(key);
    QptVertexRun* it = index.runs.at(place);
    if (it != nullptr && qptCompareVertexKeys(*it, key) != 0) it = nullptr;
    bool found = false;
    if (it != nullptr) {
      for (qpfVertex* cur = it->first; cur != nullptr; cur = qpfVertexNext(cur)) {
        if (cur == vertex) {
          found = true;
          break;
        }
        if (cur == it->last) break;
      }
    }
    if (found) {
      if (it->first == vertex && it->last == vertex) {
        index.runs.erase(place);
      } else if (it->first == vertex) {
        it->first = qpfVertexNext(vertex);
      } else if (it->last == vertex) {
        it->last = qpfVertexPrev(vertex);
      }
    } else {
      // note: only a vertex whose point was changed in place lands here;
      // forget any run that still names it.
      index.runs.eraseIf([vertex](const QptVertexRun& r) { return r.first == vertex || r.last == vertex; });
    }
  }
  // A chain head whose point changed in place heads another bucket.
  uint32_t filed = bucket;
  if (qpfVertexPrev(vertex) == nullptr && mesh->hash[filed] != vertex) {
    for (int32_t b = 0; b < mesh->hashSize; ++b) {
      if (mesh->hash[b] == vertex) filed = static_cast<uint32_t>(b);
    }
  }
  unlinkFromChain(mesh, filed, vertex);
}

void qptMeshMoveVertex(qptMesh* mesh, qpfVertex* vertex, const float point[3]) {
  ensureOrdered(mesh);
  qptMeshUnhashVertex(mesh, vertex);
  std::memcpy(vertex->point, point, sizeof vertex->point);
  fileOrdered(mesh, vertex, false);
}

void qptMeshMoveVertexPair(qptMesh* mesh, qpfVertex* a, qpfVertex* b, const float point[3]) {
  ensureOrdered(mesh);
  // note: taking a vertex out of its chain and filing another commute (a
  // filing finds its place by the runs, and links after the last vertex of
  // the run before as it then stands), so both leave first. When both then
  // have one key, b is filed as the new first of a's run, at the place a's
  // filing gave, without a search of its own.
  qptMeshUnhashVertex(mesh, a);
  qptMeshUnhashVertex(mesh, b);
  std::memcpy(a->point, point, sizeof a->point);
  std::memcpy(b->point, point, sizeof b->point);
  QptRunIndex::Place place{};
  fileOrdered(mesh, a, false, &place);
  QptVertexKey ka;
  QptVertexKey kb;
  qptMakeVertexKey(mesh, a, &ka);
  qptMakeVertexKey(mesh, b, &kb);
  if (ka.bucket != kb.bucket || qptCompareVertexKeys(ka, kb) != 0) {
    fileOrdered(mesh, b, false);
    return;
  }
  qptMeshIndex& index = *mesh->index;
  linkAfter(mesh, ka.bucket, predecessorOfRun(index, place), b);
  index.runs.at(place)->first = b;
}

void qptMeshInsertVertexAfter(qptMesh* mesh, qpfVertex* existing, qpfVertex* added) {
  ensureOrdered(mesh);
  qptMeshIndex& index = *mesh->index;
  QptVertexRun key{};
  qptMakeVertexKey(mesh, existing, &key);
  QptVertexRun* it = index.runs.find(key);
  qpfSetVertexPrev(added, existing);
  qpfSetVertexNext(added, qpfVertexNext(existing));
  if (qpfVertexNext(added) != nullptr) qpfSetVertexPrev(qpfVertexNext(added), added);
  qpfSetVertexNext(existing, added);
  if (it != index.runs.end() && it->last == existing) it->last = added;
  qpfSetVertexParent(added, nullptr);
  setParity(mesh, added);
  ++mesh->vertexCount;
}

namespace {

// Lists at most this long are walked to find the entry before a removed
// one; a longer walk gives the list back links.
constexpr int kShortListWalk = 32;

bool hasBackLinks(const qptMeshIndex& index, const qpfVertex* v) {
  return !index.backLinked.empty() && index.backLinked.count(v) != 0;
}

uint32_t& backLinkOf(qptMeshIndex& index, uint32_t ref) {
  if (ref >= index.backLinks.size()) index.backLinks.resize(std::max<size_t>(2 * index.backLinks.size(), ref + 64));
  return index.backLinks[ref];
}

// (Re)makes the back links of v's list, in the order it is stored.
void linkBack(qptMeshIndex& index, const qpfVertex* v) {
  uint32_t before = 0;
  for (const qptTriList* e = listHead(v); e != nullptr; e = qptTriListNext(e)) {
    const uint32_t ref = qptTriListRef(e);
    backLinkOf(index, ref) = before;
    before = ref;
  }
}

// The entry before `e` in v's list (none when e heads it).
qptTriList* entryBefore(qptMeshIndex& index, const qpfVertex* v, const qptTriList* e) {
  if (!hasBackLinks(index, v)) {
    qptTriList* at = listHead(v);
    if (at == e) return nullptr;
    for (int steps = 0; steps < kShortListWalk; ++steps) {
      qptTriList* next = qptTriListNext(at);
      if (next == e) return at;
      at = next;
    }
    index.backLinked.insert(v);
    linkBack(index, v);
  }
  return qptTriListAt(e, index.backLinks[qptTriListRef(e)]);
}

}  // namespace

void qptTurnTriList(qptMesh* mesh, qpfVertex* v, uint32_t want) {
  qptTriList* e = listHead(v);
  qptTriList* head = nullptr;
  uint32_t before = 0;
  while (e != nullptr) {
    qptTriList* next = qptTriListNext(e);
    e->nextRef = before;
    before = qptTriListRef(e);
    head = e;
    e = next;
  }
  setListHead(v, head);
  if (hasBackLinks(*mesh->index, v)) linkBack(*mesh->index, v);
  v->marks = (v->marks & ~kQptMarkListParity) | want;
}

qptTriList* qptVertexTriList(qptMesh* mesh, qpfVertex* vertex) {
  qptNormaliseTriList(mesh, vertex);
  return listHead(vertex);
}
uint8_t qptVertexFlags(const qpfVertex* vertex) { return static_cast<uint8_t>(vertex->marks & 0xff); }

// --- Triangle list and its per-patch sub-lists ----------------------------------

namespace {

// The sub-list of a patch, made when missing. note: triangles come and go
// patch by patch, so the last list used is kept at hand (map entries stay
// where they are until erased).
QptPatchList& patchList(qptMeshIndex& index, const qpfPatch* patch) {
  if (index.lastList == nullptr || index.lastPatch != patch) {
    index.lastList = &index.patches[patch];
    index.lastPatch = patch;
  }
  return *index.lastList;
}

// Puts t last in the sub-list of its patch.
void subLink(QptPatchList& list, qptTriangle* t) {
  uint32_t* words = qptPatchWords(t);
  words[0] = 0;
  words[1] = qptSubListRef(list.last) | kQptTriangleListed;
  if (list.last != nullptr) {
    qptPatchWords(list.last)[0] = qptSubListRef(t);
  } else {
    list.first = t;
  }
  list.last = t;
}

// True while the sub-lists are not made: the triangle list is the sub-list
// of its only patch.
bool onePatch(const qptMesh* mesh) { return mesh->sides.patchLinks == nullptr; }

// Called before a triangle of `patch` joins the list: an empty list takes
// any patch as its only one; another patch, or none, makes the sub-lists.
void notePatchJoining(qptMesh* mesh, const qpfPatch* patch) {
  if (!onePatch(mesh)) return;
  if (patch != nullptr && (mesh->firstTriangle == nullptr || patch == mesh->index->onlyPatch)) {
    mesh->index->onlyPatch = patch;
    return;
  }
  qptMeshMakeSubLists(mesh);
}

void subAppend(qptMesh* mesh, qptTriangle* t) {
  qptMeshIndex& index = *mesh->index;
  if (index.groupScopes != 0) qptGroupIndexEdit(index, t, QptGroupEdit::Appended);
  if (onePatch(mesh)) return;
  subLink(patchList(index, t->patch), t);
}

void subFront(qptMesh* mesh, qptTriangle* t) {
  qptMeshIndex& index = *mesh->index;
  if (index.groupScopes != 0) qptGroupIndexEdit(index, t, QptGroupEdit::Fronted);
  if (onePatch(mesh)) return;
  QptPatchList& list = patchList(index, t->patch);
  uint32_t* words = qptPatchWords(t);
  words[1] = kQptTriangleListed;
  words[0] = qptSubListRef(list.first);
  if (list.first != nullptr) {
    qptSetPatchPrev(list.first, t);
  } else {
    list.last = t;
  }
  list.first = t;
}

// Takes t out of its sub-list; `inList`: it was in the triangle list (what
// makes it listed while the sub-lists are not made).
void subUnlink(qptMesh* mesh, qptTriangle* t, bool inList) {
  qptMeshIndex& index = *mesh->index;
  if (onePatch(mesh)) {
    if (inList && index.groupScopes != 0) qptGroupIndexEdit(index, t, QptGroupEdit::Removed);
    return;
  }
  uint32_t* words = qptPatchWords(t);
  if ((words[1] & kQptTriangleListed) == 0) return;
  if (index.groupScopes != 0) qptGroupIndexEdit(index, t, QptGroupEdit::Removed);
  // note: a listed triangle is in the sub-list of its patch (its patch
  // changes only while it is out of the list).
  const qpfPatch* listed = t->patch;
  // note: a listed triangle's patch always has its sub-list.
  QptPatchList* found = nullptr;
  if (index.lastList != nullptr && index.lastPatch == listed) {
    found = index.lastList;
  } else if (auto it = index.patches.find(listed); it != index.patches.end()) {
    found = &it->second;
  }
  if (found != nullptr) {
    QptPatchList& list = *found;
    qptTriangle* prev = qptPatchPrev(t);
    qptTriangle* next = qptMeshNextPatchTriangle(t);
    if (prev != nullptr) {
      qptPatchWords(prev)[0] = words[0];
    } else {
      list.first = next;
    }
    if (next != nullptr) {
      qptSetPatchPrev(next, prev);
    } else {
      list.last = prev;
    }
    if (list.first == nullptr) {
      if (index.lastList == found) index.lastList = nullptr;
      index.patches.erase(listed);
    }
  }
  words[0] = 0;
  words[1] = 0;
}

}  // namespace

void qptMeshMakeSubLists(qptMesh* mesh) {
  if (!onePatch(mesh)) return;
  // note: the side array starts zeroed over every slot in use, so a
  // triangle out of the list reads as unlisted, as it would have.
  growPatchLinks(&mesh->sides, 0);
  qptMeshIndex& index = *mesh->index;
  // note: the list holds the triangles of one patch only; the group index
  // already has them in this order, so it hears of no edit.
  for (qptTriangle* t = mesh->firstTriangle; t != nullptr; t = t->next) subLink(patchList(index, t->patch), t);
}

void qptMeshUnlistTriangle(qptMesh* mesh, qptTriangle* t) {
  qptTriangle* prev = qptTrianglePrev(t);
  const bool inList = prev != nullptr || mesh->firstTriangle == t;
  if (prev != nullptr) {
    prev->next = t->next;
  } else if (mesh->firstTriangle == t) {
    mesh->firstTriangle = t->next;
  }
  if (t->next != nullptr) {
    qptSetTrianglePrev(t->next, prev);
  } else if (mesh->lastTriangle == t) {
    mesh->lastTriangle = prev;
  }
  t->next = nullptr;
  qptSetTrianglePrev(t, nullptr);
  subUnlink(mesh, t, inList);
}

void qptMeshListFront(qptMesh* mesh, qptTriangle* t) {
  notePatchJoining(mesh, t->patch);
  qptSetTrianglePrev(t, nullptr);
  t->next = mesh->firstTriangle;
  if (mesh->firstTriangle != nullptr) {
    qptSetTrianglePrev(mesh->firstTriangle, t);
  } else {
    mesh->lastTriangle = t;
  }
  mesh->firstTriangle = t;
  if (t->patch != nullptr) subFront(mesh, t);
}

qptTriangle* qptMeshFirstPatchTriangle(const qptMesh* mesh, const qpfPatch* patch) {
  const qptMeshIndex& index = *mesh->index;
  if (onePatch(mesh)) return patch != nullptr && patch == index.onlyPatch ? mesh->firstTriangle : nullptr;
  if (index.lastList != nullptr && index.lastPatch == patch) return index.lastList->first;
  auto found = index.patches.find(patch);
  return found != index.patches.end() ? found->second.first : nullptr;
}

qptTriangle* qptMeshNextPatchTriangle(const qptTriangle* triangle) {
  const uint32_t* links = qptSidesOf(triangle)->patchLinks;
  if (links == nullptr) return triangle->next;
  return qptSubListAt(triangle, links[2 * qptTriangleSlotAt(triangle)]);
}

void qptMeshReleaseTriangle(qptMesh* mesh, qptTriangle* t) {
  qptClearPatchListed(t);
  giveTriangle(mesh, t);
  --mesh->triangleCount;
}

bool qptMeshLetGoList(qptMesh* mesh) {
  if (!onePatch(mesh) || mesh->index->groupScopes != 0) return false;
  mesh->firstTriangle = nullptr;
  mesh->lastTriangle = nullptr;
  return true;
}

// --- Connections and triangle lists -----------------------------------------------

namespace {

// The head of a triangle's overflow chain (its side array's word).
uint32_t& overflowHead(qptMesh* mesh, const qptTriangle* t) {
  qptTriangleSides* sides = &mesh->sides;
  const size_t slot = qptTriangleSlotAt(t);
  if (slot >= sides->overflowSlots) growSide(&sides->overflow, &sides->overflowSlots, slot, 1, sides->records,
                                             "qptCreateConnection");
  return sides->overflow[slot];
}

// An overflow record's two words: the connection and the next one's reference.
qptConnection* overflowAt(const void* inside, uint32_t ref) { return static_cast<qptConnection*>(qptArenaAt(inside, ref)); }

// Takes connection `c` out of the chain of `owner`; see qptConnection.
void removeConnection(qptMesh* mesh, qptTriangle* owner, qptConnection* c) {
  qptConnection* link = owner->link;
  const int place = qptConnectionPlaceIn(owner, c);
  if (place < 0) {
    uint32_t* cell = &overflowHead(mesh, owner);
    while (overflowAt(owner, *cell) != c) cell = &overflowAt(owner, *cell)[1].neighbourEdge;
    *cell = c[1].neighbourEdge;
    if (overflowHead(mesh, owner) == 0) link[2].neighbourEdge &= ~kQptMoreConnections;
    qptArenaGiveConnection(&mesh->index->records, c);
    return;
  }
  const uint32_t more = link[2].neighbourEdge & kQptMoreConnections;
  for (auto k = static_cast<size_t>(place); k < 2; ++k) {
    link[k].neighbourEdge = link[k + 1].neighbourEdge & ~kQptMoreConnections;
  }
  if (more == 0) {
    link[2].neighbourEdge = 0;
    return;
  }
  // note: the overflow chain's head moves back into link[2].
  uint32_t& head = overflowHead(mesh, owner);
  qptConnection* first = overflowAt(owner, head);
  head = first[1].neighbourEdge;
  link[2].neighbourEdge = first[0].neighbourEdge | (head != 0 ? kQptMoreConnections : 0u);
  qptArenaGiveConnection(&mesh->index->records, first);
}

inline qpfVertex* vertexOf(qpfVertex* v) { return v; }
inline qpfVertex* vertexOf(uint32_t link) { return qpfVertexAtLink(link); }

// qptFreeGroupTriLists of a list of pointers or links.
template <class Vertices>
void freeGroupTriLists(qptMesh* mesh, const Vertices* vertices, size_t count, bool whole) {
  qptMeshIndex& index = *mesh->index;
  for (size_t i = 0; i < count; ++i) {
    qpfVertex* v = vertexOf(vertices[i]);
    if (whole) {
      setListHead(v, nullptr);
      continue;
    }
    // note: the entries that stay keep their order; each link is written
    // only where an entry before it went.
    qptTriList* kept = nullptr;
    for (qptTriList* e = listHead(v); e != nullptr;) {
      qptTriList* next = qptTriListNext(e);
      const qptTriangle* t = qptTriListTriangle(e);
      const uint32_t k = static_cast<uint32_t>(e - t->entry);
      if ((t->prevBits & (1u << k)) != 0) {
        if (kept == nullptr) {
          if (listHead(v) != e) setListHead(v, e);
        } else if (kept->nextRef != qptTriListRef(e)) {
          kept->nextRef = qptTriListRef(e);
        }
        kept = e;
      } else {
        e->nextRef = 0;
      }
      e = next;
    }
    if (kept == nullptr) {
      setListHead(v, nullptr);
    } else {
      kept->nextRef = 0;
    }
    if (hasBackLinks(index, v)) linkBack(index, v);
  }
}

}  // namespace

void qptCreateConnection(qptMesh* mesh, qptTriangle* triangle, qptTriangle* neighbour, int32_t edge) {
  assert(edge >= 0 && edge <= 2);
  qptConnection* link = triangle->link;
  uint32_t more = 0;
  if (link[2].neighbourEdge != 0) {
    // note: the oldest of the three moves to the overflow chain's head; the
    // chain holds older ones only.
    auto* spilled = static_cast<qptConnection*>(
        qptArenaTakeConnection(&mesh->index->records, "quBlkAlloc failure in qptCreateConnection\n"));
    uint32_t& head = overflowHead(mesh, triangle);
    spilled[0].neighbourEdge = link[2].neighbourEdge & ~kQptMoreConnections;
    spilled[1].neighbourEdge = (link[2].neighbourEdge & kQptMoreConnections) != 0 ? head : 0u;
    head = qptArenaRef(spilled);
    more = kQptMoreConnections;
  }
  link[2].neighbourEdge = link[1].neighbourEdge | more;
  link[1].neighbourEdge = link[0].neighbourEdge;
  link[0].neighbourEdge = static_cast<uint32_t>(qptTriangleSlotAt(neighbour) << 3) | static_cast<uint32_t>(edge);
}

void qptFreeConnections(qptMesh* mesh, qptTriangle* triangle) {
  const uint32_t self = static_cast<uint32_t>(qptTriangleSlotAt(triangle) << 3);
  for (const qptConnection* c = qptFirstConnection(triangle); c != nullptr; c = qptConnectionNextIn(triangle, c)) {
    qptTriangle* u = qptConnectionNeighbour(c);
    assert(u != triangle && "no triangle is connected to itself");
    qptConnection* back = qptFirstConnection(u);
    while (back != nullptr && (back->neighbourEdge & ~7u) != self) back = qptConnectionNextIn(u, back);
    if (back != nullptr) removeConnection(mesh, u, back);
  }
  qptConnection* link = triangle->link;
  if ((link[2].neighbourEdge & kQptMoreConnections) != 0) {
    uint32_t& head = overflowHead(mesh, triangle);
    while (head != 0) {
      qptConnection* first = overflowAt(triangle, head);
      head = first[1].neighbourEdge;
      qptArenaGiveConnection(&mesh->index->records, first);
    }
  }
  for (int k = 0; k < 3; ++k) link[k].neighbourEdge = 0;
}

namespace {

// qptCreateTriLists of a triangle whose vertices' lists are in list order.
void listEntries(qptMesh* mesh, qptTriangle* triangle) {
  qptMeshIndex& index = *mesh->index;
  for (int k = 0; k < 3; ++k) {
    qptTriList* e = &triangle->entry[k];
    qpfVertex* v = triangle->vertex[k];
    triangle->prevBits |= 1u << k;
    qptTriList* head = listHead(v);
    e->nextRef = qptTriListRef(head);
    setListHead(v, e);
    if (hasBackLinks(index, v)) {
      const uint32_t ref = qptTriListRef(e);
      backLinkOf(index, ref) = 0;
      if (head != nullptr) backLinkOf(index, qptTriListRef(head)) = ref;
    }
  }
}

}  // namespace

void qptCreateTriLists(qptMesh* mesh, qptTriangle* triangle) {
  // note: a turn touches its own vertex's list and marks only.
  for (qpfVertex* v : triangle->vertex) qptNormaliseTriList(mesh, v);
  listEntries(mesh, triangle);
}

void qptFreeTriLists(qptMesh* mesh, qptTriangle* triangle) {
  qptMeshIndex& index = *mesh->index;
  for (int k = 0; k < 3; ++k) {
    qptTriList* e = &triangle->entry[k];
    if ((triangle->prevBits & (1u << k)) == 0) continue;
    triangle->prevBits &= ~(1u << k);
    // note: the entry of slot k is in the list of slot k's vertex (slots
    // change only while detached).
    qpfVertex* v = triangle->vertex[k];
    qptTriList* prev = entryBefore(index, v, e);
    qptTriList* next = qptTriListNext(e);
    if (prev != nullptr) {
      prev->nextRef = e->nextRef;
    } else {
      setListHead(v, next);
    }
    if (next != nullptr && hasBackLinks(index, v)) backLinkOf(index, e->nextRef) = qptTriListRef(prev);
    *e = qptTriList{};
  }
}

void qptFreeGroupTriLists(qptMesh* mesh, qpfVertex* const* vertices, size_t count, bool whole) {
  freeGroupTriLists(mesh, vertices, count, whole);
}

void qptFreeGroupTriLists(qptMesh* mesh, const uint32_t* links, size_t count, bool whole) {
  freeGroupTriLists(mesh, links, count, whole);
}

namespace {

// The triangles of one list that qualify: how many, and the last one seen.
struct QualifyTally {
  int found = 0;
  qptTriangle* u = nullptr;
  int edge = -1;
};

// qptMeshConnectingEdge for the edge from vj to vi, inline for the walks.
// (vj and vi are the links of the edge's vertices.)
[[gnu::always_inline]] inline int connectingEdge(const QptSamePatch& samePatch, uint32_t vj, uint32_t vi,
                                                 const qptTriangle* u) {
  if (!samePatch(u) || !usesVertexList(u, vi) || !usesVertexList(u, vj))
    return -1;
  return reverseEdge(u, vi, vj);
}

}  // namespace

int qptMeshConnectingEdge(const qptTriangle* t, int j, const qptTriangle* u) {
  // note: a triangle in the lists of t's vertices is one of t's mesh, so
  // the patch numbers compare.
  return connectingEdge(QptSamePatch(t), qptTriangleVertexLink(t, j), qptTriangleVertexLink(t, (j + 1) % 3), u);
}

void qptMeshConnectTriangle(qptMesh* mesh, qptTriangle* t) {
  for (qpfVertex* v : t->vertex) qptNormaliseTriList(mesh, v);
  const QptSamePatch samePatch(t);
  for (int j = 0; j < 3; ++j) {
    qpfVertex* vj = t->vertex[j];
    qpfVertex* vi = t->vertex[(j + 1) % 3];
    // A triangle U qualifies when it has T's patch, is in both vertices'
    // lists and runs along the edge the other way; the rule walks vj's list
    // in order and connects every such U. Each qualifying U lies in both
    // lists, once in each, so the two lists are walked side by side until
    // the shorter ends: when that one holds at most one U, it is the whole
    // answer, found in the steps of the shorter list. Only an edge of more
    // than two triangles walks vj's list again, in order. (The vertices'
    // lists are in list order from the first lines on: connections leave
    // the lists and the marks alone.)
    const uint32_t vjLink = qptTriangleVertexLink(t, j), viLink = qptTriangleVertexLink(t, (j + 1) % 3);
    auto edgeOf = [&](const qptTriangle* u) { return connectingEdge(samePatch, vjLink, viLink, u); };
    auto see = [&](QualifyTally& tally, qptTriangle* u) {
      const int k = edgeOf(u);
      if (k < 0) return;
      ++tally.found;
      tally.u = u;
      tally.edge = k;
    };
    // note: the walks follow the entries' references, which name their
    // triangles without a division.
    const qptTriList* a = listHead(vj);
    const qptTriList* b = listHead(vi);
    qptTriangle* ua = a != nullptr ? qptTriListTriangle(a) : nullptr;
    qptTriangle* ub = b != nullptr ? qptTriListTriangle(b) : nullptr;
    QualifyTally inA;
    QualifyTally inB;
    while (a != nullptr && b != nullptr) {
      see(inA, ua);
      see(inB, ub);
      a = qptTriListNext(a, &ua);
      b = qptTriListNext(b, &ub);
    }
    const QualifyTally& whole = a == nullptr ? inA : inB;
    if (whole.found == 0) continue;
    if (whole.found == 1) {
      qptCreateConnection(mesh, t, whole.u, j);
      qptCreateConnection(mesh, whole.u, t, whole.edge);
      continue;
    }
    for (const qptTriList* e = listHead(vj); e != nullptr; e = qptTriListNext(e)) {
      qptTriangle* u = qptTriListTriangle(e);
      const int k = edgeOf(u);
      if (k < 0) continue;
      qptCreateConnection(mesh, t, u, j);
      qptCreateConnection(mesh, u, t, k);
    }
  }
  listEntries(mesh, t);
}

void qptMeshDetachTriangle(qptMesh* mesh, qptTriangle* triangle) {
  qptFreeConnections(mesh, triangle);
  qptFreeTriLists(mesh, triangle);
}

void qptMeshRemoveTriangle(qptMesh* mesh, qptTriangle* triangle) {
  qptMeshUnlistTriangle(mesh, triangle);
  qptMeshDetachTriangle(mesh, triangle);
  qptMeshReleaseTriangle(mesh, triangle);
}

// --- Adding triangles ------------------------------------------------------------

qptTriangle* qptMeshAddTriangle(qptMesh* mesh, qpfPatch* patch, qpfVertex* a, qpfVertex* b, qpfVertex* c) {
  float normal[3] = {0, 0, 0};
  if (a == b || b == c || a == c ||
      (mesh->normals != 0 && qptTriangleNormal(a->point, b->point, c->point, normal) == 0)) {
    ++mesh->droppedCount;
    return nullptr;
  }
  QptArena& records = mesh->index->records;
  auto* t = static_cast<qptTriangle*>(qptArenaTakeTriangle(&records, "quBlkAlloc failure in qptMeshAddTriangle\n"));
  // note: the range's first piece is no record; its first word names the
  // side arrays (written here, where the range is surely usable).
  qptTriangleSides* sides = &mesh->sides;
  std::memcpy(records.base, &sides, sizeof sides);
  // note: every word of a new record reads as none when zero; the key's
  // side word follows from the assignment of -1 below.
  std::memset(static_cast<void*>(t), 0, sizeof(qptTriangle));
  t->patch = patch;
  t->vertex[0] = a;
  t->vertex[1] = b;
  t->vertex[2] = c;
  t->key = -1;
  const size_t slot = qptTriangleSlotAt(t);
  notePatchJoining(mesh, patch);
  if (sides->patchLinks != nullptr && slot >= sides->patchSlots) growPatchLinks(sides, slot);
  // note: a reused record must read as a new one in every side array in use.
  if (mesh->normals != 0 || slot < sides->normalSlots) qptSetTriangleFaceNormal(t, normal);
  if (slot < sides->scratchSlots) sides->scratch[slot] = 0;
  qptSetTrianglePrev(t, mesh->lastTriangle);
  if (mesh->lastTriangle != nullptr) {
    mesh->lastTriangle->next = t;
  } else {
    mesh->firstTriangle = t;
  }
  mesh->lastTriangle = t;
  subAppend(mesh, t);
  ++mesh->triangleCount;
  qptMeshConnectTriangle(mesh, t);
  return t;
}

int qptMeshCalcNormals(qptMesh* mesh) {
  if (mesh->normals != 0) return 0;
  qptTriangle* t = mesh->firstTriangle;
  while (t != nullptr) {
    qptTriangle* next = t->next;
    float normal[3];
    std::memcpy(normal, qptTriangleFaceNormal(t), sizeof normal);
    const int made = qptTriangleNormal(t->vertex[0]->point, t->vertex[1]->point, t->vertex[2]->point, normal);
    qptSetTriangleFaceNormal(t, normal);
    if (made == 0) {
      qptMeshRemoveTriangle(mesh, t);
      ++mesh->droppedCount;
    }
    t = next;
  }
  mesh->normals = 1;
  return 0;
}

// --- Kept geometries ---------------------------------------------------------------

void qptMeshKeepGeometry(qptMesh* mesh, qpfGeometry* geometry) {
  qpfPatch* patch = geometry->patch;
  qpfUnlinkGeometry(geometry);
  geometry->patch = patch;
  geometry->next = nullptr;
  geometry->prev = mesh->lastKept;
  if (mesh->lastKept != nullptr) {
    mesh->lastKept->next = geometry;
  } else {
    mesh->firstKept = geometry;
  }
  mesh->lastKept = geometry;
  geometry->scratch = -1;
}

void qptMeshReturnGeometry(qptMesh* mesh, qpfGeometry* geometry) {
  if (geometry->prev != nullptr) {
    geometry->prev->next = geometry->next;
  } else {
    mesh->firstKept = geometry->next;
  }
  if (geometry->next != nullptr) {
    geometry->next->prev = geometry->prev;
  } else {
    mesh->lastKept = geometry->prev;
  }
  qpfPatch* patch = geometry->patch;
  geometry->patch = nullptr;
  geometry->next = nullptr;
  geometry->prev = nullptr;
  if (patch != nullptr) qpfAddGeometry(patch, geometry);
}

// --- Counts and statistics -----------------------------------------------------------

int32_t MeshNoTriangles(const qptMesh* mesh) {
  if (mesh == nullptr) return qpgNullPointer("MeshNoTriangles");
  return mesh->triangleCount;
}

int32_t MeshNoVertices(const qptMesh* mesh) {
  if (mesh == nullptr) return qpgNullPointer("MeshNoVertices");
  return mesh->vertexCount;
}

int32_t MeshNoDropTri(const qptMesh* mesh) {
  if (mesh == nullptr) return qpgNullPointer("MeshNoDropTri");
  return mesh->droppedCount;
}

void qptMeshStats(qptMesh* mesh) {
  if (mesh == nullptr) return;
  settle(mesh);
  qpgPrint("NoTriangles %d, NoVertices %d, Hash table size %d\n", mesh->triangleCount, mesh->vertexCount,
           mesh->hashSize);
  int32_t total = 0;
  int32_t zeros = 0;
  for (int32_t b = 0; b < mesh->hashSize; ++b) {
    int32_t length = 0;
    for (const qpfVertex* v = mesh->hash[b]; v != nullptr; v = qpfVertexNext(v)) ++length;
    qpgPrint("%d ", length);
    total += length;
    if (length == 0) ++zeros;
  }
  qpgPrint("\nCounted total = %d, Optimum hit rate = %g, No zeros = %d\n", total,
           static_cast<double>(total) / mesh->hashSize, zeros);
}
