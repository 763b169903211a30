// hqmstat against the read it follows: a model of about a million
// triangles (tristrips in many patches) is written to memory once; one
// benchmark reads it, one reads it and runs the statistics worker, and a
// third times both in the same run and reports their ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <vector>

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

// objects x patches x strips x (vertices - 2) triangles.
std::vector<std::uint8_t> buildModelBytes(int triangles) {
  const int stripVertices = 102;  // 100 triangles a strip
  const int stripsPerPatch = 100;
  int strips = triangles / (stripVertices - 2);
  qpfFile* file = qpfNewFile("bench");
  qpfObject* object = qpfCreateObject();
  qpfAddObject(file, object);
  qpfLOD* lod = qpfCreateLOD();
  qpfAddLOD(object, lod);
  qpfPatch* patch = nullptr;
  for (int s = 0; s < strips; ++s) {
    if (s % stripsPerPatch == 0) {
      patch = qpfCreatePatch();
      qpfAddPatch(lod, patch);
      qpfSetSurfaceVertex(qpfGetPatchSurface(patch), 0xff, 0);
      qpfSetSurfaceVertex(qpfGetPatchSurface(patch), kqpfVertexNormal, 1);
    }
    qpfGeometry* strip = qpfCreateTristrip();
    for (int v = 0; v < stripVertices; ++v) {
      qpfVertex* vertex = qpfCreateVertex();
      float point[3] = {0.5f * static_cast<float>(v / 2), static_cast<float>(s) + static_cast<float>(v % 2),
                        0.001f * static_cast<float>(s % 7)};
      float normal[3] = {0, 0, 1};
      qpfSetVertexPoint(vertex, point);
      qpfSetVertexNormal(vertex, normal);
      qpfAddVERTEX(strip, vertex);
    }
    qpfAddGeometry(patch, strip);
  }
  std::vector<std::uint8_t> bytes;
  qpfFile* out = qpfCreateFileHandle(qflOpenMemoryWrite(&bytes, "bench"), "bench", 0, 0);
  if (out == nullptr || qpfPutFileBody(out, file) != 0) std::fprintf(stderr, "bench: model not written\n");
  qpfFreeFile(out);
  qpfFreeFile(file);
  return bytes;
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
