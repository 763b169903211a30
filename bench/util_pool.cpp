// Block pool: allocation and release of many small items, as vertices and
// mesh triangles are made; against one allocator call per item.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "util/qu.h"

namespace {

// A whole population made and released at once (first touch of the blocks
// included: page faults are part of building a big mesh).
void poolBuildAndRelease(benchmark::State& state) {
  const auto count = static_cast<size_t>(state.range(0));
  std::vector<void*> items(count);
  for (auto _ : state) {
    quBlkPool pool;
    quBlkInit(&pool, 40, 1024, 4);
    for (size_t i = 0; i < count; ++i) items[i] = quBlkAlloc(&pool, quSystemAlloc);
    benchmark::DoNotOptimize(items.data());
    quBlkFreeAll(&pool, quSystemRelease);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(count));
}
BENCHMARK(poolBuildAndRelease)->Arg(10000)->Arg(1000000)->Arg(4000000);

// Release and reuse on a pool that already holds its blocks.
void poolReuse(benchmark::State& state) {
  const auto count = static_cast<size_t>(state.range(0));
  std::vector<void*> items(count);
  quBlkPool pool;
  quBlkInit(&pool, 40, 1024, 4);
  for (size_t i = 0; i < count; ++i) items[i] = quBlkAlloc(&pool, quSystemAlloc);
  for (auto _ : state) {
    for (size_t i = 0; i < count; i += 2) quBlkFree(&pool, items[i]);
    for (size_t i = 0; i < count; i += 2) items[i] = quBlkAlloc(&pool, quSystemAlloc);
    benchmark::DoNotOptimize(items.data());
  }
  if (pool.freeItems != pool.totalItems - static_cast<int32_t>(count)) std::abort();
  quBlkFreeAll(&pool, quSystemRelease);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(count));
}
BENCHMARK(poolReuse)->Arg(10000)->Arg(1000000);

void mallocPerItem(benchmark::State& state) {
  const auto count = static_cast<size_t>(state.range(0));
  std::vector<void*> items(count);
  for (auto _ : state) {
    for (size_t i = 0; i < count; ++i) items[i] = std::malloc(40);
    benchmark::DoNotOptimize(items.data());
    for (size_t i = 0; i < count; ++i) std::free(items[i]);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(count));
}
BENCHMARK(mallocPerItem)->Arg(10000)->Arg(1000000);

}  // namespace

BENCHMARK_MAIN();
