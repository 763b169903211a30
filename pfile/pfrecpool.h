// Record pools: the model's many small records of one kind (materials,
// textures, ramps) taken
// zero-filled from a process-wide block pool instead of one heap allocation
// each. The pool grows by doubling blocks and keeps them when its records
// come back, so the next file's records reuse the same memory instead of
// fresh pages from the system. Beside them, the zero-filled tables of the
// side indexes over those records (qpfTakeTable, qpfGiveTable) and the
// blocks of their entries (qpfTakeIndexChunk, qpfGiveIndexChunk), kept the
// same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "util/qu.h"

struct qpfRecordPool {
  quBlkPool pool;
  uint32_t itemSize;
  uint32_t alignment;
  bool ready = false;
};

// A zero-filled record; ends the program with qpgCalloc's report naming
// `caller` when no memory is left, as the heap allocation it replaces did.
void* qpfTakeRecord(qpfRecordPool* p, const char* caller);
// Gives a record back (null is ignored).
void qpfGiveRecord(qpfRecordPool* p, void* record);

// Gives back `count` records from `first` to `last`, each linked to the
// next through its first pointer-sized word (the pool's own link; what
// `last` holds there is overwritten), so that the next takes come in the
// same order (one qpfGiveRecord a record would hand them out reversed).
void qpfGiveRecordRun(qpfRecordPool* p, void* first, void* last, int64_t count);

// Gives back a whole list of records linked through `next`, from `first`,
// after `release` has let go of what each one owns: one run in list order
// (qpfGiveRecordRun), so a list built in turn from the records taken next
// lies in ascending addresses again, which the walks of a long list read as
// one stream. (Given back one at a time they came out reversed for every
// other file.)
template <class T>
void qpfGiveRecordList(qpfRecordPool* p, T* first, void (*release)(T*)) {
  T* head = first;
  T* tail = nullptr;
  int64_t count = 0;
  while (first != nullptr) {
    T* next = first->next;
    release(first);
    if (tail != nullptr) std::memcpy(static_cast<void*>(tail), &first, sizeof first);
    tail = first;
    ++count;
    first = next;
  }
  qpfGiveRecordRun(p, head, tail, count);
}

// A zero-filled table of `byteCount` bytes on a 64-byte boundary for a side
// index that is probed at random (the name indexes' buckets); null when no
// memory is left. Tables of 2 MiB or more lie on huge pages where the system
// has them; smaller ones given back are kept for the next take of their
// size class (a power of two).
void* qpfTakeTable(size_t byteCount);
// Gives a table of qpfTakeTable back with the size it was taken with (null
// is ignored).
void qpfGiveTable(void* table, size_t byteCount);

// A block of kQpfIndexChunkBytes on a 64-byte boundary for a side index's
// entries, its bytes not set; null when no memory is left. Blocks given
// back (qpfGiveIndexChunk) are kept for the next take.
inline constexpr size_t kQpfIndexChunkBytes = size_t{128} << 10;
void* qpfTakeIndexChunk();
void qpfGiveIndexChunk(void* chunk);
