// Block pool: allocation and release of many small items, as vertices and
// mesh triangles are made; against one allocator call per item.
#include <benchmark/benchmark.h>

#include <cstdint>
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

// Vertex records of six designs, built as a read builds a soup's (a list
// of three a polygon, in file order, into fresh memory whose pages are
// had on first touch, as a new process has them) and then walked link by
// link as the writer walks them, the memory given back after. Links is
// how the head names its neighbours and parent: 0, three 64-bit pointers
// (a 40-byte head); 1, 32-bit next and prev with a 64-bit parent (32 bytes,
// the vertex record's own, pfvertex.h); 2, three 32-bit record numbers (28
// bytes). Bytes is the record: the head and the default layout's 24 bytes
// of attributes (64, 56, 52), or the head alone (40, 32, 28: a layout
// without attributes). range(0) is the vertex count; MB is the records'
// size.
template <size_t Bytes, int Links>
void vertexRecordDesign(benchmark::State& state) {
  constexpr bool Narrow = Links != 0;
  constexpr size_t kHead = Links == 0 ? 40 : Links == 1 ? 32 : 28;
  constexpr size_t kPoint = kHead - 12;
  const auto count = static_cast<size_t>(state.range(0));
  constexpr size_t kAttributes = Bytes - kHead;  // after the head
  std::vector<float> points(3 * count);
  for (size_t i = 0; i < points.size(); ++i) points[i] = static_cast<float>(i % 1001) * 0.5f;
  double sum = 0;
  for (auto _ : state) {
    auto* records = static_cast<unsigned char*>(std::malloc(count * Bytes));
    if (records == nullptr) std::abort();
    for (size_t i = 0; i < count; ++i) {
      unsigned char* r = records + i * Bytes;
      const size_t first = i - i % 3;  // the polygon's first vertex
      const bool last = i % 3 == 2;
      if constexpr (Links == 2) {
        const uint32_t links[4] = {last ? 0u : static_cast<uint32_t>(i + 2), i == first ? 0u : static_cast<uint32_t>(i),
                                   static_cast<uint32_t>(first / 3 + 1), 0u};  // next, prev, parent, marks
        std::memcpy(r, links, sizeof links);
        std::memcpy(r + 16, &points[3 * i], 12);
      } else if constexpr (Links == 1) {
        unsigned char* const parent = records + first;
        const uint32_t links[3] = {last ? 0u : static_cast<uint32_t>(i + 2), i == first ? 0u : static_cast<uint32_t>(i),
                                   0u};  // next, prev, marks
        std::memcpy(r, &parent, sizeof parent);
        std::memcpy(r + 8, links, sizeof links);
        std::memcpy(r + 20, &points[3 * i], 12);
      } else {
        unsigned char* const links[3] = {last ? nullptr : r + Bytes, i == first ? nullptr : r - Bytes,
                                         records + first};  // next, prev, parent
        std::memcpy(r, links, sizeof links);
        const uint32_t marks = 0;
        std::memcpy(r + 24, &marks, 4);
        std::memcpy(r + 28, &points[3 * i], 12);
      }
      if constexpr (kAttributes > 0) std::memset(r + Bytes - kAttributes, 0, kAttributes);
    }
    // The writer's walk: each polygon's points by the links.
    float total = 0;
    for (size_t p = 0; p < count; p += 3) {
      size_t i = p;
      for (;;) {
        const unsigned char* r = records + i * Bytes;
        float point[3];
        std::memcpy(point, r + kPoint, 12);
        total += point[0] + point[1] + point[2];
        if constexpr (Narrow) {
          uint32_t next;
          std::memcpy(&next, r + (Links == 1 ? 8 : 0), 4);
          if (next == 0) break;
          i = next - 1;
        } else {
          const unsigned char* next;
          std::memcpy(&next, r, sizeof next);
          if (next == nullptr) break;
          i = static_cast<size_t>(next - records) / Bytes;
        }
      }
    }
    sum += total;
    benchmark::DoNotOptimize(records);
    std::free(records);
  }
  benchmark::DoNotOptimize(sum);
  state.counters["MB"] = static_cast<double>(count * Bytes) / 1e6;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(count));
}
BENCHMARK_TEMPLATE(vertexRecordDesign, 64, 0)->Arg(3000000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(vertexRecordDesign, 56, 1)->Arg(3000000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(vertexRecordDesign, 52, 2)->Arg(3000000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(vertexRecordDesign, 40, 0)->Arg(3000000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(vertexRecordDesign, 32, 1)->Arg(3000000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(vertexRecordDesign, 28, 2)->Arg(3000000)->Unit(benchmark::kMillisecond);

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
