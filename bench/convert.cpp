// Conversion speed: a model of about a million triangles read from binary
// and written as text, and read from text and written as binary, in bytes of
// input per second, beside a plain copy of the same bytes. The model is a
// pmesh grid with normals, or (the *Soup rows) the soup of one polygon a
// triangle that the program rows of bench_programs convert; WriteText and
// ReadText time the text writer and the text reader alone on it, and
// IndexChunk the text reader's read-ahead index of one chunk of it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/convmodel.h"
#include "convert/pfalfile.h"
#include "pfile/pfmodel.h"
#include "pfile/pfparser.h"
#include "pfile/pfv2writ.h"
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

// The soup of bench_programs: a grid of 1000 quads a row, two polygons a
// quad, each with its own three vertices (points only); with `scattered`
// every grid point is moved by a small amount of its own, so that most
// coordinates need eight or nine digits and few texts repeat soon (as in
// a scanned or computed model), where the grid's few short values repeat.
qpfFile* makeSoup(std::int64_t triangles, bool scattered = false) {
  const std::int64_t columns = 1000;
  const std::int64_t rows = (triangles / 2 + columns - 1) / columns;
  qpfFile* f = qpfNewFile("soup");
  qpfObject* o = qpfCreateObject();
  qpfAddObject(f, o);
  qpfLOD* lod = qpfCreateLOD();
  qpfAddLOD(o, lod);
  qpfPatch* p = qpfCreatePatch();
  qpfAddPatch(lod, p);
  auto corner = [scattered](qpfGeometry* g, std::int64_t c, std::int64_t r) {
    qpfVertex* v = qpfCreateVertex();
    float pt[3] = {static_cast<float>(c) * 0.5f, static_cast<float>(r) * 0.5f,
                   static_cast<float>((c * 7 + r * 3) % 5) * 0.1f};
    if (scattered) {
      const auto h = static_cast<std::uint32_t>((c * 73856093) ^ (r * 19349663));
      for (int i = 0; i < 3; ++i) pt[i] += static_cast<float>((h >> (8 * i)) & 0xff) * 0.00037f + 0.013f;
    }
    qpfSetVertexPoint(v, pt);
    qpfAddVERTEX(g, v);
  };
  for (std::int64_t r = 0; r < rows; ++r) {
    for (std::int64_t c = 0; c < columns; ++c) {
      for (int half = 0; half < 2; ++half) {
        qpfGeometry* g = qpfCreatePolygon();
        corner(g, c, r);
        corner(g, c + 1, half == 0 ? r : r + 1);
        corner(g, half == 0 ? c + 1 : c, r + 1);
        qpfAddGeometry(p, g);
      }
    }
  }
  return f;
}

struct Inputs {
  std::string binary;
  std::string text;
  explicit Inputs(bool soup) {
    kqt::qSetEdition(kqt::kEditionConverterNewest);
    (void)qpfSetVertexFlag(0x0b, 0, 0);
    const char* side = std::getenv("KQT_BENCH_GRID");
    const int n = side != nullptr ? std::atoi(side) : 708;  // 708: 1,000,000 triangles
    const std::int64_t triangles = 2 * static_cast<std::int64_t>(n - 1) * (n - 1);
    qpfFile* f = soup ? makeSoup(triangles) : makeGrid(n);
    binary = kqtbench::writeAnyBytes(f, kqpfTypeBinary2);
    text = kqtbench::writeAnyBytes(f, kqpfTypeText2);
    const std::int64_t made = qpfGetFileTotNoTriangles(f);
    qpfFreeFile(f);
    // Checked once outside the timed loops: both encodings hold the same model.
    qpfFile* a = kqtbench::readAnyBytes(binary);
    qpfFile* b = kqtbench::readAnyBytes(text);
    if (qpfGetFileTotNoTriangles(a) != qpfGetFileTotNoTriangles(b) || qpfGetFileTotNoTriangles(a) != made) std::abort();
    qpfFreeFile(a);
    qpfFreeFile(b);
  }
};

const Inputs& inputs(bool soup = false) {
  static Inputs grid(false);
  if (!soup) return grid;
  static Inputs soupInputs(true);
  return soupInputs;
}

void report(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 1000000);
}

// Read one encoding, write the other; the output's room is kept from pass
// to pass (writeAnyInto).
void convert(benchmark::State& state, const std::string& in, std::int32_t type) {
  std::vector<std::uint8_t> out;
  for (auto _ : state) {
    qpfFile* f = kqtbench::readAnyBytes(in);
    kqtbench::writeAnyInto(f, type, &out);
    benchmark::DoNotOptimize(out.data());
    qpfFreeFile(f);
  }
  report(state, in.size());
}

void BinaryToText(benchmark::State& state) { convert(state, inputs().binary, kqpfTypeText2); }
void TextToBinary(benchmark::State& state) { convert(state, inputs().text, kqpfTypeBinary2); }
void BinaryToTextSoup(benchmark::State& state) { convert(state, inputs(true).binary, kqpfTypeText2); }
void TextToBinarySoup(benchmark::State& state) { convert(state, inputs(true).text, kqpfTypeBinary2); }

// The text writer alone, bytes written a second: the soup held, written
// pass after pass.
void WriteText(benchmark::State& state) {
  qpfFile* f = kqtbench::readAnyBytes(inputs(true).binary);
  std::vector<std::uint8_t> out;
  for (auto _ : state) {
    kqtbench::writeAnyInto(f, kqpfTypeText2, &out);
    benchmark::DoNotOptimize(out.data());
  }
  report(state, out.size());
  qpfFreeFile(f);
}

// The same on the scattered soup (makeSoup): the reals' formatting more
// than the cache of recent texts; the argument is the most helper threads
// the writer takes (RWLsetWriterHelpers).
void WriteTextScattered(benchmark::State& state) {
  qpfFile* f = makeSoup(1000000, true);
  RWLsetWriterHelpers(static_cast<int>(state.range(0)));
  std::vector<std::uint8_t> out;
  for (auto _ : state) {
    kqtbench::writeAnyInto(f, kqpfTypeText2, &out);
    benchmark::DoNotOptimize(out.data());
  }
  RWLsetWriterHelpers(2);
  report(state, out.size());
  qpfFreeFile(f);
}

// The text reader alone, bytes read a second.
void ReadText(benchmark::State& state) {
  const std::string& in = inputs(true).text;
  for (auto _ : state) {
    qpfFile* f = kqtbench::readAnyBytes(in);
    benchmark::DoNotOptimize(f);
    qpfFreeFile(f);
  }
  report(state, in.size());
}

// The numeral and group index the read-ahead's helpers make of each chunk
// of a large text, bytes indexed a second: a chunk's worth of the soup's
// vertex lines (from its middle) indexed pass after pass, on one thread.
// Two helpers index beside the reader, which waits for them where this
// rate is below half its own.
void IndexChunk(benchmark::State& state) {
  const std::string& in = inputs(true).text;
  const std::size_t size = std::min<std::size_t>(in.size() / 2, std::size_t{1} << 20);
  const char* chunk = in.data() + in.size() / 2 - size / 2;
  const qppKeyword keys[] = {{258, "POLYGON", 0}, {0, "", 0}};
  qppParser* p = qppOpenMemory("chunk", chunk, size, kQppEscapes | kQppJoinStrings, ", \t\n\r\x1a\f",
                               "/*abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ",
                               ";,{}()= \t\n\r\x1a\f", 0, keys);
  for (auto _ : state) {
    qppIndexWindow(p);  // note: the index's room is kept from pass to pass
    benchmark::DoNotOptimize(p->aheadEnd);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
  qppCloseFile(p);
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
BENCHMARK(BinaryToTextSoup)->Unit(benchmark::kMillisecond);
BENCHMARK(TextToBinarySoup)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteText)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteTextScattered)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadText)->Unit(benchmark::kMillisecond);
BENCHMARK(IndexChunk)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainCopy)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
