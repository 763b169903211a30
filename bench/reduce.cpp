// Reduction and small-triangle stripping of one patch of 10^5 and 10^6
// triangles: the default methods and rectangles alone on a flat grid and on
// a gently curved one, and stripping a grid whose quads hold 1 % slivers.
// The fitted complexity shows the growth from one size to the other. Beside
// it, meshoptimizer's meshopt_simplify on the same triangles to the count
// the reduction reached (when installed). The fan of one large polygon shows
// that the look-ups around a vertex shared by every triangle (the rectangle
// method's, the vertex removal's along the polygon's straight border, and
// its fans around that vertex, which never all close) cost no quadratic
// walk. The disk and the cone of one closed ring of triangles around their
// centre show that a ring that cannot go is not tried from every start;
// the disk with its points rounded as the tools' pre-rounding does (whose
// 180 pass takes runs of the rim, leaving a coarser ring with a few kinks,
// from which some apex walks pass their first steps) shows the same.
// With KQT_BENCH_MODELS set to a folder, each model is also written there
// (reduce-<shape>-<size>.hqm), so two builds' programs can be compared on it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pfile/pfbody.h"
#include "pfile/pffile.h"
#include "pfile/pfgeom.h"
#include "pfile/pfobject.h"
#include "pfile/pfplist.h"
#include "pfile/pfvertex.h"
#include "ptool/ptreduce.h"
#include "ptool/ptround.h"
#include "ptool/ptsmall.h"

#if defined(KQT_HAVE_MESHOPTIMIZER)
#include <meshoptimizer.h>
#endif

namespace {

struct Surface {
  std::vector<float> points;        // x, y, z per vertex
  std::vector<uint32_t> triangles;  // three indexes per triangle, counter-clockwise
};

enum Shape { kFlat = 0, kCurved = 1, kSlivers = 2, kFan = 3, kRing = 4, kCone = 5, kRoundedRing = 6 };
constexpr int kShapes = 7;

// A grid of quads (two triangles each) lifted by a gentle wave when curved;
// with slivers, every 100th quad holds a vertex just off its diagonal, which
// gives a sliver of about 178 degrees there.
Surface makeSurface(Shape shape, int64_t triangles) {
  if (shape == kFan) {
    // One convex polygon as it loads: a fan from its first vertex, whose
    // triangle list holds every triangle.
    Surface s;
    const auto n = static_cast<uint32_t>(triangles + 2);
    for (uint32_t i = 0; i < n; ++i) {
      const double a = 6.283185307179586 * i / n;
      s.points.insert(s.points.end(), {static_cast<float>(1000 * std::cos(a)), static_cast<float>(1000 * std::sin(a)), 0});
    }
    for (uint32_t i = 2; i < n; ++i) s.triangles.insert(s.triangles.end(), {0, i - 1, i});
    return s;
  }
  if (shape == kRing || shape == kCone || shape == kRoundedRing) {
    // A disk (or a low cone) of one triangle per sector around a centre,
    // whose closed ring of triangles never passes: the ring's diagonals
    // are too close together (the disk) or its triangles do not lie flat
    // enough (the cone, its sides 3 degrees from the base).
    Surface s;
    const auto n = static_cast<uint32_t>(triangles);
    s.points = {0, 0, shape == kCone ? 1000 * std::tan(3 * 0.017453293f) : 0.0f};
    for (uint32_t i = 0; i < n; ++i) {
      const double a = 6.283185307179586 * i / n;
      s.points.insert(s.points.end(), {static_cast<float>(1000 * std::cos(a)), static_cast<float>(1000 * std::sin(a)), 0});
    }
    for (uint32_t i = 0; i < n; ++i) s.triangles.insert(s.triangles.end(), {0, 1 + i, 1 + (i + 1) % n});
    if (shape == kRoundedRing) {
      // Six significant figures of the extent on each axis.
      const float across = qptRoundAxisMultiplier(6, 1000, -1000), flat = qptRoundAxisMultiplier(6, 0, 0);
      for (size_t i = 0; i < s.points.size(); ++i) s.points[i] = qptRoundValue(s.points[i], i % 3 == 2 ? flat : across);
    }
    return s;
  }
  const auto side = static_cast<uint32_t>(std::sqrt(static_cast<double>(triangles) / 2.0));
  Surface s;
  auto z = [&](uint32_t i, uint32_t j) {
    return shape == kCurved ? 2.0f * std::sin(static_cast<float>(i) * 0.01f) * std::cos(static_cast<float>(j) * 0.013f)
                            : 0.0f;
  };
  for (uint32_t j = 0; j <= side; ++j) {
    for (uint32_t i = 0; i <= side; ++i) s.points.insert(s.points.end(), {float(i), float(j), z(i, j)});
  }
  const uint32_t row = side + 1;
  uint32_t quad = 0;
  for (uint32_t j = 0; j < side; ++j) {
    for (uint32_t i = 0; i < side; ++i, ++quad) {
      const uint32_t a = j * row + i, b = a + 1, c = a + row + 1, d = a + row;
      if (shape == kSlivers && quad % 100 == 0) {
        const auto m = static_cast<uint32_t>(s.points.size() / 3);
        s.points.insert(s.points.end(), {float(i) + 0.51f, float(j) + 0.49f, 0.0f});
        s.triangles.insert(s.triangles.end(), {a, b, m, b, c, m, a, m, c, a, c, d});
      } else {
        s.triangles.insert(s.triangles.end(), {a, b, c, a, c, d});
      }
    }
  }
  return s;
}

const Surface& cached(Shape shape, int64_t triangles) {
  static Surface surfaces[kShapes][2];
  Surface& s = surfaces[shape][triangles > 200000 ? 1 : 0];
  if (s.triangles.empty()) s = makeSurface(shape, triangles);
  return s;
}

// A patch holding the surface as one pmesh of triangle faces.
qpfPatch* patchOf(const Surface& s) {
  qpfPatch* patch = qpfCreatePatch();
  qpfGeometry* pmesh = qpfCreatePmesh();
  for (size_t i = 0; i < s.points.size(); i += 3) {
    qpfVertex* v = qpfCreateVertex();
    qpfSetVertexPoint(v, &s.points[i]);
    qpfAddVERTEX(pmesh, v);
  }
  const auto faces = static_cast<int32_t>(s.triangles.size() / 3);
  qpfCList* list = qpfCreateCList(3, faces);
  for (int32_t f = 0; f < faces; ++f) {
    const int32_t face[3] = {static_cast<int32_t>(s.triangles[3 * static_cast<size_t>(f)]),
                             static_cast<int32_t>(s.triangles[3 * static_cast<size_t>(f) + 1]),
                             static_cast<int32_t>(s.triangles[3 * static_cast<size_t>(f) + 2])};
    qpfSetCListFace(list, f, face);
  }
  qpfAddCList(pmesh, list);
  qpfAddGeometry(patch, pmesh);
  return patch;
}

// The model as a file of one patch in the folder KQT_BENCH_MODELS names, when set.
void writeModel(const Surface& s, Shape shape, int64_t triangles) {
  const char* folder = std::getenv("KQT_BENCH_MODELS");
  if (folder == nullptr) return;
  const std::string path =
      std::string(folder) + "/reduce-" + std::to_string(shape) + "-" + std::to_string(triangles) + ".hqm";
  qpfFile* f = qpfNewFile("model");
  qpfObject* o = qpfCreateObject();
  qpfAddObject(f, o);
  qpfLOD* l = qpfCreateLOD();
  qpfAddLOD(o, l);
  qpfAddPatch(l, patchOf(s));
  if (qpfWriteFile(path.c_str(), f) != 0) std::fprintf(stderr, "bench: %s not written\n", path.c_str());
  qpfKillFile(f);
}

int64_t patchTriangles(qpfPatch* patch) {
  int64_t n = 0;
  for (qpfGeometry* g = patch->firstGeometry; g != nullptr; g = g->next) {
    for (qpfCList* cl = qpfGetFrstCList(g); cl != nullptr; cl = qpfGetNextCList(cl)) n += cl->faceCount;
  }
  return n;
}

int64_t reachedCount[kShapes][2][3];  // shape, size, methods: triangles after reduction

// state.range(0): triangles; range(1): shape; range(2): 1 for -mr, 2 for
// -m3, else the default methods.
void reduce(benchmark::State& state) {
  const auto shape = static_cast<Shape>(state.range(1));
  const Surface& s = cached(shape, state.range(0));
  if (state.range(2) == 0) writeModel(s, shape, state.range(0));
  const uint32_t methods = state.range(2) == 1 ? kQptReduceRectangles : state.range(2) == 2 ? kQptReduce360 : 26u;
  const auto triangles = static_cast<int64_t>(s.triangles.size() / 3);
  int64_t after = 0;
  for (auto _ : state) {
    state.PauseTiming();
    qpfPatch* patch = patchOf(s);
    state.ResumeTiming();
    int32_t dropped = 0;
    if (qptReducePatch(patch, 511, 0.005f, 1, 2, 1, &dropped, -1, 0x10000, methods, 0, 5) != 0) {
      state.SkipWithError("reduction failed");
    }
    state.PauseTiming();
    after = patchTriangles(patch);
    qpfFreePatch(patch);
    state.ResumeTiming();
  }
  reachedCount[shape][state.range(0) > 200000 ? 1 : 0][state.range(2)] = after;
  state.SetItemsProcessed(state.iterations() * triangles);
  state.SetComplexityN(triangles);
  state.counters["triangles_after"] = static_cast<double>(after);
}

void strip(benchmark::State& state) {
  const Surface& s = cached(kSlivers, state.range(0));
  const auto triangles = static_cast<int64_t>(s.triangles.size() / 3);
  int32_t removed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    qpfPatch* patch = patchOf(s);
    removed = 0;
    state.ResumeTiming();
    if (qptRemoveSmallTriangles(patch, 511, 5, 0x10000, &removed, 0) != 0) state.SkipWithError("strip failed");
    state.PauseTiming();
    qpfFreePatch(patch);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * triangles);
  state.SetComplexityN(triangles);
  state.counters["small_removed"] = removed;
}

#if defined(KQT_HAVE_MESHOPTIMIZER)
// meshopt_simplify to the count the default reduction reached (or half).
void meshoptSimplify(benchmark::State& state) {
  const auto shape = static_cast<Shape>(state.range(1));
  const Surface& s = cached(shape, state.range(0));
  const auto triangles = static_cast<int64_t>(s.triangles.size() / 3);
  const int64_t reached = reachedCount[shape][state.range(0) > 200000 ? 1 : 0][0];
  const size_t target = 3 * static_cast<size_t>(reached > 0 ? reached : triangles / 2);
  std::vector<uint32_t> out(s.triangles.size());
  size_t indexes = 0;
  for (auto _ : state) {
    indexes = meshopt_simplify(out.data(), s.triangles.data(), s.triangles.size(), s.points.data(),
                               s.points.size() / 3, 3 * sizeof(float), target, 1e-2f, 0, nullptr);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * triangles);
  state.SetComplexityN(triangles);
  state.counters["triangles_after"] = static_cast<double>(indexes / 3);
}
#endif

void reduceSizes(benchmark::internal::Benchmark* b) {
  for (int shape : {kFlat, kCurved, kFan}) {
    for (int rectanglesOnly : {0, 1}) {
      b->Args({100000, shape, rectanglesOnly});
      b->Args({1000000, shape, rectanglesOnly});
    }
  }
  for (int shape : {kRing, kCone}) {
    for (int methods : {2, 0}) {
      b->Args({100000, shape, methods});
      b->Args({1000000, shape, methods});
    }
  }
  b->Args({100000, kRoundedRing, 0});
  b->Args({1000000, kRoundedRing, 0});
}

}  // namespace

BENCHMARK(reduce)->Apply(reduceSizes)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(strip)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1)->Complexity();
#if defined(KQT_HAVE_MESHOPTIMIZER)
BENCHMARK(meshoptSimplify)
    ->Args({100000, kFlat})
    ->Args({1000000, kFlat})
    ->Args({100000, kCurved})
    ->Args({1000000, kCurved})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
#endif

BENCHMARK_MAIN();
