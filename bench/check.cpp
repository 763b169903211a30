// The check (with and without repair) and the merge on generated models of
// many triangles in many patches; triangles per second should stay level
// from 10^5 to 10^6 triangles. The growth rows time a level of n patches
// and one of 10n side by side.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/growth.h"
#include "pfile/pfmodel.h"
#include "ptool/ptcheck.h"
#include "ptool/ptjoin.h"
#include "tools/hqmcheck.h"
#include "tools/tlsettings.h"
#include "util/pgeneral.h"

namespace {

constexpr int kTrianglesPerPatch = 100;
constexpr int kPatchesPerLOD = 5;
constexpr int kSurfaces = 50;  // distinct patch surfaces (decal values)

// Objects of two mergeable levels of detail, each of kPatchesPerLOD patches
// holding one tristrip; every 97th vertex has a normal of length 2.
qpfFile* buildModel(int triangles) {
  qpfFile* file = qpfNewFile("bench");
  const int patches = triangles / kTrianglesPerPatch;
  int made = 0;
  int vertexNumber = 0;
  while (made < patches) {
    qpfObject* o = qpfCreateObject();
    qpfAddObject(file, o);
    for (int l = 0; l < 2 && made < patches; ++l) {
      qpfLOD* lod = qpfCreateLOD();
      qpfSetLODDistance(lod, static_cast<float>(l), 100);
      qpfAddLOD(o, lod);
      for (int p = 0; p < kPatchesPerLOD && made < patches; ++p, ++made) {
        qpfPatch* patch = qpfCreatePatch();
        qpfSetSurfaceVertex(patch, kqpfVertexNormal, 1);
        qpfSetSurfaceDecal(patch, made % kSurfaces);
        qpfAddPatch(lod, patch);
        qpfGeometry* strip = qpfCreateTristrip();
        for (int v = 0; v < kTrianglesPerPatch + 2; ++v, ++vertexNumber) {
          qpfVertex* x = qpfCreateVertex();
          const float point[3] = {static_cast<float>(v / 2), static_cast<float>(v % 2), static_cast<float>(made)};
          const float normal[3] = {0, 0, vertexNumber % 97 == 0 ? 2.0f : 1.0f};
          qpfSetVertexPoint(x, point);
          qpfSetVertexNormal(x, normal);
          qpfAddVERTEX(strip, x);
        }
        qpfAddGeometry(patch, strip);
      }
    }
  }
  return file;
}

// One pmesh per patch whose every other face repeats an index, and whose
// every 50th vertex is not finite: the repair deletes many faces.
qpfFile* buildBadPmeshModel(int triangles) {
  qpfFile* file = qpfNewFile("bench");
  qpfObject* o = qpfCreateObject();
  qpfAddObject(file, o);
  qpfLOD* lod = qpfCreateLOD();
  qpfAddLOD(o, lod);
  const int patches = triangles / kTrianglesPerPatch;
  for (int p = 0; p < patches; ++p) {
    qpfPatch* patch = qpfCreatePatch();
    qpfSetSurfaceDecal(patch, p);
    qpfAddPatch(lod, patch);
    qpfGeometry* pmesh = qpfCreatePmesh();
    const int vertices = kTrianglesPerPatch + 2;
    for (int v = 0; v < vertices; ++v) {
      qpfVertex* x = qpfCreateVertex();
      const float point[3] = {v % 50 == 49 ? __builtin_nanf("") : static_cast<float>(v / 2),
                              static_cast<float>(v % 2), static_cast<float>(p)};
      qpfSetVertexPoint(x, point);
      qpfAddVERTEX(pmesh, x);
    }
    qpfCList* faces = qpfCreateCList(3, kTrianglesPerPatch);
    for (int f = 0; f < kTrianglesPerPatch; ++f) {
      const int32_t face[3] = {f, f % 2 == 0 ? f + 1 : f, f + 2};
      qpfSetCListFace(faces, f, face);
    }
    qpfAddCList(pmesh, faces);
    qpfAddGeometry(patch, pmesh);
  }
  return file;
}

void quietLog() {
  static FILE* devNull = std::fopen("/dev/null", "w");
  qpgLogState.logStream = devNull;
}

void BM_CheckReport(benchmark::State& state) {
  quietLog();
  qpfFile* file = buildModel(static_cast<int>(state.range(0)));
  qptCheckStats stats{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(qptNormalCheck(file, &stats, 4, 1, 0, 0, 0));
  }
  if (stats.badNormals == 0) state.SkipWithError("no bad normals found");
  state.SetItemsProcessed(state.iterations() * state.range(0));
  qpfFreeFile(file);
}

void BM_CheckToolRepair(benchmark::State& state) {
  quietLog();
  qtlResetSettings();
  qtlChkReset();
  qtlChkState.totals.repair = 1;
  for (auto _ : state) {
    state.PauseTiming();
    qpfFile* file = buildModel(static_cast<int>(state.range(0)));
    state.ResumeTiming();
    benchmark::DoNotOptimize(qtlChkCheckFile(file));
    state.PauseTiming();
    qpfFreeFile(file);
    state.ResumeTiming();
  }
  if (qtlChkState.fileResult != 1) state.SkipWithError("file not repaired");
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_CheckRepairPmeshFaces(benchmark::State& state) {
  quietLog();
  qptCheckStats stats{};
  for (auto _ : state) {
    state.PauseTiming();
    qpfFile* file = buildBadPmeshModel(static_cast<int>(state.range(0)));
    state.ResumeTiming();
    benchmark::DoNotOptimize(qptNormalCheck(file, &stats, 4, 1, 1, 0, 0));
    state.PauseTiming();
    qpfFreeFile(file);
    state.ResumeTiming();
  }
  if (stats.droppedTriangles == 0) state.SkipWithError("no triangles dropped");
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Merge(benchmark::State& state) {
  quietLog();
  for (auto _ : state) {
    state.PauseTiming();
    qpfFile* file = buildModel(static_cast<int>(state.range(0)));
    state.ResumeTiming();
    benchmark::DoNotOptimize(qptCoalesceFile(file, 1, 1));
    state.PauseTiming();
    qpfFreeFile(file);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// One level of `patches` patches, every surface met twice.
qpfFile* buildOneLevel(int patches, qpfLOD** level) {
  qpfFile* file = qpfNewFile("bench");
  qpfObject* o = qpfCreateObject();
  qpfAddObject(file, o);
  qpfLOD* lod = qpfCreateLOD();
  qpfAddLOD(o, lod);
  for (int p = 0; p < patches; ++p) {
    qpfPatch* patch = qpfCreatePatch();
    qpfSetSurfaceDecal(patch, p % (patches / 2));
    qpfAddPatch(lod, patch);
    qpfAddGeometry(patch, qpfCreatePolygon());
  }
  *level = lod;
  return file;
}

// Writes a buffer larger than the last-level cache, so that what was built
// before is read from memory again.
void evictCaches() {
  static std::vector<unsigned char> scratch(std::size_t{64} << 20);
  static unsigned char round = 0;
  std::memset(scratch.data(), ++round, scratch.size());
  benchmark::ClobberMemory();
}

// The patch merge of one level of `state.range(0)` patches; with `cold`, the
// caches are emptied after the build.
void mergeOneLevel(benchmark::State& state, bool cold) {
  quietLog();
  const int patches = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    qpfLOD* lod = nullptr;
    qpfFile* file = buildOneLevel(patches, &lod);
    if (cold) evictCaches();
    state.ResumeTiming();
    benchmark::DoNotOptimize(qptCoalesceLOD(lod));
    state.PauseTiming();
    qpfFreeFile(file);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * patches);
}

// The patch merge of one level of `patches` patches, built before it and
// freed after it: the seconds of the merge alone.
double mergeOnce(int patches, bool cold) {
  qpfLOD* lod = nullptr;
  qpfFile* file = buildOneLevel(patches, &lod);
  if (cold) evictCaches();
  const auto start = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(qptCoalesceLOD(lod));
  const double seconds = kqtbench::secondsSince(start);
  qpfFreeFile(file);
  return seconds;
}

// The merge at n and 10n patches side by side (kqtbench::reportGrowth).
void BM_MergeOneLevelGrowth(benchmark::State& state) {
  quietLog();
  kqtbench::reportGrowth(state, state.range(0), [](int64_t size) { return mergeOnce(static_cast<int>(size), false); });
}

void BM_MergeOneLevelColdGrowth(benchmark::State& state) {
  quietLog();
  kqtbench::reportGrowth(state, state.range(0), [](int64_t size) { return mergeOnce(static_cast<int>(size), true); });
}

// The merge of a level just built against one built and then moved out of
// the caches, side by side in each iteration (which goes first alternates):
// what the warm merge pays for anything the build leaves behind. Counters:
// cold_over_warm (the median of each iteration's cold time over its warm
// time) and the median times of each.
void BM_MergeOneLevelWarmAgainstCold(benchmark::State& state) {
  quietLog();
  const int patches = static_cast<int>(state.range(0));
  constexpr int kRuns = 5;  // of each, in each iteration
  std::vector<double> ratios;
  std::vector<double> warmTimes;
  std::vector<double> coldTimes;
  bool coldFirst = false;
  for (auto _ : state) {
    double warm = 0;
    double cold = 0;
    for (int i = 0; i < kRuns; ++i) {
      if (coldFirst) cold += mergeOnce(patches, true);
      warm += mergeOnce(patches, false);
      if (!coldFirst) cold += mergeOnce(patches, true);
      coldFirst = !coldFirst;
    }
    ratios.push_back(cold / warm);
    warmTimes.push_back(warm / kRuns);
    coldTimes.push_back(cold / kRuns);
  }
  state.counters["cold_over_warm"] = kqtbench::median(ratios);
  state.counters["warm_ms"] = 1000 * kqtbench::median(warmTimes);
  state.counters["cold_ms"] = 1000 * kqtbench::median(coldTimes);
}

// One level of detail of 10^4 patches: the patch merge itself.
void BM_MergeOneLevel(benchmark::State& state) { mergeOneLevel(state, false); }

// The same with the caches emptied after the build: a level of 10^4 patches
// (about 2 MB of records) is otherwise still in the cache from its build and
// one of 10^5 is not, so this row shows the merge's own growth apart from
// the model outgrowing the cache.
void BM_MergeOneLevelCold(benchmark::State& state) { mergeOneLevel(state, true); }

BENCHMARK(BM_CheckReport)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckToolRepair)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckRepairPmeshFaces)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Merge)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeOneLevel)->Arg(10000)->Arg(30000)->Arg(100000)->Arg(300000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeOneLevelGrowth)->Arg(10000)->Arg(100000)->Iterations(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeOneLevelColdGrowth)->Arg(10000)->Arg(100000)->Iterations(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeOneLevelWarmAgainstCold)->Arg(10000)->Arg(100000)->Iterations(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeOneLevelCold)->Arg(10000)->Arg(30000)->Arg(100000)->Arg(300000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
