// Vertex normals at 10^5 and 10^6 triangles: hqmnorm's patch step (mesh with
// face normals, grouping at 70 degrees, break-aways, unload) on a torus.
// Beside it, when installed, Assimp's smooth-normal step at the same angle
// on the same triangles read from memory, with the read alone as a second
// line to subtract.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/surfaces.h"
#include "pfile/pffile.h"
#include "ptool/ptnorm.h"

#if defined(KQT_HAVE_ASSIMP)
#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#endif

namespace {

const kqtbench::Surface& surface(int64_t triangles) {
  static kqtbench::Surface small, large;
  kqtbench::Surface& s = triangles > 200000 ? large : small;
  if (s.triangles.empty()) s = kqtbench::torus(triangles, 0);
  return s;
}

void normalsPerPatch(benchmark::State& state) {
  const kqtbench::Surface& s = surface(state.range(0));
  const auto triangles = static_cast<int64_t>(s.triangles.size() / 3);
  for (auto _ : state) {
    state.PauseTiming();
    qpfFile* file = kqtbench::fileOf(s);
    state.ResumeTiming();
    std::int32_t dropped = 0;
    (void)qptNormalPatch(file->firstObject->firstLOD->firstPatch, 511, 70.0f, 0x30000, &dropped, 0);
    state.PauseTiming();
    qpfFreeFile(file);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * triangles);
  state.SetComplexityN(triangles);
}

#if defined(KQT_HAVE_ASSIMP)
void assimpRead(benchmark::State& state, unsigned flags) {
  const kqtbench::Surface& s = surface(state.range(0));
  const std::vector<char> ply = kqtbench::plyOf(s, false);
  for (auto _ : state) {
    Assimp::Importer importer;
    importer.SetPropertyFloat(AI_CONFIG_PP_GSN_MAX_SMOOTHING_ANGLE, 70.0f);
    const aiScene* scene = importer.ReadFileFromMemory(ply.data(), ply.size(), flags, "ply");
    if (scene == nullptr) state.SkipWithError("Assimp could not read the surface");
    benchmark::DoNotOptimize(scene);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(s.triangles.size() / 3));
}
void assimpReadOnly(benchmark::State& state) { assimpRead(state, 0); }
void assimpSmoothNormals(benchmark::State& state) { assimpRead(state, aiProcess_GenSmoothNormals); }
BENCHMARK(assimpReadOnly)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(assimpSmoothNormals)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK(normalsPerPatch)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK_MAIN();
