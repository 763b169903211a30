// Record pools of the model's small records.
#include "pfile/pfrecpool.h"

#include <cstring>

#include "util/pgeneral.h"

namespace {

constexpr int32_t kRecordsPerBlock = 256;
constexpr int32_t kMaxRecordsPerBlock = 16384;

}  // namespace

void* qpfTakeRecord(qpfRecordPool* p, const char* caller) {
  if (!p->ready) {
    quBlkInit(&p->pool, p->itemSize, kRecordsPerBlock, p->alignment);
    p->pool.maxItemsPerBlock = kMaxRecordsPerBlock;
    p->ready = true;
  }
  void* record = quBlkAlloc(&p->pool, quSystemAlloc);
  if (record == nullptr) qpgCallocFailure(p->itemSize, caller);
  std::memset(record, 0, p->itemSize);
  return record;
}

void qpfGiveRecord(qpfRecordPool* p, void* record) {
  if (record != nullptr) quBlkFree(&p->pool, record);
}
