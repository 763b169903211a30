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

// Survivors by key: an open-addressing table of the first survivor of each
// key, the others of the same key chained behind it. note: flat arrays
// rather than a node-based map, since a level may hold 10^5 patches.
template <class Member>
class SurvivorTable {
 public:
  SurvivorTable() : slots_(kFirstSize, Slot{0, -1}), mask_(kFirstSize - 1) {}
  // The first survivor of the key whose compare gives equal, or none.
  template <class Equal>
  Member* find(std::uint64_t key, Member* m, Equal equal) const {
    for (std::int32_t i = slots_[slotOf(key)].first; i >= 0; i = next_[static_cast<std::size_t>(i)]) {
      Member* c = members_[static_cast<std::size_t>(i)];
      if (equal(c, m)) return c;
    }
    return nullptr;
  }
  // Asks for the home slot of `key` ahead of its use.
  void prefetch(std::uint64_t key) const { __builtin_prefetch(&slots_[home(key)]); }
  // Asks for the record of the first survivor of `key`, if any, ahead of
  // its compare.
  void prefetchSurvivor(std::uint64_t key) const {
    const std::int32_t first = slots_[slotOf(key)].first;
    if (first >= 0) __builtin_prefetch(members_[static_cast<std::size_t>(first)]);
  }
  // Adds a survivor behind the others of its key.
  void add(std::uint64_t key, Member* m) {
    if (2 * (tail_.size() + 1) > slots_.size()) grow();
    Slot& slot = slots_[slotOf(key)];
    const auto index = static_cast<std::int32_t>(members_.size());
    members_.push_back(m);
    next_.push_back(-1);
    if (slot.first < 0) {
      slot = Slot{key, index};
      tail_.push_back(index);
      slot.tailIndex = static_cast<std::int32_t>(tail_.size()) - 1;
      return;
    }
    std::int32_t& last = tail_[static_cast<std::size_t>(slot.tailIndex)];
    next_[static_cast<std::size_t>(last)] = index;
    last = index;
  }

 private:
  static constexpr std::size_t kFirstSize = 16;  // most levels hold a few patches
  struct Slot {
    std::uint64_t key;
    std::int32_t first;
    std::int32_t tailIndex = -1;
  };
  std::size_t home(std::uint64_t key) const {
    std::uint64_t mixed = key;  // splitmix64's finaliser spreads every bit into the low ones
    mixed = (mixed ^ (mixed >> 30)) * 0xbf58476d1ce4e5b9ull;
    mixed = (mixed ^ (mixed >> 27)) * 0x94d049bb133111ebull;
    mixed ^= mixed >> 31;
    return static_cast<std::size_t>(mixed) & mask_;
  }
  std::size_t slotOf(std::uint64_t key) const {
    std::size_t i = home(key);
    // note: the table is kept at least twice the number of keys, so a free
    // slot or the key's own is always found.
    while (slots_[i].first >= 0 && slots_[i].key != key) i = (i + 1) & mask_;
    return i;
  }
  // note: the old slots move in slot order, so both tables are walked
  // nearly in sequence (a key's home in the doubled table is its old home or
  // that plus the old size); where a key lands within its probe run changes
  // no lookup.
  void grow() {
    std::vector<Slot> old(2 * slots_.size(), Slot{0, -1});
    old.swap(slots_);
    mask_ = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.first >= 0) slots_[slotOf(slot.key)] = slot;
    }
  }
  std::vector<Slot> slots_;
  std::size_t mask_;
  std::vector<Member*> members_;
  std::vector<std::int32_t> next_;
  std::vector<std::int32_t> tail_;  // per key: its last survivor
};

// Joins every later member equal to an earlier survivor into that survivor.
// note: the walk runs a window of members ahead of the one being joined,
// taking each member's key as it enters (a join only unlinks the member
// being joined, so the members ahead stay linked in list order). Each step
// asks for the table slot of a member sixteen places ahead and for the
// survivor of one eight places ahead, so on a level of 10^5 patches the
// probes do not wait on memory one after another, and each member's record
// is read from memory once, while still in the cache for its join.
template <class Member, class KeyFn, class CmpFn, class JoinFn>
void coalesceChain(Member* first, Member* (*nextOf)(const Member*), KeyFn keyOf, CmpFn equal,
                   JoinFn join) {
  constexpr std::size_t kWindow = 16;  // the slot is asked for this far ahead
  constexpr std::size_t kRecordAhead = 8;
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
    if (held > kRecordAhead) survivors.prefetchSurvivor(window[(head + kRecordAhead) % kWindow].key);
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
