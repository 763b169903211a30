// Texture mapping and normal arrows: hqmtmap's three mappings (planar,
// axial, cylindrical, each with the range fitting and the rebuild through
// working meshes) and hqmshow -Avn's arrows on a tube of 10^5 and 10^6
// triangles held as one pmesh. The fitted complexity shows the growth from one
// size to the other. Beside them, when Assimp is installed, its UV generation
// (aiProcess_GenUVCoords, planar and cylindrical) on the same triangles.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "pfile/pffile.h"
#include "pfile/pfgeom.h"
#include "pfile/pfobject.h"
#include "pfile/pfplist.h"
#include "pfile/pfsurface.h"
#include "pfile/pfvertex.h"
#include "ptool/pthedge.h"
#include "ptool/pttexmap.h"
#include "util/pgeneral.h"

#if defined(KQT_HAVE_ASSIMP)
#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#endif

namespace {

struct Tube {
  std::vector<float> points;       // x, y, z per vertex
  std::vector<float> normals;      // radial unit normals
  std::vector<int32_t> triangles;  // three indexes per triangle
};

// A tube about y: `around` vertices per ring, rings along y, two triangles
// per quad.
Tube tube(int64_t triangles) {
  const auto around = static_cast<int>(std::sqrt(static_cast<double>(triangles) / 2.0 / 4.0));
  const int along = 4 * around;
  Tube t;
  for (int j = 0; j <= along; ++j) {
    for (int i = 0; i < around; ++i) {
      const double a = 6.283185307179586 * i / around;
      t.points.insert(t.points.end(), {static_cast<float>(std::cos(a)), static_cast<float>(j) * 0.05f,
                                       static_cast<float>(std::sin(a))});
      t.normals.insert(t.normals.end(), {static_cast<float>(std::cos(a)), 0.0f, static_cast<float>(std::sin(a))});
    }
  }
  for (int j = 0; j < along; ++j) {
    for (int i = 0; i < around; ++i) {
      const int a = j * around + i, b = j * around + (i + 1) % around;
      const int c = b + around, d = a + around;
      t.triangles.insert(t.triangles.end(), {a, c, b, a, d, c});
    }
  }
  return t;
}

const Tube& cached(int64_t triangles) {
  static Tube tubes[2];
  Tube& t = tubes[triangles > 200000 ? 1 : 0];
  if (t.triangles.empty()) t = tube(triangles);
  return t;
}

// A file of one object, one LOD, one patch with normals holding the tube as a
// pmesh of triangles.
qpfFile* fileOf(const Tube& t) {
  qpfFile* file = qpfNewFile("tube");
  qpfObject* object = qpfCreateObject();
  qpfAddObject(file, object);
  qpfLOD* lod = qpfCreateLOD();
  qpfAddLOD(object, lod);
  qpfPatch* patch = qpfCreatePatch();
  qpfSetSurfaceVertex(patch, kqpfVertexNormal, 1);
  qpfAddPatch(lod, patch);
  qpfGeometry* pmesh = qpfCreatePmesh();
  for (size_t i = 0; i < t.points.size() / 3; ++i) {
    qpfVertex* v = qpfCreateVertex();
    qpfSetVertexPoint(v, &t.points[3 * i]);
    qpfSetVertexNormal(v, &t.normals[3 * i]);
    qpfAddVERTEX(pmesh, v);
  }
  const auto faces = static_cast<int32_t>(t.triangles.size() / 3);
  qpfCList* list = qpfCreateCList(3, faces);
  for (int32_t f = 0; f < faces; ++f) qpfSetCListFace(list, f, &t.triangles[static_cast<size_t>(3 * f)]);
  qpfAddCList(pmesh, list);
  qpfAddGeometry(patch, pmesh);
  return file;
}

qptTextureMapping mappingOf(int32_t method) {
  qptTextureMapping m = qptTextureMappingDefaults();
  m.method = method;
  return m;
}

// state.range(0): triangles; the method fixed per registration.
void tmap(benchmark::State& state, int32_t method) {
  qpgLogState.errorLevel = -1;
  const Tube& t = cached(state.range(0));
  const auto triangles = static_cast<int64_t>(t.triangles.size() / 3);
  int32_t distortions = 0;
  for (auto _ : state) {
    state.PauseTiming();
    qpfFile* file = fileOf(t);
    state.ResumeTiming();
    qptTextureMapping m = mappingOf(method);
    if (qptTextureFileInit(file, &m) != 0 || qptTextureFile(file, &m) != 0) state.SkipWithError("mapping failed");
    distortions = m.distortions;
    state.PauseTiming();
    qpfFreeFile(file);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * triangles);
  state.SetComplexityN(triangles);
  state.counters["distortions"] = static_cast<double>(distortions);
}

void hqmtmapPlanar(benchmark::State& state) { tmap(state, kqptMapPlanar); }
void hqmtmapAxial(benchmark::State& state) { tmap(state, kqptMapAxial); }
void hqmtmapCylindrical(benchmark::State& state) { tmap(state, kqptMapCylindrical); }

void hqmshowNormals(benchmark::State& state) {
  const Tube& t = cached(state.range(0));
  const auto triangles = static_cast<int64_t>(t.triangles.size() / 3);
  for (auto _ : state) {
    state.PauseTiming();
    qpfFile* file = fileOf(t);
    state.ResumeTiming();
    (void)qptRemoveShowNormal(file);
    (void)qptAddShowNormal(file, nullptr, 1.0f, 0.1f);
    state.PauseTiming();
    qpfFreeFile(file);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * triangles);
  state.SetComplexityN(triangles);
}

void sizes(benchmark::internal::Benchmark* b) {
  b->Arg(100000);
  b->Arg(1000000);
  b->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
}

BENCHMARK(hqmtmapPlanar)->Apply(sizes);
BENCHMARK(hqmtmapAxial)->Apply(sizes);
BENCHMARK(hqmtmapCylindrical)->Apply(sizes);
BENCHMARK(hqmshowNormals)->Apply(sizes);

#if defined(KQT_HAVE_ASSIMP)
// The tube as Wavefront text for Assimp's importer.
const std::string& objOf(const Tube& t) {
  static std::string texts[2];
  std::string& text = texts[t.triangles.size() > 600000 ? 1 : 0];
  if (!text.empty()) return text;
  char line[128];
  for (size_t i = 0; i < t.points.size(); i += 3) {
    std::snprintf(line, sizeof line, "v %.7g %.7g %.7g\n", t.points[i], t.points[i + 1], t.points[i + 2]);
    text += line;
  }
  for (size_t i = 0; i < t.triangles.size(); i += 3) {
    std::snprintf(line, sizeof line, "f %d %d %d\n", t.triangles[i] + 1, t.triangles[i + 1] + 1, t.triangles[i + 2] + 1);
    text += line;
  }
  return text;
}

// Assimp's UV generation: the scene is imported (untimed), its material given
// a diffuse texture with the mapping, and only the post-processing step is
// timed.
void assimpUV(benchmark::State& state, aiTextureMapping mapping) {
  const Tube& t = cached(state.range(0));
  const auto triangles = static_cast<int64_t>(t.triangles.size() / 3);
  const std::string& text = objOf(t);
  for (auto _ : state) {
    state.PauseTiming();
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFileFromMemory(text.data(), text.size(), 0, "obj");
    if (scene == nullptr || scene->mNumMaterials == 0) {
      state.SkipWithError("import failed");
      break;
    }
    for (unsigned m = 0; m < scene->mNumMaterials; ++m) {
      aiMaterial* material = scene->mMaterials[m];
      const aiString path("texture.png");
      material->AddProperty(&path, AI_MATKEY_TEXTURE_DIFFUSE(0));
      const int mode = mapping;
      material->AddProperty(&mode, 1, AI_MATKEY_MAPPING_DIFFUSE(0));
      const aiVector3D axis(0, 1, 0);
      material->AddProperty(&axis, 1, AI_MATKEY_TEXMAP_AXIS_DIFFUSE(0));
    }
    state.ResumeTiming();
    scene = importer.ApplyPostProcessing(aiProcess_GenUVCoords);
    state.PauseTiming();
    if (scene == nullptr || scene->mNumMeshes == 0 || scene->mMeshes[0]->mTextureCoords[0] == nullptr) {
      state.SkipWithError("no co-ordinates generated");
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * triangles);
  state.SetComplexityN(triangles);
}

void assimpPlanar(benchmark::State& state) { assimpUV(state, aiTextureMapping_PLANE); }
void assimpCylindrical(benchmark::State& state) { assimpUV(state, aiTextureMapping_CYLINDER); }

BENCHMARK(assimpPlanar)->Apply(sizes);
BENCHMARK(assimpCylindrical)->Apply(sizes);
#endif

}  // namespace

BENCHMARK_MAIN();
