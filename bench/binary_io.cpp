// Binary reading and writing of large models: a triangle soup (one polygon
// per triangle) and one pmesh of the same triangles, beside a plain copy of
// the same bytes in the same run. Reports bytes and triangles per second.
// The file benchmarks write a real file beside an old one and put it in
// place: by a bare rename, and by the commit with its flushes to the disk
// (backups off, and with the backup link), so the flushes' cost shows.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "pfile/pfb2read.h"
#include "pfile/pfb2writ.h"
#include "pfile/pfbody.h"
#include "pfile/pfmodel.h"
#include "util/flcommit.h"
#include "util/flfile.h"
#include "util/pgeneral.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using Bytes = std::vector<uint8_t>;

qpfVertex* vertexAt(float x, float y) {
  qpfVertex* v = qpfCreateVertex();
  const float p[3] = {x, y, 0.5f};
  qpfSetVertexPoint(v, p);
  return v;
}

qpfPatch* onePatch(qpfFile* file) {
  qpfObject* object = qpfCreateObject();
  qpfLOD* lod = qpfCreateLOD();
  qpfPatch* patch = qpfCreatePatch();
  qpfAddObject(file, object);
  qpfAddLOD(object, lod);
  qpfAddPatch(lod, patch);
  return patch;
}

// A grid of `triangles` triangles (rounded up to whole rows of quads).
qpfFile* makeModel(int64_t triangles, bool pmesh) {
  qpfFile* file = qpfNewFile("bench.hqm");
  qpfPatch* patch = onePatch(file);
  const int64_t columns = 1000;
  const int64_t rows = (triangles / 2 + columns - 1) / columns;
  if (!pmesh) {
    for (int64_t r = 0; r < rows; ++r) {
      for (int64_t c = 0; c < columns; ++c) {
        const float x = static_cast<float>(c);
        const float y = static_cast<float>(r);
        for (int half = 0; half < 2; ++half) {
          qpfGeometry* g = qpfCreatePolygon();
          qpfAddVERTEX(g, vertexAt(x, y));
          qpfAddVERTEX(g, half == 0 ? vertexAt(x + 1, y) : vertexAt(x + 1, y + 1));
          qpfAddVERTEX(g, half == 0 ? vertexAt(x + 1, y + 1) : vertexAt(x, y + 1));
          qpfAddGeometry(patch, g);
        }
      }
    }
    return file;
  }
  qpfGeometry* mesh = qpfCreatePmesh();
  for (int64_t r = 0; r <= rows; ++r) {
    for (int64_t c = 0; c <= columns; ++c)
      qpfAddVERTEX(mesh, vertexAt(static_cast<float>(c), static_cast<float>(r)));
  }
  qpfCList* faces = qpfCreateCList(3, static_cast<int32_t>(rows * columns * 2));
  int32_t* out = qpfGetCListIndices(faces);
  for (int64_t r = 0; r < rows; ++r) {
    for (int64_t c = 0; c < columns; ++c) {
      const auto a = static_cast<int32_t>(r * (columns + 1) + c);
      const auto b = static_cast<int32_t>(a + columns + 1);
      const int32_t face[6] = {a, a + 1, b + 1, a, b + 1, b};
      std::memcpy(out, face, sizeof face);
      out += 6;
    }
  }
  qpfAddCList(mesh, faces);
  qpfAddGeometry(patch, mesh);
  return file;
}

Bytes writeToMemory(qpfFile* content) {
  Bytes sink;
  qpfFile* out = qpfCreateFileHandle(qflOpenMemoryWrite(&sink, "bench-out"), "bench-out", 0, kqpfTypeBinary2);
  if (KWLfileWrite(out, content) != 0) std::abort();
  qpfFreeFile(out);
  return sink;
}

qpfFile* readFromMemory(const Bytes& bytes) {
  qpfFile* file = qpfOpenFileHandle(qflOpenMemory(bytes.data(), bytes.size(), "bench-in"), "bench-in");
  if (file == nullptr || qpfBreadFileBody(file) != 0) std::abort();
  (void)qpfCloseFile(file);
  return file;
}

// One model and its bytes per size and form, made once for all benchmarks.
struct Fixture {
  std::unique_ptr<qpfFile, qpfFileDeleter> model;
  Bytes bytes;
  int64_t triangles = 0;
};

Fixture& fixture(int64_t triangles, bool pmesh) {
  static std::map<std::pair<int64_t, bool>, Fixture> fixtures;
  Fixture& f = fixtures[{triangles, pmesh}];
  if (!f.model) {
    qpgLogState.errorLevel = 0;
    f.model.reset(makeModel(triangles, pmesh));
    f.bytes = writeToMemory(f.model.get());
    f.triangles = (triangles / 2 + 999) / 1000 * 1000 * 2;
    // Checked once, outside the timed loops: the bytes read back whole.
    std::unique_ptr<qpfFile, qpfFileDeleter> back(readFromMemory(f.bytes));
    if (writeToMemory(back.get()) != f.bytes) std::abort();
  }
  return f;
}

void report(benchmark::State& state, const Fixture& f) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.bytes.size()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * f.triangles);
  state.counters["file_MB"] = static_cast<double>(f.bytes.size()) / 1e6;
}

void BM_Write(benchmark::State& state, bool pmesh) {
  Fixture& f = fixture(state.range(0), pmesh);
  for (auto _ : state) {
    Bytes bytes = writeToMemory(f.model.get());
    benchmark::DoNotOptimize(bytes.data());
  }
  report(state, f);
}

// The writer alone: the same sink each time, its room kept, so no page of
// the output is new after the first pass.
void BM_WriteWarmSink(benchmark::State& state, bool pmesh) {
  Fixture& f = fixture(state.range(0), pmesh);
  Bytes sink;
  sink.reserve(f.bytes.size());
  for (auto _ : state) {
    sink.clear();
    qpfFile* out =
        qpfCreateFileHandle(qflOpenMemoryWrite(&sink, "bench-out"), "bench-out", 0, kqpfTypeBinary2);
    if (KWLfileWrite(out, f.model.get()) != 0) std::abort();
    qpfFreeFile(out);
    benchmark::DoNotOptimize(sink.data());
  }
  report(state, f);
}

void BM_Read(benchmark::State& state, bool pmesh) {
  Fixture& f = fixture(state.range(0), pmesh);
  for (auto _ : state) {
    qpfFile* file = readFromMemory(f.bytes);
    benchmark::DoNotOptimize(file);
    qpfFreeFile(file);
  }
  report(state, f);
}

// The floor: a plain copy of the same bytes.
void BM_Copy(benchmark::State& state, bool pmesh) {
  Fixture& f = fixture(state.range(0), pmesh);
  for (auto _ : state) {
    Bytes copy(f.bytes.size());
    std::memcpy(copy.data(), f.bytes.data(), f.bytes.size());
    benchmark::DoNotOptimize(copy.data());
  }
  report(state, f);
}

// How the written file goes in place.
enum Replace : int64_t { kBareRename = 0, kCommitNoBackup = 1, kCommitWithBackup = 2 };

void BM_WriteFile(benchmark::State& state, bool pmesh) {
  Fixture& f = fixture(state.range(0), pmesh);
  const auto replace = static_cast<Replace>(state.range(1));
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kqt-bench-commit-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string output = (dir / "bench.hqm").string();
  const std::string temporary = (dir / "bench.0").string();
  std::FILE* old = std::fopen(output.c_str(), "wb");
  if (old == nullptr) std::abort();
  std::fclose(old);
  ::setenv("MORVAINESAVE", (dir / "morvaine.sav").c_str(), 1);
  for (auto _ : state) {
    if (qpfWriteFile(temporary.c_str(), f.model.get()) != 0) std::abort();
    int result = replace == kBareRename ? std::rename(temporary.c_str(), output.c_str())
                                        : qflCommitFile(temporary.c_str(), output.c_str(), replace == kCommitWithBackup);
    if (result != 0) std::abort();
  }
  ::unsetenv("MORVAINESAVE");
  std::filesystem::remove_all(dir);
  report(state, f);
}

BENCHMARK_CAPTURE(BM_Copy, soup, false)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Write, soup, false)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WriteWarmSink, soup, false)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Read, soup, false)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Copy, pmesh, true)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Write, pmesh, true)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WriteWarmSink, pmesh, true)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Read, pmesh, true)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
// The 10^6-triangle soup written to a file, put in place without and with the flushes.
BENCHMARK_CAPTURE(BM_WriteFile, soup, false)
    ->Args({1000000, kBareRename})
    ->Args({1000000, kCommitNoBackup})
    ->Args({1000000, kCommitWithBackup})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
