// Face orienting at 10^5 and 10^6 triangles: hqmflip's patch method (one
// patch: mesh, orient, unload) and its file method (one mesh of the file),
// on a closed torus with one face in a hundred turned over. The fitted
// complexity shows the growth from one size to the other.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/surfaces.h"
#include "pfile/pffile.h"
#include "ptool/ptflip.h"
#include "ptool/ptmesh.h"
#include "ptool/ptmload.h"
#include "ptool/ptunload.h"

namespace {

const kqtbench::Surface& surface(int64_t triangles) {
  static kqtbench::Surface small, large;
  kqtbench::Surface& s = triangles > 200000 ? large : small;
  if (s.triangles.empty()) s = kqtbench::torus(triangles, 10);
  return s;
}

void orient(benchmark::State& state, bool perPatch) {
  const kqtbench::Surface& s = surface(state.range(0));
  const auto triangles = static_cast<int64_t>(s.triangles.size() / 3);
  std::int32_t flipped = 0;
  for (auto _ : state) {
    state.PauseTiming();
    qpfFile* file = kqtbench::fileOf(s);
    state.ResumeTiming();
    flipped = 0;
    if (perPatch) {
      std::int32_t small = 0;
      (void)qptFlipPatchSections(file->firstObject->firstLOD->firstPatch, 511, 0x30000, &small, &flipped, 0);
    } else {
      qptMesh* mesh = qptCreateMesh(511, 0);
      (void)qptMeshLoadFile(mesh, file);
      (void)qptFlipMeshSections(mesh, &flipped, 0);
      (void)qptMeshUnloadMesh(mesh, 0x30000);
      qptFreeMesh(mesh);
    }
    state.PauseTiming();
    qpfFreeFile(file);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * triangles);
  state.SetComplexityN(triangles);
  state.counters["flipped"] = flipped;
}

void flipPerPatch(benchmark::State& state) { orient(state, true); }
void flipPerFile(benchmark::State& state) { orient(state, false); }

}  // namespace

BENCHMARK(flipPerPatch)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(flipPerFile)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK_MAIN();
