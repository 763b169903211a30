// Block pools: fixed-size items carved from blocks, handed out in address
// order and taken back onto a free list that is reused first.
#include "util/qu.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#include "util/qurange.h"

namespace {

// note: the block header holds the link and the count; it is padded to the
// pool's alignment so that the first item is aligned as well as the block.
struct BlockHeader {
  void* previous;
  int32_t itemCount;
};

constexpr uint32_t kMinAlignment = alignof(void*);

// Blocks of this size or more have their pages populated when they are made.
constexpr size_t kPopulateBytes = size_t{1} << 20;
constexpr uintptr_t kPageBytes = 4096;
// A pool has its next block made ahead once it holds this many times the
// block's size.
constexpr size_t kAheadShare = 8;
#if defined(MADV_POPULATE_WRITE)
constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
constexpr int kPopulateWrite = 23;  // Linux 5.14 and later; refused before
#endif

uint32_t roundUp(uint32_t value, uint32_t granule) {
  return (value + granule - 1) / granule * granule;
}

// The bytes before a block's (or a span's) first item.
size_t headerBytes(const quBlkPool* pool);

void* loadLink(const void* item) {
  void* link;
  std::memcpy(&link, item, sizeof link);
  return link;
}

void storeLink(void* item, void* link) {
  std::memcpy(item, &link, sizeof link);
}

// Populates the pages of a block for writing (see quPopulatedAlloc).
void populate(void* block, size_t byteCount) {
  const auto start = (reinterpret_cast<uintptr_t>(block) + kPageBytes - 1) & ~(kPageBytes - 1);
  const auto end = (reinterpret_cast<uintptr_t>(block) + byteCount) & ~(kPageBytes - 1);
  if (end > start) (void)madvise(reinterpret_cast<void*>(start), end - start, kPopulateWrite);
}

// --- Spans ------------------------------------------------------------------
//
// note: a span's header comes first, padded to the pool's alignment; an
// item's span is its address rounded down to the span size. The free list
// of a span pool is doubly linked: an item's first word links to the next
// free item, its second to the one before, except at the head, whose second
// word is left as it is (the head is known from the pool). So an item of a
// released span leaves the list in O(1) and the others keep their order.
struct SpanHeader {
  quBlkPool* owner;
  SpanHeader* older;  // the span made before it in the pool's chain
  SpanHeader* newer;
  int32_t itemCount;
  int32_t freeCount;  // of its items, those on the free list
};

size_t headerBytes(const quBlkPool* pool) {
  return roundUp(pool->onSpans ? sizeof(SpanHeader) : sizeof(BlockHeader), pool->alignment);
}

SpanHeader* spanOf(const void* item) {
  return reinterpret_cast<SpanHeader*>(reinterpret_cast<uintptr_t>(item) & ~(uintptr_t{kQuSpanBytes} - 1));
}

void* loadPrev(const void* item) {
  void* link;
  std::memcpy(&link, static_cast<const unsigned char*>(item) + sizeof link, sizeof link);
  return link;
}

void storePrev(void* item, void* link) {
  std::memcpy(static_cast<unsigned char*>(item) + sizeof link, &link, sizeof link);
}

void* newSpan(quBlkPool* pool);
void giveSpan(SpanHeader* span);

void pushSpanItem(quBlkPool* pool, void* item) {
  if (pool->headRun > 0 && spanOf(pool->freeList) == spanOf(item)) {
    ++pool->headRun;
  } else {
    pool->headRun = 1;
    pool->belowRun = pool->freeList;
  }
  storeLink(item, pool->freeList);
  if (pool->freeList != nullptr) storePrev(pool->freeList, item);
  pool->freeList = item;
}

void unlinkSpanItem(quBlkPool* pool, void* item) {
  void* next = loadLink(item);
  if (item == pool->freeList) {
    pool->freeList = next;
    return;
  }
  void* prev = loadPrev(item);
  storeLink(prev, next);
  if (next != nullptr) storePrev(next, prev);
}

// Takes every item of an empty span (not the newest) off the free list and
// gives the span back.
void releaseSpan(quBlkPool* pool, SpanHeader* span) {
  // note: the common case is a span emptied item after item with nothing
  // else freed meanwhile: its items head the list, and leave it at once.
  // The items that head it are counted as they come (headRun); only a
  // span whose run was broken is walked.
  int32_t leading = 0;
  void* after = pool->freeList;
  if (pool->headRun == span->itemCount && spanOf(after) == span) {
    leading = pool->headRun;
    after = pool->belowRun;
  } else {
    while (after != nullptr && spanOf(after) == span) {
      after = loadLink(after);
      ++leading;
    }
  }
  if (leading == span->itemCount) {
    pool->freeList = after;
  } else {
    auto* item = reinterpret_cast<unsigned char*>(span) + headerBytes(pool);
    for (int32_t i = 0; i < span->itemCount; ++i, item += pool->stride) unlinkSpanItem(pool, item);
  }
  pool->headRun = 0;
  if (span->older != nullptr) span->older->newer = span->newer;
  if (span->newer != nullptr) span->newer->older = span->older;
  pool->totalItems -= span->itemCount;
  pool->freeItems -= span->itemCount;
  if (pool->spanLeaves != nullptr) pool->spanLeaves(span);
  giveSpan(span);
}

void freeSpanItem(void* item) {
  SpanHeader* span = spanOf(item);
  quBlkPool* owner = span->owner;
  pushSpanItem(owner, item);
  ++owner->freeItems;
  if (++span->freeCount == span->itemCount && span != owner->blockChain) releaseSpan(owner, span);
}

}  // namespace

void quBlkInit(quBlkPool* pool, uint32_t itemSize, int32_t itemsPerBlock, uint32_t alignment) {
  pool->blockChain = nullptr;
  pool->freeList = nullptr;
  pool->untouched = nullptr;
  pool->untouchedEnd = nullptr;
  pool->totalItems = 0;
  pool->freeItems = 0;
  pool->itemsPerBlock = itemsPerBlock <= 0 ? 100 : itemsPerBlock;
  pool->maxItemsPerBlock = 0;
  pool->onSpans = false;
  pool->nearSpans = false;
  pool->spanLeaves = nullptr;
  pool->headRun = 0;
  pool->belowRun = nullptr;
  pool->expectedItems = 0;
  uint32_t granule = alignment == 0 ? 4 : roundUp(alignment, 4);
  // note: a multiple of the pointer's alignment too (the least common
  // multiple), so every item can hold the free-list link and pointers.
  granule = std::lcm(granule, kMinAlignment);
  pool->alignment = granule;
  uint32_t size = itemSize < sizeof(void*) ? static_cast<uint32_t>(sizeof(void*)) : itemSize;
  pool->stride = roundUp(size, granule);
}

void* quBlkAlloc(quBlkPool* pool, quBlkAllocator allocator) {
  if (pool->onSpans) {
    if (pool->freeList == nullptr && pool->untouched == pool->untouchedEnd && newSpan(pool) == nullptr) return nullptr;
    void* item = nullptr;
    if (pool->freeList != nullptr) {
      item = pool->freeList;
      pool->freeList = loadLink(item);
      --spanOf(item)->freeCount;
      if (pool->headRun > 0) --pool->headRun;
    } else {
      item = pool->untouched;
      pool->untouched += pool->stride;
    }
    --pool->freeItems;
    return item;
  }
  if (pool->freeList == nullptr && pool->untouched == pool->untouchedEnd) {
    size_t count = static_cast<size_t>(pool->itemsPerBlock);
    size_t header = headerBytes(pool);
    size_t itemBytes = 0;
    size_t blockBytes = 0;
    if (__builtin_mul_overflow(count, static_cast<size_t>(pool->stride), &itemBytes) ||
        __builtin_add_overflow(itemBytes, header, &blockBytes))
      return nullptr;
    int32_t newTotal = 0;
    if (__builtin_add_overflow(pool->totalItems, pool->itemsPerBlock, &newTotal)) return nullptr;
    auto* block = static_cast<unsigned char*>(allocator(blockBytes));
    if (block == nullptr) return nullptr;
    BlockHeader head{pool->blockChain, pool->itemsPerBlock};
    std::memcpy(block, &head, sizeof head);
    pool->blockChain = block;
    pool->totalItems = newTotal;
    pool->freeItems += pool->itemsPerBlock;
    pool->untouched = block + header;
    pool->untouchedEnd = block + header + itemBytes;
    if (pool->maxItemsPerBlock > pool->itemsPerBlock) {
      pool->itemsPerBlock = pool->itemsPerBlock > pool->maxItemsPerBlock / 2 ? pool->maxItemsPerBlock
                                                                              : 2 * pool->itemsPerBlock;
    }
    // note: the next block's size is known now; a pool on the ahead
    // allocator has it made while this one fills, once the pool holds
    // several times that much: the block made ahead that the pool never
    // takes (the last) then costs little beside what the pool holds, and a
    // small model none at all.
    size_t nextBytes = 0;
    const size_t poolBytes = static_cast<size_t>(pool->totalItems) * pool->stride;
    if (allocator == quAheadAlloc &&
        !__builtin_mul_overflow(static_cast<size_t>(pool->itemsPerBlock), static_cast<size_t>(pool->stride),
                                &nextBytes) &&
        !__builtin_add_overflow(nextBytes, header, &nextBytes) && poolBytes / kAheadShare >= nextBytes) {
      quAheadExpect(nextBytes);
    }
  }
  void* item = nullptr;
  if (pool->freeList != nullptr) {
    // Items given back come first, last freed first.
    item = pool->freeList;
    pool->freeList = loadLink(item);
  } else {
    item = pool->untouched;
    pool->untouched += pool->stride;
  }
  --pool->freeItems;
  return item;
}

int32_t quBlkAllocRun(quBlkPool* pool, int32_t wanted, quBlkAllocator allocator, void** first) {
  if (wanted < 1) return 0;
  if (pool->freeList != nullptr) {
    *first = quBlkAlloc(pool, allocator);  // a freed item comes alone
    return 1;
  }
  if (pool->untouched == pool->untouchedEnd) {
    // A new block: its first item, then the run goes on below.
    void* item = quBlkAlloc(pool, allocator);
    if (item == nullptr) return 0;
    pool->untouched -= pool->stride;
    ++pool->freeItems;
  }
  const auto left = static_cast<size_t>(pool->untouchedEnd - pool->untouched) / pool->stride;
  const int32_t taken = static_cast<int32_t>(std::min<size_t>(left, static_cast<size_t>(wanted)));
  *first = pool->untouched;
  pool->untouched += static_cast<size_t>(taken) * pool->stride;
  pool->freeItems -= taken;
  return taken;
}

void quBlkFree(quBlkPool* pool, void* item) {
  if (pool->onSpans) {
    freeSpanItem(item);
    return;
  }
  storeLink(item, pool->freeList);
  pool->freeList = item;
  ++pool->freeItems;
}

int64_t quBlkFreeChain(quBlkPool* pool, void* first) {
  int64_t count = 0;
  if (pool->onSpans) {
    // note: an item not yet given back keeps its span, so the rest of the
    // chain stays mapped while the items before it go.
    for (; first != nullptr; ++count) {
      void* next = loadLink(first);
      freeSpanItem(first);
      first = next;
    }
    return count;
  }
  void* head = pool->freeList;
  while (first != nullptr) {
    void* next = loadLink(first);
    storeLink(first, head);
    head = first;
    first = next;
    ++count;
  }
  pool->freeList = head;
  pool->freeItems += static_cast<int32_t>(count);
  return count;
}

void quBlkFreeAll(quBlkPool* pool, quBlkRelease release) {
  while (pool->onSpans && pool->blockChain != nullptr) {
    auto* span = static_cast<SpanHeader*>(pool->blockChain);
    pool->blockChain = span->older;
    if (pool->spanLeaves != nullptr) pool->spanLeaves(span);
    giveSpan(span);
  }
  while (pool->blockChain != nullptr) {
    void* block = pool->blockChain;
    BlockHeader head;
    std::memcpy(&head, block, sizeof head);
    pool->blockChain = head.previous;
    release(block);
  }
  pool->freeList = nullptr;
  pool->headRun = 0;
  pool->untouched = nullptr;
  pool->untouchedEnd = nullptr;
  pool->totalItems = 0;
  pool->freeItems = 0;
  pool->expectedItems = 0;
}

void* quSystemAlloc(size_t byteCount) {
  return std::malloc(byteCount);
}

void* quPopulatedAlloc(size_t byteCount) {
  void* block = std::malloc(byteCount);
  // note: a large block is filled item after item, each page on first touch;
  // asking the system for all its pages at once costs one call instead of a
  // fault per page. Where the call is not known the pages come by faults.
  if (block != nullptr && byteCount >= kPopulateBytes) {
    populate(block, byteCount);
  }
  return block;
}
void quSystemRelease(void* block) {
  std::free(block);
}

void quPopulate(void* memory, size_t byteCount) {
  if (memory != nullptr && byteCount >= kPopulateBytes) populate(memory, byteCount);
}

namespace {

// Blocks made ahead. Each slot holds a block allocated by the pools'
// thread, which a helper thread (started with the first block made ahead,
// joined at exit) populates, slot after slot in the order they were filled;
// more helpers join in, up to kHelpers, while an announced pool's spans or
// a caller's ranges wait and the running ones are at work (the system
// fills the pages of one process from several threads at once; for the
// blocks of pools that grow unannounced it costs more than it saves).
// A block is handed to its pool as soon as it is asked for, whether or not
// the helper has reached or finished it: the pool's first writes fault in
// what the helper has not populated yet, and nothing waits. A slot is freed
// once its block is done (when a slot is wanted), before the block is
// released (quAheadRelease; a block not yet begun is simply dropped from the
// queue), or at exit. The slots and the queue change under the lock; the
// helper reads a slot's block and size there and sets its `done` flag.
struct AheadSlot {
  size_t bytes = 0;  // 0: free
  void* block = nullptr;
  bool handedOut = false;
  bool queued = false;  // waiting in the queue, not begun
  bool done = false;    // populated (or dropped)
  bool span = false;    // a span (mapped), not a block of the C heap
  bool near = false;    // a span of the near range
  size_t fill = 0;      // bytes from the start the helper populates (0: all)
};

constexpr int kAheadSlots = 8;
constexpr int kHelpers = 3;
// Empty spans kept with their pages for the next span wanted while spans
// are being returned (quOpenSpanReturn): at most this many, beyond that
// their pages go back to the system. Otherwise every empty span is kept.
constexpr size_t kStoredSpans = 8;

struct Ahead {
  std::mutex lock;
  std::condition_variable wake;      // the helper: a slot was queued, or the end
  std::condition_variable finished;  // a slot was done
  AheadSlot slots[kAheadSlots];
  AheadSlot* queue[kAheadSlots] = {};  // in order, queueLength of them
  int queueLength = 0;
  bool stopping = false;
  int started = 0;  // helpers running
  // note: the opened part of the near range and of its shadow, whose pages
  // the helper is to give back (quLeaveNearRange); null when none is due.
  uintptr_t leaveStart = 0;
  uintptr_t leaveEnd = 0;
  uintptr_t leaveShadow = 0;
  size_t leaveShadowBytes = 0;
  bool nearLeft = false;  // no near span is kept or given out any more
  std::thread helpers[kHelpers];
  std::vector<void*> stored[2];  // empty spans, populated: other spans, near ones
  int returnDepth = 0;         // scopes of quOpenSpanReturn open
};

std::atomic<int64_t> mappedSpans{0};
// Scopes of quHoldSpansAhead open.
std::atomic<int> spansAheadHeld{0};

// The address space spans come from. note: spans are carved from large
// reserved ranges, and a span given back has its pages dropped but keeps
// its addresses for the next span made: a map or unmap call per span would
// wait for the helper's population of another block (both need the
// process's map to themselves), dropping pages does not.
struct SpanArena {
  std::mutex lock;
  uintptr_t next = 0;  // the next span of the newest range
  uintptr_t end = 0;
  uintptr_t nearNext = 0;  // the next span of the near range
  uintptr_t nearOpen = 0;  // the end of its part opened for access
  bool nearLeft = false;   // the near range gives no more spans (quLeaveNearRange)
  std::vector<void*> dropped[2];  // spans whose pages were given back: other spans, near ones
};

// note: the near range is reserved once and never moves, so an address is
// tested against it without the lock once a span of it is in hand.
std::atomic<uintptr_t> nearStart{0};
std::atomic<uintptr_t> nearEnd{0};
std::atomic<uintptr_t> shadowStart{0};

// The shadow bytes of `nearBytes` bytes of the near range.
constexpr size_t shadowBytes(size_t nearBytes) { return nearBytes / 32 * kQuNearShadowBytes; }

bool isNear(const void* span) {
  const auto at = reinterpret_cast<uintptr_t>(span);
  return at >= nearStart.load(std::memory_order_acquire) && at < nearEnd.load(std::memory_order_acquire);
}

constexpr size_t kRangeSpans = 64;

SpanArena& arena() {
  static SpanArena* spans = new SpanArena;  // never destroyed: spans may be given back at exit
  return *spans;
}

// Maps `bytes` and more for spans (readable and writable, or reserved
// alone), trimmed to a range of that size on a span boundary; null when the
// system gives none.
uintptr_t mapRange(size_t bytes, int protection = PROT_READ | PROT_WRITE) {
  const uintptr_t start = quReserveAligned(bytes, kQuSpanBytes, protection);
  if (start == 0) return 0;
#if defined(MADV_NOHUGEPAGE)
  // note: spans side by side would otherwise be backed by huge pages,
  // whose faults stall and which a span given back has to split.
  (void)madvise(reinterpret_cast<void*>(start), bytes, MADV_NOHUGEPAGE);
#endif
  return start;
}

// Reserves the near range (the lock held): the largest of kQuNearBytes and
// its halves down to 64 MiB that the system gives. False when none.
// note: reserved without access, and opened kRangeSpans spans at a time as
// spans are carved, so a system that counts writable memory when it is
// mapped counts only what the pools reach.
bool reserveNear(SpanArena& a) {
  if (nearEnd.load(std::memory_order_relaxed) != 0) return true;
  for (size_t bytes = kQuNearBytes; bytes >= (size_t{64} << 20); bytes /= 2) {
    const uintptr_t start = mapRange(bytes, PROT_NONE);
    if (start == 0) continue;
    // note: the shadow is halved with the range, so that both fit.
    const uintptr_t shadow = mapRange(shadowBytes(bytes), PROT_NONE);
    if (shadow == 0) {
      (void)munmap(reinterpret_cast<void*>(start), bytes);
      continue;
    }
    shadowStart.store(shadow, std::memory_order_release);
    a.nearNext = start;
    a.nearOpen = start;
    nearStart.store(start, std::memory_order_release);
    nearEnd.store(start + bytes, std::memory_order_release);
    return true;
  }
  return false;
}

// A span of fresh pages (none touched) of the near range, or null when it
// is full.
void* mapNearSpan(SpanArena& a) {
  void* span = nullptr;
  if (a.nearLeft) return nullptr;
  if (!a.dropped[1].empty()) {
    span = a.dropped[1].back();
    a.dropped[1].pop_back();
  } else {
    if (!reserveNear(a)) return nullptr;
    const uintptr_t end = nearEnd.load(std::memory_order_relaxed);
    if (a.nearNext == a.nearOpen) {
      if (a.nearOpen == end) return nullptr;
      const size_t bytes = std::min<size_t>(kRangeSpans * kQuSpanBytes, end - a.nearOpen);
      const uintptr_t opened = a.nearOpen - nearStart.load(std::memory_order_relaxed);
      auto* shadow = reinterpret_cast<void*>(shadowStart.load(std::memory_order_relaxed) + shadowBytes(opened));
      if (mprotect(shadow, shadowBytes(bytes), PROT_READ | PROT_WRITE) != 0) return nullptr;
      if (mprotect(reinterpret_cast<void*>(a.nearOpen), bytes, PROT_READ | PROT_WRITE) != 0) return nullptr;
      a.nearOpen += bytes;
    }
    span = reinterpret_cast<void*>(a.nearNext);
    a.nearNext += kQuSpanBytes;
  }
  mappedSpans.fetch_add(1, std::memory_order_relaxed);
  return span;
}

// A span of fresh pages (none touched), of the near range when `near`, or
// null.
void* mapSpan(bool near) {
  SpanArena& a = arena();
  std::lock_guard<std::mutex> guard(a.lock);
  if (near) return mapNearSpan(a);
  void* span = nullptr;
  if (!a.dropped[0].empty()) {
    span = a.dropped[0].back();
    a.dropped[0].pop_back();
  } else {
    if (a.next == a.end) {
      const uintptr_t start = mapRange(kRangeSpans * kQuSpanBytes);
      if (start == 0) return nullptr;
      a.next = start;
      a.end = start + kRangeSpans * kQuSpanBytes;
    }
    span = reinterpret_cast<void*>(a.next);
    a.next += kQuSpanBytes;
  }
  mappedSpans.fetch_add(1, std::memory_order_relaxed);
  return span;
}

// Gives a span's pages back to the system; its addresses serve again.
void unmapSpan(void* span) {
  (void)madvise(span, kQuSpanBytes, MADV_DONTNEED);
  mappedSpans.fetch_sub(1, std::memory_order_relaxed);
  SpanArena& a = arena();
  std::lock_guard<std::mutex> guard(a.lock);
  try {
    a.dropped[isNear(span) ? 1 : 0].push_back(span);
  } catch (...) {
    // note: without room to note it the span's addresses stay unused.
  }
}

// Empty spans waiting, of both kinds.
size_t storedSpans(const Ahead& table) { return table.stored[0].size() + table.stored[1].size(); }

void releaseAhead();

Ahead& ahead() {
  // note: never destroyed (a joinable thread must not meet a destructor);
  // releaseAhead stops the helper at exit.
  static Ahead* table = [] {
    auto* made = new Ahead;
    std::atexit(releaseAhead);
    return made;
  }();
  return *table;
}

// Gives the pages of [start, end) back, the range kept reserved without
// access: a map over it in place, so that no other mapping lands there.
void dropRangePages(uintptr_t start, uintptr_t end) {
  if (end <= start) return;
  (void)mmap(reinterpret_cast<void*>(start), end - start, PROT_NONE,
             MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
}

void helperLoop(Ahead* table) {
  std::unique_lock<std::mutex> guard(table->lock);
  for (;;) {
    table->wake.wait(guard, [table] { return table->stopping || table->queueLength > 0 || table->leaveStart != 0; });
    if (table->stopping) return;
    if (table->leaveStart != 0) {
      const uintptr_t start = table->leaveStart;
      const uintptr_t end = table->leaveEnd;
      const uintptr_t shadow = table->leaveShadow;
      const size_t shadowLength = table->leaveShadowBytes;
      table->leaveStart = 0;
      guard.unlock();
      dropRangePages(start, end);
      dropRangePages(shadow, shadow + shadowLength);
      guard.lock();
      continue;
    }
    AheadSlot* slot = table->queue[0];
    std::copy(table->queue + 1, table->queue + table->queueLength, table->queue);
    --table->queueLength;
    slot->queued = false;
    void* block = slot->block;
    const size_t bytes = slot->fill != 0 ? slot->fill : slot->bytes;
    guard.unlock();
    populate(block, bytes);
    guard.lock();
    slot->done = true;
    table->finished.notify_all();
  }
}

// Frees the slot (the lock held): a block still queued leaves the queue, a
// block being populated is waited for; the block is released when it was
// never handed out.
void clearSlot(Ahead& table, AheadSlot& slot, std::unique_lock<std::mutex>& guard) {
  if (slot.bytes == 0) return;
  if (slot.queued) {
    AheadSlot** end = std::remove(table.queue, table.queue + table.queueLength, &slot);
    table.queueLength = static_cast<int>(end - table.queue);
    slot.queued = false;
  } else {
    table.finished.wait(guard, [&slot] { return slot.done; });
  }
  if (!slot.handedOut) {
    if (slot.span) {
      unmapSpan(slot.block);
    } else {
      std::free(slot.block);
    }
  }
  slot = AheadSlot{};
}

// note: at exit the helper is stopped and joined first (the block it is
// populating, if any, is finished), so it never runs on while the process
// ends; the blocks still waiting are released (the C heap's).
void releaseAhead() {
  Ahead& table = ahead();
  std::unique_lock<std::mutex> guard(table.lock);
  table.stopping = true;
  table.wake.notify_all();
  guard.unlock();
  for (std::thread& helper : table.helpers) {
    if (helper.joinable()) helper.join();
  }
  guard.lock();
  for (AheadSlot& slot : table.slots) {
    if (!slot.queued && slot.bytes != 0) slot.done = true;  // none is being populated now
    clearSlot(table, slot, guard);
  }
  // note: the spans waiting (and any given back from now on) are left to
  // the end of the process, which takes their pages at once.
}

// Starts the next helper (the lock held, fewer than kHelpers running);
// false when no thread can be had.
bool launchHelper(Ahead& table) {
  try {
    table.helpers[table.started] = std::thread(helperLoop, &table);
  } catch (...) {
    return false;
  }
  ++table.started;
  return true;
}

// Starts the helper once (the lock held); false when no thread can be had.
bool startHelper(Ahead& table) { return table.started > 0 || launchHelper(table); }

// Starts one more helper when blocks wait beyond the ones the helpers are
// at (the lock held); without a thread the helpers running do them. Once
// started, every helper takes whatever is queued.
void addHelperIfBehind(Ahead& table) {
  if (table.started == 0 || table.started >= kHelpers || table.queueLength < 2) return;
  (void)launchHelper(table);
}

// Hands `block` of `byteCount` bytes to the helper in a free slot (the lock
// held): a span or not, and handed out from the start or not.
void queueSlot(Ahead& table, AheadSlot* free, void* block, size_t byteCount, bool span, bool handedOut,
               bool near = false) {
  *free = AheadSlot{};
  free->bytes = byteCount;
  free->block = block;
  free->queued = true;
  free->span = span;
  free->near = near;
  free->handedOut = handedOut;
  table.queue[table.queueLength++] = free;
  table.wake.notify_one();
}

// Starts making a block (or a span, of the near range when `near`) ahead;
// see quAheadExpect.
void expectBlock(size_t byteCount, bool span, bool near = false) {
  if (byteCount < kPopulateBytes) return;
  Ahead& table = ahead();
  std::unique_lock<std::mutex> guard(table.lock);
  if (table.stopping || (span && !table.stored[near ? 1 : 0].empty())) return;
  AheadSlot* free = nullptr;
  AheadSlot* stale = nullptr;
  for (AheadSlot& slot : table.slots) {
    if (slot.bytes == byteCount && !slot.handedOut && slot.span == span && slot.near == near) return;
    if (slot.bytes == 0) {
      if (free == nullptr) free = &slot;
    } else if (slot.handedOut && slot.done) {
      clearSlot(table, slot, guard);  // a finished block: its slot at once
      if (free == nullptr) free = &slot;
    } else if (!slot.handedOut && stale == nullptr) {
      stale = &slot;
    }
  }
  if (free == nullptr && stale != nullptr) {
    // note: every slot is taken and one waits with another size (a pool of
    // another stride came and went): its block goes for the new size.
    clearSlot(table, *stale, guard);
    free = stale;
  }
  if (free == nullptr) return;
  if (!startHelper(table)) return;  // no thread: blocks are made when they are asked for
  void* block = span ? mapSpan(near) : std::malloc(byteCount);
  if (block == nullptr) return;
  queueSlot(table, free, block, byteCount, span, false, near);
}

// Spans made ahead at most for an announcement of items (see
// quBlkExpectItems): enough to keep the helper a few spans before the pool,
// while the slots left serve other blocks.
constexpr int kExpectedSpansAhead = 4;

// Has spans of the near range or not made ahead until `wanted` wait (those
// kept empty count), the last of them populated `lastFill` bytes deep when
// they reach `wanted` (0: whole); fewer when the slots run out.
void expectSpans(int wanted, bool near, size_t lastFill) {
  Ahead& table = ahead();
  std::unique_lock<std::mutex> guard(table.lock);
  if (table.stopping) return;
  int waiting = static_cast<int>(table.stored[near ? 1 : 0].size());
  for (AheadSlot& slot : table.slots) {
    if (slot.bytes == 0) continue;
    if (slot.span && !slot.handedOut && slot.near == near) {
      ++waiting;
    } else if (slot.handedOut && slot.done) {
      clearSlot(table, slot, guard);  // a finished block: its slot for another
    }
  }
  for (AheadSlot& slot : table.slots) {
    if (waiting >= wanted) return;
    if (slot.bytes != 0) continue;
    if (!startHelper(table)) return;  // no thread: spans are made when they are asked for
    void* span = mapSpan(near);
    if (span == nullptr) return;
    queueSlot(table, &slot, span, kQuSpanBytes, true, false, near);
    addHelperIfBehind(table);
    if (++waiting == wanted) slot.fill = lastFill;
  }
}

// Makes ahead the spans the pool's announced items still need (see
// quBlkExpectItems), up to kExpectedSpansAhead waiting.
void expectPoolSpans(const quBlkPool* pool) {
  const int64_t perSpan = pool->itemsPerBlock;
  const int64_t spans = (pool->expectedItems + perSpan - 1) / perSpan;
  if (spans <= 0) return;
  // note: the last span is populated as far as its items reach, when it
  // is among those made now.
  size_t lastFill = 0;
  if (spans <= kExpectedSpansAhead) {
    const int64_t lastItems = pool->expectedItems - (spans - 1) * perSpan;
    lastFill = headerBytes(pool) + static_cast<size_t>(lastItems) * pool->stride;
    lastFill = (lastFill + kPageBytes - 1) & ~(size_t{kPageBytes} - 1);
    if (lastFill >= kQuSpanBytes) lastFill = 0;
  }
  expectSpans(static_cast<int>(std::min<int64_t>(spans, kExpectedSpansAhead)), pool->nearSpans, lastFill);
}

// A span for a pool (of the near range when `near`, with items announced
// when `announced`): an empty one kept, one made ahead, else a new one,
// populated at once when `populated`.
void* takeSpan(bool populated, bool near, bool announced) {
  void* takenBlock = nullptr;
  size_t takenFill = 0;
  {
    Ahead& table = ahead();
    std::lock_guard<std::mutex> guard(table.lock);
    std::vector<void*>& stored = table.stored[near ? 1 : 0];
    if (!stored.empty()) {
      void* span = stored.back();
      stored.pop_back();
      return span;
    }
    // note: for a pool whose items were announced, of the spans made
    // ahead, one the helper is done with (a whole one first); else the
    // first it has not begun, which leaves its queue and is populated here
    // while the helper goes on with the next; else the one it is at. A
    // span populated part way is the last one the announcement wants, so
    // it is taken last. Any other pool takes the first span made ahead as
    // it stands: its writes fault in what the helper has not reached.
    AheadSlot* best = nullptr;
    int bestRank = 0;
    for (AheadSlot& slot : table.slots) {
      if (!slot.span || slot.bytes == 0 || slot.handedOut || slot.near != near) continue;
      if (!announced) {
        best = &slot;
        break;
      }
      int rank = slot.done ? (slot.fill == 0 ? 0 : 1) : 3 + kAheadSlots;
      if (slot.queued) {
        rank = 2 + static_cast<int>(std::find(table.queue, table.queue + table.queueLength, &slot) - table.queue);
      }
      if (best == nullptr || rank < bestRank) {
        best = &slot;
        bestRank = rank;
      }
    }
    if (best != nullptr) {
      best->handedOut = true;
      if (!announced || !best->queued) return best->block;
      AheadSlot** end = std::remove(table.queue, table.queue + table.queueLength, best);
      table.queueLength = static_cast<int>(end - table.queue);
      best->queued = false;
      best->done = true;
      takenBlock = best->block;
      takenFill = best->fill != 0 ? best->fill : kQuSpanBytes;
    }
  }
  if (takenBlock != nullptr) {
    if (populated) populate(takenBlock, takenFill);
    return takenBlock;
  }
  void* span = mapSpan(near);
  if (span != nullptr && populated) populate(span, kQuSpanBytes);
  return span;
}

void* newSpan(quBlkPool* pool) {
  int32_t newTotal = 0;
  if (__builtin_add_overflow(pool->totalItems, pool->itemsPerBlock, &newTotal)) return nullptr;
  // note: the first span of a pool is left to fill page by page, so a
  // small model costs the pages it uses; a pool that wants a second one
  // is large, and so is one whose announced items fill the first whole.
  const bool announced = pool->expectedItems > 0;
  const bool filled = pool->blockChain != nullptr || pool->expectedItems >= pool->itemsPerBlock;
  auto* block = static_cast<unsigned char*>(takeSpan(filled, pool->nearSpans, announced));
  if (block == nullptr) return nullptr;
  auto* span = reinterpret_cast<SpanHeader*>(block);
  auto* older = static_cast<SpanHeader*>(pool->blockChain);
  *span = SpanHeader{pool, older, nullptr, pool->itemsPerBlock, 0};
  if (older != nullptr) older->newer = span;
  pool->blockChain = span;
  pool->totalItems = newTotal;
  pool->freeItems += pool->itemsPerBlock;
  pool->untouched = block + headerBytes(pool);
  pool->untouchedEnd = pool->untouched + static_cast<size_t>(pool->itemsPerBlock) * pool->stride;
  if (announced) {
    pool->expectedItems = std::max<int64_t>(0, pool->expectedItems - pool->itemsPerBlock);
    expectPoolSpans(pool);
  } else if (spansAheadHeld.load(std::memory_order_relaxed) == 0 &&
             pool->totalItems / pool->itemsPerBlock >= static_cast<int32_t>(kAheadShare)) {
    expectBlock(kQuSpanBytes, true, pool->nearSpans);
  }
  return block;
}

void giveSpan(SpanHeader* span) {
  Ahead& table = ahead();
  std::unique_lock<std::mutex> guard(table.lock);
  for (AheadSlot& slot : table.slots) {
    if (slot.block == span && slot.handedOut) {
      clearSlot(table, slot, guard);  // the helper may still be at its pages
      break;
    }
  }
  if (table.stopping) return;  // the process is ending
  if (table.nearLeft && isNear(span)) return;  // its pages go with the range
  std::vector<void*>& stored = table.stored[isNear(span) ? 1 : 0];
  if (table.returnDepth == 0 || storedSpans(table) < kStoredSpans) {
    try {
      stored.push_back(span);
      return;
    } catch (...) {
      // note: without room to keep it, its pages go back.
    }
  }
  guard.unlock();
  unmapSpan(span);
}

}  // namespace

void quAheadExpect(size_t byteCount) { expectBlock(byteCount, false); }

void quAheadPopulate(void* at, size_t byteCount) {
  Ahead& table = ahead();
  std::unique_lock<std::mutex> guard(table.lock);
  AheadSlot* free = nullptr;
  for (AheadSlot& slot : table.slots) {
    if (slot.bytes != 0 && slot.handedOut && slot.done) clearSlot(table, slot, guard);
    if (slot.bytes == 0 && free == nullptr) free = &slot;
  }
  if (table.stopping || free == nullptr || !startHelper(table)) {
    guard.unlock();
    populate(at, byteCount);
    return;
  }
  // note: handed out from the start, so the range is never released here.
  queueSlot(table, free, at, byteCount, false, true);
  addHelperIfBehind(table);
}

void quAheadSettle(void* at) {
  Ahead& table = ahead();
  std::unique_lock<std::mutex> guard(table.lock);
  for (AheadSlot& slot : table.slots) {
    if (slot.bytes != 0 && slot.block == at && slot.handedOut) clearSlot(table, slot, guard);
  }
}

// note: the items the pool's room holds (its free list and the newest
// span's unused tail) need no span; the first span of an empty pool is
// made when the first item is taken, so the spans after it are made then.
void quBlkExpectItems(quBlkPool* pool, int64_t count) {
  if (!pool->onSpans || count <= pool->freeItems) return;
  pool->expectedItems = count - pool->freeItems;
  if (pool->blockChain != nullptr) expectPoolSpans(pool);
}

bool quBlkUseSpans(quBlkPool* pool) {
  if (pool->blockChain != nullptr || pool->totalItems != 0 || pool->stride < 2 * sizeof(void*)) return false;
  const size_t header = roundUp(sizeof(SpanHeader), pool->alignment);
  if (header >= kQuSpanBytes) return false;
  const size_t fit = (kQuSpanBytes - header) / pool->stride;
  if (fit < 1) return false;
  pool->itemsPerBlock = static_cast<int32_t>(std::min<size_t>(fit, INT32_MAX));
  pool->maxItemsPerBlock = 0;
  pool->onSpans = true;
  return true;
}

bool quBlkUseNearSpans(quBlkPool* pool) {
  {
    SpanArena& a = arena();
    std::lock_guard<std::mutex> guard(a.lock);
    if (!reserveNear(a)) return false;
  }
  if (!quBlkUseSpans(pool)) return false;
  pool->nearSpans = true;
  return true;
}

unsigned char* quNearBase() { return reinterpret_cast<unsigned char*>(nearStart.load(std::memory_order_acquire)); }

size_t quNearBytes() {
  return nearEnd.load(std::memory_order_acquire) - nearStart.load(std::memory_order_acquire);
}

unsigned char* quNearShadow() { return reinterpret_cast<unsigned char*>(shadowStart.load(std::memory_order_acquire)); }

void quOpenSpanReturn() {
  Ahead& table = ahead();
  std::lock_guard<std::mutex> guard(table.lock);
  if (table.returnDepth++ > 0) return;
  while (storedSpans(table) > kStoredSpans) {
    std::vector<void*>& stored = table.stored[table.stored[1].size() > table.stored[0].size() ? 1 : 0];
    unmapSpan(stored.back());
    stored.pop_back();
  }
}

void quCloseSpanReturn() {
  Ahead& table = ahead();
  std::lock_guard<std::mutex> guard(table.lock);
  if (table.returnDepth > 0) --table.returnDepth;
}

void quHoldSpansAhead() { spansAheadHeld.fetch_add(1, std::memory_order_relaxed); }

void quReleaseSpansAhead() {
  int held = spansAheadHeld.load(std::memory_order_relaxed);
  while (held > 0 && !spansAheadHeld.compare_exchange_weak(held, held - 1, std::memory_order_relaxed)) {
  }
}

int64_t quMappedSpanCount() { return mappedSpans.load(std::memory_order_relaxed); }

bool quLeaveNearRange() {
  Ahead& table = ahead();
  std::unique_lock<std::mutex> guard(table.lock);
  if (table.stopping || table.nearLeft || !startHelper(table)) return false;
  table.nearLeft = true;
  // note: no near span made ahead or kept empty is given out again; one
  // the helper is populating is finished first.
  for (AheadSlot& slot : table.slots) {
    if (slot.bytes != 0 && slot.span && slot.near) clearSlot(table, slot, guard);
  }
  table.stored[1].clear();
  SpanArena& a = arena();
  {
    std::lock_guard<std::mutex> spans(a.lock);
    a.nearLeft = true;
    a.dropped[1].clear();
    const uintptr_t start = nearStart.load(std::memory_order_relaxed);
    if (start == 0 || a.nearOpen == start) return true;  // no span was opened
    table.leaveStart = start;
    table.leaveEnd = a.nearOpen;
    table.leaveShadow = shadowStart.load(std::memory_order_relaxed);
    table.leaveShadowBytes = shadowBytes(a.nearOpen - start);
  }
  table.wake.notify_all();
  return true;
}

void* quAheadAlloc(size_t byteCount) {
  if (byteCount >= kPopulateBytes) {
    Ahead& table = ahead();
    std::lock_guard<std::mutex> guard(table.lock);
    for (AheadSlot& slot : table.slots) {
      if (slot.bytes != byteCount || slot.handedOut || slot.span) continue;
      slot.handedOut = true;
      return slot.block;
    }
  }
  return quPopulatedAlloc(byteCount);
}

void quAheadRelease(void* block) {
  if (block != nullptr) {
    Ahead& table = ahead();
    std::unique_lock<std::mutex> guard(table.lock);
    for (AheadSlot& slot : table.slots) {
      if (slot.block == block && slot.handedOut) {
        clearSlot(table, slot, guard);
        break;
      }
    }
  }
  std::free(block);
}
