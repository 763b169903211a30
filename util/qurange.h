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
