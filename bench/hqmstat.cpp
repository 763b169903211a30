// hqmstat against the read it follows: a model of about a million
// triangles (tristrips in many patches) is written to memory once; one
// benchmark reads it, one reads it and runs the statistics worker, and a
// third times both in the same run and reports their ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "bench/benchmodel.h"
#include "pfile/pfbody.h"
#include "pfile/pffile.h"
#include "pfile/pfgeom.h"
#include "pfile/pfobject.h"
#include "pfile/pfsurface.h"
#include "pfile/pfvertex.h"
#include "tools/hqmstat.h"
#include "tools/tlsettings.h"
#include "util/flfile.h"
#include "util/pgeneral.h"

namespace {

std::vector<std::uint8_t> buildModelBytes(int triangles) {
  const float normal[3] = {0, 0, 1};
  return kqtbench::buildStripModelBytes(triangles, normal);
}

const std::vector<std::uint8_t>& modelBytes() {
  static const std::vector<std::uint8_t> bytes = buildModelBytes(1000000);
  return bytes;
}

qpfFile* readModel() {
  const std::vector<std::uint8_t>& bytes = modelBytes();
  qpfFile* file = nullptr;
  if (qpfLoadFileHandle(qflOpenMemory(bytes.data(), bytes.size(), "bench"), "bench", &file) != 0) return nullptr;
  return file;
}

void setUp() {
  qtlResetSettings();
  qtlStaReset();
  qpgLogState.errorLevel = -1;
}

void BM_Read(benchmark::State& state) {
  setUp();
  for (auto _ : state) {
    qpfFile* file = readModel();
    benchmark::DoNotOptimize(file);
    qpfFreeFile(file);
  }
  state.SetItemsProcessed(state.iterations() * 1000000);
}

void BM_ReadAndStat(benchmark::State& state) {
  setUp();
  for (auto _ : state) {
    qpfFile* file = readModel();
    int result = qtlStaStatFile(file);
    benchmark::DoNotOptimize(result);
    qpfFreeFile(file);
  }
  state.SetItemsProcessed(state.iterations() * 1000000);
  if (qtlStaTotals().triangles % 1000000 != 0) state.SkipWithError("wrong triangle count");
}

// Both in one run: "ratio" is (read + statistics) / read.
void BM_StatToReadRatio(benchmark::State& state) {
  setUp();
  double readSeconds = 0;
  double statSeconds = 0;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    auto start = Clock::now();
    qpfFile* file = readModel();
    auto read = Clock::now();
    int result = qtlStaStatFile(file);
    auto done = Clock::now();
    benchmark::DoNotOptimize(result);
    qpfFreeFile(file);
    readSeconds += std::chrono::duration<double>(read - start).count();
    statSeconds += std::chrono::duration<double>(done - read).count();
  }
  state.counters["ratio"] = readSeconds > 0 ? (readSeconds + statSeconds) / readSeconds : 0;
  state.SetItemsProcessed(state.iterations() * 1000000);
}

BENCHMARK(BM_Read)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndStat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatToReadRatio)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
