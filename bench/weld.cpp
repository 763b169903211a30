// Welding at 10^5 and 10^6 triangles: hqmweld's local and global searches on
// one mesh of a file of 16 x 16 patches whose borders are cracked by up to
// 0.002 (tolerances 0.01 and 5 degrees). Beside them, when installed, the
// exact merges of Assimp's join-identical-vertices step (read from memory;
// the read alone as a second line) and meshoptimizer's vertex remap on the
// same corners: speed references, not the same operation. The local search
// also on one polygon fanned from a vertex whose every triangle has far
// corners of its own, a crack of up to 0.005 from the neighbour's: every
// edge at that vertex is open. With KQT_BENCH_MODELS set to a folder, the
// cracked grid and the fan are also written there (weld-<size>.hqm,
// fan-<size>.hqm), so two builds' programs can be compared on them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <map>
#include <random>
#include <vector>

#include "bench/surfaces.h"
#include "pfile/pfbody.h"
#include "pfile/pffile.h"
#include "ptool/ptmesh.h"
#include "ptool/ptmload.h"
#include "ptool/ptunload.h"
#include "ptool/ptweld.h"

#if defined(KQT_HAVE_ASSIMP)
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#endif
#if defined(KQT_HAVE_MESHOPTIMIZER)
#include <meshoptimizer.h>
#endif

namespace {

// Writes the surface to KQT_BENCH_MODELS/<name>-<size>.hqm when that is set.
void keepModel(const kqtbench::Surface& s, const char* name) {
  const char* folder = std::getenv("KQT_BENCH_MODELS");
  if (folder == nullptr) return;
  const std::string path =
      std::string(folder) + "/" + name + "-" + std::to_string(s.triangles.size() / 3) + ".hqm";
  qpfFile* file = kqtbench::fileOf(s);
  if (qpfWriteFile(path.c_str(), file) != 0) std::fprintf(stderr, "bench: %s not written\n", path.c_str());
  qpfFreeFile(file);
}

const kqtbench::Surface& surface(int64_t triangles) {
  static kqtbench::Surface small, large;
  kqtbench::Surface& s = triangles > 200000 ? large : small;
  if (s.triangles.empty()) {
    s = kqtbench::crackedGrid(triangles, 16, 0.002f);
    keepModel(s, "weld");
  }
  return s;
}

void weldOn(benchmark::State& state, const kqtbench::Surface& s, bool global) {
  const auto triangles = static_cast<int64_t>(s.triangles.size() / 3);
  std::int32_t joins = 0;
  for (auto _ : state) {
    state.PauseTiming();
    qpfFile* file = kqtbench::fileOf(s);
    state.ResumeTiming();
    joins = 0;
    qptMesh* mesh = qptCreateMesh(511, 1);
    (void)qptMeshLoadFile(mesh, file);
    if (global) {
      (void)qptJoinMeshGlobal(mesh, 0.01f, 5.0f, &joins, 0);
    } else {
      (void)qptJoinMeshLocal(mesh, 0.01f, 5.0f, &joins, 0);
    }
    (void)qptMeshUnloadMesh(mesh, 0x30000);
    qptFreeMesh(mesh);
    state.PauseTiming();
    qpfFreeFile(file);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * triangles);
  state.SetComplexityN(triangles);
  state.counters["joins"] = joins;
}

// The fan: the shared vertex at the origin, far corners on the line x = 10
// (cracks along x only, so the neighbours' far corners, 0.02 apart, are
// never within the tolerance).
const kqtbench::Surface& fan(int64_t triangles) {
  static std::map<int64_t, kqtbench::Surface> made;
  kqtbench::Surface& s = made[triangles];
  if (!s.triangles.empty()) return s;
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> gap(0.0f, 0.005f);
  s.points = {0, 0, 0};
  for (int64_t i = 0; i < triangles; ++i) {
    const auto first = static_cast<int32_t>(s.points.size() / 3);
    s.points.insert(s.points.end(), {10, 0.02f * static_cast<float>(i), 0});
    s.points.insert(s.points.end(), {10 + gap(rng), 0.02f * static_cast<float>(i + 1), 0});
    s.triangles.insert(s.triangles.end(), {0, first, first + 1});
    s.patchOf.push_back(0);
  }
  keepModel(s, "fan");
  return s;
}

void weldLocalFan(benchmark::State& state) { weldOn(state, fan(state.range(0)), false); }
void weldLocal(benchmark::State& state) { weldOn(state, surface(state.range(0)), false); }
void weldGlobal(benchmark::State& state) { weldOn(state, surface(state.range(0)), true); }

#if defined(KQT_HAVE_ASSIMP)
void assimpRead(benchmark::State& state, unsigned flags) {
  const kqtbench::Surface& s = surface(state.range(0));
  const std::vector<char> ply = kqtbench::plyOf(s, true);
  for (auto _ : state) {
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFileFromMemory(ply.data(), ply.size(), flags, "ply");
    if (scene == nullptr) state.SkipWithError("Assimp could not read the surface");
    benchmark::DoNotOptimize(scene);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(s.triangles.size() / 3));
}
void assimpReadOnly(benchmark::State& state) { assimpRead(state, 0); }
void assimpJoinIdentical(benchmark::State& state) { assimpRead(state, aiProcess_JoinIdenticalVertices); }
BENCHMARK(assimpReadOnly)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(assimpJoinIdentical)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
#endif

#if defined(KQT_HAVE_MESHOPTIMIZER)
void meshoptRemap(benchmark::State& state) {
  const kqtbench::Surface& s = surface(state.range(0));
  std::vector<float> corners;
  for (int32_t g : s.triangles)
    corners.insert(corners.end(), s.points.begin() + 3 * g, s.points.begin() + 3 * g + 3);
  std::vector<unsigned int> remap(s.triangles.size());
  size_t unique = 0;
  for (auto _ : state) {
    unique = meshopt_generateVertexRemap(remap.data(), nullptr, s.triangles.size(), corners.data(),
                                         s.triangles.size(), 12);
    benchmark::DoNotOptimize(remap.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(s.triangles.size() / 3));
  state.counters["unique"] = static_cast<double>(unique);
}
BENCHMARK(meshoptRemap)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK(weldLocal)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(weldGlobal)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(weldLocalFan)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1)->Complexity();
BENCHMARK_MAIN();
