// Whole programs on generated models, each run paired with a plain copy
// (cp) of the same file in the same benchmark, so the figures are ratios
// that hold when the machine's speed drifts. Reported per row:
//   x_cp           the program's wall time over cp's, summed over the pairs
//   x_cp_durable   rows whose program writes a file: the same over cp and
//                  then an fsync of the copy (the programs flush what they
//                  commit; cp leaves its copy to the system's write-back,
//                  which on a disk rather than tmpfs is most of the gap)
//   MB_per_s       input bytes (text rows: bytes of the text) per second
//   peak_MiB       the program's peak resident memory (getrusage of the run)
//   peak_per_file  that peak over the input file's size
//   ns_per_tri     hqmoptim's wall time per triangle
//   x_meshopt      hqmoptim -Ot or -Op8 of the soup over meshoptimizer's weld,
//                  vertex cache order and stripify of the same triangles
//                  (when installed): the median of the ratios of pairs, one
//                  meshoptimizer run beside each program run
//   x_meshopt_sum  the same as the ratio of the sums
//   meshopt_ms     meshoptimizer's median time
//   x_per_tri_1e6  the large -Op row's time per triangle over the 10^6 row's
// Models: a triangle soup (one polygon a triangle; also with its polygons
// shuffled) and one pmesh of a grid, 10^5 and 10^6 triangles; the single-pmesh -Op row adds 10^7 when
// KQT_BENCH_LARGE is set. The files live in a scratch folder of the run,
// in the temporary folder (TMPDIR).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "pfile/pfbody.h"
#include "pfile/pfmodel.h"

#if defined(KQT_HAVE_MESHOPTIMIZER)
#include <meshoptimizer.h>
#endif

namespace {

namespace fs = std::filesystem;

struct Outcome {
  double seconds = 0;
  double peakMiB = 0;
  int status = -1;
};

// Runs argv[0] under the name `name` (the tool a multi-tool program takes
// from its name), output thrown away; wall time and the child's own peak.
Outcome runChild(const std::string& path, const std::string& name, const std::vector<std::string>& args) {
  std::vector<std::string> words{name};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
    }
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  Outcome out;
  if (pid < 0) return out;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return out;
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  out.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

const fs::path& scratch() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("kqt_bench_programs_" + std::to_string(getpid()));
    fs::create_directories(d);
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(fs::temp_directory_path() / ("kqt_bench_programs_" + std::to_string(getpid())), ignored);
    });
    return d;
  }();
  return dir;
}

// The programs of this build, or of the build named by KQT_BENCH_BIN (to
// set two builds side by side).
std::string bin(const char* program) {
  const char* other = std::getenv("KQT_BENCH_BIN");
  return std::string(other != nullptr ? other : KQT_BIN_DIR) + "/" + program;
}

// A grid of about `triangles` triangles, 1000 quads a row.
void addCorner(qpfGeometry* g, int64_t c, int64_t r) {
  qpfVertex* v = qpfCreateVertex();
  const float p[3] = {static_cast<float>(c) * 0.5f, static_cast<float>(r) * 0.5f,
                      static_cast<float>((c * 7 + r * 3) % 5) * 0.1f};
  qpfSetVertexPoint(v, p);
  qpfAddVERTEX(g, v);
}

// `shuffled`: the soup's polygons in a fixed random order instead of row
// by row (a soup whose polygons share no vertex with the ones read just
// before).
void buildGrid(const fs::path& path, int64_t triangles, bool pmesh, bool shuffled = false) {
  const int64_t columns = 1000;
  const int64_t rows = (triangles / 2 + columns - 1) / columns;
  qpfFile* file = qpfNewFile("bench");
  qpfObject* object = qpfCreateObject();
  qpfAddObject(file, object);
  qpfLOD* lod = qpfCreateLOD();
  qpfAddLOD(object, lod);
  qpfPatch* patch = qpfCreatePatch();
  qpfAddPatch(lod, patch);
  if (pmesh) {
    qpfGeometry* g = qpfCreatePmesh();
    for (int64_t r = 0; r <= rows; ++r) {
      for (int64_t c = 0; c <= columns; ++c) addCorner(g, c, r);
    }
    qpfCList* cl = qpfCreateCList(3, static_cast<int32_t>(2 * columns * rows));
    int32_t face = 0;
    for (int64_t r = 0; r < rows; ++r) {
      for (int64_t c = 0; c < columns; ++c) {
        const auto a = static_cast<int32_t>(r * (columns + 1) + c);
        const int32_t b = a + 1, d = a + static_cast<int32_t>(columns) + 1, e = d + 1;
        const int32_t t0[3] = {a, b, e}, t1[3] = {a, e, d};
        qpfSetCListFace(cl, face++, t0);
        qpfSetCListFace(cl, face++, t1);
      }
    }
    qpfAddCList(g, cl);
    qpfAddGeometry(patch, g);
  } else {
    std::vector<int64_t> order(static_cast<size_t>(2 * rows * columns));
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int64_t>(i);
    if (shuffled) std::shuffle(order.begin(), order.end(), std::mt19937_64(7));
    for (const int64_t i : order) {
      const int64_t r = i / 2 / columns, c = i / 2 % columns, half = i % 2;
      qpfGeometry* g = qpfCreatePolygon();
      addCorner(g, c, r);
      addCorner(g, c + 1, half == 0 ? r : r + 1);
      addCorner(g, half == 0 ? c + 1 : c, r + 1);
      qpfAddGeometry(patch, g);
    }
  }
  if (qpfWriteFile(path.string().c_str(), file) != 0) std::fprintf(stderr, "bench: %s not written\n", path.c_str());
  qpfFreeFile(file);
}

// note: the model is built in a child process, so this process stays small:
// a program started from here would otherwise count its parent's memory in
// its peak.
std::string writeGrid(int64_t triangles, bool pmesh, bool shuffled = false) {
  const std::string kind = pmesh ? "pmesh" : (shuffled ? "shuffled" : "soup");
  const fs::path path = scratch() / (kind + std::to_string(triangles) + ".hqm");
  if (fs::exists(path)) return path.string();
  const pid_t pid = fork();
  if (pid == 0) {
    buildGrid(path, triangles, pmesh, shuffled);
    _exit(0);
  }
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
  return path.string();
}

// The text form of a model (hqmchange), made once.
std::string textOf(const std::string& binary) {
  const fs::path text = fs::path(binary).replace_extension(".rqm");
  if (!fs::exists(text)) runChild(bin("hqmchange"), "hqmchange", {"-fv2", "-b", binary});
  return text.string();
}

struct Pairing {
  double program = 0;
  double copy = 0;
  double copySync = 0;  // the fsync after each cp, when the program writes
  bool writes = true;   // the program writes a file
  double peak = 0;
  int runs = 0;
  bool failed = false;
  // With a reference: each iteration's program and reference seconds.
  std::vector<double> programRuns;
  std::vector<double> referenceRuns;
};

// The seconds of an fsync of `path`, -1 when it failed.
double syncSeconds(const std::string& path) {
  const auto start = std::chrono::steady_clock::now();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  const bool synced = fsync(fd) == 0;
  close(fd);
  return synced ? std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() : -1;
}

// One pair per iteration: the program, then cp of `copied` (the input).
// A reference (seconds of one run, 0 when it failed) runs in the same
// iteration next to the program, after it in even iterations and before it
// in odd ones, so that neither side always meets the machine warmer.
void pair(benchmark::State& state, const std::string& path, const std::string& name,
          const std::vector<std::string>& args, const std::string& copied, Pairing* p,
          const std::function<double()>& reference = {}) {
  const std::string copyTarget = (scratch() / "copy.out").string();
  for (auto _ : state) {
    const bool referenceFirst = reference && p->runs % 2 == 1;
    const double before = referenceFirst ? reference() : 0;
    const Outcome a = runChild(path, name, args);
    const double after = reference && !referenceFirst ? reference() : 0;
    const Outcome b = runChild("/bin/cp", "cp", {copied, copyTarget});
    const double synced = p->writes ? syncSeconds(copyTarget) : 0;
    if (a.status != 0 || b.status != 0 || synced < 0) p->failed = true;
    p->program += a.seconds;
    p->copy += b.seconds;
    p->copySync += synced;
    p->peak = std::max(p->peak, a.peakMiB);
    ++p->runs;
    if (reference) {
      p->programRuns.push_back(a.seconds);
      p->referenceRuns.push_back(before + after);
    }
    state.SetIterationTime(a.seconds);
  }
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t mid = values.size() / 2;
  return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// The reference's counters: `name` the median of the pairs' ratios,
// `name`_sum the ratio of the sums, `ms` the reference's median time.
void reportReference(benchmark::State& state, const Pairing& p, const std::string& name, const std::string& ms) {
  std::vector<double> ratios;
  double programs = 0, references = 0;
  for (size_t i = 0; i < p.referenceRuns.size(); ++i) {
    if (p.referenceRuns[i] <= 0) continue;
    ratios.push_back(p.programRuns[i] / p.referenceRuns[i]);
    programs += p.programRuns[i];
    references += p.referenceRuns[i];
  }
  if (ratios.size() != p.referenceRuns.size()) state.SkipWithError("a reference run failed");
  state.counters[name] = median(ratios);
  state.counters[name + "_sum"] = references > 0 ? programs / references : 0;
  state.counters[ms] = 1e3 * median(p.referenceRuns);
}

void report(benchmark::State& state, const Pairing& p, const std::string& input, int64_t bytes) {
  if (p.failed) state.SkipWithError("a program run failed");
  const double size = static_cast<double>(fs::file_size(input));
  state.counters["x_cp"] = p.copy > 0 ? p.program / p.copy : 0;
  if (p.writes) state.counters["x_cp_durable"] = p.copy > 0 ? p.program / (p.copy + p.copySync) : 0;
  state.counters["MB_per_s"] = p.program > 0 ? static_cast<double>(bytes) * p.runs / p.program / 1e6 : 0;
  state.counters["peak_MiB"] = p.peak;
  state.counters["peak_per_file"] = size > 0 ? p.peak * 1048576.0 / size : 0;
}

void BM_ReadSoup(benchmark::State& state) {
  const std::string soup = writeGrid(state.range(0), false);
  Pairing p;
  p.writes = false;
  pair(state, bin("hqmstat"), "hqmstat", {soup}, soup, &p);
  report(state, p, soup, static_cast<int64_t>(fs::file_size(soup)));
}

void rewrite(benchmark::State& state, bool pmesh) {
  const std::string in = writeGrid(state.range(0), pmesh);
  const std::string out = (scratch() / "merged.hqm").string();
  Pairing p;
  pair(state, bin("hqmtool"), "hqmmerge", {"-b", "-o" + out, in}, in, &p);
  report(state, p, in, static_cast<int64_t>(fs::file_size(in)));
}
void BM_RewriteSoup(benchmark::State& state) { rewrite(state, false); }
void BM_RewritePmesh(benchmark::State& state) { rewrite(state, true); }

#if defined(KQT_HAVE_MESHOPTIMIZER)
// meshoptimizer on the soup's triangles: weld, vertex cache order, strips.
double meshoptSeconds(int64_t triangles) {
  const int64_t columns = 1000;
  const int64_t rows = (triangles / 2 + columns - 1) / columns;
  std::vector<float> points;
  auto corner = [&](int64_t c, int64_t r) {
    points.push_back(static_cast<float>(c) * 0.5f);
    points.push_back(static_cast<float>(r) * 0.5f);
    points.push_back(static_cast<float>((c * 7 + r * 3) % 5) * 0.1f);
  };
  for (int64_t r = 0; r < rows; ++r) {
    for (int64_t c = 0; c < columns; ++c) {
      corner(c, r), corner(c + 1, r), corner(c + 1, r + 1);
      corner(c, r), corner(c + 1, r + 1), corner(c, r + 1);
    }
  }
  const size_t corners = points.size() / 3;
  const auto start = std::chrono::steady_clock::now();
  std::vector<unsigned> remap(corners);
  const size_t unique = meshopt_generateVertexRemap(remap.data(), nullptr, corners, points.data(), corners, 12);
  std::vector<float> welded(unique * 3);
  meshopt_remapVertexBuffer(welded.data(), points.data(), corners, 12, remap.data());
  std::vector<unsigned> indices(corners);
  meshopt_remapIndexBuffer(indices.data(), nullptr, corners, remap.data());
  meshopt_optimizeVertexCache(indices.data(), indices.data(), corners, unique);
  std::vector<unsigned> strip(meshopt_stripifyBound(corners));
  const size_t length = meshopt_stripify(strip.data(), indices.data(), corners, unique, ~0u);
  benchmark::DoNotOptimize(length);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// meshoptSeconds in a child process, as the programs run: its memory comes
// as fresh pages in every run, as theirs does (in this process a second
// run would find the first one's pages in the C heap). 0 when it failed.
double meshoptChildSeconds(int64_t triangles) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return 0;
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipeEnds[0]);
    const double seconds = meshoptSeconds(triangles);
    const bool sent = write(pipeEnds[1], &seconds, sizeof seconds) == sizeof seconds;
    _exit(sent ? 0 : 1);
  }
  close(pipeEnds[1]);
  double seconds = 0;
  const bool received = pid > 0 && read(pipeEnds[0], &seconds, sizeof seconds) == sizeof seconds;
  close(pipeEnds[0]);
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
  return received && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : 0;
}
#endif

void optim(benchmark::State& state, const char* mode, bool pmesh, bool shuffled = false) {
  const std::string in = writeGrid(state.range(0), pmesh, shuffled);
  const std::string out = (scratch() / "optimised.hqm").string();
  Pairing p;
  std::function<double()> reference;
#if defined(KQT_HAVE_MESHOPTIMIZER)
  const int64_t triangles = state.range(0);
  if (!pmesh && !shuffled) reference = [triangles] { return meshoptChildSeconds(triangles); };
#endif
  pair(state, bin("hqmtool"), "hqmoptim", {mode, "-b", "-o" + out, in}, in, &p, reference);
  report(state, p, in, static_cast<int64_t>(fs::file_size(in)));
  if (p.runs > 0) state.counters["ns_per_tri"] = 1e9 * p.program / p.runs / static_cast<double>(state.range(0));
  if (reference && p.runs > 0) reportReference(state, p, "x_meshopt", "meshopt_ms");
}
void BM_OptimStripsSoup(benchmark::State& state) { optim(state, "-Ot", false); }
void BM_OptimPmesh8Soup(benchmark::State& state) { optim(state, "-Op8", false); }
// The same soup with its polygons shuffled: the load's vertex cache misses
// and its requests ahead go through the table (no meshoptimizer row).
void BM_OptimStripsShuffledSoup(benchmark::State& state) { optim(state, "-Ot", false, true); }
void BM_OptimStripsPmesh(benchmark::State& state) { optim(state, "-Ot", true); }
void BM_OptimPmesh8Pmesh(benchmark::State& state) { optim(state, "-Op8", true); }

// One large pmesh through -Op: time per triangle, to compare sizes. The
// 10^7 row also gives its time per triangle over the 10^6 row's of the
// same run (x_per_tri_1e6: 1 is linear).
void BM_OptimPmeshLarge(benchmark::State& state) {
  static double perTriangleAt1e6 = 0;
  optim(state, "-Op", true);
  const double perTriangle = state.counters["ns_per_tri"];
  if (state.range(0) == 1000000) perTriangleAt1e6 = perTriangle;
  if (state.range(0) == 10000000 && perTriangleAt1e6 > 0) {
    state.counters["x_per_tri_1e6"] = perTriangle / perTriangleAt1e6;
  }
}

void BM_ToText(benchmark::State& state) {
  const std::string in = writeGrid(state.range(0), false);
  Pairing p;
  pair(state, bin("hqmchange"), "hqmchange", {"-fv2", "-b", in}, in, &p);
  report(state, p, in, static_cast<int64_t>(fs::file_size(textOf(in))));
}

void BM_FromText(benchmark::State& state) {
  const std::string text = textOf(writeGrid(state.range(0), false));
  const std::string copy = (scratch() / "back" / "soup.rqm").string();
  fs::create_directories(scratch() / "back");
  fs::copy_file(text, copy, fs::copy_options::overwrite_existing);
  Pairing p;
  pair(state, bin("hqmchange"), "hqmchange", {"-fb2", "-b", copy}, text, &p);
  report(state, p, text, static_cast<int64_t>(fs::file_size(text)));
}

// A pmesh into version-1 text: each face becomes a strip, so every pool
// vertex is written once for each face around it.
void BM_ToTextV1Pmesh(benchmark::State& state) {
  const std::string in = writeGrid(state.range(0), true);
  Pairing p;
  pair(state, bin("hqmchange"), "hqmchange", {"-fv1", "-b", in}, in, &p);
  report(state, p, in, static_cast<int64_t>(fs::file_size(fs::path(in).replace_extension(".rwl"))));
}

// A tool of the suite on a generated model, output to the scratch folder.
void tool(benchmark::State& state, const char* name, std::vector<std::string> args, bool pmesh) {
  const std::string in = writeGrid(state.range(0), pmesh);
  args.insert(args.end(), {"-b", "-o" + (scratch() / "tool.hqm").string(), in});
  Pairing p;
  pair(state, bin("hqmtool"), name, args, in, &p);
  report(state, p, in, static_cast<int64_t>(fs::file_size(in)));
}
// The orientation search: 15 steps of eight turned boxes over every point.
void BM_BoundSoup(benchmark::State& state) { tool(state, "hqmbound", {}, false); }
void BM_BoundPmesh(benchmark::State& state) { tool(state, "hqmbound", {}, true); }
// Division into 64 cells: each cell's unload walks only its own triangles
// through the patch's group index, so the time stays that of one division.
void BM_DivideCellsSoup(benchmark::State& state) { tool(state, "hqmdiv", {"-mn8,8,1"}, false); }

void sizes(benchmark::internal::Benchmark* b) {
  b->Arg(100000)->Arg(1000000)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
}

void largeSizes(benchmark::internal::Benchmark* b) {
  b->Arg(1000000);
  if (std::getenv("KQT_BENCH_LARGE") != nullptr) b->Arg(10000000);
  b->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_ReadSoup)->Apply(sizes);
BENCHMARK(BM_RewriteSoup)->Apply(sizes);
BENCHMARK(BM_RewritePmesh)->Apply(sizes);
BENCHMARK(BM_OptimStripsSoup)->Apply(sizes);
BENCHMARK(BM_OptimPmesh8Soup)->Apply(sizes);
BENCHMARK(BM_OptimStripsShuffledSoup)->Apply(sizes);
BENCHMARK(BM_OptimStripsPmesh)->Apply(sizes);
BENCHMARK(BM_OptimPmesh8Pmesh)->Apply(sizes);
BENCHMARK(BM_OptimPmeshLarge)->Apply(largeSizes);
BENCHMARK(BM_ToText)->Apply(sizes);
BENCHMARK(BM_FromText)->Apply(sizes);
BENCHMARK(BM_ToTextV1Pmesh)->Apply(sizes);
BENCHMARK(BM_BoundSoup)->Apply(sizes);
BENCHMARK(BM_BoundPmesh)->Apply(sizes);
BENCHMARK(BM_DivideCellsSoup)->Apply(sizes);

BENCHMARK_MAIN();
