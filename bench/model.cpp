// The in-memory model at scale: building, counting, walking and freeing a
// model of n vertices, and a soup of n polygons; unlinking and stepping back through long lists;
// adding the n-th material (one call a material, in runs, and by reading a
// material file); deleting connection-list faces in a forward sweep. Every
// case should grow linearly with n (items per second flat); the growth rows
// time n and 10n side by side.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pfile/pfb2read.h"
#include "pfile/pfb2writ.h"
#include "pfile/pfbody.h"
#include "pfile/pfmodel.h"
#include "bench/growth.h"
#include "util/flfile.h"

namespace {

constexpr int kStripLength = 100;

// A file of one object, one level and one patch (*patch).
qpfFile* onePatchFile(const char* name, qpfPatch** patch) {
  qpfFile* file = qpfNewFile(name);
  qpfObject* object = qpfCreateObject();
  qpfLOD* lod = qpfCreateLOD();
  *patch = qpfCreatePatch();
  qpfAddObject(file, object);
  qpfAddLOD(object, lod);
  qpfAddPatch(lod, *patch);
  return file;
}

qpfFile* buildModel(int64_t vertices, qpfPatch** patchOut) {
  qpfPatch* patch = nullptr;
  qpfFile* file = onePatchFile("bench.hqm", &patch);
  qpfGeometry* strip = nullptr;
  for (int64_t i = 0; i < vertices; ++i) {
    if (i % kStripLength == 0) {
      strip = qpfCreateTristrip();
      qpfAddGeometry(patch, strip);
    }
    qpfVertex* v = qpfCreateVertex();
    const float p[3] = {static_cast<float>(i % 1000), static_cast<float>(i / 1000), 0.0f};
    qpfSetVertexPoint(v, p);
    qpfAddVERTEX(strip, v);
  }
  if (patchOut != nullptr) *patchOut = patch;
  return file;
}

void BuildCountWalkFree(benchmark::State& state) {
  int64_t n = state.range(0);
  int32_t triangles = 0;
  for (auto _ : state) {
    qpfPatch* patch = nullptr;
    qpfFile* file = buildModel(n, &patch);
    qpfCountFileContent(file);
    triangles = qpfGetFileNoTriangles(file);
    double sum = 0;
    for (qpfGeometry* g = qpfGetFrstGeometry(patch); g != nullptr; g = qpfGetNextGeometry(g)) {
      for (qpfVertex* v = qpfGetFrstVERTEX(g); v != nullptr; v = qpfGetNextVERTEX(v)) sum += v->point[0];
    }
    benchmark::DoNotOptimize(sum);
    qpfFreeFile(file);
  }
  if (triangles != static_cast<int32_t>(n - 2 * (n / kStripLength))) state.SkipWithError("wrong triangle count");
  state.SetItemsProcessed(state.iterations() * n);
}

void UnlinkFromTheEnd(benchmark::State& state) {
  int64_t n = state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    qpfGeometry* line = qpfCreateLine();
    for (int64_t i = 0; i < n; ++i) qpfAddVERTEX(line, qpfCreateVertex());
    state.ResumeTiming();
    // Step back from the last vertex and unlink each one: O(1) per vertex.
    qpfVertex* v = qpfGeometryVertexList(line)->last;
    while (v != nullptr) {
      qpfVertex* before = qpfGetPrevVERTEX(v);
      qpfFreeVertex(v);
      v = before;
    }
    if (qpfGetVertexCount(line) != 0) state.SkipWithError("vertices left");
    qpfFreeGeometry(line);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// A soup of n polygons of three vertices each (a node a triangle, as a
// triangle soup reads), walked node by node and freed.
void BuildWalkFreeSoup(benchmark::State& state) {
  const int64_t n = state.range(0);
  const float points[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  for (auto _ : state) {
    qpfPatch* patch = nullptr;
    qpfFile* file = onePatchFile("soup.hqm", &patch);
    for (int64_t i = 0; i < n; ++i) {
      qpfGeometry* g = qpfCreatePolygon();
      (void)qpfAppendVertexValues(g, points, 3, 0, 0);
      qpfAddGeometry(patch, g);
    }
    int64_t vertices = 0;
    for (qpfGeometry* g = patch->firstGeometry; g != nullptr; g = g->next) {
      vertices += qpfGeometryVertexList(g)->vertexCount;
    }
    if (vertices != 3 * n) state.SkipWithError("wrong vertex count");
    qpfFreeFile(file);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

std::vector<std::string> materialNames(int64_t n) {
  std::vector<std::string> names;
  names.reserve(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) names.push_back("material" + std::to_string(i));
  return names;
}

// The names of materialNames made one after another in one small buffer, as
// a reader decodes each name from its read buffer just before it dups it:
// "material0", "material1", ... by a decimal increment in place, so that no
// array of names is read beside the model.
class NameCounter {
 public:
  NameCounter() { std::memcpy(text_, "material0", sizeof "material0"); }
  const char* name() const { return text_; }
  void next() {
    char* digit = text_ + length_ - 1;
    while (digit >= text_ + kPrefix && *digit == '9') *digit-- = '0';
    if (digit >= text_ + kPrefix) {
      ++*digit;
      return;
    }
    // every digit was 9: one more digit, led by 1
    text_[kPrefix] = '1';
    text_[length_++] = '0';
    text_[length_] = '\0';
  }

 private:
  static constexpr size_t kPrefix = sizeof "material" - 1;
  char text_[32];
  size_t length_ = kPrefix + 1;
};

// Adds the first n names of `nameAt(i)` as materials to a new file, `run`
// at a time: one call a material (run 1, as readers add them) or
// qpfAddMaterials for each run of that many made just before it; counts and
// frees the file. Gives the count.
template <class NameAt>
int32_t addMaterialsNamed(NameAt nameAt, size_t n, size_t run) {
  std::vector<qpfMaterial*> made(run);
  qpfFile* file = qpfNewFile("mats.hqv");
  for (size_t at = 0; at < n; at += run) {
    const size_t take = std::min(run, n - at);
    for (size_t i = 0; i < take; ++i) {
      qpfMaterial* m = qpfCreateMaterial();
      qpfSetMaterialName(m, qpfDupName(nameAt(at + i)));
      made[i] = m;
    }
    if (run == 1) {
      qpfAddMaterial(file, made[0]);
    } else {
      qpfAddMaterials(file, made.data(), static_cast<int32_t>(take), nullptr);
    }
  }
  qpfCountMaterials(file);
  const int32_t count = file->counts[kqpfCountMaterials];
  qpfFreeFile(file);
  return count;
}

// addMaterialsNamed with the first n of `names`.
int32_t addNamedMaterials(const std::vector<std::string>& names, size_t n, size_t run) {
  return addMaterialsNamed([&](size_t i) { return names[i].c_str(); }, n, run);
}

// addMaterialsNamed one at a time with the names of a NameCounter.
int32_t addCountedMaterials(size_t n) {
  NameCounter counter;
  return addMaterialsNamed(
      [&](size_t i) {
        if (i > 0) counter.next();
        return counter.name();
      },
      n, 1);
}

// Adds n named materials to a file, `run` at a time (addNamedMaterials).
void addMaterials(benchmark::State& state, size_t run) {
  int64_t n = state.range(0);
  const std::vector<std::string> names = materialNames(n);
  int32_t count = 0;
  for (auto _ : state) count = addNamedMaterials(names, names.size(), run);
  if (count != static_cast<int32_t>(n)) state.SkipWithError("wrong material count");
  state.SetItemsProcessed(state.iterations() * n);
}

void AddMaterials(benchmark::State& state) { addMaterials(state, 1); }
void AddMaterialRuns(benchmark::State& state) { addMaterials(state, 256); }

// AddMaterials with each name made in a small buffer just before its dup
// (NameCounter), as a reader makes them, instead of read from an array of
// n names.
void AddMaterialsMadeNames(benchmark::State& state) {
  const int64_t n = state.range(0);
  int32_t count = 0;
  for (auto _ : state) count = addCountedMaterials(static_cast<size_t>(n));
  if (count != static_cast<int32_t>(n)) state.SkipWithError("wrong material count");
  state.SetItemsProcessed(state.iterations() * n);
}

// AddMaterials at n and 10n side by side (kqtbench::reportGrowth).
void AddMaterialsGrowth(benchmark::State& state) {
  const int64_t n = state.range(0);
  const std::vector<std::string> names = materialNames(10 * n);
  bool right = true;
  kqtbench::reportGrowth(state, n, [&](int64_t size) {
    const auto start = std::chrono::steady_clock::now();
    right = right && addNamedMaterials(names, static_cast<size_t>(size), 1) == static_cast<int32_t>(size);
    return kqtbench::secondsSince(start);
  });
  if (!right) state.SkipWithError("wrong material count");
}

// AddMaterialsMadeNames at n and 10n side by side.
void AddMaterialsMadeNamesGrowth(benchmark::State& state) {
  const int64_t n = state.range(0);
  bool right = true;
  kqtbench::reportGrowth(state, n, [&](int64_t size) {
    const auto start = std::chrono::steady_clock::now();
    right = right && addCountedMaterials(static_cast<size_t>(size)) == static_cast<int32_t>(size);
    return kqtbench::secondsSince(start);
  });
  if (!right) state.SkipWithError("wrong material count");
}

// Reads a binary material file of n materials (each with a diffuse colour
// and a ramp name) from memory: the reader's way of adding them.
void ReadMaterialFile(benchmark::State& state) {
  const int64_t n = state.range(0);
  std::vector<uint8_t> bytes;
  {
    qpfFile* content = qpfNewFile("mats.hqv");
    qpfSetFileFormat(content, 1);
    for (int64_t i = 0; i < n; ++i) {
      qpfMaterial* m = qpfCreateMaterial();
      qpfSetMaterialName(m, qpfDupName(("material" + std::to_string(i)).c_str()));
      qpfSetMaterialDiffuse(m, 0.5f, 0.25f, static_cast<float>(i % 7) / 8, 0);
      qpfSetMaterialRamp(m, qpfDupName("sky"));
      qpfAddMaterial(content, m);
    }
    qpfFile* out = qpfCreateFileHandle(qflOpenMemoryWrite(&bytes, "mats.hqv"), "mats.hqv", 1, kqpfTypeBinary2);
    if (out == nullptr || KWLfileWrite(out, content) != 0) state.SkipWithError("not written");
    qpfFreeFile(out);
    qpfFreeFile(content);
  }
  int32_t count = 0;
  for (auto _ : state) {
    qpfFile* file = qpfOpenFileHandle(qflOpenMemory(bytes.data(), bytes.size(), "mats.hqv"), "mats.hqv");
    if (file == nullptr || qpfBreadFileBody(file) != 0) {
      state.SkipWithError("not read");
      break;
    }
    (void)qpfCloseFile(file);
    qpfCountMaterials(file);
    count = file->counts[kqpfCountMaterials];
    qpfFreeFile(file);
  }
  if (count != static_cast<int32_t>(n)) state.SkipWithError("wrong material count");
  state.SetItemsProcessed(state.iterations() * n);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

void DeleteFacesForward(benchmark::State& state) {
  auto n = static_cast<int32_t>(state.range(0));
  int32_t left = 0;
  for (auto _ : state) {
    state.PauseTiming();
    qpfCList* cl = qpfCreateCList(3, n);
    int32_t* all = qpfGetCListIndices(cl);
    for (int64_t i = 0; i < int64_t{n} * 3; ++i) all[i] = static_cast<int32_t>(i);
    state.ResumeTiming();
    // A check-and-repair sweep: every second face is bad.
    for (int32_t f = 0; f < qpfGetCListFCount(cl);) {
      if ((qpfGetCListFace(cl, f)[0] / 3) % 2 == 1) {
        (void)qpfDeleteCListFace(cl, f);
      } else {
        ++f;
      }
    }
    left = qpfGetCListFCount(cl);
    qpfFreeCList(cl);
  }
  if (left != n - n / 2) state.SkipWithError("wrong face count");
  state.SetItemsProcessed(state.iterations() * n);
}

}  // namespace

BENCHMARK(BuildCountWalkFree)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BuildWalkFreeSoup)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(UnlinkFromTheEnd)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(AddMaterials)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(AddMaterialsGrowth)->Arg(100000)->Iterations(9)->Unit(benchmark::kMillisecond);
BENCHMARK(AddMaterialsMadeNames)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(AddMaterialsMadeNamesGrowth)->Arg(100000)->Iterations(9)->Unit(benchmark::kMillisecond);
BENCHMARK(AddMaterialRuns)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadMaterialFile)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(DeleteFacesForward)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
