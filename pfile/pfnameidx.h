// Name indexes of a file's materials, textures and ramps: a side index from a
// record's full name to the linked records of that name in list order, so the
// same-name rule and the lookups cost O(1) on average while the lists keep
// their order. Used only by the material, texture and ramp modules and the
// file record (which frees it).
//
// note: the index follows the list operations and the name setters. A name
// changed behind their back is caught when a lookup meets its record (the
// index is then rebuilt from the list), as a lookup of its old name does; a
// lookup after the last ':' of a query is the caller's.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pfile/pffile.h"
#include "pfile/pflist.h"
#include "pfile/pfmater.h"
#include "pfile/pframp.h"
#include "pfile/pfrecpool.h"
#include "pfile/pftextur.h"
#include "util/pgeneral.h"

namespace kqt::pfindex {

// The records of one name in list order. The first is held in place, so the
// usual single record of a name costs no allocation of its own.
template <class T>
class Records {
 public:
  bool empty() const { return first_ == nullptr; }
  T* front() const { return first_; }
  void push_back(T* r) {
    if (first_ == nullptr) {
      first_ = r;
    } else {
      if (rest_ == nullptr) rest_ = std::make_unique<std::vector<T*>>();
      rest_->push_back(r);
    }
  }
  // Takes `r` out; false when it is not here.
  bool erase(T* r) {
    if (first_ == r) {
      if (rest_ == nullptr || rest_->empty()) {
        first_ = nullptr;
      } else {
        first_ = rest_->front();
        rest_->erase(rest_->begin());
      }
      return true;
    }
    if (rest_ == nullptr) return false;
    for (auto it = rest_->begin(); it != rest_->end(); ++it) {
      if (*it == r) {
        rest_->erase(it);
        return true;
      }
    }
    return false;
  }

 private:
  T* first_ = nullptr;
  std::unique_ptr<std::vector<T*>> rest_;  // the second and later, made when needed
};

// Names to their records: the entries in numbered chunks, found through an
// open addressing table of entry numbers. A name whose records all left
// keeps its entry (empty), so no probe sequence ever breaks; clear() forgets
// them all.
// note: an entry is only the records (16 bytes); the name is the first
// record's own, read where a probe's filter (32 bits of the hash in the slot
// and 7 in the tag) matches, so an add copies no text, and an index of 10^6
// names takes 33 MB (16 of entries, 16 of buckets, 1 of filter). An entry whose
// records all left matches by its filter alone: it serves the next name of
// that filter, which is harmless, as an empty entry tells nothing. Entries
// never move once made (chunks), so the index grows without copying them.
// note: the slots lie in buckets of one cache line each: seven one-byte tags
// (seven more bits of each slot's hash), a count, and the seven slots. A
// probe reads the tags until one matches and an add writes its slot beside
// its tag.
// note: a probe first asks a filter of the slots' checks and tags (see
// filterWord), sixteen times smaller than the buckets; a name it does not
// know has no slot to meet. So an add of a name not yet held, the usual
// case, reads one word of the filter (in the cache where the buckets of a
// large index are not) and no bucket, and its slot waits among a few
// pending ones whose bucket lines were asked for when they were made. Every
// probe writes the pending slots first, in the order they were made, so
// the buckets are always those one write a slot would give.
template <class T>
class NameMap {
 public:
  void clear() {
    entryChunks_.clear();
    entryCount_ = 0;
    buckets_ = Table();
    bucketCount_ = 0;
    filter_ = Words();
    filterStale_ = false;
    pendingCount_ = 0;
  }

  // Runs of adds (addUniqueRun) ask for each name's bucket ahead of its
  // turn, so while `on` lookups probe the buckets at once and adds write
  // their slots at once, leaving the filter alone: it would only add a line
  // of memory a name. The filter is then stale (lookups pass it by) until
  // the table next grows, which rebuilds it from the slots.
  void setBulk(bool on) { bulk_ = on; }

  static size_t hashOf(std::string_view name) { return std::hash<std::string_view>{}(name); }

  // The records of `name`, or none.
  Records<T>* find(std::string_view name) { return find(name, hashOf(name)); }

  // The same with the name's hash (hashOf) at hand: the entry whose first
  // record is named `name`, else an empty entry of its filter, else none.
  // `stale` (when given) is set where a first record's name no longer has
  // the filter it was entered under (renamed behind the setters); `self`
  // (when given) is taken as named `name` wherever it is the first record.
  Records<T>* find(std::string_view name, size_t hash, bool* stale = nullptr, const T* self = nullptr) {
    if (bucketCount_ == 0) return nullptr;
    if (!bulk_ && !filterStale_ && !mayHold(check(hash), tag(hash))) return nullptr;
    settle();
    const size_t mask = bucketCount_ - 1;
    const uint8_t want = tag(hash);
    Records<T>* vacant = nullptr;
    for (size_t b = check(hash) & mask;; b = (b + 1) & mask) {
      const Bucket& bucket = buckets_[b];
      for (uint32_t j = 0; j < bucket.used; ++j) {
        if (bucket.tags[j] != want || bucket.slots[j].check != check(hash)) continue;
        Records<T>& e = entry(bucket.slots[j].entry - 1);
        if (e.empty()) {
          if (vacant == nullptr) vacant = &e;
          continue;
        }
        const T* first = e.front();
        if (first == self || (first->name != nullptr && std::string_view(first->name) == name)) return &e;
        if (stale != nullptr && !sameFilter(first->name, hash)) *stale = true;
      }
      if (bucket.used < kSlotsPerBucket) return vacant;
    }
  }

  // True when the index holds an entry `name` may take, even one whose
  // records all left.
  bool holds(std::string_view name, size_t hash) { return find(name, hash) != nullptr; }

  // Asks for the lines a lookup or an add of a name of hash `hash` reads
  // first, ahead of need.
  void prefetch(size_t hash) const {
    if (bucketCount_ == 0) return;
    __builtin_prefetch(&buckets_[check(hash) & (bucketCount_ - 1)], 1);
    if (!bulk_) __builtin_prefetch(&filter_[filterWord(check(hash))]);
  }

  // The records of `name`, made empty when it has none.
  Records<T>& operator[](std::string_view name) { return make(name, hashOf(name)); }

  // The same with the name's hash at hand.
  Records<T>& make(std::string_view name, size_t hash) {
    if (Records<T>* found = find(name, hash)) return *found;
    return makeNew(hash);
  }

  // New, empty records for a name of hash `hash` that the index does not
  // hold yet (holds() is false): make() without its lookup.
  Records<T>& makeNew(size_t hash) {
    if (4 * (entryCount_ + 1) > 3 * kSlotsPerBucket * bucketCount_) {
      settle();
      grow();
    }
    if (entryCount_ % kEntriesPerChunk == 0) entryChunks_.push_back(newChunk());
    Records<T>& e = entry(entryCount_);
    // note: a chunk is filled when it is made and used an entry an add, by
    // which time a large index has pushed its lines out of this core's
    // cache; the entries a few adds on are asked for now.
    if (entryCount_ % kEntriesPerChunk + kEntriesAhead < kEntriesPerChunk) __builtin_prefetch(&e + kEntriesAhead, 1);
    ++entryCount_;
    if (bulk_ || filterStale_) {
      settle();
      place(check(hash), tag(hash), static_cast<uint32_t>(entryCount_));
      filterStale_ = true;
      return e;
    }
    mark(check(hash), tag(hash));
    __builtin_prefetch(&buckets_[check(hash) & (bucketCount_ - 1)], 1);
    sweepFilter();
    pending_[pendingCount_] = Pending{Slot{static_cast<uint32_t>(entryCount_), check(hash)}, tag(hash)};
    if (++pendingCount_ == kPendingSlots) settle();
    return e;
  }

 private:
  struct Slot {
    uint32_t entry;  // entry number + 1
    uint32_t check;  // low half of the entry's hash: its home bucket and a filter
  };
  static constexpr uint32_t kSlotsPerBucket = 7;
  struct alignas(64) Bucket {
    uint8_t tags[kSlotsPerBucket];
    uint8_t used;  // slots taken, from the first: a probe ends at a bucket not full
    Slot slots[kSlotsPerBucket];
  };

  static constexpr size_t kEntriesPerChunk = kQpfIndexChunkBytes / sizeof(Records<T>);
  static_assert(sizeof(Records<T>) * kEntriesPerChunk == kQpfIndexChunkBytes);

  // note: entry chunks are kept blocks (qpfTakeIndexChunk), so the next
  // file's index reuses them without fresh pages and their release leaves
  // the heap as it is (see pfrecpool.cpp).
  struct GiveChunk {
    void operator()(Records<T>* chunk) const {
      std::destroy_n(chunk, kEntriesPerChunk);
      qpfGiveIndexChunk(chunk);
    }
  };
  using Chunk = std::unique_ptr<Records<T>[], GiveChunk>;
  static Chunk newChunk() {
    void* block = qpfTakeIndexChunk();
    if (block == nullptr) qpgCallocFailure(kQpfIndexChunkBytes, "the name index");
    auto* records = static_cast<Records<T>*>(block);
    std::uninitialized_default_construct_n(records, kEntriesPerChunk);
    return Chunk(records);
  }
  static constexpr size_t kEntriesAhead = 16;  // four lines of entries

  // The filter: one 64-bit word per two buckets, the word of a slot's home
  // bucket pair, with three bits set for each slot, chosen from the slot's
  // check and tag alone (so it is rebuilt from the slots when the table
  // grows). A name whose three bits are not all set has no slot of its check
  // and tag: find() would meet none.
  // note: the word follows the home bucket, so the growth, which moves the
  // slots nearly in home order, fills the new filter nearly in sequence too.
  size_t filterWord(uint32_t home) const { return (home & (bucketCount_ - 1)) >> 1; }
  static uint64_t filterBits(uint32_t home, uint8_t t) {
    const uint64_t key = (uint64_t{home} | uint64_t{t} << 32) * 0x9E3779B97F4A7C15ULL;
    return uint64_t{1} << ((key >> 40) & 63) | uint64_t{1} << ((key >> 46) & 63) | uint64_t{1} << ((key >> 52) & 63);
  }
  bool mayHold(uint32_t home, uint8_t t) const {
    const uint64_t bits = filterBits(home, t);
    return (filter_[filterWord(home)] & bits) == bits;
  }
  void mark(uint32_t home, uint8_t t) { filter_[filterWord(home)] |= filterBits(home, t); }

  // note: an add of a new name reads one word of the filter at random, and
  // at 10^6 names the filter (1 MB) is past what stays in this core's cache
  // between two adds that read one line; where other processes share the
  // last cache, the line is then often gone from it too, and the add waits
  // on memory. So each add also asks for the next eight lines of the filter
  // in turn (a walk round it, without waiting for them): every line comes
  // back once per (lines / 8) adds, at 10^6 names every 2048 adds, before
  // the records and names made in between (about 600 KB) push it out of
  // this core's cache, and the add's own read mostly finds its line there.
  // (Two lines an add brought each line back only every 8192 adds, after it
  // had mostly gone.) A filter that fits the cache gains nothing and loses
  // nothing by it.
  void sweepFilter() {
    constexpr size_t kWordsPerLine = 64 / sizeof(uint64_t);
    const size_t wordMask = bucketCount_ / 2 - 1;
    for (int k = 0; k < 8; ++k) {
      sweep_ = (sweep_ + kWordsPerLine) & wordMask;
      __builtin_prefetch(&filter_[sweep_], 0, 1);
    }
  }

  // Writes the pending slots in the order they were made, so the buckets
  // come out as if each had been written at once.
  // note: a slot whose home bucket is full goes to a later bucket, whose
  // line was not asked for with the home's. At 10^6 names about a third of
  // the homes are full, and each of those writes waited on memory for the
  // next line, one after another. So the lines after the full homes are
  // asked for first, all together (the homes' own lines are in by now), and
  // only then are the slots written, still in order.
  void settle() {
    const size_t mask = bucketCount_ - 1;
    for (uint32_t i = 0; i < pendingCount_; ++i) {
      const size_t home = pending_[i].slot.check & mask;
      if (buckets_[home].used == kSlotsPerBucket) __builtin_prefetch(&buckets_[(home + 1) & mask], 1);
    }
    for (uint32_t i = 0; i < pendingCount_; ++i) place(pending_[i].slot.check, pending_[i].tag, pending_[i].slot.entry);
    pendingCount_ = 0;
  }

  Records<T>& entry(size_t i) { return entryChunks_[i / kEntriesPerChunk][i % kEntriesPerChunk]; }

  static uint32_t check(size_t hash) { return static_cast<uint32_t>(hash); }
  // A slot's tag: from the hash's top bits, which no home bucket uses.
  static uint8_t tag(size_t hash) { return static_cast<uint8_t>(static_cast<uint64_t>(hash) >> 57); }

  static bool sameFilter(const char* name, size_t hash) {
    if (name == nullptr) return false;
    const size_t other = hashOf(name);
    return check(other) == check(hash) && tag(other) == tag(hash);
  }

  // Only the hash's low half is used, so a slot alone tells its home.
  void place(uint32_t home, uint8_t t, uint32_t entry) {
    const size_t mask = bucketCount_ - 1;
    size_t b = home & mask;
    while (buckets_[b].used == kSlotsPerBucket) b = (b + 1) & mask;
    Bucket& bucket = buckets_[b];
    bucket.tags[bucket.used] = t;
    bucket.slots[bucket.used] = Slot{entry, home};
    ++bucket.used;
  }

  // note: the old slots are moved in bucket order, not entry order, so both
  // tables are walked nearly in sequence (a slot's home in the doubled table
  // is its old home or that plus the old count): a large index grows without
  // a cache miss per name. Where an entry lands within its probe run does not
  // change what any lookup finds.
  void grow() {
    const size_t oldCount = bucketCount_;
    const Table old = std::move(buckets_);
    bucketCount_ = oldCount == 0 ? 8 : 2 * oldCount;
    buckets_ = zeroed<Bucket>(bucketCount_);
    filter_ = zeroed<uint64_t>(bucketCount_ / 2);
    for (size_t b = 0; b < oldCount; ++b) {
      for (uint32_t j = 0; j < old[b].used; ++j) {
        place(old[b].slots[j].check, old[b].tags[j], old[b].slots[j].entry);
        mark(old[b].slots[j].check, old[b].tags[j]);
      }
    }
    filterStale_ = false;
  }

  // Zero-filled arrays from qpfTakeTable, given back to it with their size.
  struct GiveTable {
    size_t bytes = 0;
    void operator()(void* table) const { qpfGiveTable(table, bytes); }
  };
  template <class E>
  static std::unique_ptr<E[], GiveTable> zeroed(size_t count) {
    auto* items = static_cast<E*>(qpfTakeTable(count * sizeof(E)));
    if (items == nullptr) qpgCallocFailure(count * sizeof(E), "the name index");
    return std::unique_ptr<E[], GiveTable>(items, GiveTable{count * sizeof(E)});
  }
  using Table = std::unique_ptr<Bucket[], GiveTable>;  // zeroed: no slot used
  using Words = std::unique_ptr<uint64_t[], GiveTable>;
  struct Pending {
    Slot slot;
    uint8_t tag;
  };
  // note: at 10^6 names, slots written 16 adds after their bucket lines were
  // asked for still waited on a good part of them; 64 adds give the lines
  // time to come in.
  static constexpr uint32_t kPendingSlots = 64;

  std::vector<Chunk> entryChunks_;
  size_t entryCount_ = 0;
  Table buckets_;
  Words filter_;         // one word per two buckets
  bool filterStale_ = false;   // slots written without the filter since the last growth
  bool bulk_ = false;          // in a run of adds (setBulk)
  Pending pending_[kPendingSlots];  // made, their slots not yet written
  uint32_t pendingCount_ = 0;
  size_t bucketCount_ = 0;  // a power of two
  size_t sweep_ = 0;        // the filter word sweepFilter asked for last
};

template <class T>
struct NameIndex {
  NameMap<T> byName;
  bool built = false;  // false: rebuild from the list before use
};

}  // namespace kqt::pfindex

struct qpfNameIndexes {
  kqt::pfindex::NameIndex<qpfMaterial> materials;
  kqt::pfindex::NameIndex<qpfTexture> textures;
  kqt::pfindex::NameIndex<qpfRamp> ramps;
};

void qpfFreeNameIndexes(qpfNameIndexes* indexes);

namespace kqt::pfindex {

qpfNameIndexes* indexesOf(qpfFile* file);

// The index of T's list in `file`, built from the list when needed.
template <class T>
NameIndex<T>& indexFor(qpfNameIndexes* all);
template <>
inline NameIndex<qpfMaterial>& indexFor<qpfMaterial>(qpfNameIndexes* all) { return all->materials; }
template <>
inline NameIndex<qpfTexture>& indexFor<qpfTexture>(qpfNameIndexes* all) { return all->textures; }
template <>
inline NameIndex<qpfRamp>& indexFor<qpfRamp>(qpfNameIndexes* all) { return all->ramps; }

template <class T>
void rebuild(NameIndex<T>& index, T* first) {
  index.byName.clear();
  for (T* r = first; r != nullptr; r = r->next) {
    if (r->name != nullptr) index.byName[r->name].push_back(r);
  }
  index.built = true;
}

// The part of a name after its last ':' (the whole name without one): one
// pass to the end of the name, one back to its last ':'.
inline std::string_view lookupKey(const char* name) {
  const size_t length = std::strlen(name);
  const auto* colon = static_cast<const char*>(memrchr(name, ':', length));
  return colon == nullptr ? std::string_view(name, length) : std::string_view(colon + 1, name + length - colon - 1);
}

// First linked record named exactly `key` (of hash NameMap::hashOf(key));
// `first` is the file's list head. `unknown`, when given, is set when the
// index holds no entry of `key` at all.
template <class T>
T* find(qpfFile* file, T* first, std::string_view key, size_t hash, bool* unknown = nullptr) {
  NameIndex<T>& index = indexFor<T>(indexesOf(file));
  if (!index.built) rebuild(index, first);
  bool stale = false;
  Records<T>* records = index.byName.find(key, hash, &stale);
  if (stale) {
    rebuild(index, first);  // a name changed outside the setters
    records = index.byName.find(key, hash);
  }
  if (unknown != nullptr) *unknown = records == nullptr;
  return records == nullptr || records->empty() ? nullptr : records->front();
}

// A record was appended at the end of the list; `name` and `hash` are its
// name's; `unknown`: the index is known to hold no entry of `name`.
template <class T>
void appended(qpfFile* file, T* r, std::string_view name, size_t hash, bool unknown = false) {
  NameIndex<T>& index = indexFor<T>(indexesOf(file));
  if (!index.built) return;
  (unknown ? index.byName.makeNew(hash) : index.byName.make(name, hash)).push_back(r);
}

// A record is about to leave the list (its name is still `name`).
template <class T>
void removing(qpfFile* file, T* r, const char* name) {
  if (file->indexes == nullptr) return;
  NameIndex<T>& index = indexFor<T>(file->indexes);
  if (!index.built || name == nullptr) return;
  // note: a record being renamed already has its new name; it is found as
  // its entry's first record.
  Records<T>* records = index.byName.find(name, NameMap<T>::hashOf(name), nullptr, r);
  if (records != nullptr && records->erase(r)) return;
  index.built = false;  // not where it should be: rebuild on the next use
}

// A linked record was renamed from `oldName` to its current name.
template <class T>
void renamed(qpfFile* file, T* r, const char* oldName) {
  removing(file, r, oldName);
  NameIndex<T>& index = indexFor<T>(indexesOf(file));
  if (!index.built || r->name == nullptr) return;
  auto& records = index.byName[r->name];
  if (records.empty()) {
    records.push_back(r);
  } else {
    index.built = false;  // duplicates keep list order: rebuild on next use
  }
}

}  // namespace kqt::pfindex

// ---- The list family shared by materials, textures and ramps ----

namespace kqt::pfindex {

template <class T>
struct Cells;
template <>
struct Cells<qpfMaterial> {
  static qpfMaterial*& first(qpfFile* f) { return f->firstMaterial; }
  static qpfMaterial*& last(qpfFile* f) { return f->lastMaterial; }
};
template <>
struct Cells<qpfTexture> {
  static qpfTexture*& first(qpfFile* f) { return f->firstTexture; }
  static qpfTexture*& last(qpfFile* f) { return f->lastTexture; }
};
template <>
struct Cells<qpfRamp> {
  static qpfRamp*& first(qpfFile* f) { return f->firstRamp; }
  static qpfRamp*& last(qpfFile* f) { return f->lastRamp; }
};

// Takes `r` out of its file's list (no-op when unlinked).
template <class T>
void unlinkRecord(T* r) {
  qpfFile* file = r->file;
  if (file != nullptr) {
    removing(file, r, r->name);
    kqt::pflist::remove(Cells<T>::first(file), Cells<T>::last(file), r);
  }
  r->next = nullptr;
  r->prev = nullptr;
  r->file = nullptr;
}

// First record of the file named like the part of `name` after its last ':'.
template <class T>
T* findRecord(const qpfFile* constFile, const char* name) {
  auto* file = const_cast<qpfFile*>(constFile);
  const std::string_view key = lookupKey(name);
  return find(file, Cells<T>::first(file), key, NameMap<T>::hashOf(key));
}

// The same-name rule: unlink `r`; refuse a nameless one (0x8009); keep a
// present record of that name (0x8007 report when the two differ); else
// append. Gives the record the file now holds under that name, or none.
// `key` and `hash` are the lookup key of r's name (lookupKey) and its hash,
// taken before: they stay right, as unlinking and adding rename nothing.
template <class T>
T* addUniqueKeyed(qpfFile* file, T* r, std::string_view key, size_t hash, int (*cmp)(const T*, const T*),
                  const char* nullText, const char* dupText) {
  unlinkRecord(r);
  if (r->name == nullptr) {
    qpgFail(kErrNullName, "%s", nullText);
    return nullptr;
  }
  bool unknown = false;
  if (T* present = find(file, Cells<T>::first(file), key, hash, &unknown)) {
    if (cmp(present, r) != 0) {
      qpgFail(kErrWriter, dupText, r->name, file->name != nullptr ? file->name : "");
    }
    return present;
  }
  kqt::pflist::append(Cells<T>::first(file), Cells<T>::last(file), r);
  r->file = file;
  // note: a name without ':' is its own lookup key, so its one hash serves
  // both the lookup and the index entry of the appended record, and a key
  // the index does not know is entered without a second lookup.
  if (key.data() == r->name) {
    appended(file, r, key, hash, unknown);
  } else {
    const std::string_view name(r->name);
    appended(file, r, name, NameMap<T>::hashOf(name));
  }
  return r;
}

template <class T>
T* addUnique(qpfFile* file, T* r, int (*cmp)(const T*, const T*), const char* nullText, const char* dupText) {
  std::string_view key;
  if (r->name != nullptr) key = lookupKey(r->name);
  return addUniqueKeyed(file, r, key, NameMap<T>::hashOf(key), cmp, nullText, dupText);
}

// addUnique for each record of a run in turn (so the reports come in the
// run's order and each add sees the ones before it); what each gives goes to
// held[i] when `held` is given (it may be `records` itself). A null record
// is refused as the single add refuses it, reported under `caller`.
// note: the names ahead are made ready in stages (their records' lines
// asked for, then their names' texts, then the names hashed and their index
// lines asked for), so an add of a long run rarely waits on memory; an add
// still looks up and enters its name only when its turn comes.
template <class T>
void addUniqueRun(qpfFile* file, T* const* records, size_t count, T** held, int (*cmp)(const T*, const T*),
                  const char* caller, const char* nullText, const char* dupText) {
  constexpr size_t kAhead = 8;  // records between two stages
  struct Ready {
    std::string_view key;
    size_t hash = 0;
  };
  Ready ready[kAhead];
  NameIndex<T>& index = indexFor<T>(indexesOf(file));
  struct Bulk {
    NameMap<T>& map;
    explicit Bulk(NameMap<T>& m) : map(m) { map.setBulk(true); }
    ~Bulk() { map.setBulk(false); }
    Bulk(const Bulk&) = delete;
    Bulk& operator=(const Bulk&) = delete;
  } bulk(index.byName);
  auto prepare = [&](size_t j) {
    Ready& slot = ready[j % kAhead];
    const T* r = records[j];
    slot.key = r != nullptr && r->name != nullptr ? lookupKey(r->name) : std::string_view();
    slot.hash = NameMap<T>::hashOf(slot.key);
    if (index.built) index.byName.prefetch(slot.hash);
  };
  for (size_t j = 0; j < count && j < kAhead; ++j) prepare(j);
  for (size_t i = 0; i < count; ++i) {
    if (i + 3 * kAhead < count) __builtin_prefetch(records[i + 3 * kAhead]);
    if (i + 2 * kAhead < count && records[i + 2 * kAhead] != nullptr) __builtin_prefetch(records[i + 2 * kAhead]->name);
    const Ready now = ready[i % kAhead];
    if (i + kAhead < count) prepare(i + kAhead);
    T* r = records[i];
    T* kept = nullptr;
    if (r == nullptr) {
      qpgNullPointer(caller);
    } else {
      kept = addUniqueKeyed(file, r, now.key, now.hash, cmp, nullText, dupText);
    }
    if (held != nullptr) held[i] = kept;
  }
}

// Sets the record's name to `name` (taken over), keeping the index right.
template <class T>
void setName(T* r, char* name) {
  char* old = r->name;
  r->name = name;
  if (r->file != nullptr && old != name) renamed(r->file, r, old);
  if (old != name) qpfFreeName(old);
}

// A chain is being freed without unlinking: forget the file's index.
template <class T>
void chainFreed(T* first) {
  if (first != nullptr && first->file != nullptr && first->file->indexes != nullptr) {
    indexFor<T>(first->file->indexes).built = false;
  }
}

}  // namespace kqt::pfindex

namespace kqt::pfindex {

// qpfCpy*: `dst` takes every field of `src` with its own copies of the texts
// (dupTexts), no special data, and keeps its file, links and index entry.
template <class T>
void copyRecord(T* dst, const T* src, void (*releaseTexts)(T*), void (*dupTexts)(T*, const T*)) {
  qpfFile* file = dst->file;
  T* next = dst->next;
  T* prev = dst->prev;
  char* oldName = dst->name;
  dst->name = nullptr;
  releaseTexts(dst);
  *dst = *src;
  dupTexts(dst, src);
  dst->special = nullptr;
  dst->file = file;
  dst->next = next;
  dst->prev = prev;
  if (file != nullptr) renamed(file, dst, oldName);
  qpfFreeName(oldName);
}

}  // namespace kqt::pfindex
