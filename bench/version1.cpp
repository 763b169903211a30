// Version-1 forms: a model of 10^5 and 10^6 triangles in tristrips read
// from and written to .kwl and .rwl bytes, in bytes per second, beside a
// plain copy of the same bytes; the two sizes show the growth.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/convmodel.h"
#include "convert/pfalfile.h"
#include "pfile/pfmodel.h"
#include "util/edition.h"
#include "util/flfile.h"
#include "util/pgeneral.h"

namespace {

struct Inputs {
  std::string kwl;
  std::string rwl;
  qpfFile* model = nullptr;  // read from kwl: what the writers write
};

const Inputs& inputs(std::int64_t triangles) {
  static std::map<std::int64_t, Inputs> cache;
  auto found = cache.find(triangles);
  if (found != cache.end()) return found->second;
  kqt::qSetEdition(kqt::kEditionConverterNewest);
  qpgLogState.warningLevel = -1;
  Inputs& in = cache[triangles];
  qpfFile* f = kqtbench::makeConvertStrips(static_cast<int>(triangles / 1000), "grey", "grey");
  in.kwl = kqtbench::writeAnyBytes(f, kqpfTypeBinary1);
  in.rwl = kqtbench::writeAnyBytes(f, kqpfTypeText1);
  qpfFreeFile(f);
  in.model = kqtbench::readAnyBytes(in.kwl);
  // Checked once outside the timed loops: both forms hold the same model.
  qpfFile* other = kqtbench::readAnyBytes(in.rwl);
  if (qpfGetFileTotNoTriangles(in.model) != triangles || qpfGetFileTotNoTriangles(other) != triangles) std::abort();
  qpfFreeFile(other);
  return in;
}

const std::string& bytesOf(const Inputs& in, std::int64_t form) { return form == 0 ? in.kwl : in.rwl; }

void report(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// range(0): triangles; range(1): 0 kwl, 1 rwl.
void Read(benchmark::State& state) {
  const std::string& in = bytesOf(inputs(state.range(0)), state.range(1));
  for (auto _ : state) {
    qpfFile* f = kqtbench::readAnyBytes(in);
    benchmark::DoNotOptimize(f);
    qpfFreeFile(f);
  }
  report(state, in.size());
}

void Write(benchmark::State& state) {
  const Inputs& in = inputs(state.range(0));
  const std::int32_t type = state.range(1) == 0 ? kqpfTypeBinary1 : kqpfTypeText1;
  std::size_t size = 0;
  for (auto _ : state) {
    std::string out = kqtbench::writeAnyBytes(in.model, type);
    size = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  report(state, size);
}

// The same bytes copied: the floor the readers and writers are measured against.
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
    for (std::int64_t form : {0, 1}) b->Args({triangles, form});
  b->ArgNames({"triangles", "rwl"})->Unit(benchmark::kMillisecond);
}

BENCHMARK(Read)->Apply(sizes);
BENCHMARK(Write)->Apply(sizes);
BENCHMARK(PlainCopy)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
