// Block pools: fixed-size items carved from blocks, handed out in address
// order and taken back onto a free list that is reused first.
#include "util/qu.h"

#include <sys/mman.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <numeric>
#include <thread>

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

size_t headerBytes(const quBlkPool* pool) {
  return roundUp(sizeof(BlockHeader), pool->alignment);
}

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
  uint32_t granule = alignment == 0 ? 4 : roundUp(alignment, 4);
  // note: a multiple of the pointer's alignment too (the least common
  // multiple), so every item can hold the free-list link and pointers.
  granule = std::lcm(granule, kMinAlignment);
  pool->alignment = granule;
  uint32_t size = itemSize < sizeof(void*) ? static_cast<uint32_t>(sizeof(void*)) : itemSize;
  pool->stride = roundUp(size, granule);
}

void* quBlkAlloc(quBlkPool* pool, quBlkAllocator allocator) {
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
  storeLink(item, pool->freeList);
  pool->freeList = item;
  ++pool->freeItems;
}

int64_t quBlkFreeChain(quBlkPool* pool, void* first) {
  int64_t count = 0;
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
  while (pool->blockChain != nullptr) {
    void* block = pool->blockChain;
    BlockHeader head;
    std::memcpy(&head, block, sizeof head);
    pool->blockChain = head.previous;
    release(block);
  }
  pool->freeList = nullptr;
  pool->untouched = nullptr;
  pool->untouchedEnd = nullptr;
  pool->totalItems = 0;
  pool->freeItems = 0;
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

namespace {

// Blocks made ahead. Each slot holds a block allocated by the pools'
// thread, which one helper thread (started with the first block made ahead,
// joined at exit) populates, slot after slot in the order they were filled.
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
};

constexpr int kAheadSlots = 8;

struct Ahead {
  std::mutex lock;
  std::condition_variable wake;      // the helper: a slot was queued, or the end
  std::condition_variable finished;  // a slot was done
  AheadSlot slots[kAheadSlots];
  AheadSlot* queue[kAheadSlots] = {};  // in order, queueLength of them
  int queueLength = 0;
  bool stopping = false;
  bool started = false;
  std::thread helper;
};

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

void helperLoop(Ahead* table) {
  std::unique_lock<std::mutex> guard(table->lock);
  for (;;) {
    table->wake.wait(guard, [table] { return table->stopping || table->queueLength > 0; });
    if (table->stopping) return;
    AheadSlot* slot = table->queue[0];
    std::copy(table->queue + 1, table->queue + table->queueLength, table->queue);
    --table->queueLength;
    slot->queued = false;
    void* block = slot->block;
    const size_t bytes = slot->bytes;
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
  if (!slot.handedOut) std::free(slot.block);
  slot = AheadSlot{};
}

// note: at exit the helper is stopped and joined first (the block it is
// populating, if any, is finished), so it never runs on while the process
// ends; the blocks still waiting are released.
void releaseAhead() {
  Ahead& table = ahead();
  std::unique_lock<std::mutex> guard(table.lock);
  table.stopping = true;
  table.wake.notify_all();
  if (table.helper.joinable()) {
    guard.unlock();
    table.helper.join();
    guard.lock();
  }
  for (AheadSlot& slot : table.slots) {
    if (!slot.queued && slot.bytes != 0) slot.done = true;  // none is being populated now
    clearSlot(table, slot, guard);
  }
}

}  // namespace

void quAheadExpect(size_t byteCount) {
  if (byteCount < kPopulateBytes) return;
  Ahead& table = ahead();
  std::unique_lock<std::mutex> guard(table.lock);
  if (table.stopping) return;
  AheadSlot* free = nullptr;
  AheadSlot* stale = nullptr;
  for (AheadSlot& slot : table.slots) {
    if (slot.bytes == byteCount && !slot.handedOut) return;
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
  if (!table.started) {
    try {
      table.helper = std::thread(helperLoop, &table);
    } catch (...) {
      return;  // no thread: blocks are made when they are asked for
    }
    table.started = true;
  }
  void* block = std::malloc(byteCount);
  if (block == nullptr) return;
  *free = AheadSlot{};
  free->bytes = byteCount;
  free->block = block;
  free->queued = true;
  table.queue[table.queueLength++] = free;
  table.wake.notify_one();
}

void* quAheadAlloc(size_t byteCount) {
  if (byteCount >= kPopulateBytes) {
    Ahead& table = ahead();
    std::lock_guard<std::mutex> guard(table.lock);
    for (AheadSlot& slot : table.slots) {
      if (slot.bytes != byteCount || slot.handedOut) continue;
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
