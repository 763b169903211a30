// hqmrot and hqmscale against the read and write they sit between: models
// of 10^5 and 10^6 triangles (tristrips with normals, in many patches) are
// written to memory once; each benchmark reads a model, runs the tool's
// worker (or nothing) and writes the result to memory. The tool benchmarks
// time their three phases in the same run and report the worker's points per
// second and the whole run against the plain read and write ("ratio"); the
// rate at both sizes shows the growth (linear: the same rate).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <vector>

#include "bench/benchmodel.h"
#include "pfile/pfbody.h"
#include "pfile/pfcount.h"
#include "pfile/pffile.h"
#include "ptool/ptxform.h"
#include "tools/hqmrot.h"
#include "tools/hqmscale.h"
#include "tools/tlsettings.h"
#include "util/flfile.h"
#include "util/pgeneral.h"

namespace {

using kqtbench::kStripVertices;

std::vector<std::uint8_t> buildModelBytes(int triangles) {
  const float normal[3] = {0, 0.6f, 0.8f};
  return kqtbench::buildStripModelBytes(triangles, normal);
}

const std::vector<std::uint8_t>& modelBytes(int triangles) {
  static std::map<int, std::vector<std::uint8_t>> models;
  auto it = models.find(triangles);
  if (it == models.end()) it = models.emplace(triangles, buildModelBytes(triangles)).first;
  return it->second;
}

std::int64_t pointCount(int triangles) {
  return static_cast<std::int64_t>(triangles / (kStripVertices - 2)) * kStripVertices;
}

qpfFile* readModel(int triangles) {
  const std::vector<std::uint8_t>& bytes = modelBytes(triangles);
  qpfFile* file = nullptr;
  if (qpfLoadFileHandle(qflOpenMemory(bytes.data(), bytes.size(), "bench"), "bench", &file) != 0) return nullptr;
  return file;
}

bool writeModel(qpfFile* file, std::vector<std::uint8_t>* bytes) {
  bytes->clear();
  qpfFile* out = qpfCreateFileHandle(qflOpenMemoryWrite(bytes, "out"), "out", 0, 0);
  const bool written = out != nullptr && qpfPutFileBody(out, file) == 0;
  qpfFreeFile(out);
  return written;
}

void setUp() {
  qtlResetSettings();
  qtlRotReset();
  qtlScaleReset();
  qpgLogState.errorLevel = -1;
  qpgLogState.warningLevel = -1;
  qptEulerToMatrix(&qtlRotState.matrix, 10, 20, 30);
  const float scale[3] = {2, 1, 0.5f};
  for (int k = 0; k < 3; ++k) qtlScaleState.scale[k] = scale[k];
}

void BM_ReadWrite(benchmark::State& state) {
  setUp();
  const int triangles = static_cast<int>(state.range(0));
  std::vector<std::uint8_t> out;
  for (auto _ : state) {
    qpfFile* file = readModel(triangles);
    if (file == nullptr || !writeModel(file, &out)) state.SkipWithError("read or write failed");
    qpfFreeFile(file);
  }
  state.SetItemsProcessed(state.iterations() * pointCount(triangles));
}

// Read, the worker, write; the worker's share timed apart.
void runTool(benchmark::State& state, int (*worker)(qpfFile*)) {
  setUp();
  const int triangles = static_cast<int>(state.range(0));
  std::vector<std::uint8_t> out;
  double ioSeconds = 0, workSeconds = 0;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    const auto start = Clock::now();
    qpfFile* file = readModel(triangles);
    const auto read = Clock::now();
    const int result = file != nullptr ? worker(file) : -1;
    const auto worked = Clock::now();
    if (result != 0 || !writeModel(file, &out)) state.SkipWithError("tool run failed");
    const auto written = Clock::now();
    qpfFreeFile(file);
    ioSeconds += std::chrono::duration<double>(read - start).count() +
                 std::chrono::duration<double>(written - worked).count();
    workSeconds += std::chrono::duration<double>(worked - read).count();
  }
  const double points = static_cast<double>(state.iterations()) * static_cast<double>(pointCount(triangles));
  state.counters["worker_points_per_s"] = workSeconds > 0 ? points / workSeconds : 0;
  state.counters["ratio"] = ioSeconds > 0 ? (ioSeconds + workSeconds) / ioSeconds : 0;
  state.SetItemsProcessed(state.iterations() * pointCount(triangles));
  // Checked once outside the timed loop: the written model reads back whole.
  qpfFile* back = nullptr;
  bool whole = qpfLoadFileHandle(qflOpenMemory(out.data(), out.size(), "back"), "back", &back) == 0 && back != nullptr;
  if (whole) {
    (void)qpfCountFileContent(back);
    whole = qpfGetFileNoVertices(back) == pointCount(triangles);
  }
  if (!whole) state.SkipWithError("result does not read back");
  qpfFreeFile(back);
}

void BM_Hqmrot(benchmark::State& state) { runTool(state, qtlRotWorker); }
void BM_Hqmscale(benchmark::State& state) { runTool(state, qtlScaleWorker); }

BENCHMARK(BM_ReadWrite)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Hqmrot)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Hqmscale)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
