// Value I/O: little-endian 32-bit values and float arrays written to and read
// from a memory-backed handle, the way the binary reader and writer move
// vertex data.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "util/flread.h"
#include "util/flwrite.h"

namespace {

// Times three loops over a memory handle, opening and closing it inside each pass so that its
// set-up counts too. The 32-bit loops report bytes per second, the float loop vertices per second;
// a failed read or a wrong written size aborts the run.
void writeValues(benchmark::State& state) {
  const auto count = static_cast<int32_t>(state.range(0));
  std::vector<uint8_t> sink;
  for (auto _ : state) {
    sink.clear();
    qflFile* f = qflOpenMemoryWrite(&sink);
    for (int32_t i = 0; i < count; ++i) qflWrite32(f, i);
    qflClose(f);
    benchmark::DoNotOptimize(sink.data());
  }
  // Looks at the last pass only, after its close: 65536 values must leave 262144 bytes.
  if (sink.size() != static_cast<size_t>(count) * 4) std::abort();
  // Widened first: at 2^22 values a pass is 2^24 bytes, so 128 passes would overflow 32 bits.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * count * 4);
}
BENCHMARK(writeValues)->Arg(1 << 16)->Arg(1 << 22);

void readValues(benchmark::State& state) {
  const auto count = static_cast<int32_t>(state.range(0));
  std::vector<uint8_t> bytes(static_cast<size_t>(count) * 4, 1);
  // With all bytes 1 each value is 16843009 in either byte order, so 128 of them already pass the
  // 32-bit range.
  int64_t sum = 0;
  for (auto _ : state) {
    qflFile* f = qflOpenMemory(bytes.data(), bytes.size());
    for (int32_t i = 0; i < count; ++i) {
      int32_t v = 0;
      if (qflRead32(f, &v) != 0) std::abort();
      sum += v;
    }
    qflClose(f);
  }
  benchmark::DoNotOptimize(sum);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * count * 4);
}
BENCHMARK(readValues)->Arg(1 << 16)->Arg(1 << 22);

void readFloatArrays(benchmark::State& state) {
  const auto vertices = static_cast<size_t>(state.range(0));
  // Twelve bytes are one vertex, three 4-byte floats.
  std::vector<uint8_t> bytes(vertices * 12, 0);
  std::vector<float> point(3);
  for (auto _ : state) {
    qflFile* f = qflOpenMemory(bytes.data(), bytes.size());
    for (size_t i = 0; i < vertices; ++i)
      if (qflReadFloatArray(f, 3, point.data()) != 0) std::abort();
    qflClose(f);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * vertices));
}
BENCHMARK(readFloatArrays)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();
