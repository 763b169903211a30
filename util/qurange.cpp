/*
 * Maps address ranges on a chosen boundary by mapping too much and unmapping both ends. The
 * huge-table pair builds on this with sizes rounded up to whole 2 MiB units, so the unmapping
 * covers exactly what was kept.
 */
#include "util/qurange.h"

#include <sys/mman.h>

uintptr_t quReserveAligned(size_t bytes, size_t alignment, int protection) {
  // note: the range and one alignment more are mapped, and trimmed to the
  // aligned range inside.
  const size_t mapped = bytes + alignment;
  void* raw = mmap(nullptr, mapped, protection, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (raw == MAP_FAILED) return 0;
  const auto base = reinterpret_cast<uintptr_t>(raw);
  // Rounds up by masking, hence the power of two. With a 0x200000 alignment, base 0x7f0000123000
  // gives start 0x7f0000200000: 0xdd000 bytes go in front, 0x123000 behind.
  const uintptr_t start = (base + alignment - 1) & ~(uintptr_t{alignment} - 1);
  const uintptr_t end = start + bytes;
  if (start > base) (void)munmap(raw, start - base);
  if (base + mapped > end) (void)munmap(reinterpret_cast<void*>(end), base + mapped - end);
  return start;
}

namespace {
size_t hugeRounded(size_t bytes) { return (bytes + kQuHugeTableBytes - 1) / kQuHugeTableBytes * kQuHugeTableBytes; }
}  // namespace

void* quMapHugeTable(size_t bytes) {
  const size_t rounded = hugeRounded(bytes);
  const uintptr_t start = quReserveAligned(rounded, kQuHugeTableBytes, PROT_READ | PROT_WRITE);
  if (start == 0) return nullptr;
#if defined(MADV_HUGEPAGE)
  (void)madvise(reinterpret_cast<void*>(start), rounded, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<void*>(start);
}

void quUnmapHugeTable(void* table, size_t bytes) {
  if (table != nullptr) (void)munmap(table, hugeRounded(bytes));
}
