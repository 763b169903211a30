// Block pool: allocation and release of many small items, as vertices and
// mesh triangles are made; against one allocator call per item.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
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

// A read model freed as a mesh load frees it: items made one after another,
// then given back in that order but for one in six, moved to a second pool
// (range(1) = 1: both pools on spans, which give emptied spans back while
// a return is open; 0: plain pools, which keep every block). What both pools still hold once
// the read is given back (held_MB) is reported beside the time.
void poolLoadOrderRelease(benchmark::State& state) {
  const auto count = static_cast<size_t>(state.range(0));
  const bool spans = state.range(1) != 0;
  std::vector<void*> items(count);
  double heldAtEnd = 0;
  for (auto _ : state) {
    quBlkPool read;
    quBlkPool kept;
    for (quBlkPool* p : {&read, &kept}) {
      quBlkInit(p, 64, 1024, 8);
      p->maxItemsPerBlock = 65535;
      if (spans) (void)quBlkUseSpans(p);
    }
    for (size_t i = 0; i < count; ++i) items[i] = quBlkTake(&read, quAheadAlloc);
    std::vector<void*> moved;
    moved.reserve(count / 6 + 1);
    if (spans) quOpenSpanReturn();  // as a mesh load does
    for (size_t i = 0; i < count; ++i) {
      if (i % 6 == 0) {
        void* copy = quBlkTake(&kept, quAheadAlloc);
        std::memcpy(copy, items[i], 64);
        moved.push_back(copy);
      }
      quBlkFree(&read, items[i]);
    }
    if (spans) quCloseSpanReturn();
    benchmark::DoNotOptimize(moved.data());
    heldAtEnd = static_cast<double>(read.totalItems + kept.totalItems) * 64.0;
    for (void* m : moved) quBlkFree(&kept, m);
    quBlkFreeAll(&read, quAheadRelease);
    quBlkFreeAll(&kept, quAheadRelease);
  }
  state.counters["held_MB"] = heldAtEnd / 1e6;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(count));
}
BENCHMARK(poolLoadOrderRelease)->Args({1000000, 0})->Args({1000000, 1})->Args({3000000, 0})->Args({3000000, 1});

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
