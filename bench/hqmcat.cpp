// hqmcat and hqmedit as whole programs beside a plain copy of the same
// bytes, in the same run: hqmcat joining 100 files of 10^5 and 10^6
// triangles in all, and hqmedit's surface-material (-ssm) and path (-sp)
// substitutions on files of 10^4 and 10^5 patches. Each case reports the
// program's time over the copy's as "vs_copy"; the growth between the sizes
// shows whether the cost stays linear.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/benchmodel.h"
#include "pfile/pfmodel.h"
#include "util/pgeneral.h"

namespace {

namespace fs = std::filesystem;

std::string scratch() {
  static const std::string dir = [] {
    fs::path p = fs::temp_directory_path() / ("kqt_bench_hqmcat_" + std::to_string(::getpid()));
    fs::create_directories(p);
    return p.string();
  }();
  return dir;
}

void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file of `patches` patches of one triangle each, every patch's front
// material one of 100 names, and as many textures with maps under maps/old.
std::vector<std::uint8_t> buildPatchModel(int patches) {
  qpfFile* file = qpfNewFile("bench");
  qpfObject* object = qpfCreateObject();
  qpfAddObject(file, object);
  qpfLOD* lod = qpfCreateLOD();
  qpfAddLOD(object, lod);
  for (int i = 0; i < patches; ++i) {
    qpfPatch* patch = qpfCreatePatch();
    qpfAddPatch(lod, patch);
    const std::string material = "m" + std::to_string(i % 100);
    qpfSetSurfaceF_Material(qpfGetPatchSurface(patch), kqpfMaterialNamed, qpgStrdup(material.c_str(), "bench"));
    qpfSetSurfaceDecal(patch, i);  // patches stay apart when levels are joined
    qpfGeometry* g = qpfCreatePolygon();
    for (int v = 0; v < 3; ++v) {
      qpfVertex* vertex = qpfCreateVertex();
      const float point[3] = {static_cast<float>(i + (v == 1)), static_cast<float>(v == 2), 0};
      qpfSetVertexPoint(vertex, point);
      qpfAddVERTEX(g, vertex);
    }
    qpfAddGeometry(patch, g);
    qpfTexture* t = qpfCreateTexture();
    qpfSetTextureName(t, qpgStrdup(("t" + std::to_string(i)).c_str(), "bench"));
    qpfSetTextureMap(t, qpgStrdup(("maps/old/t" + std::to_string(i) + ".nqr").c_str(), "bench"));
    qpfAddTexture(file, t);
  }
  std::vector<std::uint8_t> bytes;
  qpfFile* out = qpfCreateFileHandle(qflOpenMemoryWrite(&bytes, "bench"), "bench", 0, 0);
  if (out == nullptr || qpfPutFileBody(out, file) != 0) std::fprintf(stderr, "bench: model not written\n");
  qpfFreeFile(out);
  qpfFreeFile(file);
  return bytes;
}

double secondsOf(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) std::fprintf(stderr, "bench: %s failed\n", command.c_str());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Times `program` and the copy alternately; reports both and their ratio.
void pairWithCopy(benchmark::State& state, const std::string& program, const std::string& copy, double items) {
  double programSeconds = 0, copySeconds = 0;
  for (auto _ : state) {
    const double p = secondsOf(program);
    const double c = secondsOf(copy);
    programSeconds += p;
    copySeconds += c;
    state.SetIterationTime(p);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["copy_ms"] = 1000.0 * copySeconds / runs;
  state.counters["vs_copy"] = copySeconds > 0 ? programSeconds / copySeconds : 0;
  state.counters["items_per_s"] = programSeconds > 0 ? items * runs / programSeconds : 0;
}

void BM_HqmcatHundredFiles(benchmark::State& state) {
  const int triangles = static_cast<int>(state.range(0));
  const std::string dir = scratch() + "/cat" + std::to_string(triangles);
  fs::create_directories(dir);
  const float normal[3] = {0, 0, 1};
  const std::vector<std::uint8_t> bytes = kqtbench::buildStripModelBytes(triangles / 100, normal);
  for (int i = 0; i < 100; ++i) writeBytes(dir + "/f" + std::to_string(100 + i) + ".hqm", bytes);
  pairWithCopy(state, "cd " + dir + " && " KQT_BIN_DIR "/hqmtool -s hqmcat -b -o all.hqm f*.hqm",
               "cd " + dir + " && cat f*.hqm > copy.bin", triangles);
}

void editCase(benchmark::State& state, const char* edit) {
  const int patches = static_cast<int>(state.range(0));
  const std::string dir = scratch() + "/edit" + std::to_string(patches);
  fs::create_directories(dir);
  writeBytes(dir + "/in.hqm", buildPatchModel(patches));
  pairWithCopy(state, "cd " + dir + " && " KQT_BIN_DIR "/hqmtool -s hqmedit -b -o out.hqm " + edit + " in.hqm",
               "cd " + dir + " && cp in.hqm copy.hqm", patches);
}

void BM_HqmeditSurfaceMaterials(benchmark::State& state) { editCase(state, "-ssm/m7/painted/ -ssm/m8//"); }
void BM_HqmeditPaths(benchmark::State& state) { editCase(state, "-sp/maps/old/maps/new/"); }

}  // namespace

BENCHMARK(BM_HqmcatHundredFiles)->Arg(100000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HqmeditSurfaceMaterials)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HqmeditPaths)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  fs::remove_all(scratch(), ignored);
  return 0;
}
