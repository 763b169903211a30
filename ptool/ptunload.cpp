// Unloading a triangle mesh: patch, LOD and mesh walkers, groups, the pmesh
// vertex pool and the triangle connection list; see ptunload.h.
#include "ptool/ptunload.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pfile/pfgeom.h"
#include "pfile/pfobject.h"
#include "pfile/pfplist.h"
#include "pfile/pfvertex.h"
#include "ptool/ptmindex.h"
#include "util/edition.h"
#include "util/pgeneral.h"
#include "util/qu.h"

bool qptWidePoolIndexes = false;
bool qptKeepPoolRecords = false;
bool qptPlainGroupWalks = false;

namespace {

constexpr uint32_t kModeStripLists = 0x20000;
constexpr uint32_t kModePmeshFlagged = 0x10000;

void returnKept(qptMesh* mesh, const qpfPatch* patch) {
  for (qpfGeometry* g = mesh->firstKept; g != nullptr;) {
    qpfGeometry* next = g->next;
    if (patch == nullptr || g->patch == patch) qptMeshReturnGeometry(mesh, g);
    g = next;
  }
}

// True when the patch's groups become pmeshes, false for tristrips.
bool unloadsAsPmesh(const qpfPatch* patch, uint32_t mode) {
  const bool kwl = kqt::qEdition().toolLine == kqt::ToolLine::Kwl;
  bool pmesh = mode != 0;
  if (kwl && pmesh && (mode & kModeStripLists) == 0) {
    pmesh = (mode & kModePmeshFlagged) != 0 && (patch->vertexFlags & (kqpfVertexNormal | kqpfVertexColour)) != 0;
  }
  return pmesh;
}

// True when every triangle of the patch has the same key: the patch is
// one group, so no triangle outside the group shares a connection with it.
bool oneKey(const qptMesh* mesh, const qpfPatch* patch) {
  // note: until a key other than -1 is written the keys have no side
  // array, and every key reads -1.
  if (mesh->sides.keySlots == 0) return true;
  const qptTriangle* first = qptMeshFirstPatchTriangle(mesh, patch);
  for (const qptTriangle* t = first; t != nullptr; t = qptMeshNextPatchTriangle(t)) {
    if (t->key != first->key) return false;
  }
  return true;
}

}  // namespace

void qptUnloadReleaseTriangle(qptMesh* mesh, qptTriangle* triangle) {
  // note: while the record space takes records back for good (a patch's
  // unload), a deferred triangle goes back at once without its
  // connections: the ones it still holds name triangles of its own group,
  // which go too, and the records they took wait for the next reset.
  if (!mesh->index->deferRelease || mesh->index->records.returnDepth != 0) {
    qptMeshReleaseTriangle(mesh, triangle);
    return;
  }
  qptClearPatchListed(triangle);
  mesh->index->released.push_back(triangle);
  --mesh->triangleCount;
}

void qptUnloadFlushReleased(qptMesh* mesh) {
  qptMeshIndex& index = *mesh->index;
  if (index.released.empty()) return;
  if (mesh->triangleCount == 0) {
    // note: no live triangle is left, so every connection record hangs
    // from a released triangle and none of them is read again.
    qptMeshResetRecords(mesh);
  } else {
    for (qptTriangle* t : index.released) {
      qptFreeConnections(mesh, t);
      qptMeshFreeTriangleRecord(mesh, t);
    }
  }
  std::vector<qptTriangle*>().swap(index.released);
}

namespace {

QptPatchGroups* knownGroups(qptMeshIndex& index, const qpfPatch* patch) {
  if (index.lastGroups != nullptr && index.lastGroupsPatch == patch) return index.lastGroups;
  auto found = index.groups.find(patch);
  if (found == index.groups.end()) return nullptr;
  index.lastGroupsPatch = patch;
  index.lastGroups = &found->second;
  return &found->second;
}

// The groups of a patch, made by one walk of its sub-list when missing.
QptPatchGroups& patchGroups(const qptMesh* mesh, const qpfPatch* patch) {
  qptMeshIndex& index = *mesh->index;
  if (QptPatchGroups* known = knownGroups(index, patch)) return *known;
  QptPatchGroups& made = index.groups[patch];
  for (qptTriangle* t = qptMeshFirstPatchTriangle(mesh, patch); t != nullptr;
       t = qptMeshNextPatchTriangle(t)) {
    made.keys[t->key].triangles.push_back(t);
  }
  index.lastGroupsPatch = patch;
  index.lastGroups = &made;
  return made;
}

// Calls f for each triangle of the group in sub-list order; f may take the
// triangle it is given (and only that one) out of the list.
template <class F>
void forEachGroupTriangle(qptMesh* mesh, const qpfPatch* patch, int32_t key, F f) {
  if (const std::vector<qptTriangle*>* group = qptGroupTriangles(mesh, patch, key)) {
    for (qptTriangle* t : *group) f(t);
    return;
  }
  for (qptTriangle* t = qptMeshFirstPatchTriangle(mesh, patch); t != nullptr;) {
    qptTriangle* next = qptMeshNextPatchTriangle(t);
    if (t->key == key) f(t);
    t = next;
  }
}

}  // namespace

size_t QptTriangleSet::slot(const qptTriangle* t) const {
  const uint64_t h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(t) >> 4) * 0x9e3779b97f4a7c15ULL;
  return static_cast<size_t>(h >> 32) & (slots_.size() - 1);
}

void QptTriangleSet::reserve(size_t n) {
  size_t size = 16;
  while (size < 2 * n) size *= 2;
  if (size <= slots_.size()) return;
  std::vector<const qptTriangle*> old(size, nullptr);
  old.swap(slots_);
  used_ = 0;
  for (const qptTriangle* u : old) {
    if (u != nullptr) insert(u);
  }
}

void QptTriangleSet::insert(const qptTriangle* t) {
  if (2 * (used_ + 1) > slots_.size()) reserve(std::max<size_t>(8, used_ + 1) * 2);
  for (size_t i = slot(t);; i = (i + 1) & (slots_.size() - 1)) {
    if (slots_[i] == t) return;
    if (slots_[i] == nullptr) {
      slots_[i] = t;
      ++used_;
      return;
    }
  }
}

bool QptTriangleSet::contains(const qptTriangle* t) const {
  if (slots_.empty()) return false;
  for (size_t i = slot(t);; i = (i + 1) & (slots_.size() - 1)) {
    if (slots_[i] == t) return true;
    if (slots_[i] == nullptr) return false;
  }
}

QptGroupIndexScope::QptGroupIndexScope(qptMesh* mesh) : mesh_(qptPlainGroupWalks ? nullptr : mesh) {
  if (mesh_ != nullptr) ++mesh_->index->groupScopes;
}

QptGroupIndexScope::~QptGroupIndexScope() {
  if (mesh_ == nullptr) return;
  qptMeshIndex& index = *mesh_->index;
  if (--index.groupScopes != 0) return;
  std::unordered_map<const qpfPatch*, QptPatchGroups>().swap(index.groups);
  index.lastGroupsPatch = nullptr;
  index.lastGroups = nullptr;
}

void qptGroupIndexEdit(qptMeshIndex& index, qptTriangle* t, QptGroupEdit edit) {
  QptPatchGroups* groups = knownGroups(index, t->patch);
  if (groups == nullptr) return;
  if (groups->lastGroup == nullptr || groups->lastKey != t->key) {
    groups->lastGroup = &groups->keys[t->key];
    groups->lastKey = t->key;
  }
  QptKeyGroup& group = *groups->lastGroup;
  group.edited = true;
  if (group.stale) return;
  switch (edit) {
    case QptGroupEdit::Appended:
      group.stale = true;
      break;
    case QptGroupEdit::Fronted:
      group.fronted.push_back(t);
      break;
    case QptGroupEdit::Removed: {
      // note: a triangle put back is taken again soon (it starts the next
      // strip): the search from the newest end is short.
      auto it = std::find(group.fronted.rbegin(), group.fronted.rend(), t);
      if (it != group.fronted.rend()) {
        group.fronted.erase(std::next(it).base());
      } else {
        if (group.next == 0 && group.fronted.empty()) group.gone.reserve(group.triangles.size());
        group.gone.insert(t);
      }
      break;
    }
  }
}

const std::vector<qptTriangle*>* qptGroupTriangles(qptMesh* mesh, const qpfPatch* patch, int32_t key) {
  if (mesh->index->groupScopes == 0) return nullptr;
  QptPatchGroups& groups = patchGroups(mesh, patch);
  auto found = groups.keys.find(key);
  if (found == groups.keys.end()) {
    static const std::vector<qptTriangle*> none;
    return &none;
  }
  QptKeyGroup& group = found->second;
  if (group.edited) {
    group = QptKeyGroup{};
    for (qptTriangle* t = qptMeshFirstPatchTriangle(mesh, patch); t != nullptr;
         t = qptMeshNextPatchTriangle(t)) {
      if (t->key == key) group.triangles.push_back(t);
    }
  }
  return &group.triangles;
}

qptTriangle* qptGroupFirstFree(const qptMesh* mesh, QptGroupCursor* cursor) {
  if (mesh->index->groupScopes != 0) {
    QptPatchGroups& groups = patchGroups(mesh, cursor->patch);
    auto found = groups.keys.find(cursor->key);
    if (found == groups.keys.end()) return nullptr;
    QptKeyGroup& group = found->second;
    if (!group.stale) {
      if (!group.fronted.empty()) return group.fronted.back();
      while (group.next < group.triangles.size() && group.gone.contains(group.triangles[group.next])) ++group.next;
      if (group.next < group.triangles.size()) return group.triangles[group.next];
      // note: the group is done; what it held is not read again.
      group = QptKeyGroup{};
      group.edited = true;
      return nullptr;
    }
    // note: a triangle was appended to the group: the cursor's walk finds
    // the first free one.
  }
  qptTriangle* head = qptMeshFirstPatchTriangle(mesh, cursor->patch);
  if (head == nullptr) return nullptr;
  if (head->key == cursor->key) return head;
  // note: triangles before the resume point are of other keys and stay in
  // the list while this group unloads; triangles given back by the strip
  // builder go to the front, where the head test above finds them.
  qptTriangle* t = qptMeshNextPatchTriangle(cursor->resume != nullptr ? cursor->resume : head);
  if (cursor->resume == nullptr) cursor->resume = head;
  while (t != nullptr && t->key != cursor->key) {
    cursor->resume = t;
    t = qptMeshNextPatchTriangle(t);
  }
  return t;
}

void qptMeshEmitVertex(qptMesh* mesh, qpfGeometry* geometry, qpfVertex* vertex, qpfSList* strip, int32_t index) {
  if (strip != nullptr) {
    qpfCreateSListVertex(strip, index);
    return;
  }
  if (qpfVertexParent(vertex) == nullptr) {
    qptMeshUnhashVertex(mesh, vertex);
    qpfSetVertexPrev(vertex, nullptr);
    qpfAddVERTEX(geometry, vertex);
    return;
  }
  qpfVertex* copy = qpfCreateVertex();
  std::memcpy(copy->point, vertex->point, sizeof copy->point);
  qpfCopyVertexAttributes(copy, vertex);
  qpfAddVERTEX(geometry, copy);
}

namespace {

// The pool index of each vertex of a group, kept in its marks word. While
// the pool is made, an index takes the bits between the flags byte and the
// two list bits (up to 2^22 - 1). A larger group gets its indexes only once
// every vertex is emitted (nothing reads a flags byte after that until the
// indexes are cleared), and then the flags byte as well: 30 bits. The
// flags bytes are kept aside meanwhile and put back by clear. Where the
// emission reads no flags byte (atOnce), a wide index goes into place as
// its vertex is emitted, while the record is at hand.
class PoolIndexes {
 public:
  explicit PoolIndexes(size_t used)
      : narrow_(!qptWidePoolIndexes && used <= static_cast<size_t>(kQptMarkIndexMask >> kQptMarkIndexShift) + 1) {}
  // Before the first set: the emission reads no flags byte.
  void atOnce() { atOnce_ = !narrow_; }
  // The vertex that gets the next index (in emission order).
  void set(qpfVertex* v, int32_t index) {
    if (narrow_) {
      v->marks = (v->marks & ~kQptMarkIndexMask) | (static_cast<uint32_t>(index) << kQptMarkIndexShift);
    } else if (atOnce_) {
      flags_.push_back(static_cast<uint8_t>(v->marks & 0xff));
      v->marks = (v->marks & ~kWideMask) | static_cast<uint32_t>(index);
    } else {
      order_.push_back(v);
    }
  }
  // Every vertex is emitted: wide indexes go into place.
  void finish() {
    if (narrow_ || atOnce_) return;
    flags_.resize(order_.size());
    for (size_t i = 0; i < order_.size(); ++i) {
      qpfVertex* v = order_[i];
      flags_[i] = static_cast<uint8_t>(v->marks & 0xff);
      v->marks = (v->marks & ~kWideMask) | static_cast<uint32_t>(i);
    }
  }
  int32_t get(const qpfVertex* v) const {
    if (narrow_) return static_cast<int32_t>((v->marks & kQptMarkIndexMask) >> kQptMarkIndexShift);
    return static_cast<int32_t>(v->marks & kWideMask);
  }
  // Clears the indexes and the used marks of the group's vertices, which
  // forEachUsed(f) calls f for.
  template <class ForEach>
  void clear(ForEach forEachUsed) {
    if (narrow_) {
      forEachUsed([](qpfVertex* v) { v->marks &= ~(kQptMarkIndexMask | kQptMarkUsed); });
      return;
    }
    if (atOnce_) {
      // note: every used vertex holds its index.
      forEachUsed([&](qpfVertex* v) {
        v->marks = (v->marks & ~(kWideMask | kQptMarkUsed)) | flags_[v->marks & kWideMask];
      });
      return;
    }
    for (size_t i = 0; i < order_.size(); ++i) {
      qpfVertex* v = order_[i];
      v->marks = (v->marks & ~kWideMask) | flags_[i];
    }
    forEachUsed([](qpfVertex* v) { v->marks &= ~kQptMarkUsed; });
  }

 private:
  static constexpr uint32_t kWideMask = kQptMarkIndexMask | 0xffu;
  bool narrow_;
  bool atOnce_ = false;
  std::vector<qpfVertex*> order_;  // wide: the vertices by index
  std::vector<uint8_t> flags_;     // wide: their flags bytes, by index
};

// qptMeshCreatePmeshVertices; the group's triangles are counted into
// *triangles. The pool's table is kept as pointers with `poolPointers`
// (poolTable), else as links (poolLinks).
// note: the walk the pool follows visits every vertex of the hash in bucket
// and chain order, takes the group's entries out of its triangle list, turns
// the rest of the list over, and emits the vertex when it lost an entry. The
// same result comes cheaper in three steps: the group's entries leave in one
// walk of each of its vertices' lists (none when the group is the whole
// mesh: every list empties), only the group's vertices are visited in chain
// order (sorted, or by the chain walk when they are many), and every list is
// turned over at once by flipping the mesh's list parity.
qpfGeometry* createPmeshVertices(qptMesh* mesh, qpfPatch* patch, int32_t key, bool poolPointers, int32_t* triangles) {
  qpfGeometry* pmesh = qpfCreatePmesh();
  qptMeshIndex& meshIndex = *mesh->index;
  // note: the used vertices are held as 4-byte links: the list lives
  // beside every triangle and the mesh's waiting list, at the unload's peak.
  // While every vertex of the mesh waits in that list (none in a chain),
  // the used ones are its marked ones (in any order: nothing below depends
  // on it), and when the group uses them all the waiting list is the used
  // list itself.
  QptVertexLinks own;
  QptVertexLinks* usedList = &own;
  bool fromWaiting = !meshIndex.ordered && !meshIndex.gone && mesh->vertexCount > 0 &&
                     meshIndex.pending.size() == static_cast<size_t>(mesh->vertexCount);
  for (int32_t b = 0; b < mesh->hashSize && fromWaiting; ++b) fromWaiting = mesh->hash[b] == nullptr;
  // note: a group that is its whole patch is most often most of the mesh:
  // the list takes room for every vertex at once (pages it never writes
  // cost no memory), so no growth copies it while the triangles are all
  // still there.
  if (!fromWaiting && meshIndex.deferRelease) own.reserve(static_cast<size_t>(std::max(mesh->vertexCount, 0)));
  *triangles = 0;
  size_t marked = 0;
  forEachGroupTriangle(mesh, patch, key, [&](qptTriangle* t) {
    ++*triangles;
    for (qpfVertex* v : t->vertex) {
      if ((v->marks & kQptMarkUsed) == 0) {
        v->marks |= kQptMarkUsed;
        ++marked;
        if (!fromWaiting) own.push_back(v);
      }
    }
    // note: the group's entries leave their lists together, below.
    t->prevBits &= ~kQptTriangleEntries;
  });
  if (fromWaiting && marked == meshIndex.pending.size()) {
    usedList = &meshIndex.pending;
  } else if (fromWaiting) {
    own.reserve(marked);
    for (size_t i = 0; i < meshIndex.pending.size(); ++i) {
      qpfVertex* v = meshIndex.pending[i];
      if ((v->marks & kQptMarkUsed) != 0) own.push_back(v);
    }
  }
  QptVertexLinks& used = *usedList;
  qptFreeGroupTriLists(mesh, used.data(), used.size(), *triangles == mesh->triangleCount);
  PoolIndexes indexes(used.size());
  int32_t index = 0;
  // The pool in list order: pointers for a builder that reads it, else
  // links, for the compaction at the patch's end.
  std::vector<qpfVertex*>& pool = meshIndex.poolTable;
  QptVertexLinks& poolLinks = meshIndex.poolLinks;
  pool.clear();
  poolLinks.release();
  const auto keep = [&](qpfVertex* v) {
    if (poolPointers) {
      pool.push_back(v);
    } else {
      poolLinks.push_back(v);
    }
  };
  const auto reserveKept = [&](size_t n) {
    if (poolPointers) {
      pool.reserve(n);
    } else {
      poolLinks.reserve(n);
    }
  };
  // note: the sorted walk below holds the vertices' links in chain order:
  // the list of used vertices goes before the pool's table takes its room.
  std::vector<uint32_t> chain;
  // The vertices the indexes are cleared for, besides those still in `used`.
  const std::vector<uint32_t>* sorted = &chain;
  qpfPmesh* body = qpfGeometryPmesh(pmesh);
  auto emit = [&](qpfVertex* v) {
    indexes.set(v, index++);
    qptMeshEmitVertex(mesh, pmesh, v, nullptr, 0);
    keep(body->last);
  };
  const bool fewVertices = used.size() * 8 < static_cast<size_t>(mesh->vertexCount);
  if (!fewVertices && !meshIndex.ordered) {
    // Without moves no two vertices are equal: the chain order of the used
    // vertices is their sorted order, and they are visited from an array
    // instead of by a walk of every chain.
    bool unchained = true;
    for (int32_t b = 0; b < mesh->hashSize && unchained; ++b) unchained = mesh->hash[b] == nullptr;
    // note: when the group holds every triangle and every vertex, none in a
    // chain yet, each vertex leaves the waiting list for the pool: the list
    // goes before the sort takes its room (the sort empties it when it is
    // the used list), and a vertex that stays after all (still in a triangle
    // list) goes back to it (the chains are sorted from the list whatever
    // its order).
    const bool allLeave = unchained && used.size() == meshIndex.pending.size() && *triangles == mesh->triangleCount;
    if (allLeave && usedList != &meshIndex.pending) meshIndex.pending.release();
    qptSortChainLinks(mesh, &used, &chain);
    // note: a pool of links whose vertices all move is the chain order
    // itself: it is copied only from the first vertex that does not move.
    size_t movedLead = poolPointers ? 0 : chain.size();
    if (poolPointers) reserveKept(chain.size());
    // note: with no chain to settle, a vertex is moved or copied without
    // its flags byte being read.
    if (unchained) indexes.atOnce();
    bool moved = false;
    constexpr size_t kAhead = 16;
    for (size_t i = 0; i < chain.size(); ++i) {
      if (i + kAhead < chain.size()) {
        // note: a record may lie over two cache lines; both are written.
        const auto* ahead = reinterpret_cast<const char*>(qpfVertexAtLink(chain[i + kAhead]));
        __builtin_prefetch(ahead, 1);
        __builtin_prefetch(ahead + sizeof(qpfVertex) - 1, 1);
      }
      qpfVertex* v = qpfVertexAtLink(chain[i]);
      if (unchained && qpfVertexParent(v) == nullptr) {
        // note: no vertex is in a chain yet, so one that moves to the pool
        // leaves only the waiting list (filtered below): the chains are
        // never settled for it.
        indexes.set(v, index++);
        qpfAddVERTEX(pmesh, v);
        if (movedLead > i) continue;
        keep(v);
        moved = true;
      } else {
        if (movedLead > i) {
          movedLead = i;
          reserveKept(chain.size());
          poolLinks.links().assign(chain.begin(), chain.begin() + static_cast<std::ptrdiff_t>(i));
        }
        emit(v);
        if (allLeave) meshIndex.pending.push_back(v);
      }
    }
    if (movedLead > 0) moved = true;
    if (movedLead == chain.size() && !chain.empty()) {
      poolLinks.links().swap(chain);
      sorted = &poolLinks.links();
    }
    if (moved) {
      if (!meshIndex.tableDropped) {
        meshIndex.table.clear();
        meshIndex.tableDropped = true;
      }
      std::vector<uint32_t>& waiting = meshIndex.pending.links();
      waiting.erase(std::remove_if(waiting.begin(), waiting.end(),
                                   [&](uint32_t link) { return qpfVertexParent(qpfVertexAtLink(link)) == pmesh; }),
                    waiting.end());
    }
  } else if (fewVertices) {
    reserveKept(used.size());
    // Without moves no two vertices are equal: chain order is key order.
    // After moves or break-aways equal vertices stand in one run of their
    // chain, in run order.
    std::vector<std::pair<QptVertexKey, qpfVertex*>> keyed(used.size());
    for (size_t i = 0; i < used.size(); ++i) {
      qptMakeVertexKey(mesh, used[i], &keyed[i].first);
      keyed[i].second = used[i];
    }
    const QptRunLess less;
    std::sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) { return less(a.first, b.first); });
    for (size_t i = 0; i < keyed.size();) {
      size_t end = i + 1;
      while (end < keyed.size() && !less(keyed[i].first, keyed[end].first)) ++end;
      QptVertexRun probe{};
      static_cast<QptVertexKey&>(probe) = keyed[i].first;
      const auto run = end - i == 1 || !mesh->index->ordered ? mesh->index->runs.end() : mesh->index->runs.find(probe);
      if (run == mesh->index->runs.end()) {
        for (; i < end; ++i) emit(keyed[i].second);
        continue;
      }
      // note: emitting may move a vertex out of its chain: collect first.
      std::vector<qpfVertex*> inRun;
      for (qpfVertex* v = run->first; v != nullptr; v = v == run->last ? nullptr : qpfVertexNext(v))
        if ((v->marks & kQptMarkUsed) != 0) inRun.push_back(v);
      for (qpfVertex* v : inRun) emit(v);
      i = end;
    }
  } else {
    reserveKept(used.size());
    for (int32_t b = 0; b < mesh->hashSize; ++b) {
      for (qpfVertex* v = qptMeshBucketHead(mesh, b); v != nullptr;) {
        qpfVertex* next = qpfVertexNext(v);
        if ((v->marks & kQptMarkUsed) != 0) emit(v);
        v = next;
      }
    }
  }
  indexes.finish();
  forEachGroupTriangle(mesh, patch, key, [&](qptTriangle* t) {
    for (int k = 0; k < 3; ++k) t->index[k] = indexes.get(t->vertex[k]);
  });
  indexes.clear([&](auto f) {
    for (size_t i = 0; i < used.size(); ++i) f(used[i]);
    // note: the chain order lies all over memory: the records a few links
    // on are asked for.
    constexpr size_t kAhead = 16;
    const std::vector<uint32_t>& links = *sorted;
    for (size_t i = 0; i < links.size(); ++i) {
      if (i + kAhead < links.size()) __builtin_prefetch(qpfVertexAtLink(links[i + kAhead]), 1);
      f(qpfVertexAtLink(links[i]));
    }
  });
  meshIndex.poolOwner = pmesh;
  ++meshIndex.listFlips;
  qpfAddGeometry(patch, pmesh);
  return pmesh;
}

// qptMeshUnloadTriPmesh of a group of `count` triangles.
void unloadTriPmesh(qptMesh* mesh, qpfGeometry* pmesh, qpfPatch* patch, int32_t key, int32_t count) {
  qpfCList* list = qpfCreateCList(3, count);
  int32_t face = 0;
  forEachGroupTriangle(mesh, patch, key, [&](qptTriangle* t) {
    qpfSetCListFace(list, face++, t->index);
    if (mesh->index->deferRelease) {
      qptMeshUnlistTriangle(mesh, t);
      qptFreeTriLists(mesh, t);
      qptUnloadReleaseTriangle(mesh, t);
    } else {
      qptMeshRemoveTriangle(mesh, t);
    }
  });
  qpfAddCList(pmesh, list);
}

}  // namespace

qpfGeometry* qptMeshCreatePmeshVertices(qptMesh* mesh, qpfPatch* patch, int32_t key) {
  int32_t triangles = 0;
  return createPmeshVertices(mesh, patch, key, true, &triangles);
}

void qptMeshUnloadTriPmesh(qptMesh* mesh, qpfGeometry* pmesh, qpfPatch* patch, int32_t key) {
  int32_t count = 0;
  forEachGroupTriangle(mesh, patch, key, [&](const qptTriangle*) { ++count; });
  unloadTriPmesh(mesh, pmesh, patch, key, count);
}

void qptMeshUnloadStripLists(qptMesh* mesh, qpfGeometry* pmesh, qpfPatch* patch, int32_t key) {
  QptGroupCursor cursor{patch, key};
  while (qptTriangle* t = qptGroupFirstFree(mesh, &cursor)) qptMeshMakeStrip(t, mesh, patch, pmesh);
}

namespace {

// A pmesh made by an unload, with its pool in list order.
struct MadePool {
  qpfGeometry* pmesh;
  std::vector<qpfVertex*> order;
};

// The pool of the pmesh just unloaded, in list order: the table it was made
// with, unless the unload took that over (then a walk of the list).
std::vector<qpfVertex*> takePoolOrder(qptMesh* mesh, qpfGeometry* pmesh) {
  qptMeshIndex& index = *mesh->index;
  std::vector<qpfVertex*> order;
  const auto count = qpfGetVertexCount(pmesh);
  if (index.poolOwner == pmesh && static_cast<int64_t>(index.poolTable.size()) == count) {
    order.swap(index.poolTable);
  } else if (index.poolOwner == pmesh && count > 0 && static_cast<int64_t>(index.poolLinks.size()) == count) {
    order.resize(index.poolLinks.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = index.poolLinks[i];
  } else {
    order.reserve(static_cast<size_t>(std::max(0, qpfGetVertexCount(pmesh))));
    for (qpfVertex* v = qpfGetFrstVERTEX(pmesh); v != nullptr; v = qpfVertexNext(v)) order.push_back(v);
  }
  index.poolOwner = nullptr;
  std::vector<qpfVertex*>().swap(index.poolTable);
  index.poolLinks.release();
  return order;
}

// Sorts vertex links, which is sorting their records by address. note: a
// radix sort, a few bits a pass, over only the bits in which they differ.
void sortByAddress(std::vector<uint32_t>* links) {
  if (links->size() < 2) return;
  const auto [lowest, highest] = std::minmax_element(links->begin(), links->end());
  const uint32_t low = *lowest;
  const uint32_t range = *highest - low;
  constexpr unsigned kBits = 11;
  constexpr uint32_t kDigit = (uint32_t{1} << kBits) - 1;
  std::vector<uint32_t> other(links->size());
  std::vector<size_t> start(kDigit + 1);
  for (unsigned shift = 0; shift < 32 && (range >> shift) != 0; shift += kBits) {
    std::fill(start.begin(), start.end(), 0);
    const auto digit = [&](uint32_t link) { return static_cast<size_t>(((link - low) >> shift) & kDigit); };
    for (const uint32_t link : *links) ++start[digit(link)];
    size_t at = 0;
    for (size_t& s : start) at += std::exchange(s, at);
    for (const uint32_t link : *links) other[start[digit(link)]++] = link;
    links->swap(other);
  }
}

// Moves the pool of a pmesh into compact records in pool order, so that
// the walks of the pool after the unload (the writers) read it as it lies.
// Due once no triangle names the pool's vertices. The old records go back
// in address order: each span empties at once and goes back to the system,
// and the walk of their chain reads them as they lie.
void compactPool(MadePool* made) {
  std::vector<qpfVertex*>& order = made->order;
  qpfPmesh* body = qpfGeometryPmesh(made->pmesh);
  if (qptKeepPoolRecords || order.empty() || body == nullptr ||
      static_cast<int64_t>(order.size()) != body->vertexCount)
    return;
  // note: the old records are kept as links, half the room of pointers,
  // while the new ones are made beside them (the compaction's peak).
  std::vector<uint32_t> old(order.size());
  for (size_t i = 0; i < order.size(); ++i) old[i] = qpfVertexLink(order[i]);
  if (!qpfRelocateVertices(order.data(), static_cast<int64_t>(order.size()))) return;
  for (size_t i = 0; i < order.size(); ++i) {
    qpfSetVertexPrev(order[i], i > 0 ? order[i - 1] : nullptr);
    qpfSetVertexNext(order[i], i + 1 < order.size() ? order[i + 1] : nullptr);
  }
  body->first = order.front();
  body->last = order.back();
  std::vector<qpfVertex*>().swap(order);
  sortByAddress(&old);
  for (size_t i = 0; i < old.size(); ++i)
    qpfSetVertexNext(qpfVertexAtLink(old[i]), i + 1 < old.size() ? qpfVertexAtLink(old[i + 1]) : nullptr);
  quOpenSpanReturn();
  (void)qpfFreeVertexList(qpfVertexAtLink(old.front()));
  quCloseSpanReturn();
}

// Lets the mesh's waiting list go before `patch` unloads as tristrips,
// when the patch holds every triangle of the mesh and every vertex waits in
// the list with a triangle: each then leaves the hash with its triangles
// during the unload, and the list, which would only be emptied at the end,
// takes no room meanwhile.
void dropWaitingList(qptMesh* mesh, const qpfPatch* patch) {
  qptMeshIndex& index = *mesh->index;
  if (index.ordered || index.gone || mesh->triangleCount <= 0 || index.onlyPatch != patch ||
      mesh->sides.patchLinks != nullptr || index.pending.size() != static_cast<size_t>(mesh->vertexCount))
    return;
  for (int32_t b = 0; b < mesh->hashSize; ++b) {
    if (mesh->hash[b] != nullptr) return;
  }
  // note: a vertex in the mesh names the head of its triangle list as its parent.
  for (size_t i = 0; i < index.pending.size(); ++i) {
    if (qpfVertexParent(index.pending[i]) == nullptr) return;
  }
  index.pending.release();
  index.pendingDropped = true;
}

// qptMeshUnloadGroup; a pmesh made goes to `made` while triangles are
// handed back at the patch's end, else its pool is compacted at once.
void unloadGroup(qptTriangle* first, qptMesh* mesh, qpfPatch* patch, uint32_t mode, std::vector<MadePool>* made) {
  const bool kwl = kqt::qEdition().toolLine == kqt::ToolLine::Kwl;
  if (!unloadsAsPmesh(patch, mode)) {
    qptMeshMakeStrip(first, mesh, patch, nullptr);
    return;
  }
  const int32_t key = first->key;
  const int32_t n = static_cast<int32_t>(mode & 0xff);
  const bool stripLists = !kwl && (mode & kModeStripLists) != 0;
  // note: polygons need the triangles' normals; a mesh without them drops
  // its degenerate triangles now, the group's builder makes the normals it
  // needs from the points, and only the triangles left get theirs kept, so
  // the group's normals never take room beside the whole mesh.
  const bool makeNormals = !stripLists && n != 0 && mesh->normals == 0;
  if (makeNormals) qptMeshDropDegenerateTriangles(mesh);
  int32_t triangles = 0;
  // note: only the polygon builder reads the pool's table of pointers,
  // for attributes.
  const bool poolPointers = !stripLists && n != 0 && qptPolygonsReadAttributes(patch);
  qpfGeometry* g = createPmeshVertices(mesh, patch, key, poolPointers, &triangles);
  if (stripLists) {
    qptMeshUnloadStripLists(mesh, g, patch, key);
  } else if (makeNormals) {
    qptMeshUnloadPolyPmeshFromPoints(mesh, g, patch, key, n < 3 ? 3 : n);
    (void)qptMeshCalcNormals(mesh);
  } else if (n != 0) {
    qptMeshUnloadGeometryAsPolyPmesh(mesh, g, patch, key, n < 3 ? 3 : n);
  } else {
    unloadTriPmesh(mesh, g, patch, key, triangles);
  }
  MadePool pool{g, takePoolOrder(mesh, g)};
  // note: the group's triangles still name the old records until they are
  // handed back.
  if (!mesh->index->deferRelease) {
    compactPool(&pool);
  } else if (made != nullptr) {
    made->push_back(std::move(pool));
  }
}

}  // namespace

void qptMeshUnloadGroup(qptTriangle* first, qptMesh* mesh, qpfPatch* patch, uint32_t mode) {
  unloadGroup(first, mesh, patch, mode, nullptr);
}

int qptMeshUnloadPatch(qpfPatch* patch, qptMesh* mesh, uint32_t mode) {
  const char* name = kqt::qEdition().converter == kqt::ConverterBuild::Newest ? "qptMeshUnloadGeogroup"
                                                                              : "qptMeshUnloadPatch";
  if (patch == nullptr || mesh == nullptr) return qpgNullPointer(name);
  mesh->index->deferRelease = oneKey(mesh, patch);
  mesh->index->deferUnhash = !unloadsAsPmesh(patch, mode);
  if (mesh->index->deferUnhash) dropWaitingList(mesh, patch);
  // note: an unload takes no record: the pieces of the record space it
  // empties go back to the system as it goes.
  qptArenaOpenReturn(&mesh->index->records);
  // note: the copies an unload makes of vertices (strips) are few beside the
  // pool, at the peak: the pool makes no span ahead meanwhile.
  quHoldSpansAhead();
  // note: a patch of one key is one group: its walks read nothing twice.
  std::optional<QptGroupIndexScope> groupIndex;
  if (!mesh->index->deferRelease) groupIndex.emplace(mesh);
  std::vector<MadePool> made;
  while (mesh->triangleCount > 0) {
    qptTriangle* first = qptMeshFirstPatchTriangle(mesh, patch);
    if (first == nullptr) break;
    unloadGroup(first, mesh, patch, mode, &made);
  }
  qptMeshDropGone(mesh);
  mesh->index->deferUnhash = false;
  mesh->index->pendingDropped = false;
  qptUnloadFlushReleased(mesh);
  qptArenaCloseReturn(&mesh->index->records);
  quReleaseSpansAhead();
  // note: without a triangle left, no record is live; the connections the
  // deferred triangles held, and the pieces not wholly given back, go now.
  if (mesh->triangleCount == 0) qptMeshResetRecords(mesh);
  mesh->index->deferRelease = false;
  for (MadePool& pool : made) compactPool(&pool);
  returnKept(mesh, patch);
  return 0;
}

int qptMeshUnloadLOD(qpfLOD* lod, qptMesh* mesh, uint32_t mode) {
  if (lod == nullptr || mesh == nullptr) return qpgNullPointer("qptMeshUnloadLOD");
  for (qpfPatch* p = lod->firstPatch; p != nullptr; p = p->next) (void)qptMeshUnloadPatch(p, mesh, mode);
  return 0;
}

int qptMeshUnloadMesh(qptMesh* mesh, uint32_t mode) {
  if (mesh == nullptr) return qpgNullPointer("qptMeshUnloadMesh");
  while (mesh->triangleCount > 0 && mesh->firstTriangle != nullptr) {
    qptTriangle* first = mesh->firstTriangle;
    if (first->patch == nullptr) {
      qptMeshRemoveTriangle(mesh, first);
      ++mesh->droppedCount;
      continue;
    }
    (void)qptMeshUnloadPatch(first->patch, mesh, mode);
  }
  returnKept(mesh, nullptr);
  return 0;
}
