// Blasting: hqmblast's worker on generated CAD-like models. Pipes (straight
// runs, elbows, flange disks; radii over two decades, 16 to 64 sides)
// through -C and thin planks through -B, at 10^5 and 10^6 triangles (the
// larger about 2,000 pipes). Reported: triangles before and after,
// triangles per second, and the growth from one size to the other (the
// fitted complexity). Beside it meshoptimizer's simplifier brings the same
// triangles to the same count (when installed). With KQT_BENCH_MODELS set
// to a folder, each model is also written there (blast-<kind>-<size>.hqm),
// so the programs of two builds can be run and compared on it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <map>
#include <random>
#include <vector>

#include "pfile/pfbody.h"
#include "pfile/pfcount.h"
#include "pfile/pffile.h"
#include "pfile/pfgeom.h"
#include "pfile/pfmodel.h"
#include "pfile/pfobject.h"
#include "pfile/pfplist.h"
#include "pfile/pfvertex.h"
#include "tests/ptool/support/shapes.h"
#include "tools/hqmblast.h"
#include "tools/tlsettings.h"
#include "util/pgeneral.h"

#if defined(KQT_HAVE_MESHOPTIMIZER)
#include <meshoptimizer.h>
#endif

namespace {

using shapes::Tris;

struct Indexed {
  std::vector<float> points;        // x, y, z per vertex
  std::vector<uint32_t> triangles;  // three indexes per triangle
};

Indexed indexed(const Tris& tris) {
  Indexed out;
  std::map<shapes::P, uint32_t> seen;
  for (const shapes::Tri& t : tris) {
    for (const shapes::P& p : t) {
      auto [it, added] = seen.try_emplace(p, static_cast<uint32_t>(seen.size()));
      if (added) out.points.insert(out.points.end(), p.begin(), p.end());
      out.triangles.push_back(it->second);
    }
  }
  return out;
}

shapes::P randomAxis(std::mt19937& rng) {
  std::normal_distribution<float> n(0.0f, 1.0f);
  shapes::P a{n(rng), n(rng), n(rng)};
  const float l = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
  return {a[0] / l, a[1] / l, a[2] / l};
}

// note: models stay within 200 units, so the six significant figures of
// the pre-rounding keep the thinnest pipes and planks true.
// One pipe: a run, an elbow, another run and a flange disk at each end.
void pipe(std::mt19937& rng, Tris& out) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const int sides = 16 + static_cast<int>(unit(rng) * 49);
  const double radius = 0.1 * std::pow(10.0, unit(rng) * 2);
  const double run = radius * (4 + unit(rng) * 8);
  const shapes::P origin{static_cast<float>(unit(rng) * 200), static_cast<float>(unit(rng) * 200),
                         static_cast<float>(unit(rng) * 200)};
  const shapes::Place at = shapes::along(randomAxis(rng), origin);
  shapes::append(out, shapes::disk(sides, radius, 0.0, false, true, at));
  shapes::append(out, shapes::tube(sides, 2, radius, run, at));
  // the elbow starts where the run ends
  shapes::Place bend = at;
  for (int c = 0; c < 3; ++c) bend.origin[c] = static_cast<float>(at.origin[c] + run * at.z[c]);
  shapes::append(out, shapes::elbow(sides, 4, radius, radius * 3, shapes::kPi / 2, bend));
}

Tris pipes(int64_t triangles) {
  std::mt19937 rng(42);
  Tris out;
  while (static_cast<int64_t>(out.size()) < triangles) pipe(rng, out);
  return out;
}

Tris planks(int64_t triangles) {
  std::mt19937 rng(43);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Tris out;
  while (static_cast<int64_t>(out.size()) < triangles) {
    const shapes::P origin{static_cast<float>(unit(rng) * 200), static_cast<float>(unit(rng) * 200),
                           static_cast<float>(unit(rng) * 200)};
    shapes::append(out, shapes::box(0.5, 4 + unit(rng) * 4, 20 + unit(rng) * 20, shapes::along(randomAxis(rng), origin)));
  }
  return out;
}

const Tris& model(int kind, int64_t triangles) {
  static std::map<std::pair<int, int64_t>, Tris> cache;
  Tris& t = cache[{kind, triangles}];
  if (t.empty()) t = kind == 0 ? pipes(triangles) : planks(triangles);
  return t;
}

// A file of one patch holding the triangles as one pmesh.
qpfFile* fileOf(const Indexed& m) {
  qpfFile* f = qpfNewFile("model");
  qpfObject* o = qpfCreateObject();
  qpfAddObject(f, o);
  qpfLOD* l = qpfCreateLOD();
  qpfAddLOD(o, l);
  qpfPatch* p = qpfCreatePatch();
  qpfAddPatch(l, p);
  qpfGeometry* pmesh = qpfCreatePmesh();
  for (size_t i = 0; i < m.points.size(); i += 3) {
    qpfVertex* v = qpfCreateVertex();
    qpfSetVertexPoint(v, &m.points[i]);
    qpfAddVERTEX(pmesh, v);
  }
  const auto faces = static_cast<int32_t>(m.triangles.size() / 3);
  qpfCList* list = qpfCreateCList(3, faces);
  for (int32_t i = 0; i < faces; ++i) {
    const int32_t face[3] = {static_cast<int32_t>(m.triangles[3 * i]), static_cast<int32_t>(m.triangles[3 * i + 1]),
                             static_cast<int32_t>(m.triangles[3 * i + 2])};
    qpfSetCListFace(list, i, face);
  }
  qpfAddCList(pmesh, list);
  qpfAddGeometry(p, pmesh);
  return f;
}

int64_t trianglesOf(qpfFile* f) {
  (void)qpfCountFileContent(f);
  return qpfGetFileTotNoTriangles(f);
}

// The model written to the folder KQT_BENCH_MODELS names, when set.
void writeModel(const Indexed& m, int kind, int64_t triangles) {
  const char* folder = std::getenv("KQT_BENCH_MODELS");
  if (folder == nullptr) return;
  const std::string path =
      std::string(folder) + "/blast-" + std::to_string(kind) + "-" + std::to_string(triangles) + ".hqm";
  qpfFile* f = fileOf(m);
  if (qpfWriteFile(path.c_str(), f) != 0) std::fprintf(stderr, "bench: %s not written\n", path.c_str());
  qpfKillFile(f);
}

int64_t lastAfter[2][2];  // kind, size: triangles after the blast

// state.range(0): triangles; range(1): 0 pipes (-C), 1 planks (-B).
void blast(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(1));
  const Indexed m = indexed(model(kind, state.range(0)));
  const auto before = static_cast<int64_t>(m.triangles.size() / 3);
  writeModel(m, kind, state.range(0));
  FILE* quiet = std::fopen("/dev/null", "w");
  qpgLogState.logStream = quiet;
  int64_t after = 0;
  for (auto _ : state) {
    state.PauseTiming();
    qtlBltReset();
    qtlBltSettings.cylinderBlast = kind == 0 ? 1 : 0;
    qtlBltSettings.boxBlast = kind == 1 ? 1 : 0;
    qpfFile* f = fileOf(m);
    state.ResumeTiming();
    if (qtlBltWorker(f) != 0) state.SkipWithError("the blast failed");
    state.PauseTiming();
    after = trianglesOf(f);
    qpfKillFile(f);
    state.ResumeTiming();
  }
  qpgLogState.logStream = nullptr;
  std::fclose(quiet);
  if (after <= 0 || after >= before) state.SkipWithError("nothing was blasted");
  lastAfter[kind][state.range(0) > 200000 ? 1 : 0] = after;
  state.SetItemsProcessed(state.iterations() * before);
  state.SetComplexityN(before);
  state.counters["triangles_before"] = static_cast<double>(before);
  state.counters["triangles_after"] = static_cast<double>(after);
}

#if defined(KQT_HAVE_MESHOPTIMIZER)
// meshoptimizer's simplifier on the same triangles to the count the blast reached.
void meshoptSimplify(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(1));
  const Indexed m = indexed(model(kind, state.range(0)));
  const auto before = static_cast<int64_t>(m.triangles.size() / 3);
  int64_t target = lastAfter[kind][state.range(0) > 200000 ? 1 : 0];
  if (target <= 0) target = before / 10;
  std::vector<uint32_t> out(m.triangles.size());
  size_t indexes = 0;
  for (auto _ : state) {
    indexes = meshopt_simplify(out.data(), m.triangles.data(), m.triangles.size(), m.points.data(), m.points.size() / 3,
                               3 * sizeof(float), static_cast<size_t>(target) * 3, 1.0f, 0, nullptr);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * before);
  state.SetComplexityN(before);
  state.counters["triangles_before"] = static_cast<double>(before);
  state.counters["triangles_after"] = static_cast<double>(indexes / 3);
}
#endif

void sizes(benchmark::internal::Benchmark* b) {
  for (int kind : {0, 1}) {
    b->Args({100000, kind});
    b->Args({1000000, kind});
  }
}

}  // namespace

BENCHMARK(blast)->Apply(sizes)->Unit(benchmark::kMillisecond)->Iterations(1)->Complexity();
#if defined(KQT_HAVE_MESHOPTIMIZER)
BENCHMARK(meshoptSimplify)->Apply(sizes)->Unit(benchmark::kMillisecond)->Iterations(1)->Complexity();
#endif

BENCHMARK_MAIN();
