// Loading geometry into a triangle mesh; see ptmload.h.
#include "ptool/ptmload.h"

#include <sys/mman.h>

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <vector>

#include "pfile/pffile.h"
#include "pfile/pfgeom.h"
#include "pfile/pfobject.h"
#include "pfile/pfplist.h"
#include "pfile/pfvertex.h"
#include "ptool/ptmindex.h"
#include "util/edition.h"
#include "util/pgeneral.h"
#include "util/quprefetch.h"
#include "util/qu.h"

namespace {

// Takes the vertex chain out of a body without touching the vertices, whose
// parent still names the geometry (qptMeshAddVertex reads its patch there).
//
// note: a polygon's or strip's vertices that join the mesh enter it as
// copies in the vertex pool's compact part (qptMeshAddReadVertex), the
// read records going back at once: the mesh keeps one of every few
// vertices of a triangle soup, and those would otherwise hold every block
// of the read. The load walks the file's order, so the read's blocks empty
// one after another and go back to the system while the mesh grows (a
// patch's load opens a return of spans). A pmesh's pool vertices are all
// kept, and stay where they are.
template <class Body>
qpfVertex* takeChain(Body* body) {
  qpfVertex* first = body->first;
  body->first = nullptr;
  body->last = nullptr;
  body->vertexCount = 0;
  return first;
}

// The table hashes of a geometry's first vertices, in list order, as the
// load's prefetch worked them out ahead (none without it).
struct ReadHashes {
  const uint64_t* hash = nullptr;
  int count = 0;
  bool recent = true;  // their searches read the vertex cache first
};

// Vertex number i of a geometry whose read key is `key`, entered.
qpfVertex* addRead(qptMesh* mesh, qpfVertex* q, const QptReadKey& key, const ReadHashes& hashes, int32_t i) {
  if (i < hashes.count) return qptMeshAddKeyedVertex(mesh, q, key, hashes.hash[i], hashes.recent);
  return qptMeshAddKeyedVertex(mesh, q, key);
}

void loadFan(qptMesh* mesh, qpfPatch* patch, const QptReadKey& key, const ReadHashes& hashes, qpfVertex* chain) {
  qpfVertex* first = nullptr;
  qpfVertex* previous = nullptr;
  int32_t i = 0;
  for (qpfVertex* q = chain; q != nullptr; ++i) {
    qpfVertex* next = qpfVertexNext(q);
    qpfVertex* v = addRead(mesh, q, key, hashes, i);
    if (i == 0) first = v;
    if (i >= 2) qptMeshAddTriangle(mesh, patch, first, previous, v);
    previous = v;
    q = next;
  }
}

void loadTristrip(qptMesh* mesh, qpfPatch* patch, const QptReadKey& key, const ReadHashes& hashes,
                  qpfVertex* chain) {
  qpfVertex* older = nullptr;
  qpfVertex* previous = nullptr;
  int32_t i = 0;
  for (qpfVertex* q = chain; q != nullptr; ++i) {
    qpfVertex* next = qpfVertexNext(q);
    qpfVertex* v = addRead(mesh, q, key, hashes, i);
    if (i >= 2) {
      if (i % 2 == 0) {
        qptMeshAddTriangle(mesh, patch, older, previous, v);
      } else {
        qptMeshAddTriangle(mesh, patch, older, v, previous);
      }
    }
    older = previous;
    previous = v;
    q = next;
  }
}

// A triangle from three pool indexes, each checked against the pool's
// size; `at` gives the vertex of an index.
template <class At>
void addIndexed(qptMesh* mesh, qpfPatch* patch, const At& at, int64_t size, int32_t a, int32_t b, int32_t c) {
  if (a < 0 || b < 0 || c < 0 || a >= size || b >= size || c >= size) {
    ++mesh->droppedCount;
    return;
  }
  qptMeshAddTriangle(mesh, patch, at(a), at(b), at(c));
}

// The flags byte qptMeshAddVertex gives the vertices of a geometry.
uint8_t flagsOf(const qpfGeometry* g) { return g->patch != nullptr ? g->patch->vertexFlags : 0xff; }

// The read key of geometries one after another (qptMeshReadKey), worked
// out again only when a geometry's patch differs from the last one's: a
// patch's flags byte and the layout stay as they are while it loads.
class ReadKeys {
 public:
  const QptReadKey& of(const qpfGeometry* g) {
    if (!made_ || g->patch != patch_) {
      key_ = qptMeshReadKey(g);
      patch_ = g->patch;
      made_ = true;
    }
    return key_;
  }

 private:
  bool made_ = false;
  const qpfPatch* patch_ = nullptr;
  QptReadKey key_{};
};

// The first vertex of a polygon, strip or tristrip; none for other kinds.
const qpfVertex* firstListedVertex(const qpfGeometry* g) {
  switch (g->kind) {
    case kqpfPolygon:
    case kqpfPolystrip:
    case kqpfTristrip:
      return qpfGeometryVertexList(g)->first;
    default:
      return nullptr;
  }
}

// The memory a patch's load waits on is asked for ahead, in stages by
// distance: a geometry's first vertices (the lines after the first one, on
// the guess that its vertices were made one after another; a wrong guess
// only costs the request), then the vertex cache's entries of those
// vertices (QptVertexTable), then what the searches will read past it.
// While the cache answers most searches (a soup whose polygons share
// vertices with those read shortly before), that is only the table slots
// of the vertices the cache does not name; while it does not, the table
// slots come with the cache entries, then the standing vertices the slots
// name, then the triangles that head those vertices' lists (which the new
// triangles' connections read first), and the searches read the table
// alone but for a sample. The choice is made again every few hundred
// geometries from the searches of the cache since. Nothing is changed.
class LoadAhead {
 public:
  LoadAhead(const qptMesh* mesh, qpfGeometry* first)
      : mesh_(mesh), lines_(first), slots_(first), standing_(first), lists_(first) {}

  // The hashes worked out for geometry number `at`, due after before(at)
  // and before the next call (its ring entry is not reused till then).
  ReadHashes hashesOf(int64_t at) const {
    if (at >= slotsAt_) return {};
    const Hashes& h = ring_[at % kRing];
    return {h.hash, h.count, h.recent};
  }

  // Geometry number `at` of the patch is about to be loaded.
  void before(int64_t at) {
    if (at % kWindow == 0) choose();
    for (; lines_ != nullptr && linesAt_ < at + kLines; lines_ = lines_->next, ++linesAt_) {
      const qpfVertex* v = firstListedVertex(lines_);
      if (v == nullptr) continue;
      const auto address = reinterpret_cast<uintptr_t>(v);
      for (uintptr_t line = 0; line < 4; ++line) quPrefetch(reinterpret_cast<const void*>(address + 64 * line));
    }
    for (; slots_ != nullptr && slotsAt_ < at + kSlots; slots_ = slots_->next, ++slotsAt_) {
      Hashes& h = ring_[slotsAt_ % kRing];
      h.count = 0;
      const qpfVertex* v = firstListedVertex(slots_);
      if (v == nullptr) continue;
      const QptReadKey& key = keys_.of(slots_);
      const bool recent = searchesRecent(slotsAt_);
      h.recent = recent;
      for (; v != nullptr && h.count < kPerGeometry; v = qpfVertexNext(v)) {
        if (!(recent ? qptMeshPrefetchKeyedRecent(mesh_, v, key, &h.hash[h.count])
                     : qptMeshPrefetchKeyedSlot(mesh_, v, key, &h.hash[h.count])))
          break;
        if (missing_ && recent) qptMeshPrefetchTableSlot(mesh_, h.hash[h.count]);
        ++h.count;
      }
    }
    for (; standing_ != nullptr && standingAt_ < at + kStanding; standing_ = standing_->next, ++standingAt_) {
      const Hashes& h = ring_[standingAt_ % kRing];
      for (int i = 0; i < h.count; ++i) {
        if (missing_) {
          qptMeshPrefetchStanding(mesh_, h.hash[i]);
        } else {
          qptMeshPrefetchPastRecent(mesh_, h.hash[i]);
        }
      }
    }
    for (; lists_ != nullptr && listsAt_ < at + kLists; lists_ = lists_->next, ++listsAt_) {
      if (!missing_) continue;
      const Hashes& h = ring_[listsAt_ % kRing];
      for (int i = 0; i < h.count; ++i) qptMeshPrefetchList(mesh_, h.hash[i]);
    }
  }

 private:
  static constexpr int64_t kLines = 24;
  static constexpr int64_t kSlots = 16;
  static constexpr int64_t kStanding = 6;
  static constexpr int64_t kLists = 3;
  static constexpr int64_t kRing = 32;  // more than kSlots
  static constexpr int kPerGeometry = 8;
  static constexpr int64_t kWindow = 512;
  // note: while the cache misses, only the first geometries of each window
  // search it (the cache, a read more for each search, would only slow
  // them down): enough to see when it answers again.
  static constexpr int64_t kSample = 64;
  struct Hashes {
    int count = 0;
    bool recent = true;  // the searches read the cache (its entries were asked for)
    uint64_t hash[kPerGeometry];
  };
  // Whether the searches of geometry number `at` read the cache, as the
  // choice stands when its hashes are worked out.
  bool searchesRecent(int64_t at) const { return !missing_ || at % kWindow < kSample; }
  // The cache missed more than half the searches since the last choice.
  void choose() {
    const QptVertexTable::RecentCounts now = mesh_->index->table.recentCounts();
    const uint64_t searches = now.searches - counts_.searches;
    const uint64_t missed = now.missed - counts_.missed;
    if (searches != 0) missing_ = 2 * missed > searches;
    counts_ = now;
  }
  const qptMesh* mesh_;
  ReadKeys keys_;
  qpfGeometry* lines_;
  qpfGeometry* slots_;
  qpfGeometry* standing_;
  qpfGeometry* lists_;
  int64_t linesAt_ = 0;
  int64_t slotsAt_ = 0;
  int64_t standingAt_ = 0;
  int64_t listsAt_ = 0;
  bool missing_ = false;
  QptVertexTable::RecentCounts counts_{};
  Hashes ring_[kRing];
};

// Gives back to the system the pages of a pmesh's index array that the
// load has read for the last time, a few at a time, for arrays of 2 MiB or
// more: the array is freed with its pmesh after the load, and until then
// its faces would sit beside the triangles made of them.
// note: the array is the C heap's; its first and last pages, where the
// allocator's own words lie next to it, are kept, and a page given back
// reads zero if the allocator touches it again.
class IndicesBehind {
 public:
  IndicesBehind(const int32_t* begin, int64_t count)
      : from_(pageUp(reinterpret_cast<uintptr_t>(begin) + kPage)),
        end_(pageDown(reinterpret_cast<uintptr_t>(begin + count)) - kPage) {
    if (static_cast<uint64_t>(count) * sizeof(int32_t) < kLeast) end_ = 0;
  }
  // Every index before `at` has been read.
  void passed(const int32_t* at) {
    const uintptr_t to = std::min(pageDown(reinterpret_cast<uintptr_t>(at)), end_);
    if (to < from_ + kStep) return;
    (void)madvise(reinterpret_cast<void*>(from_), to - from_, MADV_DONTNEED);
    from_ = to;
  }

 private:
  static constexpr uintptr_t kPage = 4096;
  static constexpr uintptr_t kStep = uintptr_t{64} << 10;
  static constexpr uint64_t kLeast = uint64_t{2} << 20;
  static uintptr_t pageUp(uintptr_t at) { return (at + kPage - 1) & ~(kPage - 1); }
  static uintptr_t pageDown(uintptr_t at) { return at & ~(kPage - 1); }
  uintptr_t from_;  // the first page not given back
  uintptr_t end_;   // pages from here on are kept (0: none goes)
};

// Lets the vertex table go (lazy mode): it only finds equal vertices, and
// is built again from the chains when a vertex is hashed after this.
void dropVertexTable(qptMesh* mesh) {
  qptMeshIndex& index = *mesh->index;
  if (index.ordered || index.tableDropped) return;
  index.table.clear();
  index.tableDropped = true;
}

// The triangles of a pmesh's strip and face lists, `at` giving the vertex
// of a pool index below `size`.
template <class At>
void addTriangles(qptMesh* mesh, qpfPatch* patch, qpfPmesh* body, const At& at, int64_t size) {
  if (kqt::qEdition().hasStripLists) {
    for (qpfSList* sl = body->firstSList; sl != nullptr; sl = sl->next) {
      int64_t count = sl->vertexCount;
      if (count > sl->capacity) count = sl->capacity;
      const int32_t* s = sl->indices;
      IndicesBehind behind(s, sl->capacity);
      for (int64_t i = 0; i + 2 < count; ++i) {
        if (i % 2 == 0) {
          addIndexed(mesh, patch, at, size, s[i], s[i + 1], s[i + 2]);
        } else {
          addIndexed(mesh, patch, at, size, s[i], s[i + 2], s[i + 1]);
        }
        if ((i & 0x1fff) == 0) behind.passed(s + i);
      }
    }
  }
  for (qpfCList* cl = body->firstCList; cl != nullptr; cl = cl->next) {
    const int64_t pcount = cl->pcount;
    if (pcount < 3 || cl->faceCount <= 0) continue;
    const int32_t* f = qpfGetCListIndices(cl);
    int64_t faces = cl->faceCount;
    // note: never read past the stored indices, whatever the counts claim.
    const int64_t stored = cl->capacity;
    if (faces > stored / pcount) faces = stored / pcount;
    IndicesBehind behind(f, stored);
    for (int64_t face = 0; face < faces; ++face, f += pcount) {
      for (int64_t j = 2; j < pcount; ++j) addIndexed(mesh, patch, at, size, f[0], f[j - 1], f[j]);
      if ((face & 0x1fff) == 0) behind.passed(f);
    }
  }
}

// The triangles addTriangles makes of a pmesh at most.
size_t countTriangles(const qpfPmesh* body) {
  size_t count = 0;
  if (kqt::qEdition().hasStripLists) {
    for (const qpfSList* sl = body->firstSList; sl != nullptr; sl = sl->next) {
      const int64_t n = std::min<int64_t>(sl->vertexCount, sl->capacity);
      if (n > 2) count += static_cast<size_t>(n - 2);
    }
  }
  for (const qpfCList* cl = body->firstCList; cl != nullptr; cl = cl->next) {
    if (cl->pcount < 3 || cl->faceCount <= 0) continue;
    const int64_t faces = std::min<int64_t>(cl->faceCount, cl->capacity / cl->pcount);
    count += static_cast<size_t>(faces) * static_cast<size_t>(cl->pcount - 2);
  }
  return count;
}

// `last`: no geometry of the patch follows.
void loadPmesh(qptMesh* mesh, qpfPatch* patch, qpfGeometry* g, bool last) {
  qpfPmesh* body = qpfGeometryPmesh(g);
  const uint8_t flags = flagsOf(g);
  // note: the table takes its full size at once, so the slots asked for
  // below stay where they are and no growth moves the table.
  qptMeshReserveVertices(mesh, body->vertexCount);
  // note: the pool's vertices, by pool index, are the triangles' vertices.
  // Each new vertex joins the end of the mesh's pending list, so while every
  // one of them does (lazy mode, none equal to a standing vertex, no
  // settling of the list on the way) the list is the pool's table; else a
  // table of 4-byte links is made. Either lives while the triangles take
  // their room, at the load's peak.
  qptMeshIndex& index = *mesh->index;
  const QptVertexLinks& pending = index.pending;
  const size_t start = pending.size();
  bool inPending = !index.ordered && !index.tableDropped;
  // note: the list takes the pool's room at once (no doubling past it),
  // growing at least twofold so that many small pools stay linear.
  if (inPending && body->vertexCount > 0) {
    const size_t need = start + static_cast<size_t>(body->vertexCount);
    if (need > index.pending.capacity()) index.pending.reserve(std::max(need, 2 * index.pending.capacity()));
  }
  std::vector<uint32_t> table;
  int64_t poolSize = 0;
  // note: the table's slots lie all over a large table (a page walk each):
  // the slots of the vertices a good way on are asked for.
  constexpr int kAhead = 20;
  qpfVertex* ahead = body->first;
  for (int i = 0; i < kAhead && ahead != nullptr; ++i, ahead = qpfVertexNext(ahead)) qptMeshPrefetchVertex(mesh, ahead, flags);
  for (qpfVertex* q = takeChain(body); q != nullptr;) {
    qpfVertex* next = qpfVertexNext(q);
    if (ahead != nullptr) {
      qptMeshPrefetchVertex(mesh, ahead, flags);
      ahead = qpfVertexNext(ahead);
    }
    qpfVertex* v = qptMeshAddVertex(mesh, q);
    if (inPending && (v != q || pending.size() != start + static_cast<size_t>(poolSize) + 1)) {
      inPending = false;
      table.reserve(body->vertexCount > poolSize ? static_cast<size_t>(body->vertexCount) : 0);
      table.assign(pending.data() + start, pending.data() + start + static_cast<size_t>(poolSize));
    }
    if (!inPending) table.push_back(qpfVertexLink(v));
    ++poolSize;
    q = next;
  }
  // note: after the patch's last pool no vertex may come before the
  // unload, which releases the table anyway: when the pool is most of the
  // mesh, the table goes before the triangles take their room. Should a
  // vertex come after all, the table is built again once, at a cost the
  // pool's own load has paid for.
  if (last && 2 * poolSize >= static_cast<int64_t>(mesh->vertexCount)) dropVertexTable(mesh);
  // note: the record space populates no step past the pmesh's triangles.
  qptArenaExpect(&index.records, countTriangles(body));
  if (inPending) {
    // note: adding triangles hashes no vertex: the list stays as it is.
    addTriangles(mesh, patch, body, [&](int32_t i) { return pending[start + static_cast<size_t>(i)]; }, poolSize);
    assert(pending.size() >= start + static_cast<size_t>(poolSize) && "the pool's vertices still pending");
  } else {
    addTriangles(mesh, patch, body, [&](int32_t i) { return qpfVertexAtLink(table[static_cast<size_t>(i)]); }, poolSize);
  }
  qptArenaExpect(&index.records, 0);
  std::vector<uint32_t>().swap(table);
  qpfFreeGeometry(g);
}

}  // namespace

namespace {

int loadGeometry(qptMesh* mesh, qpfGeometry* geometry, bool last, ReadKeys* keys, const ReadHashes& hashes);

}  // namespace

int qptMeshLoadGeometry(qptMesh* mesh, qpfGeometry* geometry) {
  ReadKeys keys;
  return loadGeometry(mesh, geometry, false, &keys, ReadHashes{});
}

namespace {

int loadGeometry(qptMesh* mesh, qpfGeometry* geometry, bool last, ReadKeys* keys, const ReadHashes& hashes) {
  if (mesh == nullptr || geometry == nullptr) return qpgNullPointer("qptMeshLoadGeometry");
  qpfPatch* patch = geometry->patch;
  const bool pointLists = kqt::qEdition().hasPointLists;
  switch (geometry->kind) {
    case kqpfPolygon:
    case kqpfPolystrip:
      loadFan(mesh, patch, keys->of(geometry), hashes, takeChain(qpfGeometryVertexList(geometry)));
      qpfFreeGeometry(geometry);
      return 0;
    case kqpfTristrip:
      loadTristrip(mesh, patch, keys->of(geometry), hashes, takeChain(qpfGeometryVertexList(geometry)));
      qpfFreeGeometry(geometry);
      return 0;
    case kqpfPmesh:
      loadPmesh(mesh, patch, geometry, last);
      return 0;
    case kqpfSphereList:
    case kqpfLine:
    case kqpfText:
      qptMeshKeepGeometry(mesh, geometry);
      return 0;
    case kqpfPointList:
      if (pointLists) {
        qptMeshKeepGeometry(mesh, geometry);
        return 0;
      }
      break;
    default:
      break;
  }
  return qpgFail(kErrBadArgument, "Invalid geometry type given to MeshLoadGeometry (%d)\n", geometry->kind);
}

}  // namespace

int qptMeshLoadPatch(qptMesh* mesh, qpfPatch* patch) {
  if (mesh == nullptr || patch == nullptr) {
    const bool newest = kqt::qEdition().converter == kqt::ConverterBuild::Newest;
    return qpgNullPointer(newest ? "qptMeshLoadGeogroup" : "qptMeshLoadPatch");
  }
  LoadAhead ahead(mesh, patch->firstGeometry);
  // note: the read's blocks that empty while the mesh grows go back to the
  // system, to serve the mesh's records.
  quOpenSpanReturn();
  ReadKeys keys;
  int64_t at = 0;
  for (qpfGeometry* g = patch->firstGeometry; g != nullptr; ++at) {
    qpfGeometry* next = g->next;
    ahead.before(at);
    (void)loadGeometry(mesh, g, next == nullptr, &keys, ahead.hashesOf(at));
    g = next;
  }
  quCloseSpanReturn();
  return 0;
}

int qptMeshLoadLOD(qptMesh* mesh, qpfLOD* lod) {
  if (mesh == nullptr || lod == nullptr) return qpgNullPointer("qptMeshLoadLOD");
  for (qpfPatch* p = lod->firstPatch; p != nullptr; p = p->next) (void)qptMeshLoadPatch(mesh, p);
  return 0;
}

int qptMeshLoadObject(qptMesh* mesh, qpfObject* object) {
  if (mesh == nullptr || object == nullptr) return qpgNullPointer("qptMeshLoadObject");
  for (qpfLOD* l = object->firstLOD; l != nullptr; l = l->next) (void)qptMeshLoadLOD(mesh, l);
  return 0;
}

int qptMeshLoadFile(qptMesh* mesh, qpfFile* file) {
  if (mesh == nullptr || file == nullptr) return qpgNullPointer("qptMeshLoadFile");
  for (qpfObject* o = file->firstObject; o != nullptr; o = o->next) (void)qptMeshLoadObject(mesh, o);
  return 0;
}

int qptMeshLoadTriangle(qptMesh* mesh, qpfVertex* a, qpfVertex* b, qpfVertex* c) {
  if (mesh == nullptr || a == nullptr || b == nullptr || c == nullptr) return qpgNullPointer("qptMeshLoadTriangle");
  qpfPatch* patch = qpfVertexParent(a) != nullptr ? qpfVertexParent(a)->patch : nullptr;
  qpfVertex* slots[3] = {a, b, c};
  for (qpfVertex*& v : slots) {
    // note: a vertex still listed in a geometry is taken out of it first, so
    // the geometry's list never runs into the bucket chain.
    const qpfGeometry* g = qpfVertexParent(v);
    const uint8_t flags = g != nullptr && g->patch != nullptr ? g->patch->vertexFlags : 0xff;
    if (g == nullptr || g->patch == nullptr) qptMeshReportLooseVertex();
    qpfUnlinkVertex(v);
    v->marks = (v->marks & ~0xffu) | flags;
    v = qptMeshHashVertex(mesh, v);
  }
  qptMeshAddTriangle(mesh, patch, slots[0], slots[1], slots[2]);
  return 0;
}
