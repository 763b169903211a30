// hqmdump's passes beside a plain load and unload of the same meshes, in the
// same run: models of 10^5 and 10^6 triangles (tristrips of triangles of
// area 0.25 lying in planes of constant z) go through the area pass (-ms,
// threshold 0.3) and the facing pass (-mf towards +z); "vs_plain" is the
// dump's time over the time of meshing and unloading every patch with
// nothing removed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "bench/benchmodel.h"
#include "pfile/pfbody.h"
#include "pfile/pfmodel.h"
#include "standalone/hqmdump.h"
#include "tools/tlsettings.h"
#include "util/flfile.h"
#include "util/pgeneral.h"

namespace {

qpfFile* load(const std::vector<std::uint8_t>& bytes) {
  qpfFile* file = nullptr;
  if (qpfLoadFileHandle(qflOpenMemory(bytes.data(), bytes.size(), "bench"), "bench", &file) != 0)
    std::fprintf(stderr, "bench: model not read\n");
  return file;
}

const std::vector<std::uint8_t>& modelBytes(int triangles) {
  static std::vector<std::uint8_t> small, large;
  std::vector<std::uint8_t>& bytes = triangles <= 100000 ? small : large;
  if (bytes.empty()) {
    const float normal[3] = {0, 0, 1};
    bytes = kqtbench::buildStripModelBytes(triangles, normal);
  }
  return bytes;
}

// Times `dump` with the settings given beside the same work with nothing to
// remove (the plain load and unload of every patch).
void dumpCase(benchmark::State& state, std::uint32_t flags) {
  qpgLogState.errorLevel = -1;
  qpgLogState.warningLevel = -1;
  const int triangles = static_cast<int>(state.range(0));
  const std::vector<std::uint8_t>& bytes = modelBytes(triangles);
  using Clock = std::chrono::steady_clock;
  double dumpSeconds = 0, plainSeconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    qpfFile* a = load(bytes);
    qpfFile* b = load(bytes);
    qtlResetSettings();
    qtlSettings.preRound = 0;
    qtlSettings.preCoalesce = 0;
    qtlDmpReset();
    state.ResumeTiming();
    auto start = Clock::now();
    qtlDmpState.flags = flags;
    qtlDmpState.area = 0.3f;  // the strips' triangles have area 0.25: all go
    qtlDmpState.direction[2] = 1.0f;
    qtlDmpState.angle = 1.0f;
    (void)qtlDmpFile(a);
    auto middle = Clock::now();
    qtlDmpState.flags = 0;
    (void)qtlDmpFile(b);
    auto end = Clock::now();
    dumpSeconds += std::chrono::duration<double>(middle - start).count();
    plainSeconds += std::chrono::duration<double>(end - middle).count();
    state.PauseTiming();
    qpfFreeFile(a);
    qpfFreeFile(b);
    state.ResumeTiming();
  }
  state.counters["vs_plain"] = plainSeconds > 0 ? dumpSeconds / plainSeconds : 0;
  state.counters["triangles_per_s"] =
      dumpSeconds > 0 ? static_cast<double>(triangles) * static_cast<double>(state.iterations()) / dumpSeconds : 0;
}

void BM_DumpByArea(benchmark::State& state) { dumpCase(state, 1); }
void BM_DumpByFacing(benchmark::State& state) { dumpCase(state, 2); }

}  // namespace

BENCHMARK(BM_DumpByArea)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DumpByFacing)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
