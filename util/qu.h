// qu: block pools. A quBlkPool hands out fixed-size items carved from large
// blocks and takes them back onto a free list, so many small records
// (vertices, mesh triangles, edge connections, triangle-list nodes) cost one
// allocation per block, and a whole population is released at once.
//
// Order of calls: quBlkInit; quBlkAlloc / quBlkFree any number of times;
// quBlkFreeAll (the pool is then as after quBlkInit). The pool lives in the
// caller's storage; the caller supplies the block allocator and release.
//
// Layout (64-bit): a block is a header (link to the previous block, item
// count) padded to the alignment, then the items. The alignment is at least
// that of a pointer (8): the least common multiple of 8 and the
// given granule rounded up to a multiple of 4; the stride is the item size
// (at least a pointer, which the free-list link occupies) rounded up to it.
// A pool given maxItemsPerBlock (after quBlkInit) starts small and doubles
// its blocks as it grows, so large populations cost few, large blocks.
// Items are not cleared. quBlkFree does not check where an item came from;
// freed items are reused last-freed first. Allocation and release are O(1).
//
// Spans: a pool set to spans (quBlkUseSpans) carves its items from spans,
// blocks of kQuSpanBytes on a boundary of that size, each of which counts
// its items on the free list. A span whose every item is free again, other
// than the newest, leaves its pool at once: its items leave the free list,
// whose other items keep their order, and the span waits with its pages
// for the next span any pool of its kind wants; while a return is open
// (quOpenSpanReturn) all but a few go back to the system instead. An item
// of a span pool goes back to the pool that made it, whichever span pool
// is named. The allocator and release named in the calls are not used by
// such a pool. A pool set to near spans (quBlkUseNearSpans) takes them
// all from one range reserved for the process, so its items can be named
// in 32 bits.
#pragma once

#include <cstddef>
#include <cstdint>

struct quBlkPool {
  void* blockChain = nullptr;  // most recent block; each links to the one before
  void* freeList = nullptr;    // first free item; each free item's first word links on
  int32_t totalItems = 0;      // items carved from all blocks
  int32_t freeItems = 0;       // items on the free list
  int32_t itemsPerBlock = 0;   // items per new block (0 given means 100)
  int32_t maxItemsPerBlock = 0;  // above itemsPerBlock: each new block doubles it up to this
  uint32_t alignment = 0;      // granule of the stride, bytes
  uint32_t stride = 0;         // bytes per item
  // note: the newest block's items that were never handed out, in address
  // order. They stand behind the free list exactly as if they had been
  // threaded onto it when the block was made, without touching them all.
  unsigned char* untouched = nullptr;  // next never-used item of the newest block
  unsigned char* untouchedEnd = nullptr;
  bool onSpans = false;  // items come from spans (quBlkUseSpans)
  bool nearSpans = false;  // those spans lie in the near range (quBlkUseNearSpans)
  // Called with a span's first byte as the span leaves the pool (every item
  // of it free, or quBlkFreeAll), before it goes; null for none. Set after
  // quBlkInit, which clears it.
  void (*spanLeaves)(void* span) = nullptr;
  // note: a span pool knows how many items head its free list from the
  // head's own span, freed there one after another (0: not known), and the
  // item below them, so a span emptied that way leaves the list without a
  // walk of its items.
  int32_t headRun = 0;
  void* belowRun = nullptr;
  // Items announced by quBlkExpectItems that the pool's present room does
  // not hold: the spans they need are made ahead as the pool takes them.
  int64_t expectedItems = 0;
};

// Bytes of a span, and its alignment.
constexpr size_t kQuSpanBytes = size_t{1} << 20;

using quBlkAllocator = void* (*)(size_t byteCount);
using quBlkRelease = void (*)(void* block);

// Clears the chain, the free list and both counts; sets the sizes.
void quBlkInit(quBlkPool* pool, uint32_t itemSize, int32_t itemsPerBlock, uint32_t alignment);
// An item, or null when the allocator gave none (or the block size overflows).
[[nodiscard]] void* quBlkAlloc(quBlkPool* pool, quBlkAllocator allocator);
// The same as quBlkAlloc, with the common case (no item given back, room
// left in the newest block) taken inline.
[[nodiscard]] inline void* quBlkTake(quBlkPool* pool, quBlkAllocator allocator) {
  if (pool->freeList == nullptr && pool->untouched != pool->untouchedEnd) {
    void* item = pool->untouched;
    pool->untouched += pool->stride;
    --pool->freeItems;
    return item;
  }
  return quBlkAlloc(pool, allocator);
}
// The next items in the order quBlkAlloc would give them, as many as lie
// one after another (stride apart), up to `wanted`: a freed item alone, or a
// run of never-used items of the newest block. *first is the first; gives
// how many were taken (0 when wanted < 1 or the allocator gave none).
int32_t quBlkAllocRun(quBlkPool* pool, int32_t wanted, quBlkAllocator allocator, void** first);
// The same as quBlkAllocRun, with the common case (no item given back, the
// whole run left in the newest block) taken inline.
[[nodiscard]] inline int32_t quBlkTakeRun(quBlkPool* pool, int32_t wanted, quBlkAllocator allocator, void** first) {
  if (wanted > 0 && pool->freeList == nullptr) {
    const size_t bytes = static_cast<size_t>(wanted) * pool->stride;
    if (static_cast<size_t>(pool->untouchedEnd - pool->untouched) >= bytes) {
      *first = pool->untouched;
      pool->untouched += bytes;
      pool->freeItems -= wanted;
      return wanted;
    }
  }
  return quBlkAllocRun(pool, wanted, allocator, first);
}
// Puts item at the head of the free list.
void quBlkFree(quBlkPool* pool, void* item);
// Puts every item of a chain linked through the items' first words (the
// free list's own link), from first to the item whose link is null, at the
// head of the free list, in the order quBlkFree one by one would; gives how
// many.
int64_t quBlkFreeChain(quBlkPool* pool, void* first);
// Releases every block through release (a pool on spans gives its spans
// back itself, and stays on spans).
void quBlkFreeAll(quBlkPool* pool, quBlkRelease release);
// Sets an empty pool, just initialised, to take its items from spans
// instead of blocks: each span holds as many items as fit after its header,
// the first is mapped on demand, the next ones are populated for writing at
// once (made ahead by the helper of quAheadAlloc once the pool holds
// several), and the empty spans of all pools wait in a common store for
// the next span wanted, with their pages.
// False (the pool left as it is) when the pool is not empty, when an item
// would not hold two links (16 bytes) or when no item fits a span.
bool quBlkUseSpans(quBlkPool* pool);
// Announces that `count` items are about to be taken from a pool on spans
// one after another: the spans they need beyond the room the pool has are
// made ahead, a few at a time, for the helper of quAheadAlloc to populate
// (the last only as far as the items reach), and a first span they fill
// whole is populated at once. Nothing for other pools. The announcement
// holds until the pool has taken spans for those items, or quBlkFreeAll.
void quBlkExpectItems(quBlkPool* pool, int64_t count);
// The same, with every span of the pool carved from one range of the
// address space reserved once for the process (kQuNearBytes, or as much as
// the system gives down to 64 MiB), shared by all pools set so: an item is
// then named in 32 bits by its offset from quNearBase() in 8-byte units
// (never 0: a span opens with its header). Such spans wait and go back
// apart from the others. False as for quBlkUseSpans, or when no range can
// be had; a pool whose range is full gets no item (null).
bool quBlkUseNearSpans(quBlkPool* pool);
// The near range's first byte; null until a pool was set to near spans.
unsigned char* quNearBase();
constexpr size_t kQuNearBytes = size_t{32} << 30;
// The near range's size in bytes (0 until it is reserved).
size_t quNearBytes();
// The near range's shadow: a range reserved with it (and halved with it),
// kQuNearShadowBytes for every 32 bytes of it, for the items of 32 bytes
// that keep more words apart (vertex attributes). The shadow of the near
// range's first n bytes, its first n / 32 * kQuNearShadowBytes, is readable
// and writable as soon as those bytes are opened for spans; its pages cost
// nothing until written and are the caller's to give back. Null until the
// near range is reserved.
unsigned char* quNearShadow();
constexpr size_t kQuNearShadowBytes = 36;
// Opens a return of spans: until it is closed, the spans that empty go back
// to the system beyond the few that wait for the next ones wanted, and
// opening it gives back what waits beyond those few. For a caller that
// frees one model while it builds another of other records (a mesh load):
// the memory freed serves the new records. Returns nest; each open is
// closed by one quCloseSpanReturn.
void quOpenSpanReturn();
void quCloseSpanReturn();
// Holds back the spans made ahead for pools on spans without an
// announcement: until the hold is released, such a pool's next span is made
// when it is wanted. For a phase at the peak of memory whose pools grow
// little (a mesh's unload), where a span made ahead and never taken would
// cost more than its faults. Holds nest; each is released by one
// quReleaseSpansAhead.
void quHoldSpansAhead();
void quReleaseSpansAhead();
// Spans of all pools that now hold pages (the waiting ones included): for
// tests.
int64_t quMappedSpanCount();
// Leaves the near range: for a process none of whose items of near spans
// is read again (the run's last model, written and left to the process).
// From then on no near span is given out (a pool set to them gets no more
// items), and a helper thread gives the pages of every near span and of
// the shadow back to the system while the caller goes on; the range stays
// reserved without access. The process's end waits for the helper to be
// done. False when no thread can be had: then nothing changes.
bool quLeaveNearRange();

// The platform's allocator and release, for pools that need nothing special
// (std::malloc / std::free; a null result is the caller's to handle).
void* quSystemAlloc(size_t byteCount);
// The same, with the pages of a block of 1 MiB or more populated for writing
// at once: for pools that fill their blocks right away (the model's), at the
// cost of the newest block's unused tail in memory.
void* quPopulatedAlloc(size_t byteCount);
void quSystemRelease(void* block);
// Asks the system for the pages of byteCount bytes at `memory`, which the
// caller is about to write whole, populated for writing in one call instead
// of a fault per page on first touch; nothing for less than 1 MiB (the
// pages wholly inside the range are populated). Contents are unchanged.
void quPopulate(void* memory, size_t byteCount);
// The same blocks as quPopulatedAlloc gives, made ahead of need: a pool
// given this allocator has its next block of 1 MiB or more allocated when
// it makes one, and populated by a helper thread while it fills the current
// one, so the caller meets little of the page population. Taken by the
// pool's next block when the sizes agree (at once, the helper may still be
// at work), otherwise made at once; at most a few blocks wait, and those
// left at exit are released then. Release with quAheadRelease.
void* quAheadAlloc(size_t byteCount);
// Starts making a block of byteCount bytes ahead for quAheadAlloc (nothing
// below 1 MiB, nothing when one of that size is already waiting).
void quAheadExpect(size_t byteCount);
// Releases a block of quAheadAlloc (or of quSystemAlloc), once no helper
// works on it.
void quAheadRelease(void* block);
// Has the same helper populate for writing a range of the caller's, now
// readable and writable, while the caller goes on (at once when no helper
// can be had); the caller's writes fault in what the helper has not
// reached. quAheadSettle(at) waits until the helper is done with the range
// starting at `at`, or drops it when not begun: due before the range is
// unmapped or its protection changed.
void quAheadPopulate(void* at, size_t byteCount);
void quAheadSettle(void* at);
