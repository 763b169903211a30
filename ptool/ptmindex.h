// Side indexes of the triangle mesh, private to the processing library.
//
// The vertex hash works in one of two modes that give the same chains:
//   - lazy (from creation): a flat hash table finds the equal vertex in O(1);
//     the first vertex taken out of the hash (unloading) releases the whole
//     table at once, and it is built again from the chains only if a vertex
//     is hashed after that;
//     a new vertex waits in the pending list, and the chains are settled (the
//     pending vertices sorted into their buckets in comparison order) only
//     when something reads a chain. Without moves there are never two equal
//     vertices, so the sort alone gives the chain order. A vertex that
//     leaves the hash while still waiting (a tristrip patch's unload, a
//     pmesh pool made before any chain was read) leaves the pending list
//     only: the chains are never settled for it.
//   - ordered (after the first move or break-away insertion): the run index
//     files every distinct key once, with the first and last vertex of its
//     run of equal vertices; runs are ordered as the chains are, so the place
//     where a chain walk would stop is found by a search of the bucket's
//     blocks of runs (QptRunIndex).
// Inside the hash a vertex's prev link is its chain predecessor (O(1) unlink).
// The patch map keeps, per patch, a sub-list of the triangle list in the same
// order, once a second patch has joined the list. The record space holds the
// triangles and the connections that do not fit in their triangles. Owned by
// the mesh.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ptool/ptmesh.h"
#include "util/qu.h"

// The bytes a vertex is compared on: point, then normal, colour and texture
// as its flags byte names them (limited to what the layout carries).
struct QptVertexKey {
  uint32_t bucket;
  uint8_t flags;
  uint8_t length;     // compared bytes
  uint8_t bytes[48];
};

// A run of equal vertices, consecutive in their bucket chain.
struct QptVertexRun : QptVertexKey {
  mutable qpfVertex* first;
  mutable qpfVertex* last;
};

// Chain order: by bucket, then as qptMeshCmpVertex files vertices.
struct QptRunLess {
  bool operator()(const QptVertexKey& x, const QptVertexKey& y) const;
};

// The runs of ordered mode, each bucket's in chain order, in blocks of a
// few dozen beside the two order words of each run (the first 15 bytes of
// the key and its flags, as the chains' sort compares them) and the words
// of each block's first run: a search reads a few lines of two small
// arrays instead of a node per level of a tree. A place names a run (or
// the end of its bucket) until the next insert or erase.
class QptRunIndex {
 public:
  struct Place {
    uint32_t bucket;
    uint32_t block;
    uint32_t at;  // the block's count at the bucket's end
  };
  // Empties the index; `buckets` buckets.
  void reset(int32_t buckets);
  // Adds a run after every run of its bucket (the runs of a bucket come in
  // chain order).
  void append(const QptVertexRun& run);
  // The first run of key's bucket that is not before key.
  Place lowerBound(const QptVertexKey& key) const;
  // The run at p, or none at the bucket's end.
  QptVertexRun* at(Place p) const;
  // The run before p in its bucket, or none.
  QptVertexRun* before(Place p) const;
  // The run equal to key, or end().
  QptVertexRun* find(const QptVertexKey& key) const;
  static QptVertexRun* end() { return nullptr; }
  // Puts run before p (its place in chain order); gives its place.
  Place insert(Place p, const QptVertexRun& run);
  void erase(Place p);
  // Erases every run for which drop(run) holds.
  template <class Drop>
  void eraseIf(Drop drop);

 private:
  struct Words {
    uint64_t high;
    uint64_t low;
  };
  static constexpr uint32_t kBlock = 64;
  struct Block {
    Words words[kBlock];
    QptVertexRun runs[kBlock];
  };
  struct BlockRef {
    Words first;     // of the block's first run
    uint32_t count;  // runs in the block, at least one
    std::unique_ptr<Block> block;
  };
  using Bucket = std::vector<BlockRef>;
  static Words wordsOf(const QptVertexKey& key);
  // x before y in chain order (one bucket); y is read only when the words tie.
  static bool ordersBefore(const Words& wx, const QptVertexKey& x, const Words& wy, const QptVertexKey& y);
  static void put(BlockRef* ref, uint32_t at, const Words& w, const QptVertexRun& run);
  static void take(BlockRef* ref, uint32_t at);
  std::vector<Bucket> buckets_;
};

template <class Drop>
void QptRunIndex::eraseIf(Drop drop) {
  for (Bucket& bucket : buckets_) {
    size_t kept = 0;
    for (size_t i = 0; i < bucket.size(); ++i) {
      Block& b = *bucket[i].block;
      uint32_t n = 0;
      for (uint32_t j = 0; j < bucket[i].count; ++j) {
        if (drop(static_cast<const QptVertexRun&>(b.runs[j]))) continue;
        b.words[n] = b.words[j];
        b.runs[n] = b.runs[j];
        ++n;
      }
      bucket[i].count = n;
      if (n == 0) continue;
      bucket[i].first = b.words[0];
      if (kept != i) bucket[kept] = std::move(bucket[i]);
      ++kept;
    }
    bucket.resize(kept);
  }
}

struct QptPatchList {
  qptTriangle* first = nullptr;
  qptTriangle* last = nullptr;
};

// The triangles of one group (one key of one patch) in sub-list order, as
// the walk of the sub-list filtered by key found them, and the edits since:
// the entries taken out of their place, and the triangles put back at the
// front of the sub-list (where strips give them back). The group's order is
// then the ones put back, newest first, and the entries still in place. A
// triangle appended to the sub-list makes the group stale.
// A set of triangles that only grows: open addressing, at most half full.
class QptTriangleSet {
 public:
  // Room for n triangles without growing.
  void reserve(size_t n);
  void insert(const qptTriangle* t);
  bool contains(const qptTriangle* t) const;

 private:
  size_t slot(const qptTriangle* t) const;
  std::vector<const qptTriangle*> slots_;
  size_t used_ = 0;
};

struct QptKeyGroup {
  std::vector<qptTriangle*> triangles;
  size_t next = 0;                    // entries before it are out of place
  QptTriangleSet gone;                // entries out of place
  std::vector<qptTriangle*> fronted;  // put back and still listed, oldest first
  bool edited = false;
  bool stale = false;
};
struct QptPatchGroups {
  std::unordered_map<int32_t, QptKeyGroup> keys;  // a key missing had no triangle and no edit
  int32_t lastKey = 0;                            // the group edited last (edits come group by group)
  QptKeyGroup* lastGroup = nullptr;
};

// Which words of a vertex make its key under one flags byte: the point,
// then normal, colour and texture as the flags name them and the layout
// carries them.
struct QptKeyPlan {
  uint8_t length;    // key bytes
  uint8_t segments;  // at most 4
  uint8_t word[4];   // first word of each segment: the point's, then attribute words
  uint8_t count[4];  // words in each segment
};

// Open-addressing table from a vertex key to the vertex standing for it.
// A slot holds the vertex's link and the high 32 bits of its hash (its tag);
// a search starts at the slot the tag's low bits name, so the table grows
// without reading a vertex.
// Beside it, for the searches of a soup's load (probeRecent), a small
// direct-mapped cache by the hash's low bits holds the vertices found or
// entered there last, as slots: such a search reads the cache first and
// the table only when the cache does not hold the key. It answers what the
// table would: the table holds one vertex per key and keeps every vertex
// till it is cleared, and the cache holds only vertices of the table.
class QptVertexTable {
 public:
  // The vertex equal to `v` under `flags` (the key v has with that flags
  // byte, whose words `plan` names), or none.
  qpfVertex* findLike(const qpfVertex* v, uint8_t flags, uint64_t hash, const QptKeyPlan& plan) const;
  // A search's outcome: the vertex found, or none and the empty slot where
  // the search stopped, which is where an insert of that hash goes.
  struct Probe {
    qpfVertex* found;
    size_t end;
  };
  // findLike, with the slot where a search that finds nothing stopped.
  Probe probe(const qpfVertex* v, uint8_t flags, uint64_t hash, const QptKeyPlan& plan) const;
  // probe, reading the cache of recent vertices first; the vertex found
  // becomes the cache's (`end` means nothing when one was found).
  Probe probeRecent(const qpfVertex* v, uint8_t flags, uint64_t hash, const QptKeyPlan& plan);
  // Makes `v`, just entered with `hash`, the cache's vertex of its hash.
  void remember(uint64_t hash, const qpfVertex* v);
  // The searches of probeRecent, and those of them the cache did not
  // answer, since the table was made.
  struct RecentCounts {
    uint64_t searches;
    uint64_t missed;
  };
  RecentCounts recentCounts() const { return counts_; }
  // `v` must be a record of the vertex pool (it is held by its link).
  void insert(uint64_t hash, qpfVertex* v);
  // insert, after a probe of `hash` that found nothing with no change to
  // the table since: the slot is the one insert would take.
  void insertAfter(const Probe& miss, uint64_t hash, qpfVertex* v);
  // Room for `more` entries beyond those held without growing (never
  // shrinks). The table holds one vertex per key, so a search finds the
  // same vertex in a table of any size.
  void reserve(size_t more);
  // Asks the processor for the slot where a search for `hash` starts.
  void prefetch(uint64_t hash) const;
  // Asks for the cache's entry of `hash` (for a later probeRecent).
  void prefetchRecent(uint64_t hash) const;
  // Asks for the slot where the table's search for `hash` starts when the
  // cache does not name a vertex of that hash (its entry is read: ask for
  // it first).
  void prefetchPastRecent(uint64_t hash) const;
  // Asks for the vertex of the first slots of a search for `hash` whose
  // hash is `hash` (the slots themselves are read: ask for them first).
  void prefetchVertex(uint64_t hash) const;
  // Asks for the triangle-list head of that vertex (the vertex is read:
  // ask for it first).
  void prefetchList(uint64_t hash) const;
  // Forgets every entry and releases the slots.
  void clear();

 private:
  struct Slot {
    uint32_t tag;   // hash >> 32
    uint32_t link;  // qpfVertexLink of the vertex; 0: empty
  };
  static uint32_t tagOf(uint64_t hash) { return static_cast<uint32_t>(hash >> 32); }
  // note: 256 KiB. A soup's polygons share their vertices with polygons
  // read a few thousand vertices before (the row before, in a grid), so
  // nearly every search of a soup's load ends here, and only those of new
  // vertices read a slot of the table (megabytes, where each read is a
  // miss).
  static constexpr size_t kRecentSlots = size_t{1} << 15;
  static size_t recentOf(uint64_t hash) { return static_cast<size_t>(hash) & (kRecentSlots - 1); }
  // The vertex of the first of the two slots a search for `hash` starts at
  // whose tag is the hash's, or none: a hint, no key is compared.
  qpfVertex* taggedNearHome(uint64_t hash) const;
  // The slot where a search for `tag` starts: its low log2(size_) bits.
  // note: the top bits, which growth could take just as well, made the
  // load of a pmesh (pool order) twice as slow.
  size_t home(uint32_t tag) const { return static_cast<size_t>(tag) & (size_ - 1); }
  // note: the slots are fresh zero pages (calloc's large blocks, or a
  // mapping of their own): a grown table is not filled with empty slots
  // first. A table of 2 MiB or more is mapped on its own on a 2 MiB
  // boundary and offered as huge pages: a search's slot lies anywhere in
  // it, and on small pages nearly every slot asked for ahead is a page walk.
  struct FreeSlots {
    size_t mappedBytes;  // 0: from calloc (value-initialised by the empty pointer)
    void operator()(Slot* slots) const;
  };
  static Slot* allocateSlots(size_t count, size_t* mappedBytes);
  void grow();
  void rehash(size_t slotCount);
  void place(Slot slot);
  std::unique_ptr<Slot[], FreeSlots> slots_;
  // The cache: kRecentSlots entries, made by the first probeRecent or
  // remember; an empty entry has link 0.
  std::unique_ptr<Slot[], FreeSlots> recent_;
  RecentCounts counts_{};
  size_t size_ = 0;  // slots: 0 or a power of two, at most 2^32
  size_t used_ = 0;
};

// A list of mesh vertices held as their 32-bit links (qpfVertexLink): half
// the room of pointers. Reading an entry gives the vertex.
class QptVertexLinks {
 public:
  size_t size() const { return links_.size(); }
  bool empty() const { return links_.empty(); }
  size_t capacity() const { return links_.capacity(); }
  void reserve(size_t n) { links_.reserve(n); }
  void resize(size_t n) { links_.resize(n); }
  void push_back(const qpfVertex* v) { links_.push_back(qpfVertexLink(v)); }
  qpfVertex* operator[](size_t i) const { return qpfVertexAtLink(links_[i]); }
  const uint32_t* data() const { return links_.data(); }
  // The raw links, for edits in place.
  std::vector<uint32_t>& links() { return links_; }
  // Empties the list and gives its room back.
  void release() { std::vector<uint32_t>().swap(links_); }
  void swap(QptVertexLinks& other) { links_.swap(other.links_); }

 private:
  std::vector<uint32_t> links_;
};

struct qptMeshIndex {
  bool ordered = false;               // the run index is in force
  uint32_t listFlips = 0;             // pmesh pools made: each turns every triangle list over
  QptVertexTable table;               // lazy mode: key -> vertex
  bool tableDropped = false;          // lazy mode: table released by an unhash, rebuilt when next needed
  QptVertexLinks pending;             // lazy mode: hashed, not yet in a chain
  QptRunIndex runs;                   // ordered mode
  // The sub-lists; until they are made (the side array of their words is
  // none), `onlyPatch` is the patch of every triangle in the list.
  std::unordered_map<const qpfPatch*, QptPatchList> patches;
  const qpfPatch* onlyPatch = nullptr;
  const qpfPatch* lastPatch = nullptr;  // the patch whose sub-list was used last
  QptPatchList* lastList = nullptr;      // its entry in `patches`; none when erased
  // The vertex pool of the pmesh made last by qptMeshCreatePmeshVertices, in
  // pool order (its vertex table, without a walk of the pool's list).
  // Its table is pointers for a builder that reads it, else links.
  const qpfGeometry* poolOwner = nullptr;
  std::vector<qpfVertex*> poolTable;
  QptVertexLinks poolLinks;
  // While a patch whose triangles all share one key unloads, its triangles
  // are handed back together at the end of the patch
  // (qptUnloadFlushReleased), and the triangle connection list leaves their
  // connections in place: no live triangle of the patch can reach them.
  bool deferRelease = false;
  std::vector<qptTriangle*> released;
  // While a patch unloads as tristrips, vertices taken out of the hash
  // before they were sorted into their chains carry the used mark and stay
  // in `pending` (gone: some do) until qptMeshDropGone.
  bool deferUnhash = false;
  bool gone = false;
  // While such a patch is the whole mesh and every vertex waited in
  // `pending` on a triangle, the list is let go at the unload's start: each
  // vertex leaves with its triangles, and none is marked.
  bool pendingDropped = false;
  QptArena records{};  // the triangles and the connections that do not fit in them
  // The triangle lists that have back links (see qptTriList): their
  // vertices, and by entry reference the reference of the entry before
  // (0 for the head; kept only for the entries of those lists).
  std::unordered_set<const qpfVertex*> backLinked;
  std::vector<uint32_t> backLinks;
  // While a group index scope is open (QptGroupIndexScope), the groups of
  // each patch unloaded so far, kept against the sub-list edits.
  int groupScopes = 0;
  std::unordered_map<const qpfPatch*, QptPatchGroups> groups;
  const qpfPatch* lastGroupsPatch = nullptr;
  QptPatchGroups* lastGroups = nullptr;
};

// Notes a sub-list edit (a triangle appended, put at the front or taken
// out) in the group index; called while one is open.
enum class QptGroupEdit { Appended, Fronted, Removed };
void qptGroupIndexEdit(qptMeshIndex& index, qptTriangle* t, QptGroupEdit edit);
// The group's triangles in sub-list order while a group index scope is
// open (a stale group is found again by the filtered walk), else none: walk
// the sub-list. The list stays valid until the next call.
const std::vector<qptTriangle*>* qptGroupTriangles(qptMesh* mesh, const qpfPatch* patch, int32_t key);

// A vertex with the two words that order it in its bucket's chain.
struct QptChainItem {
  uint64_t high;
  uint64_t low;
  qpfVertex* vertex;
};
// Sorts distinct vertices into chain order (by bucket, then as
// qptMeshCmpVertex files them): `items` in that order, bucket b's items from
// (*start)[b] up to (*start)[b + 1].
void qptSortChainOrder(const qptMesh* mesh, const std::vector<qpfVertex*>* vertices,
                       std::vector<QptChainItem>* items, std::vector<uint32_t>* start);
void qptSortChainOrder(const qptMesh* mesh, const QptVertexLinks* vertices, std::vector<QptChainItem>* items,
                       std::vector<uint32_t>* start);
// The same order in 4 bytes a vertex: `order` gets the vertices' links in
// chain order, and `vertices` is emptied (its room goes back) once read;
// the items are made for one bucket's sort at a time.
void qptSortChainLinks(const qptMesh* mesh, std::vector<qpfVertex*>* vertices, std::vector<uint32_t>* order);
void qptSortChainLinks(const qptMesh* mesh, QptVertexLinks* vertices, std::vector<uint32_t>* order);
// Makes room in the vertex table for `more` vertices beyond those it holds
// (lazy mode, while the table is in use): a pmesh's pool, loaded one vertex
// after another, then never waits for the table to grow. Changes no order.
void qptMeshReserveVertices(qptMesh* mesh, int64_t more);
// The vertex table's hash of the key `v` has under `flags`, and in *plan
// the words that key compares (what the table's users give findLike).
uint64_t qptMeshKeyHash(const qpfVertex* v, uint8_t flags, QptKeyPlan* plan);
// The key of every vertex read into one polygon, polystrip or tristrip:
// the flags byte of the geometry's patch (0xff without one, each such
// vertex reported as qptMeshAddVertex reports it) and the words it
// compares. It holds while the geometry's vertices load (the layout does
// not change while vertices exist).
struct QptReadKey {
  uint8_t flags;
  bool loose;  // the geometry has no patch
  QptKeyPlan plan;
};
QptReadKey qptMeshReadKey(const qpfGeometry* geometry);
// qptMeshAddReadVertex for a vertex whose parent is the geometry `key`
// was made for; the key is not worked out again for each vertex.
qpfVertex* qptMeshAddKeyedVertex(qptMesh* mesh, qpfVertex* vertex, const QptReadKey& key);
// The same with the vertex's table hash under `key`, worked out before (as
// qptMeshPrefetchKeyedSlot gives it).
// With `recent` false the search reads the table alone (QptVertexTable::
// probe) and the cache is left as it is.
qpfVertex* qptMeshAddKeyedVertex(qptMesh* mesh, qpfVertex* vertex, const QptReadKey& key, uint64_t hash,
                                 bool recent = true);
// Fills `key` for a vertex (bucket 0 when mesh is none).
void qptMakeVertexKey(const qptMesh* mesh, const qpfVertex* v, QptVertexKey* key);
// Brings the table slot of a vertex about to be hashed with `flags` into
// the cache; changes nothing (the lookups of a load wait on memory, so the
// next geometry's slots are asked for while this one is loaded).
void qptMeshPrefetchVertex(const qptMesh* mesh, const qpfVertex* v, uint8_t flags);
// The same in two stages, further ahead: asks for the slot and gives the
// table hash of the vertex (false: the table is not in use), then, later,
// asks for the standing vertex that slot names.
bool qptMeshPrefetchSlot(const qptMesh* mesh, const qpfVertex* v, uint8_t flags, uint64_t* hash);
bool qptMeshPrefetchKeyedSlot(const qptMesh* mesh, const qpfVertex* v, const QptReadKey& key, uint64_t* hash);
void qptMeshPrefetchStanding(const qptMesh* mesh, uint64_t hash);
// For the loads of soups (qptMeshAddKeyedVertex): asks for the cache entry
// of the vertex's hash and gives the hash (false: the table is not in
// use), then, later, for the table's slot when that entry names no vertex
// of the hash.
// qptMeshPrefetchTableSlot asks for the slot whatever the cache holds.
bool qptMeshPrefetchKeyedRecent(const qptMesh* mesh, const qpfVertex* v, const QptReadKey& key, uint64_t* hash);
void qptMeshPrefetchPastRecent(const qptMesh* mesh, uint64_t hash);
void qptMeshPrefetchTableSlot(const qptMesh* mesh, uint64_t hash);
// And later still, once that vertex has come: asks for the head of its
// triangle list, the triangle a new one beside it is most likely to meet.
void qptMeshPrefetchList(const qptMesh* mesh, uint64_t hash);
// qptMeshCmpVertex on two keys.
int qptCompareVertexKeys(const QptVertexKey& a, const QptVertexKey& b);
// Reports a vertex that came without a patch (0x8004).
void qptMeshReportLooseVertex();
// qptMeshMoveVertex(mesh, a, point), then the same for b (a and b apart):
// the same chains and runs, with one search fewer when both then have one
// key.
void qptMeshMoveVertexPair(qptMesh* mesh, qpfVertex* a, qpfVertex* b, const float point[3]);

// Forgets every triangle and connection record (none is live).
void qptMeshResetRecords(qptMesh* mesh);
// Gives a triangle taken out of the list and detached back to the record space.
void qptMeshFreeTriangleRecord(qptMesh* mesh, qptTriangle* triangle);
// Drops the vertices marked gone from the waiting list and clears their
// mark; due before the chains are read and before the patch's unload ends
// (the gone vertices belong to their new geometry after that).
void qptMeshDropGone(qptMesh* mesh);
// Gives back a triangle taken out of the list: at once, or at the end of
// the patch while releases are deferred (its connections stay until then).
void qptUnloadReleaseTriangle(qptMesh* mesh, qptTriangle* triangle);
// Hands back the deferred triangles: with no live triangle left, the
// connection and triangle pools are emptied in one go.
void qptUnloadFlushReleased(qptMesh* mesh);

// The mesh's bits of a triangle: bit k of prevBits, its entry k is in the
// triangle list of its slot k vertex; the listed bit of the sub-list's
// previous word, it is in the sub-list of its patch. The words' other bits
// are the previous triangle (a slot shifted by three; a slot shifted by one).
inline constexpr uint32_t kQptTriangleEntries = 7u;
inline constexpr uint32_t kQptTriangleListed = 1u;
// The two sub-list words of a triangle in the side array: the next
// triangle's slot shifted by one (qptSubListRef), then the previous one's
// with the listed bit. Every triangle has them once the sub-lists are made
// (qptMeshMakeSubLists).
inline uint32_t qptSubListRef(const qptTriangle* t) {
  return t != nullptr ? static_cast<uint32_t>(qptTriangleSlotAt(t) << 1) : 0u;
}
inline qptTriangle* qptSubListAt(const void* inside, uint32_t ref) {
  return (ref >> 1) != 0 ? qptTriangleAtSlot(inside, ref >> 1) : nullptr;
}
inline uint32_t* qptPatchWords(const qptTriangle* t) {
  return qptSidesOf(t)->patchLinks + 2 * qptTriangleSlotAt(t);
}
inline qptTriangle* qptPatchPrev(const qptTriangle* t) {
  return qptSubListAt(t, qptPatchWords(t)[1]);
}
inline void qptSetPatchPrev(qptTriangle* t, const qptTriangle* prev) {
  uint32_t* words = qptPatchWords(t);
  words[1] = qptSubListRef(prev) | (words[1] & kQptTriangleListed);
}
// Marks a triangle as out of its patch's sub-list (its links are left).
// Without sub-list words a triangle is listed exactly while it is in the
// triangle list, so there is nothing to clear.
inline void qptClearPatchListed(qptTriangle* t) {
  uint32_t* links = qptSidesOf(t)->patchLinks;
  if (links != nullptr) links[2 * qptTriangleSlotAt(t) + 1] &= ~kQptTriangleListed;
}
// Makes the per-patch sub-lists from the triangle list now, if they are not
// made yet; the walks of every patch give the same triangles after it.
void qptMeshMakeSubLists(qptMesh* mesh);

// Bits of a mesh vertex's marks word above its flags byte.
inline constexpr uint32_t kQptMarkListParity = 0x40000000u;  // list stored turned over when it differs from listFlips
inline constexpr uint32_t kQptMarkUsed = 0x80000000u;        // used by the group being unloaded
inline constexpr uint32_t kQptMarkIndexMask = 0x3fffff00u;   // pool index meanwhile (22 bits)
inline constexpr int kQptMarkIndexShift = 8;
// Turns a vertex's triangle list into list order when it is stored turned
// over (qptTurnTriList: the turn itself, to the parity `want`).
void qptTurnTriList(qptMesh* mesh, qpfVertex* v, uint32_t want);
inline void qptNormaliseTriList(qptMesh* mesh, qpfVertex* v) {
  const uint32_t want = (mesh->index->listFlips & 1u) != 0 ? kQptMarkListParity : 0u;
  if ((v->marks & kQptMarkListParity) != want) qptTurnTriList(mesh, v, want);
}
