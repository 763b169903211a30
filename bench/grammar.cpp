// The earliest converter build's text readers beside the newer ones on the
// same bytes: the grammar-driven version-2 reader beside the recursive one
// on .rqm text, the hand-written version-1 reader beside the other one on
// .rwl text, at 10^5 and 10^6 triangles, in bytes per second, with a plain
// copy of the same bytes; the two sizes show the growth.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/convmodel.h"
#include "convert/pfalfile.h"
#include "convert/pfv1read.h"
#include "convert/pfv2read.h"
#include "grammar/pgv1read.h"
#include "grammar/pgv2read.h"
#include "pfile/pfcheck.h"
#include "pfile/pfmodel.h"
#include "util/edition.h"
#include "util/flfile.h"
#include "util/pgeneral.h"

namespace {

// Reader 0: the recursive version-2 reader, 1: the grammar one, 2: the
// version-1 reader, 3: the hand-written one.
int readBody(qpfFile* f, std::int64_t reader) {
  switch (reader) {
    case 0: return qpfV2ReadFileBody(f);
    case 1: return qpfV2ParseFileBody(f);
    case 2: return qpfV1ReadFileBody(f);
    default: return qpfV1ParseFileBody(f);
  }
}

qpfFile* read(const std::string& bytes, std::int64_t reader) {
  qpfFile* f = qpfOpenAnyHandle(qflOpenMemory(bytes.data(), bytes.size(), "in"), "in", 0, 0);
  if (f == nullptr || readBody(f, reader) != 0) std::abort();
  (void)qpfCloseFile(f);
  return f;
}

struct Inputs {
  std::string rqm;
  std::string rwl;
};

const Inputs& inputs(std::int64_t triangles) {
  static std::map<std::int64_t, Inputs> cache;
  auto found = cache.find(triangles);
  if (found != cache.end()) return found->second;
  kqt::qSetEdition(kqt::kEditionConverterEarliest);
  qpgLogState.warningLevel = -1;
  qpgLogState.errorLevel = -1;  // the version-1 writer notes the library material it cannot see
  Inputs& in = cache[triangles];
  qpfFile* f = kqtbench::makeConvertStrips(static_cast<int>(triangles / 1000), "lib:grey", nullptr);
  in.rqm = kqtbench::writeAnyBytes(f, kqpfTypeText2);
  in.rwl = kqtbench::writeAnyBytes(f, kqpfTypeText1);
  qpfFreeFile(f);
  // Checked once outside the timed loops: every reader reads the model whole.
  for (std::int64_t reader = 0; reader < 4; ++reader) {
    qpfFile* back = read(reader < 2 ? in.rqm : in.rwl, reader);
    if (qpfCheckFile(back) != 0 || qpfGetFileTotNoTriangles(back) != triangles) std::abort();
    qpfFreeFile(back);
  }
  return in;
}

const std::string& bytesOf(const Inputs& in, std::int64_t reader) { return reader < 2 ? in.rqm : in.rwl; }

void report(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// range(0): triangles; range(1): the reader (above).
void Read(benchmark::State& state) {
  const std::string& in = bytesOf(inputs(state.range(0)), state.range(1));
  for (auto _ : state) {
    qpfFile* f = read(in, state.range(1));
    benchmark::DoNotOptimize(f);
    qpfFreeFile(f);
  }
  report(state, in.size());
}

// The same bytes copied: the floor the readers are measured against.
void PlainCopy(benchmark::State& state) {
  const std::string& in = bytesOf(inputs(state.range(0)), state.range(1));
  std::vector<char> out(in.size());
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), in.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  report(state, in.size());
}

void sizes(benchmark::internal::Benchmark* b) {
  for (std::int64_t triangles : {100000, 1000000})
    for (std::int64_t reader : {0, 1, 2, 3}) b->Args({triangles, reader});
  b->ArgNames({"triangles", "reader"})->Unit(benchmark::kMillisecond);
}

void copies(benchmark::internal::Benchmark* b) {
  for (std::int64_t triangles : {100000, 1000000})
    for (std::int64_t form : {0, 2}) b->Args({triangles, form});
  b->ArgNames({"triangles", "reader"})->Unit(benchmark::kMillisecond);
}

BENCHMARK(Read)->Apply(sizes);
BENCHMARK(PlainCopy)->Apply(copies);

}  // namespace

BENCHMARK_MAIN();
