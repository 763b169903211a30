// Record space of a triangle mesh, private to the processing library.
//
// One address range, reserved at a multiple of its size and made usable as
// it fills, holds the mesh's triangles (44-byte records on 4-byte
// boundaries, one after another from the range's start) and the
// connections that do not fit in their triangles (8-byte records, taken
// from a triangle-sized piece, on its 16-byte boundaries that leave its
// last 12 bytes alone: where a triangle keeps its own connections).
// A record is
// named by a 32-bit reference: its distance from the range's start in
// 4-byte units, 0 for none. The start follows from the address of any record in the range, so
// a reference turns into an address, and back, without the mesh
// (qptArenaAt, qptArenaRef).
//
// Order of calls: qptArenaInit; take and give records; qptArenaReset
// forgets every record and gives the memory back; qptArenaRelease.
// While a return is open (qptArenaOpenReturn, for an unload, which gives
// records back and takes none), a triangle given back is not taken again,
// and a piece of the range (kQptArenaPieceBytes) whose records have all
// been given back in it goes back to the system at once (its part of a
// page it shares with a piece still in use reads zero, and the page goes
// back with that piece); the records given
// while it was open are forgotten until the next reset.
// Ownership: the mesh's side indexes own its arena.
// Memory: past the first few steps, the step after the one being filled is
// made usable ahead and its pages populated by the pools' helper thread
// (quAheadPopulate), so the filling meets few page faults. A count of live
// records per piece takes 4 bytes per 11 KiB of records.
// Limits: kQptArenaRecordBytes of records per mesh (about 390M triangles;
// the range reserved is kQptArenaBytes), less where the system limits
// address space (at least 64 MiB). Running out, or a system
// that cannot reserve even that, ends the program (the allocation
// wrappers' rule).
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr unsigned kQptArenaShift = 35;
inline constexpr uintptr_t kQptArenaBytes = uintptr_t{1} << kQptArenaShift;  // 32 GiB
inline constexpr unsigned kQptArenaUnitShift = 2;                            // 4-byte units
inline constexpr size_t kQptArenaTriangleBytes = 44;                          // a triangle record
inline constexpr size_t kQptArenaConnectionBytes = 8;                         // a connection record
// note: a piece holds whole records (256, 2.75 pages): a page it shares
// with a neighbour goes back with the later of the two.
inline constexpr size_t kQptArenaPieceBytes = 256 * kQptArenaTriangleBytes;
// The bytes of records a range holds at most: every record's reference
// fits 32 bits (and so every triangle's slot, its distance from the start
// in records, shifted left by three).
inline constexpr size_t kQptArenaRecordBytes =
    ((size_t{1} << (32 + kQptArenaUnitShift)) - 1) / kQptArenaTriangleBytes * kQptArenaTriangleBytes;
static_assert(kQptArenaRecordBytes <= kQptArenaBytes, "the records fit the range");

struct QptArena {
  char* base = nullptr;          // start of the range; its first triangle-sized piece is no record
  size_t limit = 0;              // bytes of the range (kQptArenaBytes unless the system gave less)
  size_t top = 0;                // bytes handed out, from base
  size_t ready = 0;              // bytes usable now, from base
  size_t committed = 0;          // bytes made usable, from base: ready and the step made ahead
  size_t step = 0;               // bytes the next commit adds
  void* ahead = nullptr;         // the step last handed to the helper to populate
  uint32_t freeTriangles = 0;    // free triangle records, chained through their first word
  uint32_t freeConnections = 0;  // free connection records, chained the same way
  // Per piece: the records handed out from the top in it (connection pieces
  // and the range's header count for good) less those given back while a
  // return was open; room for `pieces` pieces.
  uint32_t* live = nullptr;
  size_t pieces = 0;
  // The top the records asked for are expected to reach (qptArenaExpect);
  // no step is populated past it. 0 for none.
  size_t expectedTop = 0;
  int returnDepth = 0;        // returns open
  size_t returnedBytes = 0;   // bytes of the pieces given back since init (through resets)
};

// Reserves the range. Fatal when the system refuses it.
void qptArenaInit(QptArena* arena);
// Gives the whole range back; the arena is empty and unusable until init.
void qptArenaRelease(QptArena* arena);
// Forgets every record and gives their memory back; the range stays.
void qptArenaReset(QptArena* arena);
// Opens a return (nested: each open is closed once); see above.
void qptArenaOpenReturn(QptArena* arena);
void qptArenaCloseReturn(QptArena* arena);
// Announces that about `triangles` more triangle records are coming (a
// load that knows its count): the steps made ahead populate no page past
// them, so none stays populated unused once they are in. Records past the
// count are still given. 0 ends the announcement.
void qptArenaExpect(QptArena* arena, size_t triangles);
// A triangle record on a 4-byte boundary (contents undefined); fatal with
// `failure` when the range is full.
[[nodiscard]] void* qptArenaTakeTriangle(QptArena* arena, const char* failure);
void qptArenaGiveTriangle(QptArena* arena, void* record);
// An 8-byte record (contents undefined).
[[nodiscard]] void* qptArenaTakeConnection(QptArena* arena, const char* failure);
void qptArenaGiveConnection(QptArena* arena, void* record);

// The record `ref` names in the range holding `inside`; none for 0.
inline void* qptArenaAt(const void* inside, uint32_t ref) {
  if (ref == 0) return nullptr;
  const uintptr_t base = reinterpret_cast<uintptr_t>(inside) & ~(kQptArenaBytes - 1);
  return reinterpret_cast<void*>(base + (static_cast<uintptr_t>(ref) << kQptArenaUnitShift));
}
// The reference of a record in a range; 0 for none.
inline uint32_t qptArenaRef(const void* record) {
  return static_cast<uint32_t>((reinterpret_cast<uintptr_t>(record) & (kQptArenaBytes - 1)) >>
                               kQptArenaUnitShift);
}
