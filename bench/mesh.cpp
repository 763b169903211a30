// Triangle mesh: loading a pmesh of triangles, alone and followed by its
// unloading as strip lists, tristrips and polygons of up to eight vertices,
// on a regular grid and on an irregular closed surface of 10^5 and 10^6
// triangles, from one pmesh and from a triangle soup. The fitted complexity shows the growth from one size to the
// other. Beside it, meshoptimizer's stripifier on the same triangles (when installed), with
// the indices per triangle of both.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "pfile/pfgeom.h"
#include "pfile/pfobject.h"
#include "pfile/pfplist.h"
#include "pfile/pfvertex.h"
#include "ptool/ptmesh.h"
#include "ptool/ptmload.h"
#include "ptool/ptunload.h"

#if defined(KQT_HAVE_MESHOPTIMIZER)
#include <meshoptimizer.h>
#endif

namespace {

struct Surface {
  std::vector<float> points;       // x, y, z per vertex
  std::vector<int32_t> triangles;  // three indexes per triangle, counter-clockwise
};

// A grid of quads in the plane, two triangles each.
Surface grid(int64_t triangles) {
  const auto side = static_cast<int>(std::sqrt(static_cast<double>(triangles) / 2.0));
  Surface s;
  for (int j = 0; j <= side; ++j) {
    for (int i = 0; i <= side; ++i) {
      s.points.insert(s.points.end(), {static_cast<float>(i), static_cast<float>(j), 0.0f});
    }
  }
  const int row = side + 1;
  for (int j = 0; j < side; ++j) {
    for (int i = 0; i < side; ++i) {
      const int a = j * row + i, b = a + 1, c = a + row + 1, d = a + row;
      s.triangles.insert(s.triangles.end(), {a, b, c, a, c, d});
    }
  }
  return s;
}

// A torus with jittered radii and a random diagonal in every quad: closed,
// curved, irregular.
Surface torus(int64_t triangles) {
  const auto around = static_cast<int>(std::sqrt(static_cast<double>(triangles) / 2.0 / 4.0));
  const int along = 4 * around;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> jitter(-0.02f, 0.02f);
  Surface s;
  for (int i = 0; i < along; ++i) {
    const float u = 6.2831853f * static_cast<float>(i) / static_cast<float>(along);
    for (int j = 0; j < around; ++j) {
      const float v = 6.2831853f * static_cast<float>(j) / static_cast<float>(around);
      const float r = 1.0f + jitter(rng);
      const float big = 4.0f + r * std::cos(v);
      s.points.insert(s.points.end(), {big * std::cos(u), big * std::sin(u), r * std::sin(v)});
    }
  }
  for (int i = 0; i < along; ++i) {
    for (int j = 0; j < around; ++j) {
      const int a = i * around + j;
      const int b = ((i + 1) % along) * around + j;
      const int c = ((i + 1) % along) * around + (j + 1) % around;
      const int d = i * around + (j + 1) % around;
      if (rng() % 2 == 0) {
        s.triangles.insert(s.triangles.end(), {a, b, c, a, c, d});
      } else {
        s.triangles.insert(s.triangles.end(), {a, b, d, b, c, d});
      }
    }
  }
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
  for (int32_t f = 0; f < faces; ++f) qpfSetCListFace(list, f, &s.triangles[static_cast<size_t>(3 * f)]);
  qpfAddCList(pmesh, list);
  qpfAddGeometry(patch, pmesh);
  return patch;
}

// Patches of `perPatch` triangles each, every one a pmesh of its own pool.
std::vector<qpfPatch*> patchesOf(const Surface& s, int32_t perPatch) {
  std::vector<qpfPatch*> patches;
  const auto faces = static_cast<int32_t>(s.triangles.size() / 3);
  std::vector<int32_t> local(s.points.size() / 3, -1);
  for (int32_t first = 0; first < faces; first += perPatch) {
    const int32_t last = first + perPatch < faces ? first + perPatch : faces;
    qpfPatch* patch = qpfCreatePatch();
    qpfGeometry* pmesh = qpfCreatePmesh();
    std::vector<int32_t> used;
    qpfCList* list = qpfCreateCList(3, last - first);
    for (int32_t f = first; f < last; ++f) {
      int32_t face[3];
      for (int k = 0; k < 3; ++k) {
        const int32_t g = s.triangles[static_cast<size_t>(3 * f + k)];
        if (local[static_cast<size_t>(g)] < 0) {
          local[static_cast<size_t>(g)] = static_cast<int32_t>(used.size());
          used.push_back(g);
          qpfVertex* v = qpfCreateVertex();
          qpfSetVertexPoint(v, &s.points[static_cast<size_t>(3 * g)]);
          qpfAddVERTEX(pmesh, v);
        }
        face[k] = local[static_cast<size_t>(g)];
      }
      qpfSetCListFace(list, f - first, face);
    }
    for (int32_t g : used) local[static_cast<size_t>(g)] = -1;
    qpfAddCList(pmesh, list);
    qpfAddGeometry(patch, pmesh);
    patches.push_back(patch);
  }
  return patches;
}

// A patch holding the surface as a triangle soup: one polygon per triangle,
// every corner a vertex of its own (the mesh welds them).
qpfPatch* soupOf(const Surface& s) {
  qpfPatch* patch = qpfCreatePatch();
  for (size_t f = 0; f < s.triangles.size(); f += 3) {
    qpfGeometry* polygon = qpfCreatePolygon();
    for (size_t k = 0; k < 3; ++k) {
      qpfVertex* v = qpfCreateVertex();
      qpfSetVertexPoint(v, &s.points[3 * static_cast<size_t>(s.triangles[f + k])]);
      qpfAddVERTEX(polygon, v);
    }
    qpfAddGeometry(patch, polygon);
  }
  return patch;
}

// Triangles and indexes the patch's geometry holds.
void measure(qpfPatch* patch, int64_t* triangles, int64_t* indexes) {
  *triangles = 0;
  *indexes = 0;
  for (qpfGeometry* g = patch->firstGeometry; g != nullptr; g = g->next) {
    if (g->kind == kqpfTristrip) {
      const int32_t n = qpfGetVertexCount(g);
      *triangles += n - 2;
      *indexes += n;
    } else if (g->kind == kqpfPmesh) {
      for (qpfSList* sl = qpfGetFrstSList(g); sl != nullptr; sl = qpfGetNextSList(sl)) {
        *triangles += sl->vertexCount - 2;
        *indexes += sl->vertexCount;
      }
      for (qpfCList* cl = qpfGetFrstCList(g); cl != nullptr; cl = qpfGetNextCList(cl)) {
        *triangles += static_cast<int64_t>(cl->pcount - 2) * cl->faceCount;
        *indexes += static_cast<int64_t>(cl->pcount) * cl->faceCount;
      }
    }
  }
}

// A fan: one hub joined to a ring of rim vertices, every triangle on the hub.
Surface fan(int64_t triangles) {
  Surface s;
  s.points.insert(s.points.end(), {0.0f, 0.0f, 1.0f});
  for (int64_t i = 0; i < triangles; ++i) {
    const double a = 6.283185307179586 * static_cast<double>(i) / static_cast<double>(triangles);
    s.points.insert(s.points.end(), {static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a)), 0.0f});
  }
  for (int64_t i = 0; i < triangles; ++i) {
    const auto next = static_cast<int32_t>((i + 1) % triangles + 1);
    s.triangles.insert(s.triangles.end(), {0, static_cast<int32_t>(i + 1), next});
  }
  return s;
}

const Surface& cached(int shape, int64_t triangles) {
  static Surface surfaces[3][2];
  const int size = triangles > 200000 ? 1 : 0;
  Surface& s = surfaces[shape][size];
  if (s.triangles.empty()) s = shape == 0 ? grid(triangles) : (shape == 1 ? torus(triangles) : fan(triangles));
  return s;
}

// state.range(0): triangles; range(1): 0 grid, 1 torus, 2 fan; mode fixed per
// registration. Without `unloadTimed` only the load is timed.
void loadUnload(benchmark::State& state, uint32_t mode, bool unloadTimed = true,
                qpfPatch* (*make)(const Surface&) = patchOf) {
  const Surface& s = cached(static_cast<int>(state.range(1)), state.range(0));
  const auto triangles = static_cast<int64_t>(s.triangles.size() / 3);
  int64_t outTriangles = 0;
  int64_t outIndexes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    qpfPatch* patch = make(s);
    state.ResumeTiming();
    qptMesh* mesh = qptCreateMesh(511, 0);
    qptMeshLoadPatch(mesh, patch);
    if (!unloadTimed) state.PauseTiming();
    qptMeshUnloadPatch(patch, mesh, mode);
    qptFreeMesh(mesh);
    if (unloadTimed) state.PauseTiming();
    measure(patch, &outTriangles, &outIndexes);
    qpfFreePatch(patch);
    state.ResumeTiming();
  }
  if (outTriangles != triangles && (mode & 0xff) == 0) state.SkipWithError("triangles lost");
  state.SetItemsProcessed(state.iterations() * triangles);
  state.SetComplexityN(triangles);
  state.counters["indices_per_triangle"] = static_cast<double>(outIndexes) / static_cast<double>(triangles);
}

// The load alone: vertices hashed, triangles made and connected.
void load(benchmark::State& state) { loadUnload(state, 0x30000, false); }
void stripLists(benchmark::State& state) { loadUnload(state, 0x30000); }
void tristrips(benchmark::State& state) { loadUnload(state, 0); }
void polygons8(benchmark::State& state) { loadUnload(state, 0x10008); }
// The same from a triangle soup: the corners are welded by the load.
void soupLoad(benchmark::State& state) { loadUnload(state, 0x30000, false, soupOf); }
void soupTristrips(benchmark::State& state) { loadUnload(state, 0, true, soupOf); }
void soupPolygons8(benchmark::State& state) { loadUnload(state, 0x10008, true, soupOf); }

void sizes(benchmark::internal::Benchmark* b) {
  for (int shape : {0, 1}) {
    b->Args({100000, shape});
    b->Args({1000000, shape});
  }
  b->ArgNames({"triangles", "torus"})->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
}

// One mesh over patches of a thousand triangles, unloaded whole: each
// group's pool costs what the group holds, not what the mesh holds.
void manyPatchesStripLists(benchmark::State& state) {
  const Surface& s = cached(static_cast<int>(state.range(1)), state.range(0));
  const auto triangles = static_cast<int64_t>(s.triangles.size() / 3);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<qpfPatch*> patches = patchesOf(s, 1000);
    state.ResumeTiming();
    qptMesh* mesh = qptCreateMesh(511, 0);
    for (qpfPatch* p : patches) qptMeshLoadPatch(mesh, p);
    qptMeshUnloadMesh(mesh, 0x30000);
    qptFreeMesh(mesh);
    state.PauseTiming();
    for (qpfPatch* p : patches) qpfFreePatch(p);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * triangles);
  state.SetComplexityN(triangles);
}

BENCHMARK(load)->Apply(sizes);
BENCHMARK(stripLists)->Apply(sizes);
BENCHMARK(manyPatchesStripLists)->Apply(sizes);
BENCHMARK(tristrips)->Apply(sizes);
BENCHMARK(polygons8)->Apply(sizes);
BENCHMARK(soupLoad)->Apply(sizes);
BENCHMARK(soupTristrips)->Apply(sizes);
BENCHMARK(soupPolygons8)->Apply(sizes);

// A fan unloaded as tristrips: every triangle leaves the hub's triangle
// list, of up to a million entries, one strip at a time.
void fanTristrips(benchmark::State& state) { loadUnload(state, 0); }
BENCHMARK(fanTristrips)
    ->Args({100000, 2})
    ->Args({1000000, 2})
    ->ArgNames({"triangles", "shape"})
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

#if defined(KQT_HAVE_MESHOPTIMIZER)
void meshoptStripify(benchmark::State& state) {
  const Surface& s = cached(static_cast<int>(state.range(1)), state.range(0));
  std::vector<unsigned int> indices(s.triangles.begin(), s.triangles.end());
  std::vector<unsigned int> strip(meshopt_stripifyBound(indices.size()));
  size_t length = 0;
  for (auto _ : state) {
    length = meshopt_stripify(strip.data(), indices.data(), indices.size(), s.points.size() / 3, ~0u);
    benchmark::DoNotOptimize(strip.data());
  }
  const auto triangles = static_cast<int64_t>(indices.size() / 3);
  state.SetItemsProcessed(state.iterations() * triangles);
  state.SetComplexityN(triangles);
  state.counters["indices_per_triangle"] = static_cast<double>(length) / static_cast<double>(triangles);
}
BENCHMARK(meshoptStripify)->Apply(sizes);
#endif

}  // namespace

BENCHMARK_MAIN();
