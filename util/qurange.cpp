#include "util/qurange.h"

#include <sys/mman.h>

uintptr_t quReserveAligned(size_t bytes, size_t alignment, int protection) {
  // note: the range and one alignment more are mapped, and trimmed to the
  // aligned range inside.
  const size_t mapped = bytes + alignment;
  void* raw = mmap(nullptr, mapped, protection, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (raw == MAP_FAILED) return 0;
  const auto base = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t start = (base + alignment - 1) & ~(uintptr_t{alignment} - 1);
  const uintptr_t end = start + bytes;
  if (start > base) (void)munmap(raw, start - base);
  if (base + mapped > end) (void)munmap(reinterpret_cast<void*>(end), base + mapped - end);
  return start;
}
