// Address ranges for record spaces: quReserveAligned maps `bytes` of
// address space on a multiple of `alignment` (a power of two), with
// `protection` and without committing memory (MAP_NORESERVE); the slack
// mapped to find the boundary is given back at once. Gives the range's
// start, or 0 when the system refuses that much address space (a limit on
// it). The caller unmaps the range.
#pragma once

#include <cstddef>
#include <cstdint>

uintptr_t quReserveAligned(size_t bytes, size_t alignment, int protection);

// Tables probed at random: one of kQuHugeTableBytes or more gets a mapping
// of its own, aligned to a huge page and offered as huge pages (each probe
// of a table past the TLB's reach otherwise costs a page walk besides the
// miss). quMapHugeTable gives it zero-filled and readable and writable, or
// null when the system refuses the range; quUnmapHugeTable gives it back
// (the same `bytes`; both round them up to whole huge pages).
inline constexpr size_t kQuHugeTableBytes = size_t{2} << 20;
void* quMapHugeTable(size_t bytes);
void quUnmapHugeTable(void* table, size_t bytes);
