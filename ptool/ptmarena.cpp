// Record space of a triangle mesh: see ptmarena.h. The range is reserved
// without access and made readable and writable a step at a time, so only
// what the mesh has used counts against the system's memory.
#include "ptool/ptmarena.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "util/pgeneral.h"
#include "util/qu.h"
#include "util/qurange.h"

namespace {

constexpr size_t kTriangleBytes = kQptArenaTriangleBytes;
constexpr size_t kConnectionBytes = kQptArenaConnectionBytes;
// note: connections lie on 16-byte boundaries of their piece, within its
// first kConnectionRoom bytes (a triangle's own lie in its last 12), one
// to three to a piece as the piece lies.
constexpr size_t kConnectionStride = 16;
constexpr size_t kConnectionRoom = kTriangleBytes - 12;
static_assert(kConnectionBytes <= kConnectionStride && kConnectionStride + kConnectionBytes <= kConnectionRoom,
              "every piece holds a connection on its boundaries");
constexpr size_t kFirstStep = size_t{64} << 10;
// note: the step made ahead is populated before it is used: at the end of
// a load up to one step of it stays unused.
constexpr size_t kLastStep = size_t{1} << 20;
// Steps of this size or more are populated ahead on the helper.
constexpr size_t kAheadStep = size_t{1} << 20;
constexpr size_t kSmallestRange = size_t{64} << 20;
// What a step's population is rounded to (the system's page or a part of it).
constexpr size_t kPageBytes = 4096;
constexpr int kReserveFlags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;

// A range without access on a multiple of kQptArenaBytes: the full size,
// from twice the size with the ends given back; where the system refuses
// that much address space (a limit on it), a smaller one, so the mesh
// holds fewer records. Its size goes to `bytes`; none when nothing fits.
char* reserve(size_t* bytes) {
  const uintptr_t full = quReserveAligned(kQptArenaBytes, kQptArenaBytes, PROT_NONE);
  if (full != 0) {
    *bytes = kQptArenaBytes;
    return reinterpret_cast<char*>(full);
  }
#if defined(MAP_FIXED_NOREPLACE)
  for (size_t size = kQptArenaBytes / 2; size >= kSmallestRange; size /= 2) {
    // note: the multiples just below where the system would put the range
    // are tried; one taken already is refused, not replaced.
    void* probe = mmap(nullptr, size, PROT_NONE, kReserveFlags, -1, 0);
    if (probe == MAP_FAILED) continue;
    (void)munmap(probe, size);
    uintptr_t at = reinterpret_cast<uintptr_t>(probe) & ~(kQptArenaBytes - 1);
    for (int tries = 0; tries < 64 && at >= kQptArenaBytes; ++tries, at -= kQptArenaBytes) {
      void* want = reinterpret_cast<void*>(at);
      void* placed = mmap(want, size, PROT_NONE, kReserveFlags | MAP_FIXED_NOREPLACE, -1, 0);
      if (placed == want) {
        *bytes = size;
        return static_cast<char*>(want);
      }
      // note: a kernel that does not know the flag takes the address as a hint.
      if (placed != MAP_FAILED) (void)munmap(placed, size);
    }
  }
#endif
  return nullptr;
}

// note: a free record's first word chains it (its reference), whatever the
// record held.
uint32_t chainOf(const void* record) {
  uint32_t next;
  std::memcpy(&next, record, sizeof next);
  return next;
}
void setChain(void* record, uint32_t next) {
  std::memcpy(record, &next, sizeof next);
}

// The piece a record lies in.
size_t pieceOf(const QptArena* arena, const void* record) {
  return static_cast<size_t>(static_cast<const char*>(record) - arena->base) / kQptArenaPieceBytes;
}

// Room in the live counts for every piece up to `bytes` from base.
void growLive(QptArena* arena, size_t bytes) {
  const size_t want = bytes / kQptArenaPieceBytes + 1;
  if (want <= arena->pieces) return;
  const size_t room = std::max(want, 2 * arena->pieces);
  auto* grown = static_cast<uint32_t*>(std::realloc(arena->live, room * sizeof(uint32_t)));
  if (grown == nullptr) qpgFatal("%s", "Mesh record space not available\n");
  std::memset(grown + arena->pieces, 0, (room - arena->pieces) * sizeof(uint32_t));
  arena->live = grown;
  arena->pieces = room;
}

// Starts filling an empty space: records from just past the header, the
// first step next.
void beginFill(QptArena* arena) {
  arena->top = kTriangleBytes;
  arena->step = kFirstStep;
  arena->live[0] = 1;  // the header piece never goes back
}

// Makes the next step usable, its pages populated here or (`ahead`) by
// the helper; false when the range is full.
bool addStep(QptArena* arena, bool ahead) {
  const size_t usable = std::min(arena->limit, kQptArenaRecordBytes);
  if (arena->step > usable - arena->committed) arena->step = usable - arena->committed;
  if (arena->step == 0) return false;
  char* at = arena->base + arena->committed;
  if (mprotect(at, arena->step, PROT_READ | PROT_WRITE) != 0) return false;
  // note: pages past the expected top are left to fault in if they are
  // ever written.
  if (arena->expectedTop != 0 && arena->expectedTop < arena->top) arena->expectedTop = 0;
  size_t populate = arena->step;
  if (arena->expectedTop > arena->committed) {
    const size_t left = (arena->expectedTop - arena->committed + kPageBytes - 1) / kPageBytes * kPageBytes;
    populate = std::min(populate, left);
  } else if (arena->expectedTop != 0) {
    populate = 0;
  }
  if (populate == 0) {
    // note: the expected records are all in room made already.
  } else if (ahead) {
    // note: the step given before is done by now, or dropped when the
    // helper has not begun it (its pages then fault in as they are written).
    if (arena->ahead != nullptr) quAheadSettle(arena->ahead);
    quAheadPopulate(at, populate);
    arena->ahead = at;
  } else {
#if defined(MADV_POPULATE_WRITE)
    // note: one call maps the step's pages, cheaper than a fault for each;
    // a kernel without it faults them in as they are written.
    (void)madvise(at, populate, MADV_POPULATE_WRITE);
#endif
  }
  arena->committed += arena->step;
  growLive(arena, arena->committed);
  if (arena->step < kLastStep) arena->step *= 2;
  return true;
}

// Makes room for `bytes` more at the top; false when the range is full.
bool commit(QptArena* arena, size_t bytes) {
  if (arena->top + bytes <= arena->ready) return true;
  // note: the step made ahead is taken first; then the room asked for,
  // here; then the step after it, ahead.
  arena->ready = arena->committed;
  while (arena->top + bytes > arena->ready) {
    if (!addStep(arena, false)) return false;
    arena->ready = arena->committed;
  }
  if (arena->step >= kAheadStep && (arena->expectedTop == 0 || arena->expectedTop > arena->committed))
    (void)addStep(arena, true);
  return true;
}

// Waits until the helper has left the range's pages.
void settle(QptArena* arena) {
  if (arena->ahead != nullptr) quAheadSettle(arena->ahead);
  arena->ahead = nullptr;
}

void* bump(QptArena* arena, size_t bytes, const char* failure) {
  if (!commit(arena, bytes)) qpgFatal("%s", failure);
  void* record = arena->base + arena->top;
  arena->top += bytes;
  ++arena->live[pieceOf(arena, record)];
  return record;
}

// Whether piece q lies below the top with every record given back.
bool givenPiece(const QptArena* arena, size_t q) {
  return q < arena->pieces && arena->live[q] == 0 && (q + 1) * kQptArenaPieceBytes <= arena->top;
}

// Counts a triangle given back while a return is open; the piece goes back
// when it was the last one. note: only a piece below the top can be
// wholly given back (the top's piece may still get records), and none of
// its records is on the free chain: a record on it was given back outside
// a return and still counts. A page lies in at most two pieces; one it
// shares with a piece given back too goes with it, else this piece's part
// of it is zeroed.
void giveWhileReturning(QptArena* arena, void* record) {
  static_assert(kQptArenaPieceBytes >= kPageBytes, "a page lies in at most two pieces");
  const size_t piece = pieceOf(arena, record);
  if (--arena->live[piece] != 0) return;
  const size_t start = piece * kQptArenaPieceBytes;
  const size_t end = start + kQptArenaPieceBytes;
  if (end > arena->top) return;
  size_t from = (start + kPageBytes - 1) / kPageBytes * kPageBytes;
  size_t to = end / kPageBytes * kPageBytes;
  if (from != start) {
    if (piece > 0 && givenPiece(arena, piece - 1)) {
      from -= kPageBytes;
    } else {
      std::memset(arena->base + start, 0, from - start);
    }
  }
  if (to != end) {
    if (givenPiece(arena, piece + 1)) {
      to += kPageBytes;
    } else {
      std::memset(arena->base + to, 0, end - to);
    }
  }
  (void)madvise(arena->base + from, to - from, MADV_DONTNEED);
  arena->returnedBytes += kQptArenaPieceBytes;
}

}  // namespace

void qptArenaInit(QptArena* arena) {
  size_t bytes = 0;
  char* base = reserve(&bytes);
  if (base == nullptr) qpgFatal("%s", "Mesh record space not available\n");
  *arena = QptArena{};
  arena->base = base;
  arena->limit = bytes;
  growLive(arena, 0);
  beginFill(arena);
}

void qptArenaRelease(QptArena* arena) {
  settle(arena);
  if (arena->base != nullptr) (void)munmap(arena->base, arena->limit);
  std::free(arena->live);
  *arena = QptArena{};
}

void qptArenaOpenReturn(QptArena* arena) { ++arena->returnDepth; }

void qptArenaCloseReturn(QptArena* arena) {
  if (arena->returnDepth > 0) --arena->returnDepth;
}

void qptArenaReset(QptArena* arena) {
  if (arena->base == nullptr) return;
  settle(arena);
  // note: mapping the used part again without access drops its pages.
  if (arena->committed != 0) {
    void* again = mmap(arena->base, arena->committed, PROT_NONE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
    if (again == MAP_FAILED) qpgFatal("%s", "Mesh record space not available\n");
  }
  // note: the range, the live counts' room, the returns open and the bytes
  // given back stay; what the filling made is forgotten.
  arena->ready = 0;
  arena->committed = 0;
  arena->ahead = nullptr;
  arena->freeTriangles = 0;
  arena->freeConnections = 0;
  arena->expectedTop = 0;
  std::memset(arena->live, 0, arena->pieces * sizeof(uint32_t));
  beginFill(arena);
}

void qptArenaExpect(QptArena* arena, size_t triangles) {
  size_t bytes = 0;
  if (triangles == 0 || __builtin_mul_overflow(triangles, kTriangleBytes, &bytes) ||
      __builtin_add_overflow(bytes, arena->top, &arena->expectedTop)) {
    arena->expectedTop = 0;
  }
}

void* qptArenaTakeTriangle(QptArena* arena, const char* failure) {
  if (arena->freeTriangles != 0) {
    void* record = qptArenaAt(arena->base, arena->freeTriangles);
    arena->freeTriangles = chainOf(record);
    return record;
  }
  return bump(arena, kTriangleBytes, failure);
}

void qptArenaGiveTriangle(QptArena* arena, void* record) {
  if (arena->returnDepth != 0) {
    giveWhileReturning(arena, record);
    return;
  }
  setChain(record, arena->freeTriangles);
  arena->freeTriangles = qptArenaRef(record);
}

void* qptArenaTakeConnection(QptArena* arena, const char* failure) {
  if (arena->freeConnections == 0) {
    // note: connections come three to a triangle-sized piece, so triangles
    // stay on their boundaries.
    char* piece = static_cast<char*>(bump(arena, kTriangleBytes, failure));
    const size_t first = (kConnectionStride - reinterpret_cast<uintptr_t>(piece) % kConnectionStride) % kConnectionStride;
    size_t last = first;
    while (last + kConnectionStride + kConnectionBytes <= kConnectionRoom) last += kConnectionStride;
    for (size_t at = last + kConnectionStride; at > first;) {
      at -= kConnectionStride;
      qptArenaGiveConnection(arena, piece + at);
    }
  }
  void* record = qptArenaAt(arena->base, arena->freeConnections);
  arena->freeConnections = chainOf(record);
  return record;
}

void qptArenaGiveConnection(QptArena* arena, void* record) {
  setChain(record, arena->freeConnections);
  arena->freeConnections = qptArenaRef(record);
}
