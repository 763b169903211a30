// Asks the processor for the cache line at `p` ahead of its use: no fault for
// any address, no effect on what the program computes.
// note: gcc takes a function whose only effects are reads and
// __builtin_prefetch for a pure one and drops the calls to it whose result
// is not used, prefetches and all; this one is never dropped.
#pragma once

inline void quPrefetch(const void* p) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#else
  __builtin_prefetch(p);
#endif
}
