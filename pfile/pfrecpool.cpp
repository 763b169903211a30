// Record pools of the model's small records.
#include "pfile/pfrecpool.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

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
  // The mapping comes zero-filled. A smaller table comes from the heap, so
  // the next file's table reuses its memory without new page faults, and
  // the fill is the one zero-fill it needs.
  if (byteCount >= kQuHugeTableBytes) return quMapHugeTable(byteCount);
  constexpr size_t kAlignment = 64;
  const size_t rounded = byteCount == 0 ? kAlignment : (byteCount + kAlignment - 1) / kAlignment * kAlignment;
  void* table = std::aligned_alloc(kAlignment, rounded);
  if (table == nullptr) return nullptr;
  std::memset(table, 0, byteCount);
  return table;
}

void qpfGiveTable(void* table, size_t byteCount) {
  if (table == nullptr) return;
  if (byteCount >= kQuHugeTableBytes) {
    quUnmapHugeTable(table, byteCount);
  } else {
    std::free(table);
  }
}
