// hqmdiv's ways and hqmbound -T on models of 10^5 and 10^6 triangles in 10^4
// patches (one tristrip each): the mesh load, the division and the unload of
// every part (sections and 8 x 8 x 8 cells with -M, cells of a size without
// it; no part is written), and the boundary creation with 15 search steps and
// a bound per patch. The rate at both sizes shows the growth (linear: the
// same rate). When installed, Boost Graph's connected_components on the same
// vertex graph and CGAL's oriented_bounding_box on the same points run in the
// same program for comparison.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <vector>

#include "pfile/pfbody.h"
#include "pfile/pffile.h"
#include "pfile/pfgeom.h"
#include "pfile/pfobject.h"
#include "pfile/pfsurface.h"
#include "pfile/pfvertex.h"
#include "ptool/ptbbox.h"
#include "ptool/ptbound.h"
#include "ptool/ptmesh.h"
#include "ptool/ptmload.h"
#include "ptool/ptoctize.h"
#include "ptool/ptunload.h"
#include "util/flfile.h"
#include "util/pgeneral.h"

#if defined(KQT_HAVE_BOOST_GRAPH)
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/connected_components.hpp>
#endif
#if defined(KQT_HAVE_CGAL)
#include <CGAL/Simple_cartesian.h>
#include <CGAL/optimal_bounding_box.h>
#endif

namespace {

constexpr int kPatches = 10000;

int stripVertices(int triangles) { return triangles / kPatches + 2; }

float coordinate(int axis, int strip, int v) {
  if (axis == 0) return 0.5f * static_cast<float>(v / 2);
  if (axis == 1) return static_cast<float>(2 * strip) + static_cast<float>(v % 2);
  return 0.001f * static_cast<float>(strip % 7);
}

std::vector<std::uint8_t> buildModel(int triangles) {
  qpfFile* file = qpfNewFile("bench");
  qpfObject* object = qpfCreateObject();
  qpfAddObject(file, object);
  qpfLOD* lod = qpfCreateLOD();
  qpfAddLOD(object, lod);
  const int n = stripVertices(triangles);
  for (int s = 0; s < kPatches; ++s) {
    qpfPatch* patch = qpfCreatePatch();
    qpfAddPatch(lod, patch);
    qpfSetSurfaceVertex(qpfGetPatchSurface(patch), 0xff, 0);
    qpfGeometry* strip = qpfCreateTristrip();
    for (int v = 0; v < n; ++v) {
      qpfVertex* vertex = qpfCreateVertex();
      const float point[3] = {coordinate(0, s, v), coordinate(1, s, v), coordinate(2, s, v)};
      qpfSetVertexPoint(vertex, point);
      qpfAddVERTEX(strip, vertex);
    }
    qpfAddGeometry(patch, strip);
  }
  std::vector<std::uint8_t> bytes;
  qpfFile* out = qpfCreateFileHandle(qflOpenMemoryWrite(&bytes, "bench"), "bench", 0, 0);
  if (out == nullptr || qpfPutFileBody(out, file) != 0) bytes.clear();
  qpfFreeFile(out);
  qpfFreeFile(file);
  return bytes;
}

qpfFile* readModel(int triangles) {
  static std::map<int, std::vector<std::uint8_t>> models;
  auto it = models.find(triangles);
  if (it == models.end()) it = models.emplace(triangles, buildModel(triangles)).first;
  qpfFile* file = nullptr;
  if (qpfLoadFileHandle(qflOpenMemory(it->second.data(), it->second.size(), "bench"), "bench", &file) != 0) {
    return nullptr;
  }
  return file;
}

enum class Way { Sections, Counts, Sizes };

// Load, divide, unload every group (one part each) or everything.
bool divide(qpfFile* file, Way way) {
  qptMesh* mesh = qptCreateMesh(511, 0);
  if (qptMeshLoadFile(mesh, file) != 0) return false;
  float maximum[3], minimum[3], size[3];
  if (qptGetBBoxFile(file, maximum, minimum, size) != 0) return false;
  bool ok = true;
  if (way == Way::Sections) {
    ok = qptMeshNumberSections(mesh) == 0;
  } else {
    int32_t counts[3] = {8, 8, 8};
    if (way == Way::Sizes) {
      for (int k = 0; k < 3; ++k) {
        const float q = (size[k] + 0.5f) / 1.0f;
        counts[k] = q < 1.0f ? 1 : (q >= 36.0f ? 36 : static_cast<int32_t>(q));
      }
    }
    ok = qptOctizeMesh(mesh, counts, minimum, size) == 0;
  }
  if (way == Way::Sizes) {
    (void)qptOctizeUnloadAll(mesh, 0x30000);
  } else {
    QptOctizeGroups groups = qptOctizeGroups(mesh);
    while (!groups.empty()) {
      int32_t triangles = 0;
      (void)qptOctizeUnloadGroup(mesh, groups, groups.begin()->first, 0x30000, &triangles);
    }
  }
  (void)qptMeshUnloadMesh(mesh, 0x30000);
  qptFreeMesh(mesh);
  return ok;
}

// Times `work` on a freshly read model per iteration (the read not timed).
template <class Work>
void runOnModel(benchmark::State& state, const Work& work) {
  qpgLogState.errorLevel = -1;
  const int triangles = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    qpfFile* file = readModel(triangles);
    state.ResumeTiming();
    if (file == nullptr || !work(file)) state.SkipWithError("run failed");
    state.PauseTiming();
    qpfFreeFile(file);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * triangles);
}

void BM_DivSections(benchmark::State& state) {
  runOnModel(state, [](qpfFile* f) { return divide(f, Way::Sections); });
}
void BM_DivCounts888(benchmark::State& state) {
  runOnModel(state, [](qpfFile* f) { return divide(f, Way::Counts); });
}
void BM_DivSizesOnePart(benchmark::State& state) {
  runOnModel(state, [](qpfFile* f) { return divide(f, Way::Sizes); });
}
void BM_BoundTree(benchmark::State& state) {
  runOnModel(state, [](qpfFile* f) { return qptCreateBoundary(f, 15, 1, 0, 511) == 0; });
}

BENCHMARK(BM_DivSections)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DivCounts888)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DivSizesOnePart)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoundTree)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

#if defined(KQT_HAVE_BOOST_GRAPH)
// The vertex graph of the same strips: sections are its components.
void BM_BoostConnectedComponents(benchmark::State& state) {
  const int triangles = static_cast<int>(state.range(0));
  const int n = stripVertices(triangles);
  using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS>;
  for (auto _ : state) {
    Graph g(static_cast<size_t>(n) * kPatches);
    for (int s = 0; s < kPatches; ++s) {
      const size_t base = static_cast<size_t>(s) * static_cast<size_t>(n);
      for (int v = 0; v + 2 < n; ++v) {
        boost::add_edge(base + v, base + v + 1, g);
        boost::add_edge(base + v, base + v + 2, g);
      }
      boost::add_edge(base + n - 2, base + n - 1, g);
    }
    std::vector<int> component(boost::num_vertices(g));
    const int count = boost::connected_components(g, component.data());
    if (count != kPatches) state.SkipWithError("wrong component count");
  }
  state.SetItemsProcessed(state.iterations() * triangles);
}
BENCHMARK(BM_BoostConnectedComponents)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
#endif

#if defined(KQT_HAVE_CGAL)
// One oriented box per patch of the same points, as hqmbound -T builds; its
// optimiser is slow, so only the first 100 patches are boxed (the items are
// the triangles of those patches, comparable with BM_BoundTree's rate).
void BM_CgalOrientedBoundingBox(benchmark::State& state) {
  using Kernel = CGAL::Simple_cartesian<double>;
  constexpr int kBoxed = 100;
  const int triangles = static_cast<int>(state.range(0));
  const int n = stripVertices(triangles);
  std::vector<std::vector<Kernel::Point_3>> patches(kBoxed);
  for (int s = 0; s < kBoxed; ++s) {
    for (int v = 0; v < n; ++v) patches[s].emplace_back(coordinate(0, s, v), coordinate(1, s, v), coordinate(2, s, v));
  }
  for (auto _ : state) {
    for (const auto& points : patches) {
      std::array<Kernel::Point_3, 8> box;
      CGAL::oriented_bounding_box(points, box);
      benchmark::DoNotOptimize(box);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n - 2) * kBoxed);
}
BENCHMARK(BM_CgalOrientedBoundingBox)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
