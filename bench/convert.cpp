// Conversion speed: a model of about a million triangles read from binary
// and written as text, and read from text and written as binary, in bytes of
// input per second, beside a plain copy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/convmodel.h"
#include "convert/pfalfile.h"
#include "pfile/pfmodel.h"
#include "util/edition.h"
#include "util/flfile.h"
#include "util/pgeneral.h"

namespace {

// A pmesh grid of side n: n*n vertices with normals, 2 (n-1)^2 triangles.
qpfFile* makeGrid(int n) {
  qpfFile* f = qpfNewFile("grid");
  qpfObject* o = qpfCreateObject();
  qpfAddObject(f, o);
  qpfLOD* lod = qpfCreateLOD();
  qpfAddLOD(o, lod);
  qpfPatch* p = qpfCreatePatch();
  qpfSetSurfaceVertex(p, kqpfVertexNormal, 1);
  qpfAddPatch(lod, p);
  qpfGeometry* g = qpfCreatePmesh();
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      qpfVertex* v = qpfCreateVertex();
      const float pt[3] = {x * 0.125f, y * 0.25f, static_cast<float>((x * 7 + y * 3) % 11) * 0.5f};
      const float nm[3] = {0, 0, 1};
      qpfSetVertexPoint(v, pt);
      qpfSetVertexNormal(v, nm);
      qpfAddVERTEX(g, v);
    }
  }
  const std::int32_t faces = 2 * (n - 1) * (n - 1);
  qpfCList* cl = qpfCreateCList(3, faces);
  std::int32_t* idx = qpfGetCListIndices(cl);
  for (int y = 0; y + 1 < n; ++y) {
    for (int x = 0; x + 1 < n; ++x) {
      const std::int32_t a = y * n + x, b = a + 1, c = a + n, d = c + 1;
      const std::int32_t quad[6] = {a, b, d, a, d, c};
      std::memcpy(idx, quad, sizeof quad);
      idx += 6;
    }
  }
  qpfAddCList(g, cl);
  qpfAddGeometry(p, g);
  return f;
}

struct Inputs {
  std::string binary;
  std::string text;
  Inputs() {
    kqt::qSetEdition(kqt::kEditionConverterNewest);
    (void)qpfSetVertexFlag(0x0b, 0, 0);
    const char* side = std::getenv("KQT_BENCH_GRID");
    const int n = side != nullptr ? std::atoi(side) : 708;  // 708: 1,000,000 triangles
    qpfFile* f = makeGrid(n);
    binary = kqtbench::writeAnyBytes(f, kqpfTypeBinary2);
    text = kqtbench::writeAnyBytes(f, kqpfTypeText2);
    qpfFreeFile(f);
    // Checked once outside the timed loops: both encodings hold the same model.
    qpfFile* a = kqtbench::readAnyBytes(binary);
    qpfFile* b = kqtbench::readAnyBytes(text);
    if (qpfGetFileTotNoTriangles(a) != qpfGetFileTotNoTriangles(b) || qpfGetFileTotNoTriangles(a) != 2 * (n - 1) * (n - 1)) std::abort();
    qpfFreeFile(a);
    qpfFreeFile(b);
  }
};

const Inputs& inputs() {
  static Inputs in;
  return in;
}

void BinaryToText(benchmark::State& state) {
  const std::string& in = inputs().binary;
  for (auto _ : state) {
    qpfFile* f = kqtbench::readAnyBytes(in);
    std::string out = kqtbench::writeAnyBytes(f, kqpfTypeText2);
    benchmark::DoNotOptimize(out.data());
    qpfFreeFile(f);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(in.size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 1000000);
}

void TextToBinary(benchmark::State& state) {
  const std::string& in = inputs().text;
  for (auto _ : state) {
    qpfFile* f = kqtbench::readAnyBytes(in);
    std::string out = kqtbench::writeAnyBytes(f, kqpfTypeBinary2);
    benchmark::DoNotOptimize(out.data());
    qpfFreeFile(f);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(in.size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 1000000);
}

// The same bytes copied: the floor any conversion is measured against.
void PlainCopy(benchmark::State& state) {
  const std::string& in = state.range(0) == 0 ? inputs().binary : inputs().text;
  std::vector<char> out(in.size());
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), in.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(in.size()));
}

BENCHMARK(BinaryToText)->Unit(benchmark::kMillisecond);
BENCHMARK(TextToBinary)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainCopy)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
