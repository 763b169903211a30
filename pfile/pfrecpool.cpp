// Record pools of the model's small records.
#include "pfile/pfrecpool.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "util/pgeneral.h"
#include "util/qurange.h"

namespace {

constexpr int32_t kRecordsPerBlock = 256;
constexpr int32_t kMaxRecordsPerBlock = 16384;

// Blocks for records aligned past what the heap gives (a material lies on
// 32 bytes), from a 64-byte boundary; the pool's header padding keeps every
// record aligned within it.
void* alignedBlock(size_t byteCount) {
  constexpr size_t kLine = 64;
  return std::aligned_alloc(kLine, (byteCount + kLine - 1) / kLine * kLine);
}

// Blocks given back, kept for the next take and linked through their first
// word: the index chunks in one list, the tables under 2 MiB in one list per
// power of two of their rounded size.
// note: the name indexes of a file of 10^6 materials take about 16 MiB of
// entry chunks and 2 MiB of smaller tables. From the heap, their release
// with the file let the heap coalesce the freed names and chunks and give
// them back to the system, and the next large file paid fresh pages for
// its names and its index again (page faults were 15% of the time of
// 10^6 adds on a busy machine). Kept, neither is given back: the next file takes the same
// blocks, and the heap keeps the names' memory for the next names.
struct KeptBlocks {
  std::mutex lock;
  void* chunks = nullptr;
  void* tables[64] = {};
};
KeptBlocks& kept() {
  static KeptBlocks* blocks = new KeptBlocks();  // never destroyed: files may be freed at exit
  return *blocks;
}

void* popKept(void** list) {
  void* block = *list;
  if (block != nullptr) std::memcpy(list, block, sizeof(void*));
  return block;
}
void pushKept(void** list, void* block) {
  std::memcpy(block, list, sizeof(void*));
  *list = block;
}

// A table size rounded up to a power of two of at least 64 bytes, and its
// exponent.
size_t roundedTable(size_t byteCount, int* exponent) {
  int e = 6;
  while ((size_t{1} << e) < byteCount) ++e;
  *exponent = e;
  return size_t{1} << e;
}

}  // namespace

void* qpfTakeRecord(qpfRecordPool* p, const char* caller) {
  if (!p->ready) {
    quBlkInit(&p->pool, p->itemSize, kRecordsPerBlock, p->alignment);
    p->pool.maxItemsPerBlock = kMaxRecordsPerBlock;
    p->ready = true;
  }
  void* record = quBlkAlloc(&p->pool, p->alignment > alignof(std::max_align_t) ? alignedBlock : quSystemAlloc);
  if (record == nullptr) qpgCallocFailure(p->itemSize, caller);
  // note: a file of many records takes them one after another, so the next
  // free record is asked for now, to be written the next time.
  if (const auto* next = static_cast<const char*>(p->pool.freeList)) {
    for (uint32_t at = 0; at < p->itemSize; at += 64) __builtin_prefetch(next + at, 1);
  }
  std::memset(record, 0, p->itemSize);
  return record;
}

void qpfGiveRecord(qpfRecordPool* p, void* record) {
  if (record != nullptr) quBlkFree(&p->pool, record);
}

void qpfGiveRecordRun(qpfRecordPool* p, void* first, void* last, int64_t count) {
  if (first == nullptr) return;
  if (p->pool.onSpans) {
    (void)quBlkFreeChain(&p->pool, first);  // not a record pool's way; kept right all the same
    return;
  }
  std::memcpy(last, &p->pool.freeList, sizeof(void*));
  p->pool.freeList = first;
  p->pool.freeItems += static_cast<int32_t>(count);
}

void* qpfTakeTable(size_t byteCount) {
  // note: a table of 2 MiB or more (a name index past about 90,000 names)
  // is mapped on its own, aligned to a huge page and offered as huge pages:
  // it is probed at random, and on small pages each probe of a table that
  // outgrows the TLB's reach costs a page walk as well as the miss (at 10^6
  // names the buckets are 16 MiB, 4096 small pages against 8 huge ones).
  // The mapping comes zero-filled. A smaller table is a kept one of its size
  // class (or new from the heap), zero-filled here.
  if (byteCount >= kQuHugeTableBytes) return quMapHugeTable(byteCount);
  int exponent = 0;
  const size_t rounded = roundedTable(byteCount, &exponent);
  void* table = nullptr;
  {
    KeptBlocks& k = kept();
    std::lock_guard<std::mutex> hold(k.lock);
    table = popKept(&k.tables[exponent]);
  }
  if (table == nullptr) table = std::aligned_alloc(64, rounded);
  if (table == nullptr) return nullptr;
  std::memset(table, 0, byteCount);
  return table;
}

void qpfGiveTable(void* table, size_t byteCount) {
  if (table == nullptr) return;
  if (byteCount >= kQuHugeTableBytes) {
    quUnmapHugeTable(table, byteCount);
    return;
  }
  int exponent = 0;
  (void)roundedTable(byteCount, &exponent);
  KeptBlocks& k = kept();
  std::lock_guard<std::mutex> hold(k.lock);
  pushKept(&k.tables[exponent], table);
}

void* qpfTakeIndexChunk() {
  void* chunk = nullptr;
  {
    KeptBlocks& k = kept();
    std::lock_guard<std::mutex> hold(k.lock);
    chunk = popKept(&k.chunks);
  }
  if (chunk == nullptr) chunk = std::aligned_alloc(64, kQpfIndexChunkBytes);
  return chunk;
}

void qpfGiveIndexChunk(void* chunk) {
  if (chunk == nullptr) return;
  KeptBlocks& k = kept();
  std::lock_guard<std::mutex> hold(k.lock);
  pushKept(&k.chunks, chunk);
}
