// Record pools of the model's small records.
#include "pfile/pfrecpool.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "util/pgeneral.h"

namespace {

constexpr int32_t kRecordsPerBlock = 256;
constexpr int32_t kMaxRecordsPerBlock = 16384;

// Tables from this size on lie on huge pages of this size.
constexpr size_t kHugePageBytes = size_t{2} << 20;
constexpr size_t kHugeTableBytes = size_t{256} << 10;

}  // namespace

void* qpfTakeRecord(qpfRecordPool* p, const char* caller) {
  if (!p->ready) {
    quBlkInit(&p->pool, p->itemSize, kRecordsPerBlock, p->alignment);
    p->pool.maxItemsPerBlock = kMaxRecordsPerBlock;
    p->ready = true;
  }
  void* record = quBlkAlloc(&p->pool, quSystemAlloc);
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

void* qpfTakeTable(size_t byteCount) {
  // note: a large table is aligned to a huge page and asks for huge pages;
  // it comes from the heap, so the next file's table reuses its memory
  // without new page faults, and the fill is the one zero-fill it needs.
  const bool large = byteCount >= kHugeTableBytes;
  const size_t alignment = large ? kHugePageBytes : 64;
  const size_t rounded = byteCount == 0 ? alignment : (byteCount + alignment - 1) / alignment * alignment;
  void* table = std::aligned_alloc(alignment, rounded);
  if (table == nullptr) return nullptr;
#if defined(MADV_HUGEPAGE)
  if (large) (void)madvise(table, rounded, MADV_HUGEPAGE);
#endif
  std::memset(table, 0, byteCount);
  return table;
}

void qpfGiveTable(void* table) { std::free(table); }
