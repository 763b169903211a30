// Coalescing of patches and levels of detail. The pairwise walk (each record
// against every later one) is done through a hash of the compared fields:
// records that compare equal always hash alike, so each record meets only the
// survivors it may equal, and the compare itself still decides.
#include "ptool/ptjoin.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "pfile/pfobject.h"
#include "ptool/ptcheck.h"
#include "util/edition.h"
#include "util/pgeneral.h"

namespace {

// note: a word at a time (a multiply and a shift each), not a byte at a
// time: the key of a patch is a dozen words, and on a level of many patches
// its hash was most of the walk. Equal fields give equal keys, which is all
// the table needs; the table mixes the key again for its home slot.
struct Hasher {
  std::uint64_t h = 1469598103934665603ull;
  void word(std::int64_t v) {
    h = (h ^ static_cast<std::uint64_t>(v)) * 0x9e3779b97f4a7c15ull;
    h ^= h >> 32;
  }
  void bytes(const void* data, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    word(static_cast<std::int64_t>(n));
    for (; n >= 8; n -= 8, p += 8) {
      std::int64_t v = 0;
      std::memcpy(&v, p, 8);
      word(v);
    }
    if (n > 0) {
      std::int64_t v = 0;
      std::memcpy(&v, p, n);
      word(v);
    }
  }
  void text(const char* s) {
    word(s != nullptr);
    if (s != nullptr) bytes(s, std::strlen(s) + 1);
  }
};

// Hash of the fields qpfCmpSurface compares, in its order.
std::uint64_t surfaceKey(const qpfSurface* s) {
  Hasher h;
  h.word(s->frontKind);
  h.text(s->frontName);
  h.word(s->backKind);
  h.text(s->backName);
  h.word(s->plane);
  h.word(s->facet);
  h.word(s->decal);
  if (kqt::qEdition().converter == kqt::ConverterBuild::Newest) h.word(s->lock);
  h.word(s->drawMode);
  if (s->drawMode != 0) h.word(s->lineWidth);
  h.word(s->vertexFlags);
  h.word(s->special != nullptr);
  if (s->special != nullptr) {
    h.word(s->special->length);
    if (s->special->length > 0 && s->special->data != nullptr) {
      h.bytes(s->special->data, static_cast<std::size_t>(s->special->length));
    }
  }
  return h.h;
}

// Hash of what qpfCmpLOD compares; false when the level can equal no other
// (an undefined out-distance equals nothing).
bool lodKey(const qpfLOD* lod, std::uint64_t* key) {
  Hasher h;
  if (lod->inDistance == -1.0f) {
    h.word(1);  // every implicit level compares equal to every other
  } else {
    if (std::isnan(lod->outDistance)) return false;
    float out = lod->outDistance == 0 ? 0.0f : lod->outDistance;  // -0 equals 0
    h.word(2);
    h.bytes(&out, sizeof out);
    h.word(lod->referenceFlag != 0);
    if (lod->referenceFlag != 0) h.bytes(lod->reference, sizeof lod->reference);
  }
  *key = h.h;
  return true;
}

// A survivor: its record, its key's mixed 32 bits (which name its chain)
// and its link word: the next survivor of its chain + 1 (0 at the end) in
// the low 31 bits, and kChainHead when it is its chain's first.
template <class Member>
struct Survivor {
  Member* member;
  std::uint32_t mixed;
  std::uint32_t link;
};

inline constexpr std::uint32_t kChainHead = std::uint32_t{1} << 31;

// The table's arrays. note: kept from one coalescing to the next (one set
// per member kind and thread) up to kKeptBytes, so a run that joins many
// levels allocates them once and a level of 10^5 patches does not meet
// fresh pages on every call; larger ones are given back after their call.
template <class Member>
struct SurvivorStorage {
  std::vector<std::uint32_t> slots;
  std::vector<Survivor<Member>> survivors;  // in the order they survived
  bool busy = false;                        // in use by a coalescing now

  std::size_t bytesHeld() const {
    return slots.capacity() * sizeof(std::uint32_t) +
           survivors.capacity() * sizeof(Survivor<Member>);
  }
};

inline constexpr std::size_t kKeptBytes = std::size_t{16} << 20;

// Survivors by key: an open-addressing table of the first survivor of each
// key, the others of the same key chained behind it. note: flat arrays
// rather than a node-based map, since a level may hold 10^6 patches. A slot
// is 4 bytes: in a table of 2^k slots, its low k bits are the chain's first
// survivor + 1 (0: free) and the rest are the top 32 - k bits of the mixed
// key, whose low k bits are its home. The table always has at least twice
// as many slots as survivors, so the number fits. A slot whose bits agree
// is the key's only when its first survivor's mixed key is the key's too,
// so a chain is one mixed key's, as if the slot held all 32 bits; the
// table of 5 * 10^5 survivors is 4 MiB, and with the survivors' array it
// stays under what is kept between calls. Two keys that agree in those 32
// bits share a chain, which changes no result: the compare decides, and
// equal records always have equal keys, so the first equal survivor in the
// chain is the first of its own key.
template <class Member>
class SurvivorTable {
 public:
  SurvivorTable() {
    static thread_local SurvivorStorage<Member> shared;
    if (shared.busy) {
      own_ = std::make_unique<SurvivorStorage<Member>>();
      s_ = own_.get();
    } else {
      s_ = &shared;
    }
    s_->busy = true;
    s_->slots.assign(kFirstSize, 0);
    s_->survivors.clear();
  }
  ~SurvivorTable() {
    s_->busy = false;
    if (own_ == nullptr && s_->bytesHeld() > kKeptBytes) *s_ = SurvivorStorage<Member>{};
  }
  SurvivorTable(const SurvivorTable&) = delete;
  SurvivorTable& operator=(const SurvivorTable&) = delete;

  // The first survivor of the key whose compare gives equal, or none.
  template <class Equal>
  Member* find(std::uint64_t key, Member* m, Equal equal) const {
    for (std::int32_t i = firstOf(s_->slots[slotOf(mixedOf(key))]); i >= 0; i = nextOf(i)) {
      Member* c = survivor(i).member;
      if (equal(c, m)) return c;
    }
    return nullptr;
  }
  // Asks for the home slot of `key` ahead of its use.
  void prefetch(std::uint64_t key) const { __builtin_prefetch(&s_->slots[mixedOf(key) & mask_]); }
  // Adds a survivor behind the others of its key.
  void add(std::uint64_t key, Member* m) {
    if (2 * (s_->survivors.size() + 1) > s_->slots.size()) grow();
    const std::uint32_t mixed = mixedOf(key);
    std::uint32_t& slot = s_->slots[slotOf(mixed)];
    const auto index = static_cast<std::int32_t>(s_->survivors.size());
    if (slot == 0) {
      s_->survivors.push_back(Survivor<Member>{m, mixed, kChainHead});
      slot = slotWord(mixed, index);
      return;
    }
    s_->survivors.push_back(Survivor<Member>{m, mixed, 0});
    // note: a key's chain is almost always one survivor long, so its end is
    // found by walking it rather than kept.
    std::int32_t last = firstOf(slot);
    while (nextOf(last) >= 0) last = nextOf(last);
    survivor(last).link |= static_cast<std::uint32_t>(index + 1);
  }

 private:
  static constexpr std::size_t kFirstSize = 16;  // most levels hold a few patches
  static std::uint32_t mixedOf(std::uint64_t key) {
    std::uint64_t mixed = key;  // splitmix64's finaliser spreads every bit into the low ones
    mixed = (mixed ^ (mixed >> 30)) * 0xbf58476d1ce4e5b9ull;
    mixed = (mixed ^ (mixed >> 27)) * 0x94d049bb133111ebull;
    mixed ^= mixed >> 31;
    return static_cast<std::uint32_t>(mixed);
  }
  Survivor<Member>& survivor(std::int32_t i) const { return s_->survivors[static_cast<std::size_t>(i)]; }
  // The survivor after `i` in its chain, -1 at the end.
  std::int32_t nextOf(std::int32_t i) const { return static_cast<std::int32_t>(survivor(i).link & ~kChainHead) - 1; }
  // The first survivor a slot names, -1 for a free one.
  std::int32_t firstOf(std::uint32_t slot) const { return static_cast<std::int32_t>(slot & mask_) - 1; }
  std::uint32_t slotWord(std::uint32_t mixed, std::int32_t first) const {
    return (mixed & ~static_cast<std::uint32_t>(mask_)) | static_cast<std::uint32_t>(first + 1);
  }
  // The slot of `mixed`'s chain, or the free slot where it would go.
  std::size_t slotOf(std::uint32_t mixed) const {
    const auto high = ~static_cast<std::uint32_t>(mask_);
    std::size_t i = mixed & mask_;
    // note: the table is kept at least twice the number of survivors, so a
    // free slot or the key's own is always found.
    for (;; i = (i + 1) & mask_) {
      const std::uint32_t slot = s_->slots[i];
      if (slot == 0) return i;
      if (((slot ^ mixed) & high) == 0 && survivor(firstOf(slot)).mixed == mixed) return i;
    }
  }
  // note: the chains' first survivors are placed again in the order they
  // survived, from the survivors' array alone: it is read in sequence and
  // each home slot in the doubled table is asked for 64 survivors ahead, so
  // neither array is read at random through the other (on a level of 10^5
  // patches neither lies in the cache any more). Where a chain lands within
  // its probe run changes no lookup, and every chain is another key's, so
  // each goes to the first free slot from its home.
  void grow() {
    constexpr std::size_t kAhead = 64;
    s_->slots.assign(2 * s_->slots.size(), 0);
    mask_ = s_->slots.size() - 1;
    const std::size_t count = s_->survivors.size();
    const Survivor<Member>* entries = s_->survivors.data();
    std::uint32_t* slots = s_->slots.data();
    for (std::size_t j = 0; j < count; ++j) {
      if (j + kAhead < count) __builtin_prefetch(&slots[entries[j + kAhead].mixed & mask_]);
      if ((entries[j].link & kChainHead) == 0) continue;
      const std::uint32_t mixed = entries[j].mixed;
      std::size_t i = mixed & mask_;
      while (slots[i] != 0) i = (i + 1) & mask_;
      slots[i] = slotWord(mixed, static_cast<std::int32_t>(j));
    }
  }
  SurvivorStorage<Member>* s_;
  std::unique_ptr<SurvivorStorage<Member>> own_;  // when the shared arrays are in use
  std::size_t mask_ = kFirstSize - 1;
};

// Joins every later member equal to an earlier survivor into that survivor,
// in list order: the same joins as the pairwise walk.
// note: the walk runs a window of members ahead of the one being joined,
// taking each member's key as it enters (a join only unlinks the member
// being joined, so the members ahead stay linked in list order). Each step
// asks for the table slot of a member sixteen places ahead, so on a level
// of 10^5 patches the probes do not wait on memory one after another, and
// each member's record is read from memory once, while still in the cache
// for its join. Asking as well for the first survivor's entry and record
// ahead (found from the slots) made the merge slower: the look for them
// waits on slots not yet arrived.
template <class Member, class KeyFn, class CmpFn, class JoinFn>
void coalesceChain(Member* first, Member* (*nextOf)(const Member*), KeyFn keyOf, CmpFn equal,
                   JoinFn join) {
  constexpr std::size_t kWindow = 16;  // the slot is asked for this far ahead
  struct Ahead {
    Member* member;
    std::uint64_t key;
  };
  Ahead window[kWindow];
  std::size_t head = 0;
  std::size_t held = 0;
  SurvivorTable<Member> survivors;
  Member* walk = first;
  for (;;) {
    while (held < kWindow && walk != nullptr) {
      Member* m = walk;
      walk = nextOf(walk);
      std::uint64_t key = 0;
      if (!keyOf(m, &key)) continue;
      window[(head + held) % kWindow] = Ahead{m, key};
      ++held;
      survivors.prefetch(key);
    }
    if (held == 0) return;
    const Ahead next = window[head];
    head = (head + 1) % kWindow;
    --held;
    Member* into = survivors.find(next.key, next.member, equal);
    if (into != nullptr) {
      join(into, next.member);
    } else {
      survivors.add(next.key, next.member);
    }
  }
}

void coalesceLODsOf(qpfObject* object) {
  coalesceChain<qpfLOD>(
      qpfGetFrstLOD(object), qpfGetNextLOD, lodKey,
      [](const qpfLOD* a, const qpfLOD* b) { return qpfCmpLOD(a, b) == 0; },
      [](qpfLOD* into, qpfLOD* m) { (void)qpfJoinLOD(into, m); });
}

bool repairsLODs() {
  const kqt::Edition& e = kqt::qEdition();
  return e.toolLine != kqt::ToolLine::Kwl && e.converter != kqt::ConverterBuild::Earliest;
}

// The whole-file level-of-detail check and repair that follows the LOD joins
// of each object. A repair pass changes the file only when the check finds a
// bad form or order, a swap, an empty level or a bad reference point; the
// tracker keeps those findings per object, so a pass that would change
// nothing is skipped and the file is the same as with every pass run.
class LodRepairTracker {
 public:
  explicit LodRepairTracker(qpfFile* file) : file_(file) { refreshAll(); }

  // After the LOD joins of one object: its findings again, then the pass
  // when it would change anything.
  void afterJoins(qpfObject* object) {
    refresh(object);
    if (totalBadFormat_ == 0 && badOrderObjects_ == 0 && changingObjects_ == 0) return;
    qptCheckStats discarded{};
    discarded.repair = 1;
    (void)qptCheckLODs(file_, &discarded);
    refreshAll();
  }

 private:
  struct Findings {
    std::int64_t badFormat = 0;
    bool badOrder = false;
    bool changes = false;
  };

  static Findings findingsOf(qpfObject* object) {
    qptCheckStats s{};
    qptCheckObjectLODs(object, &s);
    return {s.lodBadFormat, s.lodBadOrder != 0,
            s.emptyLODs != 0 || s.distanceSwaps != 0 || s.badPoints != 0};
  }

  void account(const Findings& f, int sign) {
    totalBadFormat_ += sign * f.badFormat;
    badOrderObjects_ += sign * (f.badOrder ? 1 : 0);
    changingObjects_ += sign * (f.changes ? 1 : 0);
  }

  void refresh(qpfObject* object) {
    auto it = findings_.find(object);
    if (it != findings_.end()) account(it->second, -1);
    Findings f = findingsOf(object);
    findings_[object] = f;
    account(f, +1);
  }

  void refreshAll() {
    findings_.clear();
    totalBadFormat_ = badOrderObjects_ = changingObjects_ = 0;
    for (qpfObject* o = qpfGetFrstObject(file_); o != nullptr; o = qpfGetNextObject(o)) refresh(o);
  }

  qpfFile* file_;
  std::unordered_map<const qpfObject*, Findings> findings_;
  std::int64_t totalBadFormat_ = 0;
  std::int64_t badOrderObjects_ = 0;
  std::int64_t changingObjects_ = 0;
};

int coalesceObject(qpfObject* object, int32_t lodFlag, int32_t patchFlag, LodRepairTracker* tracker) {
  if (lodFlag != 0) {
    coalesceLODsOf(object);
    if (tracker != nullptr) tracker->afterJoins(object);
  }
  if (patchFlag != 0) {
    for (qpfLOD* l = qpfGetFrstLOD(object); l != nullptr; l = qpfGetNextLOD(l)) {
      if (qptCoalesceLOD(l) != 0) return -1;
    }
  }
  return 0;
}

}  // namespace

int qptCoalesceLOD(qpfLOD* lod) {
  if (lod == nullptr) return qpgNullPointer("qptCoalesceLOD");
  coalesceChain<qpfPatch>(
      qpfGetFrstPatch(lod), qpfGetNextPatch,
      [](const qpfPatch* p, std::uint64_t* key) {
        *key = surfaceKey(p);
        return true;
      },
      [](const qpfPatch* a, const qpfPatch* b) { return qpfCmpSurface(a, b) == 0; },
      [](qpfPatch* into, qpfPatch* p) { (void)qpfJoinPatch(into, p); });
  return 0;
}

int qptCoalesceObject(qpfFile* file, qpfObject* object, int32_t lodFlag, int32_t patchFlag) {
  const bool repair = repairsLODs();
  if (object == nullptr || (file == nullptr && repair)) return qpgNullPointer("qptCoalesceObject");
  if (lodFlag != 0 && repair) {
    LodRepairTracker tracker(file);
    return coalesceObject(object, lodFlag, patchFlag, &tracker);
  }
  return coalesceObject(object, lodFlag, patchFlag, nullptr);
}

int qptCoalesceFile(qpfFile* file, int32_t lodFlag, int32_t patchFlag) {
  if (file == nullptr) return qpgNullPointer("qptCoalesceFile");
  std::unique_ptr<LodRepairTracker> tracker;
  if (lodFlag != 0 && repairsLODs()) tracker = std::make_unique<LodRepairTracker>(file);
  for (qpfObject* o = qpfGetFrstObject(file); o != nullptr; o = qpfGetNextObject(o)) {
    if (coalesceObject(o, lodFlag, patchFlag, tracker.get()) != 0) return -1;
  }
  return 0;
}
