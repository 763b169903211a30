// Block pools: fixed-size items carved from blocks, handed out in address
// order and taken back onto a free list that is reused first.
#include "util/qu.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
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
// thread and the helper thread populating it. A block is handed to its
// pool as soon as it is asked for, whether or not its helper has finished:
// the pool's first writes fault in what the helper has not reached yet, and
// nothing waits. The slot stays taken until its helper is joined, which
// happens once the helper is done (when a slot is wanted), before the block
// is released (quAheadRelease), or at exit. Only the pools' thread reads or
// changes the slots; a helper touches its block's pages and its `done` flag
// alone.
struct AheadSlot {
  size_t bytes = 0;  // 0: free
  void* block = nullptr;
  bool handedOut = false;
  std::atomic<bool> done{false};
  std::thread worker;
};

constexpr int kAheadSlots = 8;

struct Ahead {
  std::mutex lock;
  AheadSlot slots[kAheadSlots];
};

void releaseAhead();

Ahead& ahead() {
  // note: never destroyed (a joinable thread must not meet a destructor);
  // releaseAhead empties it at exit.
  static Ahead* table = [] {
    auto* made = new Ahead;
    std::atexit(releaseAhead);
    return made;
  }();
  return *table;
}

// Joins the slot's helper and frees it; its block is released when it was
// never handed out.
void clearSlot(AheadSlot& slot) {
  if (slot.worker.joinable()) slot.worker.join();
  if (!slot.handedOut) std::free(slot.block);
  slot.block = nullptr;
  slot.bytes = 0;
  slot.handedOut = false;
  slot.done.store(false, std::memory_order_relaxed);
}

// note: at exit every helper is joined first, so none runs on while the
// process ends; the blocks still waiting are released.
void releaseAhead() {
  Ahead& table = ahead();
  std::lock_guard<std::mutex> guard(table.lock);
  for (AheadSlot& slot : table.slots) clearSlot(slot);
}

}  // namespace

void quAheadExpect(size_t byteCount) {
  if (byteCount < kPopulateBytes) return;
  Ahead& table = ahead();
  std::lock_guard<std::mutex> guard(table.lock);
  AheadSlot* free = nullptr;
  AheadSlot* stale = nullptr;
  for (AheadSlot& slot : table.slots) {
    if (slot.bytes == byteCount && !slot.handedOut) return;
    if (slot.bytes == 0) {
      if (free == nullptr) free = &slot;
    } else if (slot.handedOut && slot.done.load(std::memory_order_acquire)) {
      clearSlot(slot);  // a finished helper: joined at once
      if (free == nullptr) free = &slot;
    } else if (!slot.handedOut && stale == nullptr) {
      stale = &slot;
    }
  }
  if (free == nullptr && stale != nullptr) {
    // note: every slot is taken and one waits with another size (a pool of
    // another stride came and went): its block goes for the new size.
    clearSlot(*stale);
    free = stale;
  }
  if (free == nullptr) return;
  void* block = std::malloc(byteCount);
  if (block == nullptr) return;
  try {
    AheadSlot* slot = free;
    slot->worker = std::thread([slot, block, byteCount] {
      populate(block, byteCount);
      slot->done.store(true, std::memory_order_release);
    });
    slot->block = block;
    slot->bytes = byteCount;
  } catch (...) {
    // No thread: the block is made when it is asked for.
    std::free(block);
  }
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
    std::lock_guard<std::mutex> guard(table.lock);
    for (AheadSlot& slot : table.slots) {
      if (slot.block == block && slot.handedOut) {
        clearSlot(slot);
        break;
      }
    }
  }
  std::free(block);
}
